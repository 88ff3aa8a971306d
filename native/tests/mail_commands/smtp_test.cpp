// The SMTP client: its reply reader fed whole and byte by byte, the EHLO keywords, the DATA
// payload, and the exchanges a real server will not produce (no STARTTLS, bytes slipped in
// before the handshake, silence), against a scripted server on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <thread>

#include "mail/smtp.hpp"
#include "../mail/support.hpp"

using namespace norvel::mail;
using smtp::ReadStep;

namespace {

// One connection, clear text: sends the greeting, then answers each line it reads with what
// `answer` gives (an empty answer closes). What the client said is kept.
class ScriptedSmtp {
 public:
  using Answer = std::function<std::string(const std::string& line)>;

  // Port 0 in the zeroed address lets the kernel pick a free loopback port, and getsockname reads
  // that port back. Because the backlog is 1, only one client is expected. A failed bind, listen
  // or getsockname only marks the test as failed; the object is still built.
  ScriptedSmtp(std::string greeting, Answer answer) : greeting_(std::move(greeting)), answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(a.sin_port);
    // The serving thread starts only after the listener and port are set, so serve() never sees a
    // half-built listener.
    thread_ = std::thread([this] { serve(); });
  }
  // Joining here keeps the serving thread from outliving the greeting, answer and lines it uses.
  ~ScriptedSmtp() { finish(); }

  std::uint16_t port() const { return port_; }
  // Waits for the connection to end, then gives every line the client sent.
  std::vector<std::string> lines() {
    // After finish() has joined the thread, nothing else writes lines_, so it can be read without
    // a lock.
    finish();
    return lines_;
  }

 private:
  // Shutting the listener down wakes an accept() that never got a client, for example the silent
  // and closed-port servers. An accepted connection still runs until the client closes it. A
  // second call does nothing: the thread is no longer joinable and the descriptor is already -1.
  void finish() {
    if (thread_.joinable()) {
      ::shutdown(listener_, SHUT_RDWR);
      thread_.join();
    }
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

  void serve() {
    // Only one connection is ever served; accept fails once finish() has shut the listener.
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    // MSG_NOSIGNAL turns a write to a client that has hung up into an error instead of a SIGPIPE
    // that would end the test process.
    auto send_all = [fd](const std::string& s) { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) >= 0; };
    // An empty greeting leaves the server silent, so the client's wait for a greeting has to time
    // out.
    if (!greeting_.empty()) send_all(greeting_);
    std::string buffer;
    char chunk[1024];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      bool open = true;
      // One recv may hold several lines or only part of one. Each complete CRLF line is answered
      // in order, and a partial line waits in the buffer for the next recv.
      for (std::size_t crlf; open && (crlf = buffer.find("\r\n")) != std::string::npos;) {
        const std::string line = buffer.substr(0, crlf);
        buffer.erase(0, crlf + 2);
        lines_.push_back(line);
        const std::string reply = answer_(line);
        // An empty answer or a failed send ends the connection, and any lines still buffered go
        // unanswered.
        open = !reply.empty() && send_all(reply);
      }
      if (!open) break;
    }
    ::close(fd);
  }

  std::string greeting_;
  Answer answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// The test CA is built once and shared by every call. Trusting only that CA keeps certificate
// checks real against the scripted servers.
smtp::Settings scripted(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  static const mailtest::TestCa ca;
  smtp::Settings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.timeout = timeout;
  s.tls = ca.trust();
  return s;
}

const smtp::Login kLogin{"envoi@example.test", "secret-du-test"};
const smtp::Envelope kEnvelope{"envoi@example.test", {"bob@example.test"}};

// Success maps to "(sent)", so one string comparison checks both the outcome and the exact error
// text.
std::string submit_error(const smtp::Settings& s) {
  auto r = smtp::submit(s, kLogin, kEnvelope, "Subject: x\r\n\r\ncorps\r\n");
  return r.ok() ? std::string("(sent)") : r.error();
}

}  // namespace

TEST(SmtpReplies, ReadWholeAndByteByByte) {
  struct Row {
    std::string input;
    int code;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"250 OK\r\n", 250, {"OK"}},
      {"220\r\n", 220, {""}},
      {"250-localhost\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n", 250, {"localhost", "STARTTLS", "AUTH PLAIN LOGIN"}},
      {"535 5.7.8 Authentication failed\r\n", 535, {"5.7.8 Authentication failed"}},
  };
  for (const Row& row : rows) {
    // A second reply is appended so the test proves read_reply stops at the end of the first one.
    // For example, "250 OK\r\n" must give a length of 8 even though 18 bytes are available.
    const ReadStep whole = smtp::read_reply(row.input + "250 next\r\n");
    ASSERT_EQ(whole.state, ReadStep::State::reply) << row.input;
    EXPECT_EQ(whole.reply.code, row.code);
    EXPECT_EQ(whole.reply.lines, row.lines);
    EXPECT_EQ(whole.length, row.input.size()) << "a reply stops at its last line";
    // Every strict prefix, including the empty string, must ask for more input rather than produce
    // an error or a partial reply.
    for (std::size_t cut = 0; cut < row.input.size(); ++cut)
      EXPECT_EQ(smtp::read_reply(row.input.substr(0, cut)).state, ReadStep::State::need_more) << row.input << cut;
  }
}

TEST(SmtpReplies, HostileRepliesAreRefused) {
  struct Row {
    std::string input;
    std::string_view error;
  };
  // The last row has no CRLF at all. An over-long line must be refused at once, not kept waiting
  // as need_more.
  const std::vector<Row> rows = {
      {"250 OK\n", "fin de ligne sans retour chariot"},
      {"250 a\rb\r\n", "caractère interdit dans une réponse"},
      {std::string("250 a\0b\r\n", 9), "caractère interdit dans une réponse"},
      {"25 court\r\n", "code de réponse attendu"},
      {"abc texte\r\n", "code de réponse attendu"},
      {"650 hors plage\r\n", "code de réponse attendu"},
      {"250xOK\r\n", "séparateur attendu après le code"},
      {"250-a\r\n354 b\r\n", "code de réponse changé en cours de réponse"},
      {"250 " + std::string(5000, 'x') + "\r\n", "ligne de réponse trop longue"},
      {"250-" + std::string(5000, 'x'), "ligne de réponse trop longue"},
  };
  for (const Row& row : rows) {
    const ReadStep s = smtp::read_reply(row.input);
    EXPECT_EQ(s.state, ReadStep::State::error) << row.input.substr(0, 40);
    EXPECT_EQ(s.error, row.error) << row.input.substr(0, 40);
  }
  // Each "250-x" line is short and valid, so only the reply's total length can trigger this error.
  std::string many;
  for (int i = 0; i < 200; ++i) many += "250-x\r\n";
  EXPECT_EQ(smtp::read_reply(many).error, "réponse trop longue");
}

TEST(SmtpReplies, EhloKeywords) {
  auto caps = [](std::vector<std::string> lines) {
    smtp::Reply r{250, std::move(lines)};
    const auto c = smtp::parse_ehlo(r);
    return std::tuple(c.starttls, c.auth_plain, c.auth_login);
  };
  EXPECT_EQ(caps({"localhost", "STARTTLS", "AUTH PLAIN LOGIN"}), std::tuple(true, true, true));
  // Keyword matching ignores case. "auth login" sets only the LOGIN flag because PLAIN is not
  // listed.
  EXPECT_EQ(caps({"localhost", "starttls", "auth login"}), std::tuple(true, false, true));
  // The "AUTH=" form lists mechanisms just like "AUTH ", and an unrelated keyword such as SIZE
  // sets nothing.
  EXPECT_EQ(caps({"localhost", "AUTH=LOGIN PLAIN", "SIZE 1000"}), std::tuple(false, true, true));
  EXPECT_EQ(caps({"STARTTLS is the greeting text"}), std::tuple(false, false, false));  // the first line is the name
  // "AUTHX" is not the AUTH keyword, and CRAM-MD5 alone sets neither PLAIN nor LOGIN.
  EXPECT_EQ(caps({"localhost", "AUTHX PLAIN", "AUTH CRAM-MD5"}), std::tuple(false, false, false));
}

TEST(SmtpData, LeadingDotsDoubledAndEnded) {
  // Only a dot at the start of a line is doubled; the dot inside "c.d" stays. The terminating
  // ".\r\n" is always appended.
  EXPECT_EQ(smtp::dot_stuffed(".a\r\n..b\r\nc.d\r\n"), "..a\r\n...b\r\nc.d\r\n.\r\n");
  // A body without a final CRLF gets one before the terminator, so the terminator stands on its
  // own line.
  EXPECT_EQ(smtp::dot_stuffed("sans fin"), "sans fin\r\n.\r\n");
  EXPECT_EQ(smtp::dot_stuffed("a\r\n.\r\n"), "a\r\n..\r\n.\r\n");
}

TEST(SmtpSubmit, WithoutStartTlsNothingIsSaidInClear) {
  ScriptedSmtp server("220 scripted\r\n", [](const std::string& line) -> std::string {
    if (line.rfind("EHLO", 0) == 0) return "250-scripted\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 1000000\r\n";
    return "250 OK\r\n";
  });
  EXPECT_EQ(submit_error(scripted(server.port())), "le serveur ne propose pas STARTTLS ; rien n’a été envoyé en clair");
  // The server offers AUTH but not STARTTLS, so the client must stop right after EHLO. Because the
  // host is an IP, EHLO names it as a bracketed address literal.
  EXPECT_EQ(server.lines(), (std::vector<std::string>{"EHLO [127.0.0.1]"}));
}

TEST(SmtpSubmit, RefusalsBeforeTheHandshake) {
  struct Row {
    std::string name, greeting, starttls_answer, expected;
  };
  const std::vector<Row> rows = {
      {"greeting refused", "554 5.3.2 pas de service\r\n", "", "accueil refusé : 554 5.3.2 pas de service"},
      {"greeting unreadable", "220-a\r\n250 b\r\n", "",
       "réponse illisible pendant l’accueil du serveur : code de réponse changé en cours de réponse"},
      {"STARTTLS refused", "220 x\r\n", "454 4.7.0 TLS indisponible\r\n", "STARTTLS refusé : 454 4.7.0 TLS indisponible"},
      // Bytes that arrive with the 220 would be read as if they had come through TLS.
      {"bytes before the handshake", "220 x\r\n", "220 go\r\n250-injecté\r\n", "le serveur a parlé avant la négociation TLS"},
      {"closed at STARTTLS", "220 x\r\n", "", "la connexion a été fermée pendant STARTTLS"},
  };
  for (const Row& row : rows) {
    // The answer captures row by reference. This is valid because the server is destroyed, and its
    // thread joined, at the end of each iteration.
    ScriptedSmtp server(row.greeting, [&](const std::string& line) -> std::string {
      if (line.rfind("EHLO", 0) == 0) return "250-x\r\n250 STARTTLS\r\n";
      if (line == "STARTTLS") return row.starttls_answer;
      return "250 OK\r\n";
    });
    EXPECT_EQ(submit_error(scripted(server.port())), row.expected) << row.name;
    // In every refusal the client must never reach AUTH, so no credential is ever written.
    for (const std::string& line : server.lines()) EXPECT_EQ(line.find("AUTH"), std::string::npos) << row.name;
  }
}

TEST(SmtpSubmit, SilentServerAndClosedPort) {
  // The silent server sends no greeting. The 300 ms timeout keeps the wait short and must surface
  // as a timeout during the greeting.
  ScriptedSmtp silent("", [](const std::string&) { return std::string("250 OK\r\n"); });
  EXPECT_EQ(submit_error(scripted(silent.port(), std::chrono::milliseconds(300))),
            "l’échange s’est interrompu pendant l’accueil du serveur : délai d’attente dépassé");

  std::uint16_t closed = 0;
  {
    // The server never gets a client; leaving the block closes its listener, so connecting to that
    // port is refused.
    ScriptedSmtp gone("", {});
    closed = gone.port();
  }
  EXPECT_EQ(submit_error(scripted(closed)), "Connexion à 127.0.0.1:" + std::to_string(closed) + " impossible : connexion refusée");
}

TEST(SmtpSubmit, EnvelopeAddressesCannotCarryCommands) {
  for (const std::string& bad : {std::string("a@b.test\r\nRCPT TO:<c@d.test>"), std::string("a@b.test> x"),
                                 std::string("")}) {
    // The expected messages are address errors, not connection errors, so each address is checked
    // before any connection is tried.
    auto r = smtp::submit(scripted(1), kLogin, smtp::Envelope{bad, {"bob@example.test"}}, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "adresse d’expéditeur inutilisable");
    r = smtp::submit(scripted(1), kLogin, smtp::Envelope{"a@b.test", {bad}}, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "adresse de destinataire inutilisable");
  }
}

/*
 * Implements SMTP submission over a connection upgraded with STARTTLS. read_reply parses one
 * reply, which may span several lines, from buffered bytes, or says that more bytes are needed.
 * Session keeps the unparsed bytes, sends command lines and checks reply codes against those it
 * accepts. submit checks the envelope, connects and reads the greeting. It then sends EHLO,
 * requires STARTTLS, moves the socket from PlainStream into the TLS stream and sends EHLO again.
 * It authenticates, sends MAIL FROM and each RCPT TO, and only then asks the source for the
 * message. A source with no message ends the session with QUIT and the result Stopped.
 */
#include "mail/smtp.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <initializer_list>
#include <sys/socket.h>

#include <optional>
#include <variant>

#include "ascii.hpp"
#include "mail/error.hpp"
#include "mail/mime.hpp"
#include "mail/transport.hpp"
#include "shell/base64.hpp"
#include "shell/secret_text.hpp"

namespace norvel::mail::smtp {

// ---- Replies --------------------------------------------------------------------------------

std::string Reply::describe() const {
  // Example: code 550 with lines "5.1.1 No" and "user" gives "550 5.1.1 No / user". Control
  // characters become spaces, so server text cannot break a line in a message.
  std::string out = std::to_string(code);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += i == 0 ? " " : " / ";
    for (char c : lines[i]) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  }
  return out;
}

// Yields a default step (more bytes needed), an error, or a reply with length set to the bytes it
// used. Example: "250-a\r\n250 b\r\n" gives code 250, lines {"a", "b"} and length 14.
ReadStep read_reply(std::string_view bytes, const ReplyLimits& limits) {
  auto error = [](std::string_view phrase) {
    ReadStep s;
    s.state = ReadStep::State::error;
    s.error = phrase;
    return s;
  };
  Reply reply;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t rest = bytes.size() - pos;
    const std::size_t lf = bytes.find('\n', pos);
    if (lf == std::string_view::npos) {
      // An incomplete line waits for more bytes unless it already exceeds max_line, so an endless
      // line cannot grow the buffer without bound.
      if (rest > limits.max_line) return error("ligne de réponse trop longue");
      return ReadStep{};
    }
    if (lf - pos > limits.max_line) return error("ligne de réponse trop longue");
    // lf == pos means a bare LF at the start of a line.
    if (lf == pos || bytes[lf - 1] != '\r') return error("fin de ligne sans retour chariot");
    const std::string_view line = bytes.substr(pos, lf - 1 - pos);
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
      return error("caractère interdit dans une réponse");
    // The first digit must be 2 to 5, so 1xx codes are refused.
    if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2]) || line[0] < '2' ||
        line[0] > '5')
      return error("code de réponse attendu");
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (!reply.lines.empty() && code != reply.code) return error("code de réponse changé en cours de réponse");
    // A bare "250" counts as a last line with empty text.
    const char sep = line.size() > 3 ? line[3] : ' ';
    if (sep != ' ' && sep != '-') return error("séparateur attendu après le code");
    // Checked before adding, so a reply holds at most max_lines lines.
    if (reply.lines.size() == limits.max_lines) return error("réponse trop longue");
    reply.code = code;
    reply.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    pos = lf + 1;
    if (sep == ' ') {
      ReadStep s;
      s.state = ReadStep::State::reply;
      s.reply = std::move(reply);
      s.length = pos;
      return s;
    }
  }
}

Capabilities parse_ehlo(const Reply& reply) {
  Capabilities caps;
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {
    const std::string upper = to_upper(reply.lines[i]);
    std::string_view words(upper);
    const std::size_t end = words.find_first_of(" =");
    const std::string_view keyword = words.substr(0, end);
    if (keyword == "STARTTLS") caps.starttls = true;
    if (keyword != "AUTH" || end == std::string_view::npos) continue;
    words.remove_prefix(end + 1);
    while (!words.empty()) {
      const std::size_t space = words.find(' ');
      const std::string_view mechanism = words.substr(0, space);
      if (mechanism == "PLAIN") caps.auth_plain = true;
      if (mechanism == "LOGIN") caps.auth_login = true;
      if (space == std::string_view::npos) break;
      words.remove_prefix(space + 1);
    }
  }
  return caps;
}

// write returns false to stop. Example: "a\r\n.b" yields "a\r\n", ".", ".b" and then "\r\n.\r\n",
// i.e. "a\r\n..b\r\n.\r\n".
void for_each_stuffed_piece(std::string_view message, const std::function<bool(std::string_view)>& write) {
  // Whole runs between line starts that hold a dot: messages are large, dots at line starts rare.
  static constexpr std::string_view kDot = ".";
  if (!message.empty() && message[0] == '.' && !write(kDot)) return;
  std::size_t from = 0;
  // from = at + 1 points at the original dot, so it starts the next piece, just after the added
  // one.
  for (std::size_t at; (at = message.find("\n.", from)) != std::string_view::npos; from = at + 1)
    if (!write(message.substr(from, at + 1 - from)) || !write(kDot)) return;
  if (!write(message.substr(from))) return;
  // A message ending in CRLF gets only ".\r\n"; otherwise CRLF comes first so the dot stands on
  // its own line. An empty message gets "\r\n.\r\n".
  const bool ended = message.size() >= 2 && message.substr(message.size() - 2) == "\r\n";
  (void)write(ended ? ".\r\n" : "\r\n.\r\n");
}

// The reserve allows roughly one added dot per 256 bytes, plus the terminator.
std::string dot_stuffed(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 256 + 8);
  for_each_stuffed_piece(message, [&](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

// ---- Submission -----------------------------------------------------------------------------

namespace {

// The clear connection before STARTTLS; its socket goes to the TLS stream afterwards.
class PlainStream final : public Transport {
 public:
  explicit PlainStream(Socket socket) : socket_(std::move(socket)) {}
  Socket release() { return std::move(socket_); }

  // Only positive counts are returned; 0 means the server closed.
  shell::Result<std::size_t, IoError> read_some(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = socket_.receive(buffer, size);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) return IoError{IoError::Kind::closed, "connexion fermée par le serveur"};
      if (errno != EINTR) return failure(errno);
    }
  }

  shell::Result<void, IoError> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = socket_.transmit(bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  // EAGAIN and EWOULDBLOCK (a kernel timeout) and ETIME (the job deadline) all count as timeouts.
  static IoError failure(int err) {
    const auto kind = err == EAGAIN || err == EWOULDBLOCK || err == ETIME ? IoError::Kind::timeout
                      : err == EPIPE || err == ECONNRESET ? IoError::Kind::closed
                                                          : IoError::Kind::failed;
    return IoError{kind, describe_errno(err)};
  }
  Socket socket_;
};

// Holds the transport and buffer_, the bytes received past the last reply.
class Session {
 public:
  explicit Session(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

  // The next reply; `stage` names the step in the failure text.
  shell::Result<Reply> read(std::string_view stage) {
    // The buffer is parsed before reading, so a reply already received is returned without
    // waiting.
    for (;;) {
      ReadStep step = read_reply(buffer_);
      if (step.state == ReadStep::State::reply) {
        buffer_.erase(0, step.length);
        return std::move(step.reply);
      }
      if (step.state == ReadStep::State::error)
        return shell::Err{fill("réponse illisible pendant {} : {}", {stage, step.error})};
      char chunk[4096];
      auto got = transport_->read_some(chunk, sizeof chunk);
      if (!got) return interrupted(stage, got.error());
      buffer_.append(chunk, *got);
    }
  }

  shell::Result<void> write(std::string_view bytes, std::string_view stage) {
    if (auto w = transport_->write_all(bytes); !w) return interrupted(stage, w.error());
    return {};
  }

  // Sends one command line and reads its reply; a reply outside `expected` fails with
  // `refused` and the server's words.
  shell::Result<Reply> command(std::string_view line, std::initializer_list<int> expected, std::string_view stage,
                               std::string_view refused) {
    // The line may hold a credential (AUTH): overwritten once written.
    std::string out;
    out.reserve(line.size() + 2);
    out.append(line).append("\r\n");
    auto written = write(out, stage);
    // Wiped whether or not the write succeeded; the result is checked afterwards.
    shell::wipe(out);
    SHELL_TRY_VOID(written);
    SHELL_TRY(Reply reply, read(stage));
    if (std::find(expected.begin(), expected.end(), reply.code) == expected.end())
      return shell::Err{std::string(refused) + " : " + reply.describe()};
    return reply;
  }

  // QUIT said and not waited for: once the end of DATA is accepted the message is the server's,
  // and a server that never answers QUIT must not hold that success for the whole time-out.
  void quit() { (void)write("QUIT\r\n", "la fin de l’échange"); }

  bool buffer_empty() const { return buffer_.empty(); }
  // Between take_transport and set_transport the Session has no transport and must not read or
  // write.
  std::unique_ptr<Transport> take_transport() { return std::move(transport_); }
  void set_transport(std::unique_ptr<Transport> t) { transport_ = std::move(t); }

 private:
  // A closed connection gets a text without the system detail.
  static shell::Err interrupted(std::string_view stage, const IoError& e) {
    if (e.kind == IoError::Kind::closed) return shell::Err{fill("la connexion a été fermée pendant {}", {stage})};
    return shell::Err{fill("l’échange s’est interrompu pendant {} : {}", {stage, e.text})};
  }

  std::unique_ptr<Transport> transport_;
  std::string buffer_;
};

// PLAIN is preferred and expects 235. LOGIN expects 334 twice, once before the username and once
// before the password, then 235. If neither is offered, no credential is sent.
shell::Result<void> authenticate(Session& s, const Capabilities& caps, const Login& login) {
  constexpr std::string_view kStage = "l’authentification";
  constexpr std::string_view kRefused = "authentification refusée";
  // Every text built from the password is overwritten once sent.
  auto secret_command = [&](std::string prefix, std::string_view secret, int expected) -> shell::Result<void> {
    std::string encoded = shell::base64_encode(secret);
    prefix.reserve(prefix.size() + encoded.size());
    prefix.append(encoded);
    shell::wipe(encoded);
    auto answered = s.command(prefix, {expected}, kStage, kRefused);
    shell::wipe(prefix);
    if (!answered) return std::move(answered).take_error();
    return {};
  };
  if (caps.auth_plain) {
    std::string token;
    token.reserve(2 + login.username.size() + login.password.size());
    // The authorization identity is left empty, hence the leading NUL: "\0user\0pass".
    token.append(1, '\0').append(login.username).append(1, '\0').append(login.password);
    auto done = secret_command("AUTH PLAIN ", token, 235);
    shell::wipe(token);
    return done;
  }
  if (caps.auth_login) {
    SHELL_TRY_VOID(s.command("AUTH LOGIN", {334}, kStage, kRefused));
    SHELL_TRY_VOID(s.command(shell::base64_encode(login.username), {334}, kStage, kRefused));
    return secret_command("", login.password, 235);
  }
  return shell::Err{"le serveur ne propose ni AUTH PLAIN ni AUTH LOGIN"};
}

// Refuses empty addresses and any CR, LF, angle bracket, space or NUL, all of which would break
// the "<address>" form or start a new command.
bool envelope_safe(std::string_view address) {
  return !address.empty() && address.find_first_of(std::string_view("\r\n<> \0", 6)) == std::string_view::npos;
}

}  // namespace

std::variant<shell::Result<void>, Stopped> submit(const Settings& settings, const Login& login, const Envelope& envelope,
                                                  const MessageSource& source) {
  // The addresses were checked by the caller; a line break here would add a command.
  if (!envelope_safe(envelope.sender)) return shell::Err{"adresse d’expéditeur inutilisable"};
  for (const std::string& r : envelope.recipients)
    if (!envelope_safe(r)) return shell::Err{"adresse de destinataire inutilisable"};
  if (envelope.recipients.empty()) return shell::Err{"aucun destinataire"};

  // TLS is prepared before connecting, so a setup error fails before any network use.
  SHELL_TRY(std::unique_ptr<TlsStream> tls, TlsStream::prepare(settings.tls, settings.host));
  auto connected = connect_host(settings.host, settings.port, settings.timeout);
  if (!connected) return shell::Err{connected.error().text};
  Socket socket = std::move(connected).value();
  // The same timeout bounds the connect and each later read and write.
  SHELL_TRY_VOID(set_io_timeouts(socket, settings.timeout));

  Session s(std::make_unique<PlainStream>(std::move(socket)));
  SHELL_TRY(Reply greeting, s.read("l’accueil du serveur"));
  if (greeting.code != 220) return shell::Err{"accueil refusé : " + greeting.describe()};
  const std::string ehlo = "EHLO " + settings.client_name;
  SHELL_TRY(Reply hello, s.command(ehlo, {250}, "la présentation", "présentation refusée"));
  // No fallback to a clear session: without STARTTLS nothing more is sent.
  if (!parse_ehlo(hello).starttls)
    return shell::Err{"le serveur ne propose pas STARTTLS ; rien n’a été envoyé en clair"};
  SHELL_TRY_VOID(s.command("STARTTLS", {220}, "STARTTLS", "STARTTLS refusé"));
  // Bytes sent before the handshake would be read as if they came through it.
  if (!s.buffer_empty()) return shell::Err{"le serveur a parlé avant la négociation TLS"};

  auto plain = s.take_transport();
  // The static_cast holds because the only transport set before this point is the PlainStream made
  // above.
  if (auto shaken = tls->handshake(static_cast<PlainStream&>(*plain).release()); !shaken) {
    const TlsFailure& e = shaken.error();
    if (e.certificate)
      return shell::Err{fill("le certificat présenté par {} n’est pas reconnu ({})", {settings.host, e.text})};
    return shell::Err{"la négociation TLS a échoué : " + e.text};
  }
  s.set_transport(std::move(tls));

  // Capabilities are read afresh after TLS, and AUTH is taken from this EHLO only.
  SHELL_TRY(Reply secured, s.command(ehlo, {250}, "la présentation", "présentation refusée"));
  SHELL_TRY_VOID(authenticate(s, parse_ehlo(secured), login));
  SHELL_TRY_VOID(s.command("MAIL FROM:<" + envelope.sender + ">", {250}, "l’envoi de l’expéditeur",
                           "expéditeur <" + envelope.sender + "> refusé"));
  for (const std::string& r : envelope.recipients) {
    // 251, "not local, will forward", accepts too.
    const std::initializer_list<int> kAccepted = {250, 251};
    SHELL_TRY_VOID(s.command("RCPT TO:<" + r + ">", kAccepted, "l’envoi des destinataires",
                             "destinataire <" + r + "> refusé"));
  }
  // The source is consulted only after every recipient has been accepted.
  const std::optional<std::string_view> message = source();
  if (!message) {
    s.quit();
    return Stopped{};
  }
  SHELL_TRY_VOID(s.command("DATA", {354}, "l’envoi du message", "message refusé"));
  // Written piece by piece from the message itself: no stuffed copy of a large message.
  shell::Result<void> written;
  // On the first failed write the callback returns false, which stops the pieces; written keeps
  // that failure.
  for_each_stuffed_piece(*message, [&](std::string_view piece) {
    written = s.write(piece, "l’envoi du message");
    return written.ok();
  });
  SHELL_TRY_VOID(std::move(written));
  // The reply to the terminating dot decides delivery and must be 250.
  SHELL_TRY(Reply done, s.read("l’envoi du message"));
  if (done.code != 250) return shell::Err{"message refusé : " + done.describe()};
  s.quit();
  return {};
}

// The source always yields the message, so Stopped never occurs and std::get is valid.
shell::Result<void> submit(const Settings& settings, const Login& login, const Envelope& envelope,
                           std::string_view message) {
  auto r = submit(settings, login, envelope, [&]() -> std::optional<std::string_view> { return message; });
  return std::get<shell::Result<void>>(std::move(r));
}

}  // namespace norvel::mail::smtp

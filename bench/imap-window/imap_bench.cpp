// IMAP benchmarks against the private Dovecot: a 200-message window with previews from a
// 20,000-message folder, and 100 whole messages, each against Python's imaplib sending the same
// commands (reference.py), in paired, interleaved runs. A third client in each run, the floor,
// writes the bytes the engine writes, in the same flights, and only waits for each flight's last
// completion: what is left is the server's own time, which no client can shorten.
//   imap_bench window|fetch REFERENCE.py     (NORVEL_MAIL_TEST_ENV names the servers' env file)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mail/imap_client.hpp"
#include "mail/message.hpp"
#include "mail/session.hpp"
#include "mail/tls.hpp"
#include "mail/window.hpp"
#include "support.hpp"

using namespace norvel::mail;

namespace {

constexpr const char* kUser = "grand@example.test";
// Multiples of three: each order of the sides as often. A fetch run is 300 connections.
constexpr int kWindowPairs = 9;
constexpr int kFetchPairs = 6;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The reference client as a child process that times one unit of work per "run" line.
class Reference {
 public:
  explicit Reference(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Reference() {
    std::fputs("quit\n", to_);
    std::fclose(to_);
    std::fclose(from_);
    ::waitpid(pid_, nullptr, 0);
  }
  double run() {
    std::fputs("run\n", to_);
    std::fflush(to_);
    double seconds = -1;
    if (std::fscanf(from_, "%lf", &seconds) != 1) {
      std::fprintf(stderr, "imap bench: the reference client failed\n");
      std::exit(1);
    }
    return seconds;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

// One connection of the floor client, on OpenSSL alone with the engine's client settings: TLS,
// the greeting, then flights of raw command bytes.
class FloorConnection {
 public:
  explicit FloorConnection(const ServerSettings& server) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(server.host.c_str(), std::to_string(server.imap_port).c_str(), &hints, &found) != 0) fail("no address");
    for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
      fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd_ >= 0 && ::connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
        ::close(fd_);
        fd_ = -1;
      }
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) fail("no connection");
    const int one = 1;
    (void)::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ssl_ = SSL_new(server.tls->context());
    SSL_set_fd(ssl_, fd_);
    SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(server.host.c_str()));
    SSL_set1_host(ssl_, server.host.c_str());
    if (SSL_connect(ssl_) != 1) fail("no TLS");
    wait_for("*");
  }
  ~FloorConnection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
  }
  FloorConnection(const FloorConnection&) = delete;
  FloorConnection& operator=(const FloorConnection&) = delete;

  // Sends one flight and reads until the completion tagged `last` has come.
  void flight(const std::string& bytes, std::string_view last) {
    if (SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) fail("write");
    wait_for(last);
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "imap bench: the floor client failed (%s)\n", what);
    std::exit(1);
  }
  // The buffer always starts with a line break, so every line is found as "\n" + its tag; the
  // tags are not found in the benchmark's messages.
  void wait_for(std::string_view tag) {
    const std::string line = "\n" + std::string(tag) + " ";
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = buffer_.find(line, from);
      const std::size_t end = at == std::string::npos ? at : buffer_.find('\n', at + 1);
      if (end != std::string::npos) {
        buffer_.erase(0, end);
        return;
      }
      from = at != std::string::npos ? at : buffer_.size() >= line.size() ? buffer_.size() - line.size() + 1 : 0;
      char chunk[65536];
      const int n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) fail("read");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  std::string buffer_ = "\n";
};

template <class F>
double timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: imap_bench window|fetch REFERENCE.py\n");
    return 2;
  }
  const std::string mode = argv[1];
  const mailtest::DovecotEnv* env = mailtest::DovecotEnv::get();
  if (env == nullptr) {
    std::fprintf(stderr, "imap bench: NORVEL_MAIL_TEST_ENV is not set\n");
    return 1;
  }
  ServerSettings server = env->settings();
  server.round_trips = std::make_shared<std::atomic<std::uint64_t>>(0);
  const Credentials login = env->login(kUser);

  WindowRequest window;
  window.folder = "INBOX";
  window.limit = 200;
  auto first = list_window(server, login, window);  // also lets the server build its indexes
  if (!first.ok() || first.value().size() != 200) {
    std::fprintf(stderr, "imap bench: %s\n", first.ok() ? "the folder is too small" : error_text(first.error()).c_str());
    return 1;
  }
  std::vector<std::uint32_t> uids;
  std::string uid_list;
  for (std::size_t i = 0; i < 100; ++i) {
    uids.push_back(first.value()[i].uid);
    uid_list += (i ? "," : "") + std::to_string(first.value()[i].uid);
  }

  std::vector<std::string> args = {"/usr/bin/python3", argv[2], mode, std::getenv("NORVEL_MAIL_TEST_ENV"), kUser,
                                   login.password};
  if (mode == "fetch") args.push_back(uid_list);
  Reference reference(args);

  const std::string open_flight = "F1 LOGIN " + imap::quote(login.username) + " " + imap::quote(login.password) +
                                  "\r\nF2 SELECT \"INBOX\"\r\n";
  std::vector<std::uint32_t> window_uids;
  for (const auto& h : first.value()) window_uids.push_back(h.uid);
  const std::string window_set = uid_set(window_uids);
  auto floor_once = [&] {
    if (mode == "window") {
      FloorConnection c(server);
      c.flight(open_flight + "F3 UID SEARCH ALL\r\n", "F3");
      c.flight("F4 UID FETCH " + window_set + " (UID FLAGS INTERNALDATE RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])\r\n", "F4");
      c.flight("F5 UID FETCH " + window_set + " (UID BODY.PEEK[1]<0.4096>)\r\nF6 LOGOUT\r\n", "F6");
    } else {
      for (std::uint32_t uid : uids) {
        FloorConnection c(server);
        c.flight(open_flight + "F3 UID FETCH " + std::to_string(uid) + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])\r\nF4 LOGOUT\r\n",
                 "F4");
      }
    }
  };

  auto ours_once = [&] {
    if (mode == "window") {
      auto r = list_window(server, login, window);
      if (!r.ok() || r.value().size() != 200) std::exit(1);
    } else {
      for (std::uint32_t uid : uids)
        if (!fetch_message(server, login, "INBOX", first.value()[0].uid_validity.value_or(0), uid).ok()) std::exit(1);
    }
  };
  ours_once();  // warm every side up once
  reference.run();
  floor_once();

  *server.round_trips = 0;
  std::vector<double> ours, ref, ratios, floor, ours_above, ref_above;
  // Each side follows each other side's session in turn: the server is still ending the
  // previous session while the next one starts.
  const int pairs = mode == "window" ? kWindowPairs : kFetchPairs;
  for (int i = 0; i < pairs; ++i) {
    double o = 0, r = 0, f = 0;
    for (int k = 0; k < 3; ++k) {
      switch ((i + k) % 3) {
        case 0: o = timed(ours_once); break;
        case 1: r = reference.run(); break;
        default: f = timed(floor_once); break;
      }
    }
    ours.push_back(o);
    ref.push_back(r);
    ratios.push_back(o / r);
    floor.push_back(f);
    ours_above.push_back(o - f);
    ref_above.push_back(r - f);
  }
  const double trips = static_cast<double>(server.round_trips->load()) / pairs;
  const char* name = mode == "window" ? "imap-window" : "imap-fetch";
  std::printf("%s: the server's own time (the floor: the same commands, answers only waited for) %.1f ms; ours %+.1f ms above it, "
              "reference %+.1f ms\n",
              name, median(floor) * 1000, median(ours_above) * 1000, median(ref_above) * 1000);
  if (mode == "window") {
    // LOGIN, SELECT, UID SEARCH, header FETCH, one preview FETCH (one group here), LOGOUT.
    std::printf("%s: round trips per window: ours %.0f, reference 6\n", name, trips);
  } else {
    std::printf("%s: round trips per 100 messages: ours %.0f, reference 400\n", name, trips);
  }
  std::printf("%s: ratio %.2f (goal <= 0.8) ours %.1f ms, reference %.1f ms\n", name, median(ratios), median(ours) * 1000,
              median(ref) * 1000);
  return 0;
}

// SMTP submission client: the reply reader (bytes in, replies out, no socket) and one blocking
// submission over a connection that must turn to TLS with STARTTLS before anything else is said:
// no credential and no message ever goes in clear.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <optional>
#include <vector>

#include "mail/tls.hpp"
#include "shell/result.hpp"
#include "shell/secret_text.hpp"

namespace norvel::mail::smtp {

// ---- Replies --------------------------------------------------------------------------------

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, after the code and its separator
  // "code line / line", control characters replaced: for the error texts.
  std::string describe() const;
};

struct ReplyLimits {
  std::size_t max_line = 4096;  // the RFC allows 512; real servers stay well below this
  std::size_t max_lines = 128;
};

struct ReadStep {
  enum class State { need_more, reply, error } state = State::need_more;
  Reply reply;
  std::size_t length = 0;    // bytes the reply took from the input
  std::string_view error;    // fixed French phrase
};

// One reply from the start of `bytes`: "NNN-text" lines then one "NNN text" (or "NNN") line,
// every line the same code and ended by CR LF. NUL, bare CR or LF, a line over the limit or a
// change of code are errors.
ReadStep read_reply(std::string_view bytes, const ReplyLimits& limits = {});

struct Capabilities {
  bool starttls = false;
  bool auth_plain = false;
  bool auth_login = false;
};

// From an EHLO reply: keywords compared without case; "AUTH=…" (an old form) is read too.
Capabilities parse_ehlo(const Reply& reply);

// The DATA payload: a leading "." of every line doubled, a line end added when the message has
// none, then the ".\r\n" that ends it. Handed over in pieces (stop early by answering false),
// or as one text.
void for_each_stuffed_piece(std::string_view message, const std::function<bool(std::string_view)>& write);
std::string dot_stuffed(std::string_view message);

// ---- Submission -----------------------------------------------------------------------------

struct Settings {
  std::string host;  // resolved, each address tried in turn; also the TLS server name
  std::uint16_t port = 587;
  std::chrono::milliseconds timeout{60'000};  // each connection attempt, then every read and write
  std::shared_ptr<const TlsSettings> tls;
  std::string client_name = "[127.0.0.1]";    // the EHLO argument
};

// Each copy overwrites its password when it ends.
struct Login {
  std::string username;
  std::string password;
  ~Login() { shell::wipe(password); }
};

struct Envelope {
  std::string sender;
  std::vector<std::string> recipients;
};

// Connects, greets, STARTTLS, greets again, AUTH PLAIN (else LOGIN), MAIL, RCPT for each
// recipient, DATA, QUIT. The failure is the client's French description of what went wrong,
// with the server's reply when there is one; it never holds the password.
shell::Result<void> submit(const Settings& settings, const Login& login, const Envelope& envelope,
                           std::string_view message);

// The message asked for once the recipients are accepted, so that it can still be in the
// making while the connection is set up. When it cannot be had, the session ends (QUIT, nothing
// sent as DATA) and `submit` answers `Stopped`.
struct Stopped {};
using MessageSource = std::function<std::optional<std::string_view>()>;
std::variant<shell::Result<void>, Stopped> submit(const Settings& settings, const Login& login, const Envelope& envelope,
                                                  const MessageSource& message);

}  // namespace norvel::mail::smtp

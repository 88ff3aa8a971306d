// Byte streams under the mail protocols: a blocking connected socket and the TLS stream over
// it. The protocol clients see only `Transport`, so tests can feed them scripted bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "shell/result.hpp"

namespace norvel::mail {

struct IoError {
  enum class Kind : std::uint8_t {
    timeout,  // the read or write limit was reached
    closed,   // the peer closed the connection (orderly or not)
    failed,   // any other system or TLS error
  };
  Kind kind = Kind::failed;
  std::string text;  // short French description, no secret in it
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Reads at least one byte, or fails.
  virtual shell::Result<std::size_t, IoError> read_some(char* buffer, std::size_t size) = 0;
  virtual shell::Result<void, IoError> write_all(std::string_view bytes) = 0;
};

// The overall limit of the mail job running on this thread, for as long as the value lives:
// every connection opened meanwhile stops there, whatever its reads and writes still allow
// (a server that trickles a byte every few seconds never reaches a per-read limit).
class JobDeadline {
 public:
  explicit JobDeadline(std::chrono::milliseconds limit);
  ~JobDeadline();
  JobDeadline(const JobDeadline&) = delete;
  JobDeadline& operator=(const JobDeadline&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> previous_;
};
std::optional<std::chrono::steady_clock::time_point> current_job_deadline();

// A connected TCP socket; closes its descriptor when it dies. It keeps the job's deadline of
// the thread that opened it.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd), deadline_(current_job_deadline()) {}
  Socket(Socket&& o) noexcept : fd_(o.fd_), io_limit_(o.io_limit_), deadline_(o.deadline_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void set_io_limit(std::chrono::milliseconds limit) { io_limit_ = limit; }

  // recv(2) and send(2) (without SIGPIPE) within the read and write limit and the job's
  // deadline: -1 with errno EAGAIN when the former runs out, ETIME for the latter.
  ssize_t receive(char* buffer, std::size_t size);
  ssize_t transmit(const char* data, std::size_t size);

 private:
  ssize_t wait_then(short events, bool reading, char* buffer, std::size_t size);

  int fd_ = -1;
  std::chrono::milliseconds io_limit_{0};  // 0: the socket's own SO_RCVTIMEO and SO_SNDTIMEO alone
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// French description of a system error number, for the mail error texts.
std::string describe_errno(int err);

// A failure while reaching the server. `text` is the inner French text of the mail error
// ("Le nom … n’a pas pu être résolu : …", "Aucune adresse réseau …", "Connexion à …:… impossible : …").
struct ConnectFailure {
  enum class Kind : std::uint8_t { resolve, no_address, connect };
  Kind kind = Kind::connect;
  std::string text;
};

// Resolves the host and tries each address in turn, each within `timeout`; the first that
// connects wins. The socket is left blocking.
shell::Result<Socket, ConnectFailure> connect_host(std::string_view host, std::uint16_t port,
                                                   std::chrono::milliseconds timeout);

// One numeric address ("127.0.0.1", "::1") and port, as `connect_host` tries it.
struct Endpoint {
  std::string address;
  std::uint16_t port = 0;
};
// Tries each endpoint in turn; `label` names the server in the failure text ("host:port").
shell::Result<Socket, ConnectFailure> connect_endpoints(const std::vector<Endpoint>& endpoints, std::string_view label,
                                                       std::chrono::milliseconds timeout);

// Read and write limits of every later exchange.
shell::Result<void> set_io_timeouts(Socket& socket, std::chrono::milliseconds limit);

}  // namespace norvel::mail

// TLS for the mail protocols: trust anchors, shared client settings and the client stream.
// Certificates are checked against the given roots only, with the server's name (SNI sent for
// a DNS name); a certificate rejection is told apart from every other TLS failure.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/transport.hpp"

struct ssl_ctx_st;
struct ssl_st;

namespace norvel::mail {

// Trust anchors as PEM text (each entry may hold one or several certificates).
struct TrustedRoots {
  std::vector<std::string> pem;
};

// The roots compiled into the program from the build machine's CA bundle.
TrustedRoots builtin_roots();
std::size_t builtin_root_count();

// Client settings shared read-only by every connection: the roots as the only anchors,
// TLS 1.3 and 1.2, peer verification on, no client certificate. Or the error text of their
// construction, kept so every later connection fails the same way.
class TlsSettings {
 public:
  static std::shared_ptr<const TlsSettings> build(const TrustedRoots& roots);
  ~TlsSettings();
  TlsSettings(const TlsSettings&) = delete;
  TlsSettings& operator=(const TlsSettings&) = delete;

  bool ok() const { return ctx_ != nullptr; }
  const std::string& error() const { return error_; }
  ssl_ctx_st* context() const { return ctx_; }
  std::size_t root_count() const { return roots_; }

 private:
  TlsSettings() = default;
  ssl_ctx_st* ctx_ = nullptr;
  std::string error_;
  std::size_t roots_ = 0;
};

// The IMAP settings of the process: built from the built-in roots at the first call, once
// (concurrent first callers wait), then shared. A failed build is kept too.
std::shared_ptr<const TlsSettings> mail_tls_settings();

// True for an IP literal, false for a DNS name.
bool is_ip_literal(std::string_view host);
// A host usable as the TLS server name: an IP literal or a DNS name of LDH labels.
bool is_valid_server_name(std::string_view host);

struct TlsFailure {
  bool certificate = false;  // the server's certificate was rejected (any reason)
  std::string text;          // the TLS stack's description
};

// A TLS client stream over a connected socket. Writes never raise SIGPIPE.
class TlsStream final : public Transport {
 public:
  // Client state for the server name, before any traffic. Failure: the inner text.
  static shell::Result<std::unique_ptr<TlsStream>> prepare(std::shared_ptr<const TlsSettings> settings,
                                                                        std::string_view host);
  // Completes the handshake on the socket (which the stream then owns).
  shell::Result<void, TlsFailure> handshake(Socket socket);

  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  shell::Result<std::size_t, IoError> read_some(char* buffer, std::size_t size) override;
  shell::Result<void, IoError> write_all(std::string_view bytes) override;

 private:
  TlsStream() = default;
  IoError io_error(int ssl_result);

  std::shared_ptr<const TlsSettings> settings_;
  ssl_st* ssl_ = nullptr;
  Socket socket_;
  int last_errno_ = 0;  // set by the socket BIO
  bool eof_ = false;

  friend struct SocketBio;
};

}  // namespace norvel::mail

/*
 * Sets up client TLS for mail connections on OpenSSL. A process-wide settings object is built once
 * from PEM root certificates into an SSL_CTX limited to TLS 1.2–1.3 with peer verification.
 * TlsStream::prepare then makes one SSL per connection, bound to a checked host name or IP
 * address. handshake attaches the socket through a custom BIO whose callbacks record the last
 * errno and end of stream on the stream itself. read_some and write_all reset that errno before
 * each call, so io_error can map an OpenSSL result to closed, timeout or failed.
 */
#include "mail/tls.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>

#include <mutex>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace norvel::mail {

namespace generated {
extern const std::string_view kBuiltinRoots[];
extern const std::size_t kBuiltinRootCount;
}  // namespace generated

// Copies each generated PEM text into a TrustedRoots in order; one text may hold several
// certificates, which build reads one after another.
TrustedRoots builtin_roots() {
  TrustedRoots r;
  r.pem.reserve(generated::kBuiltinRootCount);
  for (std::size_t i = 0; i < generated::kBuiltinRootCount; ++i) r.pem.emplace_back(generated::kBuiltinRoots[i]);
  return r;
}

std::size_t builtin_root_count() { return generated::kBuiltinRootCount; }

namespace {

// Takes the oldest queued OpenSSL error and then empties the queue, so the next call starts clean;
// with nothing queued it returns a fixed text. ERR_error_string_n truncates to the 256-byte
// buffer.
std::string openssl_error_text() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "erreur TLS inconnue";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace

// Always returns an object: on failure error_ is set and ctx_ stays null, which prepare detects
// through ok() instead of a null pointer. roots_ counts only certificates the store accepted.
std::shared_ptr<const TlsSettings> TlsSettings::build(const TrustedRoots& roots) {
  std::shared_ptr<TlsSettings> s(new TlsSettings());
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    s->error_ = openssl_error_text();
    return s;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const std::string& pem : roots.pem) {
    // The memory BIO reads the string in place; a BIO that cannot be made skips just that PEM
    // text.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) continue;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store, cert) == 1) ++s->roots_;
      X509_free(cert);
    }
    BIO_free(bio);
  }
  ERR_clear_error();  // the end of each PEM text reads as an error
  // With no root loaded, no server chain could ever verify, so the context is freed here and never
  // stored in ctx_.
  if (s->roots_ == 0) {
    SSL_CTX_free(ctx);
    s->error_ = "Aucune autorité de certification n’est embarquée.";
    return s;
  }
  // SSL_VERIFY_PEER with no callback makes SSL_connect fail on any chain that does not lead to one
  // of the loaded roots.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // AUTO_RETRY lets a read that meets a non-data record, such as a TLS 1.3 session ticket, carry
  // on inside OpenSSL instead of returning a want-read to callers that do not handle one.
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  // Records read in as many at a time as the socket holds, not a header then a body each.
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
  s->ctx_ = ctx;
  return s;
}

TlsSettings::~TlsSettings() {
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

// Built on the first call under call_once, so concurrent first callers wait for one build; every
// caller then shares that object, a failed one included, which is never rebuilt.
std::shared_ptr<const TlsSettings> mail_tls_settings() {
  static std::once_flag once;
  static std::shared_ptr<const TlsSettings> settings;
  std::call_once(once, [] { settings = TlsSettings::build(builtin_roots()); });
  return settings;
}

// The copy gives inet_pton the NUL-terminated text it needs; a bracketed form such as "[::1]"
// parses as neither family and returns false.
bool is_ip_literal(std::string_view host) {
  const std::string h(host);
  in6_addr a6{};
  in_addr a4{};
  return inet_pton(AF_INET, h.c_str(), &a4) == 1 || inet_pton(AF_INET6, h.c_str(), &a6) == 1;
}

// Accepts an IP literal, or labels of letters, digits and '-' of 1 to 63 characters joined by
// single dots, 253 characters at most, no label starting or ending with '-'. "mail.example.org"
// passes; "a..b", "a-.b" and "a.b." fail, the last because the final label is empty.
bool is_valid_server_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (is_ip_literal(host)) return true;
  std::size_t label = 0;
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '.') {
      if (label == 0 || host[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    const bool ldh = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    // ++label runs only once the first two tests pass, so it counts accepted characters and the
    // 64th one in a label fails.
    if (!ldh || (label == 0 && c == '-') || ++label > 63) return false;
  }
  return label > 0 && host.back() != '-';
}

// ---- Socket BIO -----------------------------------------------------------------------------
// Our own BIO over send/recv: MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE,
// and the errno of the last failure is kept for the error text (a read time-out is EAGAIN).

struct SocketBio {
  // The BIO data is the TlsStream set in handshake. With retry flags cleared, a failed send is a
  // hard error, so OpenSSL reports SSL_ERROR_SYSCALL and io_error reads the errno saved here.
  static int write(BIO* b, const char* data, int len) {
    auto* s = static_cast<TlsStream*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    const ssize_t n = s->socket_.transmit(data, static_cast<std::size_t>(len));
    if (n < 0) {
      s->last_errno_ = errno;
      return -1;
    }
    return static_cast<int>(n);
  }
  static int read(BIO* b, char* data, int len) {
    auto* s = static_cast<TlsStream*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    const ssize_t n = s->socket_.receive(data, static_cast<std::size_t>(len));
    if (n < 0) {
      s->last_errno_ = errno;
      return -1;
    }
    // A zero-byte receive means the peer closed; eof_ is what BIO_CTRL_EOF then reports.
    if (n == 0) s->eof_ = true;
    return static_cast<int>(n);
  }
  static long ctrl(BIO* b, int cmd, long, void*) {
    // Flush succeeds at once since writes go straight to the socket; every other control command
    // answers 0.
    if (cmd == BIO_CTRL_FLUSH) return 1;
    if (cmd == BIO_CTRL_EOF) return static_cast<TlsStream*>(BIO_get_data(b))->eof_ ? 1 : 0;
    return 0;
  }
  static int create(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
  }
  // The method table is made once, in a thread-safe static, and kept for the life of the process;
  // create marks each new BIO ready.
  static BIO_METHOD* method() {
    static BIO_METHOD* m = [] {
      BIO_METHOD* bm = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "norvel-socket");
      BIO_meth_set_write(bm, write);
      BIO_meth_set_read(bm, read);
      BIO_meth_set_ctrl(bm, ctrl);
      BIO_meth_set_create(bm, create);
      return bm;
    }();
    return m;
  }
};

shell::Result<std::unique_ptr<TlsStream>> TlsStream::prepare(std::shared_ptr<const TlsSettings> settings,
                                                             std::string_view host) {
  // Fails before any SSL object exists when the settings are null or failed, or when the host
  // fails is_valid_server_name.
  if (!settings || !settings->ok()) return shell::Err{settings ? settings->error() : std::string("réglages TLS absents")};
  if (!is_valid_server_name(host)) return shell::Err{"Nom de serveur invalide : " + std::string(host)};
  std::unique_ptr<TlsStream> s(new TlsStream());
  s->settings_ = std::move(settings);
  s->ssl_ = SSL_new(s->settings_->context());
  if (s->ssl_ == nullptr) return shell::Err{openssl_error_text()};
  const std::string h(host);
  const bool ip = is_ip_literal(host);
  // SNI carries DNS names only; an address is checked against the certificate's IP entries.
  const bool named = ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->ssl_), h.c_str()) == 1
                        : SSL_ctrl(s->ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(h.c_str())) == 1 && SSL_set1_host(s->ssl_, h.c_str()) == 1;
  // If the name or address cannot be stored for checking, the stream is refused rather than
  // connecting with no identity to verify.
  if (!named) return shell::Err{"Nom de serveur invalide : " + h};
  // A wildcard must be the whole left-most label: "*.example.org" matches "mail.example.org",
  // "m*.example.org" matches nothing.
  SSL_set_hostflags(s->ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return s;
}

// socket_ is set before the BIO exists because the BIO callbacks use it through this; the SSL owns
// the one BIO used for both directions. The bool in TlsFailure tells a certificate rejection from
// any other failure.
shell::Result<void, TlsFailure> TlsStream::handshake(Socket socket) {
  socket_ = std::move(socket);
  BIO* bio = BIO_new(SocketBio::method());
  if (bio == nullptr) return TlsFailure{false, openssl_error_text()};
  BIO_set_data(bio, this);
  SSL_set_bio(ssl_, bio, bio);
  ERR_clear_error();
  const int r = SSL_connect(ssl_);
  if (r == 1) return {};
  // ERR_peek_error leaves the queue in place so io_error can still read it when this is not a
  // certificate failure.
  const long verify = SSL_get_verify_result(ssl_);
  const unsigned long e = ERR_peek_error();
  if (verify != X509_V_OK || ERR_GET_REASON(e) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    ERR_clear_error();
    return TlsFailure{true, X509_verify_cert_error_string(verify)};
  }
  return TlsFailure{false, io_error(r).text};
}

TlsStream::~TlsStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);
}

// Maps the result to a kind: a close_notify, an EOF with no close_notify, or a syscall failure
// with no queued error and no errno, is closed; EAGAIN, EWOULDBLOCK or ETIME, as a read time-out
// gives, is timeout; EPIPE or ECONNRESET is closed; any other errno, or an OpenSSL error, is
// failed. It relies on last_errno_ being zeroed before the call that failed.
IoError TlsStream::io_error(int ssl_result) {
  const int kind = SSL_get_error(ssl_, ssl_result);
  if (kind == SSL_ERROR_ZERO_RETURN) return IoError{IoError::Kind::closed, "connexion fermée par le serveur"};
  if (kind == SSL_ERROR_SYSCALL || kind == SSL_ERROR_SSL) {
    const unsigned long e = ERR_peek_error();
    if (ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING || (e == 0 && last_errno_ == 0)) {
      ERR_clear_error();
      return IoError{IoError::Kind::closed, "connexion fermée par le serveur"};
    }
    if (e == 0 || kind == SSL_ERROR_SYSCALL) {
      const int err = last_errno_;
      ERR_clear_error();
      if (err == EAGAIN || err == EWOULDBLOCK || err == ETIME) return IoError{IoError::Kind::timeout, describe_errno(err)};
      if (err == EPIPE || err == ECONNRESET) return IoError{IoError::Kind::closed, describe_errno(err)};
      if (err != 0) return IoError{IoError::Kind::failed, describe_errno(err)};
    }
    return IoError{IoError::Kind::failed, openssl_error_text()};
  }
  return IoError{IoError::Kind::failed, openssl_error_text()};
}

shell::Result<std::size_t, IoError> TlsStream::read_some(char* buffer, std::size_t size) {
  // Zeroed so an errno from an earlier call is not blamed for this one.
  last_errno_ = 0;
  std::size_t n = 0;
  ERR_clear_error();
  const int r = SSL_read_ex(ssl_, buffer, size, &n);
  // Success always carries at least one byte; any other outcome goes through io_error.
  if (r == 1 && n > 0) return n;
  return io_error(r);
}

// Each pass removes the count SSL_write_ex reports and retries the rest, with the errno and error
// queue reset first; the first failure ends the call.
shell::Result<void, IoError> TlsStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    last_errno_ = 0;
    std::size_t n = 0;
    ERR_clear_error();
    const int r = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &n);
    if (r != 1) return io_error(r);
    bytes.remove_prefix(n);
  }
  return {};
}

}  // namespace norvel::mail

/*
 * Provides what the mail-engine tests run against: an in-memory certificate authority that signs
 * leaf certificates, a loopback IMAP server that answers each command from a script, and client
 * settings read from an env file. TestCa makes a self-signed root when constructed, and issue()
 * signs fresh keys with it, returning PEM text that a ServerScript can carry for the server's TLS
 * context. ScriptedServer's constructor binds a listener and starts one thread that accepts
 * connections in turn. Each session reads commands, records them under mu_ and writes the script's
 * answer lines, while tests read received() and server_name() from their own thread.
 * DovecotEnv::get parses the env file once and then hands out the same object.
 */
#include "support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace mailtest {

namespace {

// Makes a fresh P-256 EC key on each call; the caller owns it and must free it.
EVP_PKEY* new_key() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

void add_ext(X509* issuer, X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  // The context names both issuer and subject so that values such as "hash" for the key identifier
  // can be computed; for a self-signed certificate both are the same object.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  // An unparsable value string throws, so a certificate is never signed without an extension that
  // was asked for.
  if (e == nullptr) throw std::runtime_error("bad extension");
  X509_add_ext(cert, e, -1);
  // X509_add_ext stores its own copy, so the extension made here is freed.
  X509_EXTENSION_free(e);
}

X509* new_cert(EVP_PKEY* key, const std::string& cn, long from, long to) {
  // This counter is shared by every certificate made in the process, so the CA and each leaf get
  // distinct serials (1, 2, 3 …).
  static long serial = 1;
  X509* x = X509_new();
  // Version value 2 means X.509 v3, which is needed for the extensions added later.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  // from and to are offsets in seconds from now: -3600 and 86400 give a window from an hour ago to
  // a day ahead, and a negative to yields an already expired certificate.
  X509_gmtime_adj(X509_getm_notBefore(x), from);
  X509_gmtime_adj(X509_getm_notAfter(x), to);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // The issuer name, extensions and signature are left to the caller.
  return x;
}

std::string cert_pem(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* data = nullptr;
  // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
  // before the BIO is freed.
  const long n = BIO_get_mem_data(b, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(b);
  return out;
}

std::string key_pem(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  // Written without a cipher or passphrase, so it can be read back with no password callback.
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(b);
  return out;
}

}  // namespace

// ---- Certificates ---------------------------------------------------------------------------

TestCa::TestCa() {
  EVP_PKEY* key = new_key();
  X509* ca = new_cert(key, "Autorité de test", -3600, 86400);
  // Self-signed: the issuer name is the CA's own subject.
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  // CA:TRUE and keyCertSign are what a verifier requires of a root before it accepts leaves it
  // signed.
  add_ext(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(ca, ca, NID_subject_key_identifier, "hash");
  // Signing comes after every extension is added, because the signature covers them.
  X509_sign(ca, key, EVP_sha256());
  key_ = key;
  cert_ = ca;
  // The PEM is kept for pem() and trust().
  pem_ = cert_pem(ca);
}

TestCa::~TestCa() {
  X509_free(static_cast<X509*>(cert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

KeyPair TestCa::issue(const LeafOptions& o) const {
  EVP_PKEY* key = new_key();
  // The common name is the first DNS name, or "leaf" when the list is empty.
  X509* leaf = new_cert(key, o.dns.empty() ? "leaf" : o.dns.front(), o.valid_from, o.valid_to);
  // A self-signed leaf names itself as issuer and is signed with its own key, so a client that
  // trusts only this CA rejects it.
  X509* issuer = o.self_signed ? leaf : static_cast<X509*>(cert_);
  X509_set_issuer_name(leaf, X509_get_subject_name(issuer));
  std::string san;
  for (const auto& d : o.dns) san += (san.empty() ? "DNS:" : ",DNS:") + d;
  for (const auto& ip : o.ips) san += (san.empty() ? "IP:" : ",IP:") + ip;
  // When both lists are empty no subject alternative name is added, and only the common name is
  // left.
  if (!san.empty()) add_ext(issuer, leaf, NID_subject_alt_name, san.c_str());
  add_ext(issuer, leaf, NID_basic_constraints, "CA:FALSE");
  X509_sign(leaf, o.self_signed ? key : static_cast<EVP_PKEY*>(key_), EVP_sha256());
  // Both halves are turned into PEM before the leaf and its key are freed; the CA's own key and
  // certificate are untouched.
  KeyPair kp{cert_pem(leaf), key_pem(key)};
  X509_free(leaf);
  EVP_PKEY_free(key);
  return kp;
}

std::shared_ptr<const norvel::mail::TlsSettings> TestCa::trust() const {
  // The trust store holds this CA's certificate and nothing else.
  return norvel::mail::TlsSettings::build(norvel::mail::TrustedRoots{{pem_}});
}

// ---- Scripted server ------------------------------------------------------------------------

std::vector<std::string> default_answer(const Received& r) {
  // r.line carries no tag, so the verb is the text up to the first space, or the whole line when
  // there is none: "SELECT INBOX" gives "SELECT".
  const std::string verb = r.line.substr(0, r.line.find(' '));
  if (verb == "LOGIN") return {"{tag} OK logged in"};
  if (verb == "SELECT" || verb == "EXAMINE")
    return {"* 0 EXISTS", "* OK [UIDVALIDITY " + std::to_string(kScriptedValidity) + "] UIDs valid", "{tag} OK [READ-WRITE] selected"};
  if (verb == "LOGOUT") return {"* BYE bye", "{tag} OK bye"};
  if (verb == "CAPABILITY") return {"* CAPABILITY IMAP4rev1", "{tag} OK done"};
  return {"{tag} BAD unknown command"};
}

ScriptedServer::ScriptedServer(ServerScript script) : script_(std::move(script)) {
  // The server side writes through OpenSSL's own socket BIO; a client gone first must not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  // A TLS context is built only for TLS scripts, and script_.certificate must then be set.
  if (script_.tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(script_.certificate->cert_pem.data(), static_cast<int>(script_.certificate->cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO* kb = BIO_new_mem_buf(script_.certificate->key_pem.data(), static_cast<int>(script_.certificate->key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    // The context takes its own references to the certificate and key, so the copies read here are
    // freed just after.
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cb);
    BIO_free(kb);
    ctx_ = ctx;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Only loopback is bound; the zeroed port 0 lets the kernel pick a free port, which getsockname
  // reads back.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 8);
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // The thread starts last, once port_ and ctx_ are set, because serve() and session() read them.
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  // serve() notices the flag within its 20 ms poll, but a session already running lasts until the
  // client leaves or a read hits the 5-second timeout.
  stop_ = true;
  // Joined before the listener is closed and the context freed, since the thread uses both.
  thread_.join();
  ::close(listener_);
  if (ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<Received> ScriptedServer::received() const {
  // A copy is taken under the lock because the serving thread appends to received_ at the same
  // time.
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

std::string ScriptedServer::server_name() const {
  std::lock_guard<std::mutex> lock(mu_);
  return server_name_;
}

std::vector<std::string> ScriptedServer::lines() const {
  std::vector<std::string> out;
  for (const auto& r : received()) out.push_back(r.line);
  return out;
}

void ScriptedServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The short poll timeout makes the loop check stop_ every 20 ms instead of blocking in accept.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // With a 5-second receive timeout, a client that goes silent makes a read fail and ends the
    // session.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Connections are served one at a time; the next is accepted only after this session returns.
    session(fd);
    ::close(fd);
  }
}

void ScriptedServer::session(int fd) {
  SSL* ssl = nullptr;
  if (script_.tls) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      // A failed handshake drops the connection with nothing recorded; the error queue is cleared
      // so it does not show up in later OpenSSL calls on this thread.
      ERR_clear_error();
      SSL_free(ssl);
      return;
    }
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard<std::mutex> lock(mu_);
    // Each successful handshake overwrites the name, so it reflects the latest TLS client.
    server_name_ = sni != nullptr ? sni : "";
  }
  auto write = [&](const std::string& s) {
    if (ssl != nullptr) SSL_write(ssl, s.data(), static_cast<int>(s.size()));
    else (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
  };
  std::string buffer;
  auto fill = [&]() {
    char chunk[4096];
    const int n = ssl != nullptr ? SSL_read(ssl, chunk, sizeof chunk) : static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
    // Zero or less covers a peer that closed, a read error and the receive timeout alike.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  // One command, its literals inlined (after answering "+" to each synchronising one).
  auto read_command = [&]() -> std::optional<std::string> {
    std::string line;
    for (;;) {
      std::size_t eol;
      while ((eol = buffer.find("\r\n")) == std::string::npos)
        if (!fill()) return std::nullopt;
      std::string part = buffer.substr(0, eol);
      buffer.erase(0, eol + 2);
      line += part;
      const std::size_t open = part.rfind('{');
      // A line that does not end in a "{n}" literal marker is the whole command, or its last
      // piece.
      if (part.empty() || part.back() != '}' || open == std::string::npos) return line;
      // "{5+}" is a non-synchronising literal and gets no continuation; "{5}" gets "+ go ahead"
      // before its bytes are awaited.
      const bool plus = part[part.size() - 2] == '+';
      // stoul reads the digits after '{' and stops at the '+' or '}'.
      const std::size_t n = std::stoul(part.substr(open + 1));
      if (!plus) write("+ go ahead\r\n");
      while (buffer.size() < n)
        if (!fill()) return std::nullopt;
      // For "A1 LOGIN {3}" followed by "bob", the line becomes "A1 LOGIN {3}\r\nbob", and the loop
      // goes on to read the rest of the command.
      line += "\r\n" + buffer.substr(0, n);
      buffer.erase(0, n);
    }
  };

  if (script_.greeting_delay.count() > 0) std::this_thread::sleep_for(script_.greeting_delay);
  // An empty greeting skips the command loop, so the connection closes at once.
  if (!script_.greeting.empty()) {
    write(script_.greeting + "\r\n");
    for (;;) {
      auto cmd = read_command();
      if (!cmd) break;
      const std::size_t sp = cmd->find(' ');
      // The tag is the text before the first space; a command with no space yields that whole text
      // as tag and an empty line.
      Received r{cmd->substr(0, sp), sp == std::string::npos ? "" : cmd->substr(sp + 1)};
      {
        std::lock_guard<std::mutex> lock(mu_);
        // The command is recorded before it is answered, so tests still see it when the answer
        // closes the connection.
        received_.push_back(r);
      }
      const auto answer = script_.answer(r);
      // An empty answer ends the session without writing anything.
      if (answer.empty()) break;
      bool close = false;
      for (std::string l : answer) {
        // Lines before "{close}" have already been sent; the ones after it are not.
        if (l == "{close}") {
          close = true;
          break;
        }
        // Every "{tag}" in the line is replaced, not just the first.
        for (std::size_t at; (at = l.find("{tag}")) != std::string::npos;) l.replace(at, 5, r.tag);
        // The six-character "{slow}" prefix is dropped, and each remaining byte, CR LF included,
        // waits slow_byte; stop_ cuts this short so the destructor does not wait on it.
        if (l.starts_with("{slow}")) {
          // A server that answers, but a byte at a time: no read of the client ever waits long.
          for (char c : l.substr(6) + "\r\n") {
            if (stop_) break;
            std::this_thread::sleep_for(script_.slow_byte);
            const int sent = ssl != nullptr ? SSL_write(ssl, &c, 1) : static_cast<int>(::send(fd, &c, 1, MSG_NOSIGNAL));
            // A failed byte write ends the session.
            if (sent <= 0) {
              close = true;
              break;
            }
          }
          if (close) break;
          continue;
        }
        write(l + "\r\n");
      }
      if (close || r.line == "LOGOUT") break;
      // Everything already read past LOGIN is thrown away, including TLS data decrypted but not
      // yet returned (SSL_pending), so commands the client sent straight after LOGIN get no
      // answer; the session then goes on reading new ones.
      if (script_.drops_after_login && r.line.starts_with("LOGIN ")) {
        buffer.clear();
        char chunk[4096];
        while (ssl != nullptr && SSL_pending(ssl) > 0) (void)SSL_read(ssl, chunk, sizeof chunk);
      }
    }
  }
  if (ssl != nullptr) {
    // Sends the TLS close notification before the session's SSL object is freed.
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
}

norvel::mail::ServerSettings scripted_settings(const ScriptedServer& server,
                                               std::shared_ptr<const norvel::mail::TlsSettings> tls) {
  norvel::mail::ServerSettings s;
  // "localhost" matches the DNS name a default leaf carries.
  s.host = "localhost";
  s.imap_port = server.port();
  // Short limits keep a test against a stalled script brief.
  s.connect_timeout = std::chrono::milliseconds(2000);
  s.io_timeout = std::chrono::milliseconds(3000);
  s.tls = std::move(tls);
  return s;
}

// ---- The private Dovecot --------------------------------------------------------------------

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string.
  s << in.rdbuf();
  return s.str();
}

const DovecotEnv* DovecotEnv::get() {
  // A function-local static is initialised only once, so the file is parsed on the first call, and
  // every later call returns the same pointer or nullptr.
  static const std::optional<DovecotEnv> env = []() -> std::optional<DovecotEnv> {
    const char* path = std::getenv("NORVEL_MAIL_TEST_ENV");
    // An unset variable or an unreadable file both mean there is no environment.
    if (path == nullptr) return std::nullopt;
    std::ifstream in(path);
    if (!in) return std::nullopt;
    DovecotEnv e;
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      // Lines are split at the first '=', so a value may itself contain '='; lines with no '=' are
      // skipped, and a repeated key keeps its last value.
      if (eq != std::string::npos) e.values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // An absent MAIL_TEST_USERS key gives an empty path, and the map of passwords stays empty.
    std::ifstream users(e.value("MAIL_TEST_USERS"));
    for (std::string line; std::getline(users, line);) {
      const std::size_t colon = line.find(":{PLAIN}");
      // 8 is the length of ":{PLAIN}"; everything after it on the line becomes the password.
      if (colon != std::string::npos) e.passwords_[line.substr(0, colon)] = line.substr(colon + 8);
    }
    // The client TLS settings trust only the CA file named by MAIL_TEST_CA.
    e.tls_ = norvel::mail::TlsSettings::build(norvel::mail::TrustedRoots{{read_file(e.value("MAIL_TEST_CA"))}});
    return e;
  }();
  return env ? &*env : nullptr;
}

std::string DovecotEnv::value(const std::string& key) const {
  auto it = values_.find(key);
  // A missing key reads as an empty string.
  return it == values_.end() ? std::string() : it->second;
}

std::string DovecotEnv::password(const std::string& user) const {
  auto it = passwords_.find(user);
  return it == passwords_.end() ? std::string() : it->second;
}

norvel::mail::ServerSettings DovecotEnv::settings(const std::string& host_key) const {
  norvel::mail::ServerSettings s;
  s.host = value(host_key);
  // std::stoi throws when the port key is missing, since it gets an empty string.
  s.imap_port = static_cast<std::uint16_t>(std::stoi(value("MAIL_TEST_IMAPS_PORT")));
  s.smtp_port = static_cast<std::uint16_t>(std::stoi(value("MAIL_TEST_SUBMISSION_PORT")));
  s.connect_timeout = std::chrono::milliseconds(5000);
  // These limits are longer than the scripted server's.
  s.io_timeout = std::chrono::milliseconds(20000);
  s.tls = tls_;
  return s;
}

// An unknown user gets an empty password.
norvel::mail::Credentials DovecotEnv::login(const std::string& user) const { return {user, password(user)}; }

}  // namespace mailtest

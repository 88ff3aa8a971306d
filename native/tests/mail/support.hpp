// Test support for the mail engine: certificates made on the spot, a scripted IMAP server over
// TLS on loopback (for what a real server will not do), and the private Dovecot's settings.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mail/session.hpp"

namespace mailtest {

// ---- Certificates ---------------------------------------------------------------------------

struct KeyPair {
  std::string cert_pem;
  std::string key_pem;
};

struct LeafOptions {
  std::vector<std::string> dns = {"localhost"};
  std::vector<std::string> ips = {"127.0.0.1"};
  long valid_from = -3600;  // seconds from now
  long valid_to = 86400;
  bool self_signed = false;
};

// A CA made for one test run, and leaves it signs.
class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  const std::string& pem() const { return pem_; }
  KeyPair issue(const LeafOptions& options) const;
  // Client settings trusting this CA alone.
  std::shared_ptr<const norvel::mail::TlsSettings> trust() const;

 private:
  void* key_ = nullptr;   // EVP_PKEY*
  void* cert_ = nullptr;  // X509*
  std::string pem_;
};

// ---- Scripted server ------------------------------------------------------------------------

// One client command as the server read it, literals inlined, without tag and CRLF.
struct Received {
  std::string tag;
  std::string line;
};

// Decides the answer to one command: the lines to send (CRLF added), in order. An empty
// answer closes the connection, so does a last line "{close}". `{tag}` in a line is replaced
// by the command's tag. A line that begins with "{slow}" goes one byte every `slow_byte`.
using Answer = std::function<std::vector<std::string>(const Received&)>;

// The usual answers: LOGIN, SELECT, EXAMINE (announcing this UIDVALIDITY), LOGOUT and CAPABILITY
// succeed; anything else is BAD.
inline constexpr std::uint32_t kScriptedValidity = 7;
std::vector<std::string> default_answer(const Received& r);

struct ServerScript {
  std::string greeting = "* OK scripted server ready";  // empty: close at once
  Answer answer = default_answer;
  bool tls = true;                          // false: plain TCP (a server that does not speak TLS)
  std::optional<KeyPair> certificate;       // required when tls
  std::chrono::milliseconds greeting_delay{0};
  std::chrono::milliseconds slow_byte{200};
  // As Courier's login process: once LOGIN is answered the session passes to another process,
  // and what the client had sent after LOGIN, already read, is lost.
  bool drops_after_login = false;
};

// Listens on 127.0.0.1, an ephemeral port; serves connections one after another on a thread.
class ScriptedServer {
 public:
  explicit ScriptedServer(ServerScript script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<Received> received() const;
  // Commands received, without their tags.
  std::vector<std::string> lines() const;
  // The server name the last TLS client asked for (SNI); empty when it sent none.
  std::string server_name() const;

 private:
  void serve();
  void session(int fd);

  ServerScript script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<Received> received_;
  std::string server_name_;
  std::thread thread_;
  void* ctx_ = nullptr;  // SSL_CTX*
};

// Client settings for a scripted server: host localhost, that port, short limits.
norvel::mail::ServerSettings scripted_settings(const ScriptedServer& server, std::shared_ptr<const norvel::mail::TlsSettings> tls);

// ---- The private Dovecot --------------------------------------------------------------------

// The env file written by tests/servers/mail/mail-servers (path in NORVEL_MAIL_TEST_ENV).
class DovecotEnv {
 public:
  // Nothing when the servers were not started for this run.
  static const DovecotEnv* get();
  std::string value(const std::string& key) const;
  std::string password(const std::string& user) const;
  norvel::mail::ServerSettings settings(const std::string& host_key = "MAIL_TEST_HOST") const;
  norvel::mail::Credentials login(const std::string& user) const;

 private:
  std::map<std::string, std::string> values_;
  std::map<std::string, std::string> passwords_;
  std::shared_ptr<const norvel::mail::TlsSettings> tls_;
};

std::string read_file(const std::string& path);

}  // namespace mailtest

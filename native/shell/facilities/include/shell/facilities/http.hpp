// HTTP for the page over libcurl: any method, headers and body as given, the answer's head as soon
// as it arrives and its body streamed in chunks. Knows nothing of the command channel: the scope
// that bounds where requests may go is handed in as a predicate on the normalised URL.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/bytes.hpp"

#include "shell/result.hpp"
#include "shell/secret_text.hpp"

namespace shell::http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct ClientSettings {
  // Trusted roots: a PEM bundle as text, or a PEM file; both empty means the system's roots.
  std::string ca_pem;
  std::string ca_file;
  // "host:port:address" entries answered ahead of DNS (the tests' loopback hosts).
  std::vector<std::string> resolve;
  // "host:port:connect-host:connect-port" entries: the named host is reached there instead, with
  // the URL, the Host header and the certificate check unchanged (the test build's stand-ins).
  std::vector<std::string> connect_to;
  // Tests turn this off so an ambient proxy variable never reroutes loopback traffic.
  bool use_system_proxy = true;
  std::string user_agent;
  // The body is buffered up to this many bytes ahead of the reader; the transfer waits beyond.
  // Twice a read's share, so the network keeps going while the reader hands a share over.
  std::size_t body_buffer_limit = std::size_t{16} << 20;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  ByteBuffer body;
  bool has_body = false;  // an empty body still sends "Content-Length: 0"
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Bounds the wait for the answer's head, then any silence of the body of that length.
  std::optional<std::chrono::milliseconds> timeout;
  // 0: a redirect answer is handed over as it is instead of being followed.
  std::uint32_t max_redirections = 20;
  // An Authorization value the client adds itself (from the program's secret store, not from
  // the page): only on a request to `authorization_origin` (as `url_origin` writes it), and on
  // no hop after a redirect has left that origin. Shared, never copied into the request; a
  // request header of that name sent as well wins over it.
  std::shared_ptr<const SecretText> authorization;
  std::string authorization_origin;
};

struct ResponseHead {
  std::uint16_t status = 0;
  std::string status_text;
  std::vector<Header> headers;
  std::string url;  // after redirects
};

// An account the page names for a request, rather than sending its Authorization header: the
// root address of its server and its user name.
struct AccountName {
  std::string server;
  std::string username;
};

// The account's Authorization value, from the program's own secret store; nothing when the
// store holds none for it. The shell adds it to requests to that server's origin only.
using AccountAuthorizer =
    std::function<Result<std::optional<std::shared_ptr<const SecretText>>>(const AccountName& account)>;

// Called with every URL before a byte goes to it: the request's own and each redirect target.
using ScopeCheck = std::function<bool(std::string_view url)>;

// Texts the callers and the page match on.
inline constexpr std::string_view kCancelledText = "La requête a été annulée.";

// The parsed, re-serialised form of an address that the client accepts (http or https, a host,
// no user name or password in it); this exact text is what is checked and what is fetched.
Result<std::string> normalise_url(std::string_view url);

// "scheme://host:port" of an address, host in lower case and the scheme's default port written
// out; empty when the address does not parse.
std::string url_origin(std::string_view url);

// One transfer thread driving every request of the client, so connections, DNS answers and TLS
// sessions are reused (libcurl cannot share connections between threads). One per process in
// the program; the tests make their own with their roots.
class Client {
 public:
  static Result<std::shared_ptr<Client>> create(ClientSettings settings);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientSettings& settings() const { return settings_; }

  struct Loop;

 private:
  explicit Client(ClientSettings settings);
  friend class Transfer;
  ClientSettings settings_;
  std::unique_ptr<Loop> loop_;
};

// The bytes as one raw deflate stream (RFC 1951), made for speed rather than size: a text answer
// crosses the web view's channel many times faster so than as it came.
Result<std::vector<std::uint8_t>> deflate_raw(const std::vector<std::uint8_t>& bytes);

// One request from preparation to the end of its body. Every member may be called from any
// thread; `cancel` may come at any point and wakes whoever waits.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  // Validates the request and checks its URL against the scope; nothing is sent yet.
  static Result<std::shared_ptr<Transfer>> prepare(std::shared_ptr<Client> client, Request request,
                                                   ScopeCheck scope);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends the request and waits for the final answer's head (redirects followed).
  Result<ResponseHead> send();
  // Waits for the next bytes of the body: at most `max_bytes`, at least one; empty at the end.
  Result<std::vector<std::uint8_t>> read_body(std::size_t max_bytes = std::size_t{8} << 20);
  // What `read_body` would answer when it would answer at once; nothing when it would wait.
  std::optional<Result<std::vector<std::uint8_t>>> try_read_body(std::size_t max_bytes = std::size_t{8} << 20);
  // After `send`: the whole body when its head announces at most `max_bytes` (or no body at all),
  // once its last byte is in; nothing otherwise, or when it failed or grew past that (the body is
  // then read with `read_body`, which says why).
  std::optional<std::vector<std::uint8_t>> small_body(std::size_t max_bytes);
  void cancel();

  struct State;

 private:
  Transfer() = default;
  Result<std::vector<std::uint8_t>> take_body(std::unique_lock<std::mutex>& lock, std::size_t max_bytes);
  std::shared_ptr<Client> client_;
  std::shared_ptr<State> state_;
};

}  // namespace shell::http

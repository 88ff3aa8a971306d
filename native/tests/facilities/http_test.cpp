// The HTTP client against the loopback HTTPS server and its test CA.
#include <gtest/gtest.h>

#include <cctype>

#include <nlohmann/json.hpp>

#define ZLIB_CONST
#include <zlib.h>

#include <chrono>
#include <thread>

#include "facility_app.hpp"
#include "shell/schemes.hpp"
#include "shell/facilities/http.hpp"
#include "test_support.hpp"

using namespace shell::http;
using testing_support::HttpsServer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Percent-encodes every byte except letters, digits and - . _ ~, so a URL can travel as a query
// value: "/echo?hop=1" becomes "%2Fecho%3Fhop%3D1". Using unsigned char keeps bytes above 0x7F
// positive for isalnum and two hex digits wide; b holds "%XX" and its terminator.
std::string enc(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else {
      char b[4];
      snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

// Hosts under example.test over https, as the program's scope admits its three domains.
bool test_scope(std::string_view url) {
  // Only https is admitted, and the host is cut at the first ':' or '/', or taken whole when
  // neither follows. The host must end with ".example.test", so the bare "example.test" and
  // "a.example.test.evil.fr" both fail.
  if (!url.starts_with("https://")) return false;
  auto rest = url.substr(8);
  auto host = rest.substr(0, rest.find_first_of(":/"));
  return host.ends_with(".example.test");
}

// Adds six bits per character and emits a byte whenever eight are held; bits starts at -8 so the
// first byte waits for two characters. Decoding stops at the first character outside the alphabet,
// padding included. For example, "QQ==" gives val 1040 with 4 spare bits, and (1040 >> 4) & 0xFF
// yields 'A'.
std::string b64decode(const std::string& in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : in) {
    auto p = chars.find(c);
    if (p == std::string::npos) break;
    val = (val << 6) + static_cast<int>(p);
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((val >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

// ok is set only after the head and the whole body were read; otherwise error holds the first
// failure's text.
struct Fetched {
  bool ok = false;
  std::string error;
  ResponseHead head;
  std::string body;
};

class HttpTest : public ::testing::Test {
 protected:
  // One server serves the whole suite; each test's SetUp checks that it actually started.
  static void SetUpTestSuite() { server_ = new HttpsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << "the loopback HTTPS server did not start";
    client_ = make_client();
  }

  // The client trusts the server's test CA only when with_ca is set. It takes the server's name
  // resolution, uses no system proxy, and buffers at most buffer_limit bytes of body; the default
  // 8 << 20 is 8 MiB. On a failed create it returns null after a test failure.
  static std::shared_ptr<Client> make_client(std::size_t buffer_limit = std::size_t{8} << 20, bool with_ca = true) {
    ClientSettings s;
    if (with_ca) s.ca_pem = server_->ca_pem();
    s.resolve = server_->resolve();
    s.use_system_proxy = false;
    s.body_buffer_limit = buffer_limit;
    auto c = Client::create(s);
    EXPECT_TRUE(c.ok());
    return c.ok() ? c.value() : nullptr;
  }

  static std::string url(const std::string& path, const std::string& host = "a.example.test") {
    return server_->url(host, path);
  }

  // Follows a transfer's path: prepare, checked against test_scope, then send for the head, then
  // read_body until an empty chunk marks the end. The first failure at any step ends the fetch
  // with its text.
  Fetched fetch(Request r, const std::shared_ptr<Client>& client = nullptr) {
    Fetched f;
    auto t = Transfer::prepare(client ? client : client_, std::move(r), test_scope);
    if (!t) {
      f.error = t.error();
      return f;
    }
    auto head = (*t)->send();
    if (!head) {
      f.error = head.error();
      return f;
    }
    f.head = *head;
    for (;;) {
      auto chunk = (*t)->read_body();
      if (!chunk) {
        f.error = chunk.error();
        return f;
      }
      if (chunk->empty()) break;
      f.body.append(chunk->begin(), chunk->end());
    }
    f.ok = true;
    return f;
  }

  nlohmann::json echo(Request r) { return echo_with(std::move(r), nullptr); }
  // A failed fetch gives an empty object, so the caller's field checks fail instead of the parse
  // throwing.
  nlohmann::json echo_with(Request r, const std::shared_ptr<Client>& client) {
    auto f = fetch(std::move(r), client);
    EXPECT_TRUE(f.ok) << f.error;
    return f.ok ? nlohmann::json::parse(f.body) : nlohmann::json::object();
  }

  // Echoed headers are [name, value] pairs, matched case-insensitively. "<absent>" tells a missing
  // header apart from an empty one.
  static std::string header(const nlohmann::json& echoed, const std::string& name) {
    for (const auto& h : echoed["headers"])
      if (strcasecmp(h[0].get<std::string>().c_str(), name.c_str()) == 0) return h[1];
    return "<absent>";
  }

  // The server's record of the requests it received, used to prove that refused requests never
  // reached it.
  std::string server_log() {
    Request r;
    r.url = url("/log");
    return fetch(r).body;
  }

  static HttpsServer* server_;
  std::shared_ptr<Client> client_;
};

HttpsServer* HttpTest::server_ = nullptr;

Request req(std::string method, std::string u, std::string body = {}, std::vector<Header> headers = {}) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(u);
  r.body = shell::ByteBuffer(body);
  r.headers = std::move(headers);
  return r;
}

// Each method, including the WebDAV and CalDAV ones, must reach the server with its body and
// headers as given. The PUT body contains a NUL and a 0xFF byte, so its length 8 is passed
// explicitly.
TEST_F(HttpTest, EveryMethodCarriesItsBodyAndHeaders) {
  struct Case {
    std::string method, body;
    std::vector<Header> headers;
  };
  const Case cases[] = {
      {"GET", "", {}},
      {"POST", "a=1&b=2", {{"Content-Type", "application/x-www-form-urlencoded"}}},
      {"PUT", std::string("bin\0ary\xff", 8), {}},
      {"PROPFIND", "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"/>", {{"Depth", "1"}, {"Content-Type", "application/xml"}}},
      {"REPORT", "<c:calendar-query xmlns:c=\"urn:ietf:params:xml:ns:caldav\"/>", {{"Depth", "1"}}},
      {"PROPPATCH", "<d:propertyupdate xmlns:d=\"DAV:\"/>", {}},
      {"MKCOL", "", {}},
      {"MKCALENDAR", "", {}},
      {"MOVE", "", {{"Destination", "https://a.example.test/dav/b"}, {"Overwrite", "F"}}},
      {"COPY", "", {{"Destination", "https://a.example.test/dav/c"}}},
      {"DELETE", "", {{"If-Match", "\"etag-1\""}}},
      {"PATCH", "{}", {{"Content-Type", "application/json"}}},
      {"OPTIONS", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto e = echo(req(c.method, url("/echo"), c.body, c.headers));
    EXPECT_EQ(e["method"], c.method);
    EXPECT_EQ(b64decode(e["body"]), c.body);
    for (const auto& h : c.headers) EXPECT_EQ(header(e, h.name), h.value);
    // libcurl would otherwise invent a form content type for every body.
    if (c.body.empty() || c.headers.empty()) {
      EXPECT_EQ(header(e, "Content-Type"), "<absent>");
    }
  }
}

TEST_F(HttpTest, EmptyBodiesAndHead) {
  // A POST without a body still announces Content-Length 0.
  auto post = echo(req("POST", url("/echo")));
  EXPECT_EQ(header(post, "Content-Length"), "0");
  auto get = echo(req("get", url("/echo")));
  EXPECT_EQ(get["method"], "GET");  // common methods are normalised to upper case
  // A header with an empty value is sent empty rather than dropped.
  auto empty_header = echo(req("GET", url("/echo"), "", {{"X-Empty", ""}}));
  EXPECT_EQ(header(empty_header, "X-Empty"), "");

  // A HEAD of a 5000-byte resource answers 200 and no body bytes.
  auto head = fetch(req("HEAD", url("/bytes?size=5000")));
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.head.status, 200);
  EXPECT_EQ(head.body, "");
}

TEST_F(HttpTest, StatusAndResponseHeadersAreHandedOver) {
  // The repeated header= parameters make the server send two X-Multi values; both are kept, in
  // order. Without a redirect, head.url is the requested URL.
  auto f = fetch(req("GET", url("/status/207?header=ETag:%22abc%22&header=X-Multi:1&header=X-Multi:2")));
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.head.status, 207);
  EXPECT_EQ(f.head.url, url("/status/207?header=ETag:%22abc%22&header=X-Multi:1&header=X-Multi:2"));
  std::vector<std::string> multi;
  std::string etag;
  for (const auto& h : f.head.headers) {
    if (h.name == "ETag") etag = h.value;
    if (h.name == "X-Multi") multi.push_back(h.value);
  }
  EXPECT_EQ(etag, "\"abc\"");
  EXPECT_EQ(multi, (std::vector<std::string>{"1", "2"}));
  for (int code : {404, 412, 500}) {
    auto e = fetch(req("GET", url("/status/" + std::to_string(code))));
    ASSERT_TRUE(e.ok) << e.error;  // an error status is an answer, not a failure
    EXPECT_EQ(e.head.status, code);
  }
}

// Each request is refused before any connection; the expected text is a fragment of the client's
// French message. The cases cover plain http, a host outside the scope, the bare domain,
// credentials in the URL, another scheme, an unparsable address, CR LF in a value, a space in a
// header name or method, CONNECT, and a GET with a body.
TEST_F(HttpTest, RefusedRequestsSendNothing) {
  struct Case {
    Request request;
    std::string expected;
  };
  const Case cases[] = {
      {req("GET", "http://a.example.test:" + std::to_string(server_->port()) + "/echo?refused-1"), "non autorisée"},
      {req("GET", url("/echo?refused-2", "x.outside.test")), "non autorisée"},
      {req("GET", url("/echo?refused-3", "example.test")), "non autorisée"},  // the bare domain
      {req("GET", "https://user:pw@a.example.test:" + std::to_string(server_->port()) + "/echo?refused-4"), "identifiant"},
      {req("GET", "ftp://a.example.test/refused-5"), "http et https"},
      {req("GET", "not a url"), "Adresse invalide"},
      {req("GET", url("/echo?refused-6"), "", {{"X-Bad", "a\r\nInjected: 1"}}), "Valeur d’en-tête invalide"},
      {req("GET", url("/echo?refused-7"), "", {{"Bad Name", "x"}}), "Nom d’en-tête invalide"},
      {req("GET /x", url("/echo?refused-8")), "Méthode HTTP invalide"},
      {req("CONNECT", url("/echo?refused-9")), "Méthode HTTP refusée"},
      {req("GET", url("/echo?refused-10"), "body"), "ne peut pas avoir de corps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.method + " " + c.request.url);
    auto f = fetch(c.request);
    EXPECT_FALSE(f.ok);
    EXPECT_NE(f.error.find(c.expected), std::string::npos) << f.error;
  }
  // Every refused case tags its URL with "refused", so a clean server log proves none was sent.
  EXPECT_EQ(server_log().find("refused"), std::string::npos) << server_log();
}

// The request's own Content-Length and Host are replaced by the real ones: the 5-byte body's
// length and the host with its port.
TEST_F(HttpTest, FramingHeadersOfThePageAreIgnored) {
  auto e = echo(req("PUT", url("/echo"), "12345", {{"Content-Length", "999"}, {"Host", "evil.example"}}));
  EXPECT_EQ(header(e, "Content-Length"), "5");
  EXPECT_EQ(header(e, "Host"), "a.example.test:" + std::to_string(server_->port()));
}

TEST_F(HttpTest, BodyIsStreamedAsItArrives) {
  // The chunks far enough apart that a loaded machine still reads the first before the second.
  auto t = Transfer::prepare(client_, req("GET", url("/stream?chunks=4&size=1000&delay_ms=3000")), test_scope);
  ASSERT_TRUE(t.ok()) << t.error();
  const auto start = Clock::now();
  auto head = (*t)->send();
  ASSERT_TRUE(head.ok()) << head.error();
  auto first = (*t)->read_body();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->size(), 1000u);
  // 2500 ms is under the server's 3000 ms pause, so the first chunk was handed over before the
  // second was even sent.
  EXPECT_LT(Clock::now() - start, milliseconds(2500)) << "the first chunk waited for the whole body";
  std::size_t total = first->size();
  for (;;) {
    auto c = (*t)->read_body();
    ASSERT_TRUE(c.ok()) << c.error();
    if (c->empty()) break;
    total += c->size();
  }
  EXPECT_EQ(total, 4000u);
  // Reading past the end keeps answering an empty chunk, not an error.
  auto after = (*t)->read_body();  // the end stays the end
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->empty());
}

// try_read_body answers nothing when no bytes are buffered yet. Otherwise it answers a chunk, the
// empty end or an error, and before send it answers an error.
TEST_F(HttpTest, TryReadBodyAnswersOnlyWhatIsAlreadyThere) {
  auto t = Transfer::prepare(client_, req("GET", url("/stream?chunks=2&size=1000&delay_ms=1500")), test_scope);
  ASSERT_TRUE(t.ok()) << t.error();
  auto early = (*t)->try_read_body();
  ASSERT_TRUE(early.has_value());
  EXPECT_FALSE(early->ok()) << "a body read before the head";
  ASSERT_TRUE((*t)->send().ok());
  auto first = (*t)->read_body();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->size(), 1000u);
  // Right after the first chunk, the second is still 1500 ms away.
  EXPECT_FALSE((*t)->try_read_body().has_value()) << "the second chunk is still on its way";
  std::size_t rest = 0;
  std::optional<shell::Result<std::vector<std::uint8_t>>> last;
  // A non-empty chunk is counted and the read retried at once. Nothing yet means a 10 ms sleep.
  // The end or an error stops the loop, within a 60 s deadline.
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); Clock::now() < deadline;) {
    last = (*t)->try_read_body();
    if (last && last->ok() && !last.value()->empty()) {
      rest += last.value()->size();
      continue;
    }
    if (last) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_TRUE(last.has_value());
  ASSERT_TRUE(last->ok()) << last->error();
  EXPECT_TRUE(last.value()->empty()) << "the end";
  EXPECT_EQ(rest, 1000u);
}

// small_body(4096) answers the whole body only when the head announced a length of at most 4096; a
// HEAD answers an empty body. It answers nothing before the head, past the bound, or without an
// announced length. Bytes it answered are not given again by read_body, so read_after is 0 then,
// and all 4097 bytes for the case past the bound.
TEST_F(HttpTest, SmallBodyComesWholeOnlyWhenItsHeadAnnouncesItSmall) {
  struct Case {
    const char* what;
    Request request;
    std::optional<std::size_t> whole;  // the size small_body answers, or nothing
    std::size_t read_after;            // what read_body still gives
  };
  const Case cases[] = {
      {"announced small", req("GET", url("/bytes?size=1000")), 1000, 0},
      {"announced at the bound", req("GET", url("/bytes?size=4096")), 4096, 0},
      {"announced past the bound", req("GET", url("/bytes?size=4097")), std::nullopt, 4097},
      {"no length announced", req("GET", url("/stream?chunks=3&size=100&delay_ms=50")), std::nullopt, 300},
      {"a HEAD has no body", req("HEAD", url("/bytes?size=1000")), 0, 0},
      {"a HEAD announcing a large body has none", req("HEAD", url("/bytes?size=100000")), 0, 0},
  };
  for (const auto& c : cases) {
    auto t = Transfer::prepare(client_, c.request, test_scope);
    ASSERT_TRUE(t.ok()) << c.what << ": " << t.error();
    EXPECT_FALSE((*t)->small_body(4096).has_value()) << c.what << ": before the head";
    ASSERT_TRUE((*t)->send().ok()) << c.what;
    auto whole = (*t)->small_body(4096);
    EXPECT_EQ(whole.has_value(), c.whole.has_value()) << c.what;
    if (whole && c.whole) {
      EXPECT_EQ(whole->size(), *c.whole) << c.what;
    }
    std::size_t rest = 0;
    for (;;) {
      auto chunk = (*t)->read_body();
      ASSERT_TRUE(chunk.ok()) << c.what << ": " << chunk.error();
      if (chunk->empty()) break;
      rest += chunk->size();
    }
    EXPECT_EQ(rest, c.read_after) << c.what << ": a byte answered twice or lost";
  }
}

// The 64 KiB buffer is far below the body of 3 MiB plus 17 bytes. The server sends byte i as i %
// 256, which the loop checks. Reads alternate between at most 50000 and 1000 bytes, and a pause
// every 50 reads keeps the reader slower than the server, so the buffer fills.
TEST_F(HttpTest, SlowReaderGetsEveryByteInOrderWithABoundedBuffer) {
  auto small = make_client(64 * 1024);
  const std::size_t size = 3 * 1024 * 1024 + 17;
  auto t = Transfer::prepare(small, req("GET", url("/bytes?size=" + std::to_string(size))), test_scope);
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->send().ok());
  std::size_t got = 0, biggest = 0;
  bool in_order = true;
  for (int i = 0;; ++i) {
    auto c = (*t)->read_body(i % 2 ? 1000 : 50000);  // odd sizes split the buffered bytes
    ASSERT_TRUE(c.ok()) << c.error();
    if (c->empty()) break;
    for (std::size_t k = 0; k < c->size(); ++k)
      if ((*c)[k] != static_cast<std::uint8_t>((got + k) % 256)) in_order = false;
    got += c->size();
    biggest = std::max(biggest, c->size());
    if (i % 50 == 0) std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(got, size);
  EXPECT_TRUE(in_order);
  // No chunk exceeds the largest limit asked of read_body.
  EXPECT_LE(biggest, 50000u);
}

// A 300 ms time-out against a server that waits 3000 ms before its head must fail with "à temps"
// well before the server would answer.
TEST_F(HttpTest, TimeOutsWhileWaitingForTheHeadAndInTheBody) {
  Request slow_head = req("GET", url("/delay?ms=3000"));
  slow_head.timeout = milliseconds(300);
  auto start = Clock::now();
  auto f = fetch(slow_head);
  EXPECT_FALSE(f.ok);
  EXPECT_NE(f.error.find("à temps"), std::string::npos) << f.error;
  EXPECT_LT(Clock::now() - start, milliseconds(2000));

  // Here the first 10 bytes arrive at once; the second chunk is 3000 ms away, past the 400 ms
  // time-out.
  Request silent_body = req("GET", url("/stream?chunks=2&size=10&delay_ms=3000"));
  silent_body.timeout = milliseconds(400);
  auto t = Transfer::prepare(client_, silent_body, test_scope);
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE((*t)->send().ok());
  auto first = (*t)->read_body();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->size(), 10u);
  start = Clock::now();
  auto second = (*t)->read_body();
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("à temps"), std::string::npos) << second.error();
  EXPECT_LT(Clock::now() - start, milliseconds(2000));

  // A body that keeps coming is not cut by the time-out however long it takes in total. Each
  // pause far shorter than the time-out, so that a loaded machine's late server still fits.
  Request steady = req("GET", url("/stream?chunks=8&size=10&delay_ms=200"));
  // Eight 10-byte chunks 200 ms apart take about 1600 ms, past the 1000 ms time-out, yet the fetch
  // succeeds with all 80 bytes because no single silence reaches the limit.
  steady.timeout = milliseconds(1000);
  auto ok = fetch(steady);
  EXPECT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.body.size(), 80u);
}

TEST_F(HttpTest, CancelAtAnyPoint) {
  // Before sending: nothing leaves.
  auto before = Transfer::prepare(client_, req("GET", url("/echo?cancelled-before")), test_scope);
  // A transfer cancelled before send fails with kCancelledText, and the server log below shows it
  // never left.
  ASSERT_TRUE(before.ok());
  (*before)->cancel();
  auto sent = (*before)->send();
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), kCancelledText);

  // While waiting for the head.
  auto waiting = Transfer::prepare(client_, req("GET", url("/delay?ms=5000")), test_scope);
  ASSERT_TRUE(waiting.ok());
  auto start = Clock::now();
  // The thread holds its own copy of the transfer's shared pointer, so the transfer outlives the
  // wait on either side. The cancel comes 200 ms into a 5000 ms delay.
  std::thread canceller([t = *waiting] {
    std::this_thread::sleep_for(milliseconds(200));
    t->cancel();
  });
  auto head = (*waiting)->send();
  canceller.join();
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error(), kCancelledText);
  EXPECT_LT(Clock::now() - start, milliseconds(2000));

  // In the middle of the body.
  auto body = Transfer::prepare(client_, req("GET", url("/stream?chunks=20&size=100&delay_ms=300")), test_scope);
  ASSERT_TRUE(body.ok());
  ASSERT_TRUE((*body)->send().ok());
  ASSERT_TRUE((*body)->read_body().ok());
  std::thread body_canceller([t = *body] {
    std::this_thread::sleep_for(milliseconds(100));
    t->cancel();
  });
  start = Clock::now();
  // The result starts as an empty success only because the do-while assigns it before the check.
  // The loop reads until an error or the end, and the 100 ms cancel must make it an error.
  shell::Result<std::vector<std::uint8_t>> r = std::vector<std::uint8_t>{};
  do r = (*body)->read_body(); while (r.ok() && !r->empty());
  body_canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kCancelledText);
  EXPECT_LT(Clock::now() - start, milliseconds(2000));

  // Dropping a transfer in the middle of a large body stops it without blocking anyone.
  {
    // A 200000000-byte body is left unread as the scope ends; the same client must then still
    // serve a normal fetch.
    auto dropped = Transfer::prepare(client_, req("GET", url("/bytes?size=200000000")), test_scope);
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE((*dropped)->send().ok());
  }
  EXPECT_TRUE(fetch(req("GET", url("/echo"))).ok);
  EXPECT_EQ(server_log().find("cancelled-before"), std::string::npos);
}

// Each hop is checked against the scope and the encryption rule before it is followed.
// Authorization survives only on the same host. A 303 turns a POST into a GET without body or
// Content-Type, while 307 and 308 keep the method and body.
TEST_F(HttpTest, RedirectsAreCheckedHopByHop) {
  const std::string port = std::to_string(server_->port());
  const std::vector<Header> auth = {{"Authorization", "Basic dTpw"}};
  struct Case {
    std::string name;
    Request request;
    bool ok;
    std::string expect;  // final URL path when ok, error fragment otherwise
    std::string method = "GET";
    std::string body = {};
    std::string authorization = "<absent>";
  };
  const Case cases[] = {
      {"same host keeps the authorization", req("GET", url("/redirect?to=" + enc("/echo?hop=1")), "", auth), true,
       url("/echo?hop=1"), "GET", "", "Basic dTpw"},
      {"another allowed host drops it", req("GET", url("/redirect?to=" + enc(url("/echo?hop=2", "b.example.test"))), "", auth),
       true, url("/echo?hop=2", "b.example.test")},
      {"303 after a POST becomes a GET without body",
       req("POST", url("/redirect?code=303&to=" + enc("/echo?hop=3")), "data", {{"Content-Type", "text/plain"}}), true,
       url("/echo?hop=3")},
      {"307 keeps the method and the body", req("PUT", url("/redirect?code=307&to=" + enc("/echo?hop=4")), "data"), true,
       url("/echo?hop=4"), "PUT", "data"},
      {"308 keeps a PROPFIND", req("PROPFIND", url("/redirect?code=308&to=" + enc("/echo?hop=5")), "<x/>"), true,
       url("/echo?hop=5"), "PROPFIND", "<x/>"},
      {"plain http is refused", req("GET", url("/redirect?to=" + enc("http://a.example.test:" + port + "/echo?refused-http"))),
       false, "non chiffrée"},
      {"outside the scope is refused", req("GET", url("/redirect?to=" + enc(url("/echo?refused-scope", "x.outside.test")))),
       false, "non autorisée"},
      {"a loop ends", req("GET", url("/loop")), false,
       "Trop de redirections"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = c.request;
    // The loop case is found by name because Case has no field for the redirect limit.
    if (c.name == "a loop ends") r.max_redirections = 5;
    auto f = fetch(r);
    if (!c.ok) {
      EXPECT_FALSE(f.ok);
      EXPECT_NE(f.error.find(c.expect), std::string::npos) << f.error;
      continue;
    }
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.head.url, c.expect);
    auto e = nlohmann::json::parse(f.body);
    EXPECT_EQ(e["method"], c.method);
    EXPECT_EQ(b64decode(e["body"]), c.body);
    EXPECT_EQ(header(e, "Authorization"), c.authorization);
    if (c.body.empty()) {
      EXPECT_EQ(header(e, "Content-Type"), "<absent>");
    }
  }
  const auto log = server_log();
  EXPECT_EQ(log.find("GET /echo?refused"), std::string::npos) << log;
  // With a limit of 5, the server log holds /loop?n=5 and no n=6, so the client stops at the limit
  // instead of asking for one more hop.
  EXPECT_NE(log.find("GET /loop?n=5"), std::string::npos) << log;
  EXPECT_EQ(log.find("GET /loop?n=6"), std::string::npos) << log;

  // With max_redirections 0, the 302 answer itself comes back as a success, with the body "moved".
  Request manual = req("GET", url("/redirect?to=/echo"));
  manual.max_redirections = 0;
  auto m = fetch(manual);
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.head.status, 302);
  EXPECT_EQ(m.body, "moved");
}

// The value the client adds itself (the program's, from its secret store): to the account's own
// origin only, refused before anything is sent elsewhere, and never again once a redirect left it.
TEST_F(HttpTest, TheAccountsValueGoesToItsOriginOnly) {
  // The account's value travels beside the request, with authorization_origin naming the account's
  // scheme, host and port. A mismatch in any of the three, or an empty origin, refuses the request
  // with the French message before it is sent. A redirect away from the origin is not refused: the
  // value is simply dropped, shown as "<absent>". An Authorization header set by the request
  // itself is sent instead of the account's value.
  const std::string value = "Basic YWNjb3VudDpwdw==";
  const auto held = std::make_shared<const shell::SecretText>(std::string(value));
  const std::string origin = url_origin(url("/"));
  ASSERT_EQ(origin, "https://a.example.test:" + std::to_string(server_->port()));
  auto with = [&](Request r, const std::string& account_origin) {
    r.authorization = held;
    r.authorization_origin = account_origin;
    return r;
  };
  const std::string refused = "<refused>";
  struct Case {
    std::string name;
    Request request;
    std::string sent;  // the Authorization header the server saw, or refused
  };
  const Case cases[] = {
      {"its own origin", with(req("GET", url("/echo")), origin), value},
      {"another host", with(req("GET", url("/echo", "b.example.test")), origin), refused},
      {"another port", with(req("GET", url("/echo")), "https://a.example.test:1"), refused},
      {"another scheme", with(req("GET", url("/echo")), "http://a.example.test:" + std::to_string(server_->port())), refused},
      {"no origin given", with(req("GET", url("/echo")), ""), refused},
      {"a redirect within the origin", with(req("GET", url("/redirect?to=" + enc("/echo?hop=1"))), origin), value},
      {"a redirect to another host",
       with(req("GET", url("/redirect?to=" + enc(url("/echo?hop=2", "b.example.test")))), origin), "<absent>"},
      {"a redirect out and back again",
       with(req("GET", url("/redirect?to=" + enc(url("/redirect?to=" + enc(url("/echo?hop=3")), "b.example.test")))), origin),
       "<absent>"},
      {"a header of the request's own wins", with(req("GET", url("/echo"), "", {{"Authorization", "Bearer t"}}), origin),
       "Bearer t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = fetch(c.request);
    if (c.sent == refused) {
      EXPECT_FALSE(f.ok);
      EXPECT_NE(f.error.find("le compte n’est pas sur ce serveur"), std::string::npos) << f.error;
      continue;
    }
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(header(nlohmann::json::parse(f.body), "Authorization"), c.sent);
  }
}

// Without the test CA the server's certificate cannot be verified, and the error speaks of the
// secure connection.
TEST_F(HttpTest, UnknownRootsAreRefused) {
  auto stranger = make_client(std::size_t{8} << 20, /*with_ca=*/false);
  auto f = fetch(req("GET", url("/echo")), stranger);
  EXPECT_FALSE(f.ok);
  EXPECT_NE(f.error.find("connexion sécurisée"), std::string::npos) << f.error;
}

// The test build's stand-in: a host on the default port is reached on loopback, while the URL,
// the Host header and the certificate's name stay those of the host.
TEST_F(HttpTest, ConnectToReachesANamedHostElsewhere) {
  // The connect_to entry, in HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT form, sends port 443 of
  // cloud.example.test to the loopback server. The Host header then carries no port, since 443 is
  // the default for https.
  ClientSettings s;
  s.ca_pem = server_->ca_pem();
  s.connect_to = {"cloud.example.test:443:127.0.0.1:" + std::to_string(server_->port())};
  s.use_system_proxy = false;
  auto client = Client::create(s);
  ASSERT_TRUE(client.ok()) << client.error();
  auto e = echo_with(req("GET", "https://cloud.example.test/echo"), client.value());
  EXPECT_EQ(header(e, "Host"), "cloud.example.test");
}

// Sixteen threads share client_, each posting its own body; a thread counts as good only when its
// echo carries its own body, so swapped answers fail the test.
TEST_F(HttpTest, ManyRequestsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      auto f = fetch(req("POST", url("/echo?n=" + std::to_string(i)), "body-" + std::to_string(i)));
      if (f.ok && b64decode(nlohmann::json::parse(f.body)["body"]) == "body-" + std::to_string(i)) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 16);
}

}  // namespace

namespace {

using testing_support::FacilityApp;
using Kind = shell::headless::Captured::Kind;

// The page's way: fetch, fetch_send, fetch_read_body until empty, through the channel and the
// program's capability set with its scope pointed at the tests' domain.
class HttpFacilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new HttpsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok());
    testing_support::AppSetup setup;
    setup.http.ca_pem = server_->ca_pem();
    setup.http.resolve = server_->resolve();
    setup.http.use_system_proxy = false;
    setup.http_allow = {"https://*.example.test"};
    app_ = std::make_unique<FacilityApp>(setup);
    ASSERT_TRUE(app_->app);
  }

  static std::string url(const std::string& path, const std::string& host = "a.example.test") {
    return server_->url(host, path);
  }

  static HttpsServer* server_;
  std::unique_ptr<FacilityApp> app_;
};

HttpsServer* HttpFacilityTest::server_ = nullptr;

// A request naming the account: the program's authorizer answers its value, which goes to the
// account's server only; a request elsewhere, or for an account without a password, is refused.
TEST_F(HttpFacilityTest, ARequestNamingTheAccountIsAuthenticatedByTheProgram) {
  testing_support::AppSetup setup;
  setup.http.ca_pem = server_->ca_pem();
  setup.http.resolve = server_->resolve();
  setup.http.use_system_proxy = false;
  setup.http_allow = {"https://*.example.test"};
  std::vector<std::string> asked;
  // The authorizer records every account it is asked about. Only "anne" gets a value; any other
  // account gets an empty answer, which the facility reports as no stored password.
  setup.http_authorizer = [&](const shell::http::AccountName& account)
      -> shell::Result<std::optional<std::shared_ptr<const shell::SecretText>>> {
    asked.push_back(account.server + "|" + account.username);
    if (account.username != "anne") return std::optional<std::shared_ptr<const shell::SecretText>>();
    return std::optional(std::make_shared<const shell::SecretText>(std::string_view("Basic YW5uZTpwdw==")));
  };
  FacilityApp f(setup);
  ASSERT_TRUE(f.app);
  const std::string server = server_->url("a.example.test", "");
  // A refusal at fetch is returned with a "!" prefix. Otherwise the echo arrives whole in the
  // head's base64 body, and the Authorization header the server saw is returned.
  auto send = [&](const std::string& address, const std::string& user) -> std::string {
    auto rid = f.call("plugin:http|fetch", {{"clientConfig", {{"url", address}, {"account", {{"server", server}, {"username", user}}}}}});
    if (rid.kind == Kind::Error) return "!" + rid.text;
    auto head = f.ok("plugin:http|fetch_send", {{"rid", nlohmann::json::parse(rid.text)}});
    const auto echoed = nlohmann::json::parse(b64decode(head["body"].get<std::string>()));
    for (const auto& h : echoed["headers"])
      if (strcasecmp(h[0].get<std::string>().c_str(), "authorization") == 0) return h[1];
    return "<absent>";
  };
  EXPECT_EQ(send(url("/echo"), "anne"), "Basic YW5uZTpwdw==");
  EXPECT_NE(send(url("/echo", "b.example.test"), "anne").find("le compte n’est pas sur ce serveur"), std::string::npos);
  EXPECT_NE(send(url("/echo"), "paul").find("Aucun mot de passe n’est enregistré pour ce compte."), std::string::npos);
  // Anne is asked about twice, so the authorizer is consulted before the b.example.test request is
  // refused for its origin. The app_ fixture has no authorizer, so a request naming an account is
  // refused there.
  EXPECT_EQ(asked, (std::vector<std::string>{server + "|anne", server + "|anne", server + "|paul"}));
  // Without an authorizer (the facility as tests build it elsewhere), the request is refused.
  EXPECT_NE(app_->error("plugin:http|fetch", {{"clientConfig", {{"url", url("/echo")}, {"account", {{"server", server}, {"username", "anne"}}}}}})
                .find("Aucun compte ne peut authentifier cette requête."),
            std::string::npos);
}

TEST_F(HttpFacilityTest, RequestHeadAndStreamedBody) {
  FacilityApp& f = *app_;
  auto rid = f.ok("plugin:http|fetch", {{"clientConfig",
                                         {{"method", "PROPFIND"},
                                          {"url", url("/echo")},
                                          {"headers", {{"Depth", "1"}, {"Authorization", "Basic dTpw"}}},
                                          {"data", "PGQ6cHJvcGZpbmQvPg=="}}}});  // <d:propfind/>
  // fetch answers a numeric rid, which the later calls name.
  ASSERT_TRUE(rid.is_number());
  auto head = f.ok("plugin:http|fetch_send", {{"rid", rid}});
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["url"], url("/echo"));
  EXPECT_EQ(head["rid"], rid);
  // A small answer comes whole with its head, and that ends the request.
  ASSERT_TRUE(head.contains("body") && head["body"].is_string()) << head.dump();
  auto e = nlohmann::json::parse(b64decode(head["body"].get<std::string>()));
  EXPECT_EQ(e["method"], "PROPFIND");
  EXPECT_EQ(e["body"], "PGQ6cHJvcGZpbmQvPg==");
  // The small answer ended the request, so reading its body again finds the rid unknown.
  EXPECT_NE(f.error("plugin:http|fetch_read_body", {{"rid", rid}}).find("inconnu"), std::string::npos);

  // A body sent raw beside the arguments, as the page's fetch sends it, arrives byte for byte.
  std::string payload(200000, '\0');
  // A 200000-byte pattern of (i * 7) % 256 covers every byte value. It travels as the channel
  // request's raw body, while the arguments go percent-encoded, with each non-alphanumeric byte of
  // the JSON as %XX, beside the page's origin, token and window.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7) % 256);
  shell::ChannelRequest raw;
  raw.method = "POST";
  raw.uri = std::string(shell::kChannelOrigin) + "/plugin%3Ahttp%7Cfetch";
  raw.origin = std::string(shell::kPageOrigin);
  raw.token = f.app->token();
  raw.window = "main";
  raw.content_type = "application/octet-stream";
  const std::string record = nlohmann::json({{"clientConfig", {{"method", "PUT"}, {"url", url("/echo")}}}}).dump();
  for (unsigned char c : record) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    raw.args += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string{'%', kHex[c >> 4], kHex[c & 15]};
  }
  raw.body = std::vector<std::uint8_t>(payload.begin(), payload.end());
  auto created = f.app->page_request(raw);
  ASSERT_TRUE(f.app->pump_until([&] { return created->done(); }, 10000));
  // The raw request answers JSON holding the new rid.
  ASSERT_EQ(created->kind, Kind::Json) << created->text;
  const auto put = nlohmann::json::parse(created->text);
  // A large answer streams: its head comes alone, the body by reads until the empty end.
  EXPECT_FALSE(f.ok("plugin:http|fetch_send", {{"rid", put}}).contains("body"));
  // The echo of 200000 bytes is far larger than a small answer, so its body comes only through
  // reads, each a Bytes answer, until an empty one.
  std::string echoed;
  for (;;) {
    auto chunk = f.call("plugin:http|fetch_read_body", {{"rid", put}});
    ASSERT_EQ(chunk.kind, Kind::Bytes) << chunk.text;
    if (chunk.bytes.empty()) break;
    echoed.append(chunk.bytes.begin(), chunk.bytes.end());
  }
  EXPECT_EQ(b64decode(nlohmann::json::parse(echoed)["body"]), payload);
}

// windowBits -15 selects a raw deflate stream with no zlib header. Output is gathered 64 KiB at a
// time while inflate reports Z_OK. A stream counts as whole only if it reached its end with no
// input left; otherwise "<status>" makes the comparison fail visibly.
std::string inflate_raw(const std::vector<std::uint8_t>& in) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return "<inflateInit2>";
  std::string out;
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(in.size());
  int status = Z_OK;
  while (status == Z_OK) {
    unsigned char piece[65536];
    z.next_out = piece;
    z.avail_out = sizeof piece;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(piece), sizeof piece - z.avail_out);
  }
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : "<" + std::to_string(status) + ">";
}

// Asked for it, each chunk comes as a raw deflate stream of its own, whether the bytes were there
// at once or came later; the end stays empty, and a flag that is no boolean is refused.
TEST_F(HttpFacilityTest, ChunksDeflatedWhenAsked) {
  FacilityApp& f = *app_;
  const std::string expected = std::string(100000, 'A') + std::string(100000, 'B') + std::string(100000, 'C');
  // Fifty milliseconds between chunks makes the bytes arrive later, and none makes them arrive at
  // once. Each deflated chunk must inflate on its own, and their concatenation must equal the
  // 300000 letters.
  for (const char* path : {"/stream?chunks=3&size=100000&delay_ms=50", "/stream?chunks=3&size=100000&delay_ms=0"}) {
    auto rid = f.ok("plugin:http|fetch", {{"clientConfig", {{"url", url(path)}}}});
    f.ok("plugin:http|fetch_send", {{"rid", rid}});
    std::string body;
    for (;;) {
      auto chunk = f.call("plugin:http|fetch_read_body", {{"rid", rid}, {"deflate", true}});
      ASSERT_EQ(chunk.kind, Kind::Bytes) << chunk.text;
      if (chunk.bytes.empty()) break;
      EXPECT_LT(chunk.bytes.size(), 10000u) << path;  // runs of one letter shrink to almost nothing
      body += inflate_raw(chunk.bytes);
    }
    EXPECT_EQ(body.size(), expected.size()) << path;
    EXPECT_TRUE(body == expected) << path;
  }
  auto rid = f.ok("plugin:http|fetch", {{"clientConfig", {{"url", url("/stream?chunks=2&size=100000&delay_ms=50")}}}});
  f.ok("plugin:http|fetch_send", {{"rid", rid}});
  // "oui" is no boolean, so the read is refused with a message naming deflate; the cancel then
  // ends the pending transfer.
  EXPECT_NE(f.error("plugin:http|fetch_read_body", {{"rid", rid}, {"deflate", "oui"}}).find("deflate"), std::string::npos);
  f.ok("plugin:http|fetch_cancel", {{"rid", rid}});
}

TEST_F(HttpFacilityTest, TheCapabilityScopeDecides) {
  FacilityApp& f = *app_;
  const std::string port = std::to_string(server_->port());
  // Refused at fetch: plain http, the bare domain, a host outside the pattern, a host with the
  // test domain followed by another suffix, and one with the test domain only in its query.
  for (const std::string& u : {"http://a.example.test:" + port + "/echo", url("/echo", "example.test"),
                               url("/echo", "x.outside.test"), std::string("https://a.example.test.evil.fr/"),
                               std::string("https://evil.fr/?a.example.test")}) {
    SCOPED_TRACE(u);
    EXPECT_NE(f.error("plugin:http|fetch", {{"clientConfig", {{"url", u}}}}).find("non autorisée"), std::string::npos);
  }
  // A redirect out of the scope passes fetch and is refused at fetch_send, when the hop is about
  // to be followed.
  auto rid = f.ok("plugin:http|fetch", {{"clientConfig", {{"url", url("/redirect?to=" + enc(url("/echo", "x.outside.test")))}}}});
  EXPECT_NE(f.error("plugin:http|fetch_send", {{"rid", rid}}).find("non autorisée"), std::string::npos);
  // Data that is not base64 and headers that are not an object are refused, each message naming
  // what was wrong.
  EXPECT_NE(f.error("plugin:http|fetch", {{"clientConfig", {{"url", url("/echo")}, {"data", "**"}}}}).find("Base64"),
            std::string::npos);
  EXPECT_NE(f.error("plugin:http|fetch", {{"clientConfig", {{"url", url("/echo")}, {"headers", "x"}}}}).find("headers"),
            std::string::npos);
}

TEST_F(HttpFacilityTest, CancelWhileTheServerIsSilent) {
  FacilityApp& f = *app_;
  auto rid = f.ok("plugin:http|fetch", {{"clientConfig", {{"url", url("/delay?ms=5000")}}}});
  // The send stays pending while the server is silent for 5000 ms. After 200 ms of pumping it must
  // still be unanswered.
  auto pending = f.app->page_call("plugin:http|fetch_send", {{"rid", rid}});
  f.app->pump_until([] { return false; }, 200);
  EXPECT_FALSE(pending->done());
  // The cancel succeeds, and the pending send then ends within 2 s with kCancelledText as its
  // answer.
  f.ok("plugin:http|fetch_cancel", {{"rid", rid}});
  ASSERT_TRUE(f.app->pump_until([&] { return pending->done(); }, 2000));
  EXPECT_EQ(pending->text, shell::http::kCancelledText);
}

}  // namespace

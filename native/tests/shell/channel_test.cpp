// The command channel: which requests it refuses before anything runs, and how calls are routed
// and answered (JSON, bytes, error texts), through the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "fixture.hpp"
#include "shell/channel.hpp"
#include "shell/schemes.hpp"

namespace shell {
namespace {

using headless::Captured;
using headless::HeadlessApp;

// good_request builds the baseline that every refusal case starts from: a POST to the channel
// origin naming platform_info, sent from the page origin with token "t0k3n", window "main" and a
// JSON object body. The tests pass that same token and window as the expected ones, so a refusal
// can only come from the one field a case changes.
ChannelRequest good_request() {
  ChannelRequest r;
  r.method = "POST";
  r.uri = std::string(kChannelOrigin) + "/platform_info";
  r.origin = std::string(kPageOrigin);
  r.token = "t0k3n";
  r.window = "main";
  const std::string body = R"({"a":1})";
  r.body = ByteBuffer(body);
  return r;
}

// Each case alters a single field of the good request, and read_channel_request must refuse it.
// The untouched request must then be accepted, which shows the refusals come from the changes and
// not from the baseline.
TEST(ChannelRequest, RefusesWhatDoesNotComeFromTheTopFrameOfMain) {
  struct Case {
    const char* what;
    // change is a captureless lambda stored as a plain function pointer, so no case may capture
    // anything.
    void (*change)(ChannelRequest&);
  };
  const Case refused[] = {
      {"opaque origin of a sandboxed frame", [](ChannelRequest& r) { r.origin = "null"; }},
      {"another origin", [](ChannelRequest& r) { r.origin = "https://evil.example"; }},
      {"an origin that only starts like ours", [](ChannelRequest& r) { r.origin = "norvel://localhost.evil"; }},
      {"no origin", [](ChannelRequest& r) { r.origin.clear(); }},
      {"no token (a same-origin sub-frame)", [](ChannelRequest& r) { r.token.clear(); }},
      {"a wrong token", [](ChannelRequest& r) { r.token = "t0k3N"; }},
      {"a token prefix", [](ChannelRequest& r) { r.token = "t0k3"; }},
      {"another window", [](ChannelRequest& r) { r.window = "other"; }},
      {"GET", [](ChannelRequest& r) { r.method = "GET"; }},
      {"another scheme", [](ChannelRequest& r) { r.uri = "norvel://localhost/platform_info"; }},
      {"a query", [](ChannelRequest& r) { r.uri += "?x=1"; }},
      {"a nested path", [](ChannelRequest& r) { r.uri = std::string(kChannelOrigin) + "/a/b"; }},
      {"no name", [](ChannelRequest& r) { r.uri = std::string(kChannelOrigin) + "/"; }},
      {"a broken escape", [](ChannelRequest& r) { r.uri = std::string(kChannelOrigin) + "/a%zz"; }},
      {"an escaped NUL", [](ChannelRequest& r) { r.uri = std::string(kChannelOrigin) + "/a%00b"; }},
      {"a body that is not an object", [](ChannelRequest& r) { r.body = ByteBuffer(std::string("[1]")); }},
      {"a body that is not JSON", [](ChannelRequest& r) { r.body = ByteBuffer(std::string("no")); }},
      {"an oversized body", [](ChannelRequest& r) { r.body = ByteBuffer(std::string(kMaxCallBody + 1, ' ')); }},
  };
  // A fresh copy per case keeps one change from leaking into the next case.
  for (const auto& c : refused) {
    ChannelRequest r = good_request();
    c.change(r);
    EXPECT_FALSE(read_channel_request(r, "t0k3n", "main").ok()) << c.what;
  }
  // The accepted call takes its name from the path after the channel origin and its arguments from
  // the JSON body.
  auto ok = read_channel_request(good_request(), "t0k3n", "main");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->name, "platform_info");
  EXPECT_EQ(ok->args, nlohmann::json({{"a", 1}}));
  // An empty token never matches, even an empty header.
  ChannelRequest empty = good_request();
  // Clearing the request token and also expecting an empty token checks that two empty strings are
  // never counted as a match.
  empty.token.clear();
  EXPECT_FALSE(read_channel_request(empty, "", "main").ok());
}

// The path escapes %3A and %7C must decode to ':' and '|', giving a plugin-style name. An empty
// body must become an empty JSON object, not null and not an error.
TEST(ChannelRequest, DecodesTheNameAndTakesAnEmptyBodyAsNoArguments) {
  ChannelRequest r = good_request();
  r.uri = std::string(kChannelOrigin) + "/plugin%3Ahttp%7Cfetch";
  r.body = ByteBuffer();
  auto call = read_channel_request(r, "t0k3n", "main");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->name, "plugin:http|fetch");
  EXPECT_TRUE(call->args.is_object() && call->args.empty());
}

// An upload's bytes go as the body itself, the argument record percent-encoded in its header.
TEST(ChannelRequest, TakesARawBodyAsItCameWithTheArgumentsBeside) {
  // With an octet-stream content type, the body must come through byte for byte, including NUL,
  // 0xff and a lone '{' that would break JSON. The arguments are read from the percent-encoded
  // args field instead, and its multi-byte escapes must decode to accented text.
  ChannelRequest r = good_request();
  r.content_type = "application/octet-stream";
  r.args = "%7B%22rid%22%3A3%2C%22nom%22%3A%22%C3%A9t%C3%A9%22%7D";  // {"rid":3,"nom":"été"}
  r.body = std::vector<std::uint8_t>{0, 255, '{', 0};
  auto call = read_channel_request(r, "t0k3n", "main");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->args, nlohmann::json({{"rid", 3}, {"nom", "été"}}));
  ASSERT_TRUE(call->has_body);
  EXPECT_EQ(call->body.to_vector(), (std::vector<std::uint8_t>{0, 255, '{', 0}));

  // A JSON call carries no body of its own.
  auto plain = read_channel_request(good_request(), "t0k3n", "main");
  // The good request never sets content_type, and such a call is expected to carry no body of its
  // own.
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->has_body);

  const struct {
    const char* what;
    void (*change)(ChannelRequest&);
  } refused[] = {
      {"a broken escape in the arguments", [](ChannelRequest& c) { c.args = "%7B%zz"; }},
      {"arguments that are not an object", [](ChannelRequest& c) { c.args = "%5B1%5D"; }},
      {"a body over the raw limit", [](ChannelRequest& c) { c.body = std::vector<std::uint8_t>(kMaxRawBody + 1, 0); }},
  };
  // Each refusal copies the raw upload r, so every case is a valid upload with exactly one fault.
  for (const auto& c : refused) {
    ChannelRequest bad = r;
    c.change(bad);
    EXPECT_FALSE(read_channel_request(bad, "t0k3n", "main").ok()) << c.what;
  }
  // The raw limit is the raw body's alone: a JSON body keeps its own.
  EXPECT_EQ(channel_body_limit("application/json"), kMaxCallBody);
  // The limit is picked from the content type alone.
  EXPECT_EQ(channel_body_limit("application/octet-stream"), kMaxRawBody);
}

// The announced length comes from the page: the body read is what counts, whatever it says.
TEST(ChannelBody, ComesAsItIsWhateverLengthWasAnnounced) {
  // kLimit is the most the reader may accept. kNoFailure is SIZE_MAX, so for those cases `at`
  // never reaches fails_at and the simulated read never fails.
  constexpr std::size_t kLimit = 4096;
  constexpr std::size_t kNoFailure = SIZE_MAX;
  const struct {
    const char* what;
    std::size_t length, announced, fails_at;
    std::optional<std::size_t> expected;  // nothing: the read is refused
  } cases[] = {
      {"announced exactly", 1000, 1000, kNoFailure, 1000},
      {"announced shorter than it is", 3000, 100, kNoFailure, 3000},
      {"announced longer than it is", 100, 3000, kNoFailure, 100},
      {"not announced", 4000, 0, kNoFailure, 4000},
      {"empty", 0, 0, kNoFailure, 0},
      {"empty, announced", 0, 10, kNoFailure, 0},
      {"exactly the limit", kLimit, kLimit, kNoFailure, kLimit},
      {"over the limit, announced", 9000, 9000, kNoFailure, kLimit + 1},
      {"over the limit, not announced", 100000, 0, kNoFailure, kLimit + 1},
      {"over the limit, announced short", 9000, 10, kNoFailure, kLimit + 1},
      {"a read failing halfway", 3000, 3000, 1500, std::nullopt},
      {"a read failing after the announced length", 3000, 1000, 1000, std::nullopt},
  };
  // Bodies over the limit are expected to come back as kLimit + 1 bytes, whatever was announced.
  // For example, 100000 unannounced bytes give 4097: the reader takes one byte past the limit so
  // the caller can tell the body is too long without reading the rest.
  for (const auto& c : cases) {
    std::string source(c.length, '\0');
    // Each byte is (i * 31) % 251, so a chunk that is lost, repeated or misplaced changes the
    // content; for example, i = 9 gives 279 % 251 = 28. Comparing against a prefix of the source
    // catches such faults.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>((i * 31) % 251);
    std::size_t at = 0;
    // As a stream read to the full: a short read only at the end of the body.
    auto read = [&](std::uint8_t* into, std::size_t size) -> std::optional<std::size_t> {
      // Once the failure point is reached, every further read fails.
      if (at >= c.fails_at) return std::nullopt;
      // n is capped by the requested size, by what remains of the source, and by the bytes left
      // before fails_at. For example, with fails_at 1500, at 1024 and a request of 4096, n is 476.
      const std::size_t n = std::min({size, source.size() - at, c.fails_at - at});
      std::memcpy(into, source.data() + at, n);
      at += n;
      // A short read that stops exactly at fails_at reports failure instead of a count, so the
      // failing cases never look like a clean end of stream. A short read at the real end of the
      // source returns n.
      if (n < size && at == c.fails_at) return std::nullopt;
      return n;
    };
    // The announced length is passed in as given. The expected sizes follow the bytes the stream
    // actually yields: announcing 100 when 3000 bytes are present still gives 3000.
    auto body = read_channel_body(c.announced, kLimit, read);
    ASSERT_EQ(body.has_value(), c.expected.has_value()) << c.what;
    if (!body) continue;
    ASSERT_EQ(body->size(), *c.expected) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body->data()), body->size()), source.substr(0, *c.expected)) << c.what;
  }
}

// Two tokens must differ and each must be 64 characters long.
TEST(ChannelToken, IsRandomAndLongEnough) {
  auto a = make_channel_token(), b = make_channel_token();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
}

// A facility of the tests: answers JSON, bytes, an error later from another thread, or declines.
class Probe final : public Facility {
 public:
  // The facility registers as "probe". small_context grants it echo, scoped and unknown, but not
  // nope.
  Probe() : Facility("probe") {}
  // seen_scope keeps the scope pointer carried by the last "scoped" call, so a test can check
  // which grant's scope reached the facility.
  const UrlScope* seen_scope = nullptr;
  // handle returns true only for the commands it answered. A granted command it declines is
  // expected to come back to the page as not found.
  bool handle(FacilityCall& call, App&) override {
    if (call.command == "echo") {
      call.reply.value(call.args);
      return true;
    }
    if (call.command == "scoped") {
      seen_scope = call.scope;
      call.reply.null();
      return true;
    }
    return false;
  }
};

// Each test gets a fresh, started headless app with the Probe facility and an invoke handler.
// probe points into the facility that the builder took ownership of, and the test uses it for as
// long as app lives.
struct Routed : ::testing::Test {
  testing::TempDir dir;
  std::unique_ptr<HeadlessApp> app;
  Probe* probe = nullptr;
  // handler_calls counts every call that reaches the invoke handler, including declined ones, so a
  // test can show that a refused request never got there.
  int handler_calls = 0;

  void SetUp() override {
    auto p = std::make_unique<Probe>();
    probe = p.get();
    Builder b;
    b.facility(std::move(p));
    b.invoke_handler([this](CommandCall& call, App&) {
      ++handler_calls;
      if (call.name == "bytes") {
        call.reply.bytes(std::vector<std::uint8_t>{0, 1, 2, 255});
        return true;
      }
      if (call.name == "fails") {
        call.reply.error("Ce fichier n’a pas été choisi dans NorvelSuite.");
        return true;
      }
      if (call.name == "later") {
        // The reply moves into a detached thread and is answered from there, after the handler has
        // already returned true. The answer therefore arrives off the UI thread, and only pumping
        // the app collects it.
        std::thread([reply = std::move(call.reply)]() mutable { reply.value(nlohmann::json{{"done", true}}); }).detach();
        return true;
      }
      return false;
    });
    // small_context grants the probe and event commands, and options_in creates the runtime folder
    // inside this test's temporary directory.
    auto built = HeadlessApp::build(std::move(b), testing::small_context(), testing::options_in(dir.path()));
    ASSERT_TRUE(built.ok()) << built.error();
    app = std::move(built).value();
    ASSERT_TRUE(app->start().ok());
  }

  // wait pumps the app until the captured answer is done, records a failure if pump_until gives
  // up, and returns a copy of the answer.
  Captured wait(std::shared_ptr<Captured> c) {
    EXPECT_TRUE(app->pump_until([&] { return c->done(); }));
    return *c;
  }
};

TEST_F(Routed, AnswerForms) {
  auto bytes = wait(app->page_call("bytes", {}));
  EXPECT_EQ(bytes.kind, Captured::Kind::Bytes);
  EXPECT_EQ(bytes.bytes, (std::vector<std::uint8_t>{0, 1, 2, 255}));

  auto failed = wait(app->page_call("fails", {}));
  EXPECT_EQ(failed.kind, Captured::Kind::Error);
  // An error reply is expected to reach the page with status 400 and its text unchanged.
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.text, "Ce fichier n’a pas été choisi dans NorvelSuite.");

  auto later = wait(app->page_call("later", {}));
  EXPECT_EQ(later.kind, Captured::Kind::Json);
  // A value sent from another thread is expected to reach the page as compact JSON text.
  EXPECT_EQ(later.text, R"({"done":true})");

  auto echoed = wait(app->page_call("plugin:probe|echo", {{"x", "é"}}));
  EXPECT_EQ(echoed.kind, Captured::Kind::Json);
  EXPECT_EQ(nlohmann::json::parse(echoed.text), nlohmann::json({{"x", "é"}}));
}

TEST_F(Routed, RefusalsAndNotFound) {
  struct Case {
    const char* name;
    const char* text_part;
  };
  // The text fragment tells the outcomes apart. nope has no grant in small_context, so it is
  // refused as not allowed. unknown and ghost|boo are granted but have no handler or no facility,
  // so they are not found. A name with an empty command or an empty facility is also not found.
  const Case cases[] = {
      {"PLATFORM_INFO", "« PLATFORM_INFO » est introuvable"},         // declined by the handler
      {"plugin:probe|unknown", "« plugin:probe|unknown » est introuvable"},  // granted, not handled
      {"plugin:ghost|boo", "« plugin:ghost|boo » est introuvable"},   // granted, no such facility
      {"plugin:probe|nope", "n’est pas autorisée"},                   // not granted
      {"plugin:probe", "introuvable"},
      {"plugin:|echo", "introuvable"},
  };
  for (const auto& c : cases) {
    auto got = wait(app->page_call(c.name, {}));
    EXPECT_EQ(got.kind, Captured::Kind::Error) << c.name;
    EXPECT_NE(got.text.find(c.text_part), std::string::npos) << c.name << " -> " << got.text;
  }
}

TEST_F(Routed, NothingRunsForARefusedRequest) {
  const int before = handler_calls;
  auto wrong_origin = app->page_call("bytes", {}, "main", "https://evil.example");
  // An empty token string in the last argument stands for a sub-frame, which has no token.
  auto sub_frame = app->page_call("bytes", {}, "main", "", std::string());
  // Both calls are expected to be answered 403 straight away, before any pumping.
  for (const auto& c : {wrong_origin, sub_frame}) {
    EXPECT_EQ(c->kind, Captured::Kind::Error);
    EXPECT_EQ(c->status, 403);
  }
  // Pumping afterwards lets any queued work run, so an unchanged handler_calls shows that nothing
  // was dispatched.
  app->pump();
  EXPECT_EQ(handler_calls, before);
}

TEST_F(Routed, AScopedGrantHandsItsScopeToTheFacility) {
  wait(app->page_call("plugin:probe|scoped", {}));
  ASSERT_NE(probe->seen_scope, nullptr);
  EXPECT_EQ(probe->seen_scope->allow.front(), "https://*.example.fr");
}

TEST_F(Routed, EventsReachEveryListenerOfThePage) {
  // An emit from the page answers null, and an event name with spaces is refused.
  auto emitted = wait(app->page_call("plugin:event|emit", {{"event", "norvel://ping"}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(emitted.text, "null");
  auto bad = wait(app->page_call("plugin:event|emit", {{"event", "pas un nom"}}));
  EXPECT_EQ(bad.kind, Captured::Kind::Error);

  // From a worker thread the delivery waits for the UI thread.
  std::thread([this] { (void)app->emit("norvel://tray-action", "new_mail"); }).join();
  // After the join, the worker's event has not been delivered yet, so only the page's own event is
  // recorded until pump runs on this thread.
  EXPECT_EQ(app->page_events().size(), 1u);
  app->pump();
  auto events = app->page_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "norvel://ping");
  EXPECT_EQ(events[0].second, nlohmann::json({{"n", 1}}));
  EXPECT_EQ(events[1].first, "norvel://tray-action");
  EXPECT_EQ(events[1].second, "new_mail");
  // An invalid event name makes emit itself fail.
  EXPECT_FALSE(app->emit("no spaces allowed", nullptr).ok());
}

// The payload mixes U+2028, a closing script tag, a quote and a stray 0xff byte. Every byte of the
// produced script must still be below 0x80.
TEST(PageEventScript, KeepsThePayloadAsciiAndInsideItsExpression) {
  const std::string s = page_event_script("norvel://x", std::string("\u2028</script>\"); alert(1); //") + "\xff");
  for (unsigned char c : s) EXPECT_LT(c, 0x80) << s;
  EXPECT_TRUE(s.starts_with("window.dispatchEvent(new CustomEvent(\"norvel-shell:event\",{detail:{"));
  EXPECT_TRUE(s.ends_with("}}));"));
  // The whole payload is one JSON value: it parses back to the text that went in.
  const std::string prefix = "window.dispatchEvent(new CustomEvent(\"norvel-shell:event\",{detail:";
  // The prefix ends at "detail:", and the last 4 characters "}));" close the expression, so the
  // text between them is the detail object alone.
  auto detail = nlohmann::json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 4));
  EXPECT_EQ(detail["event"], "norvel://x");
  // Only the valid text before the 0xff byte is compared; what that byte turns into is left open.
  EXPECT_TRUE(detail["payload"].get<std::string>().starts_with("\u2028</script>\"); alert(1); //"));
}

}  // namespace
}  // namespace shell

// 64 MiB through the page's HTTP commands (fetch, fetch_send, fetch_read_body until the end, as
// the page-side fetch does) against curl(1) on the same server, in interleaved pairs.
//   http_download_bench PORT CA_FILE
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/facilities/factories.hpp"
#include "shell/headless.hpp"

// Declared here so that posix_spawnp can hand curl this process's environment unchanged.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// 64 MiB, that is 67,108,864 bytes; it is both the size asked of the server in the URL and the
// exact total each download must return.
constexpr std::size_t kSize = std::size_t{64} << 20;
// An odd count, so median picks a single middle value: with 7 values it is element 3 after
// sorting.
constexpr int kPairs = 7;
constexpr const char* kHost = "files.example.test";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The capability lets window "main" call only the five http commands the download uses, and the
// scope's first list holds the pattern the bench's host matches.
shell::AppContext context() {
  shell::AppContext c;
  c.product_name = "bench";
  c.identifier = "bench.http";
  c.version_text = "1.0.0";
  shell::WindowConfig w;
  w.label = "main";
  c.windows.push_back(w);
  c.capability.windows = {"main"};
  c.capability.scopes.push_back(shell::UrlScope{{"https://*.example.test"}, {"http://**"}});
  for (const char* cmd : {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"})
    c.capability.grants.push_back(shell::Grant{"http", cmd, 0});
  return c;
}

// Answers the bytes received, or 0 on a failure.
std::size_t ours(shell::headless::HeadlessApp& app, const std::string& url) {
  // The headless pump sleeps up to 10 ms when an answer comes from a worker thread; the real
  // channel answers at once, so the bench polls instead.
  auto wait = [&](std::shared_ptr<shell::headless::Captured> a) {
    // A call that never answers is given up after 60 seconds and returned as it stands.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!a->done() && Clock::now() < deadline) {
      app.pump();
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return a;
  };
  // fetch answers the resource id as JSON text, which each later call parses again as its rid
  // argument.
  auto rid = wait(app.page_call("plugin:http|fetch", {{"clientConfig", {{"url", url}}}}));
  if (rid->kind != shell::headless::Captured::Kind::Json) return 0;
  auto head = wait(app.page_call("plugin:http|fetch_send", {{"rid", nlohmann::json::parse(rid->text)}}));
  if (head->kind != shell::headless::Captured::Kind::Json) return 0;
  std::size_t total = 0;
  for (;;) {
    auto chunk = wait(app.page_call("plugin:http|fetch_read_body", {{"rid", nlohmann::json::parse(rid->text)}}));
    // The body is read until an empty Bytes chunk ends it; any other kind counts as a failure and
    // answers 0, so the caller's comparison with kSize fails.
    if (chunk->kind != shell::headless::Captured::Kind::Bytes) return 0;
    if (chunk->bytes.empty()) return total;
    total += chunk->bytes.size();
  }
}

// Runs curl from PATH and waits; true only on a normal exit with status 0, which --fail also makes
// false on an HTTP error status.
bool reference(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string port = argv[1], ca = argv[2];
  std::ifstream in(ca);
  std::stringstream pem;
  pem << in.rdbuf();

  shell::http::ClientSettings settings;
  settings.ca_pem = pem.str();
  // Same mapping as curl's --resolve, so both clients reach the local server under the same host
  // name without a DNS lookup.
  settings.resolve = {std::string(kHost) + ":" + port + ":127.0.0.1"};
  // Matches curl's --noproxy "*", so neither side goes through a proxy.
  settings.use_system_proxy = false;
  shell::Builder b;
  b.facility(shell::facilities::http_facility(settings));
  shell::headless::Options options;
  options.paths = shell::AppPaths{"/tmp", "/tmp", "/tmp", "/tmp"};
  auto app = shell::headless::HeadlessApp::build(std::move(b), context(), options);
  if (!app || !(*app)->start()) {
    std::fprintf(stderr, "http-download: the headless application did not start\n");
    return 1;
  }
  const std::string url = "https://" + std::string(kHost) + ":" + port + "/bytes?size=" + std::to_string(kSize);
  const std::vector<std::string> curl = {"curl", "-sS", "--fail", "-o", "/dev/null", "--noproxy", "*", "--cacert", ca,
                                         "--resolve", std::string(kHost) + ":" + port + ":127.0.0.1", url};

  // These first downloads are never timed.
  if (ours(**app, url) != kSize || !reference(curl)) {  // warm-up, and a check that both work
    std::fprintf(stderr, "http-download: a download failed\n");
    return 1;
  }
  std::vector<double> ratios, ours_mibs, ref_mibs;
  const double mib = static_cast<double>(kSize) / (1 << 20);
  // Each pair times ours, then curl right after it. With o = 0.5 s and r = 0.4 s the ratio is 0.8,
  // ours is 128 MiB/s and curl is 160 MiB/s.
  for (int i = 0; i < kPairs; ++i) {
    auto t = Clock::now();
    // A short or failed download ends the whole benchmark with status 1 before anything is
    // printed.
    if (ours(**app, url) != kSize) return 1;
    const double o = seconds_since(t);
    t = Clock::now();
    if (!reference(curl)) return 1;
    const double r = seconds_since(t);
    ratios.push_back(r / o);  // throughput ours / throughput curl
    ours_mibs.push_back(mib / o);
    ref_mibs.push_back(mib / r);
  }
  std::printf("http-download: ratio %.2f (goal >= 0.9) ours %.0f MiB/s, reference %.0f MiB/s\n", median(ratios),
              median(ours_mibs), median(ref_mibs));
  return 0;
}

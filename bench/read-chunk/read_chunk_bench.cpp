// read_file_chunk throughput in 10 MiB chunks, as the page reads a file to upload it, through
// the command channel (the in-process backend's: the channel's checks, the dispatcher, the task,
// the raw-bytes answer), against dd(1) reading the same file in the same block size.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "invoke_handler.hpp"
#include "run.hpp"
#include "tray.hpp"
#include "window_events.hpp"
#include "shell/channel.hpp"
#include "shell/headless.hpp"
#include "shell/schemes.hpp"

namespace fs = std::filesystem;

namespace {

// Same as dd's bs=10M, so both sides read in blocks of equal size.
constexpr std::uint64_t kChunk = 10ull << 20;
// 320 MiB, which is 32 chunks of 10 MiB, at offsets 0 through 310 MiB.
constexpr std::uint64_t kFileSize = 320ull << 20;
constexpr int kRuns = 7;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The answer of one call, waited for without polling (the real channel's answer wakes the
// UI thread the same way).
class WaitSink final : public shell::ReplySink {
 public:
  // Only a bytes answer leaves text_ empty. json and error both store their text, which time_ours
  // treats as a failure.
  void json(std::string text) override { finish(std::move(text), {}); }
  void bytes(shell::ByteBuffer data) override { finish({}, std::move(data)); }
  void error(std::string text) override { finish(std::move(text), {}); }
  // Blocks until finish has run, then moves the text and the bytes out.
  shell::ByteBuffer wait(std::string& error) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_; });
    error = std::move(text_);
    return std::move(bytes_);
  }

 private:
  // finished_ is set under the lock before notifying, so a wait that begins after finish returns
  // at once through its predicate.
  void finish(std::string text, shell::ByteBuffer data) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    bytes_ = std::move(data);
    finished_ = true;
    done_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::string text_;
  shell::ByteBuffer bytes_;
};

// Builds each request as the page would POST it (channel URI, page origin, the app's token, window
// "main"). read_channel_request applies the channel's checks, then handle_call dispatches. 32
// calls in all cover the file.
double time_ours(shell::headless::HeadlessApp& app, const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  std::uint64_t total = 0;
  for (std::uint64_t offset = 0; offset < kFileSize; offset += kChunk) {
    shell::ChannelRequest request;
    request.method = "POST";
    request.uri = std::string(shell::kChannelOrigin) + "/read_file_chunk";
    request.origin = std::string(shell::kPageOrigin);
    request.token = app.token();
    request.window = "main";
    const std::string body = nlohmann::json{{"path", path}, {"offset", offset}, {"length", kChunk}}.dump();
    request.body = shell::ByteBuffer(body);
    auto call = shell::read_channel_request(std::move(request), app.token(), "main");
    if (!call) {
      std::fprintf(stderr, "read-chunk: %s\n", call.error().c_str());
      std::exit(1);
    }
    // A new sink for each call, because wait moves its state out.
    auto sink = std::make_shared<WaitSink>();
    call->reply = shell::Reply(sink);
    app.handle_call(std::move(*call), true);
    std::string error;
    // The sink's bytes are unwrapped, and the body sizes are summed to check the whole file came
    // back.
    auto answer = shell::answer_bytes(sink->wait(error));
    if (!error.empty()) {
      std::fprintf(stderr, "read-chunk: %s\n", error.c_str());
      std::exit(1);
    }
    total += answer.body.size();
  }
  // A short total ends the process with status 1 and no message.
  if (total != kFileSize) std::exit(1);
  return seconds_since(t0);
}

// dd's statistics on stderr go to /dev/null. The time includes fork and exec, as a reference run
// would.
double time_dd(const std::string& path) {
  const std::string input = "if=" + path;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    execlp("dd", "dd", input.c_str(), "of=/dev/null", "bs=10M", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return seconds_since(t0);
}

}  // namespace

int main() {
  // The pid in the name keeps concurrent runs from sharing a directory.
  const fs::path dir = fs::temp_directory_path() / ("norvel-read-chunk-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "data.bin").string();
  {
    std::vector<char> block(1 << 20);
    // A non-uniform byte pattern in a 1 MiB block, written 320 times.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    std::ofstream out(file, std::ios::binary);
    for (std::uint64_t i = 0; i < kFileSize / block.size(); ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }

  shell::AppContext context;
  context.product_name = "NorvelSuite";
  context.version = {1, 0, 0};
  shell::WindowConfig main;
  main.label = "main";
  main.visible = false;
  context.windows.push_back(main);
  // 32 × 32 × 4 = 4096 zero bytes of RGBA.
  static const std::vector<std::uint8_t> icon(32 * 32 * 4, 0);
  context.icon_width = context.icon_height = 32;
  context.icon_rgba = icon;
  shell::Builder builder;
  builder.invoke_handler(&norvel::invoke_handler).setup(&norvel::setup_tray).on_window_event(&norvel::on_window_event);
  shell::headless::Options options;
  options.paths = shell::AppPaths{dir / "config", dir / "data", dir / "cache", dir / "run"};
  auto app = shell::headless::HeadlessApp::build(std::move(builder), std::move(context), options);
  if (!app || !(*app)->start()) {
    std::fprintf(stderr, "read-chunk: the headless application did not start\n");
    return 1;
  }
  // The test file is added to the chosen paths before any read_file_chunk call reaches it.
  norvel::platform::register_chosen_paths(std::vector<std::string>{file});

  (void)time_dd(file);  // warm the page cache for both
  (void)time_ours(**app, file);
  std::vector<double> ratios, ours_mbs, ref_mbs;
  const double mib = static_cast<double>(kFileSize) / (1 << 20);
  // The ratio is ours over dd in throughput. With 320 MiB read in 0.4 s by ours and 0.32 s by dd,
  // that is 800 and 1000 MiB/s, a ratio of 0.8.
  for (int run = 0; run < kRuns; ++run) {
    const double ours = mib / time_ours(**app, file);
    const double ref = mib / time_dd(file);
    ours_mbs.push_back(ours);
    ref_mbs.push_back(ref);
    ratios.push_back(ours / ref);
  }
  // Removal errors are ignored, so cleanup cannot stop the result from printing.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  std::printf("read-chunk: ratio %.2f (goal >= 0.8) ours %.0f MiB/s, reference %.0f MiB/s\n", median(ratios),
              median(ours_mbs), median(ref_mbs));
  return 0;
}

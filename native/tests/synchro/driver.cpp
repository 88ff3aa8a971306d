// Answers the page's native calls with the program's real dispatcher and synchro_ bodies, over
// JSON lines, so that the page's backup engine can run from node against the test cloud server
// with the real walk, register and file reads underneath.
//
//   usage: synchro_driver DIR       DIR holds the program's folders (config, data, cache, run):
//                                   a second driver on the same DIR is the program started again
//   in:  {"id": N, "command": "synchro_prochains", "args": {...}}   a command, as the page calls it
//        {"id": N, "pick": "/path"}                                 the next folder dialog's answer
//   out: {"ready": true}                                            once, when calls are accepted
//        {"id": N, "ok": true, "value": <the command's JSON>}
//        {"id": N, "ok": true, "bytes": "<base64>"}                  a command that answers bytes
//        {"id": N, "ok": false, "error": "<the command's error text>"}
//
// Calls run concurrently, as in the shell; answers come in the order they finish. Ends at end of
// input.
#include <atomic>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../dispatch/headless_fixture.hpp"

namespace {

using nlohmann::json;

// Lines read on their own thread, so that the UI thread keeps pumping while input waits.
class LineReader {
 public:
  LineReader() : thread_([this] { read(); }) {}
  ~LineReader() { thread_.join(); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  std::deque<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }
  bool finished() const { return finished_; }
  bool pending() const { return pending_; }
  void clear_pending() { pending_ = false; }

 private:
  void read() {
    for (std::string line; std::getline(std::cin, line);) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
      pending_ = true;
    }
    finished_ = true;
  }

  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> pending_{false};
  std::thread thread_;
};

void write_line(const json& answer) { std::cout << answer.dump() << '\n' << std::flush; }

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0U) |
                            (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0U);
    out.push_back(digits[(n >> 18) & 63U]);
    out.push_back(digits[(n >> 12) & 63U]);
    out.push_back(i + 1 < bytes.size() ? digits[(n >> 6) & 63U] : '=');
    out.push_back(i + 2 < bytes.size() ? digits[n & 63U] : '=');
  }
  return out;
}

struct InFlight {
  json id;
  std::shared_ptr<shell::headless::Captured> answer;
};

json answer_of(const json& id, const shell::headless::Captured& captured) {
  using Kind = shell::headless::Captured::Kind;
  if (captured.kind == Kind::Json) {
    json value = json::parse(captured.text, nullptr, false);
    if (!value.is_discarded()) return {{"id", id}, {"ok", true}, {"value", std::move(value)}};
    return {{"id", id}, {"ok", false}, {"error", "réponse JSON illisible : " + captured.text}};
  }
  if (captured.kind == Kind::Bytes) return {{"id", id}, {"ok", true}, {"bytes", base64(captured.bytes)}};
  return {{"id", id}, {"ok", false}, {"error", captured.text}};
}

bool is_command(const json& request) {
  return request.is_object() && request.contains("command") && request["command"].is_string() &&
         (!request.contains("args") || request["args"].is_object());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: synchro_driver DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  shell::headless::Options options;
  options.paths = shell::AppPaths{dir / "config", dir / "data", dir / "cache", dir / "run"};
  auto built = shell::headless::HeadlessApp::build(norvel::testing::program_builder(), norvel::testing::test_context(), options);
  if (!built.ok()) {
    std::cerr << "synchro_driver: " << built.error() << '\n';
    return 2;
  }
  auto app = std::move(built).value();
  if (auto started = app->start(); !started.ok()) {
    std::cerr << "synchro_driver: " << started.error() << '\n';
    return 2;
  }
  write_line({{"ready", true}});

  std::vector<InFlight> in_flight;
  {
    LineReader reader;
    while (!(reader.finished() && !reader.pending() && in_flight.empty())) {
      reader.clear_pending();
      for (const std::string& line : reader.take()) {
        const json request = json::parse(line, nullptr, false);
        const json id = request.is_object() && request.contains("id") ? request["id"] : json();
        if (request.is_object() && request.contains("pick") && request["pick"].is_string()) {
          app->queue_open_answer(std::vector<std::string>{request["pick"].get<std::string>()});
          write_line({{"id", id}, {"ok", true}, {"value", nullptr}});
        } else if (is_command(request)) {
          in_flight.push_back({id, app->page_call(request["command"].get<std::string>(), request.value("args", json::object()))});
        } else {
          write_line({{"id", id}, {"ok", false}, {"error", "requête illisible : " + line}});
        }
      }
      app->pump_until([&] {
        if (reader.pending() || reader.finished()) return true;
        for (const auto& call : in_flight)
          if (call.answer->done()) return true;
        return false;
      }, 20);
      std::erase_if(in_flight, [](const InFlight& call) {
        if (!call.answer->done()) return false;
        write_line(answer_of(call.id, *call.answer));
        return true;
      });
      if (reader.finished() && !in_flight.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return 0;
}

// The loop of the test drivers that answer the page's native calls over JSON lines, so that a
// page service can be driven end to end from node with the program's real dispatcher:
//
//   in:  {"id": N, "command": "...", "args": {...}}    a command, as the page calls it
//        any other object the driver's own `extra` handler takes (a drop, a dialog's answer)
//   out: {"ready": true}                                once, when calls are accepted
//        {"id": N, "ok": true, "value": <the command's JSON>}
//        {"id": N, "ok": true, "bytes": "<base64>"}      with Bytes::base64, a command that answers bytes
//        {"id": N, "ok": false, "error": "<the command's error text>"}
//
// Calls run concurrently, as in the shell; answers come in the order they finish. The loop ends at
// end of input, once every call has answered.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/headless.hpp"

namespace norvel::testing {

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
  // Set by each line read; the UI loop clears it before taking the lines.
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

inline void write_line(const nlohmann::json& answer) { std::cout << answer.dump() << '\n' << std::flush; }

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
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

enum class Bytes { refused, base64 };

inline nlohmann::json answer_of(const nlohmann::json& id, const shell::headless::Captured& captured, Bytes bytes) {
  using Kind = shell::headless::Captured::Kind;
  using nlohmann::json;
  if (captured.kind == Kind::Json) {
    json value = json::parse(captured.text, nullptr, false);
    if (!value.is_discarded()) return {{"id", id}, {"ok", true}, {"value", std::move(value)}};
    return {{"id", id}, {"ok", false}, {"error", "réponse JSON illisible : " + captured.text}};
  }
  if (captured.kind == Kind::Error) return {{"id", id}, {"ok", false}, {"error", captured.text}};
  if (bytes == Bytes::base64) return {{"id", id}, {"ok", true}, {"bytes", base64(captured.bytes)}};
  return {{"id", id}, {"ok", false}, {"error", "réponse binaire inattendue"}};
}

// Takes a request that is not a command, answering it itself; false when it is not one of its own.
using ExtraRequest = std::function<bool(const nlohmann::json& request, const nlohmann::json& id)>;

// Says ready, then answers the lines of standard input until its end.
inline void serve_json_lines(shell::headless::HeadlessApp& app, const ExtraRequest& extra, Bytes bytes) {
  using nlohmann::json;
  struct InFlight {
    json id;
    std::shared_ptr<shell::headless::Captured> answer;
  };
  const auto is_command = [](const json& request) {
    return request.is_object() && request.contains("command") && request["command"].is_string() &&
           (!request.contains("args") || request["args"].is_object());
  };
  write_line({{"ready", true}});
  std::vector<InFlight> in_flight;
  LineReader reader;
  while (!(reader.finished() && !reader.pending() && in_flight.empty())) {
    reader.clear_pending();
    for (const std::string& line : reader.take()) {
      const json request = json::parse(line, nullptr, false);
      const json id = request.is_object() && request.contains("id") ? request["id"] : json();
      if (is_command(request)) {
        in_flight.push_back({id, app.page_call(request["command"].get<std::string>(), request.value("args", json::object()))});
      } else if (!extra || !extra(request, id)) {
        write_line({{"id", id}, {"ok", false}, {"error", "requête illisible : " + line}});
      }
    }
    app.pump_until([&] {
      if (reader.pending() || reader.finished()) return true;
      for (const auto& call : in_flight)
        if (call.answer->done()) return true;
      return false;
    }, 20);
    std::erase_if(in_flight, [bytes](const InFlight& call) {
      if (!call.answer->done()) return false;
      write_line(answer_of(call.id, *call.answer, bytes));
      return true;
    });
    // At end of input with calls still running, pump_until returns at once: do not spin.
    if (reader.finished() && !in_flight.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace norvel::testing

// Answers the page's native calls with the program's real command bodies, over JSON lines, so
// that the page's mail service can be driven end to end from node against the private servers.
//
//   in:  {"id": N, "command": "mail_list_folders", "args": {...}}   a command, as the page calls it
//        {"id": N, "drop": ["/path", ...]}                          files dropped on the window
//   out: {"ready": true}                                            once, when calls are accepted
//        {"id": N, "ok": true, "value": <the command's JSON>}
//        {"id": N, "ok": false, "error": "<the command's error text>"}
//
// Calls run concurrently, as in the shell; answers come in the order they finish. The servers
// are those of NORVEL_MAIL_TEST_ENV; the passwords live in a memory store. Ends at end of input.
#include <atomic>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../dispatch/headless_fixture.hpp"
#include "../mail/support.hpp"
#include "credentials/commands.hpp"
#include "credentials/credentials.hpp"
#include "mail/commands.hpp"
#include "shell/secret_store.hpp"

namespace {

using nlohmann::json;

// The account whose own password serves its mailbox, and mailboxes added with their own entries
// (the end-to-end test only reads those: other tests share them; pages@ is its own).
constexpr const char* kAccountUser = "alice@example.test";
constexpr const char* kAddedMailboxes[] = {"lecture@example.test", "dossiers@example.test", "pages@example.test"};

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

void write_line(const json& answer) { std::cout << answer.dump() << '\n' << std::flush; }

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
  if (captured.kind == Kind::Error) return {{"id", id}, {"ok", false}, {"error", captured.text}};
  return {{"id", id}, {"ok", false}, {"error", "réponse binaire inattendue"}};
}

bool is_command(const json& request) {
  return request.is_object() && request.contains("command") && request["command"].is_string() &&
         (!request.contains("args") || request["args"].is_object());
}

std::optional<shell::WindowEvent> dropped_files(const json& request) {
  if (!request.is_object() || !request.contains("drop") || !request["drop"].is_array()) return std::nullopt;
  shell::WindowEvent drop(shell::WindowEventKind::DragDrop);
  for (const auto& path : request["drop"]) {
    if (!path.is_string()) return std::nullopt;
    drop.paths.push_back(path.get<std::string>());
  }
  return drop;
}

}  // namespace

int main() {
  const mailtest::DovecotEnv* env = mailtest::DovecotEnv::get();
  if (env == nullptr) {
    std::cerr << "mail_service_driver: NORVEL_MAIL_TEST_ENV is not set (tests/servers/mail/mail-servers start ENVFILE)\n";
    return 2;
  }
  auto settings = std::make_shared<norvel::mail::MailSettings>();
  settings->server = env->settings();
  settings->smtp_roots = norvel::mail::TrustedRoots{{mailtest::read_file(env->value("MAIL_TEST_CA"))}};
  settings->smtp_timeout = std::chrono::milliseconds(20'000);
  norvel::mail::install_mail_settings(settings);

  namespace c = norvel::credentials;
  auto store = std::make_shared<shell::MemorySecretStore>();
  const c::StoredAccount account{"https://cloud.example.test", kAccountUser, "Alice"};
  bool saved = c::credentials_save_body(*store, account, env->password(kAccountUser)).ok();
  for (const char* user : kAddedMailboxes) saved = saved && c::mail_account_save_body(*store, user, env->password(user)).ok();
  if (!saved) {
    std::cerr << "mail_service_driver: the memory store refused the passwords\n";
    return 2;
  }
  c::install_default_store(store);

  norvel::testing::TempFolder scratch;
  shell::headless::Options options;
  options.paths = shell::AppPaths{scratch.path() / "config", scratch.path() / "data", scratch.path() / "cache",
                                  scratch.path() / "run"};
  auto built = shell::headless::HeadlessApp::build(norvel::testing::program_builder(), norvel::testing::test_context(), options);
  if (!built.ok()) {
    std::cerr << "mail_service_driver: " << built.error() << '\n';
    return 2;
  }
  auto app = std::move(built).value();
  if (auto started = app->start(); !started.ok()) {
    std::cerr << "mail_service_driver: " << started.error() << '\n';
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
        if (auto drop = dropped_files(request)) {
          app->system_window_event("main", *drop);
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
      // At end of input with calls still running, pump_until returns at once: do not spin.
      if (reader.finished() && !in_flight.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  c::install_default_store(nullptr);
  norvel::mail::install_mail_settings(nullptr);
  return 0;
}

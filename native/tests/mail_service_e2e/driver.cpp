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
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../dispatch/headless_fixture.hpp"
#include "../dispatch/json_lines_driver.hpp"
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
constexpr const char* kAddedMailboxes[] = {"lecture@example.test", "dossiers@example.test", "pages@example.test",
                                           "profond@example.test", "deux@example.test", "liste@example.test"};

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
  norvel::testing::serve_json_lines(*app, [&](const json& request, const json& id) {
    auto drop = dropped_files(request);
    if (!drop) return false;
    app->system_window_event("main", *drop);
    norvel::testing::write_line({{"id", id}, {"ok", true}, {"value", nullptr}});
    return true;
  }, norvel::testing::Bytes::refused);
  c::install_default_store(nullptr);
  norvel::mail::install_mail_settings(nullptr);
  return 0;
}

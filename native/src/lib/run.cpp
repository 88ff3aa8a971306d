// Start-up: the facilities in order, the three hooks, the application context built on
// a start-up thread with an 8 MiB stack, then the main thread handed to the event loop for good.
#include "run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "credentials/credentials.hpp"
#include "invoke_handler.hpp"
#include "norvel/context.hpp"
#include "shell/facilities.hpp"
#include "shell/facilities/factories.hpp"
#include "shell/gtk.hpp"
#include "tray.hpp"
#include "window_events.hpp"

namespace norvel {

namespace {

// 8 MiB exactly (8,388,608 bytes), as the context's construction was sized for.
constexpr std::size_t kStartupStack = std::size_t{8} << 20;

// The page's preferences, written in the data folder itself before the store had a folder of its
// own: existing installations keep theirs there.
constexpr std::string_view kSecretsFile = "norvel-secrets.json";

// Only the end-to-end tests start the program with it, to let WebKitWebDriver drive the window.
constexpr std::string_view kAutomationFlag = "--automation";

shell::AppContext build_context() { return build_app_context(embedded_assets()); }

void* startup_thread_main(void* out) {
  static_cast<std::optional<shell::AppContext>*>(out)->emplace(build_context());
  return nullptr;
}

shell::AppContext build_context_on_startup_thread() {
  std::optional<shell::AppContext> context;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStartupStack) != 0 ||
      pthread_create(&thread, &attr, startup_thread_main, &context) != 0)
    shell::fail_fast("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  // The thread either produced the context or ended the process.
  return std::move(*context);
}

bool automation_requested() {
  for (const auto& a : shell::process_arguments())
    if (a == kAutomationFlag) return true;
  return false;
}

}  // namespace

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) {
  shell::Window* w = app.window("main");
  if (!w) return;
  (void)w->show();
  (void)w->unminimize();
  (void)w->set_focus();
}

shell::http::AccountAuthorizer http_account_authorizer() {
  return [](const shell::http::AccountName& account) {
    return credentials::account_authorization(account.server, account.username);
  };
}

shell::Builder make_builder() {
  return make_builder(shell::facilities::http_facility({}, http_account_authorizer()));
}

shell::Builder make_builder(std::unique_ptr<shell::Facility> http) {
  namespace f = shell::facility;
  shell::Builder b = shell::default_builder();
  b.facility(f::single_instance(on_second_instance))
      .facility(f::opener())
      .facility(f::notification())
      .facility(f::os())
      .facility(f::store({std::string(kSecretsFile)}))
      .facility(f::dialog())
      .facility(std::move(http))
      .facility(f::process())
      .facility(f::updater())
      .facility(f::window_state({".window-state.json", f::kStateAll, {}}))
      .facility(f::global_shortcut())
      .facility(f::autostart({"--minimise"}));
  b.invoke_handler(invoke_handler).setup(setup_tray).on_window_event(on_window_event);
  return b;
}

void run() { run(make_builder()); }

void run(shell::Builder builder) {
  // The program holds the account's password and its Basic value: no core file, no attach.
  shell::forbid_core_dumps();
  builder.automation(automation_requested());
  shell::AppContext context = build_context_on_startup_thread();
  auto app = shell::gtk::build(std::move(builder), std::move(context));
  if (!app) shell::fail_start("échec du démarrage de NorvelSuite : " + app.error());
  auto code = (*app)->run();
  if (!code) shell::fail_start(code.error());
  // The facilities' exit step has run (state written, lock released); tearing WebKit down
  // while its threads still run gains nothing.
  std::fflush(nullptr);
  std::_Exit(*code);
}

}  // namespace norvel

// A headless application with the program's real capability set and the facilities registered
// as the program registers them, except for the settings tests give as values (trusted roots,
// pinned hosts, folders, a recorded relaunch).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "norvel/context.hpp"
#include "shell/facilities.hpp"
#include "shell/facilities/factories.hpp"
#include "shell/headless.hpp"
#include "test_support.hpp"

namespace testing_support {

struct AppSetup {
  shell::http::ClientSettings http;             // used by the HTTP facility and the updater
  std::vector<std::string> http_allow;          // replaces the HTTP scope's allow patterns when given
  std::vector<std::string> update_endpoints;    // replaces the configured endpoint when given
  std::string update_pubkey;                    // replaces the configured key when given
  std::filesystem::path executable;             // what an update replaces
  std::function<shell::Result<void>(shell::App&, const std::filesystem::path&)> relaunch;
  shell::http::AccountAuthorizer http_authorizer;  // how a request naming an account is authenticated
};

class FacilityApp {
 public:
  explicit FacilityApp(AppSetup setup = {}) {
    shell::AppContext context = norvel::build_app_context({});
    if (!setup.http_allow.empty())
      for (const auto& g : context.capability.grants)
        if (g.facility == "http" && g.scope) context.capability.scopes[*g.scope].allow = setup.http_allow;
    if (!setup.update_endpoints.empty()) context.updater.endpoints = setup.update_endpoints;
    if (!setup.update_pubkey.empty()) context.updater.pubkey = setup.update_pubkey;

    shell::Builder b = shell::default_builder();
    namespace f = shell::facilities;
    b.facility(shell::facility::opener())
        .facility(shell::facility::notification())
        .facility(shell::facility::os())
        .facility(shell::facility::store({"norvel-secrets.json"}))
        .facility(shell::facility::dialog())
        .facility(f::http_facility(setup.http, setup.http_authorizer));
    shell::facilities::ProcessOptions po;
    po.relaunch = [this](shell::App&) -> shell::Result<void> {
      ++restarts;
      return {};
    };
    b.facility(f::process_facility(po));
    f::UpdaterOptions uo;
    uo.client = setup.http;
    uo.executable = setup.executable;
    uo.relaunch = setup.relaunch ? setup.relaunch : [this](shell::App&, const std::filesystem::path& exe) -> shell::Result<void> {
      relaunched = exe;
      return {};
    };
    b.facility(f::updater_facility(uo));
    b.facility(shell::facility::global_shortcut());
    f::AutostartOptions ao;
    ao.launch_arguments = {"--minimise"};
    ao.executable = "/opt/Norvel Suite/norvelsuite";
    b.facility(f::autostart_facility(ao));

    shell::headless::Options options;
    options.paths = shell::AppPaths{dir.path() / "config" / context.identifier, dir.path() / "data" / context.identifier,
                                    dir.path() / "cache", dir.path() / "run"};
    auto built = shell::headless::HeadlessApp::build(std::move(b), std::move(context), options);
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
    if (!built.ok()) return;
    app = std::move(built).value();
    auto started = app->start();
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
  }

  shell::headless::Captured call(std::string_view command, const nlohmann::json& args = nlohmann::json::object(),
                                 int timeout_ms = 60000) {
    auto answer = app->page_call(command, args);
    EXPECT_TRUE(app->pump_until([&] { return answer->done(); }, timeout_ms)) << command << " never answered";
    return *answer;
  }

  // The answer's JSON, failing the test on an error answer.
  nlohmann::json ok(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
    auto a = call(command, args);
    EXPECT_EQ(a.kind, shell::headless::Captured::Kind::Json) << command << ": " << a.text;
    return a.kind == shell::headless::Captured::Kind::Json ? nlohmann::json::parse(a.text) : nlohmann::json();
  }

  std::string error(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
    auto a = call(command, args);
    EXPECT_EQ(a.kind, shell::headless::Captured::Kind::Error) << command << " answered " << a.text;
    return a.text;
  }

  TempDir dir;
  std::unique_ptr<shell::headless::HeadlessApp> app;
  int restarts = 0;
  std::filesystem::path relaunched;
};

}  // namespace testing_support

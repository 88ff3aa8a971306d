// A headless application with the program's three hooks, as `run` installs them.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "invoke_handler.hpp"
#include "run.hpp"
#include "tray.hpp"
#include "window_events.hpp"
#include "shell/headless.hpp"
#include "../platform/temp_folder.hpp"

namespace norvel::testing {

// Context as the program has it: one hidden, undecorated main window and version 1.6.3, which
// platform_info reports. The icon is a uniform 32 by 32 RGBA buffer, 4 bytes per pixel, and is
// left out when with_icon is false.
inline shell::AppContext test_context(bool with_icon = true) {
  static const std::vector<std::uint8_t> icon(32 * 32 * 4, 0x80);
  shell::AppContext context;
  context.product_name = "NorvelSuite";
  context.identifier = "fr.norvelsuite.desktop";
  context.version = {1, 6, 3};
  context.version_text = "1.6.3";
  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.visible = false;
  main.decorations = false;
  context.windows.push_back(main);
  if (with_icon) {
    context.icon_width = 32;
    context.icon_height = 32;
    context.icon_rgba = icon;
  }
  return context;
}

inline shell::Builder program_builder() {
  shell::Builder builder;
  builder.invoke_handler(&norvel::invoke_handler).setup(&norvel::setup_tray).on_window_event(&norvel::on_window_event);
  return builder;
}

class HeadlessProgram : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Every folder lies under the test's own temp folder, so nothing carries over between tests. A
  // failed build stops at the assertion with app unset. Otherwise start()'s result is kept in
  // `started`, which each test asserts first.
  void start(bool tray_host = true, bool with_icon = true) {
    shell::headless::Options options;
    options.paths = shell::AppPaths{dir.path() / "config", dir.path() / "data", dir.path() / "cache", dir.path() / "run"};
    options.tray_host = tray_host;
    auto built = shell::headless::HeadlessApp::build(program_builder(), test_context(with_icon), options);
    ASSERT_TRUE(built.ok()) << built.error();
    app = std::move(built).value();
    started = app->start();
  }

  // Calls a command as the page would and waits for its answer (tasks answer from a worker).
  shell::headless::Captured call(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
    auto answer = app->page_call(command, args);
    // If no answer comes within the wait, a failure is recorded, but the answer is still returned
    // as it stands.
    EXPECT_TRUE(app->pump_until([&] { return answer->done(); }, 60000)) << command << " never answered";
    return *answer;
  }

  // Members are destroyed in reverse order, so app goes before dir, and the folders outlive the
  // app that uses them.
  norvel::testing::TempFolder dir;
  std::unique_ptr<shell::headless::HeadlessApp> app;
  shell::Result<void> started;
};

}  // namespace norvel::testing

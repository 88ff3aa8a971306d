// Every facility through the channel and the program's real capability set: a granted command
// works, a command granted for other systems says so, anything not granted is refused.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "facility_app.hpp"
#include "shell/base64.hpp"

using testing_support::FacilityApp;
using Kind = shell::headless::Captured::Kind;
using nlohmann::json;

namespace {

// Each case goes through the channel and must answer JSON; an expected value of null checks only
// the kind, since the test does not fix that value.
TEST(Capabilities, GrantedCommandsAnswer) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  struct Case {
    std::string command;
    json args;
    json expected;  // null: any JSON answer
  };
  const Case cases[] = {
      {"plugin:app|version", json::object(), "1.6.3"},
      {"plugin:app|name", json::object(), "NorvelSuite"},
      {"plugin:app|identifier", json::object(), "fr.norvelsuite.desktop"},
      {"plugin:app|supports_multiple_windows", json::object(), true},
      {"plugin:app|shell_version", json::object(), nullptr},
      {"plugin:os|platform", json::object(), "linux"},
      {"plugin:os|os_type", json::object(), "linux"},
      {"plugin:os|family", json::object(), "unix"},
      {"plugin:os|exe_extension", json::object(), ""},
      {"plugin:os|arch", json::object(), nullptr},
      {"plugin:os|version", json::object(), nullptr},
      {"plugin:path|join", {{"paths", {"/a", "b/../c", "d"}}}, "/a/c/d"},
      {"plugin:path|basename", {{"path", "/x/rapport.pdf"}, {"ext", ".pdf"}}, "rapport"},
      {"plugin:path|extname", {{"path", "/x/archive.tar.gz"}}, ".gz"},
      {"plugin:path|dirname", {{"path", "/x/y/"}}, "/x"},
      {"plugin:path|is_absolute", {{"path", "x/y"}}, false},
      {"plugin:path|normalize", {{"path", "a//b/./../c/"}}, "a/c/"},
      {"plugin:notification|is_permission_granted", json::object(), true},
      {"plugin:notification|request_permission", json::object(), "granted"},
      {"plugin:notification|permission_state", json::object(), "granted"},
      {"plugin:autostart|is_enabled", json::object(), false},
      {"plugin:window|is_visible", json::object(), nullptr},
      {"plugin:window|is_maximized", json::object(), false},
      {"plugin:window|title", json::object(), nullptr},
      {"plugin:window|get_all_windows", json::object(), json::array({"main"})},
      {"plugin:window|available_monitors", json::object(), nullptr},
      {"plugin:webview|get_all_webviews", json::object(), json::array({{{"label", "main"}, {"windowLabel", "main"}}})},
      {"plugin:webview|webview_position", json::object(), {{"x", 0}, {"y", 0}}},
      {"plugin:resources|close", {{"rid", 99999}}, nullptr},
      {"plugin:http|fetch_cancel", {{"rid", 99999}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto a = f.call(c.command, c.args);
    ASSERT_EQ(a.kind, Kind::Json) << a.text;
    if (!c.expected.is_null()) {
      // The answer text is parsed and compared as a JSON value, so key order and spacing do not
      // matter.
      EXPECT_EQ(json::parse(a.text), c.expected);
    }
  }
  // appData resolves under the fixture's temporary folder: data, then the identifier, then the
  // given path.
  auto dir = f.ok("plugin:path|resolve_directory", {{"directory", "appData"}, {"path", "x.json"}});
  EXPECT_EQ(dir, (f.dir.path() / "data" / "fr.norvelsuite.desktop" / "x.json").string());
}

TEST(Capabilities, WindowActionsOfTheTitleBar) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  // Each title-bar action must leave "window main: <action>" in the journal.
  for (const char* action : {"start_dragging", "minimize", "toggle_maximize", "unmaximize", "maximize", "show", "set_focus",
                             "hide"}) {
    SCOPED_TRACE(action);
    f.ok(std::string("plugin:window|") + action);
    EXPECT_TRUE(f.app->journal().contains(std::string("window main: ") + action)) << action;
  }
  f.ok("plugin:window|set_title", {{"value", "Boîte de réception — NorvelSuite"}});
  // The title set just before is read back unchanged, dash and accents included.
  EXPECT_EQ(f.ok("plugin:window|title"), "Boîte de réception — NorvelSuite");
  // Nothing prevents the close here (the program's handler hides instead), so the window goes.
  f.ok("plugin:window|close");
  // The journal records the close itself.
  EXPECT_TRUE(f.app->journal().contains("window main: close"));
}

TEST(Capabilities, GrantedForOtherSystemsSaysSo) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  // These commands are granted but answer exactly the shell's "not supported" text for this
  // system.
  for (const char* command :
       {"plugin:app|bundle_type", "plugin:app|register_listener", "plugin:menu|new", "plugin:menu|popup", "plugin:tray|new",
        "plugin:tray|set_tooltip", "plugin:notification|create_channel", "plugin:notification|get_active",
        "plugin:window|activity_name", "plugin:window|scene_identifier", "plugin:webview|internal_toggle_devtools"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(f.error(command), shell::not_supported_text(command));
  }
}

TEST(Capabilities, WhatIsNotGrantedIsRefusedBeforeAnyFacility) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  for (const char* command :
       {"plugin:dialog|open", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:opener|open_path",
        "plugin:opener|reveal_item_in_dir", "plugin:os|hostname", "plugin:global-shortcut|register",
        "plugin:global-shortcut|unregister_all", "plugin:window-state|save_window_state", "plugin:window|set_size",
        "plugin:window|set_position", "plugin:window|set_decorations", "plugin:window|create",
        "plugin:webview|create_webview_window", "plugin:webview|set_webview_size", "plugin:app|set_app_theme",
        "plugin:app|remove_data_store", "plugin:nothing|here"}) {
    SCOPED_TRACE(command);
    // The refusal comes before any facility runs, which the journal checks below confirm: no
    // dialog opened and no window resized.
    EXPECT_NE(f.error(command).find("n’est pas autorisée"), std::string::npos);
  }
  EXPECT_FALSE(f.app->journal().contains("dialog open"));
  EXPECT_FALSE(f.app->journal().contains("window main: size"));
}

TEST(Capabilities, OpenerScopeAndArguments) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  // URLs with these schemes are refused by the opener's scope.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://serveur/partage", "data:text/html,x"}) {
    SCOPED_TRACE(url);
    EXPECT_NE(f.error("plugin:opener|open_url", {{"url", url}}).find("n’est pas autorisée"), std::string::npos);
  }
  // Naming a program to open the URL with is refused, and the error mentions the program.
  EXPECT_NE(f.error("plugin:opener|open_url", {{"url", "https://example.org"}, {"with", "/bin/sh"}}).find("programme"),
            std::string::npos);
  EXPECT_NE(f.error("plugin:opener|open_url", json::object()).find("url"), std::string::npos);
}

TEST(Capabilities, DialogsAnswerWhatTheUserChose) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  // The queued answer is used by the next save dialog; the second save finds nothing queued and
  // answers null.
  f.app->queue_save_answer(std::string("/home/u/Documents/facture.pdf"));
  EXPECT_EQ(f.ok("plugin:dialog|save", {{"options", {{"defaultPath", "facture.pdf"},
                                                     {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}}}}),
            "/home/u/Documents/facture.pdf");
  EXPECT_EQ(f.ok("plugin:dialog|save", {{"options", json::object()}}), nullptr);  // cancelled
  f.app->queue_message_answer(shell::MessageAnswer::Ok);
  EXPECT_EQ(f.ok("plugin:dialog|message", {{"message", "Enregistré."}, {"kind", "info"}}), "Ok");
  EXPECT_TRUE(f.app->journal().contains("dialog message: Enregistré."));
  // An unknown kind is refused, and the error names the kind argument.
  EXPECT_NE(f.error("plugin:dialog|message", {{"message", "x"}, {"kind", "loud"}}).find("kind"), std::string::npos);
}

TEST(Capabilities, ImagesAsResources) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  // 2 x 1 pixels.
  auto rid = f.ok("plugin:image|new", {{"rgba", "AQIDBAUGBwg="}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid.is_number());
  EXPECT_EQ(f.ok("plugin:image|size", {{"rid", rid}}), (json{{"width", 2}, {"height", 1}}));
  auto px = f.call("plugin:image|rgba", {{"rid", rid}});
  // rgba answers raw bytes, not JSON, and they are the bytes given to new.
  ASSERT_EQ(px.kind, Kind::Bytes);
  EXPECT_EQ(px.bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Pixel data that is not width × height × 4 bytes long is refused, and the error gives the size
  // "2 × 1".
  EXPECT_NE(f.error("plugin:image|new", {{"rgba", "AQID"}, {"width", 2}, {"height", 1}}).find("2 × 1"), std::string::npos);
  EXPECT_NE(f.error("plugin:image|from_bytes", {{"bytes", "bm90IGFuIGltYWdl"}}).find("image"), std::string::npos);
  EXPECT_NE(f.error("plugin:image|from_path", {{"path", "/etc/passwd"}}).find("pas autorisée"), std::string::npos);
  f.ok("plugin:resources|close", {{"rid", rid}});
  // Once closed, the rid is unknown to the image commands.
  EXPECT_NE(f.error("plugin:image|size", {{"rid", rid}}).find("inconnu"), std::string::npos);
  // A rid of another kind is no image.
  auto store = f.ok("plugin:store|load", {{"path", "s.json"}});
  // A store's rid is just as unknown to them, so rids are checked per kind.
  EXPECT_NE(f.error("plugin:image|size", {{"rid", store}}).find("inconnu"), std::string::npos);
}

// A PNG of one colour: a few kilobytes that decode to width × height × 4 bytes of pixels.
std::string plain_png_base64(int width, int height) {
  // RGBA at 8 bits per channel, filled with one colour so the PNG compresses well below the size
  // of its pixels.
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pix, 0x336699ff);
  gchar* data = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pix, &data, &size, "png", nullptr, nullptr);
  g_object_unref(pix);
  // A failed save is reported through EXPECT, but the function still encodes whatever size holds
  // and returns it.
  EXPECT_TRUE(saved);
  std::string out = shell::base64_encode(std::string_view(data, size));
  g_free(data);
  return out;
}

// Images the page makes and never closes are bounded: past 128 MiB of pixels held a new one is
// refused, and closing one makes room again.
TEST(Capabilities, ImagesHeldAtOnceAreBounded) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  // 4096 × 4096 × 4 = 64 MiB once decoded, while the PNG itself must stay under 1 MiB, so any
  // refusal comes from the decoded size rather than from the input.
  const std::string png = plain_png_base64(4096, 4096);  // 64 MiB of pixels once decoded
  ASSERT_LT(png.size(), std::size_t{1} << 20);
  std::vector<json> held;
  for (int i = 0; i < 2; ++i) held.push_back(f.ok("plugin:image|from_bytes", {{"bytes", png}}));
  // Two images hold 128 MiB, so a third one goes past the bound and is refused.
  EXPECT_NE(f.error("plugin:image|from_bytes", {{"bytes", png}}).find("trop de mémoire"), std::string::npos);
  // One pixel more by the other command is refused too.
  EXPECT_NE(f.error("plugin:image|new", {{"rgba", "AQIDBA=="}, {"width", 1}, {"height", 1}}).find("trop de mémoire"),
            std::string::npos);
  // Closing one image frees 64 MiB, so the same PNG is accepted again.
  f.ok("plugin:resources|close", {{"rid", held[0]}});
  auto again = f.ok("plugin:image|from_bytes", {{"bytes", png}});
  EXPECT_EQ(f.ok("plugin:image|size", {{"rid", again}}), (json{{"width", 4096}, {"height", 4096}}));
}

TEST(Capabilities, ProcessExitAndRestart) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  // The fixture counts restarts; a restart does not request an exit.
  f.ok("plugin:process|restart");
  EXPECT_EQ(f.restarts, 1);
  // A code given as text is refused, and the error names the code argument.
  EXPECT_NE(f.error("plugin:process|exit", {{"code", "zéro"}}).find("code"), std::string::npos);
  f.ok("plugin:process|exit", {{"code", 3}});
  EXPECT_TRUE(f.app->exit_requested());
  EXPECT_EQ(f.app->exit_code(), 3);
}

}  // namespace

namespace {

// Every command the capability set grants reaches a facility that knows it: none falls through
// to the shell's "no such command" answer.
TEST(Capabilities, EveryGrantedCommandHasAnAnswer) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  std::size_t asked = 0;
  // Every grant is called with empty arguments; an error answer is accepted as long as it is not
  // the shell's "command not found" text.
  for (const auto& g : f.app->context().capability.grants) {
    const std::string name = "plugin:" + g.facility + "|" + g.command;
    // The event group is the application's own; these two would go out to the network or end
    // the window the other calls need.
    if (g.facility == "event" || name == "plugin:updater|check" || name == "plugin:window|close") continue;
    SCOPED_TRACE(name);
    auto a = f.call(name, json::object());
    // Each call must have finished and answered, whatever its kind.
    EXPECT_TRUE(a.done());
    if (a.kind == Kind::Error) {
      EXPECT_NE(a.text, shell::command_not_found_text(name));
    }
    ++asked;
  }
  // More than 140 calls made shows the loop really went through the capability set and did not
  // pass over an empty one.
  EXPECT_GT(asked, 140u);
}

}  // namespace

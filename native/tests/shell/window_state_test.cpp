// The window-state file: applied when the window is created, written on exit, in the file's
// own key order; a first start, a corrupt file or an empty default entry show the window.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.hpp"
#include "shell/facilities.hpp"

namespace shell {
namespace {

using headless::HeadlessApp;

// Each test gets a fresh temporary folder, so the state file at config/.window-state.json starts
// absent and nothing carries over between tests.
struct WindowStateTest : ::testing::Test {
  testing::TempDir dir;
  std::filesystem::path file() const { return dir.path() / "config" / ".window-state.json"; }

  // Creates the config folder first, since on a first start it does not exist yet; the ofstream is
  // a temporary, so the text is flushed and closed before the statement ends.
  void write(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }
  std::string read() const {
    std::ifstream in(file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Builds an app with only the window-state facility; when monitors are given they replace the
  // default ones. start() is run because the saved state is applied at window creation.
  std::unique_ptr<HeadlessApp> start(std::optional<std::vector<Monitor>> monitors = std::nullopt) {
    Builder b;
    b.facility(facility::window_state({}));
    auto options = testing::options_in(dir.path());
    if (monitors) options.monitors = *monitors;
    auto app = HeadlessApp::build(std::move(b), testing::small_context(), options);
    EXPECT_TRUE(app.ok());
    EXPECT_TRUE((*app)->start().ok());
    return std::move(app).value();
  }
  // One "main" entry with a fixed 1000x700 size, zero previous position and decorated false, in
  // the key order the exit writes. For example, entry(false, 100, 50, true) saves x 100, y 50,
  // maximized true, visible false.
  static std::string entry(bool visible, int x = 100, int y = 50, bool maximized = false) {
    return R"({"main":{"width":1000,"height":700,"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) +
           R"(,"prev_x":0,"prev_y":0,"maximized":)" + (maximized ? "true" : "false") + R"(,"visible":)" +
           (visible ? "true" : "false") + R"(,"decorated":false,"fullscreen":false}})";
  }
};

TEST_F(WindowStateTest, WhenTheWindowIsShownAtCreation) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    bool shown;
  };
  const Case cases[] = {
      {"first start", std::nullopt, true},
      {"saved visible", entry(true), true},
      {"saved hidden", entry(false), false},
      {"the empty default entry",
       R"({"main":{"width":0,"height":0,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
       true},
      {"a corrupt file", "{\"main\":{\"width\":", true},
      {"an entry with a wrong type", R"({"main":{"width":"1000"}})", true},
      {"another window only", R"({"other":{"width":1}})", true},
  };
  // The file is removed before each case, so a case without a file really is a first start and not
  // the previous case's file.
  for (const auto& c : cases) {
    std::filesystem::remove(file());
    if (c.file) write(*c.file);
    auto app = start();
    const auto s = app->window("main")->state();
    EXPECT_EQ(s.visible, c.shown) << c.what;
    // A window shown at creation is also focused, so focus follows the same expectation as
    // visibility.
    EXPECT_EQ(s.focused, c.shown) << c.what;
  }
}

TEST_F(WindowStateTest, RestoresGeometryAndSkipsAPositionOffEveryMonitor) {
  write(entry(false, 100, 50, true));
  auto app = start();
  auto s = app->window("main")->state();
  EXPECT_EQ(s.inner_size, (PhysicalSize{1000, 700}));
  EXPECT_EQ(s.outer_position, (PhysicalPosition{100, 50}));
  EXPECT_TRUE(s.maximized);
  EXPECT_FALSE(s.decorated);

  // At x 5000 the saved position lies off every monitor: the size is still applied, but no
  // position line may appear in the journal.
  write(entry(true, 5000, 50));
  auto moved_away = start();
  EXPECT_TRUE(moved_away->journal().contains("window main: size 1000x700"));
  for (const auto& line : moved_away->journal().lines) EXPECT_FALSE(line.starts_with("window main: position")) << line;
}

// A state saved on a larger screen, or partly off its monitor, opens inside the work area of
// the monitor it lies on (a panel along the top of the first one), or of the one it opens on.
TEST_F(WindowStateTest, ARestoredWindowStaysInsideItsMonitorsWorkArea) {
  // The first monitor is 1280x800 with a work area from y 32 of height 768 (a panel along the
  // top); the second, at x 1280, is 1024x700 and its work area is the whole screen.
  const std::vector<Monitor> screens = {Monitor{"laptop", {0, 0}, {1280, 800}, {0, 32}, {1280, 768}, 1.0},
                                        Monitor{"side", {1280, 0}, {1024, 700}, {1280, 0}, {1024, 700}, 1.0}};
  auto saved = [](int x, int y, int width, int height) {
    return R"({"main":{"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) + R"(,"x":)" +
           std::to_string(x) + R"(,"y":)" + std::to_string(y) +
           R"(,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":false,"fullscreen":false}})";
  };
  struct Case {
    const char* what;
    std::string file;
    PhysicalSize size;
    std::optional<PhysicalPosition> position;  // none: left to the window's own centring
  };
  // Traced cases: x 600 plus width 1000 ends at 1600, past 1280, so x becomes 1280 - 1000 = 280. y
  // 300 plus height 700 ends at 1000, past the work area's bottom at 32 + 768 = 800, so y becomes
  // 100. y 5 lies under the panel, so it becomes 32. On the second monitor the width 1360 shrinks
  // to 1024.
  const Case cases[] = {
      {"fits as saved", saved(100, 50, 1000, 700), {1000, 700}, PhysicalPosition{100, 50}},
      {"saved on a 1920 px screen", saved(0, 0, 1360, 860), {1280, 768}, PhysicalPosition{0, 32}},
      {"past the right edge", saved(600, 100, 1000, 700), {1000, 700}, PhysicalPosition{280, 100}},
      {"past the bottom edge", saved(100, 300, 1000, 700), {1000, 700}, PhysicalPosition{100, 100}},
      {"under the panel", saved(10, 5, 1000, 700), {1000, 700}, PhysicalPosition{10, 32}},
      {"on the second monitor, too wide for it", saved(1500, 20, 1360, 600), {1024, 600}, PhysicalPosition{1280, 20}},
      {"off every monitor", saved(5000, 50, 1360, 860), {1280, 768}, std::nullopt},
  };
  for (const auto& c : cases) {
    write(c.file);
    auto app = start(screens);
    const auto s = app->window("main")->state();
    EXPECT_EQ(s.inner_size, c.size) << c.what;
    if (c.position) {
      EXPECT_EQ(s.outer_position, *c.position) << c.what;
    }
    // A position line in the journal must appear exactly when a position is expected, so the
    // centring case moves nothing.
    bool moved = false;
    for (const auto& line : app->journal().lines) moved = moved || line.starts_with("window main: position");
    EXPECT_EQ(moved, c.position.has_value()) << c.what;
  }
}

// The inner scope ends the first app before the file is read and the app is started again.
TEST_F(WindowStateTest, ExitWritesEveryFieldInOrderAndAHiddenWindowStaysHiddenNextTime) {
  {
    auto app = start();  // first start: shown
    auto* w = app->headless_window("main");
    w->raw_state().inner_size = {1200, 800};
    w->raw_state().outer_position = {40, 30};
    (void)w->hide();
    // exit() only requests the exit; the state is written while pump() processes it.
    app->exit(0);
    app->pump();
  }
  const std::string text = read();
  EXPECT_EQ(text,
            R"({"main":{"width":1200,"height":800,"x":40,"y":30,"prev_x":0,"prev_y":0,"maximized":false,"visible":false,"decorated":false,"fullscreen":false}})");
  // No ".tmp" sibling may remain once the write is done.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
  auto again = start();
  EXPECT_FALSE(again->window("main")->state().visible);
}

// While maximised the window takes 1920x1040 at 0,0, yet the saved width and x stay 1000 and 100,
// the geometry to come back to; only maximized records the change.
TEST_F(WindowStateTest, AMaximisedWindowKeepsTheGeometryToComeBackTo) {
  write(entry(true, 100, 50));
  auto app = start();
  auto* w = app->headless_window("main");
  (void)w->set_maximized(true);
  w->raw_state().inner_size = {1920, 1040};
  w->raw_state().outer_position = {0, 0};
  app->exit(0);
  app->pump();
  auto saved = nlohmann::json::parse(read())["main"];
  EXPECT_EQ(saved["width"], 1000);
  EXPECT_EQ(saved["x"], 100);
  EXPECT_EQ(saved["maximized"], true);
}

}  // namespace
}  // namespace shell

#include <filesystem>

#include <gtest/gtest.h>

#include "headless_fixture.hpp"
#include "platform/paths.hpp"
#include "tray.hpp"

namespace {

namespace fs = std::filesystem;
using norvel::testing::HeadlessProgram;

std::vector<std::pair<std::string, nlohmann::json>> events_named(shell::headless::HeadlessApp& app,
                                                                 std::string_view prefix) {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  for (auto& event : app.page_events())
    if (event.first.rfind(prefix, 0) == 0) out.push_back(event);
  return out;
}

// Writes the raw state directly rather than going through a command, so each case starts from a
// hidden, minimized and unfocused window whatever the previous case left.
void hide(shell::headless::HeadlessApp& app) {
  auto* main = app.headless_window("main");
  main->raw_state().visible = false;
  main->raw_state().minimized = true;
  main->raw_state().focused = false;
}

// All three must hold; a window that is visible but unfocused counts as not shown.
bool shown(shell::headless::HeadlessApp& app) {
  const auto state = app.headless_window("main")->state();
  return state.visible && !state.minimized && state.focused;
}

TEST_F(HeadlessProgram, TrayIconAndMenu) {
  ASSERT_TRUE(started.ok()) << started.error();
  auto* tray = app->headless_tray("main");
  ASSERT_NE(tray, nullptr);
  const auto& config = tray->config();
  EXPECT_EQ(config.tooltip, "NorvelSuite");
  EXPECT_FALSE(config.menu_on_left_click);
  EXPECT_EQ(config.icon.width, 32u);
  std::vector<std::string> menu;
  // Separators become "---", so the comparison checks both the order of the entries and where the
  // separators fall.
  for (const auto& entry : config.menu) menu.push_back(entry.separator ? "---" : entry.id + "=" + entry.label);
  EXPECT_EQ(menu, (std::vector<std::string>{"open=Ouvrir NorvelSuite", "---", "new_mail=Nouveau message",
                                            "new_task=Nouvelle tâche", "search=Rechercher…", "---",
                                            "quit=Quitter"}));
}

TEST_F(HeadlessProgram, QuickActionsShowTheWindowThenTellThePage) {
  ASSERT_TRUE(started.ok()) << started.error();
  // Hiding before each item means a shown window after pump proves that this item brought it back.
  for (std::string item : {"new_mail", "new_task", "search"}) {
    hide(*app);
    app->system_tray_menu("main", item);
    app->pump();
    EXPECT_TRUE(shown(*app)) << item;
  }
  auto events = events_named(*app, "norvel://");
  ASSERT_EQ(events.size(), 3u);
  // The first event is checked whole, name included; the other two are checked by payload only.
  EXPECT_EQ(events[0], (std::pair<std::string, nlohmann::json>{"norvel://tray-action", "new_mail"}));
  EXPECT_EQ(events[1].second, "new_task");
  EXPECT_EQ(events[2].second, "search");
}

TEST_F(HeadlessProgram, OpenShowsWithoutAnEvent) {
  ASSERT_TRUE(started.ok()) << started.error();
  hide(*app);
  app->system_tray_menu("main", "open");
  app->pump();
  EXPECT_TRUE(shown(*app));
  EXPECT_TRUE(events_named(*app, "norvel://").empty());
  EXPECT_FALSE(app->exit_requested());
}

// « Quitter » asks the page first, which answers at once when nothing typed would be lost, holds
// the quit while its question is on screen, or never answers (hung, failed, not loaded).
TEST_F(HeadlessProgram, QuitAsksThePageAndEndsWithZeroOnceAnsweredOrUnanswered) {
  ASSERT_TRUE(started.ok()) << started.error();
  // « retenu » true means the page is holding the quit while its question is on screen; false lets
  // it go.
  const nlohmann::json held = {{"retenu", true}}, free = {{"retenu", false}};
  struct Case {
    const char* name;
    std::vector<nlohmann::json> answers;  // the page's, in order, before the time is up
    bool ends_before_the_time;            // without waiting for the page's delay
    bool shown;                           // the window came up (the question is in it)
  } cases[] = {
      {"nothing typed", {free}, true, false},
      {"no answer", {}, false, false},
      {"a question, then let go", {held, free}, true, true},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh program, since a finished case leaves exit_requested set.
    SetUp();
    ASSERT_TRUE(started.ok()) << started.error();
    hide(*app);
    app->system_tray_menu("main", "quit");
    app->pump();
    // The quit must wait for the page, so pump alone never ends the program.
    EXPECT_FALSE(app->exit_requested()) << c.name << ": ended before the page could answer";
    auto events = events_named(*app, "norvel://");
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0], (std::pair<std::string, nlohmann::json>{"norvel://quit-requested", nullptr})) << c.name;
    for (const auto& answer : c.answers) EXPECT_EQ(call("quitter", answer).kind, shell::headless::Captured::Kind::Json) << c.name;
    EXPECT_EQ(app->exit_requested(), c.ends_before_the_time) << c.name;
    EXPECT_EQ(shown(*app), c.shown) << c.name;
    // fire_timers is the page's time running out, and every case must then end with code 0,
    // including the case where the page never answered.
    app->fire_timers();
    EXPECT_TRUE(app->exit_requested()) << c.name;
    EXPECT_EQ(app->exit_code(), 0) << c.name;
  }
}

TEST_F(HeadlessProgram, AQuestionOnScreenKeepsTheProgramUntilTheUserAnswers) {
  ASSERT_TRUE(started.ok()) << started.error();
  hide(*app);
  app->system_tray_menu("main", "quit");
  app->pump();
  call("quitter", {{"retenu", true}});
  EXPECT_TRUE(shown(*app));
  // The user takes their time, then keeps their message: nothing ends the program.
  app->fire_timers();
  // Once the page has held the quit, the timer running out no longer ends the program.
  EXPECT_FALSE(app->exit_requested());
  // « Quitter » again, and the page, busy, says nothing this time: the program ends.
  app->system_tray_menu("main", "quit");
  app->pump();
  EXPECT_FALSE(app->exit_requested());
  // The second « Quitter » asks the page again, so the event appears twice in the record.
  EXPECT_EQ(events_named(*app, "norvel://quit-requested").size(), 2u);
  app->fire_timers();
  EXPECT_TRUE(app->exit_requested());
}

TEST_F(HeadlessProgram, IconEvents) {
  ASSERT_TRUE(started.ok()) << started.error();
  using K = shell::TrayIconEventKind;
  // Each kind is paired with whether it must bring the window back: only a double-click and
  // Activate do.
  const std::pair<K, bool> cases[] = {{K::Click, false}, {K::Enter, false}, {K::Move, false}, {K::Leave, false},
                                      {K::DoubleClick, true}, {K::Activate, true}};
  for (auto [kind, shows] : cases) {
    // Both buttons are tried, so the outcome must not depend on which one was pressed.
    for (auto button : {shell::MouseButton::Left, shell::MouseButton::Right}) {
      hide(*app);
      app->system_tray_icon("main", shell::TrayIconEvent{kind, button, {}});
      app->pump();
      EXPECT_EQ(shown(*app), shows) << static_cast<int>(kind);
    }
  }
  // Icon events only show the window; none of them is forwarded to the page.
  EXPECT_TRUE(events_named(*app, "norvel://").empty());
}

TEST_F(HeadlessProgram, CloseHidesIntoTheTray) {
  ASSERT_TRUE(started.ok()) << started.error();
  // Starting visible makes the hiding done by the close observable.
  app->headless_window("main")->raw_state().visible = true;
  app->system_window_event("main", shell::WindowEvent(shell::WindowEventKind::CloseRequested));
  app->pump();
  ASSERT_NE(app->headless_window("main"), nullptr);
  EXPECT_FALSE(app->headless_window("main")->state().visible);
  EXPECT_FALSE(app->exit_requested());
  auto events = events_named(*app, "norvel://");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "norvel://close-requested");
  EXPECT_TRUE(events[0].second.is_null());
}

// Without a tray host there is nowhere to hide, so a close becomes the same quit request as the
// menu's « Quitter » and ends only once the page lets go.
TEST_F(HeadlessProgram, CloseWithoutATrayHostEndsTheProgramOnceThePageLetsGo) {
  ASSERT_TRUE(started.ok()) << started.error();
  app->set_tray_host(false);
  app->system_window_event("main", shell::WindowEvent(shell::WindowEventKind::CloseRequested));
  app->pump();
  EXPECT_FALSE(app->exit_requested());
  auto events = events_named(*app, "norvel://");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "norvel://quit-requested");
  call("quitter", {{"retenu", false}});
  EXPECT_TRUE(app->exit_requested());
  EXPECT_EQ(app->exit_code(), 0);
}

TEST_F(HeadlessProgram, DroppedPathsAreChosenBeforeThePageAsks) {
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string a = dir.write("drop/a.txt", "a");
  const std::string b = dir.write("drop/b.txt", "b");
  fs::create_directory(dir.path() / "drop/Photos");
  const std::string hovered = dir.write("drop/hovered.txt", "h");

  // The hovered path reaches the program only through DragEnter followed by DragLeave, never
  // through a drop.
  shell::WindowEvent enter(shell::WindowEventKind::DragEnter);
  enter.paths = {hovered};
  app->system_window_event("main", enter);
  app->system_window_event("main", shell::WindowEvent(shell::WindowEventKind::DragLeave));
  shell::WindowEvent drop(shell::WindowEventKind::DragDrop);
  drop.paths = {a, b, dir / "drop/Photos"};
  app->system_window_event("main", drop);
  app->pump();

  // Only paths that arrived in the DragDrop event are accepted by check_chosen_path; the hovered
  // one is not.
  for (const auto& path : {a, b, dir / "drop/Photos"}) EXPECT_TRUE(norvel::platform::check_chosen_path(path).ok()) << path;
  EXPECT_FALSE(norvel::platform::check_chosen_path(hovered).ok());
  // The dropped folder is accepted as a chosen path, yet the upload command still refuses it with
  // this message.
  EXPECT_EQ(call("file_info_for_upload", {{"path", dir / "drop/Photos"}}).text,
            "« Photos » est un dossier. Déposez des fichiers, pas des dossiers.");
}

class HeadlessProgramWithoutIcon : public HeadlessProgram {
 protected:
  // Starts with other flags than the base fixture; the test below shows that this start fails over
  // the default icon.
  void SetUp() override { start(true, false); }
};

TEST_F(HeadlessProgramWithoutIcon, DoesNotStart) {
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().find("icône par défaut"), std::string::npos) << started.error();
}

}  // namespace

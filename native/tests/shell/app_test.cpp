// The application's life on the headless backend: facilities in order, the three hooks, window
// events, the exit sequence, dialogs from worker threads, and `run`'s own builder.
#include <gtest/gtest.h>

#include <thread>

#include "fixture.hpp"
#include "run.hpp"
#include "shell/dialog.hpp"

namespace shell {
namespace {

using headless::HeadlessApp;

// Shared by every Recording and the setup hook, so one vector shows the order of events across
// facilities.
struct Log {
  std::vector<std::string> lines;
  void add(std::string s) { lines.push_back(std::move(s)); }
};

// A facility that logs each hook under its name. Init picks whether init succeeds, fails with a
// fixed message, or asks the app to exit.
class Recording final : public Facility {
 public:
  enum class Init { Ok, Fail, Exit };
  Recording(std::string name, Log& log, Init init = Init::Ok) : Facility(std::move(name)), log_(log), init_(init) {}
  Result<void> init(App& app) override {
    log_.add("init " + name());
    if (init_ == Init::Fail) return Err{"pas de chance"};
    if (init_ == Init::Exit) app.exit(0);
    return {};
  }
  void window_created(App&, Window& w) override { log_.add("created " + name() + " " + w.label()); }
  void window_event(App&, Window& w, const WindowEvent& e) override {
    if (e.kind() == WindowEventKind::CloseRequested) log_.add("close " + name() + " " + w.label());
  }
  void exiting(App&, int code) override { log_.add("exiting " + name() + " " + std::to_string(code)); }

 private:
  Log& log_;
  Init init_;
};

struct Life : ::testing::Test {
  testing::TempDir dir;
  Log log;

  Result<std::unique_ptr<HeadlessApp>> build(Builder b, headless::Options o) {
    return HeadlessApp::build(std::move(b), testing::small_context(), std::move(o));
  }
  // The core "window" plus three facilities in registration order. Only the second, "opener",
  // takes the chosen Init. Setup records whether main exists when it runs.
  Builder three(Recording::Init second = Recording::Init::Ok) {
    Builder b;
    b.core(std::make_unique<Recording>("window", log));
    b.facility(std::make_unique<Recording>("single-instance", log));
    b.facility(std::make_unique<Recording>("opener", log, second));
    b.facility(std::make_unique<Recording>("window-state", log));
    b.setup([this](App& app) -> Result<void> {
      log.add(std::string("setup, window ") + (app.window("main") ? "exists" : "missing"));
      return {};
    });
    return b;
  }
};

// Build inits the facilities first, then the core, and makes no window. Start creates main, tells
// each facility in the same order, then runs setup. The journal shows the page load after
// creation.
TEST_F(Life, FacilitiesInitInRegistrationOrderThenCoreGroupsThenWindowsSetupAndPage) {
  auto app = build(three(), testing::options_in(dir.path()));
  ASSERT_TRUE(app.ok()) << app.error();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"init single-instance", "init opener", "init window-state", "init window"}));
  EXPECT_EQ((*app)->window("main"), nullptr);  // no window before the loop's start
  ASSERT_TRUE((*app)->start().ok());
  // The first four lines are the inits checked above.
  EXPECT_EQ(std::vector<std::string>(log.lines.begin() + 4, log.lines.end()),
            (std::vector<std::string>{"created single-instance main", "created opener main", "created window-state main",
                                      "created window main", "setup, window exists"}));
  const auto& j = (*app)->journal().lines;
  auto created = std::find(j.begin(), j.end(), "window main: created");
  auto loaded = std::find(j.begin(), j.end(), "window main: load index.html");
  ASSERT_NE(created, j.end());
  ASSERT_NE(loaded, j.end());
  EXPECT_LT(created, loaded);
  EXPECT_FALSE((*app)->headless_window("main")->state().visible);  // created hidden
}

// When opener asks to exit, window-state and the core never init. start still succeeds but makes
// no window.
TEST_F(Life, AnExitDuringInitStopsTheStartBeforeAnyLaterFacilityOrWindow) {
  auto app = build(three(Recording::Init::Exit), testing::options_in(dir.path()));
  ASSERT_TRUE(app.ok()) << app.error();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"init single-instance", "init opener"}));
  EXPECT_TRUE((*app)->exit_requested());
  EXPECT_EQ((*app)->exit_code(), 0);
  ASSERT_TRUE((*app)->start().ok());
  EXPECT_EQ((*app)->window("main"), nullptr);
}

// Three failure points: a failing init fails build and names the facility, a failed window
// creation fails start and names main, and setup's error text reaches start's error.
TEST_F(Life, FailuresOfStartUpNameWhatFailed) {
  auto failed = build(three(Recording::Init::Fail), testing::options_in(dir.path()));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("« opener »"), std::string::npos) << failed.error();
  EXPECT_NE(failed.error().find("pas de chance"), std::string::npos);

  auto o = testing::options_in(dir.path());
  o.fail_window_creation = true;
  auto no_window = build(three(), o);
  ASSERT_TRUE(no_window.ok());
  auto r = (*no_window)->start();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("« main »"), std::string::npos) << r.error();

  Builder b;
  b.setup([](App&) -> Result<void> { return Err{"icône par défaut absente"}; });
  auto bad_setup = build(std::move(b), testing::options_in(dir.path()));
  ASSERT_TRUE(bad_setup.ok());
  auto s = (*bad_setup)->start();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("icône par défaut absente"), std::string::npos) << s.error();
}

TEST_F(Life, ExitRunsEachInitialisedFacilityOnceOnTheUiThread) {
  auto app = build(three(), testing::options_in(dir.path()));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE((*app)->start().ok());
  log.lines.clear();
  // An exit requested from another thread runs no hooks at once. pump runs them on this thread
  // with the first code, 3, and the later prepare_exit adds nothing.
  std::thread([&] { (*app)->exit(3); }).join();
  (*app)->exit(4);  // only the first request counts
  EXPECT_TRUE(log.lines.empty());
  (*app)->pump();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"exiting single-instance 3", "exiting opener 3", "exiting window-state 3",
                                                 "exiting window 3"}));
  EXPECT_TRUE((*app)->journal().contains("loop: quit"));
  (*app)->prepare_exit(3);
  EXPECT_EQ(log.lines.size(), 4u);
}

// The program's handler runs first. When it prevents the close, main stays but is hidden. Without
// prevention, closing main removes it and requests exit.
TEST_F(Life, ACloseTheHandlerPreventsKeepsTheWindowAndOneItDoesNotEndsTheProgram) {
  bool prevent = true;
  Builder b = three();
  b.on_window_event([&](Window& w, WindowEvent& e) {
    if (e.kind() != WindowEventKind::CloseRequested) return;
    log.add("handler " + w.label());
    if (prevent) {
      e.prevent_close();
      (void)w.hide();
    }
  });
  auto app = build(std::move(b), testing::options_in(dir.path()));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE((*app)->start().ok());
  log.lines.clear();
  (*app)->system_window_event("main", WindowEvent(WindowEventKind::CloseRequested));
  // The program's handler runs before the facilities see the event.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"handler main", "close single-instance main", "close opener main",
                                                 "close window-state main", "close window main"}));
  ASSERT_NE((*app)->window("main"), nullptr);
  EXPECT_FALSE((*app)->window("main")->state().visible);

  prevent = false;
  (void)(*app)->window("main")->close();
  EXPECT_EQ((*app)->window("main"), nullptr);
  EXPECT_TRUE((*app)->exit_requested());
}

TEST_F(Life, DroppedPathsReachTheHandlerBeforeThePageHearsOfThem) {
  std::size_t events_seen_by_handler = 99;
  HeadlessApp* raw = nullptr;
  Builder b;
  b.on_window_event([&](Window&, WindowEvent& e) {
    if (e.kind() == WindowEventKind::DragDrop) events_seen_by_handler = raw->page_events().size();
  });
  auto app = build(std::move(b), testing::options_in(dir.path()));
  ASSERT_TRUE(app.ok());
  raw = app->get();
  ASSERT_TRUE(raw->start().ok());
  WindowEvent drop(WindowEventKind::DragDrop);
  drop.paths = {"/tmp/a.pdf", "/tmp/dossier"};
  drop.position = {10, 20};
  raw->system_window_event("main", drop);
  EXPECT_EQ(events_seen_by_handler, 0u);
  auto events = raw->page_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "shell://drag-drop");
  EXPECT_EQ(events[0].second["paths"], nlohmann::json({"/tmp/a.pdf", "/tmp/dossier"}));
}

TEST_F(Life, DialogsFromAWorkerThreadWaitForTheUiThread) {
  auto app = build(Builder{}, testing::options_in(dir.path()));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE((*app)->start().ok());
  HeadlessApp& a = **app;
  // One queued answer serves the first dialog. The second finds none and returns ok with no paths.
  // pump_until runs the UI side so the worker's blocking calls get answers.
  a.queue_open_answer(std::vector<std::string>{"/tmp/x.pdf"});

  std::optional<Result<PickedPaths>> picked, cancelled;
  std::thread worker([&] {
    picked.emplace(open_dialog_blocking(a, {}));
    cancelled.emplace(open_dialog_blocking(a, {}));  // nothing queued: the user cancels
  });
  ASSERT_TRUE(a.pump_until([&] { return cancelled.has_value(); }));
  worker.join();
  ASSERT_TRUE(picked->ok());
  EXPECT_EQ(**picked, (std::vector<std::string>{"/tmp/x.pdf"}));
  ASSERT_TRUE(cancelled->ok());
  EXPECT_FALSE(cancelled->value().has_value());

  // On the UI thread it would wait for itself.
  EXPECT_FALSE(open_dialog_blocking(a, {}).ok());
}

TEST(RunBuilder, TheTwelveFacilitiesInOrderThenTheHooks) {
  // make_builder must register exactly these twelve facilities in this order and set all three
  // hooks. The core groups are checked only for presence.
  Builder b = norvel::make_builder();
  std::vector<std::string> names;
  for (const auto& f : b.facilities()) names.push_back(f->name());
  EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "opener", "notification", "os", "store", "dialog", "http",
                                              "process", "updater", "window-state", "global-shortcut", "autostart"}));
  EXPECT_TRUE(b.invoke_handler());
  EXPECT_TRUE(b.setup());
  EXPECT_TRUE(b.on_window_event());
  std::vector<std::string> core;
  for (const auto& f : b.core()) core.push_back(f->name());
  for (const char* group : {"app", "window", "webview", "path"})
    EXPECT_NE(std::find(core.begin(), core.end(), group), core.end()) << group;
}

TEST(SecondInstance, BringsMainForwardInOrderAndIgnoresMissingWindow) {
  testing::TempDir dir;
  auto app = HeadlessApp::build(Builder{}, testing::small_context(), testing::options_in(dir.path()));
  ASSERT_TRUE(app.ok());
  // Before start there is no main window, so nothing is logged. Afterwards a minimised main is
  // shown, unminimised and focused, in that order.
  norvel::on_second_instance(**app, {"norvelsuite", "--minimise"}, "/");  // before the window: nothing
  EXPECT_TRUE((*app)->journal().lines.empty());
  ASSERT_TRUE((*app)->start().ok());
  (void)(*app)->window("main")->minimize();
  (*app)->journal().lines.clear();
  norvel::on_second_instance(**app, {"norvelsuite", "--x"}, "/tmp");
  EXPECT_EQ((*app)->journal().lines,
            (std::vector<std::string>{"window main: show", "window main: unminimize", "window main: set_focus"}));
  const auto s = (*app)->window("main")->state();
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.minimized);
  EXPECT_TRUE(s.focused);
}

}  // namespace
}  // namespace shell

// An in-process backend with the shell's interface, for tests: windows, trays and dialogs are
// records; the UI thread is the thread that calls `pump`; dialogs answer from a script.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/channel.hpp"

namespace shell::headless {

class HeadlessApp;

struct Options {
  AppPaths paths;                     // tests point these at a temporary folder
  std::vector<Monitor> monitors = {Monitor{"HL-1", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0}};
  bool tray_host = true;              // whether a StatusNotifierWatcher "exists"
  bool fail_window_creation = false;  // the window cannot be created
};

// What the backend saw, in order: "window main: show", "tray main: tooltip NorvelSuite",
// "eval main: <script>", "dialog open", ...
struct Journal {
  std::vector<std::string> lines;
  bool contains(std::string_view line) const;
};

// An answer captured by the headless channel; `status` as the real channel would send it.
struct Captured {
  enum class Kind { None, Json, Bytes, Error } kind = Kind::None;
  int status = 0;
  std::string text;                // JSON or error text
  std::vector<std::uint8_t> bytes;
  bool done() const { return kind != Kind::None; }
};

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessApp& app, const WindowConfig& config);
  WindowState& raw_state() { return state_; }
  bool page_loaded() const { return page_loaded_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  void mark_page_loaded() { page_loaded_ = true; }

 protected:
  Result<void> act_impl(WindowAction a) override;
  Result<void> set_title_impl(std::string_view title) override;
  Result<void> set_fullscreen_impl(bool on) override;
  Result<void> set_decorations_impl(bool on) override;
  Result<void> set_inner_size_impl(PhysicalSize s) override;
  Result<void> set_outer_position_impl(PhysicalPosition p) override;
  WindowState state_impl() const override { return state_; }
  std::optional<Monitor> current_monitor_impl() const override;
  Result<void> eval_impl(std::string_view script) override;

 private:
  HeadlessApp& happ_;
  WindowState state_;
  std::vector<std::string> scripts_;
  bool page_loaded_ = false;
};

class HeadlessTray final : public Tray {
 public:
  HeadlessTray(HeadlessApp& app, TrayConfig config);
  const TrayConfig& config() const { return config_; }
  bool visible() const { return visible_; }
  std::string tooltip() const override { return config_.tooltip; }
  Result<void> set_tooltip(std::string text) override;
  Result<void> set_title(std::string text) override;
  Result<void> set_icon(Image icon) override;
  Result<void> set_menu(std::vector<MenuEntry> menu) override;
  Result<void> set_visible(bool visible) override;

 private:
  friend class HeadlessApp;
  HeadlessApp& happ_;
  TrayConfig config_;
  bool visible_ = true;
};

class HeadlessApp final : public App {
 public:
  static Result<std::unique_ptr<HeadlessApp>> build(Builder builder, AppContext context, Options options);
  ~HeadlessApp() override;

  // Creates the windows and runs the set-up step, like the start of `run`, without a loop.
  Result<void> start();
  // Runs what was dispatched to the UI thread; answers how many closures ran.
  std::size_t pump();
  // Pumps until `done` holds or the time is up.
  bool pump_until(const std::function<bool()>& done, int timeout_ms = 2000);
  // Runs every closure posted for later as if its time had come, then pumps; answers how many
  // were waiting. Tests move time on with it rather than waiting for it.
  std::size_t fire_timers();

  // The page of window `window` sends a call through the channel with the given origin and
  // token (the channel's real checks run); the answer is captured.
  std::shared_ptr<Captured> page_call(std::string_view command, const nlohmann::json& args,
                                      std::string_view window = "main", std::string origin = "",
                                      std::optional<std::string> token = std::nullopt);
  std::shared_ptr<Captured> page_request(const ChannelRequest& request);
  const std::string& token() const { return token_; }

  // Events the page of a window received: (event, payload) in order.
  std::vector<std::pair<std::string, nlohmann::json>> page_events(std::string_view window = "main");

  // Dialog script: the next open/save answers, in order; none queued answers "cancelled".
  void queue_open_answer(PickedPaths answer);
  void queue_save_answer(PickedPath answer);
  void queue_message_answer(MessageAnswer answer);

  Journal& journal() { return journal_; }
  HeadlessWindow* headless_window(std::string_view label);
  HeadlessTray* headless_tray(std::string_view id);
  // Simulates a window event from the system (a close click, a drop).
  void system_window_event(std::string_view label, WindowEvent event);
  // Simulates the tray host: a menu click or an icon event.
  void system_tray_menu(std::string_view tray_id, std::string_view item_id);
  void system_tray_icon(std::string_view tray_id, TrayIconEvent event);
  void set_tray_host(bool present) { options_.tray_host = present; }

 private:
  HeadlessApp(AppContext context, Options options, Builder builder);
  friend class HeadlessWindow;
  friend class HeadlessTray;
  friend class HeadlessDialogs;

  Result<Window*> create_window_impl(const WindowConfig& config) override;
  void load_page_impl(Window& window, const WindowConfig& config) override;
  Result<std::unique_ptr<Tray>> create_tray_impl(TrayConfig config) override;
  bool tray_host_available_impl() override { return options_.tray_host; }
  std::vector<Monitor> monitors_impl() override { return options_.monitors; }
  PhysicalPosition cursor_position_impl() override { return {}; }
  Dialogs& dialogs_impl() override;
  void dispatch_impl(std::function<void()> fn) override;
  void dispatch_after_impl(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void run_loop_impl() override;
  void quit_loop_impl() override;
  std::vector<Window*> windows_impl() override;
  void destroy_window_impl(Window& window) override;

  Options options_;
  Journal journal_;
  std::string token_;
  std::vector<std::unique_ptr<HeadlessWindow>> windows_;
  std::unique_ptr<Dialogs> dialogs_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  // Posted for later: the time each is due, in posting order.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> timers_;
  std::condition_variable queue_cv_;
  bool loop_quit_ = false;
  std::deque<PickedPaths> open_answers_;
  std::deque<PickedPath> save_answers_;
  std::deque<MessageAnswer> message_answers_;
};

}  // namespace shell::headless

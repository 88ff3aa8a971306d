// The running application as the program and the facilities see it: its windows, tray icons,
// dialogs, the UI thread, events to the page and the exit. Backends (gtk/, headless/) derive
// from it; the shared work (command routing, capability check, facility life cycle) is here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_context.hpp"
#include "shell/builder.hpp"
#include "shell/command.hpp"
#include "shell/dialog.hpp"
#include "shell/event.hpp"
#include "shell/facility.hpp"
#include "shell/result.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace shell {

// The application's folders, created on first use by whoever writes there.
struct AppPaths {
  std::filesystem::path config_dir;   // $XDG_CONFIG_HOME/<identifier>
  std::filesystem::path data_dir;     // $XDG_DATA_HOME/<identifier>
  std::filesystem::path cache_dir;    // $XDG_CACHE_HOME/<identifier>
  std::filesystem::path runtime_dir;  // $XDG_RUNTIME_DIR, else a per-user folder of mode 0700
};

// The folders of an application identifier from the XDG variables and HOME.
AppPaths default_app_paths(std::string_view identifier);

class App {
 public:
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }
  const AppPaths& paths() const { return paths_; }
  // The process's arguments (the program name first), as the system gave them.
  const std::vector<std::string>& arguments() const { return arguments_; }

  // --- UI thread only ---
  Window* window(std::string_view label);
  std::vector<Window*> windows();
  Tray* tray(std::string_view id);
  // The icon lives until the process ends; the app keeps it.
  Result<Tray*> create_tray(TrayConfig config);
  // Whether the session has a tray host now (a registered StatusNotifierWatcher).
  bool tray_host_available() { return tray_host_available_impl(); }
  std::vector<Monitor> monitors() { return monitors_impl(); }
  std::optional<Monitor> primary_monitor();
  PhysicalPosition cursor_position() { return cursor_position_impl(); }
  Dialogs& dialogs() { return dialogs_impl(); }
  Facility* facility(std::string_view name);

  // --- any thread ---
  // Runs `fn` on the UI thread soon, in posting order.
  void dispatch(std::function<void()> fn) { dispatch_impl(std::move(fn)); }
  // Runs `fn` on the UI thread once `delay` has passed; never when the loop ends first.
  void dispatch_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    dispatch_after_impl(delay, std::move(fn));
  }
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  // To every listener of every web view. The payload is serialised here, the script runs on
  // the UI thread.
  Result<void> emit(std::string_view event, const nlohmann::json& payload);
  Result<void> emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload);
  // Ends the event loop; the facilities' exit step runs first, on the UI thread.
  void exit(int code);
  bool exit_requested() const { return exit_requested_.load(); }
  int exit_code() const { return exit_code_.load(); }

  // The facilities' exit step, once per process (exit, restart, update install). UI thread.
  void prepare_exit(int code);

  // The event loop: creates the configured windows, runs the set-up step, loads the pages and
  // runs until `exit`. Answers the exit code, or the shell's set-up failure text when a window
  // cannot be created or the set-up step fails. Main thread, once.
  Result<int> run();

  // --- for backends ---
  // One call from the page that passed the channel's checks (own origin, top frame, token).
  // UI thread. Routes "plugin:<facility>|<command>" through the capability check to its
  // facility, anything else to the program's handler; answers the shell's texts otherwise.
  void handle_call(CommandCall call, bool from_local_page);
  // Every window event: the program's handler first, then each facility; a close that nobody
  // prevented destroys the window. UI thread.
  void handle_window_event(Window& window, WindowEvent& event);
  // An address the top frame must not go to; offered to the facilities. UI thread.
  void handle_external_navigation(std::string_view url);
  // The scripts that every page gets at document start (the facilities' own).
  std::string facility_page_scripts() const;

 protected:
  App(AppContext context, AppPaths paths, Builder builder);

  // Runs the facilities' init in order; stops at the first error or when one asked to exit.
  Result<void> init_facilities();
  // The start of `run`: the configured windows (each facility told), the set-up step, the pages.
  Result<void> open_windows();
  // From here `exit` goes through the UI thread's queue.
  void begin_loop();

  virtual Result<Window*> create_window_impl(const WindowConfig& config) = 0;
  virtual void load_page_impl(Window& window, const WindowConfig& config) = 0;
  virtual Result<std::unique_ptr<Tray>> create_tray_impl(TrayConfig config) = 0;
  virtual bool tray_host_available_impl() = 0;
  virtual std::vector<Monitor> monitors_impl() = 0;
  virtual PhysicalPosition cursor_position_impl() = 0;
  virtual Dialogs& dialogs_impl() = 0;
  virtual void dispatch_impl(std::function<void()> fn) = 0;
  virtual void dispatch_after_impl(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Runs the loop until quit_loop_impl; answers when the loop ended.
  virtual void run_loop_impl() = 0;
  virtual void quit_loop_impl() = 0;
  virtual std::vector<Window*> windows_impl() = 0;
  virtual void destroy_window_impl(Window& window) = 0;

  const Builder& builder() const { return builder_; }
  const std::vector<Facility*>& facilities_in_order() const { return facilities_; }
  void set_ui_thread(std::thread::id id) { ui_thread_ = id; }

 private:
  void handle_event_group(CommandCall& call, std::string_view command);

  AppContext context_;
  AppPaths paths_;
  Builder builder_;
  std::vector<std::string> arguments_;
  std::vector<Facility*> facilities_;  // owned by builder_, in init order
  std::vector<std::unique_ptr<Tray>> trays_;
  std::thread::id ui_thread_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
  bool exit_prepared_ = false;
  std::size_t initialised_ = 0;  // facilities whose init ran
  std::atomic<bool> loop_running_{false};
};

// Writes the text to standard error and ends the process at once: no unwinding, no clean-up.
[[noreturn]] void fail_fast(std::string_view text);

// The same for a start-up that the machine refuses (no display, no session bus): a user's mistake
// to read, not a crash to dump, so the process ends with status 1 rather than by abort().
[[noreturn]] void fail_start(std::string_view text);

// The process's arguments read from the system (/proc/self/cmdline), the program name first.
std::vector<std::string> process_arguments();

// Keeps the process's memory out of core files and away from other processes of the same user
// (no ptrace attach, no /proc/PID/mem): core size limit 0, and not dumpable, which also covers a
// core handler such as systemd-coredump that ignores the limit. For a program that holds
// credentials, from its first instruction to its exit; an exec of another program resets it.
void forbid_core_dumps();

}  // namespace shell

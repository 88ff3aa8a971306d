// A window of the shell with its web view, as the program and the facilities see it. Knows
// nothing of the page it shows. Every method runs on the UI thread only; other threads go
// through `App::dispatch`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

class App;

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // of the whole monitor, physical pixels
  PhysicalSize size;
  PhysicalPosition work_position;  // without panels
  PhysicalSize work_size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// Actions without a value. `Close` asks: the window-event handler may prevent it (the program
// hides instead); `Destroy` does not ask.
enum class WindowAction {
  Show,
  Hide,
  Minimize,
  Unminimize,
  Maximize,
  Unmaximize,
  ToggleMaximize,
  Focus,
  Center,
  Close,
  Destroy,
  StartDragging,  // moves the frameless window with the pointer, from the current mouse-down
};

std::string_view window_action_name(WindowAction a);

// A snapshot of what the window is; sizes and positions in physical pixels.
struct WindowState {
  bool visible = false, minimized = false, maximized = false, fullscreen = false;
  bool decorated = true, focused = false, resizable = true;
  std::string title;
  PhysicalSize inner_size, outer_size;
  PhysicalPosition inner_position, outer_position;
  double scale_factor = 1.0;
};

class Window {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  // The application the window belongs to (to emit events, reach the tray...).
  App& app() const { return *app_; }

  // Each answers the system's refusal as a text; most callers ignore it.
  Result<void> act(WindowAction a) { return act_impl(a); }
  Result<void> show() { return act(WindowAction::Show); }
  Result<void> hide() { return act(WindowAction::Hide); }
  Result<void> minimize() { return act(WindowAction::Minimize); }
  Result<void> unminimize() { return act(WindowAction::Unminimize); }
  Result<void> set_focus() { return act(WindowAction::Focus); }
  Result<void> close() { return act(WindowAction::Close); }

  Result<void> set_title(std::string_view title) { return set_title_impl(title); }
  Result<void> set_fullscreen(bool on) { return set_fullscreen_impl(on); }
  Result<void> set_decorations(bool on) { return set_decorations_impl(on); }
  Result<void> set_maximized(bool on) { return act(on ? WindowAction::Maximize : WindowAction::Unmaximize); }
  Result<void> set_inner_size(PhysicalSize s) { return set_inner_size_impl(s); }
  Result<void> set_outer_position(PhysicalPosition p) { return set_outer_position_impl(p); }

  WindowState state() const { return state_impl(); }
  // The monitor holding most of the window, when one is connected.
  std::optional<Monitor> current_monitor() const { return current_monitor_impl(); }

  // Runs a script in the main world of the top frame of the window's page. Fire and forget.
  Result<void> eval(std::string_view script) { return eval_impl(script); }

 protected:
  Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}

  virtual Result<void> act_impl(WindowAction a) = 0;
  virtual Result<void> set_title_impl(std::string_view title) = 0;
  virtual Result<void> set_fullscreen_impl(bool on) = 0;
  virtual Result<void> set_decorations_impl(bool on) = 0;
  virtual Result<void> set_inner_size_impl(PhysicalSize s) = 0;
  virtual Result<void> set_outer_position_impl(PhysicalPosition p) = 0;
  virtual WindowState state_impl() const = 0;
  virtual std::optional<Monitor> current_monitor_impl() const = 0;
  virtual Result<void> eval_impl(std::string_view script) = 0;

 private:
  App* app_;
  std::string label_;
};

}  // namespace shell

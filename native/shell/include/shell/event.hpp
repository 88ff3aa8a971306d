// Window events (native, to the program's handler and the facilities) and page events (native
// to the page's listeners). Knows nothing of what the program does with them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/window.hpp"

namespace shell {

enum class WindowEventKind {
  CloseRequested,  // the handler may call prevent_close()
  Destroyed,
  Focused,
  Blurred,
  Moved,
  Resized,
  DragEnter,  // files over the window, with their paths
  DragOver,
  DragDrop,   // files dropped, with their paths
  DragLeave,
};

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }

  std::vector<std::string> paths;  // DragEnter, DragDrop: local paths as the system gave them
  PhysicalPosition position;       // Moved; drag events: pointer inside the view
  PhysicalSize size;               // Resized

  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

// Page events the shell itself emits to the web view of the window concerned. Payloads:
// drag-enter/drag-drop {"paths": [...], "position": {"x","y"}}, drag-over {"position"},
// drag-leave null, resized {"width","height"}, moved {"x","y"}, focus/blur null.
inline constexpr std::string_view kEventDragEnter = "shell://drag-enter";
inline constexpr std::string_view kEventDragOver = "shell://drag-over";
inline constexpr std::string_view kEventDragDrop = "shell://drag-drop";
inline constexpr std::string_view kEventDragLeave = "shell://drag-leave";
inline constexpr std::string_view kEventResized = "shell://resized";
inline constexpr std::string_view kEventMoved = "shell://moved";
inline constexpr std::string_view kEventFocus = "shell://focus";
inline constexpr std::string_view kEventBlur = "shell://blur";

// Letters, digits and "-", "/", ":", "_", at most 256 bytes: "norvel://tray-action".
bool valid_event_name(std::string_view name);

// The script that hands one event to the page-side listeners of a web view (a DOM event on the
// page's window, so the shell adds no global).
std::string page_event_script(std::string_view event, const nlohmann::json& payload);

}  // namespace shell

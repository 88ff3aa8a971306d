// A tray icon with its menu. On Linux: our own StatusNotifierItem with its dbusmenu. Knows
// nothing of what the menu items mean to the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "shell/window.hpp"

namespace shell {

class App;

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row
};

// A separator has no id and no label; one separator value may appear several times.
struct MenuEntry {
  std::string id;
  std::string label;
  bool enabled = true;
  bool separator = false;
  static MenuEntry item(std::string id, std::string label) { return {std::move(id), std::move(label), true, false}; }
  static MenuEntry separator_entry() { return {{}, {}, true, true}; }
};

enum class MouseButton { Left, Right, Middle };

// Activate: the tray host's own request to bring the application up (StatusNotifierItem hosts
// send it on a click or a double click, depending on the desktop); it carries no button.
enum class TrayIconEventKind { Click, DoubleClick, Activate, Enter, Move, Leave };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
  PhysicalPosition position;
};

struct TrayConfig {
  std::string id;
  Image icon;
  std::string tooltip;
  std::string title;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = true;
  // Both run on the UI thread.
  std::function<void(App&, std::string_view item_id)> on_menu_event;
  std::function<void(App&, const TrayIconEvent&)> on_icon_event;
};

class Tray {
 public:
  virtual ~Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  const std::string& id() const { return id_; }
  // UI thread only.
  virtual std::string tooltip() const = 0;
  virtual Result<void> set_tooltip(std::string text) = 0;
  virtual Result<void> set_title(std::string text) = 0;
  virtual Result<void> set_icon(Image icon) = 0;
  virtual Result<void> set_menu(std::vector<MenuEntry> menu) = 0;
  virtual Result<void> set_visible(bool visible) = 0;

 protected:
  explicit Tray(std::string id) : id_(std::move(id)) {}

 private:
  std::string id_;
};

}  // namespace shell

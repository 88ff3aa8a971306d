#include "tray.hpp"

#include "platform/commands.hpp"
#include "window_events.hpp"

namespace norvel {

shell::Result<shell::Image> default_icon_or_error(const shell::App& app) {
  const auto& context = app.context();
  const std::size_t expected = std::size_t{context.icon_width} * context.icon_height * 4;
  if (expected == 0 || context.icon_rgba.size() != expected)
    return shell::Err{"ressource introuvable : icône par défaut"};
  return shell::Image{context.icon_width, context.icon_height,
                      std::vector<std::uint8_t>(context.icon_rgba.begin(), context.icon_rgba.end())};
}

shell::Result<void> setup_tray(shell::App& app) {
  remember_app(app);
  const auto separator = shell::MenuEntry::separator_entry();
  shell::TrayConfig config;
  config.id = std::string(kTrayId);
  config.menu = {
      shell::MenuEntry::item("open", "Ouvrir NorvelSuite"),
      separator,
      shell::MenuEntry::item("new_mail", "Nouveau message"),
      shell::MenuEntry::item("new_task", "Nouvelle tâche"),
      shell::MenuEntry::item("search", "Rechercher…"),
      separator,
      shell::MenuEntry::item("quit", "Quitter"),
  };
  SHELL_TRY(config.icon, default_icon_or_error(app));
  config.tooltip = "NorvelSuite";
  config.title = "NorvelSuite";
  config.menu_on_left_click = false;
  config.on_menu_event = &on_tray_menu_event;
  config.on_icon_event = &on_tray_icon_event;
  auto created = app.create_tray(std::move(config));  // the app keeps the icon for good
  if (!created) return std::move(created).take_error();
  return {};
}

void on_tray_menu_event(shell::App& app, std::string_view item_id) {
  // Not at once: a message being written would be gone. The page answers first.
  if (item_id == "quit") return request_quit(app);
  platform::show_main_window(app);
  if (item_id == "open") return;
  (void)app.emit(kTrayActionEvent, nlohmann::json(std::string(item_id)));
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  // StatusNotifierItem hosts send Activate for what the desktop takes as "open" (a click or a
  // double click): it stands for the double click.
  if (event.kind == shell::TrayIconEventKind::DoubleClick || event.kind == shell::TrayIconEventKind::Activate)
    platform::show_main_window(app);
}

}  // namespace norvel

// The tray icon "main": its quick-action menu, its handlers, and what the page hears of them.
#pragma once

#include <string_view>

#include "shell/app.hpp"
#include "shell/result.hpp"
#include "shell/tray.hpp"

namespace norvel {

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTrayActionEvent = "norvel://tray-action";

// The builder's set-up step: the tray icon "main" with its menu and handlers.
shell::Result<void> setup_tray(shell::App& app);

// The application's default window icon, or the missing-asset error naming it.
shell::Result<shell::Image> default_icon_or_error(const shell::App& app);

void on_tray_menu_event(shell::App& app, std::string_view item_id);
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

}  // namespace norvel

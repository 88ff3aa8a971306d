// What the program does with its windows' events: a close hides the window into the tray, and
// dropped files become designated files before the page hears of the drop.
#pragma once

#include <string_view>

#include "shell/app.hpp"
#include "shell/event.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace norvel {

inline constexpr std::string_view kCloseRequestedEvent = "norvel://close-requested";

// The shell hands window events without the application; the set-up step, which runs before
// the first one, records it here.
void remember_app(shell::App& app);

shell::Result<void> emit_close_requested(shell::App& app);

// The builder's window-event hook: the application is the one `remember_app` recorded.
void on_window_event(shell::Window& window, shell::WindowEvent& event);

// The handler itself, with the application made explicit.
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace norvel

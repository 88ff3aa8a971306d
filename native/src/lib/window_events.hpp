// What the program does with its windows' events: a close hides the window into the tray, and
// dropped files become designated files before the page hears of the drop. And how it ends when
// the user asks: the page first says whether something typed would be lost.
#pragma once

#include <chrono>
#include <string_view>

#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/event.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace norvel {

inline constexpr std::string_view kCloseRequestedEvent = "norvel://close-requested";
inline constexpr std::string_view kQuitRequestedEvent = "norvel://quit-requested";
// How long the page has to answer a quit request before the program ends without it: a page that
// hangs, failed or never loaded holds nothing it could keep.
inline constexpr std::chrono::milliseconds kQuitAnswerDelay{3000};

// The shell hands window events without the application; the set-up step, which runs before
// the first one, records it here.
void remember_app(shell::App& app);

shell::Result<void> emit_close_requested(shell::App& app);

// The builder's window-event hook: the application is the one `remember_app` recorded.
void on_window_event(shell::Window& window, shell::WindowEvent& event);

// The handler itself, with the application made explicit.
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// The user asked the program to end (the tray's « Quitter », the close without a tray host): the
// page is asked (`norvel://quit-requested`) and the program ends when it answers `quitter` without
// holding, or when it has not answered within kQuitAnswerDelay. UI thread.
void request_quit(shell::App& app);

// The command `quitter` {"retenu": bool}: false ends the program with 0; true says that the page
// shows a question about what would be lost, so the program waits for the user (the window is
// shown, where the question is) and ends only on a later `quitter` without holding.
void quitter(shell::CommandCall& call, shell::App& app);

}  // namespace norvel

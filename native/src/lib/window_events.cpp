#include "window_events.hpp"

#include <atomic>

#include "platform/commands.hpp"
#include "platform/paths.hpp"
#include "shell/args.hpp"

namespace norvel {
namespace {
std::atomic<shell::App*> the_app{nullptr};

// The quit requests, on the UI thread only: the number of the last one, and whether the page
// answered that one by holding it (a question on screen).
std::uint64_t quit_requests = 0;
bool quit_held = false;

struct QuitterArgs {
  bool retenu = false;
};
}  // namespace

void remember_app(shell::App& app) { the_app.store(&app); }

shell::Result<void> emit_close_requested(shell::App& app) {
  return app.emit(kCloseRequestedEvent, nlohmann::json(nullptr));
}

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  switch (event.kind()) {
    case shell::WindowEventKind::CloseRequested:
      event.prevent_close();
      // Without a tray host nothing could bring a hidden window back or quit the program: the
      // close ends it the normal way instead (window state written, exit code 0), as quitting
      // does: after the page has kept what the user typed.
      if (!app.tray_host_available()) return request_quit(app);
      (void)window.hide();
      (void)emit_close_requested(app);
      return;
    case shell::WindowEventKind::DragDrop:
      platform::register_chosen_paths(event.paths);
      return;
    default:
      return;
  }
}

void request_quit(shell::App& app) {
  const std::uint64_t asked = ++quit_requests;
  quit_held = false;
  if (!app.window("main") || !app.emit(kQuitRequestedEvent, nlohmann::json(nullptr))) return app.exit(0);
  app.dispatch_after(kQuitAnswerDelay, [&app, asked] {
    if (asked == quit_requests && !quit_held) app.exit(0);
  });
}

void quitter(shell::CommandCall& call, shell::App& app) {
  auto a = shell::read_args<QuitterArgs>(call, shell::field("retenu", &QuitterArgs::retenu));
  if (!a) return call.reply.error(a.error());
  call.reply.null();
  if (!a->retenu) return app.exit(0);
  quit_held = true;
  platform::show_main_window(app);
}

void on_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (shell::App* app = the_app.load()) handle_window_event(*app, window, event);
}

}  // namespace norvel

#include "window_events.hpp"

#include <atomic>

#include "platform/paths.hpp"

namespace norvel {
namespace {
std::atomic<shell::App*> the_app{nullptr};
}

void remember_app(shell::App& app) { the_app.store(&app); }

shell::Result<void> emit_close_requested(shell::App& app) {
  return app.emit(kCloseRequestedEvent, nlohmann::json(nullptr));
}

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  switch (event.kind()) {
    case shell::WindowEventKind::CloseRequested:
      event.prevent_close();
      // Without a tray host nothing could bring a hidden window back or quit the program: the
      // close ends it the normal way instead (window state written, exit code 0).
      if (!app.tray_host_available()) return app.exit(0);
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

void on_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (shell::App* app = the_app.load()) handle_window_event(*app, window, event);
}

}  // namespace norvel

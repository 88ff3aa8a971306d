// The real backend: GTK 3 + WebKitGTK 4.1, our own StatusNotifierItem for the tray. Only this
// declaration is public; GTK and WebKit headers stay inside native/shell/gtk.
#pragma once

#include <memory>

#include "shell/app.hpp"

namespace shell::gtk {

// Initialises GTK, then the facilities in registration order. When a facility asked to exit
// during its init (the single-instance hand-over), the App answers that code from `run` at once.
Result<std::unique_ptr<App>> build(Builder builder, AppContext context);

}  // namespace shell::gtk

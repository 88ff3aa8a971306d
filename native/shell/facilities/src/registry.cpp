// The factories the program registers, with the system's defaults.
#include "shell/facilities.hpp"
#include "shell/facilities/factories.hpp"

namespace shell {

// Returns a builder holding the core facility groups every program gets. The facility namespace
// below offers the optional ones as factories the program registers itself.
Builder default_builder() {
  Builder b;
  // Core groups: initialised after the program's facilities, so single instance acts first.
  b.core(facilities::app_facility())
      .core(facilities::image_facility())
      .core(facilities::menu_facility())
      .core(facilities::path_facility())
      .core(facilities::resources_facility())
      .core(facilities::tray_facility())
      .core(facilities::webview_facility())
      .core(facilities::window_facility());
  return b;
}

namespace facility {

std::unique_ptr<Facility> opener() { return facilities::opener_facility(); }
std::unique_ptr<Facility> notification() { return facilities::notification_facility(); }
std::unique_ptr<Facility> os() { return facilities::os_facility(); }
// The listed file names are stored directly in the data folder rather than in the store folder;
// page_store_path makes that choice.
std::unique_ptr<Facility> store(std::vector<std::string> kept_in_data_folder) {
  return facilities::store_facility({std::move(kept_in_data_folder)});
}
std::unique_ptr<Facility> dialog() { return facilities::dialog_facility(); }
// http, process and updater are built with empty options. As a result, process has no relaunch
// hook and restarts through exec_in_place.
std::unique_ptr<Facility> http() { return facilities::http_facility({}); }
std::unique_ptr<Facility> process() { return facilities::process_facility({}); }
std::unique_ptr<Facility> updater() { return facilities::updater_facility({}); }
std::unique_ptr<Facility> global_shortcut() { return facilities::global_shortcut_facility(); }
std::unique_ptr<Facility> autostart(std::vector<std::string> launch_arguments) {
  facilities::AutostartOptions o;
  o.launch_arguments = std::move(launch_arguments);
  return facilities::autostart_facility(std::move(o));
}

}  // namespace facility
}  // namespace shell

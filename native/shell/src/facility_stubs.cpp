// Stand-ins for the facilities of native/shell/facilities while that library is absent: each is
// registered under its name and answers that it is not available.
#include "shell/facilities.hpp"

namespace shell {

Builder default_builder() {
  Builder b;
  for (const char* core : {"app", "image", "menu", "path", "resources", "tray", "webview", "window"})
    b.core(stub_facility(core));
  return b;
}

namespace facility {

std::unique_ptr<Facility> opener() { return stub_facility("opener"); }
std::unique_ptr<Facility> notification() { return stub_facility("notification"); }
std::unique_ptr<Facility> os() { return stub_facility("os"); }
std::unique_ptr<Facility> store() { return stub_facility("store"); }
std::unique_ptr<Facility> dialog() { return stub_facility("dialog"); }
std::unique_ptr<Facility> http() { return stub_facility("http"); }
std::unique_ptr<Facility> process() { return stub_facility("process"); }
std::unique_ptr<Facility> updater() { return stub_facility("updater"); }
std::unique_ptr<Facility> global_shortcut() { return stub_facility("global-shortcut"); }
std::unique_ptr<Facility> autostart(std::vector<std::string>) { return stub_facility("autostart"); }

}  // namespace facility
}  // namespace shell

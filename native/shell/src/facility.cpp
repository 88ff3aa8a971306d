// Default behaviour of a facility, and the text of a command this system does not offer.
#include "shell/facility.hpp"

namespace shell {

Result<void> Facility::init(App&) { return {}; }
void Facility::window_created(App&, Window&) {}
bool Facility::handle(FacilityCall&, App&) { return false; }
void Facility::window_event(App&, Window&, const WindowEvent&) {}
std::string Facility::page_script() const { return {}; }
bool Facility::open_external(App&, std::string_view) { return false; }
void Facility::exiting(App&, int) {}

std::string not_supported_text(std::string_view command) {
  return "La fonction « " + std::string(command) + " » n’est pas disponible sur ce système.";
}

}  // namespace shell

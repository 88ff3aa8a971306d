// Default behaviour of a facility, and the stand-in for one not built yet.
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

namespace {

class StubFacility final : public Facility {
 public:
  using Facility::Facility;
  bool handle(FacilityCall& call, App&) override {
    call.reply.error(not_supported_text(call.name));
    return true;
  }
};

}  // namespace

std::unique_ptr<Facility> stub_facility(std::string name) { return std::make_unique<StubFacility>(std::move(name)); }

}  // namespace shell

// "plugin:opener|open_url" and the clicked links.
#include "shell/facilities/opener.hpp"

#include <gio/gio.h>

#include "scripts/links.hpp"
#include "shell/channel.hpp"
#include "shell/gobject.hpp"
#include "support.hpp"

namespace shell::opener {

bool is_openable_scheme(std::string_view url) {
  // Without a colon there is no scheme, and the address is refused.
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tel";
}

Result<void> open_with_system(std::string_view url) {
  const std::string u(url);
  // `c_str()` would cut the address at an embedded NUL and open a different one, so such an
  // address is refused before it reaches GIO.
  if (u.find('\0') != std::string::npos) return Err{"Ouverture impossible : adresse invalide."};
  GErrorOwner error;
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, error.out()))
    return Err{"Ouverture impossible : " + (error ? error.text() : std::string("cause inconnue"))};
  return {};
}

std::string link_script() {
  // Fills the link script's request-event placeholder with the channel's event name.
  return page_script(scripts::kLinks, "installLinkHandler", {{"requestEvent", kChannelRequestEvent}});
}

}  // namespace shell::opener

namespace shell::facilities {

namespace {

std::string refused_text(std::string_view url) {
  return "L’adresse « " + std::string(url) + " » ne peut pas être ouverte : elle n’est pas autorisée.";
}

class OpenerFacility final : public TableFacility {
 public:
  OpenerFacility() : TableFacility("opener") {
    on_sync("open_url", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(std::string url, arg<std::string>(call, "url"));
      SHELL_TRY(auto with, opt_string(call, call.args, "with"));
      // Naming the program would let the page start any program of the system.
      if (with) return Err{"Le choix du programme d’ouverture n’est pas pris en charge."};
      // Without a scope on the call every address is refused; with one, the address must fall
      // inside it.
      if (!call.scope || !url_in_scope(*call.scope, url)) return Err{refused_text(url)};
      SHELL_TRY_VOID(opener::open_with_system(url));
      return Json(nullptr);
    });
  }

  std::string page_script() const override { return opener::link_script(); }

  // The top frame was asked to leave the app's origin: what the page could open, goes out.
  bool open_external(App& app, std::string_view url) override {
    // Only the schemes `is_openable_scheme` accepts go further; false leaves the address to the
    // caller.
    if (!opener::is_openable_scheme(url)) return false;
    const auto& cap = app.context().capability;
    // The grant must name opener's open_url and hold a scope index inside `cap.scopes`; the index
    // is bounds-checked before it is used. The first grant whose scope holds the address opens it
    // and returns true whatever the opening gives back.
    for (const auto& g : cap.grants)
      if (g.facility == "opener" && g.command == "open_url" && g.scope && *g.scope < cap.scopes.size() &&
          url_in_scope(cap.scopes[*g.scope], url)) {
        (void)opener::open_with_system(url);
        return true;
      }
    return false;
  }
};

}  // namespace

std::unique_ptr<Facility> opener_facility() { return std::make_unique<OpenerFacility>(); }

}  // namespace shell::facilities

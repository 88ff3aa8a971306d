// "plugin:os|…".
#include "shell/facilities/os_info.hpp"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support.hpp"

namespace shell::os_info {

std::string arch() {
  utsname u{};
  // uname fills machine with the hardware name the kernel reports, such as x86_64; if the call
  // fails, the result is "unknown" rather than an empty string.
  return uname(&u) == 0 ? u.machine : "unknown";
}

// Reads os-release text line by line and returns the first VERSION_ID that is not empty once one
// pair of matching single or double quotes is stripped. For example, VERSION_ID="12" gives 12,
// while VERSION_ID="" is skipped and later lines are still searched.
std::optional<std::string> os_release_version(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("VERSION_ID=")) continue;
    // 11 is the length of the VERSION_ID= prefix, so only the value is kept.
    std::string v = line.substr(11);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    if (!v.empty()) return v;
  }
  return std::nullopt;
}

std::string version() {
  // /etc/os-release is tried before /usr/lib/os-release, and a file that is missing or lacks a
  // usable VERSION_ID passes on to the next. Only when both fail does the kernel release from
  // uname serve, or an empty string if uname fails as well.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream s;
    s << in.rdbuf();
    if (auto v = os_release_version(s.str())) return *v;
  }
  utsname u{};
  return uname(&u) == 0 ? u.release : "";
}

std::optional<std::string> locale_tag(std::string_view posix) {
  // Codeset and modifier are dropped, so fr_FR.UTF-8@euro becomes fr_FR and then fr-FR; C and
  // POSIX mean no locale and give nullopt.
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix.empty() || posix == "C" || posix == "POSIX") return std::nullopt;
  std::string tag(posix);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

std::optional<std::string> locale() {
  // The first variable that is set and not empty wins in this order, even when its value maps to
  // nullopt: LC_ALL=C hides LANG.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) return locale_tag(v);
  return std::nullopt;
}

}  // namespace shell::os_info

namespace shell::facilities {

namespace {

class OsFacility final : public TableFacility {
 public:
  OsFacility() : TableFacility("os") {
    on_sync("platform", [](FacilityCall&, App&) -> Result<Json> { return Json("linux"); });
    on_sync("os_type", [](FacilityCall&, App&) -> Result<Json> { return Json("linux"); });
    on_sync("family", [](FacilityCall&, App&) -> Result<Json> { return Json("unix"); });
    on_sync("exe_extension", [](FacilityCall&, App&) -> Result<Json> { return Json(""); });
    on_sync("arch", [](FacilityCall&, App&) -> Result<Json> { return Json(os_info::arch()); });
    on_sync("version", [](FacilityCall&, App&) -> Result<Json> { return Json(os_info::version()); });
    on_sync("locale", [](FacilityCall&, App&) -> Result<Json> {
      auto l = os_info::locale();
      return l ? Json(*l) : Json(nullptr);
    });
  }
};

}  // namespace

std::unique_ptr<Facility> os_facility() { return std::make_unique<OsFacility>(); }

}  // namespace shell::facilities

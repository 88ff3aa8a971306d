#include "platform_info.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace norvel::platform {

std::string os_release_version(std::string_view os_release) {
  constexpr std::string_view kKey = "VERSION_ID=";
  std::size_t start = 0;
  while (start < os_release.size()) {
    std::size_t end = os_release.find('\n', start);
    if (end == std::string_view::npos) end = os_release.size();
    std::string_view line = os_release.substr(start, end - start);
    start = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string_view value = line.substr(kKey.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) return std::string(value);
  }
  return "Unknown";
}

std::string os_version() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    return os_release_version(text.str());
  }
  return "Unknown";
}

std::string arch_name(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x86_64";
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return "x86";
  if (machine == "aarch64" || machine == "arm64" || machine == "armv8l") return "aarch64";
  if (machine.substr(0, 3) == "arm") return "arm";
  if (machine == "ppc64le" || machine == "ppc64") return "powerpc64";
  return std::string(machine);
}

std::string machine_arch() {
  struct utsname names {};
  if (uname(&names) == 0) return arch_name(names.machine);
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "Unknown";
#endif
}

std::string unread_tooltip(std::uint32_t count) {
  if (count == 0) return std::string(kProductName);
  if (count == 1) return std::string(kProductName) + " — 1 message non lu";
  return std::string(kProductName) + " — " + std::to_string(count) + " messages non lus";
}

}  // namespace norvel::platform

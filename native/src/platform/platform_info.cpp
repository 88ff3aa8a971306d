#include "platform_info.hpp"

#include "shell/facilities/os_info.hpp"

namespace norvel::platform {

std::string os_version() {
  std::string version = shell::os_info::version();
  return version.empty() ? "Unknown" : version;
}

std::string arch_name(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x86_64";
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return "x86";
  if (machine == "aarch64" || machine == "arm64" || machine == "armv8l") return "aarch64";
  if (machine.substr(0, 3) == "arm") return "arm";
  if (machine == "ppc64le" || machine == "ppc64") return "powerpc64";
  return std::string(machine);
}

std::string machine_arch() { return arch_name(shell::os_info::arch()); }

std::string unread_tooltip(std::uint32_t count) {
  if (count == 0) return std::string(kProductName);
  if (count == 1) return std::string(kProductName) + " — 1 message non lu";
  return std::string(kProductName) + " — " + std::to_string(count) + " messages non lus";
}

}  // namespace norvel::platform

/*
 * Supplies the system facts the page sees and the tray tooltip text. It normalises machine names,
 * and checks that each settings folder can be written by creating a temporary file in it.
 */
#include "platform_info.hpp"

#include <unistd.h>

#include <filesystem>

#include "shell/facilities/os_info.hpp"

namespace norvel::platform {

std::string os_version() {
  std::string version = shell::os_info::version();
  return version.empty() ? "Unknown" : version;
}

std::string arch_name(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x86_64";
  // Covers "i386" through "i686": four characters, an "i" and then "86".
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return "x86";
  if (machine == "aarch64" || machine == "arm64" || machine == "armv8l") return "aarch64";
  // Runs after the "armv8l" test above, so "armv7l" gives "arm" while "armv8l" gives "aarch64".
  if (machine.substr(0, 3) == "arm") return "arm";
  if (machine == "ppc64le" || machine == "ppc64") return "powerpc64";
  return std::string(machine);
}

std::string machine_arch() { return arch_name(shell::os_info::arch()); }

std::string unread_tooltip(std::uint32_t count) {
  // With no unread messages the tooltip is the plain product name.
  if (count == 0) return std::string(kProductName);
  if (count == 1) return std::string(kProductName) + " — 1 message non lu";
  return std::string(kProductName) + " — " + std::to_string(count) + " messages non lus";
}

std::optional<std::string> unwritable_settings_folder(const shell::AppPaths& paths) {
  for (const std::filesystem::path& folder : {paths.config_dir, paths.data_dir}) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A file made and removed at once: permissions, a read-only mount and a full disk all show.
    std::string probe = (folder / ".norvel-ecriture-XXXXXX").string();
    // When the folder cannot be created, `mkstemp` is skipped and that folder counts as
    // unwritable.
    const int fd = ec ? -1 : ::mkstemp(probe.data());
    // The config folder is tried before the data folder, so the first failure is reported.
    if (fd < 0) return folder.string();
    ::close(fd);
    ::unlink(probe.c_str());
  }
  return std::nullopt;
}

}  // namespace norvel::platform

// What the page may know of the operating system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::os_info {

std::string arch();     // "x86_64", "aarch64"...
std::string version();  // the distribution's VERSION_ID, else the kernel release
// A BCP 47 tag from the locale variables ("fr_FR.UTF-8" gives "fr-FR"); none for C/POSIX.
std::optional<std::string> locale_tag(std::string_view posix_locale);
std::optional<std::string> locale();
// VERSION_ID of an os-release text.
std::optional<std::string> os_release_version(std::string_view text);

}  // namespace shell::os_info

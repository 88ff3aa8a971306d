// What the page learns about the system it runs on, and the fixed texts of the window and photo
// commands. Plain values; the commands that answer them are in commands.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvel::platform {

// VERSION_ID of an os-release file's text, unquoted; "Unknown" when absent.
std::string os_release_version(std::string_view os_release);
// The distribution's version from /etc/os-release (else /usr/lib/os-release).
std::string os_version();
// The machine in the page's form: "x86_64", "x86", "aarch64", "arm", "riscv64"...
std::string arch_name(std::string_view machine);
std::string machine_arch();

std::string unread_tooltip(std::uint32_t count);

inline constexpr std::string_view kProductName = "NorvelSuite";
inline constexpr std::string_view kPhotoError = "La sauvegarde des photos n’existe que sur téléphone Android.";

}  // namespace norvel::platform

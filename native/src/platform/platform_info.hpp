// What the page learns about the system it runs on, and the fixed texts of the window and photo
// commands. Plain values; the commands that answer them are in commands.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace norvel::platform {

// The distribution's version as the shell's system information reports it; "Unknown" when it
// cannot be read.
std::string os_version();
// The machine in the page's form: "x86_64", "x86", "aarch64", "arm", "riscv64"...
std::string arch_name(std::string_view machine);
std::string machine_arch();

std::string unread_tooltip(std::uint32_t count);

// The first of the folders that hold what outlives a run (the window state, the page's
// preferences and local storage) in which the program cannot write, created if need be; none
// when both can be written. A read-only home must not lose every setting without a word.
std::optional<std::string> unwritable_settings_folder(const shell::AppPaths& paths);

inline constexpr std::string_view kProductName = "NorvelSuite";
inline constexpr std::string_view kPhotoError = "La sauvegarde des photos n’existe que sur téléphone Android.";

}  // namespace norvel::platform

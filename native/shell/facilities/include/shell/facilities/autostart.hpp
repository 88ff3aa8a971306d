// Start with the user's session: an XDG autostart entry whose command runs the program with
// the given arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::autostart {

struct Entry {
  std::string name;         // shown by the session's settings
  std::string comment;
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // after the executable
};

// The desktop entry's text; the command line quoted per the desktop-entry rules, so no
// character of a path changes what runs.
Result<std::string> desktop_entry(const Entry& entry);
// The Exec value for a program and its arguments (before the file's own string escaping).
Result<std::string> exec_line(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

Result<void> enable(const std::filesystem::path& file, const Entry& entry);
Result<void> disable(const std::filesystem::path& file);
// The entry exists and is not turned off ("Hidden=true" or "X-GNOME-Autostart-enabled=false").
bool is_enabled(const std::filesystem::path& file);

}  // namespace shell::autostart

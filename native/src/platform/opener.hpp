// Hands a local file to the desktop's default application for it.
#pragma once

#include <string>
#include <vector>

#include "shell/result.hpp"

namespace norvel::platform {

// Starts `program` (searched in PATH) with `path` as its only argument, never through a shell,
// and reaps it in the background. The error is the system's description.
shell::Result<void> launch_with(const std::string& program, const std::string& path);

// launch_with("xdg-open", path).
shell::Result<void> open_with_default_handler(const std::string& path);

}  // namespace norvel::platform

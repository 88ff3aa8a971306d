// Path texts for the page, with POSIX rules; nothing here touches the file system. The named
// folders are the user's XDG folders and the application's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell {
struct AppPaths;
}

namespace shell::paths {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
inline bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// "download", "document", "home", "appData", "appConfig", "temp"...; none for a name that has
// no folder on this system.
std::optional<std::string> named_directory(std::string_view name, const AppPaths& app);

}  // namespace shell::paths

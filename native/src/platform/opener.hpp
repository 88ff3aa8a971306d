// Hands a designated local file to the desktop's default application for it, through the
// shell's opener (never a shell command line).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace norvel::platform {

// "file://" and the path, percent-encoded except for unreserved characters and "/".
std::string file_uri(std::string_view absolute_path);

// Opens `canonical` with its default handler; the error is the opener's text.
shell::Result<void> open_with_default_handler(const std::string& canonical);

// What receives the file's address; the shell's opener unless a test replaced it.
using UriOpener = std::function<shell::Result<void>(const std::string& uri)>;
void replace_uri_opener(UriOpener opener);

}  // namespace norvel::platform

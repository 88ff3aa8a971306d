// Whole-file reads and atomic writes for the shell's own small files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace shell::detail {

// None when the file cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Temporary file, fsync, rename: a crash leaves the old file or the new one, never a mix.
Result<void> write_file_atomically(const std::filesystem::path& path, const std::string& text);

}  // namespace shell::detail

// Describing and reading the files the user designated, for the page's upload and attachment
// paths. Works only through the path sets; knows nothing of the command channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bytes.hpp"
#include "shell/result.hpp"

namespace norvel::platform {

inline constexpr std::uint64_t kChunkLimit = 64ull * 1024 * 1024;

struct UploadFileInfo {
  std::string name;                          // last component of the canonical path
  std::uint64_t size = 0;                    // bytes
  std::optional<std::uint64_t> modified_at;  // ms since 1970, none before 1970
};

// {"name":…,"size":…,"modified_at":…} in that order.
std::string upload_file_info_json(const UploadFileInfo& info);

// A chosen file's description; adds it to the openable set. `path` is as the page gave it.
shell::Result<UploadFileInfo> describe_chosen_file(std::string_view path);

// Up to `length` bytes from `offset` of a chosen file; fewer at its end.
shell::Result<shell::ByteBuffer> read_chosen_chunk(std::string_view path, std::uint64_t offset, std::uint64_t length);

// The reading step alone, on a canonical path already checked: it opens that very path, with
// no link followed on the way, so a component swapped for a link since the check is refused.
// The bytes are read straight into the storage the channel hands to the web view.
shell::Result<shell::ByteBuffer> read_checked_chunk(const std::string& canonical, std::uint64_t offset,
                                                    std::uint64_t length);

// The canonical form of a described file, or the refusal of its opening.
shell::Result<std::string> check_openable_path(std::string_view path);

std::string chunk_over_limit_text(std::uint64_t length);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

}  // namespace norvel::platform

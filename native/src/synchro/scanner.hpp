// The folder scanner: walks a tracked folder and lists the files that still have to be sent.
// Reads only listings and metadata, never a file's content; knows nothing of the register file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "synchro/register.hpp"

namespace synchro {

inline constexpr unsigned kDeepestLevel = 24;       // the tracked folder is level 0
inline constexpr std::size_t kBatchSize = 30;
inline constexpr std::uint64_t kLargestFile = 8ULL * 1024 * 1024 * 1024;  // 8 GiB, listed

// Milliseconds since 1970 from the system clock; 0 before 1970.
std::uint64_t now_ms();

// Names that are never synchronised: hidden or lock files, system litter, partial downloads.
bool is_skipped_name(std::string_view name);

// Appends to `items` the files below `dir` that have no matching fingerprint in `envoyes`, until
// `items` holds kBatchSize entries; files above kLargestFile go to `ecartes` once. Symbolic links
// are never followed, only regular files are listed, names that are not UTF-8 are passed over.
// Never fails: whatever cannot be read is skipped.
void scan_folder(const std::string& root, const std::string& dir, const std::string& nom,
                 const Envoyes& envoyes, unsigned depth, std::vector<AEnvoyer>& items,
                 std::vector<std::string>& ecartes);

}  // namespace synchro

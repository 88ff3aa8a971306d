// Which local names can go to the cloud, and which local names reach one same name there. The
// walk asks this of every file and folder it meets, so that a name the cloud would refuse is set
// aside with its reason before the page ever sees it, and never fills the batches.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace synchro {

// The cloud keeps at most this many bytes of a name (its file cache's column).
inline constexpr std::size_t kLongestCloudName = 250;

// The name as the page's cloud client sends it: without the white space String.prototype.trim
// removes at both ends (which is not quite Unicode's White_Space: U+FEFF goes, U+0085 stays).
std::string_view trim_as_sent(std::string_view name);

// Why the cloud refuses this name, in the very sentence the page's cloud client gives for it;
// nothing when the cloud takes it. The name must be valid UTF-8.
std::optional<std::string_view> refused_name_reason(std::string_view name);

// Whether the text is one of the sentences refused_name_reason gives.
bool is_refused_name_sentence(std::string_view text);

// The name the cloud stores for this local name: trimmed as sent, in composed form (NFC). Two
// local names with one key are one file on the cloud.
std::string stored_name_key(std::string_view name);

// Whether a name may have a key other than itself: a name of ASCII letters with no blank at
// either end is its own key, and this spares the composition of nearly every name.
bool may_fold(std::string_view name);

}  // namespace synchro

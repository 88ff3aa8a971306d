// Small text helpers of the synchronisation register: UTF-8 checks, Unicode white space and the
// JSON string form. Nothing here knows the register's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace synchro {

// Length of the well-formed UTF-8 sequence that starts at s[i] (1 to 4), or 0 when the bytes
// there are not one (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

bool is_valid_utf8(std::string_view s);

// Number of code points of a text already known to be valid UTF-8.
std::size_t utf8_length(std::string_view s);

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// A key under which two names count as one folder name on the cloud: letter case ignored for
// ASCII and the Latin letters French uses (É and é, Œ and œ); other characters as they are.
std::string folded_name(std::string_view s);

// The key under which two folder names reach one folder on the cloud: trimmed of white space,
// in Unicode composed form (NFC, the form the server keeps), case folded as folded_name does.
std::string cloud_name_key(std::string_view s);

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim_unicode_white_space(std::string_view s);
// Removes, at both ends, the code points for which `trimmed` is true; stops at a byte that is not
// well-formed UTF-8.
std::string_view trim_code_points(std::string_view s, bool (*trimmed)(char32_t));

// Appends s as a JSON string literal: quotation mark, backslash and control characters escaped,
// everything else as UTF-8. A byte that is not part of well-formed UTF-8 is written as U+FFFD,
// so the output always reads back as JSON.
void append_json_string(std::string& out, std::string_view s);
// Appends the decimal digits of `n`, without the temporary string std::to_string makes.
void append_u64(std::string& out, std::uint64_t n);

}  // namespace synchro

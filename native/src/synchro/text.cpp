/*
 * Checks, repairs, measures and trims UTF-8 text, builds case-folded keys for folder names, and
 * writes JSON string literals. utf8_sequence_length is the shared core: validation, repair,
 * trimming, folding and JSON escaping all step through the text with it. decode trusts the lengths
 * it returns and does no checking of its own. cloud_name_key chains trimming, GLib NFC composition
 * and folding. The JSON writer copies runs that need no escaping eight bytes at a time, using a
 * word-wide test that may flag a clean word but never passes one that needs a closer look.
 */
#include "synchro/text.hpp"

#include <glib.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

namespace synchro {

namespace {

// The cast makes bytes from 0x80 up compare as 128 to 255 instead of as negative chars.
unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// A continuation byte has top bits 10; for example 0xA9 & 0xC0 gives 0x80.
bool is_continuation(unsigned char b) { return (b & 0xC0U) == 0x80U; }

// Decodes the code point of a well-formed sequence; `len` comes from utf8_sequence_length.
char32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  const unsigned char b0 = byte_at(s, i);
  if (len == 1) return b0;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For "é" (C3 A9): 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = b0 & (0xFFU >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte_at(s, i + k) & 0x3FU);
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Multiplying a byte value by kOnes copies it into all eight lanes; kHighs selects the top bit of
// each lane.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when some byte of `w` is a control, a quote, a backslash or past ASCII; it may also be
// true beside such a byte (a borrow), never for a word without one.
constexpr bool needs_attention(std::uint64_t w) {
  // A lane that is zero borrows in the subtraction and gets its high bit set, and ~v keeps only
  // lanes whose high bit was clear. XOR with a repeated quote or backslash turns matching bytes
  // into zero lanes.
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  // The same trick against 0x20 flags lanes below space. Lanes from 0x80 up are already caught by
  // w & kHighs.
  const std::uint64_t below_space = (w - kOnes * 0x20U) & ~w & kHighs;
  return ((w & kHighs) | below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}

}  // namespace

// Precondition: i < s.size(), since s[i] is read before any bounds check.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  const unsigned char b0 = byte_at(s, i);
  if (b0 < 0x80) return 1;
  // Ranges of the second byte follow RFC 3629's table, which rules out overlong forms,
  // UTF-16 surrogates and code points past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  std::size_t len = 0;
  // 0xC0 and 0xC1 could only start overlong two-byte forms. 0xF5 to 0xFF and stray continuation
  // bytes fall to the else branch and give 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // For example, E0 80 80 would be an overlong U+0000; its second byte 0x80 is below lo = 0xA0,
    // so it is rejected.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A truncated sequence such as E2 82 at the end leaves n - i = 2 < 3 and gives 0 before any byte
  // past the end is read.
  if (n - i < len) return 0;
  const unsigned char b1 = byte_at(s, i + 1);
  if (b1 < lo || b1 > hi) return 0;
  // Only the second byte has a narrowed range; the third and fourth bytes need only be
  // continuation bytes.
  for (std::size_t k = 2; k < len; ++k)
    if (!is_continuation(byte_at(s, i + k))) return 0;
  return len;
}

// Empty text is valid.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (byte_at(s, i) < 0x80) { ++i; continue; }
    const std::size_t len = utf8_sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Counts the bytes that are not continuation bytes, so "é" (two bytes) counts as 1.
std::size_t utf8_length(std::string_view s) {
  std::size_t count = 0;
  for (char c : s)
    if (!is_continuation(static_cast<unsigned char>(c))) ++count;
  return count;
}

std::string_view trim_unicode_white_space(std::string_view s) { return trim_code_points(s, &is_white_space); }

std::string_view trim_code_points(std::string_view s, bool (*trimmed)(char32_t)) {
  // Leading side: decode forward.
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t len = utf8_sequence_length(s, start);
    // The first ill-formed byte ends the leading trim, and it stays in the result.
    if (len == 0 || !trimmed(decode(s, start, len))) break;
    start += len;
  }
  // Trailing side: step back to the start of the last sequence.
  std::size_t end = s.size();
  while (end > start) {
    // Walks back over continuation bytes, but never past start, to reach the lead byte of the last
    // sequence.
    std::size_t begin = end - 1;
    while (begin > start && is_continuation(byte_at(s, begin))) --begin;
    const std::size_t len = utf8_sequence_length(s, begin);
    // The length test rejects a walk that does not land on a sequence ending exactly at end. For
    // "a\xA9": begin reaches 0, the length of 'a' is 1 but end - begin is 2, so trimming stops.
    if (len != end - begin || !trimmed(decode(s, begin, len))) break;
    end = begin;
  }
  // When every code point is trimmed, start == end and the result is empty.
  return s.substr(start, end - start);
}

// Each ill-formed byte becomes its own U+FFFD. A truncated E2 82 becomes two replacements, because
// the loop advances one byte after each failure.
std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = byte_at(s, i) < 0x80 ? 1 : utf8_sequence_length(s, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  return out;
}

// Ill-formed bytes are copied unchanged, so keys of invalid names still tell such bytes apart.
std::string folded_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = byte_at(s, i);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence_length(s, i);
    if (len == 0) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp = decode(s, i, len);
    // For example, É (U+C9) becomes é (U+E9), and U+D7 stays as it is.
    if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) cp += 0x20;  // À..Þ, not ×
    else if (cp == 0x152) cp = 0x153;                           // Œ
    else if (cp == 0x178) cp = 0xFF;                            // Ÿ
    // Below 0x800 the code point came from a two-byte sequence, and every folded result stays
    // there, so it is re-encoded in two bytes: 0xE9 becomes C3 A9. Longer sequences are copied as
    // read.
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

void append_u64(std::string& out, std::uint64_t n) {
  // The largest uint64, 18446744073709551615, has 20 digits, so the buffer always fits.
  char buf[20];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, static_cast<std::size_t>(end - buf));
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy the longest run that needs no escaping in one go.
    std::size_t run = i;
    // Eight bytes at a time while none of them is a control, a quote, a backslash or past ASCII.
    while (s.size() - run >= 8) {
      std::uint64_t w;
      // memcpy reads the word without alignment or aliasing problems; byte order does not matter,
      // because any flagged lane stops the loop.
      std::memcpy(&w, s.data() + run, 8);
      // A false flag from a borrow only ends the fast loop early; the byte loop below makes the
      // exact check.
      if (needs_attention(w)) break;
      run += 8;
    }
    while (run < s.size()) {
      const unsigned char b = byte_at(s, run);
      if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const unsigned char b = byte_at(s, i);
    if (b >= 0x80) {
      const std::size_t len = utf8_sequence_length(s, i);
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s, i, len);
        i += len;
      }
      continue;
    }
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0x0FU]);
    }
    ++i;
  }
  out.push_back('"');
}

std::string cloud_name_key(std::string_view s) {
  // Trimming runs first, so composition and folding see only the inner text.
  const std::string_view trimmed = trim_unicode_white_space(s);
  if (!is_valid_utf8(trimmed)) return folded_name(trimmed);
  std::unique_ptr<gchar, decltype(&g_free)> composed(
      g_utf8_normalize(trimmed.data(), static_cast<gssize>(trimmed.size()), G_NORMALIZE_NFC), &g_free);
  return folded_name(composed ? std::string_view(composed.get()) : trimmed);
}

}  // namespace synchro

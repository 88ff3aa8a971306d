// ASCII helpers shared by the engine's parsers: byte-wise, locale-free.
#pragma once

#include <string>
#include <string_view>

namespace norvel::mail {

// ASCII decimal digits only.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only A–Z and a–z change; every other byte, including each byte of a multi-byte UTF-8 character,
// passes through, so no locale can change the result.
inline char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Differing lengths give false at once; otherwise bytes are folded with to_lower, so "Charset"
// equals "CHARSET", while non-ASCII bytes must match exactly.
inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

inline bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

inline std::string to_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_upper(c);
  return out;
}

inline std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_lower(c);
  return out;
}

// The C white space bytes except vertical tab; no Unicode space counts.
inline bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Returns a view into the same storage, valid only while that text lives; an all-space input gives
// an empty view.
inline std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace norvel::mail

/*
 * Decodes %XX escapes byte by byte; a bad escape is either copied literally or rejects the whole
 * input, depending on the caller's mode.
 */
#include "percent.hpp"

namespace shell::detail {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view in, Malformed malformed) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must lie inside the input: for "%4" at the end, i + 2 equals the size, so the
      // escape counts as malformed.
      const int hi = i + 2 < in.size() ? hex_value(in[i + 1]) : -1;
      const int lo = i + 2 < in.size() ? hex_value(in[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
      } else if (malformed == Malformed::Refuse) {
        return std::nullopt;
      }
    }
    if (c == '\0' && malformed == Malformed::Refuse) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

}  // namespace shell::detail

/*
 * Standard base64 with '=' padding. Encoding writes full four-character groups, and decoding is
 * strict about length, padding position and unused bits. Both functions work on raw bytes held in
 * std::string.
 */
#include "shell/base64.hpp"

#include <array>
#include <cstdint>

namespace shell {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse lookup built at compile time, where every byte outside the alphabet, '=' included, maps
// to -1.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // The size is computed up front, so 5 bytes give (5+2)/3*4 = 8 characters.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  char* to = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *to++ = kAlphabet[n >> 18 & 63];
    *to++ = kAlphabet[n >> 12 & 63];
    *to++ = kAlphabet[n >> 6 & 63];
    *to++ = kAlphabet[n & 63];
  }
  // One leftover byte gives two characters plus "==". Two leftover bytes give three characters
  // plus "=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    *to++ = kAlphabet[n >> 18 & 63];
    *to++ = kAlphabet[n >> 12 & 63];
    *to++ = rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    *to++ = '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return Err{"longueur invalide"};
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t n = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // '=' is accepted only as the third or fourth character of the last group, and the shift
      // keeps the remaining bits in place. "AB=C" is refused because a character follows the
      // padding, and "A===" because '=' arrives in the second position and fails the table lookup.
      if (c == '=' && last && k >= 2) {
        ++pad;
        n <<= 6;
        continue;
      }
      if (pad > 0) return Err{"caractere apres le remplissage"};
      const std::int8_t v = kValues[static_cast<unsigned char>(c)];
      if (v < 0) return Err{"caractere invalide"};
      n = n << 6 | static_cast<std::uint32_t>(v);
    }
    // A last group whose unused bits are set is not what any encoder writes.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return Err{"caractere invalide"};
    // Two '=' give one byte and one '=' gives two bytes. A full group gives three bytes.
    out += static_cast<char>(n >> 16 & 0xFF);
    if (pad < 2) out += static_cast<char>(n >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace shell

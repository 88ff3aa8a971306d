#include "norvel/default_icon.hpp"

#include <array>

namespace norvel {
namespace {

constexpr std::size_t kSize = kDefaultIconWidth * kDefaultIconHeight * 4;

// A rounded square in the brand blue with a white "N", drawn at compile time so the icon needs
// no file at run time.
constexpr std::array<std::uint8_t, kSize> draw() {
  std::array<std::uint8_t, kSize> px{};
  constexpr int n = 32, radius = 7;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int cx = x < radius ? radius - x : (x >= n - radius ? x - (n - radius - 1) : 0);
      const int cy = y < radius ? radius - y : (y >= n - radius ? y - (n - radius - 1) : 0);
      const bool inside = cx * cx + cy * cy <= radius * radius;
      const bool stem = (x >= 8 && x <= 11) || (x >= 20 && x <= 23);
      const int diag = x - 8 - (y - 7) * 12 / 17;  // from the top of the left stem to the foot of the right
      const bool letter = y >= 7 && y <= 24 && (stem || (diag >= 0 && diag <= 3));
      std::uint8_t* p = &px[static_cast<std::size_t>((y * n + x) * 4)];
      if (!inside) continue;  // transparent corner
      if (letter) {
        p[0] = 255; p[1] = 255; p[2] = 255;
      } else {
        p[0] = 0x2b; p[1] = 0x59; p[2] = 0xc3;
      }
      p[3] = 255;
    }
  }
  return px;
}

constexpr std::array<std::uint8_t, kSize> kIcon = draw();

}  // namespace

std::span<const std::uint8_t> default_icon_rgba() { return kIcon; }

}  // namespace norvel

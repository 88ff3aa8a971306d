#include "norvel/default_icon.hpp"

#include <array>

namespace norvel {
namespace {

constexpr std::size_t kSize = kDefaultIconWidth * kDefaultIconHeight * 4;

// The page's monogram (src/shell/Monogram.tsx) in its 512-unit square: corners of radius 112, the
// path "M150 382V130h50l112 168V130h50v252h-50L200 214v168z" as its corners, and the brand colour
// under the white letter. The installed icons (tools/desktop_install.py) draw the same mark.
struct Point {
  double x, y;
};
constexpr std::array<Point, 10> kLetter{{{150, 382}, {150, 130}, {200, 130}, {312, 298}, {312, 130}, {362, 130},
                                         {362, 382}, {312, 382}, {200, 214}, {200, 382}}};
constexpr std::uint8_t kBrand[3] = {0x99, 0x21, 0x1f};
constexpr int kSamples = 4;

constexpr bool in_square(double x, double y) {
  constexpr double n = 512, r = 112;
  const double cx = x < r ? r - x : (x > n - r ? x - (n - r) : 0);
  const double cy = y < r ? r - y : (y > n - r ? y - (n - r) : 0);
  return cx * cx + cy * cy <= r * r;
}

constexpr bool on_letter(double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = kLetter.size() - 1; i < kLetter.size(); j = i++) {
    const Point a = kLetter[i], b = kLetter[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Each pixel sampled several times: the colour over the covered part, the coverage in alpha.
constexpr std::array<std::uint8_t, kSize> draw() {
  std::array<std::uint8_t, kSize> px{};
  constexpr int n = static_cast<int>(kDefaultIconWidth);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int inside = 0, letter = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double ux = (x + (sx + 0.5) / kSamples) * 512 / n, uy = (y + (sy + 0.5) / kSamples) * 512 / n;
          if (!in_square(ux, uy)) continue;
          ++inside;
          if (on_letter(ux, uy)) ++letter;
        }
      }
      if (inside == 0) continue;  // transparent corner
      std::uint8_t* p = &px[static_cast<std::size_t>((y * n + x) * 4)];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(kBrand[c] + ((255 - kBrand[c]) * letter + inside / 2) / inside);
      p[3] = static_cast<std::uint8_t>((255 * inside + kSamples * kSamples / 2) / (kSamples * kSamples));
    }
  }
  return px;
}

constexpr std::array<std::uint8_t, kSize> kIcon = draw();

}  // namespace

std::span<const std::uint8_t> default_icon_rgba() { return kIcon; }

}  // namespace norvel

// The built-in 32 x 32 RGBA window and tray icon: the monogram on the brand colour.
#pragma once

#include <cstdint>
#include <span>

namespace norvel {

inline constexpr std::uint32_t kDefaultIconWidth = 32;
inline constexpr std::uint32_t kDefaultIconHeight = 32;

std::span<const std::uint8_t> default_icon_rgba();

}  // namespace norvel

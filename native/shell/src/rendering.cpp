/*
 * Picks CPU or GPU drawing: a forced-software setting, a missing render node, or a renderer name
 * containing a known software rasterizer each select the CPU.
 */
#include "shell/rendering.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace shell {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool software_gl_renderer(std::string_view gl_renderer) {
  const std::string r = lower(gl_renderer);
  constexpr std::array kSoftware{"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"};
  // Substring match on the lowercased name, so any renderer string that merely contains llvmpipe
  // counts.
  return std::any_of(kSoftware.begin(), kSoftware.end(), [&](const char* name) { return r.find(name) != std::string::npos; });
}

Drawing choose_drawing(const GlFacts& facts) {
  const std::string forced = lower(facts.forced_software);
  // Any value except empty, "0" or "false" (in any case) forces the CPU, so "FALSE" does not force
  // it but "no" does.
  if (!forced.empty() && forced != "0" && forced != "false") return Drawing::cpu;
  if (!facts.render_node) return Drawing::cpu;
  if (facts.gl_renderer && software_gl_renderer(*facts.gl_renderer)) return Drawing::cpu;
  return Drawing::gpu;
}

}  // namespace shell

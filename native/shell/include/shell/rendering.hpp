// How the web view draws: with the GPU where a real driver renders GL, on the CPU where the only
// GL is a software rasteriser (virtual machines, test displays), whose driver the web process's
// GPU workers have been seen crashing in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

enum class Drawing { gpu, cpu };

// What the machine tells about its GL, gathered by the backend.
struct GlFacts {
  std::string_view forced_software;       // LIBGL_ALWAYS_SOFTWARE as set, empty when unset
  bool render_node = false;               // some /dev/dri/renderD* exists
  std::optional<std::string> gl_renderer; // GL_RENDERER of a context on that node, when one was made
};

// Mesa's software rasterisers by the names they report.
bool software_gl_renderer(std::string_view gl_renderer);

// CPU when GL can only be software: forced by the environment, no render node at all (Mesa then
// falls back to llvmpipe), or a renderer that names a software rasteriser. A render node whose
// context could not be made keeps the GPU, as WebKit would on its own.
Drawing choose_drawing(const GlFacts& facts);

}  // namespace shell

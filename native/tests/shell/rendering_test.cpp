/*
 * These tests check how the shell picks between GPU and CPU drawing. software_gl_renderer judges
 * an OpenGL renderer string as software or not, and choose_drawing combines an environment
 * override, whether a render node exists, and the renderer name when a context could be made.
 */
#include "shell/rendering.hpp"

#include <gtest/gtest.h>

namespace {

using shell::choose_drawing;
using shell::Drawing;
using shell::GlFacts;

// Only the software rasterizer names count as software. Hardware drivers, a virtual GPU and an
// empty string do not.
TEST(Rendering, SoftwareRenderersByTheNamesMesaReports) {
  struct Row {
    const char* renderer;
    bool software;
  };
  const Row rows[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"virgl (Mesa 22.3.6)", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(shell::software_gl_renderer(row.renderer), row.software) << row.renderer;
}

// CPU drawing is chosen when there is no render node, when the renderer is software, or when the
// override is "1". An override of "0", or a render node whose context failed, still gives GPU.
TEST(Rendering, CpuOnlyWhereGlCanOnlyBeSoftware) {
  struct Row {
    const char* name;
    GlFacts facts;
    Drawing expected;
  };
  const Row rows[] = {
      {"no render node", {"", false, std::nullopt}, Drawing::cpu},
      {"hardware renderer", {"", true, "Mesa Intel(R) Xe Graphics (TGL GT2)"}, Drawing::gpu},
      {"llvmpipe on a render node (vgem, a VM without 3D)", {"", true, "llvmpipe (LLVM 15.0.6, 256 bits)"}, Drawing::cpu},
      {"forced by the environment", {"1", true, "Mesa Intel(R) Xe Graphics (TGL GT2)"}, Drawing::cpu},
      {"forced off", {"0", true, "Mesa Intel(R) Xe Graphics (TGL GT2)"}, Drawing::gpu},
      {"render node whose context failed", {"", true, std::nullopt}, Drawing::gpu},
  };
  for (const Row& row : rows) EXPECT_EQ(choose_drawing(row.facts), row.expected) << row.name;
}

}  // namespace

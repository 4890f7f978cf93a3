/*
 * Checks, without a GL context, which version line or error text glow_shading_level gives for
 * reported desktop and ES language strings.
 */
#include "memory/brain_glow/glow_gl.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(GlowShadingLevel, TheContextsLanguageChoosesTheVersionLineOrTheFailure) {
  struct Row {
    const char* reported;
    bool es;
    bool instancing;
    const char* header;
    const char* error;
  };
  // Desktop 1.40 fails without instancing, while ES 3.00 passes without it. The empty text has no
  // digits and takes the error path.
  const Row rows[] = {
      {"4.50", false, true, "#version 140", ""},
      {"1.40 NVIDIA via Cg compiler", false, true, "#version 140", ""},
      {"1.40", false, false, "", "3D brain needs a modern GLSL interface (got 1.40)"},
      {"1.30", false, true, "", "3D brain needs a modern GLSL interface (got 1.30)"},
      {"OpenGL ES GLSL ES 3.00", true, false, "#version 300 es", ""},
      {"OpenGL ES GLSL ES 1.00", true, true, "",
       "3D brain needs a modern GLSL interface (got OpenGL ES GLSL ES 1.00)"},
      {"", false, true, "", "3D brain needs a modern GLSL interface (got )"},
  };
  // EXPECT lets the later rows run after a mismatch, and the streamed text names the row.
  for (const Row& r : rows) {
    const GlowShadingLevel level = glow_shading_level(r.reported, r.es, r.instancing);
    EXPECT_EQ(level.header, r.header) << r.reported;
    EXPECT_EQ(level.error, r.error) << r.reported;
  }
}

}  // namespace
}  // namespace mossvane

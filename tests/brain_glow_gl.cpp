// The star map's GL renderer on a real context: a hidden SDL window with
// the window's own OpenGL 3.0 request (no profile flag), the renderer
// painting into a test framebuffer whose pixels are read back. Run under
// xvfb-run (Mesa's llvmpipe); the Legacy cases run with Mesa told to offer
// only GL 3.0 / GLSL 1.30 and check the renderer refuses it cleanly.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "memory/brain_glow/glow_renderer.hpp"
#include "memory/brain_view/brain_view.hpp"
#include "memory/memory_centre.hpp"

namespace mossvane {
namespace {

// One window, one context and one table of GL functions serve all the tests, so GL state that a
// test leaves changed carries over to the next.
SDL_Window* g_window = nullptr;
SDL_GLContext g_context = nullptr;
GlowGl g_gl;

// Creates the context before the first test and destroys it after the last. A fatal failure in
// SetUp keeps the tests from running, so they can rely on a current context and loaded functions.
class GlContextEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The attributes affect only what is created after them, so they are set before the window and
    // its context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    g_window = SDL_CreateWindow("glow", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(g_window, nullptr) << SDL_GetError();
    g_context = SDL_GL_CreateContext(g_window);
    ASSERT_NE(g_context, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(g_window, g_context);
    // A false result is the success case. The call comes after SDL_GL_MakeCurrent because GL
    // functions need a current context.
    ASSERT_FALSE(load_glow_gl(g_gl));
  }
  void TearDown() override {
    // The null checks cover a SetUp that stopped partway; the context goes before the window it
    // was made for.
    if (g_context) SDL_GL_DeleteContext(g_context);
    if (g_window) SDL_DestroyWindow(g_window);
    SDL_Quit();
  }
};

// Registers the environment during static initialisation, before main starts the tests. GoogleTest
// takes ownership of the object and deletes it.
const ::testing::Environment* const kGlEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlContextEnvironment);

using Rgb = std::array<int, 3>;

// A framebuffer standing in for the window's, filled with one colour.
class TestTarget {
 public:
  // The default fill is red, which is easy to tell from the renderer's clear colour, so a red
  // pixel later means nothing was painted there. The framebuffer stays bound after construction,
  // and paints therefore land in the target built last.
  TestTarget(int w, int h, std::array<float, 4> fill = {1, 0, 0, 1}) : w_(w), h_(h) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_gl.GenFramebuffers(1, &fb_);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fb_);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glViewport(0, 0, w, h);
    // A scissor rectangle left on would limit the clear below to part of the target.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(fill[0], fill[1], fill[2], fill[3]);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  ~TestTarget() {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.DeleteFramebuffers(1, &fb_);
    glDeleteTextures(1, &texture_);
  }
  // The pixel at (x, y) counted from the top-left corner, as the screen is.
  Rgb at(int x, int y) const {
    unsigned char p[4] = {};
    // Binds only the read side, so the target stays bound for drawing and a test can paint again
    // after reading pixels.
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fb_);
    // GL counts rows from the bottom, so the row is flipped: in a target 200 high, y = 4 reads GL
    // row 195.
    glReadPixels(x, h_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
  }
  GLuint fb() const { return fb_; }

 private:
  int w_;
  int h_;
  GLuint fb_ = 0;
  GLuint texture_ = 0;
};

// A centre whose scene holds `n` nodes spread across the view.
struct Scene {
  // Fills the scene by hand and marks it valid, so the tests need no stored memories behind it.
  explicit Scene(std::size_t n, float w = 320, float h = 200) : width(w), height(h) {
    centre.view_mode = GraphViewMode::ThreeD;
    centre.brain_view.scene.valid = true;
    for (std::size_t i = 0; i < n; ++i) {
      GlowNode g;
      g.id = "n" + std::to_string(i);
      // Spreads the nodes evenly from -1.6 to 1.6: three of them sit at -1.6, 0 and 1.6. A single
      // node goes to 0, which also avoids a division by zero.
      const float x = n == 1 ? 0.0f : -1.6f + 3.2f * static_cast<float>(i) / static_cast<float>(n - 1);
      g.position = {x, 0, 0};
      g.colour = {1.0f, 0.70588237f, 0.32941177f, 1};
      g.radius = 0.09f;
      centre.brain_view.scene.nodes.push_back(g);
    }
    centre.brain_view.scene.segments = {
        EdgeSegment{{0.62f, 0.84f, 0.98f, 0.3f}, {-1, 0.5f, 0}, {1, 0.5f, 0}}};
  }
  // Returns a copy, so a frame taken earlier does not change with the scene. The check inside is
  // an EXPECT because an ASSERT works only in functions that return void.
  GlowFrame frame() {
    BrainViewInput in;
    in.width = width;
    in.height = height;
    EXPECT_TRUE(prepare_glow_frame(centre, in));
    return *centre.brain_view.frame;
  }
  // Projects with the centre's camera and the same size that frame() uses, so the point matches
  // where the sprite is painted. The node must project into the view, as the result is
  // dereferenced directly.
  ViewPoint where(std::size_t i) const {
    return *project_to_view(centre.brain_view.camera, centre.brain_view.scene.nodes[i].position, width,
                            height);
  }
  float width;
  float height;
  MemoryCentreState centre;
};

GlowViewport whole(int w, int h) { return GlowViewport{0, 0, w, h, std::nullopt}; }

// What background pixels read after a paint, as 8-bit channel values.
const Rgb kClear = {2, 3, 6};

// Compares channel sums with a margin of 60. Against the clear colour, whose sum is 11, a pixel
// has to add up to more than 71.
bool brighter(const Rgb& a, const Rgb& b) { return a[0] + a[1] + a[2] > b[0] + b[1] + b[2] + 60; }

// Takes the renderer's own lock and returns a copy, so the text stays valid after the lock is
// released.
std::string status_text(GlowRenderer& r) {
  const std::lock_guard lock(r.lock);
  return r.status.message;
}
RendererStatus::Kind status_kind(GlowRenderer& r) {
  const std::lock_guard lock(r.lock);
  return r.status.kind;
}

TEST(GlowRendererGl, SpritesGlowOverTheClearColour) {
  Scene scene(3);
  TestTarget target(320, 200);
  GlowRenderer renderer;
  paint_brain_glow(renderer, whole(320, 200), scene.frame());
  ASSERT_EQ(status_kind(renderer), RendererStatus::Kind::Ready) << status_text(renderer);
  EXPECT_FALSE(renderer.shading_language.empty());
  for (std::size_t i = 0; i < 3; ++i) {
    const ViewPoint p = scene.where(i);
    EXPECT_TRUE(brighter(target.at(static_cast<int>(p.x), static_cast<int>(p.y)), kClear)) << i;
  }
  // Two opposite corners, far from the row of sprites, show that the glow does not spread over the
  // whole view.
  EXPECT_EQ(target.at(4, 4), kClear);
  EXPECT_EQ(target.at(315, 195), kClear);
  // The gap between two sprites on the bottom half of the view.
  const ViewPoint a = scene.where(0);
  EXPECT_EQ(target.at(static_cast<int>(a.x), 190), kClear);
}

// Sets an unusual GL state, records it, paints twice and compares after each paint, so both the
// paint that creates resources and the one that reuses them have to restore it.
TEST(GlowRendererGl, EverySavedValueIsBackAfterAPaint) {
  Scene scene(2);
  TestTarget target(320, 200);
  GLuint program = g_gl.CreateProgram();
  GLuint vao = 0, buffer = 0, texture = 0, rb = 0;
  g_gl.GenVertexArrays(1, &vao);
  g_gl.GenBuffers(1, &buffer);
  glGenTextures(1, &texture);
  g_gl.GenRenderbuffers(1, &rb);
  // A state unlike anything the renderer sets.
  glViewport(3, 4, 50, 60);
  glScissor(5, 6, 70, 80);
  glClearColor(0.25f, 0.5f, 0.75f, 0.125f);
  g_gl.ActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_GREATER);
  g_gl.BlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA);
  g_gl.UseProgram(program);
  g_gl.BindVertexArray(vao);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
  // Drawing and reading get different framebuffers, so a renderer that restored both to one value
  // would be caught.
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fb());
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  g_gl.BindRenderbuffer(GL_RENDERBUFFER, rb);

  // Writes each value to a fixed slot, so two snapshots compare with ==: viewport in 0 to 3,
  // scissor box in 4 to 7, clear colour in 8 to 11, single values in 12 to 29. The rest stay zero.
  const auto snapshot = [] {
    std::vector<GLint> v(40, 0);
    GLfloat clear[4];
    GLboolean mask = 0;
    glGetIntegerv(GL_VIEWPORT, &v[0]);
    glGetIntegerv(GL_SCISSOR_BOX, &v[4]);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // Scaled before the cut to an integer, so 0.125 becomes 125 and not 0.
    for (int i = 0; i < 4; ++i) v[8 + i] = static_cast<GLint>(clear[i] * 1000);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &v[12]);
    v[13] = glIsEnabled(GL_SCISSOR_TEST);
    v[14] = glIsEnabled(GL_DEPTH_TEST);
    v[15] = glIsEnabled(GL_BLEND);
    v[16] = glIsEnabled(GL_CULL_FACE);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    v[17] = mask;
    glGetIntegerv(GL_DEPTH_FUNC, &v[18]);
    glGetIntegerv(GL_BLEND_SRC_RGB, &v[19]);
    glGetIntegerv(GL_BLEND_DST_RGB, &v[20]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &v[21]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &v[22]);
    glGetIntegerv(GL_CURRENT_PROGRAM, &v[23]);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &v[24]);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &v[25]);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &v[26]);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &v[27]);
    // Reads the binding of the active texture unit, unit 3 here, so it matches only if the active
    // unit was restored as well.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v[28]);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &v[29]);
    return v;
  };
  const std::vector<GLint> before = snapshot();
  GlowRenderer renderer;
  paint_brain_glow(renderer, whole(320, 200), scene.frame());
  ASSERT_EQ(status_kind(renderer), RendererStatus::Kind::Ready) << status_text(renderer);
  EXPECT_EQ(snapshot(), before);
  paint_brain_glow(renderer, whole(320, 200), scene.frame());  // the second paint makes nothing new
  EXPECT_EQ(snapshot(), before);
  // GL keeps an error until it is read, so this covers the setup and the snapshots as well as both
  // paints.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Puts the shared context back for later tests; a depth mask left off or a scissor left on would
  // change what they draw.
  g_gl.UseProgram(0);
  g_gl.BindVertexArray(0);
  g_gl.DeleteProgram(program);
  g_gl.DeleteVertexArrays(1, &vao);
  g_gl.DeleteBuffers(1, &buffer);
  glDeleteTextures(1, &texture);
  g_gl.DeleteRenderbuffers(1, &rb);
  g_gl.ActiveTexture(GL_TEXTURE0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
}

TEST(GlowRendererGl, UnchangedStampsUploadNothingAndChangedOnesUploadAgain) {
  Scene scene(4);
  TestTarget target(320, 200);
  GlowRenderer renderer;
  // Kept in a variable so that the first two paints get the very same stamps.
  const GlowFrame frame = scene.frame();
  paint_brain_glow(renderer, whole(320, 200), frame);
  ASSERT_EQ(status_kind(renderer), RendererStatus::Kind::Ready) << status_text(renderer);
  // One upload each for the node, edge and pulse lists.
  EXPECT_EQ(renderer.uploads, 3u);
  paint_brain_glow(renderer, whole(320, 200), frame);
  EXPECT_EQ(renderer.uploads, 3u);
  // A selection changes how a node is drawn, so the next frame must carry a new node stamp while
  // the other lists keep theirs.
  scene.centre.brain_view.selected = "n1";
  paint_brain_glow(renderer, whole(320, 200), scene.frame());
  EXPECT_EQ(renderer.uploads, 4u);  // the nodes only
  // The draw uses the frame's counts even when nothing was uploaded: the
  // selected sprite is drawn from the stamp-identical frame as before.
  const ViewPoint p = scene.where(1);
  EXPECT_TRUE(brighter(target.at(static_cast<int>(p.x), static_cast<int>(p.y)), kClear));
}

TEST(GlowRendererGl, FiveHundredTwentyEightNodesUploadAndOneMoreFails) {
  TestTarget target(64, 64);
  GlowFrame frame;
  frame.pixel_size = {64, 64};
  // Zeros are enough, since only the lengths matter: 8 floats per node and 10 per edge or pulse,
  // filling the buffers exactly to 528, 300 and 128 entries.
  frame.node_floats.assign(528 * 8, 0.0f);
  frame.edge_floats.assign(300 * 10, 0.0f);
  frame.pulse_floats.assign(128 * 10, 0.0f);
  frame.node_stamp = 1;
  GlowRenderer renderer;
  paint_brain_glow(renderer, whole(64, 64), frame);
  EXPECT_EQ(status_kind(renderer), RendererStatus::Kind::Ready) << status_text(renderer);
  frame.node_floats.assign(529 * 8, 0.0f);
  // The stamp has to change along with the list; with the old one the paint would skip the upload
  // and never meet the size limit.
  frame.node_stamp = 2;
  paint_brain_glow(renderer, whole(64, 64), frame);
  EXPECT_EQ(status_text(renderer), "node instance upload exceeded reserved buffer capacity");
  // Going over the limit sets more than a message: the renderer also gives up its GL resources.
  EXPECT_FALSE(renderer.has_resources);
  struct Row {
    std::size_t pulses, edges;
    const char* text;
  };
  // Each row goes one past a single limit and leaves the other lists empty. A new renderer is used
  // each time so that no earlier failure decides the result.
  for (const Row& row : {Row{129, 0, "live pulse edge upload exceeded reserved buffer capacity"},
                         Row{0, 301, "edge instance upload exceeded reserved buffer capacity"}}) {
    GlowRenderer fresh;
    GlowFrame f;
    f.pixel_size = {64, 64};
    f.pulse_floats.assign(row.pulses * 10, 0.0f);
    f.edge_floats.assign(row.edges * 10, 0.0f);
    paint_brain_glow(fresh, whole(64, 64), f);
    EXPECT_EQ(status_text(fresh), row.text);
  }
}

TEST(GlowRendererGl, AHugeFirstTargetFailsButGrowingToItKeepsDrawing) {
  GlowFrame big;
  big.pixel_size = {3000, 3000};
  GlowRenderer first;
  TestTarget target(64, 64);
  paint_brain_glow(first, whole(64, 64), big);
  EXPECT_EQ(status_text(first), "renderer resource cap exceeded");
  // Still the fill colour, so the failed paint did not reach the target.
  EXPECT_EQ(target.at(10, 10), (Rgb{255, 0, 0}));

  GlowRenderer grown;
  GlowFrame small;
  small.pixel_size = {64, 64};
  // Gives the renderer its resources at a small size, so the next paint grows them. The size
  // refused above as a first target is accepted that way.
  paint_brain_glow(grown, whole(64, 64), small);
  ASSERT_EQ(status_kind(grown), RendererStatus::Kind::Ready) << status_text(grown);
  paint_brain_glow(grown, whole(64, 64), big);
  EXPECT_EQ(status_kind(grown), RendererStatus::Kind::Ready) << status_text(grown);
  EXPECT_EQ(grown.target_size, (std::array<std::uint32_t, 2>{3000, 3000}));
  // 3000 × 3000 pixels at 8 bytes each make 72,000,000 of this, which leaves 34,048 for everything
  // else.
  EXPECT_EQ(grown.memory_bytes, 72034048u);
  EXPECT_EQ(target.at(10, 10), kClear);
}

TEST(GlowRendererGl, PixelsOutsideTheClipRectangleStayUntouched) {
  Scene scene(3);
  TestTarget target(320, 200);
  GlowRenderer renderer;
  GlowViewport vp = whole(320, 200);
  // Given as x, y, width and height, so it covers columns 100 to 219.
  vp.clip = std::array<int, 4>{100, 50, 120, 100};  // from the bottom-left
  paint_brain_glow(renderer, vp, scene.frame());
  ASSERT_EQ(status_kind(renderer), RendererStatus::Kind::Ready) << status_text(renderer);
  // Column 50 lies left of the clip and column 300 right of it, so both keep the red fill.
  EXPECT_EQ(target.at(50, 100), (Rgb{255, 0, 0}));
  EXPECT_EQ(target.at(300, 20), (Rgb{255, 0, 0}));
  EXPECT_EQ(target.at(110, 60), kClear);  // inside: rows 50..149 from the top
  // A zero-area viewport still blits into one pixel.
  TestTarget tiny(8, 8);
  paint_brain_glow(renderer, GlowViewport{2, 2, 0, 0, std::nullopt}, scene.frame());
  // The viewport's corner is 2 up from the bottom, which is row 8 - 1 - 2 = 5 from the top. The
  // pixels to its right and above it must stay red.
  EXPECT_NE(tiny.at(2, 5), (Rgb{255, 0, 0}));
  EXPECT_EQ(tiny.at(3, 5), (Rgb{255, 0, 0}));
  EXPECT_EQ(tiny.at(2, 4), (Rgb{255, 0, 0}));
}

TEST(GlowRendererGl, AfterReleaseAPaintTouchesNothing) {
  Scene scene(2);
  TestTarget target(320, 200);
  paint_brain_glow(*scene.centre.glow_renderer, whole(320, 200), scene.frame());
  ASSERT_EQ(status_kind(*scene.centre.glow_renderer), RendererStatus::Kind::Ready);
  // Taken before the release, which marks the scene invalid, so there is still a complete frame to
  // try painting with.
  const GlowFrame frame = scene.frame();
  release_brain_glow(scene.centre);
  // The renderer and the centre each hold a status, and both have to report the shutdown.
  EXPECT_EQ(status_kind(*scene.centre.glow_renderer), RendererStatus::Kind::ShutDown);
  EXPECT_EQ(scene.centre.renderer_status.kind, RendererStatus::Kind::ShutDown);
  EXPECT_FALSE(scene.centre.brain_view.scene.valid);
  EXPECT_EQ(renderer_fallback_line(scene.centre), "Showing 2D map — 3D renderer was shut down.");
  TestTarget after(320, 200);
  // An unusual viewport set just before the paint shows whether the paint changed GL state: its
  // width must still be 3 afterwards.
  glViewport(1, 2, 3, 4);
  paint_brain_glow(*scene.centre.glow_renderer, whole(320, 200), frame);
  EXPECT_EQ(after.at(160, 100), (Rgb{255, 0, 0}));
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 3);
}

// Run only with MESA_GL_VERSION_OVERRIDE=3.0 MESA_GLSL_VERSION_OVERRIDE=130.
TEST(GlowRendererLegacyGl, AnOldShadingLanguageFailsOnceAndLaterPaintsTouchNothing) {
  Scene scene(2);
  TestTarget target(320, 200);
  GlowRenderer renderer;
  paint_brain_glow(renderer, whole(320, 200), scene.frame());
  EXPECT_EQ(status_kind(renderer), RendererStatus::Kind::Failed);
  EXPECT_EQ(status_text(renderer),
            "3D brain needs a modern GLSL interface (got " + renderer.shading_language + ")");
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // version begins with 1.30.
  EXPECT_EQ(renderer.shading_language.rfind("1.30", 0), 0u) << renderer.shading_language;
  EXPECT_EQ(target.at(160, 100), (Rgb{255, 0, 0}));
  // Painting again with a failed renderer must leave GL alone, so this viewport and the red pixel
  // both have to survive.
  glViewport(1, 2, 3, 4);
  paint_brain_glow(renderer, whole(320, 200), scene.frame());
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 1);
  EXPECT_EQ(vp[3], 4);
  EXPECT_EQ(target.at(160, 100), (Rgb{255, 0, 0}));
}

}  // namespace
}  // namespace mossvane

// The window's fonts drawn for real: a hidden SDL window with the window's
// own OpenGL 3.0 request, the application's atlas installed as the window
// installs it, and ImGui's GL back end drawing into a test framebuffer whose
// pixels are read back. The thin strokes (hyphen, dashes, minus, arrow) are
// one texel tall in the atlas; text drawn smaller than the atlas size must
// still put ink where each of them stands, and at the small sizes the views
// use it must be as sharp as a face rasterised at that size; the hyphens
// of a run stay apart, and the characters an agent's answer carries its
// meaning with leave ink in every family at every size, in the frame after
// the one that first drew them (the atlas makes their glyphs then and the
// texture is uploaded again). Run under
// xvfb-run (Mesa's llvmpipe).
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fonts/app_fonts.hpp"
#include "fonts/glyph_growth.hpp"

namespace mossvane {
namespace {

using GenFramebuffersFn = void (*)(GLsizei, GLuint*);
using BindFramebufferFn = void (*)(GLenum, GLuint);
using FramebufferTexture2DFn = void (*)(GLenum, GLenum, GLenum, GLuint, GLint);
using DeleteFramebuffersFn = void (*)(GLsizei, const GLuint*);

constexpr int kWidth = 1600;
constexpr int kHeight = 1400;

// One drawn glyph: where its line box is and what was drawn.
struct Drawn {
  std::string family;
  float size = 0;
  std::string text;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A GL context with the application's fonts installed, drawing one ImGui
// frame white on black into a framebuffer and reading it back.
class InkCanvas {
 public:
  InkCanvas() = default;
  InkCanvas(const InkCanvas&) = delete;
  InkCanvas& operator=(const InkCanvas&) = delete;

  // Fatal failures leave the canvas unusable; callers assert on `ready()`.
  void open() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    window_ = SDL_CreateWindow("ink", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    context_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(context_, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(window_, context_);
    gen_ = reinterpret_cast<GenFramebuffersFn>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    bind_ = reinterpret_cast<BindFramebufferFn>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    attach_ = reinterpret_cast<FramebufferTexture2DFn>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    drop_ = reinterpret_cast<DeleteFramebuffersFn>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
    ASSERT_TRUE(gen_ && bind_ && attach_ && drop_);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 130"));
    backend_ = true;
    AppFonts fonts = build_app_fonts();
    text = fonts.text;
    display = fonts.display;
    mono = fonts.mono;
    italic = fonts.italic;
    install_app_fonts(fonts);

    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    gen_(1, &fb_);
    bind_(GL_FRAMEBUFFER, fb_);
    attach_(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glViewport(0, 0, kWidth, kHeight);
    ready_ = true;
  }

  ~InkCanvas() {
    if (fb_ != 0) {
      bind_(GL_FRAMEBUFFER, 0);
      drop_(1, &fb_);
    }
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    if (backend_) {
      release_app_fonts_texture();
      ImGui_ImplOpenGL3_Shutdown();
    }
    if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool ready() const { return ready_; }

  // One frame: `draw` inside a full-size window with no background. Glyphs
  // the atlas made for that frame are uploaded and the frame is drawn again,
  // as the window's next frame draws them; the pixels are that frame's.
  void draw(const std::function<void()>& draw) {
    frame(draw);
    if (grow_glyphs_between_frames(true)) frame(draw);
  }

  void frame(const std::function<void()>& draw) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
    ImGui::Begin("ink", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    draw();
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    pixels_.assign(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
    bind_(GL_READ_FRAMEBUFFER, fb_);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
  }

  // The red channel (white text on black: the coverage) at a top-down (x, y).
  int ink_at(int x, int y) const {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
    return static_cast<int>(pixels_[(static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4]);
  }

  ImFont* text = nullptr;
  ImFont* display = nullptr;
  ImFont* mono = nullptr;
  ImFont* italic = nullptr;

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  GenFramebuffersFn gen_ = nullptr;
  BindFramebufferFn bind_ = nullptr;
  FramebufferTexture2DFn attach_ = nullptr;
  DeleteFramebuffersFn drop_ = nullptr;
  GLuint texture_ = 0;
  GLuint fb_ = 0;
  bool backend_ = false;
  bool ready_ = false;
  std::vector<unsigned char> pixels_;
};

// Draws each glyph between two letters (as it stands in a command line) at
// each size, `SetWindowFontScale` as the views do, and notes its box.
std::vector<Drawn> draw_glyph_rows(const std::vector<std::pair<std::string, ImFont*>>& families,
                                   const std::vector<float>& sizes, const std::vector<std::string>& glyphs) {
  std::vector<Drawn> drawn;
  for (const auto& [family, font] : families) {
    ImGui::PushFont(font);
    for (float size : sizes) {
      ImGui::SetWindowFontScale(size / font->FontSize);
      for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, 12);
        ImGui::TextUnformatted("a");
        ImGui::SameLine(0, 0);
        ImGui::TextUnformatted(glyphs[i].c_str());
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        drawn.push_back(Drawn{family, size, glyphs[i], static_cast<int>(min.x), static_cast<int>(min.y),
                              static_cast<int>(max.x + 0.999f), static_cast<int>(max.y + 0.999f)});
        ImGui::SameLine(0, 0);
        ImGui::TextUnformatted("b");
      }
    }
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
  }
  return drawn;
}

TEST(FontInkGl, ThinStrokesLeaveInkAtEverySizeTheWindowDrawsText) {
  InkCanvas canvas;
  ASSERT_NO_FATAL_FAILURE(canvas.open());
  ASSERT_TRUE(canvas.ready());

  // The sizes text is drawn at: the chat's sizes for every setting (small
  // text two points under the body, headings five over), the panels' fixed
  // small and caption sizes, and the atlas sizes themselves.
  std::vector<float> sizes;
  for (float s = 8.0f; s <= 18.0f; s += 0.5f) sizes.push_back(s);
  for (float s : {12.5f, 23.0f}) sizes.push_back(s);
  const std::vector<std::string> glyphs = {"-", "\u2014", "\u2013", "\u2212", "\u2192", "="};
  std::vector<Drawn> drawn;
  canvas.draw([&] {
    drawn = draw_glyph_rows({{"text", canvas.text}, {"mono", canvas.mono}, {"italic", canvas.italic}}, sizes,
                            glyphs);
  });

  ASSERT_FALSE(drawn.empty());
  ASSERT_LT(drawn.back().y1, kHeight) << "the sample did not fit the framebuffer";
  for (const Drawn& d : drawn) {
    // The strongest pixel of the glyph's box, and the ink summed over it. A
    // stroke thinner than a pixel is drawn dimmer and spread over two rows;
    // it must still read as a stroke, never as nothing.
    int strongest = 0;
    int total = 0;
    for (int y = d.y0; y < d.y1; ++y) {
      for (int x = d.x0; x < d.x1; ++x) {
        strongest = std::max(strongest, canvas.ink_at(x, y));
        total += canvas.ink_at(x, y);
      }
    }
    EXPECT_GE(strongest, 64) << d.family << " at " << d.size << " draws \"" << d.text << "\" too faintly";
    EXPECT_GE(total, 128) << d.family << " at " << d.size << " draws almost nothing of \"" << d.text << "\"";
  }
}

// Every character an agent's answer carries its meaning with (quotes,
// comparison and implication signs, primes, Greek, currency, letterlike
// and maths signs) leaves ink at every size in every family, the display
// face at the heading sizes among them: a glyph present in the atlas but
// drawn as nothing (an empty bitmap, a quad clipped away, a copy at a small
// size that lacks it) is caught here, where the draw lists cannot see it.
TEST(FontInkGl, TheCharactersOfAnAnswerLeaveInkAtEverySize) {
  InkCanvas canvas;
  ASSERT_NO_FATAL_FAILURE(canvas.open());
  ASSERT_TRUE(canvas.ready());
  std::vector<float> sizes;
  for (float s = 8.0f; s <= 18.0f; s += 1.0f) sizes.push_back(s);
  for (float s : {12.5f, 23.0f}) sizes.push_back(s);
  const std::vector<std::string> glyphs = {
      "\u201c", "\u201d", "\u2018", "\u2019", "\u2264", "\u2265", "\u2260", "\u21d2", "\u2032", "\u2033",
      "\u03b1", "\u03a9", "\u0436", "\u20ac", "\u2116", "\u2211", "\u221e", "\u221a", "\u00ab", "\u2039"};
  std::vector<Drawn> drawn;
  canvas.draw([&] {
    drawn = draw_glyph_rows({{"text", canvas.text}, {"mono", canvas.mono}, {"italic", canvas.italic}}, sizes,
                            glyphs);
    const std::vector<Drawn> headings = draw_glyph_rows({{"display", canvas.display}}, {15, 20, 26}, glyphs);
    drawn.insert(drawn.end(), headings.begin(), headings.end());
  });
  ASSERT_FALSE(drawn.empty());
  ASSERT_LT(drawn.back().y1, kHeight) << "the sample did not fit the framebuffer";
  for (const Drawn& d : drawn) {
    int strongest = 0;
    int total = 0;
    for (int y = d.y0; y < d.y1; ++y) {
      for (int x = d.x0; x < d.x1; ++x) {
        strongest = std::max(strongest, canvas.ink_at(x, y));
        total += canvas.ink_at(x, y);
      }
    }
    // A glyph drawn as nothing leaves no ink at all; the smallest real one
    // (a prime in the 9 px slanted copy) leaves under half a pixel's worth
    // and a faint pixel, and still reads.
    EXPECT_GE(strongest, 64) << d.family << " at " << d.size << " draws \"" << d.text << "\" too faintly";
    EXPECT_GE(total, 96) << d.family << " at " << d.size << " draws almost nothing of \"" << d.text << "\"";
  }
}

// The coverage a bar standing on its own pixel row reaches at least (a
// lightly hinted bar keeps a little under a pixel's thickness); a bar
// scaled to less than a pixel and spread over two rows stays well under it.
constexpr int kRowInk = 160;

TEST(FontInkGl, SmallDashesAreWholePixelRowsAtEverySmallSize) {
  InkCanvas canvas;
  ASSERT_NO_FATAL_FAILURE(canvas.open());
  ASSERT_TRUE(canvas.ready());
  // The small sizes the views draw text at, the chat's half sizes among
  // them, each face up to a pixel under its atlas size.
  const std::vector<float> sans_sizes = {8, 9, 10, 11, 11.5f, 12, 12.5f, 13};
  const std::vector<float> mono_sizes = {8, 9, 10, 11, 11.5f, 12};
  const std::vector<std::string> dashes = {"-", "\u2212", "\u2013", "\u2014", "="};
  std::vector<Drawn> drawn;
  canvas.draw([&] {
    drawn = draw_glyph_rows({{"text", canvas.text}, {"italic", canvas.italic}}, sans_sizes, dashes);
    const std::vector<Drawn> mono = draw_glyph_rows({{"mono", canvas.mono}}, mono_sizes, dashes);
    drawn.insert(drawn.end(), mono.begin(), mono.end());
  });
  ASSERT_FALSE(drawn.empty());
  ASSERT_LT(drawn.back().y1, kHeight) << "the sample did not fit the framebuffer";
  for (const Drawn& d : drawn) {
    // The dash's bar is the row with the most ink; it must be drawn nearly
    // solid, and faint rows (the blur of a bar that falls between rows)
    // must hold little of the ink.
    int bar_row_peak = 0;
    int bar_row_ink = -1;
    int total = 0;
    int partial_rows_ink = 0;
    std::string peaks;  // each row's strongest pixel, for the failure message
    for (int y = d.y0; y < d.y1; ++y) {
      int peak = 0;
      int ink = 0;
      for (int x = d.x0; x < d.x1; ++x) {
        peak = std::max(peak, canvas.ink_at(x, y));
        ink += canvas.ink_at(x, y);
      }
      if (ink > 0) peaks += " " + std::to_string(peak);
      total += ink;
      if (peak < kRowInk) partial_rows_ink += ink;
      if (ink > bar_row_ink) {
        bar_row_ink = ink;
        bar_row_peak = peak;
      }
    }
    ASSERT_GT(total, 0) << d.family << " " << d.size << " drew nothing of \"" << d.text << "\"";
    EXPECT_GE(bar_row_peak, kRowInk) << d.family << " at " << d.size << ": the bar of \"" << d.text
                                     << "\" is not a whole pixel row (rows' peaks:" << peaks << ")";
    EXPECT_LE(partial_rows_ink * 4, total)
        << d.family << " at " << d.size << ": \"" << d.text << "\" is spread over faint rows";
  }
}

// Each hyphen of a run ("--color", "a---b") stays a stroke of its own: on
// the row where the bars stand, the ink falls between each two of them, so
// a reader (and the screen reader's OCR) counts them, never one long dash.
TEST(FontInkGl, EachHyphenOfARunStandsApartAtEverySize) {
  InkCanvas canvas;
  ASSERT_NO_FATAL_FAILURE(canvas.open());
  ASSERT_TRUE(canvas.ready());
  std::vector<float> sizes;
  for (float s = 8.0f; s <= 18.0f; s += 0.5f) sizes.push_back(s);
  for (float s : {12.5f, 23.0f}) sizes.push_back(s);
  const std::vector<std::string> runs = {"--", "---"};
  std::vector<Drawn> drawn;
  canvas.draw([&] {
    drawn = draw_glyph_rows({{"text", canvas.text}, {"mono", canvas.mono}, {"italic", canvas.italic}}, sizes,
                            runs);
  });
  ASSERT_FALSE(drawn.empty());
  ASSERT_LT(drawn.back().y1, kHeight) << "the sample did not fit the framebuffer";
  for (const Drawn& d : drawn) {
    // The bar's row: the one with the most ink.
    int bar_y = d.y0;
    int bar_ink = -1;
    for (int y = d.y0; y < d.y1; ++y) {
      int ink = 0;
      for (int x = d.x0; x < d.x1; ++x) ink += canvas.ink_at(x, y);
      if (ink > bar_ink) {
        bar_ink = ink;
        bar_y = y;
      }
    }
    // Strokes along that row: stretches of columns inked past half the
    // row's peak, apart where a column falls under a third of it (a bar
    // drawn between pixel columns spreads its gap over two of them).
    int peak = 0;
    for (int x = d.x0; x < d.x1; ++x) peak = std::max(peak, canvas.ink_at(x, bar_y));
    int strokes = 0;
    bool inside = false;
    std::string row;
    for (int x = d.x0; x < d.x1; ++x) {
      const int ink = canvas.ink_at(x, bar_y);
      row += " " + std::to_string(ink);
      if (!inside && ink * 2 >= peak) {
        inside = true;
        ++strokes;
      } else if (inside && ink * 3 < peak) {
        inside = false;
      }
    }
    EXPECT_EQ(strokes, static_cast<int>(d.text.size()))
        << d.family << " at " << d.size << ": \"" << d.text << "\" reads as " << strokes
        << " strokes (bar row:" << row << ")";
  }
}

}  // namespace
}  // namespace mossvane

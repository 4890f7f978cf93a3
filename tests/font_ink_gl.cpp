// The window's fonts drawn for real: a hidden SDL window with the window's
// own OpenGL 3.0 request, the application's atlas installed as the window
// installs it, and ImGui's GL back end drawing into a test framebuffer whose
// pixels are read back. The thin strokes (hyphen, dashes, minus, arrow) are
// one texel tall in the atlas; text drawn smaller than the atlas size must
// still put ink where each of them stands. Run under xvfb-run (Mesa's
// llvmpipe).
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fonts/app_fonts.hpp"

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

TEST(FontInkGl, ThinStrokesLeaveInkAtEverySizeTheWindowDrawsText) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_Window* window = SDL_CreateWindow("ink", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  ASSERT_NE(context, nullptr) << SDL_GetError();
  SDL_GL_MakeCurrent(window, context);
  auto gen = reinterpret_cast<GenFramebuffersFn>(SDL_GL_GetProcAddress("glGenFramebuffers"));
  auto bind = reinterpret_cast<BindFramebufferFn>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  auto attach = reinterpret_cast<FramebufferTexture2DFn>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
  auto drop = reinterpret_cast<DeleteFramebuffersFn>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
  ASSERT_TRUE(gen && bind && attach && drop);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(kWidth, kHeight);
  ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 130"));
  AppFonts fonts = build_app_fonts();
  ImFont* text = fonts.text;
  ImFont* mono = fonts.mono;
  ImFont* italic = fonts.italic;
  install_app_fonts(fonts);

  GLuint texture = 0;
  GLuint fb = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  gen(1, &fb);
  bind(GL_FRAMEBUFFER, fb);
  attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, kWidth, kHeight);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  // The sizes text is drawn at: the chat's sizes for every setting (small
  // text two points under the body, headings five over), the panels' fixed
  // small and caption sizes, and the atlas sizes themselves.
  std::vector<float> sizes;
  for (float s = 8.0f; s <= 18.0f; s += 0.5f) sizes.push_back(s);
  for (float s : {12.5f, 23.0f}) sizes.push_back(s);
  const std::vector<std::string> glyphs = {"-", "\u2014", "\u2013", "\u2212", "\u2192", "="};
  const std::vector<std::pair<std::string, ImFont*>> families = {
      {"text", text}, {"mono", mono}, {"italic", italic}};

  std::vector<Drawn> drawn;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  ImGui::Begin("ink", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  for (const auto& [family, font] : families) {
    ImGui::PushFont(font);
    for (float size : sizes) {
      ImGui::SetWindowFontScale(size / font->FontSize);
      for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, 12);
        // Each glyph between two letters, as it stands in a command line.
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
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glFinish();

  std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
  bind(GL_READ_FRAMEBUFFER, fb);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const auto ink_at = [&](int x, int y) {
    return static_cast<int>(pixels[(static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4]);
  };

  ASSERT_FALSE(drawn.empty());
  ASSERT_LT(drawn.back().y1, kHeight) << "the sample did not fit the framebuffer";
  for (const Drawn& d : drawn) {
    // The strongest pixel of the glyph's box, and the ink summed over it. A
    // stroke thinner than a pixel is drawn dimmer and spread over two rows;
    // it must still read as a stroke, never as nothing.
    int strongest = 0;
    int total = 0;
    for (int y = std::max(d.y0, 0); y < std::min(d.y1, kHeight); ++y) {
      for (int x = std::max(d.x0, 0); x < std::min(d.x1, kWidth); ++x) {
        strongest = std::max(strongest, ink_at(x, y));
        total += ink_at(x, y);
      }
    }
    EXPECT_GE(strongest, 64) << d.family << " at " << d.size << " draws \"" << d.text << "\" too faintly";
    EXPECT_GE(total, 128) << d.family << " at " << d.size << " draws almost nothing of \"" << d.text << "\"";
  }

  bind(GL_FRAMEBUFFER, 0);
  drop(1, &fb);
  glDeleteTextures(1, &texture);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
}  // namespace mossvane

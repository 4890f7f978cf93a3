/*
 * Opens an SDL window with an OpenGL context, starts ImGui on it and runs a frame loop that draws
 * the splash. Set-up stops at the first failure it cannot do without, and the handle types then
 * release whatever was already made. In the loop, input, wake events and due repaint deadlines
 * feed the pacer, which decides when a frame is drawn. A smoke run skips the waiting, counts its
 * frames and can save the last one as an image.
 */
#include "main_window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "frame_pacer.hpp"
#include "sdl_waker.hpp"
#include "splash.hpp"
#include "ui_fonts.hpp"

namespace mossvane {
namespace {

// GLSL 1.30 is the shader language of OpenGL 3.0, the context version requested in
// `run_main_window`; change the two together.
constexpr const char* kGlslVersion = "#version 130";

// Returns the failing exit code, so a caller can print the reason and leave in one statement.
int report(const std::string& what) {
  std::fprintf(stderr, "[boot] %s\n", what.c_str());
  return 1;
}

// Tear-down in reverse order of set-up, on every path out.
struct SdlSession {
  ~SdlSession() { SDL_Quit(); }
};
struct WindowHandle {
  SDL_Window* window = nullptr;
  ~WindowHandle() {
    if (window) SDL_DestroyWindow(window);
  }
};
struct GlContextHandle {
  SDL_GLContext context = nullptr;
  ~GlContextHandle() {
    if (context) SDL_GL_DeleteContext(context);
  }
};
struct ImGuiSession {
  // Each flag is set only by a back end that started, so a half-finished set-up shuts down just
  // what is running.
  bool sdl_backend = false;
  bool gl_backend = false;
  ImGuiSession() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
  }
  ~ImGuiSession() {
    // The back ends keep their state in the ImGui context, so they must go before it is destroyed.
    if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  }
};

void set_hints() {
  // A desktop tool should not switch off the compositor or the screensaver.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, kWindowTitle);
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
}

// The back buffer of the frame just drawn, top row first.
RgbaImage read_back_buffer(int width, int height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottom_up(row_bytes * height);
  // Rows must follow one another without padding, as `row_bytes` assumes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  image.pixels.resize(bottom_up.size());
  // OpenGL delivers the bottom row first, so the rows are reversed: with a height of 3, output row
  // 0 comes from row 2, row 1 stays and row 2 comes from row 0.
  for (int y = 0; y < height; ++y) {
    std::copy_n(bottom_up.data() + (height - 1 - y) * row_bytes, row_bytes,
                image.pixels.data() + y * row_bytes);
  }
  return image;
}

// Borrows the window and the waker, so both must outlive the loop; `run_main_window` declares them
// before it.
class FrameLoop {
 public:
  FrameLoop(SDL_Window* window, SdlWaker& waker, UiFonts fonts, std::optional<SmokeOptions> smoke)
      : window_(window),
        window_id_(SDL_GetWindowID(window)),
        waker_(waker),
        fonts_(fonts),
        smoke_(std::move(smoke)) {}

  int run() {
    while (running_) {
      wait_and_dispatch();
      if (!running_) break;
      // A smoke run wakes the pacer on every pass, so its frames do not depend on input or
      // deadlines.
      if (waker_.deadline_due() || smoke_) pacer_.wake();
      if (!pacer_.frame_due()) continue;
      // Both are told before drawing, so the repaint that `draw_frame` requests is made after this
      // frame is marked as started.
      waker_.frame_started();
      pacer_.frame_drawn();
      draw_frame();
    }
    return exit_code_;
  }

 private:
  void wait_and_dispatch() {
    SDL_Event event;
    const int timeout = smoke_ ? 0 : pacer_.wait_timeout_ms(waker_.deadline_ms(), waker_.now_ms());
    // Blocks for one event at most, then empties the queue without waiting, so a burst of input is
    // handled before the next frame is considered. A timeout of 0 goes straight to the polling.
    if (timeout != 0 && SDL_WaitEventTimeout(&event, timeout)) dispatch(event);
    while (running_ && SDL_PollEvent(&event)) dispatch(event);
  }

  void dispatch(const SDL_Event& event) {
    // Wake events end here: they ask for a frame but are neither passed to ImGui nor counted as
    // input.
    if (waker_.take_wake_event(event)) {
      pacer_.wake();
      return;
    }
    // The window id is compared so that closing some other SDL window would not end the loop.
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
         event.window.windowID == window_id_)) {
      running_ = false;
      return;
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
    pacer_.input();
  }

  void draw_frame() {
    // The back ends go first because they supply the display size, time and input that
    // `ImGui::NewFrame` reads.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    // The boot shell: until the application exists the window shows the
    // splash, which animates on a timer rather than every vsync.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    draw_splash(*ImGui::GetBackgroundDrawList(), viewport->Pos, viewport->Size, ImGui::GetTime(), fonts_);
    // Each frame books the next one; without this the animation would stand still until some other
    // wake-up.
    waker_.request_repaint_after(kSplashRepaintMs);
    ImGui::Render();

    int width = 0;
    int height = 0;
    // The drawable size is in pixels and can exceed the window size on a high-DPI display, so the
    // viewport and the screenshot use it.
    SDL_GL_GetDrawableSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(kSplashBackground.x, kSplashBackground.y, kSplashBackground.z, kSplashBackground.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    // Runs before the swap, after which the back buffer's contents are undefined. The count rises
    // first, so with `frames` at 3 the third frame is the one saved.
    if (smoke_ && ++smoke_frames_ >= smoke_->frames) finish_smoke(width, height);
    SDL_GL_SwapWindow(window_);
  }

  // Ends the loop whether or not an image is wanted; a failed write only changes the exit code.
  void finish_smoke(int width, int height) {
    running_ = false;
    if (smoke_->shot_path.empty()) return;
    if (auto written = write_image(read_back_buffer(width, height), smoke_->shot_path); !written) {
      exit_code_ = report("smoke screenshot: " + written.error().text());
    }
  }

  SDL_Window* window_;
  const Uint32 window_id_;
  SdlWaker& waker_;
  const UiFonts fonts_;
  const std::optional<SmokeOptions> smoke_;
  FramePacer pacer_;
  bool running_ = true;
  int smoke_frames_ = 0;
  int exit_code_ = 0;
};

}  // namespace

int run_main_window(const WindowOptions& options) {
  set_hints();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return report(std::string("SDL_Init: ") + SDL_GetError());
  }
  // Declared only after `SDL_Init` succeeded. It is the first handle made and so the last
  // destroyed, after the window and context.
  SdlSession sdl;

  // SDL reads these attributes when it creates the window and the context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  WindowHandle window;
  window.window =
      SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                       kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window.window) return report(std::string("SDL_CreateWindow: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(window.window, kWindowMinWidth, kWindowMinHeight);

  GlContextHandle gl;
  gl.context = SDL_GL_CreateContext(window.window);
  if (!gl.context) return report(std::string("SDL_GL_CreateContext: ") + SDL_GetError());
  SDL_GL_MakeCurrent(window.window, gl.context);
  SDL_GL_SetSwapInterval(1);  // vsync where available; without it frames just run unthrottled

  auto waker = SdlWaker::create();
  if (!waker) return report(waker.error().text());

  // Declared after the window and context, so its destructor runs while the GL context still
  // exists; the OpenGL back end needs it to delete its objects.
  ImGuiSession imgui;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program keeps its own window state
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  const UiFonts fonts = load_ui_fonts(*io.Fonts);
  io.FontDefault = fonts.text;

  imgui.sdl_backend = ImGui_ImplSDL2_InitForOpenGL(window.window, gl.context);
  if (!imgui.sdl_backend) return report("ImGui SDL2 back end failed to start");
  imgui.gl_backend = ImGui_ImplOpenGL3_Init(kGlslVersion);
  if (!imgui.gl_backend) return report("ImGui OpenGL3 back end failed to start");

  FrameLoop loop(window.window, **waker, fonts, options.smoke);
  return loop.run();
}

}  // namespace mossvane

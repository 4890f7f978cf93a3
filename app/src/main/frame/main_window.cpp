#include "main/frame/main_window.hpp"
#include "main/hosts/perf_panel_host.hpp"
#include "main/hosts/phone_views_host.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "agent_panel/chips.hpp"
#include "fonts/app_fonts.hpp"
#include "fonts/glyph_growth.hpp"
#include "fonts/ui_fonts.hpp"
#include "main/frame/console_dock_view.hpp"
#include "main/frame/frame_damage.hpp"
#include "main/frame/frame_logic.hpp"
#include "main/frame/frame_pacer.hpp"
#include "main/frame/frame_view.hpp"
#include "main/frame/idle_trim.hpp"
#include "main/frame/input_trickle.hpp"
#include "main/frame/keys_promise.hpp"
#include "main/frame/partial_present.hpp"
#include "main/frame/press_timing.hpp"
#include "main/frame/sdl_input.hpp"
#include "main/frame/sdl_waker.hpp"
#include "main/frame/sdl_window_shell.hpp"
#include "main/frame/test_text_sheet.hpp"
#include "main/frame/window_state.hpp"
#include "main/frame/x_errors.hpp"
#include "main/hosts/agent_panel_host.hpp"
#include "main/hosts/explorer_tabs.hpp"
#include "main/hosts/extension_dock_view.hpp"
#include "main/hosts/hub_views.hpp"
#include "main/hosts/source_control_tab.hpp"
#include "main/start/boot_shell.hpp"
#include "main/start/build_app.hpp"
#include "main/start/splash.hpp"
#include "mcp_server/local_mcp_server.hpp"
#include "memory/brain_glow/glow_renderer.hpp"
#include "platform/pointer_presence.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/item_probe_state.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {
namespace {

// The terminal's clipboard is the GUI toolkit's (the system clipboard).
class ToolkitClipboard final : public TerminalClipboard {
 public:
  std::optional<std::string> read_text() override {
    const char* text = ImGui::GetClipboardText();
    if (text == nullptr) return std::nullopt;
    return std::string(text);
  }
  void copy_text(const std::string& text) override { ImGui::SetClipboardText(text.c_str()); }
};

constexpr const char* kGlslVersion = "#version 130";

// The GL renderer's name ("" when it gives none).
std::string renderer_name() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name != nullptr ? std::string(name) : std::string();
}

// "N in AREA": the rectangles a partial frame painted and their pixels.
std::string painted_area(const std::vector<DamageRect>& rects) {
  double area = 0;
  for (const DamageRect& r : rects) area += static_cast<double>(r.x1 - r.x0) * (r.y1 - r.y0);
  return fmt::format("{} in {:.0f}", rects.size(), area);
}

int report(const std::string& what) {
  std::fprintf(stderr, "Error: %s\n", what.c_str());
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
  bool sdl_backend = false;
  bool gl_backend = false;
  ImGuiSession() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // The input method's window goes where the focused text's caret is.
    ImGui::GetIO().ImeSetInputScreenPosFn = [](int x, int y) {
      SDL_Rect caret{x, y, 1, 1};
      SDL_SetTextInputRect(&caret);
    };
  }
  ~ImGuiSession() {
    if (gl_backend) {
      release_app_fonts_texture();
      ImGui_ImplOpenGL3_Shutdown();
    }
    if (sdl_backend) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  }
};

void set_hints() {
  // A desktop tool should not switch off the compositor or the screensaver.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, "Mossvane");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
}

void set_icon(SDL_Window* window, const RgbaPixels& icon) {
  if (icon.width <= 0 || icon.height <= 0) return;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.pixels.data()), icon.width,
                                         icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// The back buffer of the frame just drawn, top row first.
RgbaImage read_back_buffer(int width, int height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottom_up(row_bytes * height);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  image.pixels.resize(bottom_up.size());
  for (int y = 0; y < height; ++y) {
    std::copy_n(bottom_up.data() + (height - 1 - y) * row_bytes, row_bytes,
                image.pixels.data() + y * row_bytes);
  }
  return image;
}

// What the boot thread hands the window: the application and what only the
// interface thread may turn into GL objects.
struct BootProduct {
  std::unique_ptr<App> app;
  AppFonts fonts;
  RgbaPixels logo;
};
using BootShell = BasicBootShell<BootProduct>;

class FrameLoop {
 public:
  FrameLoop(SDL_Window* window, std::shared_ptr<SdlWaker> waker, UiFonts splash_fonts,
            const WindowOptions& options)
      : window_(window),
        window_id_(SDL_GetWindowID(window)),
        waker_(std::move(waker)),
        splash_fonts_(splash_fonts),
        smoke_(options.smoke),
        shell_(boot_hooks(options.args)),
        partial_present_(window),
        window_shell_(window, !options.plan.native_chrome) {
    frame_ctx_.native_chrome = window_shell_.native_chrome();
    frame_ctx_.sidebar_debug = std::getenv("MOSSVANE_SIDEBAR_DEBUG") != nullptr;
    frame_ctx_.shell = &window_shell_;
    frame_ctx_.textures = &textures_;
    frame_ctx_.uploads = &textures_;
    frame_ctx_.terminal_font = &terminal_font_;
    // A test-only switch: whole-window tests click what the views drew.
    if (const char* probe = std::getenv("MOSSVANE_TEST_PROBE"); probe != nullptr && *probe != '\0')
      probe_file_ = std::filesystem::path(probe);
    // With it, every run of text drawn is listed too, for the tests that
    // judge what stands over what.
    probe_texts_ = std::getenv("MOSSVANE_TEST_PROBE_TEXTS") != nullptr;
    // Another: a text drawn in every face and size, to be read back.
    if (const char* text = std::getenv("MOSSVANE_TEST_TEXT"); text != nullptr && *text != '\0')
      text_sheet_ = std::string(text);
  }

  ~FrameLoop() {
    set_glyph_growth_waker(nullptr);
    // GL objects go while the context is still current.
    if (BootProduct* product = shell_.value()) release_brain_glow(product->app->memory_tab.centre);
    textures_.clear();
    for (SDL_Event& event : held_) {
      if (event.type == SDL_DROPFILE) SDL_free(event.drop.file);
    }
  }

  int run() {
    while (running_) {
      wait_and_dispatch();
      if (!running_) break;
      if (waker_->deadline_due() || smoke_) pacer_.wake();
      if (!pacer_.frame_due()) continue;
      waker_->frame_started();
      count_wake_causes();
      if (probe_file_) note_frame_wakes();
      pacer_.frame_drawn();
      idle_trim_.frame_drawn();
      const std::optional<SidebarTab> tab_before = sidebar_tab_now();
      frame();
      // The Search tab's field takes the keys a frame after the tab opens
      // (the toolkit applies a focus request on the next frame): typing that
      // follows the click waits for it, as it does after a shortcut.
      if (const std::optional<SidebarTab> tab_after = sidebar_tab_now();
          tab_after == SidebarTab::Search && tab_before != SidebarTab::Search)
        keys_promise_.promise(waker_->now_ms());
      keys_promise_.frame_drawn(waker_->now_ms(), ImGui::GetActiveID() != 0);
    }
    if (BootProduct* product = shell_.value()) save_on_exit(*product->app);
    return exit_code_;
  }

 private:
  BootShell::Hooks boot_hooks(const std::vector<std::string>& args) {
    BootShell::Hooks hooks;
    std::shared_ptr<SdlWaker> waker = waker_;
    hooks.build = [args, waker]() {
      BootProduct product;
      product.fonts = build_app_fonts();
      product.logo = render_logo_mark(kLogoSide);
      AppBuildOptions options;
      options.args = args;
      options.waker = waker;
      // The process's one local MCP server: it lives on its own thread until
      // the process ends and serves whichever workspace is open.
      auto mcp_workspace = std::make_shared<SharedWorkspacePath>();
      options.start_mcp_server = [mcp_workspace](Sender<McpStartReport> report, McpSandboxSetting sandbox) {
        LocalMcpServeOptions serve;
        serve.sandbox = std::move(sandbox);
        std::thread(run_mcp_server_thread, std::move(report), mcp_workspace, std::move(serve)).detach();
      };
      options.set_mcp_workspace = [mcp_workspace](const std::optional<std::filesystem::path>& root) {
        mcp_workspace->set(root);
      };
      options.start_phone_companion = phone_companion_starter();
      product.app = build_app(std::move(options));
      product.app->terminal.clipboard = std::make_shared<ToolkitClipboard>();
      return product;
    };
    // The splash animates on a timer rather than every vsync.
    hooks.request_repaint = [waker] { waker->request_repaint_after(kSplashRepaintMs); };
    hooks.notice = [](const std::string& text) { std::fputs(text.c_str(), stderr); };
    return hooks;
  }

  void wait_and_dispatch() {
    trickle_.next_frame();
    // Input held back from the last frame goes first, in the order it came.
    while (running_ && !held_.empty()) {
      // Typing promised to a panel not yet holding the keys waits (the
      // loop sleeps as usual meanwhile: what it waits for comes with a
      // frame, or the promise's time runs out).
      if (holds_typing(held_.front())) break;
      if (!trickle_.admit(input_kind(held_.front()))) {
        pacer_.input();
        return;
      }
      const SDL_Event event = held_.front();
      held_.pop_front();
      dispatch(event);
    }
    SDL_Event event;
    int timeout = smoke_ ? 0 : pacer_.wait_timeout_ms(waker_->deadline_ms(), waker_->now_ms());
    bool woken = timeout != 0 && SDL_WaitEventTimeout(&event, idle_trim_.wait_ms(timeout));
    if (!woken && timeout != 0 && idle_trim_.quiet_after(timeout)) {
      // A quiet moment after frames: what they freed goes back to the
      // system, then the sleep goes on as it would have.
      malloc_trim(0);
      timeout = pacer_.wait_timeout_ms(waker_->deadline_ms(), waker_->now_ms());
      woken = timeout != 0 && SDL_WaitEventTimeout(&event, timeout);
    }
    if (woken) take(event);
    while (running_ && SDL_PollEvent(&event)) take(event);
  }

  void take(const SDL_Event& event) {
    // The server's own record of a press, which SDL hands on before its
    // press event: only its time is kept, nothing else is done with it.
    if (event.type == SDL_SYSWMEVENT) {
      if (auto press = stamped_press_of(event)) press_times_.note(*press);
      return;
    }
    if (held_.empty() && !holds_typing(event) && trickle_.admit(input_kind(event))) {
      dispatch(event);
      return;
    }
    // Behind typing that waits for its panel, what is not input (a job's
    // wake, the window's own events) goes on at once: the frame that draws
    // the panel comes with it.
    if (!held_.empty() && input_kind(event).type == InputEventKind::Type::Other &&
        holds_typing(held_.front())) {
      dispatch(event);
      return;
    }
    held_.push_back(event);
    if (!holds_typing(held_.front())) pacer_.input();
  }

  // Whether `event` is typing that waits for the panel a shortcut promised
  // the keys to; while it does, the loop wakes when the promise runs out.
  bool holds_typing(const SDL_Event& event) {
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING:
        break;
      default:
        return false;
    }
    const auto wait = keys_promise_.wait_ms(waker_->now_ms());
    if (!wait) return false;
    waker_->request_repaint_after(static_cast<std::uint32_t>(std::max<std::uint64_t>(*wait, 1)));
    return true;
  }

  static InputEventKind input_kind(const SDL_Event& event) {
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        return InputEventKind::key(event.key.keysym.scancode);
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING:
        return InputEventKind::text();
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        return InputEventKind::button(event.button.button);
      case SDL_MOUSEMOTION:
        return InputEventKind::move();
      case SDL_MOUSEWHEEL:
        return InputEventKind::wheel();
      default:
        return InputEventKind::other();
    }
  }

  void dispatch(const SDL_Event& event) {
    if (waker_->take_wake_event(event)) {
      pacer_.wake();
      return;
    }
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
         event.window.windowID == window_id_)) {
      running_ = false;
      return;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_HIT_TEST) {
      window_shell_.note_hit_test_press(event.window.timestamp);
      pacer_.input();
      return;
    }
    if (event.type == SDL_DROPFILE) {
      // A dropped file goes to the composer; a drop before the application
      // is up has nowhere to go.
      if (event.drop.file != nullptr) {
        if (BootProduct* product = shell_.value())
          product->app->frame.dropped_files.emplace_back(event.drop.file);
        SDL_free(event.drop.file);
      }
      frame_ctx_.had_input = true;
      pacer_.input();
      return;
    }
    if (take_shortcut(event) || hand_palette_key(event)) {
      frame_ctx_.had_input = true;
      pacer_.input();
      return;
    }
    note_pointer(event);
    note_finger(pinch_, event);
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.windowID == window_id_) {
      if (auto since = press_times_.take(event.button.button, event.button.x, event.button.y))
        timed_presses_.emplace_back(event.button.button, *since);
    }
    // The character a chord's key types (Ctrl+., Shift+Alt+F, Alt+R) is
    // the chord's: it reaches the ordered list marked as such, and never
    // the toolkit's text fields.
    bool chord_text = false;
    if (BootProduct* product = shell_.value()) {
      FrameInputList& input = product->app->frame.input;
      append_frame_input(input, event, sdl_clipboard_text);
      chord_text = event.type == SDL_TEXTINPUT && input.last_is_chord_text();
    }
    if (!chord_text) ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_MOUSEMOTION && event.motion.windowID == window_id_) {
      motion_pos_ = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
    }
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
      // The backend reads the modifiers as they are now, after the whole
      // burst; the event carries them as they were when it happened.
      ImGuiIO& io = ImGui::GetIO();
      const Uint16 mod = event.key.keysym.mod;
      io.KeyCtrl = (mod & KMOD_CTRL) != 0;
      io.KeyShift = (mod & KMOD_SHIFT) != 0;
      io.KeyAlt = (mod & KMOD_ALT) != 0;
      io.KeySuper = (mod & KMOD_GUI) != 0;
    }
    frame_ctx_.had_input = true;
    pacer_.input();
  }

  void note_pointer(const SDL_Event& event) {
    switch (event.type) {
      case SDL_WINDOWEVENT:
        if (event.window.windowID != window_id_) return;
        present_owed_ = true;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_RESIZED)
          owe_whole_frames();
        if (window_event_may_resize(event.window.event)) server_size_.forget();
        if (event.window.event == SDL_WINDOWEVENT_ENTER) pointer_.note(PointerNotice::Enter);
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) pointer_.note(PointerNotice::Leave);
        return;
      case SDL_MOUSEMOTION:
        pointer_.note(PointerNotice::Motion);
        return;
      case SDL_MOUSEBUTTONDOWN:
        pointer_.note(PointerNotice::ButtonDown);
        return;
      case SDL_MOUSEBUTTONUP:
        pointer_.note(PointerNotice::ButtonUp);
        return;
      default:
        return;
    }
  }

  // Window shortcuts are taken here, before ImGui (1.86 has no key routing,
  // so a focused text field would see them too). The character an Alt
  // combination may still type is dropped with it.
  bool take_shortcut(const SDL_Event& event) {
    if (event.type == SDL_TEXTINPUT && swallow_text_) {
      swallow_text_ = false;
      return true;
    }
    if (event.type != SDL_KEYDOWN) {
      if (event.type == SDL_KEYUP) swallow_text_ = false;
      return false;
    }
    BootProduct* product = shell_.value();
    if (product == nullptr) return false;
    ShortcutKey key = ShortcutKey::Other;
    switch (event.key.keysym.scancode) {
      case SDL_SCANCODE_GRAVE:
        key = ShortcutKey::Grave;
        break;
      case SDL_SCANCODE_T:
        key = ShortcutKey::T;
        break;
      case SDL_SCANCODE_A:
        key = ShortcutKey::A;
        break;
      case SDL_SCANCODE_S:
        key = ShortcutKey::S;
        break;
      case SDL_SCANCODE_P:
        key = ShortcutKey::P;
        break;
      default:
        return false;
    }
    const Uint16 mod = event.key.keysym.mod;
    const KeyMods mods{(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0,
                       (mod & KMOD_GUI) != 0};
    const auto shortcut = window_shortcut(key, mods);
    if (!shortcut) return false;
    if (event.key.repeat == 0) {
      product->app->frame.pending_shortcuts.push_back(*shortcut);
      if (opens_typing_panel(*product->app, *shortcut)) keys_promise_.promise(waker_->now_ms());
    }
    swallow_text_ = true;
    return true;
  }

  // Whether the shortcut opens a panel that takes typing (rather than
  // closing it): the terminal, the palette.
  static bool opens_typing_panel(const App& app, WindowShortcut shortcut) {
    switch (shortcut) {
      case WindowShortcut::ToggleConsole:
        return !app.terminal.console_open;
      case WindowShortcut::PaletteCommands:
      case WindowShortcut::PaletteFiles:
        return !app.palette.open;
      case WindowShortcut::ToggleAgent:
      case WindowShortcut::Screenshot:
        return false;
    }
    return false;
  }

  // While the palette is open its list keys are counted for it and kept
  // from ImGui: Escape would revert the query box, the arrows move its caret.
  bool hand_palette_key(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN) return false;
    BootProduct* product = shell_.value();
    if (product == nullptr) return false;
    return take_palette_key(product->app->palette, input_key_from_sdl(event.key.keysym.sym),
                            input_mods_from_sdl(event.key.keysym.mod));
  }

  // The probed items as "label<TAB>x0<TAB>y0<TAB>x1<TAB>y1<TAB>enabled<TAB>
  // focused<TAB>clip x0, y0, x1, y1 (four columns)<TAB>layer" lines (1 or 0
  // for enabled and focused), written whole, by a rename, after every drawn
  // frame (the splash's too). The first line, "#frame<TAB>N", counts the
  // frames drawn since start, so a test can tell a sleeping window from a
  // drawing one; the second, "#wake<TAB>causes", names what asked for this
  // frame, so a window that will not sleep says who keeps it awake; the
  // third, "#painted<TAB>what", says what the frame painted: "whole",
  // "nothing", or "N in AREA" (so many rectangles of so many pixels in all),
  // so a test can tell a frame that repainted its caret from one that
  // repainted the window. Runs of text, when asked for, are "#text<TAB>x0
  // <TAB>y0<TAB>x1<TAB>y1<TAB>clip (four columns)<TAB>layer<TAB>flags<TAB>
  // words" lines, flags "s" for a window with a sideways scroll bar, "c"
  // for a caller's own clip and "f" for a control's label clipped at the
  // control's frame ("-" for none). Readers that match labels
  // skip every "#" line.
  void write_probe_file() {
    std::string text =
        fmt::format("#frame\t{}\n#wake\t{}\n#painted\t{}\n", frames_drawn_, frame_wakes_, painted_);
    for (std::size_t i = 0; i < probe_items_.size(); ++i) {
      const ProbedItem& item = probe_items_[i];
      if (item.text) {
        text +=
            fmt::format("#text\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{}\t{}\t{}\n",
                        item.rect.x0, item.rect.y0, item.rect.x1, item.rect.y1, item.clip.x0, item.clip.y0,
                        item.clip.x1, item.clip.y1, item.layer, probe_text_flags(item), item.label);
        continue;
      }
      const ProbedItemState state = i < probe_states_.size() ? probe_states_[i] : ProbedItemState{};
      text += fmt::format(
          "{}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{:d}\t{:d}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{}\n", item.label,
          item.rect.x0, item.rect.y0, item.rect.x1, item.rect.y1, state.enabled ? 1 : 0,
          state.focused ? 1 : 0, item.clip.x0, item.clip.y0, item.clip.x1, item.clip.y1, item.layer);
    }
    const std::filesystem::path partial = probe_file_->string() + ".part";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << text;
    }
    std::error_code ec;
    std::filesystem::rename(partial, *probe_file_, ec);
  }

  // Every frame adds one to the counter of each thing that asked for it
  // (the views and jobs by their source, input, the settling after input),
  // so the performance trace names what keeps the window awake.
  void count_wake_causes() const {
    if (!perf_tracing_on()) return;
    if (pacer_.input_due()) perf_count(kWakeInput);
    if (pacer_.only_settling()) perf_count(kWakeSettle);
    for (const RepaintCause& cause : waker_->waking_causes()) perf_count(wake_cause_name(cause));
  }

  // What asked for the frame about to be drawn, for the probe file.
  void note_frame_wakes() {
    frame_wakes_.clear();
    const auto add = [&](std::string_view name) {
      if (!frame_wakes_.empty()) frame_wakes_ += ", ";
      frame_wakes_ += name;
    };
    if (pacer_.input_due()) add(kWakeInput);
    if (pacer_.only_settling()) add(kWakeSettle);
    for (const RepaintCause& cause : waker_->waking_causes()) add(wake_cause_name(cause));
  }

  // What the idle trace and the performance report read of the window.
  IdleTraceWindow trace_window() const {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    IdleTraceWindow w;
    w.repaint_requested = waker_->repaint_pending();
    w.frame = static_cast<std::uint64_t>(ImGui::GetFrameCount());
    w.pass = 1;
    w.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    w.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    w.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    w.causes = repaint_causes_debug_list(waker_->repaint_causes());
    return w;
  }

  // The logic step runs before the ImGui frame opens, so a font atlas that
  // arrived with the application can be swapped in first.
  void logic() {
    if (smoke_) return;  // splash frames only
    const double now = ImGui::GetTime();
    switch (shell_.logic()) {
      case BootShell::Pass::Splash:
        return;
      case BootShell::Pass::JustReady: {
        BootProduct& product = *shell_.value();
        install_app_fonts(product.fonts);
        // A build of more glyphs asks for the frame that draws them.
        set_glyph_growth_waker([waker = waker_] { waker->request_repaint(); });
        // The texture holds the atlas now. Its pixels in memory (the alpha
        // and the RGBA copy, about 20 MB) would only lie idle: a later
        // upload rasterises them again from the fonts the atlas keeps.
        ImGui::GetIO().Fonts->ClearTexData();
        // The boot thread's building (the atlas above, the stores it read)
        // left freed pages in its allocator arena that would otherwise stay
        // resident for the life of the process.
        malloc_trim(0);
        textures_.read_max_side();
        textures_.upload(kLogoTextureName, product.logo.width, product.logo.height, product.logo.pixels);
        product.logo = {};
        if (!product.app->screenshot_mode) SDL_MaximizeWindow(window_);
        install_hub_views(*product.app);
        install_explorer_tabs(*product.app);
        install_source_control_tab(*product.app);
        install_agent_panel_view(*product.app);
        install_phone_views(*product.app, textures_);
        install_console_dock_view(*product.app);
        install_extension_dock_view(*product.app);
        install_performance_panel_view(*product.app);
        // Widgets ask for their own repaints (timers, animations, layouts
        // measured a frame late) and chips draw decoded attachments.
        set_repaint_waker(waker_);
        attachment_textures_.set_waker(waker_);
        set_chip_textures(&attachment_textures_, &textures_);
        app_logic(*product.app, now, logic_hooks());
        return;
      }
      case BootShell::Pass::Ready:
        app_logic(*shell_.value()->app, now, logic_hooks());
        return;
    }
  }

  // The logic pass may ask the window to close (an update being applied);
  // the loop then ends as for any close, so the exit saves run.
  void close_if_asked() {
    BootProduct* product = shell_.value();
    if (product == nullptr || !product->app->window_services.close_requested || close_sent_) return;
    close_sent_ = true;
    window_shell_.close();
  }

  FrameLogicHooks logic_hooks() {
    FrameLogicHooks hooks;
    // ImGui scrolls a fixed step per wheel notch; the setting (points per
    // notch, 100 by default) scales it.
    hooks.set_scroll_speed = [this](float speed) { wheel_scale_ = speed / 100.0f; };
    return hooks;
  }

  void frame() {
    const auto started = std::chrono::steady_clock::now();
    logic();
    close_if_asked();
    // Attachments decoded since the last frame become textures.
    attachment_textures_.upload_ready(textures_);
    // Glyphs the last frames drew without (a reply in another script, an
    // emoji) join the atlas here, between frames, once built.
    grow_glyphs_between_frames();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    for (const auto& [button, since] : timed_presses_) time_press_for_toolkit(button, since);
    timed_presses_.clear();
    // The backend reads X11's global pointer state, which SDL refreshes
    // only on some input (a button, the raw motion not every server sends),
    // so a pointer that merely moves, or drags while grabbed, can read as
    // resting where it was last clicked and nothing under it hovers. The
    // window's own motion events say where the pointer is; they win
    // whenever the backend finds the pointer over the window or a button
    // is held.
    const bool over_window = io.MousePos.x > -FLT_MAX / 2;
    if (motion_pos_ && (over_window || io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2]))
      io.MousePos = *motion_pos_;
    // The backend's pointer query can go on answering a spot inside the
    // window after the pointer has left it; the leave notice wins.
    if (!pointer_.counts()) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.MouseWheel *= wheel_scale_;
    io.MouseWheelH *= wheel_scale_;
    ImGui::NewFrame();
    BootProduct* product = shell_.value();
    ImVec4 clear = kSplashBackground;
    if (product != nullptr) {
      App& app = *product->app;
      if (app.idle_trace.enabled) {
        ++app.idle_trace.ui_frames;
        if (auto line = idle_trace_tick(app.idle_trace, ImGui::GetTime(), trace_window())) {
          std::fputs(line->c_str(), stderr);
        }
      }
      frame_ctx_.fonts = &product->fonts;
      frame_ctx_.now = ImGui::GetTime();
      app.frame.zoom_delta = pinch_.take_zoom();
      const Uint32 window_flags = SDL_GetWindowFlags(window_);
      frame_ctx_.focused = (window_flags & SDL_WINDOW_INPUT_FOCUS) != 0;
      frame_ctx_.minimized = (window_flags & SDL_WINDOW_MINIMIZED) != 0;
      frame_ctx_.frame_number = static_cast<std::uint64_t>(ImGui::GetFrameCount());
      frame_ctx_.pass_number = 1;
      frame_ctx_.repaint_causes = &waker_->repaint_causes();
      if (!frame_ctx_.repaint_pending)
        frame_ctx_.repaint_pending = [waker = waker_] { return waker->repaint_pending(); };
      // The picture taken at the end of the previous frame arrives now.
      std::optional<RgbaImage> shot = std::exchange(pending_shot_, std::nullopt);
      frame_ctx_.screenshot_event = shot ? &*shot : nullptr;
      if (probe_file_) {
        probe_items_.clear();
        probe_states_.clear();
        set_item_probe(&probe_items_, probe_texts_);
        set_item_probe_states(&probe_states_);
      }
      app_ui(app, frame_ctx_);
      if (text_sheet_) draw_test_text_sheet(*text_sheet_, product->fonts);
      if (probe_file_) {
        set_item_probe(nullptr);
        set_item_probe_states(nullptr);
      }
      frame_ctx_.screenshot_event = nullptr;
      frame_ctx_.had_input = false;
      app.frame.input.clear();
      clear = app_clear_color(*product->app);
    } else {
      const ImGuiViewport* viewport = ImGui::GetMainViewport();
      draw_splash(*ImGui::GetBackgroundDrawList(), viewport->Pos, viewport->Size, ImGui::GetTime(),
                  splash_fonts_);
      if (smoke_) {
        waker_->request_repaint_after(kSplashRepaintMs);
      } else {
        shell_.splash_painted();
      }
    }
    ImGui::Render();
    if (layout_moved()) pacer_.layout_moved();
    ++frames_drawn_;

    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    if (width != painted_width_ || height != painted_height_) {
      painted_width_ = width;
      painted_height_ = height;
      owe_whole_frames();
    }
    // A request the X server refused may have left the window showing
    // less than was drawn.
    if (const std::uint64_t errors = x_errors_survived(); errors != x_errors_seen_) {
      x_errors_seen_ = errors;
      server_size_.forget();
      owe_whole_frames();
    }
    const bool whole = whole_frames_owed_ > 0;
    if (whole) damage_.invalidate();
    const bool shot = window_shell_.take_screenshot_request();
    // The smoke run and a screenshot read the back buffer; a window event
    // (shown, exposed, resized) wants the picture shown again.
    const Shown shown =
        paint(width, height, clear, whole || shot || smoke_ || std::exchange(present_owed_, false));
    if (probe_file_) write_probe_file();

    if (smoke_ && ++smoke_frames_ >= smoke_->frames) finish_smoke(width, height);
    // The back buffer before the swap is exactly what this frame shows.
    if (shot) {
      pending_shot_ = read_back_buffer(width, height);
      waker_->request_repaint();
    }
    if (shown == Shown::Whole) {
      SDL_GL_SwapWindow(window_);
      back_size_.reset();
    }
    if (shown == Shown::Parts) partial_present_.show(shown_boxes_);
    if (whole_frames_owed_ > 0 && --whole_frames_owed_ > 0) pacer_.wake();
    if (product != nullptr) {
      const float ms =
          std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
      product->app->frame.previous_frame_seconds = ms / 1000.0f;
    }
  }

  // What a frame painted shows: not at all (it changed nothing), by a swap
  // of the whole picture, or only its painted rectangles (`shown_boxes_`).
  enum class Shown { Nothing, Whole, Parts };

  // Paints the frame into the kept target, only where it differs from the
  // frame before (all of it when that cannot be told), and copies the
  // target to the back buffer; without a target, all of it straight there.
  // A frame that changed nothing is not shown again unless `present` says
  // so (the window then still shows it). On a software renderer that can
  // show parts of the back buffer, a partial frame copies and shows only
  // what it painted, unless `present` asks for the whole picture.
  Shown paint(int width, int height, const ImVec4& clear, bool present) {
    ImDrawData& data = *ImGui::GetDrawData();
    bool fresh = false;
    const bool kept = target_.begin(width, height, fresh);
    if (fresh) damage_.invalidate();
    const FrameDamageResult damage =
        kept ? damage_.compare(data, clear, texture_uploads()) : FrameDamageResult{};
    glViewport(0, 0, width, height);
    if (damage.full) {
      glClearColor(clear.x, clear.y, clear.z, clear.w);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(&data);
      if (probe_file_) painted_ = "whole";
    } else if (damage.rects.empty() && !present) {
      target_.rest();
      if (probe_file_) painted_ = "nothing";
      return Shown::Nothing;
    } else {
      for (const DamageRect& rect : damage.rects) paint_draw_data_within(data, rect, clear);
      if (probe_file_) painted_ = painted_area(damage.rects);
      if (!present && present_parts_) {
        shown_boxes_.clear();
        for (const DamageRect& rect : damage.rects) shown_boxes_.push_back(framebuffer_box(rect, data));
        target_.finish(shown_boxes_);
        if (parts_fit(width, height)) {
          if (probe_file_) painted_ += ", shown in parts";
          return Shown::Parts;
        }
        // The window's size moved under this frame: a copy of parts would
        // reach past the back buffer the renderer holds (the server then
        // refuses it) or land shifted. The whole picture is swapped in, and
        // frames at the size the server has now follow.
        owe_whole_frames();
        target_.finish();
        if (probe_file_) painted_ += ", shown whole as the size moved";
        return Shown::Whole;
      }
    }
    if (kept) target_.finish();
    return Shown::Whole;
  }

  // Whether the parts of a frame painted at `width` x `height` can be copied
  // to the window as they are: the X server has the window at that size,
  // and had it so when the renderer sized its back buffer, which it does at
  // the first drawing into it after a swap (the copy into it that this
  // frame has just made, when there was no partial frame since the swap).
  // The server's size is asked once and then known until a window event
  // says it may have changed; one that has come in and is not yet handled
  // counts too (the window manager may have resized the window since the
  // events were last read), and the frame is then swapped whole.
  bool parts_fit(int width, int height) {
    if (resize_event_pending()) return false;
    const std::optional<std::pair<int, int>> now = server_size_.get();
    if (!now) return false;
    if (!back_size_) back_size_ = now;
    return *now == *back_size_ && *now == std::pair<int, int>(width, height);
  }

  // Whether an event that may resize the window has reached the queue and
  // waits there. Reading what the server has sent costs no round trip.
  bool resize_event_pending() const {
    SDL_PumpEvents();
    std::array<SDL_Event, 32> waiting{};
    const int n = SDL_PeepEvents(waiting.data(), static_cast<int>(waiting.size()), SDL_PEEKEVENT,
                                 SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i) {
      const SDL_WindowEvent& e = waiting[static_cast<std::size_t>(i)].window;
      if (e.windowID == window_id_ && window_event_may_resize(e.event)) return true;
    }
    return false;
  }

  // After a resize (or a refused request) the next frames are painted and
  // swapped whole: the first one's back buffer may still have the size from
  // before (the renderer takes the new size at the swap), so one more
  // follows at once.
  void owe_whole_frames() { whole_frames_owed_ = std::max(whole_frames_owed_, kWholeFramesAfterResize); }

  // Whether a window drawn this frame stands, measures or holds content
  // differently from the frame before (or a window came or went). ImGui
  // sizes and centres a window from what it drew a frame earlier, so a
  // change shows in full only in the frame after it.
  bool layout_moved() {
    std::vector<WindowPlace> now;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiWindow* w : g.Windows) {
      if (!w->Active) continue;
      // The extent of what was drawn this frame: the window's measured
      // content size only follows it in the next frame.
      now.emplace_back(
          w->ID, std::array<float, 6>{w->Pos.x, w->Pos.y, w->Size.x, w->Size.y,
                                      w->DC.CursorMaxPos.x - w->Pos.x, w->DC.CursorMaxPos.y - w->Pos.y});
    }
    const bool moved = now != layout_;
    layout_ = std::move(now);
    return moved;
  }

  void finish_smoke(int width, int height) {
    running_ = false;
    if (smoke_->shot_path.empty()) return;
    if (auto written = write_image(read_back_buffer(width, height), smoke_->shot_path); !written) {
      exit_code_ = report("smoke screenshot: " + written.error().text());
    }
  }

  SDL_Window* window_;
  const Uint32 window_id_;
  std::shared_ptr<SdlWaker> waker_;
  const UiFonts splash_fonts_;
  const std::optional<SmokeOptions> smoke_;
  BootShell shell_;
  TextureCache textures_;
  PointerPresence pointer_;
  TerminalFont terminal_font_{upload_rgba_texture, free_texture};
  AttachmentTextures attachment_textures_;
  FramePacer pacer_;
  IdleTrim idle_trim_;
  // On a software renderer painting and showing pixels is most of a small
  // frame's cost: a frame paints only the rectangles that changed, and
  // shows only those where the window system can. A GPU paints the whole
  // window; a frame that changed nothing is still neither painted nor shown.
  const bool software_ = software_renderer(renderer_name());
  FrameTarget target_;
  FrameDamage damage_{software_};
  PartialPresent partial_present_;
  KnownServerSize server_size_{[this] { return partial_present_.server_size(); }};
  const bool present_parts_ = software_ && partial_present_.available();
  std::vector<ScissorBox> shown_boxes_;
  bool present_owed_ = true;  // a window event since the last frame shown
  static constexpr int kWholeFramesAfterResize = 2;
  int whole_frames_owed_ = 0;
  int painted_width_ = 0;  // the drawable size the last frame was painted at
  int painted_height_ = 0;
  // The server's size of the window when the renderer last sized its back
  // buffer (none since the last swap).
  std::optional<std::pair<int, int>> back_size_;
  std::uint64_t x_errors_seen_ = 0;
  SdlWindowShell window_shell_;
  FrameContext frame_ctx_;
  float wheel_scale_ = 1.0f;
  bool swallow_text_ = false;
  bool close_sent_ = false;
  std::optional<RgbaImage> pending_shot_;
  std::optional<std::filesystem::path> probe_file_;
  bool probe_texts_ = false;
  std::string frame_wakes_;
  std::string painted_;  // what the last frame painted, for the probe file
  std::vector<ProbedItem> probe_items_;
  std::vector<ProbedItemState> probe_states_;
  std::uint64_t frames_drawn_ = 0;
  using WindowPlace = std::pair<ImGuiID, std::array<float, 6>>;  // position, size, drawn extent
  std::vector<WindowPlace> layout_;  // the last frame's windows, as `layout_moved` compares them
  std::optional<std::string> text_sheet_;
  bool running_ = true;
  InputTrickle trickle_;
  KeysPromise keys_promise_;

  std::optional<SidebarTab> sidebar_tab_now() {
    BootProduct* product = shell_.value();
    if (product == nullptr || !product->app) return std::nullopt;
    return product->app->sidebar_tab;
  }
  std::deque<SDL_Event> held_;
  PressTimes press_times_;
  // Presses handed to ImGui since the last frame, with the time since the
  // same button's previous press (SDL button, seconds).
  std::vector<std::pair<int, double>> timed_presses_;
  PinchGesture pinch_;
  // Where the last motion event put the pointer (window points).
  std::optional<ImVec2> motion_pos_;
  int smoke_frames_ = 0;
  int exit_code_ = 0;
};

void save_window_state(SDL_Window* window) {
  const auto file = window_state_path();
  if (!file) return;
  WindowState state;
  state.maximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
  SDL_GetWindowPosition(window, &state.x, &state.y);
  SDL_GetWindowSize(window, &state.width, &state.height);
  write_window_state(*file, state);
}

// Whether SDL's video driver `name` draws where the operator can see it:
// the offscreen and dummy drivers draw nowhere.
bool seen_video_driver(std::string_view name) { return name != "offscreen" && name != "dummy"; }

// Starts SDL's video on a display the operator sees; the error otherwise.
// SDL takes the first driver that starts, and when the X server cannot be
// reached for a moment (a virtual server resets when its last client
// leaves, and a program that connects meanwhile is turned away) that is
// the offscreen driver: the program would then run, its phone server and
// agents with it, in a window that is nowhere on the screen. Such a start
// is tried again for a few seconds before it fails with the display named.
// A driver asked for by name (SDL_VIDEODRIVER) is taken as it comes.
std::optional<std::string> start_video() {
  constexpr auto kPatience = std::chrono::seconds(5);
  constexpr auto kPause = std::chrono::milliseconds(100);
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool noted = false;
  while (true) {
    // SDL_Quit clears the hints, so each attempt sets them again.
    set_hints();
    std::string error;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      error = std::string("SDL_Init: ") + SDL_GetError();
    } else {
      const char* driver = SDL_GetCurrentVideoDriver();
      if ((asked != nullptr && *asked != '\0') || (driver != nullptr && seen_video_driver(driver)))
        return std::nullopt;
      const char* display = std::getenv("DISPLAY");
      error = fmt::format("no display could be opened (DISPLAY={}); only the {} video driver started",
                          display != nullptr ? display : "unset", driver != nullptr ? driver : "unknown");
      SDL_Quit();
    }
    if (std::chrono::steady_clock::now() >= deadline) return error;
    if (!noted) {
      std::fprintf(stderr, "[window] %s; trying again\n", error.c_str());
      noted = true;
    }
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace

int run_main_window(const WindowOptions& options) {
  if (std::optional<std::string> error = start_video()) return report(*error);
  SdlSession sdl;
  ask_for_stamped_presses();

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  const WindowPlan& plan = options.plan;
  std::optional<WindowState> saved;
  if (plan.persist_state) {
    if (auto file = window_state_path()) saved = read_window_state(*file);
  }
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  // Without native chrome the window draws its own title bar.
  if (!plan.native_chrome) flags |= SDL_WINDOW_BORDERLESS;
  WindowHandle window;
  window.window = SDL_CreateWindow(plan.title.c_str(), saved ? saved->x : SDL_WINDOWPOS_CENTERED,
                                   saved ? saved->y : SDL_WINDOWPOS_CENTERED,
                                   saved ? std::max(saved->width, plan.min_width) : plan.width,
                                   saved ? std::max(saved->height, plan.min_height) : plan.height, flags);
  if (!window.window) return report(std::string("SDL_CreateWindow: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(window.window, plan.min_width, plan.min_height);
  set_icon(window.window, options.icon);
  if (saved && saved->maximized) SDL_MaximizeWindow(window.window);

  GlContextHandle gl;
  gl.context = SDL_GL_CreateContext(window.window);
  if (!gl.context) return report(std::string("SDL_GL_CreateContext: ") + SDL_GetError());
  SDL_GL_MakeCurrent(window.window, gl.context);
  SDL_GL_SetSwapInterval(1);  // vsync where available; without it frames just run unthrottled
  // From here on a request the X server refuses is reported and survived.
  (void)survive_x_errors();

  auto created = SdlWaker::create();
  if (!created) return report(created.error().text());
  std::shared_ptr<SdlWaker> waker(std::move(*created));

  ImGuiSession imgui;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program keeps its own window state
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  const UiFonts splash_fonts = load_ui_fonts(*io.Fonts);
  io.FontDefault = splash_fonts.text;

  imgui.sdl_backend = ImGui_ImplSDL2_InitForOpenGL(window.window, gl.context);
  if (!imgui.sdl_backend) return report("ImGui SDL2 back end failed to start");
  imgui.gl_backend = ImGui_ImplOpenGL3_Init(kGlslVersion);
  if (!imgui.gl_backend) return report("ImGui OpenGL3 back end failed to start");

  int code = 0;
  {
    FrameLoop loop(window.window, waker, splash_fonts, options);
    code = loop.run();
  }
  if (plan.persist_state && !options.smoke) save_window_state(window.window);
  return code;
}

}  // namespace mossvane

// The shared driver of view tests: a headless ImGui context (no window, no
// GL) with the application's font atlas (built by the program's first
// test and loaded by the rest, font_cache.hpp), that draws a view for a few
// frames with scripted input (move, click by label or id, type, press) and
// finds the chrome's items by the labels they note in the item probe. Also
// a window shell that records the commands it is given.
//
// One driver per test; it owns the ImGui context for its lifetime. Test
// thread only. Failures of a lookup are reported as empty results, which
// the test asserts on.
#pragma once

#include <imgui.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/app_fonts.hpp"
#include "main/frame/window_shell.hpp"
#include "platform/frame_input.hpp"
#include "widgets/item_probe.hpp"

namespace mossvane::testing {

class ViewDriver {
 public:
  using Draw = std::function<void()>;

  explicit ViewDriver(ImVec2 display = ImVec2(1200, 800));
  ~ViewDriver();
  ViewDriver(const ViewDriver&) = delete;
  ViewDriver& operator=(const ViewDriver&) = delete;

  const AppFonts& fonts() const { return fonts_; }

  // One frame of `draw` with the pending input, then the input settles
  // (a pressed key is released, typed text is consumed).
  void frame(const Draw& draw);
  void frames(int n, const Draw& draw);
  // Frames until `done` holds after one, pausing a moment between them so
  // jobs on other threads can land; gives up at `limit`, by the clock.
  // Returns whether `done` held.
  bool frames_until(const std::function<bool()>& done, const Draw& draw,
                    std::chrono::milliseconds limit = kFramesUntil);
  // The same until an item labelled `label` is drawn.
  bool frames_until_found(std::string_view label, const Draw& draw,
                          std::chrono::milliseconds limit = kFramesUntil);
  static constexpr std::chrono::milliseconds kFramesUntil = std::chrono::seconds(10);

  // The items noted in the last frame.
  const std::vector<ProbedItem>& items() const { return items_; }
  // Whether the frames from now on list every run of drawn text among the
  // items too (off at first).
  void list_texts(bool on) { list_texts_ = on; }
  std::optional<ProbedItem> find(std::string_view label) const;
  std::optional<ProbedItem> find(ImGuiID id) const;

  void move_to(ImVec2 point);
  // Presses the primary button on `from`, moves to `to` over a few frames
  // and releases it there; `while_held` runs just before the release.
  void drag(ImVec2 from, ImVec2 to, const Draw& draw, const std::function<void()>& while_held = {});
  // Moves onto the item and clicks it with the primary button (three
  // frames: hover, press, release). False when the item was not drawn.
  bool click(std::string_view label, const Draw& draw);
  bool click(ImGuiID id, const Draw& draw);
  bool click_at(ImVec2 point, const Draw& draw, int button = 0);
  // The same with the secondary button (a context menu).
  bool right_click(std::string_view label, const Draw& draw);
  // Text typed in the next frame.
  void type(std::string_view text, const Draw& draw);
  // A key pressed in the next frame (and released after it).
  void press(ImGuiKey key, const Draw& draw, bool ctrl = false, bool shift = false, bool alt = false);
  // A key ImGui has no name for (function keys, most letters), pressed in
  // the next frame: it reaches only the frame's input list.
  void press(InputKey key, const Draw& draw, InputMods mods = {});
  // A key pressed with its modifiers held, followed by the text the X
  // server says it types (Ctrl+. types ".", Alt+R "r"), in the next frame,
  // handed on as the window's dispatch hands it.
  void chord(InputKey key, InputMods mods, std::string_view text, const Draw& draw);
  // An input-method composition shown in the next frame (empty: ended).
  void preedit(std::string_view text, int cursor, const Draw& draw);
  // The clipboard's text, read by a paste command (Ctrl+V).
  void set_clipboard(std::string text) { clipboard_ = std::move(text); }

  // The next frame's ordered input, as the window's dispatch appends it;
  // views under test read it where the window gives them `App::frame.input`.
  // Emptied after each frame.
  FrameInputList& input() { return input_; }

 private:
  AppFonts fonts_;
  std::vector<ProbedItem> items_;
  std::vector<ProbedItem> recording_;
  FrameInputList input_;
  std::string clipboard_;
  double time_ = 0;
  bool list_texts_ = false;
};

// Records the window commands the chrome gives.
class RecordingWindowShell final : public WindowShell {
 public:
  int closes = 0;
  int minimises = 0;
  int moves = 0;
  std::vector<bool> maximise_calls;
  std::vector<ResizeDirection> resizes;
  bool is_maximized = false;
  bool is_fullscreen = false;
  bool pending_double_click = false;
  ChromeRegions regions;

  void close() override { ++closes; }
  void minimize() override { ++minimises; }
  void set_maximized(bool on) override {
    maximise_calls.push_back(on);
    is_maximized = on;
  }
  bool maximized() const override { return is_maximized; }
  bool fullscreen() const override { return is_fullscreen; }
  void begin_move() override { ++moves; }
  void begin_resize(ResizeDirection d) override { resizes.push_back(d); }
  void publish_regions(const ChromeRegions& r) override { regions = r; }
  bool take_title_double_click() override {
    const bool taken = pending_double_click;
    pending_double_click = false;
    return taken;
  }
};

}  // namespace mossvane::testing

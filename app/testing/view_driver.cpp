/*
 * Drives a view without a window: the constructor makes an ImGui context around the cached font
 * atlas, and the destructor tears it down. Input helpers such as `click_at`, `chord` and `preedit`
 * set ImGui's IO state, append to `input_`, or do both, then call `frame`, through which all
 * drawing goes. `frame` runs the draw callback with the item probe installed and publishes what it
 * noted as `items_`. Lookups read `items_`, so a click by label or id needs an earlier frame that
 * drew the item.
 */
#include "view_driver.hpp"

#include <thread>

#include <imgui_internal.h>

#include "font_cache.hpp"
#include "fonts/glyph_growth.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane::testing {

ViewDriver::ViewDriver(ImVec2 display) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // With no ini file name ImGui neither reads nor writes window settings on disk, so no layout
  // carries over from one run to the next.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  // Keys map onto themselves, as a back end would map its key codes.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  // Built once per test program and file of fonts, then loaded.
  fonts_ = cached_app_fonts();
  // `release` hands the atlas to the context, which deletes it in `DestroyContext`; the default
  // atlas it replaces is deleted here because nothing else would free it. `fonts_` keeps its plain
  // font pointers into the atlas.
  if (fonts_.atlas) {
    ImFontAtlas* old = io.Fonts;
    io.Fonts = fonts_.atlas.release();
    IM_DELETE(old);
  }
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  // The pixels go unused. The call ensures the atlas has texture data, building it if need be,
  // since `NewFrame` asserts on an unbuilt atlas.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (fonts_.text) io.FontDefault = fonts_.text;
  use_small_faces(fonts_);
  // Glyphs drawn and not yet in the atlas are made before the next frame,
  // as the window makes them (there without waiting).
  start_glyph_growth(fonts_, *io.Fonts, nullptr);
  // A point outside the display, so nothing in it is hovered until a test moves the mouse.
  io.MousePos = ImVec2(-1, -1);
  // Widgets drawn outside the frame pass paint with these until a pass
  // installs the active theme's.
  set_widget_theme(chrome_colours(builtin_themes().front()), WidgetFonts{fonts_.text, fonts_.mono});
}

ViewDriver::~ViewDriver() {
  set_item_probe(nullptr);
  set_widget_theme(chrome_colours(builtin_themes().front()), WidgetFonts{});
  // The transcript's fonts are this driver's atlas's, which goes with it:
  // the next test must not lay text out with them.
  set_transcript_style(tt(), TranscriptFonts{});
  stop_glyph_growth();
  clear_native_faces();
  // Last, because it frees the atlas that glyph growth and the widget and transcript fonts were
  // given.
  ImGui::DestroyContext();
}

void ViewDriver::frame(const Draw& draw) {
  ImGuiIO& io = ImGui::GetIO();
  time_ += 1.0 / 60.0;
  (void)grow_glyphs_between_frames(true);
  recording_.clear();
  // The probe notes into `recording_` while `items_` still holds the previous frame, so a draw
  // callback may call `find` and get a complete list.
  set_item_probe(&recording_, list_texts_);
  ImGui::NewFrame();
  if (draw) draw();
  ImGui::Render();
  set_item_probe(nullptr);
  items_ = recording_;
  // Cleared only after `Render`, so a key is down for exactly one frame. Mouse buttons are left
  // alone, which lets `drag` hold one across several frames.
  for (bool& down : io.KeysDown) down = false;
  io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
  input_.clear();
}

void ViewDriver::frames(int n, const Draw& draw) {
  for (int i = 0; i < n; ++i) frame(draw);
}

// Draws before it tests and tests before it reads the clock: a limit of zero still gives one
// frame, and a frame that meets `done` after the limit still counts as success.
bool ViewDriver::frames_until(const std::function<bool()>& done, const Draw& draw,
                              std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    frame(draw);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ViewDriver::frames_until_found(std::string_view label, const Draw& draw,
                                    std::chrono::milliseconds limit) {
  return frames_until([&] { return find(label).has_value(); }, draw, limit);
}

// The match is exact and the first item noted wins when labels repeat. The result is a copy, so it
// outlives the next frame's overwrite of `items_`.
std::optional<ProbedItem> ViewDriver::find(std::string_view label) const {
  for (const ProbedItem& item : items_) {
    if (item.label == label) return item;
  }
  return std::nullopt;
}

std::optional<ProbedItem> ViewDriver::find(ImGuiID id) const {
  for (const ProbedItem& item : items_) {
    if (item.id == id) return item;
  }
  return std::nullopt;
}

void ViewDriver::move_to(ImVec2 point) { ImGui::GetIO().MousePos = point; }

// Six frames in all: hover, press, midpoint, two at `to`, release. From (100, 100) to (300, 200)
// the midpoint is (200, 150), so the view sees motion with the button down, not one jump.
// `while_held` can inspect the items of the second frame at `to`.
void ViewDriver::drag(ImVec2 from, ImVec2 to, const Draw& draw, const std::function<void()>& while_held) {
  ImGuiIO& io = ImGui::GetIO();
  move_to(from);
  frame(draw);
  io.MouseDown[0] = true;
  frame(draw);
  move_to(ImVec2((from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f));
  frame(draw);
  move_to(to);
  frames(2, draw);
  if (while_held) while_held();
  io.MouseDown[0] = false;
  frame(draw);
}

bool ViewDriver::click_at(ImVec2 point, const Draw& draw, int button) {
  ImGuiIO& io = ImGui::GetIO();
  move_to(point);
  // A frame with the button still up lets the view see the hover before the press.
  frame(draw);
  io.MouseDown[button] = true;
  frame(draw);
  io.MouseDown[button] = false;
  frame(draw);
  return true;
}

bool ViewDriver::right_click(std::string_view label, const Draw& draw) {
  const auto item = find(label);
  if (!item) return false;
  // Aims at the centre of the rectangle from the last frame: x 10 to 50 and y 20 to 40 gives (30,
  // 30). Button 1 is ImGui's right button.
  return click_at(ImVec2((item->rect.x0 + item->rect.x1) * 0.5f, (item->rect.y0 + item->rect.y1) * 0.5f), draw,
                  1);
}

bool ViewDriver::click(std::string_view label, const Draw& draw) {
  const auto item = find(label);
  if (!item) return false;
  return click_at(ImVec2((item->rect.x0 + item->rect.x1) * 0.5f, (item->rect.y0 + item->rect.y1) * 0.5f),
                  draw);
}

bool ViewDriver::click(ImGuiID id, const Draw& draw) {
  const auto item = find(id);
  if (!item) return false;
  return click_at(ImVec2((item->rect.x0 + item->rect.x1) * 0.5f, (item->rect.y0 + item->rect.y1) * 0.5f),
                  draw);
}

namespace {

InputKey input_key_of(ImGuiKey key) {
  switch (key) {
    case ImGuiKey_Tab:
      return InputKey::Tab;
    case ImGuiKey_LeftArrow:
      return InputKey::Left;
    case ImGuiKey_RightArrow:
      return InputKey::Right;
    case ImGuiKey_UpArrow:
      return InputKey::Up;
    case ImGuiKey_DownArrow:
      return InputKey::Down;
    case ImGuiKey_PageUp:
      return InputKey::PageUp;
    case ImGuiKey_PageDown:
      return InputKey::PageDown;
    case ImGuiKey_Home:
      return InputKey::Home;
    case ImGuiKey_End:
      return InputKey::End;
    case ImGuiKey_Insert:
      return InputKey::Insert;
    case ImGuiKey_Delete:
      return InputKey::Delete;
    case ImGuiKey_Backspace:
      return InputKey::Backspace;
    case ImGuiKey_Space:
      return InputKey::Space;
    case ImGuiKey_Enter:
    case ImGuiKey_KeyPadEnter:
      return InputKey::Enter;
    case ImGuiKey_Escape:
      return InputKey::Escape;
    case ImGuiKey_A:
      return InputKey::A;
    case ImGuiKey_C:
      return InputKey::C;
    case ImGuiKey_V:
      return InputKey::V;
    case ImGuiKey_X:
      return InputKey::X;
    case ImGuiKey_Y:
      return InputKey::Y;
    case ImGuiKey_Z:
      return InputKey::Z;
    default:
      return InputKey::Other;
  }
}

// ImGui's own name for a key of the input list, when it has one.
std::optional<ImGuiKey> imgui_key_of(InputKey key) {
  for (int k = 0; k < ImGuiKey_COUNT; ++k) {
    if (input_key_of(k) == key) return k;
  }
  return std::nullopt;
}

}  // namespace

void ViewDriver::type(std::string_view text, const Draw& draw) {
  // The copy supplies the terminating null that ImGui needs and a `string_view` does not promise.
  ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
  input_.plain_text(text);
  frame(draw);
}

void ViewDriver::chord(InputKey key, InputMods mods, std::string_view text, const Draw& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = mods.ctrl;
  io.KeyShift = mods.shift;
  io.KeyAlt = mods.alt;
  io.KeySuper = mods.super;
  // A key without an ImGui name skips this and reaches only `input_`.
  if (const auto named = imgui_key_of(key)) io.KeysDown[io.KeyMap[*named]] = true;
  input_.key_down(key, mods, false, [this] { return clipboard_; });
  // As the window hands it on: the text after the press, to the toolkit's
  // fields only when it is not the chord's.
  if (!text.empty()) {
    // Must come before `last_is_chord_text`, which is asked about the text just appended.
    input_.text(text);
    if (!input_.last_is_chord_text()) io.AddInputCharactersUTF8(std::string(text).c_str());
  }
  frame(draw);
}

void ViewDriver::press(ImGuiKey key, const Draw& draw, bool ctrl, bool shift, bool alt) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
  io.KeyAlt = alt;
  io.KeysDown[io.KeyMap[key]] = true;
  InputMods mods;
  mods.ctrl = ctrl;
  mods.shift = shift;
  mods.alt = alt;
  // The clipboard is passed as a callback reading `clipboard_`, so a test sets it before the key
  // press.
  input_.key_down(input_key_of(key), mods, false, [this] { return clipboard_; });
  frame(draw);
}

void ViewDriver::press(InputKey key, const Draw& draw, InputMods mods) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = mods.ctrl;
  io.KeyShift = mods.shift;
  io.KeyAlt = mods.alt;
  if (const auto named = imgui_key_of(key)) io.KeysDown[io.KeyMap[*named]] = true;
  input_.key_down(key, mods, false, [this] { return clipboard_; });
  frame(draw);
}

void ViewDriver::preedit(std::string_view text, int cursor, const Draw& draw) {
  // Goes to the input list alone; ImGui's own IO is told nothing of the composition.
  input_.preedit(text, cursor);
  frame(draw);
}

}  // namespace mossvane::testing

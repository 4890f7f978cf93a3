// The editor widget of one text tab, drawn once per frame: keyboard focus
// and input, the highlight exchange, the scrollable text area with its
// gutter (`paint_editor_lines` for the visible lines only), the minimap,
// and the completion, hover and signature popups, which float over the
// text and never take the keyboard from it.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <string>

#include "base/waker.hpp"
#include "editor/editor_view.hpp"
#include "platform/frame_input.hpp"
#include "settings/settings.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// Exactly what the widget draws with. Colours are the theme's
// (premultiplied).
struct EditorViewContext {
  const FrameInputList* input = nullptr;
  ImFont* font = nullptr;  // the editor's monospace font
  Rgba text;
  Rgba weak_text;
  Rgba strong_text;
  Rgba selection;
  Rgba extreme_bg;
  bool dark = true;
  EditorSettings settings;
  std::shared_ptr<Waker> waker;
  const InterfaceClock* clock = nullptr;
  bool window_focused = true;
  // Copy and Cut write the system clipboard through it.
  std::function<void(std::string)> set_clipboard;
  // The input method's area around the caret (screen points).
  std::function<void(float x, float y, float w, float h)> set_ime_area;
  // Step 5, the language-server exchange (focused flag); empty: an
  // accepted completion is applied as it is.
  std::function<void(EditorView&, editor::EditorBuffer&, bool)> language_step;
};

// The glyph advances of an ImGui font at its own size.
class ImGuiGlyphMetrics final : public GlyphMetrics {
 public:
  ImGuiGlyphMetrics(const ImFont* font, float size) : font_(font), size_(size) {}
  float advance(char32_t c) const override;
  float row_height() const override { return size_; }

 private:
  const ImFont* font_;
  float size_;
};

// The widget in the remaining content region of the current window.
void show_editor_view(EditorView& view, editor::EditorBuffer& buffer, const EditorViewContext& ctx);

// The id the widget holds while it has the keyboard (in the current
// window's id stack).
ImGuiID editor_view_id();

}  // namespace mossvane

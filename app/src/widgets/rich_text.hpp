// The text primitives of the transcript's bodies: the style they paint with
// (theme roles and fonts, set once per frame), a pinned width that nested
// bodies read as their available width, framed groups that paint their
// fill behind content of unknown height, labels in the text styles (small,
// body, monospace, strong, weak, italic) that wrap, cut with an ellipsis or
// stay on one line, and a small rich-text layout: runs with their own font,
// colour, italics, background and underline, wrapped at a width, laid out
// once per width and painted from the layout.
//
// ImGui 1.86 labels cannot be selected: a label marked copyable offers a
// right-click "Copy" of its whole text instead.
//
// Also the one table of per-id texts and records the bodies leave for their
// hosts ("pending_mossvane_file", "pending_mossvane_mem", the document
// preview, reveal records), keyed by ImGui id.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/waker.hpp"
#include "widgets/geometry.hpp"
#include "widgets/transcript_theme.hpp"

namespace mossvane {

struct TranscriptFonts {
  ImFont* text = nullptr;    // body, with the icons merged
  ImFont* italic = nullptr;  // slanted body
  ImFont* mono = nullptr;
  ImFont* matrix = nullptr;  // the katakana face of the scramble
  bool operator==(const TranscriptFonts&) const = default;
};

// The theme and fonts of this frame (the drawing pass sets them; until
// then the first built-in theme and ImGui's current font).
void set_transcript_style(const TranscriptTheme& theme, const TranscriptFonts& fonts);
const TranscriptTheme& tt();
// Changes whenever the theme or fonts change, so caches of painted runs
// can tell they are stale.
std::uint64_t style_generation();
// The key caches of painted runs and measures file their entries under:
// the style generation with the body text's font and size in force, so a
// body drawn in two text settings keeps one entry for each.
std::uint64_t text_style_key();
ImFont* body_font();
ImFont* italic_font();
ImFont* mono_font();
ImFont* matrix_font();
float body_size();
// The body text's font and size in place of the style's until popped (the
// chat font settings of the conversation view). Pairs nest; a push changes
// `text_style_key`, never the style generation.
void push_body_text(ImFont* font, float size);
void pop_body_text();
inline float small_size() { return body_size() - 2.0f; }

// ---- widths ----------------------------------------------------------------------

// The width left from the cursor to the innermost pinned right edge (or
// ImGui's content region), at least 0.
float avail_width();
// Pins the right edge at cursor x + width for the scope's lifetime.
class PinWidth {
 public:
  explicit PinWidth(float width);
  ~PinWidth();
  PinWidth(const PinWidth&) = delete;
  PinWidth& operator=(const PinWidth&) = delete;
};

// ---- framed groups -----------------------------------------------------------------

struct FrameStyle {
  Rgba stroke{};
  float stroke_width = 0;
  Rgba fill{};
  float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  float radius = 0;
  // The frame's outer width; 0 takes the available width.
  float width = 0;
};

// A frame with a hairline stroke (1 point) and the same margin left and
// right (`margin_x`) and top and bottom (`margin_y`).
FrameStyle outlined_frame(Rgba stroke, Rgba fill, float margin_x, float margin_y, float radius,
                          float width = 0);

// A frame around content of unknown height: the fill and stroke are
// painted behind the content once its height is known. The frame's outer
// rectangle is reserved as one item (clickable with `clickable`).
class FramedGroup {
 public:
  explicit FramedGroup(const FrameStyle& style, const char* click_id = nullptr);
  ~FramedGroup();
  FramedGroup(const FramedGroup&) = delete;
  FramedGroup& operator=(const FramedGroup&) = delete;
  // Ends the frame early and reports on the frame as an item.
  void end();
  bool hovered() const { return hovered_; }
  bool clicked() const { return clicked_; }
  bool right_clicked() const { return right_clicked_; }
  Rect rect() const { return rect_; }

 private:
  FrameStyle style_;
  ImDrawListSplitter splitter_;
  ImDrawList* list_ = nullptr;
  ImVec2 origin_{};
  float width_ = 0;
  const char* click_id_ = nullptr;
  bool ended_ = false;
  bool hovered_ = false;
  bool clicked_ = false;
  bool right_clicked_ = false;
  Rect rect_;
  std::optional<PinWidth> pin_;
};

// ---- labels ------------------------------------------------------------------------

enum class Wrap : std::uint8_t { Wrap, Truncate, None };
struct TextStyle {
  ImFont* font = nullptr;  // null: the body font
  float size = 0;          // 0: the body size
  Rgba colour{};           // alpha 0: the text colour
  Wrap wrap = Wrap::Wrap;
  Rgba background{};  // alpha 0: none
  bool copyable = false;
  std::string_view copy_text{};  // what Copy gives when not the shown text
};
TextStyle small_style(Rgba colour = {});
TextStyle body_style(Rgba colour = {});
TextStyle strong_style(bool small = false);
TextStyle weak_style(bool small = false);
TextStyle mono_style(Rgba colour = {});
TextStyle italic_style(Rgba colour = {});

// One label at the cursor; returns its rectangle. A truncated label shows
// its whole text on hover.
Rect label(std::string_view text, const TextStyle& style);

// ---- rich text ------------------------------------------------------------------------

struct RichRun {
  std::string text;
  ImFont* font = nullptr;
  float size = 0;
  Rgba colour{};
  Rgba background{};
  bool underline = false;
  bool strike = false;
  // Drawn twice, a point apart: the fonts have no bold face of their own.
  bool bold = false;
  std::string link;  // a link target, drawn by the caller's link rule
};

struct RichPiece {
  std::size_t run = 0;
  std::size_t begin = 0, end = 0;  // bytes of the run's text
  float x = 0, y = 0, w = 0, h = 0;
};
struct RichLayout {
  std::vector<RichPiece> pieces;
  float width = 0;   // the widest row
  float height = 0;  // all rows
  float last_row_x_end = 0, last_row_y = 0;
  std::size_t rows = 0;
};

// Lays runs out at `wrap_width` (words move to the next row; a word wider
// than a row breaks between characters). With `one_row` everything past
// the first row is cut off.
RichLayout layout_rich(const std::vector<RichRun>& runs, float wrap_width, bool one_row = false);
// Paints at `origin`; `clip` limits what shows (none: everything).
void paint_rich(ImDrawList& dl, const std::vector<RichRun>& runs, const RichLayout& layout, ImVec2 origin,
                const std::optional<Rect>& clip = std::nullopt);

// A cached rich label: laid out again only when the width or runs change.
struct RichLabelCache {
  float width = -1;
  RichLayout layout;
};
// Reserves the layout as one item at the cursor and paints it; returns the
// index of the run whose link the pointer is over, if any.
std::optional<std::size_t> rich_label(const std::vector<RichRun>& runs, RichLabelCache* cache = nullptr,
                                      bool one_row = false);

// ---- per-id texts and records ---------------------------------------------------------

// The table lives for the program; the window's per-id memory semantics:
// a write replaces, a take removes.
void view_memory_put(ImGuiID id, std::any value);
std::any* view_memory_find(ImGuiID id);
std::optional<std::any> view_memory_take(ImGuiID id);
void view_memory_clear();
ImGuiID plain_key(std::string_view key);

template <class T>
T* view_record(ImGuiID id) {
  std::any* a = view_memory_find(id);
  return a ? std::any_cast<T>(a) : nullptr;
}
// A text stored under a plain key, taken out.
std::optional<std::string> take_pending_text(std::string_view key);
void store_pending_text(std::string_view key, std::string value);

// ---- repaints ---------------------------------------------------------------------------

// Animated bodies ask for the next frame after a delay. The requests go to
// the window's waker when one is set; the shortest since the last take is
// kept for the host (and tests) to read.
void set_repaint_waker(std::shared_ptr<Waker> waker);
void request_repaint_after(std::uint32_t ms, std::source_location where = std::source_location::current());
std::optional<std::uint32_t> take_requested_repaint();

// ---- small things ------------------------------------------------------------------------

// The copy menu of the last item (right click): "Copy" puts `text` on the
// clipboard.
void copy_menu_for_last_item(std::string_view text);
void vspace(float h);
void hspace(float w);
// A glyph of the icon font as UTF-8.
std::string icon(char32_t code_point);

}  // namespace mossvane

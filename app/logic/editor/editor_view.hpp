// The window's half of an editor tab's view: the core's editing state
// (`EditorViewCore`) plus what painting keeps between frames (per-line
// layouts and highlight spans, wrapped line heights, scroll, caret blink,
// hover, folds, find highlights, the highlight thread's channel ends), and
// the deciding steps of each frame that need no toolkit: settings copy,
// invalidation after edits, the highlight exchange, blink, metrics, reveal,
// popup placement, the visible row ranges, the mouse rules, the minimap's
// sampling and thumb, and the conversion of the frame's input list into the
// core's input events.
//
// Interface thread only. Nothing fails: a highlight thread that cannot
// start leaves the text uncoloured (logged once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/waker.hpp"
#include "editor/buffer.hpp"
#include "editor/find.hpp"
#include "editor/highlight_service.hpp"
#include "editor/input.hpp"
#include "editor/line_layout.hpp"
#include "editor/view.hpp"
#include "lsp/records.hpp"
#include "platform/frame_input.hpp"
#include "settings/settings.hpp"
#include "theme/colour.hpp"

namespace mossvane {

struct MinimapCacheEntry;

struct FoldRange {
  std::size_t start_line = 0;
  std::size_t end_line = 0;
};

struct HoveredPosition {
  std::size_t line = 0;
  std::uint32_t utf16_column = 0;
  bool operator==(const HoveredPosition&) const = default;
};

// A semantic token's colour over [start, end) (chars).
struct SemanticSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  Rgba colour;
};

struct InlayHint {
  std::string label;
  std::size_t at = 0;  // char index
};

// What the view's language-server step keeps between frames.
struct ViewLspSync {
  // The open command was attempted for this view.
  bool opened = false;
  std::uint64_t last_sent_version = 0;
  // The outstanding completion request.
  bool completion_outstanding = false;
  std::uint64_t completion_id = 0;
  std::size_t completion_word_start = 0;
  std::uint64_t completion_version = 0;
  std::optional<double> completion_timer;
  bool hover_outstanding = false;
  std::uint64_t hover_id = 0;
  std::uint64_t hover_version = 0;
  bool signature_outstanding = false;
  std::uint64_t signature_id = 0;
  std::uint64_t signature_version = 0;
  std::optional<std::uint64_t> outline_version;
  struct RangeAsk {
    std::uint64_t version = 0;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    bool operator==(const RangeAsk&) const = default;
  };
  std::optional<RangeAsk> range;
  struct PendingResolve {
    lsp::CompletionItem item;
    std::uint64_t id = 0;
    std::uint64_t version = 0;
  };
  std::optional<PendingResolve> pending_resolve;
  std::vector<SemanticSpan> semantic_spans;
  std::uint64_t semantic_version = 0;
  std::vector<InlayHint> inlay_hints;
  std::uint64_t inlay_version = 0;
};

struct EditorView : editor::EditorViewCore {
  // Settings copy (the core keeps auto pairs, indent unit, automatic
  // completion).
  bool fuzzy_completion = false;
  bool semantic_highlight = false;
  bool inlay_hints = false;

  // Highlighting: the view's own thread, from the first frame shown.
  std::unique_ptr<editor::HighlightService> highlighter;
  bool highlighter_failed = false;
  std::optional<bool> last_dark;
  bool force_highlight = false;
  std::optional<std::size_t> dirty_from_line;
  std::uint64_t last_job_version = 0;
  std::optional<std::uint64_t> last_range_job_version;
  std::uint64_t seen_version = 0;
  // When the buffer last changed (interface clock), for the minimap's
  // whole-document request that waits for edits to rest.
  double last_edit_time = -1e9;
  std::map<std::size_t, std::vector<editor::HighlightSpan>> line_spans;
  // Raised whenever `line_spans` changes (the minimap's plan is kept until
  // the text, the colours or its place change).
  std::uint64_t spans_epoch = 0;
  std::shared_ptr<MinimapCacheEntry> minimap_cache;
  std::map<std::size_t, std::shared_ptr<const LineLayout>> line_layouts;
  // The font atlas's generation `line_layouts` were measured in (none
  // before the first frame shown).
  std::optional<std::uint64_t> layouts_glyph_generation;
  std::vector<float> line_heights;
  float wrap_width = 0;

  // Caret.
  double blink_start = 0;
  bool caret_on_screen = false;
  float caret_x = 0;
  float caret_top = 0;
  float caret_bottom = 0;

  // Scrolling.
  float scroll_offset = 0;
  float scroll_x = 0;
  float viewport_height = 0;
  std::optional<float> pending_scroll;

  // Hover.
  bool pointer_hover = false;
  float pointer_x = 0;
  float pointer_y = 0;
  std::optional<HoveredPosition> hovered_position;
  double hover_start = 0;
  std::optional<std::string> hover_text;
  bool hover_requested = false;
  bool drag_selecting = false;

  // Folding.
  std::vector<FoldRange> fold_ranges;
  std::set<std::size_t> collapsed_folds;

  // Language-server results this view paints (filled by the language side).
  std::vector<lsp::LspDiagnostic> diagnostics;
  ViewLspSync lsp;

  // Find highlights, refreshed by the tab before the view is drawn.
  std::shared_ptr<const editor::FindMatches> find_matches = std::make_shared<const editor::FindMatches>();
  std::optional<std::pair<std::size_t, std::size_t>> active_find_match;

  // Where the completion popup stood last frame (screen), so a click on it
  // does not count as a click outside the editor.
  std::optional<std::pair<float, float>> popup_min;
  std::optional<std::pair<float, float>> popup_max;
  bool focused = false;
  // The text takes the keyboard the next time it is drawn (a file opened
  // from the file finder), as a click in it would give it.
  bool take_keys = false;
  // The painter asked for visible lines this frame that have no colours
  // yet; the minimap's whole-document request waits for them, since the
  // thread serves only the last of several queued line requests.
  bool visible_lines_pending = false;
};

// A fresh view for a file with this lower-case extension.
void init_editor_view(EditorView& view, std::string language);

// Step 1: the settings copy.
void apply_editor_settings(EditorView& view, const EditorSettings& settings);

// Step 2: drops the layouts, spans and heights of edited lines.
void invalidate_view_from_edit(EditorView& view, editor::EditorBuffer& buffer, double now = 0);

bool line_hidden_by_fold(const std::vector<FoldRange>& ranges, const std::set<std::size_t>& collapsed,
                         std::size_t line);

// Steps 6-9 and the minimap's range job: starts the thread on first use,
// follows the theme, sends the update and drains results. Returns whether
// anything the painter shows changed.
bool exchange_highlights(EditorView& view, const editor::EditorBuffer& buffer, bool dark,
                         const std::shared_ptr<Waker>& waker);
// The minimap's whole-document request, sent once the edits rested 300 ms
// (at most 5000 lines); a deadline in milliseconds while it waits.
std::optional<std::uint32_t> send_minimap_range_job(EditorView& view, const editor::EditorBuffer& buffer,
                                                    double now);
// Applies drained results (exposed for tests).
void apply_highlight_result(EditorView& view, const editor::HighlightedLine& result);

// Step 10: whether the caret is in its visible phase.
bool caret_blink_visible(EditorView& view, double now);
// The caret's blink spacing: the frame it asks for after each one it drew.
inline constexpr std::uint32_t kCaretBlinkMs = 530;
// Step 10's repaint: the blink is a live animation only while the editor has
// the keys and the window has the focus, and a read-only text (which takes
// no typing) never blinks; the delay of the next frame, or none.
std::optional<std::uint32_t> caret_blink_repaint(bool editor_focused, bool window_focused, bool read_only);

// Step 11.
float editor_gutter_width(float zero_advance, std::size_t line_count);

// Step 12's colours.
struct EditorColours {
  Rgba text;
  Rgba line_number;
  Rgba selection;
  Rgba current_line;
  Rgba find_match;
  Rgba current_find_match;
  Rgba current_match_outline;
};
EditorColours editor_colours(Rgba text, Rgba weak_text, Rgba selection, bool dark);
// Each channel (not alpha) times `factor`, rounded, capped at 255.
Rgba scale_rgb(Rgba c, float factor);

bool wraps_lines(const EditorView& view);

// Step 13.
struct TextAreaPlan {
  float content_height = 0;
  bool minimap = false;
  float text_right = 0;
  float wrap_width = 0;  // infinite without wrap
};
TextAreaPlan plan_text_area(EditorView& view, const editor::EditorBuffer& buffer, float row_height,
                            float left, float right, float height, float gutter);

// Step 14: the offsets to force this frame.
struct RevealOffsets {
  std::optional<float> vertical;
  std::optional<float> horizontal;
};
RevealOffsets reveal_offsets(EditorView& view, const editor::EditorBuffer& buffer, float row_height,
                             float gutter, float text_width, const GlyphMetrics& metrics);

// Step 19: the completion popup's top-left.
std::pair<float, float> completion_popup_position(float caret_x, float caret_bottom, float row_height,
                                                  std::size_t count, float screen_left, float screen_top,
                                                  float screen_right, float screen_bottom);
// Step 20: the hover popup's text (empty: no popup).
std::string hover_popup_text(const EditorView& view, const editor::EditorBuffer& buffer);

// Step 22.
void editor_focus_lost(EditorView& view);

// Whether Escape stays with the editor (more than one caret, a signature
// help shown, or the completion popup open).
bool editor_keeps_escape(const EditorView& view);

// The visible lines of the fixed-row mode.
struct FixedRowRange {
  std::size_t first = 0;
  std::size_t last = 0;
};
FixedRowRange fixed_row_range(float viewport_top, float viewport_bottom, float pitch, std::size_t line_count);
// The visible lines of the wrapped mode with the space above and below.
struct WrappedRange {
  std::size_t first = 0;
  std::size_t end = 0;
  float space_above = 0;
  float space_below = 0;
};
WrappedRange wrapped_row_range(const std::vector<float>& heights, std::size_t line_count, float viewport_top,
                               float viewport_bottom, float line_height);

// The painter's layout step for one line (cached); in wrap mode the
// height entry follows the layout. Returns whether a height changed.
bool ensure_line_layout(EditorView& view, const editor::EditorBuffer& buffer, std::size_t line,
                        const GlyphMetrics& metrics, float wrap_width, float row_height, bool wrap);
// Keeps the cache bounded: from 241 entries on, only lines within 64 of
// [first, end) stay.
void trim_line_layouts(EditorView& view, std::size_t first, std::size_t end);
// The visual row starts of cached layouts, for up and down in wrap mode.
void attach_visual_rows(EditorView& view);

// Mouse rules on a line's column.
void double_click_at(EditorView& view, const editor::EditorBuffer& buffer, std::size_t line,
                     std::size_t column);
void click_at(EditorView& view, const editor::EditorBuffer& buffer, std::size_t line, std::size_t column,
              bool alt, bool shift);
// Drag selection towards a pointer at (x, y), both relative to the top-left
// of line `first`'s row, as are the viewport's top and bottom; rows of
// `row_height` or the wrapped heights.
void drag_select_to(EditorView& view, const editor::EditorBuffer& buffer, std::size_t first, std::size_t end,
                    float x, float y, float viewport_top, float viewport_bottom, float row_height,
                    float gutter, bool wrap);
// Records the hovered position; a new one restarts the hover wait.
void note_hovered_position(EditorView& view, const editor::EditorBuffer& buffer, std::size_t line,
                           std::size_t column, double now);

// The minimap.
inline constexpr float kMinimapWidth = 72.0f;
struct MinimapBar {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  // None: the text colour at 45 %.
  std::optional<editor::HighlightColor> color;
};
struct MinimapPlan {
  std::size_t step = 1;
  float row_height = 1;
  std::vector<MinimapBar> bars;
};
MinimapPlan plan_minimap(const EditorView& view, const editor::EditorBuffer& buffer, float strip_left,
                         float strip_right, float top, float viewport_height);
// The same plan, computed again only when the text, the colours or the
// strip changed.
const MinimapPlan& cached_minimap_plan(EditorView& view, const editor::EditorBuffer& buffer, float strip_left,
                                       float strip_right, float top, float viewport_height);
// The offset a click or drag at `y` asks for.
float minimap_scroll_for(float y, float top, float viewport_height, float content_height);
struct ThumbRect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};
ThumbRect minimap_thumb(float text_right, float strip_right, float top, float bottom, float scroll_offset,
                        float inner_height, float content_height);

// The completion row's kind tag and its colour (opaque RGB).
std::string_view completion_kind_tag(lsp::CompletionKind kind);
Rgba completion_kind_colour(lsp::CompletionKind kind, bool dark);
// The row's detail: its first 48 chars, none when empty.
std::optional<std::string> completion_row_detail(const lsp::CompletionItem& item);
// The selected item's documentation under the list: its first 280 chars.
std::optional<std::string> completion_documentation(const std::vector<lsp::CompletionItem>& items,
                                                    std::size_t selected);
// The signature label in three parts (before, active, after) when the
// active span is a proper range on char boundaries inside it.
struct SignatureParts {
  std::string before;
  std::string active;
  std::string after;
};
std::optional<SignatureParts> signature_label_parts(const lsp::LspSignatureHelp& help);

// The frame's input as the core's events.
std::vector<editor::EditorInputEvent> editor_input_events(const FrameInputList& input);

}  // namespace mossvane

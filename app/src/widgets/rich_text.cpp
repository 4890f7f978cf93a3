/*
 * Measures, wraps and paints transcript text in ImGui windows and holds the state this shares. A
 * style change raises a generation number that goes into text_style_key, by which measurements
 * made under an older style can be told apart. For mixed text, layout_rich cuts the runs into
 * positioned pieces, paint_rich draws them, and rich_label joins both and finds the link under the
 * pointer. Widths come from avail_width, which respects the edges pinned by PinWidth and so by
 * FramedGroup. The theme, the stacks, the per-id table and the pending repaint are unlocked
 * globals, so use them from one thread.
 */
#include "widgets/rich_text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "fonts/glyph_growth.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

namespace {

// Built on first use, so it does not depend on the order in which globals of different source
// files are initialised. Until a style is set it holds the first built-in theme.
TranscriptTheme& theme_slot() {
  static TranscriptTheme theme = transcript_theme(builtin_themes().front());
  return theme;
}
TranscriptFonts g_transcript_fonts;
// Right limits as screen x positions, the innermost last.
std::vector<float> g_right_edges;
// Overrides of the body font and size, the innermost last.
std::vector<std::pair<ImFont*, float>> g_body_text;

std::unordered_map<ImGuiID, std::any>& memory() {
  static std::unordered_map<ImGuiID, std::any> table;
  return table;
}

ImFont* or_current(ImFont* f) { return f ? f : ImGui::GetFont(); }

// Only these two end a word. The layout handles line breaks separately, and a non-breaking space
// stays part of its word.
bool is_space(char c) { return c == ' ' || c == '\t'; }

std::uint64_t g_style_generation = 0;

// Fonts are rebuilt in place when the text size changes: the pointers stay,
// the sizes do not.
std::array<float, 4> font_sizes(const TranscriptFonts& fonts) {
  const auto size = [](ImFont* f) { return f ? f->FontSize : 0.0f; };
  return {size(fonts.text), size(fonts.italic), size(fonts.mono), size(fonts.matrix)};
}
std::array<float, 4> g_font_sizes{};
// The atlas grows glyphs in place too: text measured before a character's
// glyph arrived used the fallback mark's width.
std::uint64_t g_glyph_generation = 0;
}  // namespace

// Cheap to call repeatedly: when nothing differs it returns before touching the generation, so
// kept measurements stay usable. Sizes are compared besides the pointers, so the same fonts
// rebuilt from 14 to 16 still count as a change.
void set_transcript_style(const TranscriptTheme& theme, const TranscriptFonts& fonts) {
  const std::array<float, 4> sizes = font_sizes(fonts);
  const std::uint64_t glyphs = font_glyph_generation();
  if (theme_slot() == theme && g_transcript_fonts == fonts && g_font_sizes == sizes &&
      g_glyph_generation == glyphs)
    return;
  theme_slot() = theme;
  g_transcript_fonts = fonts;
  g_font_sizes = sizes;
  g_glyph_generation = glyphs;
  ++g_style_generation;
}
std::uint64_t style_generation() { return g_style_generation; }
const TranscriptTheme& tt() { return theme_slot(); }
// Looks at the innermost override first, then the transcript's text font, then ImGui's current
// font.
ImFont* body_font() {
  return g_body_text.empty() ? or_current(g_transcript_fonts.text) : g_body_text.back().first;
}
// The three special fonts fall back to body_font(), so without a font of their own they follow a
// pushed override.
ImFont* italic_font() { return g_transcript_fonts.italic ? g_transcript_fonts.italic : body_font(); }
ImFont* mono_font() { return g_transcript_fonts.mono ? g_transcript_fonts.mono : body_font(); }
ImFont* matrix_font() { return g_transcript_fonts.matrix ? g_transcript_fonts.matrix : body_font(); }
float body_size() { return g_body_text.empty() ? body_font()->FontSize : g_body_text.back().second; }
// Folds in the body font and size on top of the generation, because push_body_text changes both
// without raising it. The font enters as a pointer, so a key means nothing beyond the running
// process.
std::uint64_t text_style_key() {
  std::uint64_t key = g_style_generation * 0x9E3779B97F4A7C15ull;
  const auto mix = [&key](std::uint64_t v) { key ^= v + 0x9E3779B97F4A7C15ull + (key << 6) + (key >> 2); };
  const float size = body_size();
  std::uint32_t size_bits = 0;
  // Copies the float's bits, so sizes such as 14 and 14.5, equal once truncated to an integer,
  // still give different input.
  std::memcpy(&size_bits, &size, sizeof size_bits);
  mix(reinterpret_cast<std::uintptr_t>(body_font()));
  mix(size_bits);
  return key;
}
void push_body_text(ImFont* font, float size) { g_body_text.emplace_back(or_current(font), size); }
void pop_body_text() {
  if (!g_body_text.empty()) g_body_text.pop_back();
}

// ---- widths ----------------------------------------------------------------------

float avail_width() {
  float avail = ImGui::GetContentRegionAvail().x;
  // Only the innermost edge counts. With the cursor at 100, a window edge at 900 leaves 800, and
  // an edge pinned at 500 leaves 400.
  if (!g_right_edges.empty()) avail = std::min(avail, g_right_edges.back() - ImGui::GetCursorScreenPos().x);
  return std::max(avail, 0.0f);
}

// Stores an edge and not a width, so the room shrinks as the cursor moves right within the scope.
PinWidth::PinWidth(float width) {
  g_right_edges.push_back(ImGui::GetCursorScreenPos().x + std::max(width, 0.0f));
}
// Pops whatever is last, so pins must end in the reverse order of their creation.
PinWidth::~PinWidth() { g_right_edges.pop_back(); }

// ---- framed groups -----------------------------------------------------------------

FrameStyle outlined_frame(Rgba stroke, Rgba fill, float margin_x, float margin_y, float radius, float width) {
  FrameStyle fs;
  fs.stroke = stroke;
  fs.stroke_width = 1;
  fs.fill = fill;
  fs.margin_left = fs.margin_right = margin_x;
  fs.margin_top = fs.margin_bottom = margin_y;
  fs.radius = radius;
  fs.width = width;
  return fs;
}

// Opens the frame: content goes to channel 1 while channel 0 waits for the fill and outline, whose
// height only end() knows. The splitter belongs to the group because the draw list's built-in
// channels cannot be nested, and frames may sit inside frames.
FramedGroup::FramedGroup(const FrameStyle& style, const char* click_id) : style_(style), click_id_(click_id) {
  list_ = ImGui::GetWindowDrawList();
  splitter_.Split(list_, 2);
  splitter_.SetCurrentChannel(list_, 1);
  origin_ = ImGui::GetCursorScreenPos();
  width_ = style.width > 0 ? style.width : std::max(avail_width(), 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(origin_.x + style.margin_left, origin_.y + style.margin_top));
  ImGui::BeginGroup();
  // Keeps the content off the right margin: a frame 400 wide with margins of 12 leaves 376.
  pin_.emplace(std::max(width_ - style.margin_left - style.margin_right, 1.0f));
}

FramedGroup::~FramedGroup() { end(); }

// Closes the frame, draws it behind its content and then tests it for clicks. The destructor calls
// this too, so the flag makes a second call do nothing; call it early to read the results while
// the object lives.
void FramedGroup::end() {
  if (ended_) return;
  ended_ = true;
  // Lifts the pin first, so what follows is measured against the outer edge again.
  pin_.reset();
  ImGui::EndGroup();
  // An empty group still gets its margins: with the origin at 100 and margins of 8, the bottom is
  // 108 and the frame ends at 116.
  const float bottom = std::max(ImGui::GetItemRectMax().y, origin_.y + style_.margin_top);
  rect_ = Rect{origin_.x, origin_.y, origin_.x + width_, bottom + style_.margin_bottom};
  splitter_.SetCurrentChannel(list_, 0);
  if (style_.fill.a > 0)
    list_->AddRectFilled(im_min(rect_), im_max(rect_), im_colour(style_.fill), style_.radius);
  if (style_.stroke.a > 0 && style_.stroke_width > 0) {
    list_->AddRect(im_min(rect_), im_max(rect_), im_colour(style_.stroke), style_.radius, 0,
                   style_.stroke_width);
  }
  splitter_.Merge(list_);
  // An item inside the frame under the pointer keeps the click for itself.
  const bool inner_hovered = GImGui->HoveredId != 0;
  // Submits the whole frame as one item from its origin, so the next item starts below the bottom
  // margin and not below the content.
  ImGui::SetCursorScreenPos(origin_);
  const ImRect bb(im_min(rect_), im_max(rect_));
  ImGui::ItemSize(bb.GetSize());
  if (!click_id_) return;
  const ImGuiID id = ImGui::GetID(click_id_);
  if (!ImGui::ItemAdd(bb, id)) return;
  if (inner_hovered) return;
  bool held = false;
  clicked_ = ImGui::ButtonBehavior(bb, id, &hovered_, &held);
  right_clicked_ = hovered_ && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
}

// ---- labels ------------------------------------------------------------------------

TextStyle small_style(Rgba colour) {
  TextStyle s;
  s.size = small_size();
  s.colour = colour;
  return s;
}
TextStyle body_style(Rgba colour) {
  TextStyle s;
  s.colour = colour;
  return s;
}
TextStyle strong_style(bool small) {
  TextStyle s = small ? small_style() : body_style();
  s.colour = tt().strong_text;
  return s;
}
TextStyle weak_style(bool small) {
  TextStyle s = small ? small_style() : body_style();
  s.colour = tt().weak_text;
  return s;
}
// Sets the size explicitly, so mono text keeps its own font's size where label would otherwise
// fall back to the body size.
TextStyle mono_style(Rgba colour) {
  TextStyle s;
  s.font = mono_font();
  s.size = mono_font()->FontSize;
  s.colour = colour;
  return s;
}
TextStyle italic_style(Rgba colour) {
  TextStyle s;
  s.font = italic_font();
  s.colour = colour;
  return s;
}

// Draws one text as one ImGui item and returns its rectangle. A missing font, a size of zero or
// less and a fully transparent colour each fall back to the current body text and theme.
Rect label(std::string_view text, const TextStyle& style) {
  ImFont* font = style.font ? style.font : body_font();
  const float size = style.size > 0 ? style.size : body_size();
  const Rgba colour = style.colour.a > 0 ? style.colour : tt().text;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float avail = std::max(avail_width(), 1.0f);
  // An empty view may hold no pointer, and ImGui reads a null end as "up to
  // the terminator".
  static constexpr char kNothing[] = "";
  const char* b = text.empty() ? kNothing : text.data();
  const char* e = b + text.size();
  ImVec2 extent;
  std::string shown;
  bool cut = false;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (style.wrap == Wrap::Wrap) {
    extent = font->CalcTextSizeA(size, FLT_MAX, avail, b, e);
  } else {
    extent = font->CalcTextSizeA(size, FLT_MAX, 0, b, e);
    if (style.wrap == Wrap::Truncate && extent.x > avail) {
      cut = true;
      const std::string_view ellipsis = "\u2026";
      const float ew =
          font->CalcTextSizeA(size, FLT_MAX, 0, ellipsis.data(), ellipsis.data() + ellipsis.size()).x;
      std::size_t bytes = 0;
      float width = 0;
      std::size_t pos_b = 0;
      // Adds characters while they and the ellipsis still fit. With 100 available, an ellipsis of
      // 10 and characters of 8, the eleventh reaches 98 and is kept; the twelfth would need 106,
      // so the loop stops.
      while (pos_b < text.size()) {
        std::size_t next = pos_b;
        utf8_decode_next(text, next);
        // Ends the loop if decoding made no progress.
        if (next == pos_b) break;
        const float cw = font->CalcTextSizeA(size, FLT_MAX, 0, b + pos_b, b + next).x;
        if (width + cw + ew > avail) break;
        width += cw;
        pos_b = next;
        bytes = next;
      }
      shown.assign(text.substr(0, bytes));
      while (!shown.empty() && is_space(shown.back())) shown.pop_back();
      shown += ellipsis;
      // A cut label claims the full available width even where the shortened text ends a little
      // earlier.
      extent.x = avail;
      // From here on the id and the drawing use the shortened copy, which has to live until
      // AddText has read it.
      b = shown.data();
      e = shown.data() + shown.size();
    }
  }
  // Empty text still takes up one line.
  extent.y = std::max(extent.y, size);
  const ImRect bb(pos, ImVec2(pos.x + extent.x, pos.y + extent.y));
  ImGui::ItemSize(bb.GetSize());
  const ImGuiID id = ImGui::GetID(b, e);
  // Clipped text is not painted, but its space is already reserved and the caller still gets the
  // rectangle.
  if (!ImGui::ItemAdd(bb, id)) return rect_of(bb.Min, bb.Max);
  if (style.background.a > 0) dl->AddRectFilled(bb.Min, bb.Max, im_colour(style.background), 2.0f);
  dl->AddText(font, size, pos, im_colour(colour), b, e, style.wrap == Wrap::Wrap ? avail : 0.0f);
  // The tooltip shows the uncut text; the explicit length is needed because a view need not end in
  // a terminator.
  if (cut && ImGui::IsItemHovered()) show_tooltip("%.*s", static_cast<int>(text.size()), text.data());
  if (style.copyable) {
    // Claims the pointer for this label, so a clickable FramedGroup around it sees a hovered item
    // and leaves the click alone.
    ImGui::ItemHoverable(bb, id);
    copy_menu_for_last_item(style.copy_text.empty() ? text : style.copy_text);
  }
  return rect_of(bb.Min, bb.Max);
}

// ---- rich text ------------------------------------------------------------------------

RichLayout layout_rich(const std::vector<RichRun>& runs, float wrap_width, bool one_row) {
  // Fills rows greedily from position 0, 0. Pieces name their text by run index and byte range, so
  // the runs must stay unchanged while the layout is in use. Tokens end with their run, which
  // means a row may also break where two runs meet without a space.
  RichLayout layout;
  const float wrap = std::max(wrap_width, 1.0f);
  float x = 0;
  float y = 0;
  float row_h = 0;
  bool stopped = false;
  std::size_t rows = 1;
  // In one-row mode this stops the whole layout instead of starting a row, so the text that is
  // left gets no pieces.
  auto new_row = [&]() -> bool {
    if (one_row) {
      stopped = true;
      return false;
    }
    y += std::max(row_h, 1.0f);
    x = 0;
    row_h = 0;
    ++rows;
    return true;
  };
  for (std::size_t r = 0; r < runs.size() && !stopped; ++r) {
    const RichRun& run = runs[r];
    ImFont* font = run.font ? run.font : body_font();
    const float size = run.size > 0 ? run.size : body_size();
    const std::string_view text = run.text;
    auto width_of = [&](std::size_t from, std::size_t to) {
      return font->CalcTextSizeA(size, FLT_MAX, 0, text.data() + from, text.data() + to).x;
    };
    std::size_t i = 0;
    while (i < text.size() && !stopped) {
      if (text[i] == '\n') {
        // Gives a blank line its height. At size 14, "a", two line breaks and "b" make three rows
        // at 0, 14 and 28.
        row_h = std::max(row_h, size);
        if (!new_row()) break;
        ++i;
        continue;
      }
      // A token: non-space characters, then the spaces after them.
      std::size_t word_end = i;
      while (word_end < text.size() && !is_space(text[word_end]) && text[word_end] != '\n') ++word_end;
      std::size_t tok_end = word_end;
      while (tok_end < text.size() && is_space(text[tok_end])) ++tok_end;
      // Measured without the trailing spaces, which may run past the edge without forcing a new
      // row.
      float word_w = width_of(i, word_end);
      // With a wrap of 100 and x at 60, a word 50 wide would reach 110 and moves down. At x 0 a
      // new row would gain nothing.
      if (x > 0 && x + word_w > wrap) {
        if (!new_row()) break;
      }
      // After the step above this holds only at the start of a row, so just words wider than a
      // full row are split. At a wrap of 100, a word of 25 characters, each 10 wide, becomes
      // pieces of 10, 10 and 5.
      if (word_w > wrap - x) {
        // Break the word between characters.
        std::size_t p = i;
        while (p < word_end && !stopped) {
          std::size_t q = p;
          float w = 0;
          while (q < word_end) {
            std::size_t next = q;
            utf8_decode_next(text, next);
            // Steps over one byte when decoding does not advance, so the loop cannot hang.
            if (next == q) next = q + 1;
            const float cw = width_of(q, next);
            // The first test lets each piece take at least one character, even one wider than the
            // row; without it the loop would never move on.
            if (q > p && x + w + cw > wrap) break;
            w += cw;
            q = next;
          }
          layout.pieces.push_back({r, p, q, x, y, w, size});
          x += w;
          row_h = std::max(row_h, size);
          p = q;
          if (p < word_end && !new_row()) break;
        }
        // The spaces after a split word become a piece of their own on its last row.
        if (!stopped && tok_end > word_end) {
          const float sw = width_of(word_end, tok_end);
          layout.pieces.push_back({r, word_end, tok_end, x, y, sw, size});
          x += sw;
        }
        i = tok_end;
        continue;
      }
      const float tok_w = width_of(i, tok_end);
      layout.pieces.push_back({r, i, tok_end, x, y, tok_w, size});
      x += tok_w;
      row_h = std::max(row_h, size);
      i = tok_end;
    }
  }
  // Text made up of line breaks alone has no pieces and so reports no rows and no height.
  layout.rows = layout.pieces.empty() ? 0 : rows;
  layout.height = layout.pieces.empty() ? 0 : y + std::max(row_h, 1.0f);
  layout.last_row_x_end = x;
  layout.last_row_y = y;
  for (const RichPiece& p : layout.pieces) layout.width = std::max(layout.width, p.x + p.w);
  // Pieces of a row share the row's height.
  for (RichPiece& p : layout.pieces) {
    if (p.y == y) p.h = std::max(p.h, row_h);
  }
  return layout;
}

// Resolves missing fonts and sizes again, so paint under the same body text that was in force
// during layout; otherwise glyphs and piece positions disagree.
void paint_rich(ImDrawList& dl, const std::vector<RichRun>& runs, const RichLayout& layout, ImVec2 origin,
                const std::optional<Rect>& clip) {
  if (clip) dl.PushClipRect(im_min(*clip), im_max(*clip), true);
  for (const RichPiece& p : layout.pieces) {
    const RichRun& run = runs[p.run];
    ImFont* font = run.font ? run.font : body_font();
    const float size = run.size > 0 ? run.size : body_size();
    const ImVec2 at(origin.x + p.x, origin.y + p.y);
    if (run.background.a > 0) {
      dl.AddRectFilled(at, ImVec2(at.x + p.w, at.y + size), im_colour(run.background), 2.0f);
    }
    const Rgba colour = run.colour.a > 0 ? run.colour : tt().text;
    dl.AddText(font, size, at, im_colour(colour), run.text.data() + p.begin, run.text.data() + p.end);
    // Bold is the same text drawn a second time one pixel to the right, so the measured widths
    // stay valid.
    if (run.bold) {
      dl.AddText(font, size, ImVec2(at.x + 1.0f, at.y), im_colour(colour), run.text.data() + p.begin,
                 run.text.data() + p.end);
    }
    if (run.strike) {
      const float mid = at.y + size * 0.55f;
      dl.AddLine(ImVec2(at.x, mid), ImVec2(at.x + p.w, mid), im_colour(colour), 1.0f);
    }
    if (run.underline) {
      dl.AddLine(ImVec2(at.x, at.y + size), ImVec2(at.x + p.w, at.y + size), im_colour(colour), 1.0f);
    }
  }
  if (clip) dl.PopClipRect();
}

// Returns the index of the run whose link lies under the pointer, clicked or not; acting on a
// click is left to the caller.
std::optional<std::size_t> rich_label(const std::vector<RichRun>& runs, RichLabelCache* cache, bool one_row) {
  const float w = std::max(avail_width(), 1.0f);
  RichLayout local;
  const RichLayout* layout = &local;
  if (cache) {
    // Width is the only thing compared. The caller has to supply a fresh cache when the runs, the
    // text style or the one-row choice change.
    if (cache->width != w) {
      cache->layout = layout_rich(runs, w, one_row);
      cache->width = w;
    }
    layout = &cache->layout;
  } else {
    local = layout_rich(runs, w, one_row);
  }
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 size(std::max(layout->width, 1.0f), std::max(layout->height, 1.0f));
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, 0)) return std::nullopt;
  paint_rich(*ImGui::GetWindowDrawList(), runs, *layout, pos);
  for (const RichPiece& p : layout->pieces) {
    if (!runs[p.run].link.empty()) {
      probe_rect(runs[p.run].link, Rect{pos.x + p.x, pos.y + p.y, pos.x + p.x + p.w, pos.y + p.y + p.h});
    }
  }
  // The flag keeps links found while another item is held active, as during a mouse press.
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return std::nullopt;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // A link wrapped over rows has several pieces. Testing them one by one keeps the empty space
  // beside them from counting as the link.
  for (const RichPiece& p : layout->pieces) {
    if (runs[p.run].link.empty()) continue;
    const Rect r{pos.x + p.x, pos.y + p.y, pos.x + p.x + p.w, pos.y + p.y + p.h};
    if (r.contains(mouse.x, mouse.y)) return p.run;
  }
  return std::nullopt;
}

// ---- per-id texts and records ---------------------------------------------------------

void view_memory_put(ImGuiID id, std::any value) { memory()[id] = std::move(value); }
// The pointer stays valid while other entries come and go, but not once this one is taken or the
// table is cleared.
std::any* view_memory_find(ImGuiID id) {
  auto it = memory().find(id);
  return it == memory().end() ? nullptr : &it->second;
}
std::optional<std::any> view_memory_take(ImGuiID id) {
  auto it = memory().find(id);
  if (it == memory().end()) return std::nullopt;
  std::any value = std::move(it->second);
  memory().erase(it);
  return value;
}
void view_memory_clear() { memory().clear(); }
// Hashes the key without ImGui's id stack, so the same key finds the same entry from any window.
ImGuiID plain_key(std::string_view key) { return ImHashStr(key.data(), key.size()); }

// Takes the entry out even when it holds something other than a string; the caller then gets none
// and the value is gone.
std::optional<std::string> take_pending_text(std::string_view key) {
  auto value = view_memory_take(plain_key(key));
  if (!value) return std::nullopt;
  if (auto* text = std::any_cast<std::string>(&*value)) return std::move(*text);
  return std::nullopt;
}
// A text stored under the same key replaces one not yet taken.
void store_pending_text(std::string_view key, std::string value) {
  view_memory_put(plain_key(key), std::move(value));
}

// ---- repaints ---------------------------------------------------------------------------

namespace {
std::shared_ptr<Waker> g_waker;
std::optional<std::uint32_t> g_repaint;
}  // namespace

void set_repaint_waker(std::shared_ptr<Waker> waker) { g_waker = std::move(waker); }

void request_repaint_after(std::uint32_t ms, std::source_location where) {
  // Keeps the soonest wish: requests for 500, 100 and 300 leave 100. The waker, when set, still
  // hears of each one.
  g_repaint = g_repaint ? std::min(*g_repaint, ms) : ms;
  if (g_waker) g_waker->request_repaint_after(ms, where);
}

// Reading also clears the request, so it is handed out once.
std::optional<std::uint32_t> take_requested_repaint() { return std::exchange(g_repaint, std::nullopt); }

// ---- small things ------------------------------------------------------------------------

void copy_menu_for_last_item(std::string_view text) {
  // Attaches to the last submitted item, so call it right after that item.
  if (ImGui::BeginPopupContextItem("##copy_menu")) {
    if (ImGui::MenuItem("Copy")) ImGui::SetClipboardText(std::string(text).c_str());
    ImGui::EndPopup();
  }
}

// ImGui adds its item spacing after the Dummy, so that is taken off first: 12 with a spacing of 4
// makes a Dummy of 8. A height below the spacing still yields the spacing.
void vspace(float h) { ImGui::Dummy(ImVec2(0, std::max(h - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }
void hspace(float w) {
  ImGui::Dummy(ImVec2(std::max(w, 0.0f), 0));
  // Zero spacing puts the next item exactly at the end of the gap.
  ImGui::SameLine(0, 0);
}

std::string icon(char32_t code_point) {
  std::string out;
  utf8_append(out, code_point);
  return out;
}

}  // namespace mossvane

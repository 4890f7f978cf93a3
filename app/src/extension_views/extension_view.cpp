/*
 * Draws one extension view with ImGui and reports what was clicked in it, and also draws the
 * dialog that asks before an extension's command is run. show_extension_rows puts a scrolling
 * child above a row of action buttons; inside the child one ViewDrawer goes through the view's
 * blocks in order. Block methods resolve their texts against the data context and return the
 * clicked action, which take() stores in a single ExtViewClick; a click that can't be turned into
 * an action leaves a refusal text there instead. Nothing is executed here: the caller gets the
 * click back and acts on it. The typed form texts live in the caller's map, so they outlast the
 * drawer, which is built anew on each call.
 */
#include "extension_views/extension_view.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/utf8.hpp"
#include "extensions/data_context.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

// Blocks past the 32nd are left out, hidden ones included in the count.
constexpr std::size_t kMaxBlocks = 32;
// Nodes one tree may draw in a frame, shared by all its levels. A root with 60 leaves spends one
// on itself and shows the first 47 of them.
constexpr int kTreeBudget = 48;
// Depth counts from 0, so levels 0 to 6 are drawn and anything deeper is dropped.
constexpr int kTreeDepth = 7;

// Falls back to ImGui's current font, so callers can use the result without a null check.
ImFont* text_font() { return widget_fonts().text ? widget_fonts().text : ImGui::GetFont(); }

Rgba accent() { return extension_accent_color(widget_colours()); }

Rgba tone_colour(const ExtDataContext& data, std::string_view tone_source, std::string_view tone) {
  return extension_tone_color(widget_colours(), resolve_ext_tone(data, tone_source, tone));
}

// A one-line label cut with an ellipsis at the available width.
void label_cut(std::string_view text, Rgba colour, ImFont* font = nullptr, float size = 0,
               float max_width = 0) {
  // A null font or a size of 0 means whatever is current in ImGui; a max_width of 0 means no limit
  // beyond the space left.
  font = font ? font : ImGui::GetFont();
  size = size > 0 ? size : ImGui::GetFontSize();
  float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  if (max_width > 0) avail = std::min(avail, max_width);
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The space is claimed before painting, with the cut width rather than the full one. The label
  // is thereby the last item, which the callers' probes and SameLine calls rely on.
  ImGui::Dummy(ImVec2(std::min(extent.x, avail), extent.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (extent.x <= avail) {
    dl->AddText(font, size, pos, im_colour(colour), text.data(), text.data() + text.size());
    return;
  }
  // RenderTextEllipsis takes neither a font nor a colour, so both are pushed around it; the direct
  // AddText above needs no such state.
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  const ImVec2 max(pos.x + avail, pos.y + extent.y);
  ImGui::RenderTextEllipsis(dl, pos, max, max.x, max.x, text.data(), text.data() + text.size(), &extent);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void label_wrapped(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  // A wrap position of 0 means the right edge of the window's content region.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// ImGui adds the style's vertical item spacing after the dummy, so the visible gap is larger than
// h wherever that spacing isn't zero.
void vertical_gap(float h) { ImGui::Dummy(ImVec2(1, h)); }

// Picks dark or white text by the weighted brightness of the fill, on channels from 0 to 255. Pure
// green gives 0.587 * 255, about 150, and gets dark text; pure blue gives about 29 and gets white.
Rgba on_accent(Rgba colour) {
  const float luminance = 0.299f * colour.r + 0.587f * colour.g + 0.114f * colour.b;
  return luminance > 145.0f ? rgb(29, 32, 33) : rgb(255, 255, 255);
}

// Draws the scrolling part of one view and gathers its click. It keeps references to the context
// and its data, so both must outlive it, and it is meant for a single frame: width_ and left_edge_
// are set by content() and read by the row and table methods.
class ViewDrawer {
 public:
  // Dereferences ctx.data at once, so the caller has to rule out null first, as
  // show_extension_rows does.
  explicit ViewDrawer(const ExtViewContext& ctx) : ctx_(ctx), data_(*ctx.data) {}

  ExtViewClick& click() { return click_; }

  // An empty optional changes nothing, so block results can be passed in without a check. A real
  // action replaces an earlier one and wipes any refusal, keeping the two from being reported
  // together.
  void take(std::optional<ExtAction> action) {
    if (action) {
      click_.action = std::move(action);
      click_.refusal.clear();
    }
  }

  // Draws header or body text first, then the blocks. The width and left edge are stored before
  // any block runs, because list_row works out its own width from them.
  void content(float width, float left_edge) {
    width_ = width;
    left_edge_ = left_edge;
    const ViewContribution& view = *ctx_.view;
    const bool has_content = ext_view_has_content(view);
    const std::string body = ext_view_body_text(view, data_);
    // The "from ..." text stands in for a missing body only under a header; with show_header off,
    // an empty body draws nothing at all.
    const std::string header_text = body.empty() ? "from " + ctx_.extension_name : body;
    if (ctx_.show_header && has_content) {
      vertical_gap(8);
      header_row(header_text);
      vertical_gap(10);
    } else if (ctx_.show_header) {
      empty_header(header_text);
    } else if (!body.empty()) {
      label_wrapped(body, widget_colours().text);
      vertical_gap(8);
    }
    // Views come in two shapes: an ordered list of mixed blocks, or separate lists per kind. A
    // view with even one entry in blocks has its per-kind lists ignored.
    if (!view.blocks.empty()) {
      for (std::size_t i = 0; i < view.blocks.size() && i < kMaxBlocks; ++i) {
        // The index goes on the ID stack so that equal blocks, such as two buttons with the same
        // title, remain separate widgets.
        ImGui::PushID(static_cast<int>(i));
        // std::visit picks the draw_block overload for the block's type, so a new block type won't
        // compile until it has one.
        std::visit([&](const auto& block) { draw_block(block); }, view.blocks[i]);
        ImGui::PopID();
      }
    } else {
      ImGui::PushID("legacy");
      grid(view.kv, 16, ImVec2(8, 4));
      // Looks at labels only, so the gap stays even when every labelled entry is hidden by its
      // conditions.
      if (std::any_of(view.kv.begin(), view.kv.end(),
                      [](const ViewKv& k) { return !is_blank_text(k.label); }))
        vertical_gap(8);
      grid(view.cards, 16, ImVec2(8, 0));
      each(view.meters, 16, "meter");
      each(view.forms, 8, "form");
      each(view.tables, 8, "table");
      each(view.lists, 8, "list");
      each(view.trees, 4, "tree");
      ImGui::PopID();
    }
    vertical_gap(8);
  }

 private:
  template <class Block>
  void each(const std::vector<Block>& blocks, std::size_t limit, const char* id) {
    // The name keeps the item indices of one kind apart from those of the next; without it the
    // first form and the first table would share an ID.
    ImGui::PushID(id);
    for (std::size_t i = 0; i < blocks.size() && i < limit; ++i) {
      ImGui::PushID(static_cast<int>(i));
      draw_block(blocks[i]);
      ImGui::PopID();
    }
    ImGui::PopID();
  }

  template <class Block>
  void grid(const std::vector<Block>& blocks, std::size_t limit, ImVec2 spacing) {
    // Lays cells out left to right and wraps when the next one no longer fits, with x as the width
    // used in the current line. With 400 available, columns of 190 and a spacing of 8, the second
    // cell ends at 388 and stays; the third would end at 586 and starts a new line at x = 190.
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float column = ext_grid_column_width(avail);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
    float x = 0;
    bool first = true;
    for (std::size_t i = 0; i < blocks.size() && i < limit; ++i) {
      // Hidden cells are skipped before any layout call, so they leave no hole in the line, though
      // they still count towards the limit.
      if (!visible(blocks[i])) continue;
      // The half pixel absorbs rounding, so columns that fill the width exactly don't wrap.
      if (!first && x + spacing.x + column <= avail + 0.5f) {
        ImGui::SameLine();
        x += spacing.x + column;
      } else {
        x = column;
      }
      first = false;
      ImGui::PushID(static_cast<int>(i));
      ImGui::BeginGroup();
      ImGui::PushItemWidth(column);
      // Holds the group at the full column width even when its content is narrower; otherwise the
      // following cells would slide left and the columns would not line up.
      ImGui::Dummy(ImVec2(column, 0));
      draw_cell(blocks[i], column);
      ImGui::PopItemWidth();
      ImGui::EndGroup();
      probe_last_item(fmt::format("ext grid cell:{}", i));
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
  }

  bool visible(const ViewKv& kv) const {
    return !is_blank_text(kv.label) && ext_when_visible(data_, kv.when, kv.hide_when);
  }
  bool visible(const ViewCard& card) const {
    // The title is tested after its placeholders are filled in, since one made only of
    // placeholders may turn out blank. The grid and card_block both use this test, so they agree
    // on which cards exist.
    return !is_blank_text(interpolate_ext_placeholders(data_, trim_unicode(card.title))) &&
           ext_when_visible(data_, card.when, card.hide_when);
  }
  // In a grid the cell gets the column width; the draw_block overloads below hand the same methods
  // all the width that is left.
  void draw_cell(const ViewKv& kv, float width) { take(kv_block(kv, width)); }
  void draw_cell(const ViewCard& card, float width) { take(card_block(card, width)); }

  void draw_block(const ViewKv& kv) { take(kv_block(kv, ImGui::GetContentRegionAvail().x)); }
  void draw_block(const ViewCard& card) { take(card_block(card, ImGui::GetContentRegionAvail().x)); }
  void draw_block(const ViewMeter& meter) { meter_block(meter); }
  void draw_block(const ViewList& list) { take(list_block(list)); }
  // A button placed among the blocks, separate from the view's action row below the scroll area.
  // It is drawn only if its title isn't blank and its conditions hold.
  void draw_block(const ViewAction& action) {
    const std::string_view title = trim_unicode(action.title);
    if (title.empty() || !ext_when_visible(data_, action.when, action.hide_when)) return;
    if (ImGui::Button(std::string(title).c_str())) take(action.action);
    probe_last_item(fmt::format("ext action:{}", title));
  }
  void draw_block(const ViewTable& table) { take(table_block(table)); }
  void draw_block(const ViewForm& form) { take(form_block(form)); }
  void draw_block(const ViewTree& tree) { take(tree_block(tree)); }

  void header_row(const std::string& header_text) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Reserves a 36 pixel square for a circle of radius 16, which leaves a margin of 2 on each
    // side; the texts then form a group to its right.
    ImGui::Dummy(ImVec2(36, 36));
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 centre(pos.x + 18, pos.y + 18);
    dl.AddCircleFilled(centre, 16, im_colour(accent()), 32);
    paint_text_centred(dl, text_font(), 16, centre, im_colour(on_accent(accent())),
                       glyph_text(dockable_icon_glyph(ctx_.view->icon)));
    ImGui::SameLine();
    ImGui::BeginGroup();
    label_cut(ctx_.view->title, widget_colours().strong_text);
    probe_last_item("ext view title:" + ctx_.view->title);
    label_wrapped(header_text, widget_colours().weak_text);
    probe_last_item("ext view header:" + header_text);
    ImGui::EndGroup();
  }

  // The header for a view without content: a large icon, the title and the header text, all
  // centred one below the other.
  void empty_header(const std::string& header_text) {
    const float avail = ImGui::GetContentRegionAvail().x;
    vertical_gap(16);
    const float x0 = ImGui::GetCursorPosX();
    // Centres the 64 pixel icon: with 300 available it moves in by 118. In a column narrower than
    // the icon the offset stops at 0 rather than going negative.
    ImGui::SetCursorPosX(x0 + std::max((avail - 64.0f) * 0.5f, 0.0f));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(64, 64));
    probe_last_item("ext empty header");
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 centre(pos.x + 32, pos.y + 32);
    dl.AddCircleFilled(centre, 28, im_colour(accent()), 48);
    dl.AddCircle(centre, 28, im_colour(widget_colours().panel_fill), 48, 1.5f);
    paint_text_centred(dl, text_font(), 24, centre, im_colour(on_accent(accent())),
                       glyph_text(dockable_icon_glyph(ctx_.view->icon)));
    vertical_gap(10);
    // Places each text from the saved x0 and not from the current cursor, so lines don't inherit
    // the offset of the one before. The width must be measured with the same font and size that
    // label_cut then draws with.
    const auto centred = [&](const std::string& text, Rgba colour, float size) {
      const float w = text_font()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str()).x;
      ImGui::SetCursorPosX(x0 + std::max((avail - w) * 0.5f, 0.0f));
      label_cut(text, colour, text_font(), size);
    };
    centred(ctx_.view->title, widget_colours().strong_text, 16);
    probe_last_item("ext view title:" + ctx_.view->title);
    // The header is often the extension's own instructions: it wraps, each
    // line centred, and is read whole.
    ImGui::BeginGroup();
    for (const std::string& line : wrapped_lines(header_text, text_font(), ImGui::GetFontSize(), avail))
      centred(line, widget_colours().weak_text, ImGui::GetFontSize());
    ImGui::EndGroup();
    probe_last_item("ext view header:" + header_text);
    vertical_gap(8);
  }

  // `text` cut into the lines it wraps to at `width` (at its spaces, a
  // word longer than the width on a line of its own, cut there), each
  // without the spaces around it; a line break starts a new line.
  static std::vector<std::string> wrapped_lines(const std::string& text, ImFont* font, float size,
                                                float width) {
    std::vector<std::string> lines;
    // CalcWordWrapPositionA wants a scale relative to the font's own size, not a size in pixels.
    const float scale = size / font->FontSize;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      // stop is the end of the current source line and cut the end of the piece taken from it.
      // When the rest fits the width the two are equal and the source line is finished.
      const char* stop = std::find(p, end, '\n');
      const char* cut = stop;
      if (font->CalcTextSizeA(size, FLT_MAX, 0.0f, p, stop).x > width) {
        cut = font->CalcWordWrapPositionA(scale, p, stop, std::max(width, 1.0f));
        // Not even one character fits: it stands alone rather than loop.
        if (cut <= p) {
          const std::string_view rest(p, static_cast<std::size_t>(stop - p));
          // Taking at least one byte makes p advance on every round, which is what ends the loop
          // however narrow the width is.
          cut = p + std::max<std::size_t>(utf8_ceil_boundary(rest, 1), 1);
        }
      }
      std::string line = trimmed_unicode(std::string_view(p, static_cast<std::size_t>(cut - p)));
      // Empty pieces left over from trimming are dropped, but one that finishes a source line is
      // kept, so blank lines survive: "a", two line breaks and "b" give three lines, the middle
      // one empty.
      if (!line.empty() || cut == stop) lines.push_back(std::move(line));
      p = cut;
      while (p < stop && *p == ' ') ++p;
      // Steps over the line break only once its line is used up; after a wrap in mid-line p stays
      // where the next piece begins.
      if (p == stop && stop < end) ++p;
    }
    return lines;
  }

  // A click on the whole item just drawn (a group) yields the action.
  std::optional<ExtAction> clickable(const std::optional<ExtAction>& action, const char* id, const Rect& r) {
    // Lays an invisible button over content that is already drawn, so the whole area reacts as
    // one. It moves the layout cursor, which the caller must save before and put back after;
    // without an action nothing is touched.
    if (!action) return std::nullopt;
    ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
    const bool pressed =
        ImGui::InvisibleButton(id, ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return pressed ? action : std::nullopt;
  }

  // Draws a label with its value underneath, the value in the tone colour and wrapped to the cell.
  std::optional<ExtAction> kv_block(const ViewKv& kv, float width) {
    if (!visible(kv)) return std::nullopt;
    const std::string value = resolve_ext_text(data_, kv.source, kv.value);
    const Rgba colour = tone_colour(data_, kv.tone_source, kv.tone);
    const std::string label(trim_unicode(kv.label));
    ImGui::BeginGroup();
    const std::string_view icon = trim_unicode(kv.icon);
    if (!icon.empty()) {
      label_cut(glyph_text(dockable_icon_glyph(icon)), colour);
      ImGui::SameLine();
    }
    label_cut(label, widget_colours().weak_text, nullptr, 0, std::max(width - 20.0f, 1.0f));
    // Wrap positions are relative to the window, so the cell's width is added to the cursor's
    // local x and not to a screen coordinate.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
    ImGui::TextUnformatted(value.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // The clickable area spans the full width given, even if the texts are shorter, but only as
    // much height as the group took.
    const Rect r = rect_of(ImGui::GetItemRectMin(),
                           ImVec2(ImGui::GetItemRectMin().x + width, ImGui::GetItemRectMax().y));
    probe_rect("ext kv:" + label + "=" + value, r);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    std::optional<ExtAction> out = clickable(kv.action, "##ext-kv", r);
    // clickable moves the cursor only when there is an action, so only then does it need putting
    // back.
    if (kv.action) ImGui::SetCursorScreenPos(after);
    return out;
  }

  // Draws a framed card with a coloured bar, an icon, a title and wrapped text, and makes the
  // whole frame clickable if the card has an action.
  std::optional<ExtAction> card_block(const ViewCard& card, float width) {
    if (!visible(card)) return std::nullopt;
    const std::string title = interpolate_ext_placeholders(data_, trim_unicode(card.title));
    Rgba colour = tone_colour(data_, card.tone_source, card.tone);
    std::string body = resolve_ext_text(data_, card.source, card.body);
    // Such a card takes its text from the result cache. No entry yet shows as loading, an error
    // replaces the text and recolours the bar and icon, then come the result's summary and the
    // card's own body. If both are blank the text resolved above stays.
    if (is_mcp_result_source(card.source)) {
      const McpResultCache* results = ctx_.results;
      const auto it = results ? results->find(new_ext_card_state(ctx_.extension_id, ctx_.view->id, card))
                              : McpResultCache::const_iterator();
      // The missing cache has to be tested first: in that case the iterator is only a default-made
      // one and must not be compared or read.
      if (!results || it == results->end()) {
        body = "Loading\u2026";
      } else if (it->second.error) {
        body = *it->second.error;
        colour = widget_colours().error_text;
      } else if (!is_blank_text(it->second.summary)) {
        body = it->second.summary;
      } else if (!is_blank_text(card.body)) {
        body = card.body;
      }
    }
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The padding is 8 on each side, so a card 200 wide has 184 inside. The text column takes 30
    // less, 154, to make room for the bar and icon.
    const float inner = std::max(width - 16.0f, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(start.x + 8, start.y + 8));
    ImGui::BeginGroup();
    const ImVec2 bar = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(3, 32));
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(bar, ImVec2(bar.x + 3, bar.y + 32), im_colour(colour), 2.0f);
    ImGui::SameLine();
    const ImVec2 icon_at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(18, 18));
    dl.AddText(text_font(), 16, icon_at, im_colour(colour),
               glyph_text(dockable_icon_glyph(card.icon)).c_str());
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::PushItemWidth(inner - 30);
    label_cut(title, widget_colours().strong_text, nullptr, 0, std::max(inner - 30, 1.0f));
    const std::string_view shown = trim_unicode(body);
    if (!shown.empty()) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(inner - 30, 1.0f));
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
      ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
      ImGui::PopStyleColor();
      ImGui::PopTextWrapPos();
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::EndGroup();
    // The height is known only after the group closes, since the text wraps freely. The frame can
    // therefore be painted last, and as a bare outline it doesn't cover what it surrounds.
    const float bottom = ImGui::GetItemRectMax().y + 8;
    const Rect frame{start.x, start.y, start.x + width, bottom};
    dl.AddRect(im_min(frame), im_max(frame), im_colour(widget_colours().separator),
               ImGui::GetStyle().FrameRounding);
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    // An item of no height that claims the card's full width and bottom edge for the layout,
    // because the outline itself is only painted and takes up no space.
    ImGui::Dummy(ImVec2(width, 0));
    probe_rect("ext card:" + title + "=" + std::string(shown), frame);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    std::optional<ExtAction> out = clickable(card.action, "##ext-card", frame);
    ImGui::SetCursorScreenPos(after);
    vertical_gap(4);
    return out;
  }

  // Draws a label with a right-aligned percentage over a thin bar. Three sources are computed from
  // the data context; any other source falls back to the fixed value in the block.
  void meter_block(const ViewMeter& meter) {
    const std::string label = interpolate_ext_placeholders(data_, trim_unicode(meter.label));
    if (label.empty() || !ext_when_visible(data_, meter.when, meter.hide_when)) return;
    const std::string_view source = trim_unicode(meter.source);
    float f = 0;
    if (source == "missions.done_ratio") {
      // No missions at all counts as 0 and avoids dividing by zero. With 3 of 8 done the ratio is
      // 0.375, shown as 38%.
      f = data_.missions_total == 0
              ? 0.0f
              : static_cast<float>(data_.missions_done) / static_cast<float>(data_.missions_total);
    } else if (source == "git.dirty_ratio") {
      // The bar is full at 12: 3 gives 25%, and anything above 12 is cut to 100% further down.
      f = static_cast<float>(data_.git_dirty) / 12.0f;
    } else if (source == "ship.ready") {
      // All or nothing: the bar is full only with nothing to pull, nothing dirty and no blocked
      // mission.
      f = data_.git_behind == 0 && data_.git_dirty == 0 && data_.blocked_missions.empty() ? 1.0f : 0.0f;
    } else {
      f = std::max(meter.value, 0.0f);
    }
    // Written as a negation so that NaN is caught too. std::max passes a NaN in its first argument
    // through, and lround would then get a value it can't convert.
    if (!(f >= 0)) f = 0;
    f = std::min(f, 1.0f);
    const Rgba colour = tone_colour(data_, meter.tone_source, meter.tone);
    const std::string percent = fmt::format("{}%", static_cast<int>(std::lround(f * 100.0f)));
    const float avail = ImGui::GetContentRegionAvail().x;
    // The start of the row and its width are taken before the label is drawn, because the
    // percentage is placed from them and not from where the label ends.
    const ImVec2 row = ImGui::GetCursorPos();
    label_cut(label, widget_colours().strong_text);
    ImFont* mono = widget_fonts().mono ? widget_fonts().mono : ImGui::GetFont();
    const float pw = mono->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, percent.c_str()).x;
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(row.x + std::max(avail - pw, 0.0f), row.y));
    label_cut(percent, widget_colours().weak_text, mono);
    const WidgetResponse bar = progress_bar(colour, f, 6.0f);
    probe_rect(fmt::format("ext meter:{}:{}", label, percent), bar.rect);
    if (bar.hovered) show_tooltip("%s \xC2\xB7 %s", label.c_str(), percent.c_str());
    vertical_gap(6);
  }

  // Shows the row count after the title, or the title alone when there are no rows. Without a
  // title there is no heading, and so no count either.
  void heading(const std::string& title, std::size_t rows) {
    if (title.empty()) return;
    vertical_gap(4);
    const std::string text = rows > 0 ? fmt::format("{}  \xC2\xB7  {}", title, rows) : title;
    label_cut(text, widget_colours().strong_text);
    probe_last_item("ext heading:" + text);
  }

  // Stands in for the rows of an empty list or table; only a failed state gets the error colour.
  void no_rows(ExtRowsState state, const std::string& error, std::string_view empty) {
    const std::string text = ext_no_rows_text(state, error, empty, data_);
    label_cut(text, state == ExtRowsState::Failed ? widget_colours().error_text : widget_colours().weak_text);
    probe_last_item("ext no rows:" + text);
    vertical_gap(6);
  }

  std::optional<ExtAction> list_block(const ViewList& list) {
    if (!ext_when_visible(data_, list.when, list.hide_when)) return std::nullopt;
    const ExtListRows rows = ext_list_rows(list, data_, ctx_.results, ctx_.extension_id, ctx_.view->id);
    const std::string title = interpolate_ext_placeholders(data_, trim_unicode(list.title));
    heading(title, rows.rows.size());
    if (!rows.rows.empty()) {
      std::optional<ExtAction> out;
      ImGui::PushID("ext-list-row");
      for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // The loop goes on after a click, because each row has to be drawn every frame; if more
        // than one row reported an action, the last would count.
        if (auto a = list_row(rows.rows[i])) out = std::move(a);
        ImGui::PopID();
      }
      ImGui::PopID();
      vertical_gap(6);
      return out;
    }
    // With no title and no text for the empty case the list vanishes completely. One fed by an MCP
    // result still draws a line, so its state can be seen.
    if (title.empty() && is_blank_text(list.empty) && !is_mcp_result_source(list.source)) return std::nullopt;
    no_rows(rows.state, rows.error, list.empty);
    return std::nullopt;
  }

  // Draws a single row, also used for the leaves of trees. The texts are measured first, because
  // the height of the button depends on how they wrap.
  std::optional<ExtAction> list_row(const MappedItem& row) {
    const Rgba colour = extension_tone_color(widget_colours(), row.tone);
    const float x = ImGui::GetCursorScreenPos().x;
    // Takes the row's indentation and a margin of 12 off the view's width. With a width of 300 and
    // a row 20 in from the left edge, 268 remain; the text gets 256 of them, or 234 beside an
    // icon.
    const float w = std::max(std::max(width_, 1.0f) - std::max(x - left_edge_, 0.0f) - 12.0f, 1.0f);
    const std::string_view icon = trim_unicode(row.icon);
    const float text_w = icon.empty() ? std::max(w - 12.0f, 32.0f) : std::max(w - 34.0f, 32.0f);
    const std::string title(trim_unicode(row.title));
    const std::string subtitle(trim_unicode(row.subtitle));
    ImFont* font = text_font();
    const float size = ImGui::GetFontSize() * 0.92f;
    const ImVec2 title_size = font->CalcTextSizeA(size, FLT_MAX, text_w, title.c_str());
    const ImVec2 sub_size =
        subtitle.empty() ? ImVec2(0, 0) : font->CalcTextSizeA(size, FLT_MAX, text_w, subtitle.c_str());
    // 5 pixels of padding above and below, plus 1 between the texts. A title and a subtitle of 16
    // each make a row of 16 + 10 + 17 = 43.
    float height = title_size.y + 10 + (subtitle.empty() ? 0 : sub_size.y + 1);
    if (!icon.empty()) height = std::max(height, 24.0f);
    // A row whose action could not be filled stays clickable, so that hovering or clicking can
    // tell why.
    const bool acts = row.action.has_value() || !row.action_refusal.empty();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    bool pressed = false;
    if (acts) {
      pressed = ImGui::InvisibleButton("##row", ImVec2(w, height));
    } else {
      ImGui::Dummy(ImVec2(w, height));
    }
    const bool hovered = acts && ImGui::IsItemHovered();
    probe_last_item("ext row:" + title);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // The button comes before all painting so that the hover state is known here, and the
    // highlight goes into the draw list ahead of the icon and texts, which puts it behind them.
    if (hovered) {
      dl.AddRectFilled(pos, ImVec2(pos.x + w, pos.y + height),
                       im_colour(scale_color(widget_colours().selection_fill, 0.28f)), 5.0f);
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // The hint is copied into a string to have a terminated text, which lives until the call is
      // over. Going through "%s" keeps percent signs in extension texts from being read as
      // formats.
      show_tooltip(
          "%s", row.action ? std::string(ext_action_hint(*row.action)).c_str() : row.action_refusal.c_str());
    }
    const float x0 = pos.x + 6;
    const float y0 = pos.y + 5;
    float text_x = x0;
    if (!icon.empty()) {
      paint_text_centred(dl, font, 14, ImVec2(x0 + 7, y0 + 7), im_colour(colour),
                         glyph_text(dockable_icon_glyph(icon)));
      text_x = x0 + 22;
    }
    dl.AddText(font, size, ImVec2(text_x, y0), im_colour(widget_colours().strong_text), title.c_str(),
               nullptr, text_w);
    if (!subtitle.empty()) {
      dl.AddText(font, size, ImVec2(text_x, y0 + title_size.y + 1), im_colour(widget_colours().weak_text),
                 subtitle.c_str(), nullptr, text_w);
    }
    if (!pressed) return std::nullopt;
    if (row.action) return row.action;
    // The return value can carry only an action, so a refusal is written straight into click_, and
    // an action stored earlier is dropped.
    click_.refusal = row.action_refusal;
    click_.action.reset();
    return std::nullopt;
  }

  // Draws a heading, a line of column titles and one clickable line per row. Without usable
  // columns nothing appears, not even the heading.
  std::optional<ExtAction> table_block(const ViewTable& table) {
    if (!ext_when_visible(data_, table.when, table.hide_when)) return std::nullopt;
    const std::vector<const ViewTableColumn*> columns = table_columns(table);
    if (columns.empty()) return std::nullopt;
    const ExtTableRows rows = ext_table_rows(table, ctx_.results, ctx_.extension_id, ctx_.view->id);
    heading(interpolate_ext_placeholders(data_, trim_unicode(table.title)), rows.rows.size());
    if (rows.rows.empty()) {
      no_rows(rows.state, rows.error, table.empty);
      return std::nullopt;
    }
    const float cw = ext_table_column_width(width_, columns.size());
    // The horizontal spacing of 4 is used again when the end of a row is worked out below, so the
    // two must be changed together.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    // Each cell is 16 high and clipped to its column, so long text is cut off instead of running
    // into the next one. The clip is intersected with the current one, which keeps cells inside
    // the scroll area.
    const auto cell = [&](const std::string& text, Rgba colour) {
      ImGui::BeginGroup();
      ImGui::Dummy(ImVec2(cw, 0));
      ImGui::PushItemWidth(cw);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(cw, 16));
      ImGui::PushClipRect(p, ImVec2(p.x + cw, p.y + 16), true);
      ImGui::GetWindowDrawList()->AddText(p, im_colour(colour), text.c_str());
      ImGui::PopClipRect();
      ImGui::PopItemWidth();
      ImGui::EndGroup();
    };
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) ImGui::SameLine();
      const std::string header = is_blank_text(columns[c]->title)
                                     ? ext_item_label(*columns[c])
                                     : std::string(trim_unicode(columns[c]->title));
      cell(header, widget_colours().strong_text);
      probe_last_item("ext column:" + header);
    }
    std::optional<ExtAction> out;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
      const TableRow& row = rows.rows[r];
      const ImVec2 start = ImGui::GetCursorScreenPos();
      std::string joined;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) ImGui::SameLine();
        // Cells are looked up by the column's item label, not by the title shown. A missing cell
        // is drawn empty, so the ones after it keep their columns.
        const auto found = row.cells.find(ext_item_label(*columns[c]));
        const std::string text = found != row.cells.end() ? found->second : std::string();
        cell(text, widget_colours().text);
        joined += (c ? "|" : "") + text;
      }
      // Each column takes its width plus 4, except that no gap follows the last: three columns of
      // 100 end at 3 * 104 - 4 = 308.
      const ImVec2 end(start.x + static_cast<float>(columns.size()) * (cw + 4) - 4,
                       ImGui::GetItemRectMax().y);
      // The row's button goes back over the cells just drawn, so the position below them is saved
      // here and restored at the end of the loop.
      const ImVec2 after = ImGui::GetCursorScreenPos();
      ImGui::PushID("ext-table-row");
      ImGui::PushID(static_cast<int>(r));
      const bool acts = row.action.has_value() || !row.action_refusal.empty();
      ImGui::SetCursorScreenPos(start);
      bool pressed = false;
      if (acts) pressed = ImGui::InvisibleButton("##table-row", ImVec2(end.x - start.x, end.y - start.y));
      probe_rect("ext table row:" + joined, rect_of(start, end));
      if (acts && ImGui::IsItemHovered()) {
        // This is painted after the cells and so lies over their text; a fully opaque colour would
        // hide it.
        ImGui::GetWindowDrawList()->AddRectFilled(
            start, end, im_colour(scale_color(widget_colours().selection_fill, 0.28f)), 3.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      }
      if (pressed) {
        if (row.action) {
          out = row.action;
        } else {
          click_.refusal = row.action_refusal;
          click_.action.reset();
        }
      }
      ImGui::PopID();
      ImGui::PopID();
      ImGui::SetCursorScreenPos(after);
    }
    ImGui::PopStyleVar();
    vertical_gap(6);
    return out;
  }

  // Draws a text field with an optional label and submit button, and turns Enter or a click into
  // an action. The text is kept under the extension, view and form IDs, so if one of them is
  // blank, or there is no map, the form isn't drawn.
  std::optional<ExtAction> form_block(const ViewForm& form) {
    const std::string id(trim_unicode(form.id));
    if (!ext_when_visible(data_, form.when, form.hide_when) || id.empty() || !ctx_.form_inputs ||
        ctx_.extension_id.empty() || ctx_.view->id.empty())
      return std::nullopt;
    const std::string key = form_input_key(ctx_.extension_id, ctx_.view->id, id);
    // The first draw creates an empty entry. References into a std::map survive later insertions,
    // so the field edits the stored string directly and the text carries over to the next frame.
    std::string& text = (*ctx_.form_inputs)[key];
    const std::string label = interpolate_ext_placeholders(data_, trim_unicode(form.label));
    const std::string hint = interpolate_ext_placeholders(data_, trim_unicode(form.placeholder));
    const std::string submit(trim_unicode(form.submit));
    vertical_gap(4);
    if (!label.empty()) {
      label_cut(label, widget_colours().strong_text);
      ImGui::SameLine();
    }
    float avail = ImGui::GetContentRegionAvail().x;
    bool clicked = false;
    float button_w = 0;
    if (!submit.empty())
      button_w = ImGui::CalcTextSize(submit.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    // The field gets what the button leaves, but at least 80. With 300 available, a button of 60
    // and a spacing of 8, it is 232 wide.
    const float field_w =
        std::max(avail - (submit.empty() ? 0 : button_w + ImGui::GetStyle().ItemSpacing.x), 80.0f);
    ImGui::SetNextItemWidth(field_w);
    // ImGui writes into the string's own buffer. The size passed counts the terminating null,
    // hence the + 1, and the resize callback gets the string itself so that it can grow as the
    // user types.
    const bool entered = ImGui::InputTextWithHint(
        "##ext-form", hint.c_str(), text.data(), text.capacity() + 1,
        ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_EnterReturnsTrue, resize_string, &text);
    probe_last_item("ext form:" + id);
    if (!submit.empty()) {
      ImGui::SameLine();
      clicked = ImGui::Button(submit.c_str());
      probe_last_item("ext submit:" + submit);
    }
    // With EnterReturnsTrue the field reports only Enter, not every edit. An empty text is
    // submitted like any other, and nothing here clears the text afterwards.
    if (!entered && !clicked) return std::nullopt;
    // The action can refer to the text as "value" or by the form's ID. A form whose ID is "value"
    // is no problem, as both entries hold the same text.
    ValueMap values{{"value", text}, {id, text}};
    // A form without an action asks for a refresh of the view.
    if (!form.action) return ExtAction(RefreshViewAction{});
    Result<ExtAction> filled = interpolate_ext_action(*form.action, values, false);
    // If the placeholders can't be filled, the error's text becomes the refusal and no action is
    // returned.
    if (!filled) {
      click_.refusal = filled.error().text();
      click_.action.reset();
      return std::nullopt;
    }
    return *filled;
  }

  // Draws a title and the nodes below it, depth first. One budget is passed by reference through
  // the recursion, so a large early branch can use up what later ones would have had.
  std::optional<ExtAction> tree_block(const ViewTree& tree) {
    if (!ext_when_visible(data_, tree.when, tree.hide_when) || tree.nodes.empty()) return std::nullopt;
    const std::string title = interpolate_ext_placeholders(data_, trim_unicode(tree.title));
    if (!title.empty()) {
      vertical_gap(4);
      label_cut(title, widget_colours().strong_text);
    }
    int budget = kTreeBudget;
    std::optional<ExtAction> out;
    for (std::size_t i = 0; i < tree.nodes.size() && budget > 0; ++i) {
      if (auto a = tree_node(tree.nodes[i], 0, budget, i)) out = std::move(a);
    }
    vertical_gap(6);
    return out;
  }

  std::optional<ExtAction> tree_node(const ViewTreeNode& node, int depth, int& budget, std::size_t index) {
    const std::string title(trim_unicode(node.title));
    // A node without a title is dropped together with everything under it, and costs nothing from
    // the budget.
    if (depth >= kTreeDepth || budget <= 0 || title.empty()) return std::nullopt;
    --budget;
    std::optional<ExtAction> out;
    // A node without children is drawn as a list row, which gives it the same wrapping, hover hint
    // and click as rows in lists.
    if (node.children.empty()) {
      // Filled by position, so this line depends on the order of MappedItem's members. The last
      // two stay empty: a leaf has no refusal, and one without an action isn't clickable.
      MappedItem leaf{title, node.subtitle, node.icon, node.tone, node.action, {}, {}};
      ImGui::PushID("ext-tree-leaf");
      ImGui::PushID(depth);
      ImGui::PushID(static_cast<int>(index));
      const float saved = left_edge_;
      // list_row measures indentation from left_edge_, so with the leaf's own position there it
      // takes none off. The old value is put back right after for the rows that follow.
      left_edge_ = ImGui::GetCursorScreenPos().x;
      out = list_row(leaf);
      left_edge_ = saved;
      ImGui::PopID();
      ImGui::PopID();
      ImGui::PopID();
      return out;
    }
    ImGui::PushID("ext-tree");
    ImGui::PushID(depth);
    ImGui::PushID(static_cast<int>(index));
    // Top-level nodes start open and deeper ones closed. The title is passed through "%s" so that
    // percent signs in it are shown as they are.
    const bool open = ImGui::TreeNodeEx(title.c_str(), depth == 0 ? ImGuiTreeNodeFlags_DefaultOpen : 0, "%s",
                                        title.c_str());
    probe_last_item("ext tree node:" + title);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    // ImGui pushes a tree level only for an open node, so TreePop must not be called here. The
    // children of a closed node are not visited and cost no budget.
    if (!open) return std::nullopt;
    if (node.action) {
      ImGui::PushID(static_cast<int>(index));
      // A click on the node itself folds or unfolds it, so its action needs a button of its own,
      // which is reachable only while the node is open.
      if (ImGui::Button("Open")) out = node.action;
      probe_last_item("ext tree open:" + title);
      ImGui::PopID();
    }
    const std::string_view subtitle = trim_unicode(node.subtitle);
    if (!subtitle.empty()) label_cut(subtitle, widget_colours().weak_text);
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (auto a = tree_node(node.children[i], depth + 1, budget, i)) out = std::move(a);
    }
    ImGui::TreePop();
    return out;
  }

  const ExtViewContext& ctx_;
  const ExtDataContext& data_;
  ExtViewClick click_;
  // The width content() was given, as the basis for table columns and list rows.
  float width_ = 1;
  // The screen x from which list_row measures indentation; it is replaced for a moment around each
  // tree leaf.
  float left_edge_ = 0;
};

}  // namespace

// Draws a whole view into the space left in the current window and returns what was clicked in
// this frame. Without a view or data it draws nothing and returns an empty click.
ExtViewClick show_extension_rows(const ExtViewContext& context) {
  ExtViewClick none;
  if (!context.view || !context.data) return none;
  const ViewContribution& view = *context.view;
  ImGui::PushID(view.id.c_str());
  const std::vector<const ViewAction*> actions = visible_view_actions(view, *context.data);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  // Takes the smaller of the layout width and the width of the clip rectangle, so that a window
  // showing only part of its content still gets a view that fits. An empty clip rectangle is
  // ignored.
  const float width = std::max(std::min({avail.x, clip.GetWidth() > 0 ? clip.GetWidth() : avail.x}), 1.0f);
  // Keeps 44 pixels free below the scroll area for the separator and the buttons. A height of 400
  // leaves 356 for the content, and with little room the content still gets 80.
  const float reserve = actions.empty() ? 0.0f : 44.0f;
  const float height = std::max(avail.y - reserve, 80.0f);
  // Read before the child begins, while the cursor still belongs to the outer window.
  const float left_edge = ImGui::GetCursorScreenPos().x;
  ViewDrawer drawer(context);
  ImGui::BeginChild("##ext_view_scroll", ImVec2(width, height), false);
  // Measured again inside the child, where a vertical scrollbar may have taken some of the width.
  drawer.content(std::max(std::min(width, ImGui::GetContentRegionAvail().x), 1.0f), left_edge);
  // EndChild is due after every BeginChild, whatever it returned, so the result above isn't looked
  // at.
  ImGui::EndChild();
  if (!actions.empty()) {
    ImGui::Separator();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 3));
    float x = 0;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const std::string title(trim_unicode(actions[i]->title));
      const float w = ImGui::CalcTextSize(title.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
      // Buttons wrap like the grid cells; the 8 is the horizontal spacing pushed above. The first
      // button never asks for SameLine, which would pull it up beside the separator.
      if (i > 0 && x + 8 + w <= width) {
        ImGui::SameLine();
        x += 8 + w;
      } else {
        x = w;
      }
      ImGui::PushID(static_cast<int>(i));
      // These buttons sit outside the scroll area but report through the same drawer, so one click
      // result covers both.
      if (ImGui::Button(title.c_str())) drawer.take(actions[i]->action);
      probe_last_item("ext view action:" + title);
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
  }
  ImGui::PopID();
  return drawer.click();
}

// Called each frame while the question is open. It returns None until the user decides, and then
// the choice in that one frame; remembering it is up to the caller.
RunCommandChoice show_run_command_confirmation(const RunCommandConfirmation& ask) {
  RunCommandChoice choice = RunCommandChoice::None;
  bool open = true;
  ModalSizeLimits limits;
  limits.min_width = 460;
  limits.max_width = 640;
  limits.default_width = 520;
  limits.resizable = false;
  const bool still = show_modal_window(
      "ext_run_command_confirm_v1", limits,
      [&](bool* keep) {
        ModalTitleResponse r = draw_modal_title_bar_str("Run an extension's command?", keep);
        label_wrapped(
            fmt::format("{} wants to run this command in the embedded terminal:", ask.extension_name),
            widget_colours().text);
        vertical_gap(4);
        // The command is shown in the fixed-width font and wrapped, not cut with an ellipsis, so
        // the user sees all of it before agreeing.
        ImGui::PushFont(widget_fonts().mono ? widget_fonts().mono : ImGui::GetFont());
        label_wrapped(ask.command, widget_colours().strong_text);
        ImGui::PopFont();
        probe_last_item("ext confirm command:" + ask.command);
        vertical_gap(4);
        label_wrapped("From " + ask.folder.string(), widget_colours().weak_text);
        probe_last_item("ext confirm folder:" + ask.folder.string());
        vertical_gap(8);
        // Each of the three buttons records its choice and clears keep, which closes the window.
        // The check after the call fills in a choice only if none was made here.
        if (ImGui::Button("Cancel")) {
          choice = RunCommandChoice::Cancel;
          *keep = false;
        }
        probe_last_item("ext confirm:Cancel");
        ImGui::SameLine();
        if (ImGui::Button("Run once")) {
          choice = RunCommandChoice::RunOnce;
          *keep = false;
        }
        probe_last_item("ext confirm:Run once");
        ImGui::SameLine();
        if (ImGui::Button("Trust this extension")) {
          choice = RunCommandChoice::Trust;
          *keep = false;
        }
        probe_last_item("ext confirm:Trust this extension");
        return r;
      },
      &open);
  // Closed by its cross, the backdrop or Escape: nothing runs.
  if (!still && choice == RunCommandChoice::None) choice = RunCommandChoice::Cancel;
  return choice;
}

}  // namespace mossvane

/*
 * Composes the panel's widgets from ImGui items and direct draw list calls, starting at the
 * current cursor. The gauge is layered: `draw_capacity_gauge` fixes the outer box and colour,
 * `show_capacity_gauge` fills it, and `draw_status_pill` supplies the count. Painting alone does
 * not move ImGui's cursor, so painted pieces are paired with a dummy item, a group or a frame that
 * takes up their space. Probe notes about the last item must directly follow the item they name.
 */
#include "widgets/panel_widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

ImVec2 text_size(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size());
}

void text_at(ImDrawList* list, ImVec2 at, ImU32 color, std::string_view text) {
  list->AddText(at, color, text.data(), text.data() + text.size());
}

// A label at `size` points in `colour`, wrapped at the available width
// when `wrap` is set.
void sized_label(std::string_view text, float size, Rgba colour, bool wrap) {
  ImFont* font = widget_fonts().text ? widget_fonts().text : ImGui::GetFont();
  // A wrap width of 0 means no wrapping to ImGui, so the minimum of 1 keeps a wrapped label
  // wrapped even when no room is left.
  const float width = wrap ? std::max(ImGui::GetContentRegionAvail().x, 1.0f) : 0.0f;
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, width, text.data(), text.data() + text.size());
  // Read before the dummy, which moves the cursor on to the next line.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(extent);
  ImGui::GetWindowDrawList()->AddText(font, size, at, im_colour(colour), text.data(),
                                      text.data() + text.size(), width);
}

}  // namespace

// The label's colour is chosen by `text_on_tint` against the faint fill, not taken directly from
// `color`.
void draw_status_pill(std::string_view label, Rgba color, bool dark_mode) {
  const ImVec2 size = text_size(label);
  const ImVec2 pad(5.0f, 1.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + size.x + 2 * pad.x, min.y + size.y + 2 * pad.y);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const Rgba tint = scale_color(color, dark_mode ? 0.16f : 0.10f);
  list->AddRectFilled(min, max, im_colour(tint), 4.0f);
  list->AddRect(min, max, im_colour(scale_color(color, 0.55f)), 4.0f, 0, 1.0f);
  text_at(list, ImVec2(min.x + pad.x, min.y + pad.y), im_colour(text_on_tint(widget_colours(), color, tint)),
          label);
  // Makes the pill the last item, which the gauge relies on for its probe note and for the row's
  // bottom edge.
  ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
}

void show_capacity_gauge(float width, std::string_view title, std::uint64_t used, std::uint64_t limit,
                         Rgba colour, std::string_view caption) {
  const ChromeColours& c = widget_colours();
  const float inner = std::max(width - 16.0f, 0.0f);
  const std::string reading = fmt::format("{}/{}", used, limit);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The card's height is known only once the caption has wrapped, yet its background must lie
  // beneath. The contents therefore go into channel 1 first, the frame into channel 0 afterwards,
  // and the merge puts them in order.
  ImDrawListSplitter splitter;
  splitter.Split(&dl, 2);
  splitter.SetCurrentChannel(&dl, 1);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + 8.0f, origin.y + 6.0f));
  ImGui::BeginGroup();
  {
    PinWidth pin(inner);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float pill_w = text_size(reading).x + 10.0f;
    // Right-aligned, but never left of the row's start. At width 160 the inner width is 144, so a
    // pill 34 wide starts 110 in and leaves the title 104.
    const float pill_x = row.x + std::max(inner - pill_w, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(pill_x, row.y));
    // Dark mode is derived from the panel's own fill, not passed in by the caller.
    draw_status_pill(reading, colour, luminance(c.panel_fill) < 128.0f);
    probe_last_item(fmt::format("Gauge pill {}: {}", title, reading));
    // Saved now because the title's label replaces the last item.
    const float row_bottom = ImGui::GetItemRectMax().y;
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + 1.0f));
    {
      // The title gives way to the pill: it is cut short, never the count.
      PinWidth title_room(std::max(pill_x - row.x - 6.0f, 1.0f));
      TextStyle strong = strong_style(false);
      strong.colour = c.strong_text;
      strong.wrap = Wrap::Truncate;
      label(title, strong);
    }
    ImGui::SetCursorScreenPos(ImVec2(row.x, std::max(row_bottom, ImGui::GetItemRectMax().y) + 4.0f));
    // The tests expect 5 of 4 to fill the bar and a limit of 0 to leave it empty, while the pill
    // shows the raw counts.
    const float fraction = capacity_gauge_fraction(used, limit);
    (void)progress_bar(colour, fraction, 6.0f);
    probe_last_item(fmt::format("Gauge bar {}: {:.0f}%", title, static_cast<double>(fraction) * 100.0));
    ImGui::Dummy(ImVec2(0, 2.0f));
    TextStyle small = small_style(c.weak_text);
    small.wrap = Wrap::Wrap;
    label(caption, small);
  }
  ImGui::EndGroup();
  // The card is at least 104 high and grows when a long caption needs more.
  const ImVec2 max(origin.x + std::max(width, 0.0f),
                   std::max(ImGui::GetItemRectMax().y + 6.0f, origin.y + 104.0f));
  splitter.SetCurrentChannel(&dl, 0);
  dl.AddRectFilled(origin, max, im_colour(c.widget_weak_fill), c.window_rounding);
  dl.AddRect(origin, max, im_colour(c.separator), c.window_rounding, 0, 1.0f);
  splitter.Merge(&dl);
  probe_rect(fmt::format("Lane {}: {} of {}", title, used, limit), rect_of(origin, max));
}

// The card inside may grow past 104, so it is clipped to the reserved box and the layout advances
// by exactly that height.
void draw_capacity_gauge(std::string_view title, std::uint64_t used, std::uint64_t limit,
                         std::string_view caption, float width) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float w = std::max(width, 0.0f);
  const ImVec2 end(start.x + w, start.y + 104.0f);
  ImGui::PushClipRect(start, end, true);
  show_capacity_gauge(w, title, used, limit, capacity_gauge_colour(used, limit), caption);
  ImGui::PopClipRect();
  // Drawing the card moved the cursor; going back lets the dummy cover the same box.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(std::max(w, 1.0f), 104.0f));
}

void empty_state_body(std::string_view icon, std::string_view title, std::string_view hint) {
  const ChromeColours& c = widget_colours();
  ImGui::Dummy(ImVec2(0, 24));
  // A fully transparent accent counts as unset and gives way to the selection stroke.
  sized_label(icon, 22.0f, c.accent.a != 0 ? c.accent : c.selection_stroke, false);
  ImGui::Dummy(ImVec2(0, 8));
  sized_label(title, 15.0f, c.strong_text, true);
  ImGui::Dummy(ImVec2(0, 4));
  sized_label(hint, 11.5f, c.weak_text, true);
  ImGui::Dummy(ImVec2(0, 12));
}

// The group turns the whole placeholder into one item for the caller's layout and hover checks.
void empty_state_block(std::string_view icon, std::string_view title, std::string_view hint) {
  ImGui::BeginGroup();
  empty_state_body(icon, title, hint);
  ImGui::EndGroup();
}

float chat_message_frame(const std::function<void()>& content, float width, Rgba fill, Rgba stroke) {
  const FrameStyle fs =
      outlined_frame(scale_color(stroke, 0.55f), scale_color(fill, 0.55f), 10, 8, 6, std::max(width, 1.0f));
  FramedGroup frame(fs);
  // The wrap position is an x within the window, hence the cursor's local position. A bubble 300
  // wide with margins of 10 wraps its text 280 further right.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() +
                         std::max(fs.width - fs.margin_left - fs.margin_right, 1.0f));
  // Calling an empty std::function throws, so a bubble without content skips the call.
  if (content) content();
  ImGui::PopTextWrapPos();
  // The frame is closed before its rectangle is read, since its height follows from the content.
  frame.end();
  return frame.rect().height();
}

}  // namespace mossvane

/*
 * Paints straight into the window's draw list and then submits an item of the same size, because
 * draw-list calls alone do not move ImGui's layout cursor. The launcher chips and the functions
 * that report their widths share chip_layout, so the room a bar sets aside matches what is painted
 * later for the same font, title and count. oversight_frame lays its content out first and paints
 * the frame behind it afterwards; show_conversation_placement puts such a frame in a block of
 * fixed height. Probe labels are composed while item probing is on.
 */
#include "review_queue/oversight_widgets.hpp"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

#include "board/board_widgets.hpp"
#include "review_queue/oversight_rules.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kCommandCenterGlyph = 0xE0F2;
constexpr char32_t kReviewQueueGlyph = 0xE4AA;

void oversight_weak_wrapped(std::string_view text) {
  // The colour push and pop must stay paired around the text. The explicit length is there because
  // a string_view need not end in a null byte.
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
}

struct ChipLayout {
  float icon_w = 0;
  float title_w = 0;
  float pill_w = 0;
  float width = 0;
};

// The chip's row: 6 points of margin, the icon at 15 points, the title and
// an optional pill, 6 points of margin; at most `max_width` wide.
ChipLayout chip_layout(char32_t glyph, const std::string& title, const std::string& pill, float max_width) {
  ChipLayout l;
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  l.icon_w = font->CalcTextSizeA(15.0f, FLT_MAX, 0.0f, glyph_text(glyph).c_str()).x;
  l.title_w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, title.c_str()).x;
  // The extra 10 points are 5 of padding on each side of the pill's text; launcher_chip starts
  // that text 5 points into the pill to match.
  l.pill_w = pill.empty() ? 0.0f : font->CalcTextSizeA(size, FLT_MAX, 0.0f, pill.c_str()).x + 10.0f;
  // With an icon 15 wide and a title of 60 this gives 6 + 15 + 4 + 60 + 6 = 91; a pill 40 wide
  // adds 5 + 40 and makes it 136. The cap applies to the total alone: title_w and pill_w keep
  // their full size, so the painter has to clip.
  l.width = std::min(6.0f + l.icon_w + 4.0f + l.title_w + (pill.empty() ? 0.0f : 5.0f + l.pill_w) + 6.0f,
                     max_width);
  return l;
}

void launcher_chip(char32_t glyph, const std::string& title, Rgba colour, const std::string& pill,
                   Rgba pill_colour, float max_width) {
  const bool dark = oversight_dark_theme();
  const ChipLayout l = chip_layout(glyph, title, pill, max_width);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + l.width, min.y + 20.0f);
  const float cy = (min.y + max.y) * 0.5f;
  const Rgba tint = scale_color(colour, dark ? 0.10f : 0.06f);
  // The label reads on its tint whatever the theme's panel.
  const Rgba label = text_on_tint(widget_colours(), colour, tint);
  dl.AddRectFilled(min, max, im_colour(tint), 6.0f);
  dl.AddRect(min, max, im_colour(scale_color(colour, 0.45f)), 6.0f, 0, 1.0f);
  // The clip ends 6 points before the right edge, so a title too long for a capped chip is cut at
  // the margin and does not run over the border.
  dl.PushClipRect(min, ImVec2(max.x - 6.0f, max.y), true);
  float x = min.x + 6.0f;
  dl.AddText(font, 15.0f, ImVec2(x, cy - 7.5f), im_colour(label), glyph_text(glyph).c_str());
  x += l.icon_w + 4.0f;
  // Strong text: the title drawn twice, a hair apart.
  dl.AddText(font, size, ImVec2(x, cy - size * 0.5f), im_colour(label), title.c_str());
  dl.AddText(font, size, ImVec2(x + 0.5f, cy - size * 0.5f), im_colour(label), title.c_str());
  x += l.title_w + 5.0f;
  if (!pill.empty()) {
    const ImVec2 pmin(x, cy - size * 0.5f - 1.0f);
    const ImVec2 pmax(x + l.pill_w, cy + size * 0.5f + 1.0f);
    const Rgba pill_tint = scale_color(pill_colour, dark ? 0.16f : 0.10f);
    dl.AddRectFilled(pmin, pmax, im_colour(pill_tint), 4.0f);
    dl.AddRect(pmin, pmax, im_colour(scale_color(pill_colour, 0.55f)), 4.0f, 0, 1.0f);
    // The text colour is worked out against the pill's tint laid over the chip's tint, since both
    // layers lie behind these words.
    dl.AddText(font, size, ImVec2(x + 5.0f, cy - size * 0.5f),
               im_colour(text_on_tint(widget_colours(), pill_colour, composite_over(pill_tint, tint))),
               pill.c_str());
  }
  dl.PopClipRect();
  // The painting above left the cursor where it was; this claims the chip's area so that the next
  // item is placed after it.
  ImGui::Dummy(ImVec2(l.width, 20.0f));
  if (item_probe_on()) probe_rect("Chip " + title + (pill.empty() ? "" : " " + pill), rect_of(min, max));
}

// Zero gives an empty string, which chip_layout and launcher_chip both take to mean no pill,
// without its gap. Two asks give "2 ask".
std::string ask_pill(std::uint64_t asks) { return asks > 0 ? fmt::format("{} ask", asks) : std::string(); }
std::string count_pill(std::uint64_t count) { return count > 0 ? std::to_string(count) : std::string(); }

}  // namespace

float oversight_frame(const OversightFrame& frame, float width, const std::function<void()>& content) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The frame's height is known once the content is laid out, yet its fill has to lie behind that
  // content. The content therefore goes to channel 1 and the frame to channel 0, and Merge puts
  // channel 0 first. Each call has its own splitter, which is what lets `content` draw another
  // frame inside this one.
  ImDrawListSplitter splitter;
  splitter.Split(&dl, 2);
  splitter.SetCurrentChannel(&dl, 1);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(min.x + frame.margin_x, min.y + frame.margin_y));
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width - 2 * frame.margin_x, 1.0f));
  // A width of 200 with margins of 8 leaves 184. The floor of 1 matters because ImGui reads an
  // item width of zero as the default and a negative one as a distance from the right edge.
  ImGui::PushItemWidth(std::max(width - 2 * frame.margin_x, 1.0f));
  // The content runs between pushes and pops, so it must leave ImGui's stacks and groups as it
  // found them.
  content();
  ImGui::PopItemWidth();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // EndGroup makes the whole group the last item, so this is the lowest edge of the content
  // whichever piece came last. Content 40 high with margins of 6 gives a frame of 52.
  const float bottom = ImGui::GetItemRectMax().y + frame.margin_y;
  const ImVec2 max(min.x + width, bottom);
  splitter.SetCurrentChannel(&dl, 0);
  if (frame.fill.a > 0) dl.AddRectFilled(min, max, im_colour(frame.fill), frame.radius);
  if (frame.stroke.a > 0) dl.AddRect(min, max, im_colour(frame.stroke), frame.radius, 0, 1.0f);
  splitter.Merge(&dl);
  // Going back to the corner and claiming the outer size makes the caller's layout advance past
  // the margins too, not just past the group.
  ImGui::SetCursorScreenPos(min);
  ImGui::Dummy(ImVec2(width, bottom - min.y));
  return bottom - min.y;
}

// A panel luminance of exactly 128 counts as light.
bool oversight_dark_theme() { return luminance(widget_colours().panel_fill) < 128.0f; }

void oversight_pill(std::string_view label, Rgba colour) {
  draw_status_pill(label, colour, oversight_dark_theme());
  if (item_probe_on()) probe_last_item("Pill " + std::string(label));
}

void show_conversation_placement(std::string_view label, const LiveSession& session) {
  const float width = ImGui::GetContentRegionAvail().x;
  const WorkerState state = worker_state(session);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The sequence number and the label together form the ID scope, so one session shown under two
  // labels keeps two separate scopes. Both are popped at the end.
  ImGui::PushID(static_cast<int>(session.seq));
  ImGui::PushID(label.data(), label.data() + label.size());
  // A long mission title can wrap and make the content taller than 72 points; the clip cuts off
  // what would run into the block below.
  ImGui::PushClipRect(start, ImVec2(start.x + width, start.y + 72.0f), true);
  oversight_frame(OversightFrame{widget_colours().separator, Rgba{}, 8, 6, widget_colours().window_rounding},
                  width, [&] {
                    oversight_pill(label, state.colour);
                    ImGui::SameLine();
                    oversight_pill(state.word, state.colour);
                    ImGui::SameLine();
                    if (session.mission_id) {
                      // The mission's id stands in when its title is empty. It is dereferenced
                      // here because this branch has already found it present.
                      const std::string text =
                          session.mission_title.empty() ? *session.mission_id : session.mission_title;
                      ImGui::TextWrapped("%s", text.c_str());
                    } else {
                      oversight_weak_wrapped("no claimed mission");
                    }
                    if (session.worktree) {
                      fixed_width_text("worktree", session.worktree->path.string());
                      fixed_width_text("branch", session.worktree->branch);
                    } else {
                      fixed_width_text("checkout", "main tree");
                    }
                  });
  ImGui::PopClipRect();
  if (item_probe_on()) {
    std::string where = session.worktree ? "worktree " + session.worktree->path.string() + " branch " +
                                               session.worktree->branch
                                         : std::string("checkout main tree");
    const std::string mission =
        session.mission_id ? (session.mission_title.empty() ? *session.mission_id : session.mission_title)
                           : std::string("no claimed mission");
    probe_rect(fmt::format("Worker {} {} {} {}", label, state.word, mission, where),
               rect_of(start, ImVec2(start.x + width, start.y + 72.0f)));
  }
  // Whatever height the frame came to, the cursor returns to the start and exactly 72 points are
  // claimed, so blocks stack at an even pitch.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, 72.0f));
  ImGui::Dummy(ImVec2(0, 5.0f));
  ImGui::PopID();
  ImGui::PopID();
}

void command_center_chip(const std::string& title, Rgba colour, std::uint64_t asks, Rgba ask_colour) {
  // The glyph, the pill text and the cap of 190 must agree with command_center_chip_width, or the
  // reserved room and the painted chip differ.
  launcher_chip(kCommandCenterGlyph, title, colour, ask_pill(asks), ask_colour, 190.0f);
}

float command_center_chip_width(const std::string& title, std::uint64_t asks) {
  return chip_layout(kCommandCenterGlyph, title, ask_pill(asks), 190.0f).width;
}

void review_queue_chip(const std::string& title, Rgba colour, std::uint64_t count) {
  // The pill takes the chip's own colour here. The cap of 150 is repeated in
  // review_queue_chip_width and has to change together with it.
  launcher_chip(kReviewQueueGlyph, title, colour, count_pill(count), colour, 150.0f);
}

float review_queue_chip_width(const std::string& title, std::uint64_t count) {
  return chip_layout(kReviewQueueGlyph, title, count_pill(count), 150.0f).width;
}

}  // namespace mossvane

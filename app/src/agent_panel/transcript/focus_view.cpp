/*
 * Draws a conversation as rows along a rail: prompts, assistant text, folded tool calls, notices
 * and specialist reports, with separate entry points for the recap, collapse, hook and
 * files-touched pieces. show_focus_view takes cached rows and their height offsets, draws the
 * window of rows that is needed, and feeds the measured heights back, asking for another frame
 * when one changed. draw_focus_row chooses the drawing by row kind; a group unfolds into compact
 * rows, and a compact row into an edit, shell or general result body. Clicks are not acted on
 * here: they are written to optional out-parameters, the row context or the input struct for the
 * caller to read. Folding state lives in ImGui's storage, so the ids must stay the same from frame
 * to frame.
 */
#include "agent_panel/transcript/focus_view.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "agent_panel/chips.hpp"
#include "agent_panel/transcript/activity_text.hpp"
#include "agent_panel/transcript/messages.hpp"
#include "base/perf.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "portraits/avatar_uploads.hpp"
#include "tool_cards/shell_card.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/card_text.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/timeline_math.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// These code points lie in Unicode's private use area, so they need a font that carries the icons;
// text fonts have no standard shape for them.
constexpr const char* kAttentionGlyph = "\xEE\x93\xA0";  // U+E4E0
constexpr const char* kCaretOpen = "\xEE\x84\xB6";       // U+E136
constexpr const char* kCaretClosed = "\xEE\x84\xBA";     // U+E13A
constexpr const char* kOpenInEditor = "\xEE\x97\x9E";    // U+E5DE
constexpr const char* kFilesGlyph = "\xEE\x88\xB0";      // U+E230

// The class glyphs of the specialist avatar, in the roster's class order.
constexpr const char* kClassGlyphs[] = {"\xEE\x87\x88", "\xEE\x97\x94", "\xEE\x8E\xAE", "\xEE\x8C\x8C",
                                        "\xEE\xA9\xA4"};

// Measured without a wrap width or a line limit. Both ends of the view are passed, so the text
// needs no terminating zero.
float text_width(ImFont* font, float size, std::string_view text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// The text cut with "…" to fit `width`; whole when it fits.
std::string fit_text(ImFont* font, float size, std::string_view text, float width) {
  // The comparison with the uncut text doubles as a signal: show_compact_row treats a result that
  // differs from its input as cut.
  if (text_width(font, size, text) <= width) return std::string(text);
  const std::string_view ellipsis = "\u2026";
  // The ellipsis is paid for first. When there is no room beside it, it is returned alone, so the
  // result can still be wider than a very small `width`.
  const float room = width - text_width(font, size, ellipsis);
  if (room <= 0) return std::string(ellipsis);
  // Binary search over the number of characters kept: `lo` is a count that fits, `hi` the largest
  // one still possible. Rounding `mid` up is what ends the loop: with lo 3 and hi 4, mid is 4, so
  // either lo becomes 4 or hi becomes 3. Rounded down, mid would be 3 and lo would stay at 3
  // forever.
  std::size_t lo = 0;
  std::size_t hi = utf8_count(text);
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (text_width(font, size, utf8_cut(text, mid)) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  // Trailing white space is dropped so that the ellipsis follows the last visible character; this
  // can only shorten the text, so it still fits.
  return std::string(trim_unicode_end(utf8_cut(text, lo))) + std::string(ellipsis);
}

// Goes straight to the draw list: it takes no layout space and leaves the cursor alone, so the
// callers must reserve the room themselves.
void paint_text(ImDrawList& dl, ImFont* font, float size, float x, float y, Rgba colour,
                std::string_view text) {
  dl.AddText(font, size, ImVec2(x, y), im_colour(colour), text.data(), text.data() + text.size());
}

// An id that was never stored reads as closed. The storage is that of the current ImGui window, so
// a state must be read and written inside the same window.
bool stored_open(ImGuiID id) { return ImGui::GetStateStorage()->GetBool(id, false); }
void store_open(ImGuiID id, bool open) { ImGui::GetStateStorage()->SetBool(id, open); }

// The rectangle of the previous frame's response of an id, when hovered.
std::optional<Rect> hovered_last_frame(ImGuiID id) {
  // The wash has to lie under the header's text, but the header's button does not exist yet when
  // the wash is painted, so the kept rectangle is tested against the present mouse position. That
  // test ignores the clip rectangle and other windows; IsWindowHovered rules out a mouse that is
  // over a different window.
  if (const Rect* r = view_record<Rect>(id)) {
    if (ImGui::IsMouseHoveringRect(im_min(*r), im_max(*r), false) && ImGui::IsWindowHovered()) return *r;
  }
  return std::nullopt;
}

// The clickable strip every header of this file is drawn over: the
// invisible button's response, its rectangle kept for the next frame's
// hover wash.
struct HeaderHit {
  bool clicked = false;
  bool hovered = false;
  Rect rect;
};
// `head` serves both as the button's id scope and as the key of the kept rectangle, so it must be
// unique per header. The button comes first and the callers paint over it, then set the cursor to
// the bottom of the rectangle. The width has a floor of 1 because InvisibleButton does not accept
// a zero size.
HeaderHit header_hit(ImGuiID head, float height) {
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushID(static_cast<int>(head));
  HeaderHit hit;
  hit.clicked = ImGui::InvisibleButton("head", ImVec2(w, height));
  hit.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  hit.rect = Rect{at.x, at.y, at.x + w, at.y + height};
  view_memory_put(head, hit.rect);
  if (hit.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return hit;
}

// The framed box of an open list or body: a child-like group `w` wide.
FrameStyle body_frame(float w) {
  FrameStyle f{
      scale_color(tt().widget_stroke, 0.7f), 1, scale_color(tt().extreme_bg, 0.72f), 10, 10, 8, 8, 8};
  f.width = w;
  return f;
}

// ---- compact row bodies -------------------------------------------------------------

void show_edit_body(const TurnTool& tool, ImGuiID row_id, FocusRowContext& ctx) {
  const std::optional<std::string> path = tool_file_path(tool);
  const std::string name = edit_file_name(tool).value_or("file");
  // The counts come from the result itself, not from the lines picked for display, since the body
  // can leave lines out and report them as hidden.
  const DiffLineCounts counts = count_diff_lines(tool.result);
  const EditBodyLines body = edit_body_lines(tool.result);
  // Leaves 4 points free at the side; the floors keep the width positive in a panel that has
  // almost no room.
  const float w = std::max(std::max(ImGui::GetContentRegionAvail().x, 1.0f) - 4, 1.0f);
  FramedGroup frame(body_frame(w));
  // A zero count adds no entry, so an edit that only adds 3 lines shows "+3" and no "-0".
  std::vector<std::pair<std::string, TextStyle>> right;
  if (counts.added > 0) right.emplace_back(fmt::format("+{}", counts.added), small_style(kStatusGreen));
  if (counts.removed > 0) right.emplace_back(fmt::format("-{}", counts.removed), small_style(kStatusRed));
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float inner = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  float x = row.x;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float size = body_size();
  // The name gives way to the counts and the button: with 300 points inside and a known path it
  // may take 300 - 24 - 80 = 196 points. Without a path the 24 points for the button are given
  // back to the name.
  const float reserve = path ? 24.0f : 0.0f;
  std::string shown = fit_text(body_font(), size, name, std::max(inner - reserve - 80, 20.0f));
  paint_text(dl, body_font(), size, x, row.y, tt().strong_text, shown);
  x += text_width(body_font(), size, shown) + 6;
  for (const auto& [text, style] : right) {
    paint_text(dl, body_font(), small_size(), x, row.y + 1, style.colour, text);
    x += text_width(body_font(), small_size(), text) + 6;
  }
  const float line = std::max(ImGui::GetTextLineHeight(), 18.0f);
  if (path) {
    ImGui::SetCursorScreenPos(ImVec2(row.x + inner - 18, row.y));
    // The button's label is the same in each open edit body, so the row id is needed to tell the
    // buttons apart.
    ImGui::PushID(static_cast<int>(row_id));
    const bool pressed = ImGui::InvisibleButton("open_in_editor", ImVec2(18, 18));
    ImGui::PopID();
    probe_last_item("Open in editor");
    const bool hovered = ImGui::IsItemHovered();
    paint_text(dl, body_font(), size, row.x + inner - 16, row.y, hovered ? tt().text : tt().weak_text,
               kOpenInEditor);
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("Open in editor");
    }
    // Only noted here; show_focus_view copies it to the input's open request once the rows are
    // drawn.
    if (pressed) ctx.pending_open_path = *path;
  }
  // The name and counts were painted without taking layout space, and the button moved the cursor
  // to the right edge. Going back and placing an empty item gives the header its one line of
  // height before the diff follows.
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y));
  ImGui::Dummy(ImVec2(1, line));
  if (!body.lines.empty()) {
    vspace(6);
    // The scroll list is named "file_body" in each edit row, so the salt from the row id keeps the
    // lists of two open rows apart. It is matched by the PopID below and must not be left on the
    // stack.
    push_salt(static_cast<std::uint64_t>(row_id) ^ 0x66696c65ULL);
    const Rgba added = tt().dark ? Rgba{15, 32, 19, 41} : Rgba{12, 24, 14, 31};
    const Rgba removed = scale_color(rgb(224, 112, 112), tt().dark ? 0.18f : 0.13f);
    // The row callback reads `body` by reference and by index, so `body` has to stay alive and
    // unchanged during the call.
    show_output_line_scroll(
        "file_body", 240, body.lines.size(), 18,
        [&](std::uint64_t i) {
          return OutputRow{body.lines[i], false};
        },
        DiffVariant{added, removed});
    ImGui::PopID();
    if (item_probe_on()) probe_last_item(fmt::format("diff lines:{}", body.lines.size()));
  }
  if (body.hidden > 0) {
    vspace(2);
    label(fmt::format("+{} more lines", body.hidden), weak_style(true));
  }
}

// Both parts are optional: a result without a parsed command shows just its output, and one
// without output lines shows no scroll list.
void show_shell_body(const TurnTool& tool, ImGuiID row_id) {
  const ShellResult parsed = parse_shell_result(tool.result);
  const float w = std::max(std::max(ImGui::GetContentRegionAvail().x, 1.0f) - 4, 1.0f);
  FramedGroup frame(body_frame(w));
  label("Shell", weak_style(true));
  if (parsed.command) {
    vspace(6);
    show_output_block(fmt::format("$ {}", *parsed.command), card_accent(), false);
  }
  if (!parsed.lines.empty()) {
    vspace(8);
    // Same scheme as in the edit body: the row id keeps this list's state apart from that of other
    // open shell rows, and PopID below undoes it.
    push_salt(static_cast<std::uint64_t>(row_id) ^ 0x7368656cULL);
    show_output_line_scroll(
        "shell_body", 240, parsed.lines.size(), 18,
        [&](std::uint64_t i) {
          return OutputRow{parsed.lines[i].text, false};
        },
        PlainVariant{tt().text});
    ImGui::PopID();
  }
}

void show_result_body(const TurnTool& tool, const std::string& key, FocusRowContext& ctx) {
  ImGui::PushID("focus_action_body");
  ImGui::PushID(key.c_str());
  // The heading comes from the call's summary and falls back to the tool's name. It is a view into
  // one of the two strings, so `tool` must outlive the card call.
  std::string_view family = summary_title(tool.summary);
  if (family.empty()) family = tool.name;
  // The id is taken inside both pushed scopes and then combined with the key, which ties the
  // card's state to this call rather than to its place in the list.
  const std::uint64_t id = card_id_with(ImGui::GetID("focus_tool_result"), key);
  // The card gets a pointer to the pending path, so an open request from it takes the same way out
  // as the editor button of an edit body.
  show_tool_result(id, family, tool.result,
                   ToolResultContext{ctx.markdown, ctx.file_index, &ctx.pending_open_path});
  ImGui::PopID();
  ImGui::PopID();
}

// Draws one call as a header line and, when it is open, the body below. The tool is dereferenced
// unchecked: show_compact_tool_rows has filtered out items without one.
void show_compact_row(const TranscriptItem& item, FocusRowContext& ctx) {
  const TurnTool& tool = *item.tool;
  const std::string key = focus_action_key(tool);
  // The id comes from the call's own key and not from its index, so a row keeps its folding state
  // when rows are added before it. The scope is popped at once, which leaves the body's ids free
  // of it.
  ImGui::PushID("focus_action");
  const ImGuiID row_id = ImGui::GetID(key.c_str());
  ImGui::PopID();
  bool open = stored_open(row_id);
  const CompactRowModel row = compact_row_model(item, open);
  const Rgba colour = row.failed ? kStatusRed : tt().weak_text;
  // The header needs an id of its own, because the row id already keys the open state and the
  // scopes of the bodies.
  const ImGuiID head = row_id + 0x68656164u;
  const float height = std::max(ImGui::GetTextLineHeight(), 18.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (const std::optional<Rect> wash = hovered_last_frame(head))
    dl.AddRectFilled(im_min(*wash), im_max(*wash), im_colour(scale_color(tt().selection_bg, 0.16f)), 4);
  const HeaderHit hit = header_hit(head, height);
  // Right to left: caret, removed, added; then glyph, verb and target.
  float right = hit.rect.x1;
  const float size = body_size();
  const float y = hit.rect.y0 + (height - ImGui::GetTextLineHeight()) / 2;
  if (row.has_result) {
    const char* caret = open ? kCaretOpen : kCaretClosed;
    right -= text_width(body_font(), size, caret);
    paint_text(dl, body_font(), size, right, y, tt().weak_text, caret);
    right -= 6;
  }
  if (row.removed > 0) {
    const std::string t = fmt::format("-{}", row.removed);
    right -= text_width(body_font(), size, t);
    paint_text(dl, body_font(), size, right, y, kStatusRed, t);
    right -= 6;
  }
  if (row.added > 0) {
    const std::string t = fmt::format("+{}", row.added);
    right -= text_width(body_font(), size, t);
    paint_text(dl, body_font(), size, right, y, kStatusGreen, t);
    right -= 6;
  }
  // The glyph is 16 points high and centred: in a header of 18 points it starts 1 point down. The
  // text then starts 16 + 6 = 22 points from the left edge.
  ImGui::SetCursorScreenPos(ImVec2(hit.rect.x0, hit.rect.y0 + (height - 16) / 2));
  draw_status_glyph(tool_row_glyph(row.kind), colour);
  float x = hit.rect.x0 + 16 + 6;
  if (!row.verb.empty()) {
    paint_text(dl, body_font(), size, x, y, colour, row.verb);
    x += text_width(body_font(), size, row.verb) + 6;
  }
  // `right` has by now moved left past the caret and the counts, gaps included, so the target
  // takes what remains after the verb. The floor of 8 points keeps the width positive, in which
  // case fit_text may return the bare ellipsis.
  const std::string target = fit_text(body_font(), size, row.target, std::max(right - x, 8.0f));
  paint_text(dl, body_font(), size, x, y, colour, target);
  const float tw = text_width(body_font(), size, target);
  if (row.underline) {
    const float uy = y + ImGui::GetTextLineHeight() - 1;
    dl.AddLine(ImVec2(x, uy), ImVec2(x + tw, uy), im_colour(colour), 1);
  }
  // The full target is offered only when it was cut. It goes through "%s" because a path or
  // command may itself contain percent signs.
  if (target != row.target && ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + tw, y + height)))
    show_tooltip("%s", row.target.c_str());
  // Drawing the glyph moved the cursor, so it is set to the header's lower edge for whatever
  // follows.
  ImGui::SetCursorScreenPos(ImVec2(hit.rect.x0, hit.rect.y1));
  // The label names the row for the item probe. Verb "Read" and target "a.txt" give "compact
  // row:Read a.txt". With 3 added and none removed it ends in " +3 -0", although the painted row
  // leaves out the zero.
  if (item_probe_on()) {
    const std::string verb = row.verb.empty() ? std::string() : row.verb + " ";
    std::string counts;
    if (row.added || row.removed) counts = fmt::format(" +{} -{}", row.added, row.removed);
    probe_rect(fmt::format("compact row:{}{}{}{}", verb, row.target, counts, row.failed ? " (failed)" : ""),
               hit.rect);
  }
  // The flip comes after the header is painted: the body appears in this frame, while the caret
  // still shows the old state. The repaint request brings the frame that corrects it.
  if (row.has_result && hit.clicked) {
    open = !open;
    request_repaint_after(0);
  }
  if (open && row.has_result) {
    vspace(4);
    // A result marked as an error body is sent to the general card whatever the tool is, so that
    // an error message is not parsed as a diff or as shell output.
    switch (row.error_body ? ToolRowKind::Other : tool_row_kind(tool.name)) {
      case ToolRowKind::Edit:
        show_edit_body(tool, row_id, ctx);
        break;
      case ToolRowKind::Shell:
        show_shell_body(tool, row_id);
        break;
      default:
        show_result_body(tool, key, ctx);
        break;
    }
    vspace(6);
  } else {
    vspace(2);
  }
  store_open(row_id, open);
}

// ---- timeline pieces ---------------------------------------------------------------------

Rgba focus_accent() {
  // The window background blended 58 percent of the way to the status green. Adding 0.5 before the
  // cast rounds to the nearest step: 0.5 * 255 + 0.5 gives 128, where plain truncation gives 127.
  // Alpha is forced to 255, so a translucent window still yields an opaque base colour.
  const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  const Rgba fill =
      Rgba{static_cast<std::uint8_t>(bg.x * 255 + 0.5f), static_cast<std::uint8_t>(bg.y * 255 + 0.5f),
           static_cast<std::uint8_t>(bg.z * 255 + 0.5f), 255};
  return lerp_color(fill, kStatusGreen, 0.58f);
}

// The exit value is compared as text, so anything other than exactly "0" counts as a failure. One
// failed job among several is enough, and a text without job notices does not fail.
bool notice_failed(const TranscriptItem& item) {
  if (item.role == TurnRole::Error) return true;
  for (const BackgroundJobNotice& n : parse_background_job_notices(item.text)) {
    if (n.exit != "0") return true;
  }
  return false;
}

}  // namespace

// ---- compact rows and groups ---------------------------------------------------------------

void show_compact_tool_rows(const std::vector<const TranscriptItem*>& tools, FocusRowContext& ctx) {
  PinWidth pin(std::max(avail_width(), 1.0f));
  for (const TranscriptItem* item : tools) {
    // Null entries and items without a tool are skipped here, which is the condition
    // show_compact_row relies on.
    if (item && item->tool) show_compact_row(*item, ctx);
  }
}

void show_focus_group(const ActivityRow& segment, const std::vector<TranscriptItem>& transcript,
                      bool static_counts, FocusRowContext& ctx) {
  const float width = std::max(avail_width(), 1.0f);
  PinWidth pin(width);
  ImGuiStyle& style = ImGui::GetStyle();
  // The spacing is changed in the global ImGui style and put back on the function's last line. An
  // early return in between would leave 8 points of spacing for everything drawn afterwards.
  const float spacing = style.ItemSpacing.y;
  style.ItemSpacing.y = 8;
  std::vector<const TranscriptItem*> calls;
  // The segment's end is clamped, so indices past the present transcript are not read.
  const std::size_t end = std::min(segment.end, transcript.size());
  // Collects what the opened list shows: finished calls, without LoadTools. A running call is left
  // out until its status changes.
  for (std::size_t i = segment.start; i < end; ++i) {
    const TranscriptItem& item = transcript[i];
    if (item.role == TurnRole::Tool && item.tool && tool_status(*item.tool) != ToolStatus::Running &&
        item.tool->name != "LoadTools")
      calls.push_back(&item);
  }
  // The number in the header is worked out apart from the list and may differ from its length. The
  // larger source wins: a stored count of 3 against a recount of 5 shows 5.
  const std::uint64_t n =
      std::max<std::uint64_t>(segment.tool_count, focus_group_calls(transcript, segment.start, end));

  ImGui::PushID("focus_group");
  ImGui::PushID(static_cast<int>(segment.start));
  ImGui::PushID(static_cast<int>(segment.end));
  const ImGuiID group_id = ImGui::GetID("group");
  const ImGuiID head = ImGui::GetID("head");
  const ImGuiID children = ImGui::GetID("children");
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  // The count's memory is keyed by the start alone, while the ids above also include the end. When
  // a group gains calls at its end, the memory is therefore still found and the change can be
  // animated from it.
  ImGui::PushID("focus_group_n");
  ImGui::PushID(static_cast<int>(segment.start));
  const ImGuiID memory_id = ImGui::GetID("count");
  ImGui::PopID();
  ImGui::PopID();
  bool open = stored_open(group_id);

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (const std::optional<Rect> wash = hovered_last_frame(head))
    dl.AddRectFilled(im_min(*wash), im_max(*wash), im_colour(scale_color(tt().selection_bg, 0.18f)), 4);
  const Rgba colour = segment.needs_attention ? kStatusRed : tt().weak_text;

  // The kept memory is copied, advanced by one step and stored again; a group seen for the first
  // time starts from the default values. The step must run once per frame, as it is handed the
  // current time.
  FocusGroupMemory memory;
  if (const FocusGroupMemory* kept = view_record<FocusGroupMemory>(memory_id)) memory = *kept;
  const FocusGroupLook look = step_focus_group(memory, n, ImGui::GetTime(), static_counts);
  view_memory_put(memory_id, memory);
  // Without this request the animation would stand still until some input caused the next frame.
  if (look.animating) request_repaint_after(0);

  const float height = std::max(ImGui::GetTextLineHeight(), 18.0f);
  const HeaderHit hit = header_hit(head, height);
  const float size = body_size();
  const float y = hit.rect.y0 + (height - ImGui::GetTextLineHeight()) / 2;
  // The glyph, then the label up to the count area, then the count area
  // right to left.
  ImGui::SetCursorScreenPos(ImVec2(hit.rect.x0, hit.rect.y0 + (height - 16) / 2));
  float left = hit.rect.x0;
  // The two glyphs take their room differently: the attention sign is text with a measured width,
  // the other a drawn icon of 16 points.
  if (segment.needs_attention) {
    paint_text(dl, body_font(), size, left, y, colour, kAttentionGlyph);
    left += text_width(body_font(), size, kAttentionGlyph) + 6;
  } else {
    draw_status_glyph(focus_group_glyph(transcript, segment.start, end), colour);
    left += 16 + 6;
  }
  // The room kept for the count depends on whether an increase is being shown. In a header 300
  // points wide with a reserve of 60, the split lies at 240 and the label ends at 236; with the
  // icon in front that leaves 236 - 22 = 214 points for the label.
  const float split = std::max(hit.rect.x1 - focus_count_reserve(look.delta), left);
  const float label_end = std::max(split - 4, left);
  const std::string shown_label = fit_text(body_font(), size, segment.label, label_end - left);
  paint_text(dl, body_font(), size, left, y, tt().weak_text, shown_label);
  float right = hit.rect.x1;
  const char* caret = open ? kCaretOpen : kCaretClosed;
  right -= text_width(body_font(), size, caret);
  paint_text(dl, body_font(), size, right, y, tt().weak_text, caret);
  right -= 6;
  const std::string count = focus_action_count(look.shown);
  right -= text_width(body_font(), size, count);
  paint_text(dl, body_font(), size, right, y, look.green_count ? kStatusGreen : tt().weak_text, count);
  right -= 6;
  if (look.delta != 0) {
    const std::string delta = fmt::format("+{}", look.delta);
    right -= text_width(body_font(), size, delta);
    paint_text(dl, body_font(), size, right, y, kStatusGreen, delta);
  }
  // Painted after the texts, so it lies over them and has to stay faint: a glow of 0.5 scales the
  // green by 0.08.
  if (look.glow > 0)
    dl.AddRectFilled(im_min(hit.rect), im_max(hit.rect),
                     im_colour(scale_color(kStatusGreen, look.glow * 0.16f)), 4);
  ImGui::SetCursorScreenPos(ImVec2(hit.rect.x0, hit.rect.y1));
  if (item_probe_on()) {
    probe_rect(fmt::format("focus group:{}", segment.label), hit.rect);
    probe_rect(fmt::format("focus group count:{}", count), hit.rect);
    probe_rect(fmt::format("focus group label area:{}", static_cast<int>(hit.rect.x1 - label_end)), hit.rect);
  }
  if (hit.clicked) {
    open = !open;
    request_repaint_after(0);
  }
  if (open) {
    vspace(4);
    const float w = std::max(width - 4, 1.0f);
    {
      FramedGroup frame(body_frame(w));
      // The list is short (a group of one stretch of work); it scrolls
      // inside its own child only beyond 240 points.
      const float estimate = static_cast<float>(calls.size()) * (height + 10);
      push_salt(children);
      const bool scrolls = estimate > 240;
      if (scrolls) ImGui::BeginChild("list", ImVec2(std::max(avail_width(), 1.0f), 240), false);
      show_compact_tool_rows(calls, ctx);
      // EndChild is due whenever BeginChild was called, whatever that returned, and the salt is
      // popped only after it so that the id stack is unwound in order.
      if (scrolls) ImGui::EndChild();
      ImGui::PopID();
    }
  }
  store_open(group_id, open);
  style.ItemSpacing.y = spacing;
}

// ---- specialist report -----------------------------------------------------------------------

void show_specialist_report_row(const TranscriptItem& item, const std::vector<Agent>* roster,
                                std::optional<std::pair<std::string, std::string>>& report,
                                const std::map<std::string, TextureRef>* portraits) {
  if (!item.tool) return;
  const TurnTool& tool = *item.tool;
  const std::string summary = tool.summary.empty() ? tool_title(item) : tool.summary;
  const std::string role = delegate_target_name(summary);
  // A result that is blank after trimming is replaced by the summary, so the opened report has
  // that text to show.
  const std::string body = trim_unicode(tool.result).empty() ? summary : tool.result;
  const Agent* specialist = nullptr;
  if (roster) {
    // The parser yields an index into the roster. The pointer taken from it holds for this call,
    // during which the roster is not changed.
    if (const auto at = parse_delegate_title(summary, *roster)) specialist = &(*roster)[*at];
  }
  const float width = std::max(avail_width(), 1.0f);
  PinWidth pin(width);
  ImGui::PushID("specialist_report");
  ImGui::PushID(focus_action_key(tool).c_str());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("avatar", ImVec2(22, 22));
  const bool hovered = ImGui::IsItemHovered();
  probe_last_item(fmt::format("{} report", role));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 centre(at.x + 11, at.y + 11);
  // The avatar has three forms: a portrait when one is uploaded, the class glyph on the
  // specialist's colour when the name is in the roster, and otherwise a letter on green. A
  // portrait entry with texture id 0 counts as missing and falls through to the second form.
  const TextureRef* portrait = nullptr;
  if (specialist && portraits) {
    if (const auto it = portraits->find(specialist->id); it != portraits->end() && it->second.id != 0)
      portrait = &it->second;
  }
  if (portrait) {
    dl.AddImageRounded(texture_id(*portrait), at, ImVec2(at.x + 22, at.y + 22), ImVec2(0, 0), ImVec2(1, 1),
                       IM_COL32_WHITE, 5);
    probe_rect("specialist portrait:" + specialist->display_name, Rect{at.x, at.y, at.x + 22, at.y + 22});
  } else if (specialist) {
    // A colour that cannot be parsed becomes a mid grey instead of leaving the avatar without a
    // fill.
    const Rgba fill = parse_hex_color(specialist->color).value_or(rgb(160, 160, 160));
    dl.AddRectFilled(at, ImVec2(at.x + 22, at.y + 22), im_colour(fill), 5);
    // The table has five glyphs, so the class is limited to index 4; a class value of 7 would show
    // the last glyph and not read past the table.
    const auto cls = static_cast<std::size_t>(specialist->agent_class);
    paint_text_centred(dl, body_font(), 12.1f, centre, im_colour(rgb(255, 255, 255)),
                       kClassGlyphs[std::min<std::size_t>(cls, 4)]);
  } else {
    dl.AddRectFilled(at, ImVec2(at.x + 22, at.y + 22), im_colour(kStatusGreen), 5);
    std::string letter = unicode_upper(utf8_cut(role, 1));
    if (letter.empty()) letter = "S";
    paint_text_centred(dl, body_font(), 11, centre, im_colour(rgb(4, 18, 10)), letter);
  }
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip("%s report", role.c_str());
  }
  // The strings are copied into the result, so the caller may keep it after the transcript
  // changes. Without a click the parameter is left as it was.
  if (clicked) report = std::make_pair(role, body);
  ImGui::SameLine(0, 8);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 30, at.y + (22 - ImGui::GetTextLineHeight()) / 2));
  TextStyle s = weak_style(true);
  s.wrap = Wrap::Truncate;
  label(fmt::format("{} finished a report", role), s);
  // A line of text can be lower than the avatar, so the cursor is moved to at least 22 points
  // below the top. The empty item then makes ImGui count that position in the layout.
  ImGui::SetCursorScreenPos(ImVec2(at.x, std::max(ImGui::GetCursorScreenPos().y, at.y + 22)));
  ImGui::Dummy(ImVec2(1, 0));
  ImGui::PopID();
  ImGui::PopID();
}

// ---- recap ------------------------------------------------------------------------------------

void show_recap_header(std::size_t n) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::max(avail_width(), 1.0f);
  TextStyle title = strong_style(true);
  title.wrap = Wrap::None;
  label("CONVERSATION RECAP", title);
  ImGui::SameLine(0, 8);
  TextStyle count = weak_style(true);
  count.wrap = Wrap::None;
  label(fmt::format("{} prompts", n), count);
  const std::string_view hint = "Select a prompt, then open its source";
  // The hint is aligned to the right edge but may not run into the count. In a row of 600 points
  // starting at 0, a hint of 200 begins at 400, unless the count ends beyond 392; then it begins 8
  // points after the count.
  const float hw = text_width(body_font(), small_size(), hint);
  ImGui::SameLine(0, 0);
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x + w - hw, ImGui::GetCursorScreenPos().x + 8), at.y));
  label(hint, count);
}

// Draws the half-open range from `first` to `end`. Ids, selection and the reported action all use
// the index into the full `rows`, so they stay the same when the caller shifts the range.
void show_recap_rows(const std::vector<RecapRow>& rows, std::size_t first, std::size_t end,
                     std::optional<std::size_t> selected,
                     std::optional<ConversationViewInput::RecapAction>& action) {
  end = std::min(end, rows.size());
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (std::size_t i = first; i < end; ++i) {
    const RecapRow& row = rows[i];
    ImGui::PushID(static_cast<int>(i));
    const float w = std::max(avail_width(), 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("card", ImVec2(w, 86));
    const bool hovered = ImGui::IsItemHovered();
    probe_last_item(fmt::format("recap row:{}", row.prompt_line));
    const ImVec2 br(at.x + w, at.y + 86);
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      dl.AddRectFilled(at, br, im_colour(scale_color(tt().selection_bg, 0.22f)), 5);
    }
    // An empty optional never equals an index, so without a selection no card gets the outline.
    const bool is_selected = selected == i;
    if (is_selected) {
      // A theme may leave the selection stroke fully transparent; the selection background then
      // stands in so that the outline can be seen.
      const Rgba stroke = tt().selection_stroke.a ? tt().selection_stroke : tt().selection_bg;
      dl.AddRect(ImVec2(at.x + 1, at.y + 1), ImVec2(br.x - 1, br.y - 1), im_colour(stroke), 5, 0, 1.5f);
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 6));
    {
      // Eight points are kept free on both sides. The truncated labels inside take their limit
      // from this width, so it must cover the whole group.
      PinWidth inner(std::max(w - 16, 1.0f));
      ImGui::BeginGroup();
      if (row.source == 1) {
        draw_status_pill("FOLDED", tt().weak_text, tt().dark);
        ImGui::SameLine(0, 6);
      }
      TextStyle title = strong_style();
      title.wrap = Wrap::Truncate;
      label(row.prompt_line, title);
      vspace(3);
      TextStyle reply = weak_style(true);
      reply.wrap = Wrap::Truncate;
      // The reply shown is not counted among the updates: three replies read as the reply line
      // followed by "(+2 updates)".
      std::string line;
      if (row.reply_line.empty())
        line = "Awaiting a human-facing response";
      else if (row.reply_count > 1)
        line = fmt::format("{} (+{} updates)", row.reply_line, row.reply_count - 1);
      else
        line = row.reply_line;
      label(line, reply);
      ImGui::EndGroup();
    }
    if (clicked) action = ConversationViewInput::RecapAction{i, false};
    if (is_selected) {
      ImGui::SetCursorScreenPos(ImVec2(br.x - 118, br.y - 28));
      if (ImGui::Button("Open in timeline", ImVec2(110, 22)))
        action = ConversationViewInput::RecapAction{i, true};
      probe_last_item("Open in timeline");
    }
    // The contents have moved the cursor, so it returns to the card's top and an item of the full
    // size is placed. This makes each card take up the same 86 points whatever it holds.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(w, 86));
    ImGui::PopID();
  }
}

// ---- small conversation rows ----------------------------------------------------------------

void show_timeline_collapse_row(std::uint64_t hidden, std::uint64_t total, bool show_all,
                                std::optional<bool>& action) {
  if (hidden == 0) return;
  {
    FramedGroup frame(FrameStyle{{}, 0, tt().faint_bg, 10, 10, 6, 6, 4});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = std::max(avail_width(), 1.0f);
    TextStyle s = weak_style(true);
    s.wrap = Wrap::None;
    const std::string text = timeline_collapse_text(hidden, total, show_all);
    label(text, s);
    probe_last_item("collapse notice:" + text);
    const char* choice = show_all ? "Collapse" : "Expand";
    // The width is needed before the button exists in order to align it: in a row of 400 points a
    // button of 60 starts at 340.
    const float bw = text_width(body_font(), small_size(), choice) + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SetCursorScreenPos(ImVec2(at.x + w - bw, at.y));
    // The action holds the wanted state and not a request to toggle: with everything shown the
    // button reads "Collapse" and a click yields false. It stays untouched without a click.
    if (ImGui::SmallButton(choice)) action = !show_all;
    probe_last_item(choice);
  }
  vspace(6);
}

void show_hook_row(const TranscriptItem& item) {
  const HookStatus status = item.hook_status.value_or(HookStatus::Other);
  const Rgba colour = hook_status_colour(status);
  const std::string name = item.hook_event.value_or(std::string("Hook"));
  const std::string detail = item.hook_detail.value_or(item.text);
  {
    FramedGroup frame(FrameStyle{hook_frame_stroke(colour), 1, tt().faint_bg, 8, 8, 5, 5, 5});
    PinWidth pin(std::max(avail_width(), 1.0f));
    const float x0 = ImGui::GetCursorScreenPos().x;
    draw_status_glyph(7, colour);
    ImGui::SameLine(0, 6);
    TextStyle head = small_style(colour);
    head.wrap = Wrap::None;
    label(fmt::format("{} hook", name), head);
    ImGui::SameLine(0, 6);
    draw_status_pill(hook_status_label(status), colour, tt().dark);
    if (item_probe_on())
      probe_last_item(fmt::format("hook row:{} hook:{}:{}", name, hook_status_label(status),
                                  fmt::format("{},{},{}", colour.r, colour.g, colour.b)));
    // The detail starts again at the frame's inner left edge, below the glyph, heading and pill
    // that share the first line.
    ImGui::SetCursorScreenPos(ImVec2(x0, ImGui::GetCursorScreenPos().y));
    TextStyle d = weak_style(true);
    label(detail, d);
  }
  vspace(6);
}

void show_timeline_prompt_bubble(const TranscriptItem& item, Rgba text_colour,
                                 std::optional<ImagePreviewRequest>& image_request) {
  PinWidth pin(std::max(avail_width(), 1.0f));
  if (!item.text.empty()) {
    label(item.text, body_style(text_colour));
    probe_prompt_text(item.text);
  }
  if (!item.images.empty()) {
    vspace(6);
    std::vector<ImageAttachment> images;
    images.reserve(item.images.size());
    // The images carry no names of their own, so they are numbered by position from 1: the first
    // is "image-1".
    for (std::size_t i = 0; i < item.images.size(); ++i)
      images.push_back({"image-" + std::to_string(i + 1), item.images[i]});
    const ChipActions a = show_image_chips(images, false);
    // Written only when a chip asked for a preview, so a request raised by another prompt in the
    // same frame is not erased.
    if (a.image_preview) image_request = a.image_preview;
  }
}

// `x` decides which shapes exist and how strong they are. Once none are left the function returns
// before asking for a frame, which ends the chain of repaints.
void paint_focus_glow(ImDrawList& dl, const Rect& rect, Rgba colour, float x) {
  const std::vector<GlowShape> shapes = focus_glow_shapes(rect, x);
  if (shapes.empty()) return;
  for (const GlowShape& s : shapes) {
    const ImU32 c = im_colour(scale_color(colour, s.strength));
    // A shape with a stroke width is an outline; one without is a filled rectangle.
    if (s.stroke > 0)
      dl.AddRect(im_min(s.rect), im_max(s.rect), c, s.radius, 0, s.stroke);
    else
      dl.AddRectFilled(im_min(s.rect), im_max(s.rect), c, s.radius);
  }
  request_repaint_after(16);
}

// ---- files touched ------------------------------------------------------------------------------

void show_files_touched(float width, const std::vector<EditTallyEntry>& files,
                        std::optional<std::string>& reveal, std::optional<std::string>& diff) {
  width = std::max(width, 1.0f);
  PinWidth pin(width);
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  for (const EditTallyEntry& f : files) {
    added += f.added;
    removed += f.removed;
  }
  TextStyle head = strong_style(true);
  head.wrap = Wrap::None;
  label(fmt::format("{}  Files touched", kFilesGlyph), head);
  ImGui::SameLine(0, 6);
  TextStyle count = weak_style(true);
  count.wrap = Wrap::None;
  label(fmt::format("{} files", files.size()), count);
  if (added != 0 || removed != 0) {
    ImGui::SameLine(0, 6);
    TextStyle totals = strong_style(true);
    totals.colour = rgb(242, 193, 78);
    totals.wrap = Wrap::None;
    label(fmt::format("+{} -{}", added, removed), totals);
    probe_last_item(fmt::format("files touched totals:+{} -{}", added, removed));
    if (ImGui::IsItemHovered()) show_tooltip("Approximate lines changed by this run's edit previews");
  }
  vspace(4);
  // No chip may be wider than the area less 2 points, but a chip is allowed 48 points even in a
  // narrower one.
  const float chip_w = std::max(width - 2, 48.0f);
  const std::size_t limit = files_touched_name_limit(width);
  const float x0 = ImGui::GetCursorScreenPos().x;
  float x = x0;
  float y = ImGui::GetCursorScreenPos().y;
  float row_h = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const EditTallyEntry& f = files[i];
    const std::string name = files_touched_name(f.path, limit);
    const std::string counts = fmt::format("+{} -{}", f.added, f.removed);
    const float name_w = text_width(body_font(), small_size(), name);
    const float counts_w = text_width(body_font(), small_size(), counts) + 8;
    // A name of 100 points and counts of 40 give 100 + 4 + (40 + 8) + 12 = 164 points, unless the
    // limit is smaller.
    const float w = std::min(name_w + 4 + counts_w + 12, chip_w);
    const float h = ImGui::GetTextLineHeight() + 6;
    // The check on `x` lets the first chip of a line stay where it is even when it is too wide;
    // otherwise it would leave an empty line above it. In an area of 300 points, a chip of 164
    // puts the next one at 170, and as 170 + 164 exceeds 300, that one starts a new line.
    if (x > x0 && x + w > x0 + width) {
      x = x0;
      y += row_h + 5;
      row_h = 0;
    }
    // Two paths can shorten to the same name, so the ids come from the index.
    ImGui::PushID(static_cast<int>(i));
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), im_colour(tt().faint_bg), 5);
    dl.AddRect(ImVec2(x, y), ImVec2(x + w, y + h), im_colour(scale_color(tt().widget_stroke, 0.65f)), 5, 0,
               1);
    ImGui::SetCursorScreenPos(ImVec2(x + 6, y + 3));
    const bool name_clicked = ImGui::InvisibleButton("name", ImVec2(std::max(name_w, 1.0f), h - 6));
    probe_last_item("files touched chip:" + name);
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("Open and reveal %s", f.path.c_str());
    }
    paint_text(dl, body_font(), small_size(), x + 6, y + 3, tt().hyperlink, name);
    // The full path is reported, not the shortened name on the chip; the same holds for the diff
    // request below.
    if (name_clicked) reveal = f.path;
    ImGui::SetCursorScreenPos(ImVec2(x + 6 + name_w + 4, y + 3));
    const bool counts_clicked = ImGui::InvisibleButton("counts", ImVec2(counts_w, h - 6));
    probe_last_item("files touched diff:" + name);
    if (ImGui::IsItemHovered()) show_tooltip("Open diff for %s", f.path.c_str());
    // A tie counts as growth: "+2 -2" is shown in green.
    const Rgba tone = f.added >= f.removed ? rgb(96, 200, 120) : rgb(224, 112, 112);
    paint_text(dl, body_font(), small_size(), x + 6 + name_w + 8, y + 3, tone, counts);
    if (counts_clicked) diff = f.path;
    ImGui::PopID();
    x += w + 6;
    row_h = std::max(row_h, h);
  }
  // The chips were placed by hand, so the cursor returns to the start of the last line and an item
  // as high as that line closes the layout. Without files its height is 0.
  ImGui::SetCursorScreenPos(ImVec2(x0, y));
  ImGui::Dummy(ImVec2(width, row_h));
}

void show_files_touched_card(const std::vector<EditTallyEntry>& files, std::optional<std::string>& reveal,
                             std::optional<std::string>& diff) {
  if (files.empty()) return;
  vspace(2);
  // The margins are taken off twice, once outside the frame and once inside: 400 free points give
  // a card of 384 and contents of 368.
  const float width = std::max(avail_width() - 16, 1.0f);
  {
    FramedGroup frame(outlined_frame(scale_color(tt().widget_stroke, 0.55f),
                                     scale_color(tt().extreme_bg, 0.35f), 8, 6, 6, width));
    show_files_touched(std::max(width - 16, 1.0f), files, reveal, diff);
  }
  vspace(4);
}

// ---- the focus view ------------------------------------------------------------------------------

namespace {

// What the rows of one frame share. The references point at data that show_focus_view holds during
// its call, so the struct must not outlive it. `tail` says that a live line follows the last row,
// and `ctx` collects an open request from the rows.
struct FocusDraw {
  ConversationViewInput& in;
  const std::vector<TranscriptItem>& items;
  const std::vector<FocusRow>& rows;
  // Whether each row is a prompt row: where the rail's segments end.
  const std::vector<bool>& prompt_rows;
  bool tail = false;
  FocusRowContext ctx;
};

// Whether the row stands for the tool call `id`: one of an activity
// group's calls, or a report row's delegation.
bool focus_row_holds_tool(const FocusRow& row, const std::vector<TranscriptItem>& items, const std::string& id) {
  // An empty id matches nothing; without this check it would match calls that have no id
  // themselves.
  if (id.empty()) return false;
  const std::size_t start = row.kind == FocusRowKind::Activity ? row.activity.start : row.index;
  const std::size_t end = row.kind == FocusRowKind::Activity ? row.activity.end : row.index + 1;
  if (row.kind != FocusRowKind::Activity && row.kind != FocusRowKind::Delegate) return false;
  // The range is half-open and also bounded by the transcript. A report row is treated as a range
  // of one item.
  for (std::size_t i = start; i < end && i < items.size(); ++i) {
    if (items[i].tool && items[i].tool->id == id) return true;
  }
  return false;
}

// An index past the end is no prompt row, which lets the caller ask about the row after the last.
bool user_row(const std::vector<FocusRow>& rows, std::size_t i) {
  return i < rows.size() && rows[i].kind == FocusRowKind::User;
}

void draw_focus_row(FocusDraw& d, std::size_t i, float width) {
  const FocusRow& row = d.rows[i];
  const std::size_t n = d.rows.size();
  // The prompts divide the rail into segments. Whether a live tail follows matters too, because
  // the last row may then not be the end of its segment.
  const TimelineRowPosition position = timeline_row_position(d.prompt_rows, i, d.tail);
  const bool first = position.is_first;
  const bool last = position.ends_segment;
  ImGui::PushID(static_cast<int>(focus_row_key(row)));
  if (row.kind == FocusRowKind::User) {
    vspace(6);
    Rect rect;
    {
      FramedGroup frame(FrameStyle{tt().widget_stroke, 1, tt().faint_bg, 11, 11, 9, 9, 8});
      show_timeline_prompt_bubble(d.items[row.index], tt().text, d.in.message_action);
      // The frame is closed by hand because its rectangle is read before the scope ends.
      frame.end();
      rect = frame.rect();
    }
    probe_rect(fmt::format("focus prompt {}", row.index), rect);
    // A prompt the navigator jumped to comes into view and glows.
    if (d.in.scroll_target == row.index) {
      // ImGui expects a position relative to the window, so the window's own is subtracted. The
      // ratio 0.1 puts the prompt's top a tenth of the way down the visible height.
      ImGui::SetScrollFromPosY(rect.y0 - ImGui::GetWindowPos().y, 0.1f);
      // Tells the caller that the jump was carried out, since the target may lie in a row that is
      // not drawn in a given frame.
      d.in.scroll_target_drawn = true;
    }
    if (d.in.highlight_target == row.index) {
      const Rgba colour = tt().selection_stroke.a ? tt().selection_stroke : tt().selection_bg;
      paint_focus_glow(*ImGui::GetWindowDrawList(), rect, colour,
                       std::clamp(d.in.highlight_fade, 0.0f, 1.0f));
      d.in.highlight_drawn = true;
    }
    vspace(10);
    // The stub of rail below a prompt is painted only if something hangs from it: a following row
    // that is no prompt, or the live tail after the last row. Two prompts in succession stay
    // unconnected.
    if ((i + 1 < n && !user_row(d.rows, i + 1)) || (i + 1 == n && d.tail))
      paint_timeline_rail(*ImGui::GetWindowDrawList(), rect.x0 + 11, rect.y1 - 1, rect.y1 + 12);
    ImGui::PopID();
    return;
  }
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(top.x + kRailLane, top.y));
  Rgba node = focus_accent();
  {
    PinWidth pin(std::max(width - kRailLane, 1.0f));
    ImGui::BeginGroup();
    switch (row.kind) {
      case FocusRowKind::Assistant: {
        const bool revealing = d.in.revealing_item == row.index;
        // Used when the caller supplies no markdown state. It lives for this one row and frame, so
        // nothing stored in it carries over.
        MarkdownState fallback;
        focus_finding_frame(d.items, row.index, revealing, d.in.still,
                            d.in.markdown ? *d.in.markdown : fallback, d.in.file_index, d.in.message_action);
        // The live colour goes to the last row of a running conversation when no tail is shown;
        // with a tail below, the row keeps the normal accent.
        if (d.in.running && !d.tail && i + 1 == n) node = tt().signals.live;
        break;
      }
      case FocusRowKind::Activity:
        show_focus_group(row.activity, d.items, d.in.static_counts, d.ctx);
        if (row.activity.needs_attention) node = kStatusRed;
        break;
      case FocusRowKind::Notice: {
        const TranscriptItem& item = d.items[row.index];
        if (item.role == TurnRole::Note && item.hook_status)
          show_hook_row(item);
        else
          show_conversation_notice(d.in, row.index, item,
                                   [&] { return run_touched_files(d.items, row.index); });
        if (notice_failed(item)) node = kStatusRed;
        break;
      }
      case FocusRowKind::Delegate: {
        const TranscriptItem& item = d.items[row.index];
        show_specialist_report_row(item, d.in.roster, d.in.report_action, d.in.portraits);
        if (item.tool && tool_status(*item.tool) == ToolStatus::Failed) node = kStatusRed;
        break;
      }
      // Prompts have returned above; the case is listed so that the switch covers each kind.
      case FocusRowKind::User:
        break;
    }
    ImGui::EndGroup();
  }
  // The last item is the group just closed, so its lower edge is that of the whole contents. At
  // least one point of height is kept for a row that drew nothing.
  const float bottom = std::max(ImGui::GetItemRectMax().y, top.y + 1);
  const float h = bottom - top.y;
  const float node_y = timeline_node_y(top.y, h);
  // Within a segment the rail runs 8 points past the row at both ends, to meet the neighbours
  // across the gap: a row from 100 to 140 gets a rail from 92 to 148. At the segment's first or
  // last row it stops at the node.
  paint_node_marker(*ImGui::GetWindowDrawList(), node, top.x + kRailLane / 2, node_y,
                    first ? node_y : top.y - 8, last ? node_y : bottom + 8);
  // A tool call another view pointed at (a file's history, a phone) comes
  // into view, and glows while its highlight lasts.
  const Rect rect{top.x, top.y, top.x + width, bottom};
  if (d.in.tool_focus_id && focus_row_holds_tool(row, d.items, *d.in.tool_focus_id)) {
    ImGui::SetScrollFromPosY(rect.y0 - ImGui::GetWindowPos().y, 0.1f);
    // Reports which call was scrolled to, so that the caller can tell the request has been met.
    d.in.focused_tool_id = *d.in.tool_focus_id;
  }
  if (d.in.tool_highlight_id && focus_row_holds_tool(row, d.items, *d.in.tool_highlight_id)) {
    paint_focus_glow(*ImGui::GetWindowDrawList(), rect, tt().selection_bg,
                     std::clamp(d.in.highlight_fade, 0.0f, 1.0f));
    d.in.highlight_drawn = true;
    probe_rect("focus tool highlight", rect);
  }
  // The contents may leave the cursor anywhere, so it is set to the measured bottom before the gap
  // of 12 points. The height that show_focus_view records for the row includes this gap.
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  ImGui::Dummy(ImVec2(1, 12));
  probe_rect(fmt::format("focus row {}", i), rect);
  ImGui::PopID();
}

}  // namespace

// The visible range is given in the cursor's vertical coordinates within the window, which is why
// the rows' top is subtracted from it below. Without a transcript nothing is drawn and the input
// stays untouched.
void show_focus_view(ConversationViewInput& in, float visible_top, float visible_bottom) {
  if (!in.transcript) return;
  const std::vector<TranscriptItem>& items = in.transcript->items();
  // Stands in when the caller keeps no cache. Heights measured into it are lost on return, so the
  // next frame starts again without them.
  FocusRowsCache fallback;
  FocusRowsCache& cache = in.focus_cache ? *in.focus_cache : fallback;
  const float width = std::max(avail_width(), 1.0f);
  // The order matters: the rows are brought up to date first, then the layout is prepared for this
  // width and text style, and only then may the prompt flags and offsets be read.
  const std::vector<FocusRow>& rows = focus_rows(cache, *in.transcript);
  prepare_focus_layout(cache, items, width, text_style_key());

  // The first source with something to say wins: live progress, then the background task, then the
  // connecting text. A background task can show a tail even when the conversation is not running.
  std::optional<std::string> tail;
  if (in.running) tail = live_progress_phrase(items);
  if (!tail && in.background_task_line) tail = *in.background_task_line;
  if (!tail && in.running && in.waiting_for_first_event) tail = std::string("Connecting to the agent\u2026");

  FocusDraw d{in, items, rows, cache.prompt_rows, tail.has_value(), {}};
  d.ctx.markdown = in.markdown;
  d.ctx.file_index = in.file_index;

  const float rows_top = ImGui::GetCursorPosY();
  // The prompt a jump or highlight names is drawn wherever it lies.
  std::optional<std::size_t> forced;
  // A jump goes before a highlight, and a tool is considered only if neither names a prompt. The
  // row must be forced into the window because scrolling to it happens while it is drawn; a target
  // outside the visible range would otherwise never be reached.
  if (const std::optional<std::size_t> target = in.scroll_target ? in.scroll_target : in.highlight_target) {
    for (std::size_t r = 0; r < rows.size() && !forced; ++r) {
      if (rows[r].kind == FocusRowKind::User && rows[r].index == *target) forced = r;
    }
  } else if (const std::optional<std::string>& id = in.tool_focus_id ? in.tool_focus_id : in.tool_highlight_id) {
    for (std::size_t r = 0; r < rows.size() && !forced; ++r) {
      if (focus_row_holds_tool(rows[r], items, *id)) forced = r;
    }
  }
  // Walks back from the end to find the last reply after the latest prompt, and gives up at that
  // prompt. Entry r + 1 of the offsets is the bottom of row r: with offsets 0, 40 and 100, row 1
  // ends 100 points below the rows' top. These offsets are from before this frame's measuring.
  for (std::size_t r = rows.size(); r-- > 0;) {
    if (rows[r].kind == FocusRowKind::User) break;
    if (rows[r].kind == FocusRowKind::Assistant && r + 1 < cache.offsets.size()) {
      // A reply still being revealed holds a height that is not yet its own.
      if (in.revealing_item != rows[r].index) in.last_reply_bottom = rows_top + cache.offsets[r + 1];
      break;
    }
  }
  const std::optional<RowWindow> window = visible_row_window(
      cache.offsets, visible_top - rows_top, visible_bottom - rows_top, overscan_points(in.running), forced);
  bool changed = false;
  if (window) {
    // The skipped rows are replaced by moving the cursor to the first row's offset, snapped to
    // 1/32 of a point: 10.04 becomes 321 / 32 = 10.03125.
    ImGui::SetCursorPosY(rows_top + std::round(cache.offsets[window->first] * 32) / 32);
    for (std::size_t r = window->first; r <= window->last; ++r) {
      const float start = ImGui::GetCursorPosY();
      draw_focus_row(d, r, width);
      ++in.rows_drawn;
      const bool revealing = rows[r].kind == FocusRowKind::Assistant && in.revealing_item == rows[r].index;
      const float measured = ImGui::GetCursorPosY() - start;
      // A reply still being revealed takes a separate path, as its height is not final. The `|=`
      // does not short-circuit, so the heights of later rows are still recorded after one has
      // changed.
      changed |= revealing ? hold_focus_row_height(cache, r, measured) : record_focus_row_height(cache, r, measured);
    }
    // An empty item stands for the rows below the window, so the scroll range covers the whole
    // conversation: with a total of 1000 and the cursor at 700, it is 300 high.
    const float rest = std::max(cache.offsets.back() - (ImGui::GetCursorPosY() - rows_top), 0.0f);
    if (rest > 0) ImGui::Dummy(ImVec2(1, rest));
  }
  // This frame was laid out with the old heights, so another one is needed to place the rows by
  // the new ones.
  if (changed) request_repaint_after(0);
  // Copied only when a row raised a request, so one already in the input is not cleared.
  if (d.ctx.pending_open_path) in.open_request = d.ctx.pending_open_path;
  if (tail) {
    perf_count("agent_tail");
    // Comes after the filler item, so the tail follows the end of the whole list and not the last
    // row drawn.
    show_live_tail(*tail, rows.empty(), in.still);
    in.tail_drawn = true;
  }
}

}  // namespace mossvane

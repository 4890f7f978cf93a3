/*
 * Turns a tool's result text into the matching card and holds the pieces that the cards share.
 * show_tool_result first splits off a caution frame or a mission note, then the remaining text is
 * routed to a card kind, and a switch calls the view for it. The routing is cached between frames
 * under a key from the card id, so each part of a result needs its own salted id. The drawing code
 * places the cursor by hand and changes global spacing, and must restore both. Clicks on files
 * travel out through an optional open request.
 */
#include "tool_cards/tool_cards.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/utf8.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/agent_badges.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/text_rules.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

namespace {

// A routing decision kept for the card id while the result keeps its
// length (results only grow while a call streams), with the JSON card's
// note or written-out lines. It holds no copy of the result: the card's
// text is a slice of it, kept as an offset and a length.
struct CachedRoute {
  std::size_t length = 0;
  // Compared on lookup together with the length, because the same text can route differently under
  // another tool name.
  std::string tool;
  // Shared, so the copy of this record handed out on every frame copies a pointer and not the
  // route.
  std::shared_ptr<const CardRoute> route;
  std::size_t text_offset = 0;
  std::size_t text_length = 0;
  // Only set for the JSON kind, and then either this or json_lines is filled, not both.
  std::optional<JsonNote> json_note;
  std::shared_ptr<const JsonLines> json_lines;
};

// Returns the route from view memory or works it out and stores it. The length stands in for the
// content, so a result that changes under the same id has to change its length too. The record is
// returned by value, and its shared pointers keep the route and lines alive while the card is
// drawn.
CachedRoute cached_route(std::uint64_t card_id, std::string_view tool, std::string_view text) {
  const ImGuiID key = plain_key("tool_card_route") ^ static_cast<ImGuiID>(card_id ^ (card_id >> 32));
  if (const CachedRoute* hit = view_record<CachedRoute>(key);
      hit && hit->length == text.size() && hit->tool == tool) {
    return *hit;
  }
  CachedRoute fresh;
  fresh.length = text.size();
  fresh.tool = std::string(tool);
  auto route = std::make_shared<CardRoute>(route_tool_card(tool, text));
  if (route->kind == CardKind::JsonResult) {
    // The note and the lines have to be made before the parsed value is dropped below. The lines
    // are only written out when there is no note, since the card shows one or the other.
    fresh.json_note = json_card_note(tool, *route->json);
    if (!fresh.json_note) fresh.json_lines = std::make_shared<const JsonLines>(json_card_lines(*route->json));
    route->json.reset();
  }
  // The routed text is the result or a part of it.
  const std::size_t at = text.find(route->text);
  // If the result is "note:abc" and the routed text is "abc", the offset is 5 and the length 3. A
  // routed text that does not occur in the result falls back to the whole result, and an empty one
  // gives offset 0 and length 0.
  fresh.text_offset = at == std::string_view::npos ? 0 : at;
  fresh.text_length = at == std::string_view::npos ? text.size() : route->text.size();
  // Only the slice is used from here on, so the cached route gives up its own text and asks for
  // the buffer to be released.
  route->text.clear();
  route->text.shrink_to_fit();
  fresh.route = std::move(route);
  view_memory_put(key, fresh);
  return fresh;
}

// Declared ahead because show_routed_card calls it, while the definition needs helpers that come
// further down.
void show_json_card_body(std::string_view tool, const std::optional<JsonNote>& note, const JsonLines* lines);

// A vertical scroll area at most `max_height` high and no taller than its
// content (as measured in the last frame; a change asks for one more frame).
void bounded_scroll_area(const char* id, float max_height, const std::function<void()>& body) {
  // The storage is fetched before the child window begins, so the height is read from and written
  // to the surrounding window. The key is a fixed name within the current id scope, so callers
  // push a salt of their own to keep two areas from sharing a height.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID height_key = ImGui::GetID("content_height");
  const float last = storage->GetFloat(height_key, max_height);
  // The first frame takes the full maximum. If 90 is then measured under a maximum of 240, the
  // next frame is 90 high, while 500 is held at 240 and scrolls.
  ImGui::BeginChild(id, ImVec2(std::max(avail_width(), 1.0f), std::clamp(last, 1.0f, max_height)), false);
  const float top = ImGui::GetCursorPosY();
  {
    PinWidth pin(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    body();
  }
  // Both readings are in the child's own content coordinates, so the difference does not depend on
  // how far it is scrolled.
  const float content = ImGui::GetCursorPosY() - top;
  ImGui::EndChild();
  // The half-pixel margin keeps rounding from asking for new frames without end.
  if (std::abs(content - last) > 0.5f) {
    storage->SetFloat(height_key, content);
    request_repaint_after(0);
  }
}

// A small weak italic note that wraps, shortened to 300 characters.
void show_result_note(std::string_view note) {
  TextStyle s = italic_style(tt().weak_text);
  s.size = small_size();
  label(ellipsize_end(note, kNoteLimit), s);
}

void show_caution_frame(std::string_view notice) {
  const bool dark = tt().dark;
  FrameStyle fs;
  fs.fill = dark ? Rgba{30, 23, 0, 36} : Rgba{19, 15, 0, 23};
  fs.stroke = Rgba{119, 89, 0, 140};
  fs.stroke_width = 1;
  fs.margin_left = fs.margin_right = 7;
  fs.margin_top = fs.margin_bottom = 5;
  fs.radius = 4;
  FramedGroup frame(fs);
  show_icon_note(0xE412, notice, kCautionAmber);
  // Closed by hand so that the probe meets the finished frame and not the note inside it.
  frame.end();
  probe_last_item("caution frame");
}

void show_delegate_report(std::uint64_t card_id, std::string_view text, const ToolResultContext& ctx) {
  const TranscriptTheme& th = tt();
  const float w = std::max(avail_width() - 4, 1.0f);
  FrameStyle fs;
  fs.fill = scale_color(th.extreme_bg, 0.5f);
  fs.stroke = scale_color(th.widget_stroke, 0.6f);
  fs.stroke_width = 1;
  fs.margin_left = fs.margin_right = 8;
  fs.margin_top = fs.margin_bottom = 6;
  fs.radius = 4;
  fs.width = w;
  FramedGroup frame(fs);
  // Scopes the fixed names used by bounded_scroll_area, so each report keeps its own height and
  // scroll position.
  push_salt(card_id_with(card_id, "scroll"));
  bounded_scroll_area("delegate_report", 240, [&] {
    const std::string shown = ellipsize_end(text, kDelegateReportLimit);
    // Stands in when the context carries no markdown state. It lasts for this call only, and the
    // file index is withheld along with it.
    MarkdownState fallback;
    show_markdown_body(ctx.markdown ? *ctx.markdown : fallback, shown, card_id_with(card_id, "delegate_md"),
                       ctx.markdown ? ctx.file_index : nullptr);
    // Tests the full text, not the shortened copy, and counts characters as the limit does. A byte
    // count would be too high for text outside ASCII, where one character takes several bytes.
    if (utf8_count(text) > kDelegateReportLimit) {
      show_result_note("\u2026 report truncated");
      probe_last_item("report truncated");
    }
  });
  ImGui::PopID();
}

// Draws the card for a route already found. The result has to be the same text that cached_route
// was given, because the offset and length are positions in it.
void show_routed_card(std::uint64_t card_id, const CachedRoute& cached, std::string_view result,
                      const ToolResultContext& ctx) {
  const CardRoute& route = *cached.route;
  const std::string_view text = result.substr(cached.text_offset, cached.text_length);
  // A local slot for contexts without an open request. The views can then write to a slot in every
  // case, and a path written to this one is dropped on return.
  std::optional<std::string> no_slot;
  std::optional<std::string>& open_slot = ctx.open_request ? *ctx.open_request : no_slot;
  // There is no default case, so a new kind draws nothing until it gets a case here.
  switch (route.kind) {
    case CardKind::Delegate:
      show_delegate_report(card_id, text, ctx);
      break;
    case CardKind::JsonResult:
      show_json_card_body(cached.tool, cached.json_note, cached.json_lines.get());
      break;
    case CardKind::Markdown:
      // The salted id scopes the card's scroll area, while the plain card id is passed as well to
      // derive the id of the markdown body.
      show_markdown_card(card_id_with(card_id, "md"), route.icon, route.heading, text, ctx, card_id);
      break;
    case CardKind::Compact:
      show_compact_result_card(cached.tool, text);
      break;
    case CardKind::Shell:
      show_shell_card(card_id, text);
      break;
    case CardKind::EditDiff:
      show_edit_diff_card(card_id, text);
      break;
    case CardKind::Patch:
      show_patch_card(card_id, cached.tool, text);
      break;
    case CardKind::Verify:
      show_verification_card(card_id_with(card_id, "verify"), text);
      break;
    case CardKind::WebFetch:
      show_web_fetch_card(text);
      break;
    case CardKind::WebSearch:
      show_web_search_card(text);
      break;
    case CardKind::Read:
      show_read_card(card_id, cached.tool, text, open_slot);
      break;
    case CardKind::Grep:
      show_grep_card(text, open_slot);
      break;
    case CardKind::SearchHits:
      show_search_hits_card(cached.tool, text, open_slot);
      break;
    case CardKind::RepoMap:
      show_repo_map_card(cached.tool, text, open_slot);
      break;
    case CardKind::ToolUnlock:
      show_tool_unlock_card(text);
      break;
    case CardKind::MissionClaim:
      // A route without a salt of its own falls back to "claim".
      show_mission_claim_card(card_id_with(card_id, route.salt.empty() ? "claim" : route.salt), text);
      break;
    case CardKind::FileList:
      show_file_list_card(cached.tool, text, open_slot);
      break;
    case CardKind::PrepareBrief:
      show_prepare_brief_card(text);
      break;
    case CardKind::PullRequest:
      show_pull_request_card(text);
      break;
    case CardKind::LongText:
      show_long_text_card(text);
      probe_last_item("long text card");
      break;
  }
}

// Outside content and the body of a mission note: routed by tool name only,
// so nothing inside outside text can plant a frame or a note.
void show_card_for(std::uint64_t card_id, std::string_view tool, std::string_view text,
                   const ToolResultContext& ctx) {
  const CachedRoute cached = cached_route(card_id, tool, text);
  // Puts every widget of the card under its id. Several views push only row numbers or paths,
  // which would otherwise clash between two cards that list the same file.
  push_salt(card_id);
  show_routed_card(card_id, cached, text, ctx);
  ImGui::PopID();
}

Rgba weak_colour() { return tt().weak_text; }

}  // namespace

std::uint64_t card_id_with(std::uint64_t card_id, std::string_view salt) { return id_salt_of(salt, card_id); }

void show_tool_result(std::uint64_t card_id, std::string_view tool, std::string_view text,
                      const ToolResultContext& ctx) {
  // The caution frame is tested first, and its content goes straight to show_card_for. Neither a
  // second frame nor a mission note inside that content is split off.
  if (const std::optional<CautionSplit> caution = split_caution_frame(text)) {
    show_caution_frame(caution->notice);
    vspace(4);
    // The content gets an id of its own, which keeps its cached route and widget state apart from
    // those of a card drawn for the whole text.
    show_card_for(card_id_with(card_id, "inner"), tool, caution->content, ctx);
    if (!caution->after.empty()) {
      vspace(3);
      show_result_note(caution->after);
    }
    return;
  }
  if (const std::optional<MissionSplit> mission = split_mission_note(text)) {
    show_card_for(card_id_with(card_id, "body"), tool, mission->body, ctx);
    vspace(3);
    show_result_note(mission->note);
    return;
  }
  show_card_for(card_id, tool, text, ctx);
}

// ---- activity row content ----------------------------------------------------------------

void show_tool_row_content(const ToolCallRecord& call, std::string_view tool, std::string_view detail,
                           bool open, Rgba colour, const Agent* consulted,
                           std::optional<std::string>& open_request, const AgentFigures& consulted_figures) {
  const TranscriptTheme& th = tt();
  // Remembered so that the whole row can be claimed as one item at the end. The content itself is
  // inset by 2 on each side.
  const ImVec2 outer = ImGui::GetCursorScreenPos();
  const float full = std::max(avail_width(), 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(outer.x + 2, outer.y + 2));
  ImGui::BeginGroup();
  const float w = std::max(full - 4, 1.0f);
  PinWidth pin(w);
  ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 old_spacing = style.ItemSpacing;
  style.ItemSpacing = ImVec2(6, 0);

  // Right to left: elapsed time, then the outcome mark.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  // At least 16, the size of the status glyph, so a small body font does not make the row too low
  // for it.
  const float line_h = std::max(body_size(), 16.0f);
  const RowElapsed elapsed = row_elapsed(call, ImGui::GetTime());
  // A running time changes without any input, so the row has to ask for the frames that show it.
  if (elapsed.live) request_repaint_after(500);
  // This edge moves left as items are placed. In a row 300 wide at x 0, a time 40 wide starts at
  // 260, the spinner at 241, and after the last gap 235 is left for the caret and label.
  float right = row.x + w;
  if (elapsed.ms) {
    const std::string t = format_elapsed_ms(*elapsed.ms);
    const float tw = text_extent(body_font(), small_size(), t).x;
    right -= tw;
    ImGui::SetCursorScreenPos(ImVec2(right, row.y + (line_h - small_size()) / 2));
    TextStyle s = weak_style(true);
    s.wrap = Wrap::None;
    label(t, s);
    probe_last_item("row time:" + t);
    right -= 6;
  }
  if (call.status == ToolCallStatus::Running) {
    right -= 13;
    ImGui::SetCursorScreenPos(ImVec2(right, row.y + (line_h - 13) / 2));
    show_spinner(colour);
    probe_last_item("row mark:running");
  } else {
    // Any status other than Running or Done takes the red error mark.
    const bool done = call.status == ToolCallStatus::Done;
    const std::string mark = icon(done ? 0xE182 : 0xE4F6);
    right -= text_extent(body_font(), small_size(), mark).x;
    ImGui::SetCursorScreenPos(ImVec2(right, row.y + (line_h - small_size()) / 2));
    TextStyle s = small_style(done ? kMarkGreen : kMarkRed);
    s.wrap = Wrap::None;
    label(mark, s);
    probe_last_item(done ? "row mark:ok" : "row mark:error");
    if (ImGui::IsItemHovered()) show_tooltip(done ? "ok" : "error");
  }
  right -= 6;

  // Left to right in what is left: caret, then the agent or glyph and label.
  ImGui::SetCursorScreenPos(row);
  {
    // Limits the left side to the space before the marks, so a long label is truncated and does
    // not run under them.
    PinWidth left(std::max(right - row.x, 1.0f));
    const auto centred = [&](float h) {
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row.y + (line_h - h) / 2));
    };
    // Steps 6 past the item just drawn and returns to the top of the row, undoing the vertical
    // shift made by centred.
    const auto next = [&](const Rect& r) { ImGui::SetCursorScreenPos(ImVec2(r.x1 + 6, row.y)); };
    TextStyle caret = weak_style(true);
    caret.wrap = Wrap::None;
    centred(small_size());
    next(label(icon(open ? 0xE136 : 0xE13A), caret));
    TextStyle strong = strong_style(false);
    strong.colour = colour;
    strong.wrap = Wrap::Truncate;
    if (consulted) {
      centred(18);
      draw_agent_marker(*consulted, 18);
      next(rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      TextStyle word = strong;
      // The word stays whole, so a narrow row shortens the agent's name and not this.
      word.wrap = Wrap::None;
      centred(body_size());
      next(label("Consulted", word));
      centred(body_size());
      label(consulted->display_name, strong);
      probe_last_item("row consulted:" + consulted->display_name);
      // Follows the name label directly, because the tooltip belongs to the item drawn last.
      agent_hover_card_tooltip(*consulted, consulted_figures);
    } else {
      centred(16);
      draw_status_glyph(tool_glyph_kind(call, tool), colour);
      next(rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      // An MCP call shows its own title, folded to characters the UI font can draw. Other calls
      // show a phrase chosen by the tool name.
      const std::string text =
          is_mcp_tool_title(call) ? fold_text_for_ui_font(call.title) : std::string(tool_verb_phrase(tool));
      centred(body_size());
      label(ellipsize_middle(text, row_label_budget(w)), strong);
      probe_last_item("row label:" + text);
    }
  }
  // The items above were placed by hand at different heights, so the cursor is set to the end of
  // the line. The empty item then stretches the group to the full width.
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + line_h));
  ImGui::Dummy(ImVec2(w, 0));

  if (!detail.empty()) {
    vspace(2);
    const std::size_t budget = row_detail_budget(w);
    if (detail_is_file_link(tool)) {
      TextStyle s = small_style(th.hyperlink);
      s.wrap = Wrap::Truncate;
      const Rect r = label(ellipsize_middle(detail, budget), s);
      // The button is laid over the label already drawn, and going back to this position
      // afterwards keeps it from taking up space. Its name is fixed, so each row must be drawn
      // under an id of its own.
      const ImVec2 after = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(im_min(r));
      ImGui::InvisibleButton("detail_link", ImVec2(std::max(r.x1 - r.x0, 1.0f), std::max(r.y1 - r.y0, 1.0f)));
      probe_last_item("detail link");
      if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        show_tooltip("Open in editor");
      }
      if (ImGui::IsItemClicked()) {
        // The path comes from the call's title because the detail shown may be shortened in the
        // middle. A title that yields no path leaves the request as it was.
        if (auto path = edit_tool_title_path(call.title)) open_request = std::move(*path);
      }
      ImGui::SetCursorScreenPos(after);
    } else {
      TextStyle s = weak_style(true);
      s.wrap = Wrap::Truncate;
      label(ellipsize_end(detail, budget), s);
    }
  }
  style.ItemSpacing = old_spacing;
  ImGui::EndGroup();
  // The group's rectangle gives the true height, with or without a detail line. The item below
  // then covers the row from its outer corner, including the inset of 2 at the bottom.
  const float bottom = ImGui::GetItemRectMax().y + 2;
  ImGui::SetCursorScreenPos(outer);
  ImGui::Dummy(ImVec2(full, std::max(bottom - outer.y, 1.0f)));
}

// ---- shared card pieces --------------------------------------------------------------------

Rgba card_accent() { return tt().dark ? tt().selection_stroke : tt().selection_bg; }

// Runs the body at once inside the frame, so callers may capture locals by reference. The spacing
// is put back before the frame closes at the end of the scope, and a body has to pop each id it
// pushes.
void show_card_box(const std::function<void()>& body) {
  const TranscriptTheme& th = tt();
  const float w = std::max(avail_width() - 4, 1.0f);
  FrameStyle fs = outlined_frame(scale_color(th.widget_stroke, 0.6f), th.faint_bg, 8, 6, 5, w);
  FramedGroup frame(fs);
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 3;
  body();
  style.ItemSpacing.y = old;
}

void show_card_header_row(float width, std::string_view icon_text, std::string_view title,
                          std::optional<std::string_view> summary, Rgba accent) {
  // Narrows the row to the width asked for, and avail_width below then measures within that limit.
  PinWidth pin(std::max(std::min(width, avail_width()), 1.0f));
  const float summary_w = summary ? text_extent(body_font(), small_size(), *summary).x : 0;
  const float w = std::max(avail_width(), 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // A long summary keeps its place at the right; the title gets what is left
  // but at least a third of the row.
  const float summary_room = summary ? std::min(summary_w, w * 2 / 3) : 0;
  ImGui::BeginGroup();
  {
    // In a row 300 wide, a summary of 80 leaves 215 for the icon and title. One of 250 is held to
    // 200 and truncated, which leaves 95.
    PinWidth left(std::max(w - summary_room - (summary ? 5 : 0), 1.0f));
    TextStyle is = small_style(accent);
    is.wrap = Wrap::None;
    const Rect r = label(icon_text, is);
    ImGui::SetCursorScreenPos(ImVec2(r.x1 + 5, origin.y));
    TextStyle ts = strong_style(true);
    ts.colour = accent;
    ts.wrap = Wrap::Truncate;
    label(title, ts);
  }
  ImGui::EndGroup();
  if (summary) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + w - summary_room, origin.y));
    PinWidth room(std::max(summary_room, 1.0f));
    TextStyle s = weak_style(true);
    s.wrap = Wrap::Truncate;
    label(*summary, s);
  }
  // Claims one line of small text for the row, whatever its labels did to the cursor. None of them
  // wraps, so nothing reaches further down.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(w, small_size()));
}

void show_code_lines(const std::vector<CodeLine>& lines) {
  if (lines.empty()) return;
  const TranscriptTheme& th = tt();
  // The text column starts 48 in, so the minimum of 56 keeps 8 for the text even in a very narrow
  // panel.
  const float block_w = std::max(avail_width(), 56.0f);
  const float text_w = std::max(block_w - 48, 1.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float left = ImGui::GetCursorScreenPos().x;
  // The gutter is painted under the rows once their height is known.
  ImDrawListSplitter gutter;
  // Channel 1 takes the rows and channel 0 the gutter, and merging puts channel 0 underneath. Once
  // split, the list must be merged before leaving, which is why empty input returns earlier.
  gutter.Split(&dl, 2);
  gutter.SetCurrentChannel(&dl, 1);
  ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 old = style.ItemSpacing;
  style.ItemSpacing = ImVec2(0, 1);
  const Rgba number = scale_color(th.weak_text, 0.75f);
  const float cell_h = text_extent(mono_font(), small_size(), "0").y;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const CodeLine& l = lines[i];
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 row = ImGui::GetCursorScreenPos();
    if (l.line) {
      const std::string n = std::to_string(*l.line);
      const float nw = text_extent(mono_font(), small_size(), n).x;
      // Right-aligns the number to end 34 from the left, short of the line at 38. A number 20 wide
      // starts at 14.
      dl.AddText(mono_font(), small_size(), ImVec2(row.x + 40 - 6 - nw, row.y), im_colour(number), n.c_str());
    }
    ImGui::SetCursorScreenPos(ImVec2(row.x + 48, row.y));
    ImGui::BeginGroup();
    {
      PinWidth pin(text_w);
      TextStyle s = small_style(l.colour.value_or(th.text));
      s.copyable = true;
      // The label shows text with wrap points added, so the original is set here as the text to
      // copy.
      s.copy_text = l.text;
      label(insert_wrap_points(l.text, 48), s);
    }
    ImGui::EndGroup();
    // A wrapped text makes the row taller, while an empty one still gets the height of a digit, so
    // that its number does not run into the next row.
    const float bottom = std::max(ImGui::GetItemRectMax().y, row.y + cell_h);
    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy(ImVec2(block_w, bottom - row.y));
    ImGui::PopID();
  }
  style.ItemSpacing = old;
  const float end = ImGui::GetCursorScreenPos().y;
  gutter.SetCurrentChannel(&dl, 0);
  // The cursor ends one spacing below the last row, so taking 1 off the end stops the gutter at
  // that row's lower edge.
  if (end > top.y) {
    dl.AddRectFilled(ImVec2(left, top.y - 1), ImVec2(left + 38, end - 1),
                     im_colour(scale_color(th.text, 0.05f)), 2);
    dl.AddLine(ImVec2(left + 38, top.y - 1), ImVec2(left + 38, end - 1),
               im_colour(scale_color(th.text, 0.18f)), 1);
  }
  gutter.Merge(&dl);
}

// Draws one truncated row with the same number and text columns as show_code_lines but without the
// gutter. The cursor is left after the label, so a caller stacking rows at a fixed height sets
// each position itself.
void show_code_line(std::optional<std::uint32_t> line, std::string_view text, std::optional<Rgba> colour) {
  const TranscriptTheme& th = tt();
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float h = std::max(small_size(), 1.0f);
  if (line) {
    const std::string n = std::to_string(*line);
    const ImVec2 size = text_extent(mono_font(), small_size(), n);
    ImGui::GetWindowDrawList()->AddText(mono_font(), small_size(),
                                        ImVec2(row.x + 34 - size.x, row.y + (h - size.y) / 2),
                                        im_colour(scale_color(th.weak_text, 0.75f)), n.c_str());
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x + 48, row.y));
  TextStyle s = small_style(colour.value_or(th.text));
  s.wrap = Wrap::Truncate;
  s.copyable = true;
  label(text, s);
}

void show_json_result_card(std::string_view tool, const Json& value) {
  // Works from a parsed value without the cache, so the note or the lines are made again on each
  // call. The body is handed exactly one of the two.
  const std::optional<JsonNote> note = json_card_note(tool, value);
  if (note) {
    show_json_card_body(tool, note, nullptr);
    return;
  }
  const JsonLines lines = json_card_lines(value);
  show_json_card_body(tool, std::nullopt, &lines);
}

namespace {

void show_json_card_body(std::string_view tool, const std::optional<JsonNote>& note, const JsonLines* lines) {
  show_card_box([&] {
    const TranscriptTheme& th = tt();
    // A note takes precedence over lines. With neither, the box stays empty, and the early return
    // also keeps the code below from reading a null pointer.
    if (note || !lines) {
      if (note) show_icon_note(note->icon, note->text, note->green ? kCardGreen : th.weak_text);
      return;
    }
    const Rgba accent = card_accent();
    show_card_header_row(avail_width(), icon(0xE860), tool, std::to_string(lines->total) + " lines", accent);
    vspace(2);
    ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 old = style.ItemSpacing;
    style.ItemSpacing = ImVec2(0, 0);
    for (std::size_t i = 0; i < lines->shown.size(); ++i) {
      const JsonLine& l = lines->shown[i];
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 row = ImGui::GetCursorScreenPos();
      // Each unit of indent moves the row 3 to the right, so an indent of 4 starts it at 12.
      float x = row.x + 3.0f * static_cast<float>(l.indent);
      if (l.key) {
        ImGui::SetCursorScreenPos(ImVec2(x, row.y));
        TextStyle ks = mono_style(accent);
        ks.size = small_size();
        ks.wrap = Wrap::None;
        ks.copyable = true;
        // The value begins where the key label ends, and a line without a key begins at the
        // indent.
        x = label(*l.key + ": ", ks).x1;
      }
      ImGui::SetCursorScreenPos(ImVec2(x, row.y));
      const Rgba tone = l.tone == JsonValueTone::String    ? kJsonStringGreen
                        : l.tone == JsonValueTone::Literal ? kJsonLiteralAmber
                                                           : th.weak_text;
      TextStyle vs = mono_style(tone);
      vs.size = small_size();
      vs.wrap = Wrap::Truncate;
      vs.copyable = true;
      label(l.value, vs);
      ImGui::PopID();
    }
    style.ItemSpacing = old;
    // total counts all lines of the value, so the difference is what was left out of shown.
    if (lines->total > lines->shown.size()) show_more_count(lines->total - lines->shown.size(), "lines");
  });
  probe_last_item("json card");
}

}  // namespace

void show_compact_result_card(std::string_view tool, std::string_view text) {
  const std::string display = compact_display_text(text);
  // The status is judged from the text as displayed, so icon and colour match what the user reads.
  const CompactStatus status = compact_result_status(tool, display);
  show_card_box([&] { show_icon_note(status.glyph, display, status.colour.value_or(weak_colour())); });
  probe_last_item("compact card");
}

void show_memory_line(std::string_view line) {
  const TranscriptTheme& th = tt();
  const MemoryLine m = parse_memory_line(line);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float x = origin.x;
  if (m.kind) {
    const MemoryKindTone tone = memory_kind_tone(m.kind);
    const Rgba colour = tone == MemoryKindTone::Accent  ? card_accent()
                        : tone == MemoryKindTone::Amber ? kCautionAmber
                                                        : th.weak_text;
    ImGui::BeginGroup();
    draw_status_pill(*m.kind, colour, th.dark);
    ImGui::EndGroup();
    // Moves the text to the right of the pill. A line without a kind has no pill and starts at the
    // left edge.
    x = ImGui::GetItemRectMax().x + 5;
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
  }
  // The group fixes the left edge where the cursor stands now, so an id on the second line sits
  // under the text and not under the pill.
  ImGui::BeginGroup();
  {
    PinWidth pin(std::max(avail_width(), 1.0f));
    ImGuiStyle& style = ImGui::GetStyle();
    const float old = style.ItemSpacing.y;
    style.ItemSpacing.y = 1;
    TextStyle ts = small_style(th.text);
    ts.copyable = true;
    label(ellipsize_end(m.text, 700), ts);
    if (m.id) {
      TextStyle is = mono_style(th.weak_text);
      is.size = small_size();
      is.wrap = Wrap::Truncate;
      is.copyable = true;
      label(*m.id, is);
    }
    style.ItemSpacing.y = old;
  }
  ImGui::EndGroup();
}

void show_section_heading(std::string_view icon_text, std::string_view title) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  TextStyle is = weak_style(true);
  is.wrap = Wrap::None;
  const Rect r = label(icon_text, is);
  ImGui::SetCursorScreenPos(ImVec2(r.x1 + 5, origin.y));
  TextStyle ts = strong_style(true);
  ts.wrap = Wrap::Truncate;
  label(title, ts);
}

void show_markdown_card(std::uint64_t card_id, char32_t icon_glyph, std::string_view title,
                        std::string_view text, const ToolResultContext& ctx, std::uint64_t own_id) {
  const std::string_view body = markdown_card_body(text, title);
  show_card_box([&] {
    const TranscriptTheme& th = tt();
    show_card_header_row(avail_width(), icon(icon_glyph), title, std::nullopt, card_accent());
    vspace(2);
    FrameStyle fs;
    fs.fill = scale_color(th.faint_bg, 0.4f);
    fs.margin_left = fs.margin_right = 8;
    fs.margin_top = fs.margin_bottom = 6;
    fs.radius = 4;
    FramedGroup doc(fs);
    // Scopes the scroll area, whose stored height would otherwise be shared by markdown cards in
    // the same window.
    push_salt(card_id);
    bounded_scroll_area("markdown_card", 280, [&] {
      MarkdownState fallback;
      show_markdown_body(ctx.markdown ? *ctx.markdown : fallback, ellipsize_end(body, kMarkdownCardLimit),
                         card_id_with(own_id, "md_body"), ctx.markdown ? ctx.file_index : nullptr);
    });
    ImGui::PopID();
  });
  probe_last_item(std::string("markdown card:") + std::string(title));
}

void show_file_link(std::string_view path, std::optional<std::string>& open_request) {
  const TranscriptTheme& th = tt();
  ImGui::PushID("file_link_fail");
  // Passes both ends of the path because a string_view need not end in a null character. The id
  // makes the failure message belong to this path within the current scope.
  ImGui::PushID(path.data(), path.data() + path.size());
  const ImGuiID key = ImGui::GetID("message");
  // Read before drawing, so a click handled further down changes the colour and the message only
  // from the next frame.
  const std::string* failure = view_record<std::string>(key);
  const bool failed = failure != nullptr;
  const PathSplit split = split_link_path(path);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  float x = origin.x;
  if (!split.directory.empty()) {
    TextStyle ds = mono_style(th.weak_text);
    ds.size = small_size();
    ds.wrap = Wrap::None;
    x = label(split.directory, ds).x1;
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
  }
  TextStyle ns = mono_style(failed ? kStatusRed : th.hyperlink);
  ns.size = small_size();
  ns.wrap = Wrap::None;
  const Rect name = label(split.name, ns);
  ImGui::EndGroup();
  // Spans directory and name together, so that both react to the mouse as one link.
  const Rect group{origin.x, origin.y, std::max(name.x1, x), name.y1};
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(origin);
  // An invisible button over the labels takes the clicks. The cursor saved before it is restored
  // later, so it adds no height.
  ImGui::InvisibleButton("link",
                         ImVec2(std::max(group.x1 - group.x0, 1.0f), std::max(group.y1 - group.y0, 1.0f)));
  probe_last_item(std::string("file link:") + std::string(path));
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::GetWindowDrawList()->AddRectFilled(im_min(group), im_max(group),
                                              im_colour(scale_color(th.selection_bg, 0.18f)), 3);
  }
  if (ImGui::IsItemClicked()) {
    // A path that is not found leaves a message in view memory and requests nothing. Any other
    // outcome clears an earlier message and fills the request, replacing a path still waiting
    // there.
    if (file_link_click(path, path_status_readable) == FileLinkClick::NotFound) {
      view_memory_put(key, std::string(kFileNotFoundText));
    } else {
      view_memory_take(key);
      open_request = std::string(path);
    }
  }
  ImGui::SetCursorScreenPos(after);
  // The message takes a line of its own below the link, so a caller that places something under
  // the link has to read the cursor after this call.
  if (failed) {
    TextStyle fs = small_style(kStatusRed);
    fs.wrap = Wrap::Truncate;
    label(kFileNotFoundText, fs);
    probe_last_item(std::string("file link failure:") + std::string(path));
  }
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace mossvane

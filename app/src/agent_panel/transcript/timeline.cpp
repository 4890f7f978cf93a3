/*
 * Turns timeline blocks into ImGui widgets: single tool calls, groups of calls joined by a painted
 * rail, reasoning, reply text and errors, and also draws notices and run details.
 * show_timeline_block picks the body by block kind; the tool bodies first fill a ToolView from the
 * transcript item and draw its line through show_activity_row. Which tool rows are open is kept in
 * ImGui's state storage under ids built from the call's key or the block's index, and a stored
 * click outranks the default. Requests of the operator leave through the context (open_request,
 * recovery_action) for the caller to act on.
 */
#include "agent_panel/transcript/timeline.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "agent_panel/ask_user.hpp"
#include "agent_panel/transcript/activity_text.hpp"
#include "agent_panel/transcript/messages.hpp"
#include "agent_panel/transcript/panel_rows.hpp"
#include "agent_panel/transcript/run_status_text.hpp"
#include "base/utf8.hpp"
#include "brain/agent_levels.hpp"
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

// A status that is neither Running nor Done takes the error colour, so a newly added status shows
// as a failure until it gets a case here.
Rgba status_node_colour(ToolCallStatus status) {
  return status == ToolCallStatus::Running ? tt().signals.live
         : status == ToolCallStatus::Done  ? tt().signals.done
                                           : tt().signals.error;
}

// The per-id open flag under the current id stack: stored, or none.
std::optional<bool> stored_flag(ImGuiID id) {
  // The default of -1 marks "never stored", since 0 and 1 are real values. Callers can then tell a
  // row closed by a click from one that should still follow its default.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const int v = storage->GetInt(id, -1);
  if (v < 0) return std::nullopt;
  return v != 0;
}
void store_flag(ImGuiID id, bool open) { ImGui::GetStateStorage()->SetInt(id, open ? 1 : 0); }

// One tool item as the rows read it. It holds views into its own strings,
// so it is filled in place and never moved.
struct ToolView {
  // A short std::string can keep its characters inside the object, so a copied or moved view would
  // leave title and tool pointing into the old one. Deleting the copies also removes the implicit
  // moves, and makes this declared default constructor necessary.
  ToolView() = default;
  ToolView(const ToolView&) = delete;
  ToolView& operator=(const ToolView&) = delete;
  const TranscriptItem* item = nullptr;
  std::string title_storage;
  ToolCallRecord call;
  std::string summary;
  std::string_view title;  // first word of the summary
  std::string_view tool;   // stored name, else the title
  // The call's own id or, when that is empty, a hash of its name, summary and result; it separates
  // the ImGui ids of neighbouring rows.
  std::string key;
  // Borrowed from the roster vector, null when the title names no agent in it; the roster must not
  // change while the view is in use.
  const Agent* specialist = nullptr;
  AgentFigures figures;
  bool running() const { return call.status == ToolCallStatus::Running; }
};

// Needs item.tool to be set, as it is dereferenced without a check; the callers test it first. The
// summary has to be stored before title and tool are taken, because title is a view into it and
// tool may be the same view.
void fill_tool_view(ToolView& v, const TranscriptItem& item, const TimelineContext& ctx) {
  const std::vector<Agent>* roster = ctx.roster;
  v.item = &item;
  v.call = tool_call_record(item, v.title_storage);
  v.summary = tool_title(item);
  v.title = summary_title(v.summary);
  v.tool = !item.tool->name.empty() ? std::string_view(item.tool->name) : v.title;
  v.key =
      !item.tool->id.empty() ? item.tool->id : item_key_hash(item.tool->name, v.summary, item.tool->result);
  if (roster) {
    if (auto i = parse_delegate_title(v.summary, *roster)) v.specialist = &(*roster)[*i];
  }
  if (v.specialist) {
    // Without stats yet (the roster cache still loading) the card shows
    // the level the agent's own run count gives.
    v.figures.level = run_level_progress(v.specialist->runs).level;
    // An agent missing from the stats keeps the level worked out from its run count just above.
    if (ctx.agent_stats) {
      if (const auto it = ctx.agent_stats->find(v.specialist->id); it != ctx.agent_stats->end())
        v.figures = AgentFigures{it->second.first, it->second.second};
    }
  }
}

// Picks the text shown beside the tool's name. A running delegation shows its live phrase, or
// nothing if there is none; an MCP call shows nothing; other calls show the activity label of
// their summary. The delegate test comes first, so it also decides for a call that would pass the
// MCP test.
std::string row_detail(const ToolView& v) {
  if (v.title == "Delegate" && v.running()) return delegate_live_phrase(v.summary).value_or(std::string());
  if (is_mcp_tool_title(v.call)) return {};
  return tool_activity_label(v.summary);
}

// Draws the result under ids made of the call's key and a salt, which keeps single rows and group
// rows apart. The renderer gets a pointer to the context's open_request, so a request raised
// inside the result lands in the same slot the rows write to.
void show_result_body(const ToolView& v, std::string_view salt, TimelineContext& ctx) {
  ImGui::PushID("tool_result");
  ImGui::PushID(v.key.c_str());
  ToolResultContext rc{ctx.markdown, ctx.file_index, &ctx.open_request};
  const ImVec2 top = ImGui::GetCursorScreenPos();
  show_tool_result(id_salt_of(salt, std::hash<std::string>{}(v.key)), v.tool, v.item->tool->result, rc);
  probe_rect("tool result:" + v.key,
             Rect{top.x, top.y, top.x + avail_width(), ImGui::GetCursorScreenPos().y});
  ImGui::PopID();
  ImGui::PopID();
}

TextStyle small_line(Rgba colour, Wrap wrap) {
  TextStyle s = small_style(colour);
  s.wrap = wrap;
  return s;
}

// One row of a glyph (or spinner) and a progress line.
void progress_row(const std::function<void()>& lead, std::string_view line, TextStyle style) {
  const ImVec2 row = ImGui::GetCursorScreenPos();
  lead();
  // The line starts 6 points after the last item, so `lead` must submit an ImGui item; painting
  // alone would leave the position of an earlier one.
  const float x = ImGui::GetItemRectMax().x + 6;
  ImGui::SetCursorScreenPos(ImVec2(x, row.y));
  style.wrap = Wrap::Truncate;
  label(fold_text_for_ui_font(ellipsize_end(line, 72)), style);
}

// Draws one call as a row with an optional body. Whether it is open is decided before the row is
// drawn, because the caret and the body below must agree within the frame.
void show_single_tool(const TranscriptItem& item, TimelineContext& ctx) {
  ToolView v;
  fill_tool_view(v, item, ctx);
  const Rgba colour = row_colour(v.call.status);
  ImGui::PushID("tool_node");
  ImGui::PushID(v.key.c_str());
  const ImGuiID open_id = ImGui::GetID("open");
  // Without a stored click the default depends on the call's status and title, so an untouched row
  // can change between open and closed as the call goes on.
  const bool open =
      stored_flag(open_id).value_or(tool_row_opens_by_default(tool_status(*item.tool), v.title));
  // A call held up by a question to the operator says so, in its row and
  // where its progress would show.
  const bool waiting = v.running() && ctx.pending_ask && ask_waits_on_call(*ctx.pending_ask, item.tool->id);
  std::string detail = row_detail(v);
  // With a detail the two texts are joined by a middle dot; without one the waiting text stands
  // alone, with no leading dot.
  if (waiting)
    detail = detail.empty() ? std::string(kWaitingForAnswer)
                            : detail + " \xC2\xB7 " + std::string(kWaitingForAnswer);
  const RowResponse row =
      show_activity_row(open, v.call, v.tool, detail, colour, v.specialist, ctx.open_request, v.figures);
  probe_rect("tool node:" + v.key, row.rect);
  // Takes effect in the next frame, since `open` was read before the click was known.
  if (row.clicked) store_flag(open_id, !open);
  if (open) {
    const TranscriptTheme& th = tt();
    if (!item.tool->name.empty()) {
      TextStyle s = mono_style(th.weak_text);
      s.size = small_size();
      label("Technical action: " + insert_wrap_points(item.tool->name, 40), s);
    }
    // Progress shows only while the call runs, in one of three forms. Waiting for the operator
    // comes first and hides progress lines already received; then comes the placeholder for no
    // lines yet, then the lines themselves.
    if (v.running()) {
      vspace(4);
      if (waiting) {
        TextStyle s = italic_style(th.signals.progress);
        s.size = small_size();
        progress_row([&] { show_spinner(th.signals.progress); }, kWaitingForAnswer, s);
      } else if (item.progress.empty()) {
        TextStyle s = italic_style(th.weak_text);
        s.size = small_size();
        progress_row([&] { show_spinner(th.weak_text); }, "working...", s);
      } else {
        for (std::size_t i = 0; i < item.progress.size(); ++i) {
          ImGui::PushID(static_cast<int>(i));
          // Only the newest line spins, the earlier ones get a fixed glyph. Of three lines, those
          // at 0 and 1 have the glyph and the one at 2 the spinner.
          const bool last = i + 1 == item.progress.size();
          progress_row(
              [&] {
                if (last) {
                  show_spinner(th.signals.progress);
                } else {
                  TextStyle g = small_line(tt().signals.done, Wrap::None);
                  label(icon(0xE182), g);
                }
              },
              item.progress[i], small_style(colour));
          ImGui::PopID();
        }
      }
    }
    if (!item.tool->result.empty()) {
      vspace(6);
      show_result_body(v, "tool_result_body", ctx);
    }
  }
  ImGui::PopID();
  ImGui::PopID();
}

// Draws a header for a run of neighbouring calls and, when open, one framed row per call with a
// rail down the left side. The header is laid out first; the rail is painted last, once the rows
// have fixed the node positions.
void show_tool_group(const TimelineBlock& block, TimelineContext& ctx) {
  const std::vector<TranscriptItem>& items = *ctx.transcript;
  // Clamps the block to the transcript: index 8 with count 5 in a transcript of 10 items ends at
  // 10. A block that starts at or past the end draws nothing.
  const std::size_t end = std::min(items.size(), block.index + block.count);
  if (block.index >= end) return;
  const TranscriptTheme& th = tt();
  const Rgba accent = th.dark ? th.selection_stroke : th.selection_bg;
  // A deque builds its elements in place and leaves them there as it grows. A vector would have to
  // move them, which ToolView forbids.
  std::deque<ToolView> tools;
  for (std::size_t i = block.index; i < end; ++i) {
    if (items[i].tool) fill_tool_view(tools.emplace_back(), items[i], ctx);
  }
  // Summarizes the whole range, including items without a tool that were left out of `tools`, so
  // the two can differ in length.
  const ActivityGroupSummary g =
      summarize_activity_group(block.activity, items.data() + block.index, end - block.index, ctx.live);

  ImGui::PushID("group_node");
  // The first item's index names the group, so its open flag holds while further calls join at the
  // end.
  ImGui::PushID(static_cast<int>(block.index));
  const ImGuiID open_id = ImGui::GetID("open");
  const std::optional<bool> stored = stored_flag(open_id);
  const bool open = activity_group_open(block.activity, g.active, stored);

  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  // Where the rail starts, left of the header. Rounding down to whole points keeps the thin line
  // sharp: a cursor at (30.6, 100.4) gives (19, 112).
  const ImVec2 p0(std::floor(cursor.x - 11), std::floor(cursor.y + 12));
  const float w = std::max(avail_width(), 1.0f);

  FrameStyle hs;
  hs.margin_left = hs.margin_right = hs.margin_top = hs.margin_bottom = 2;
  hs.width = w;
  FramedGroup header(hs, "group_header");
  {
    const float inner = std::max(avail_width(), 1.0f);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float line_h = std::max(body_size(), 16.0f);
    // The header fills from right to left. `right` is the left end of what is already taken: a
    // piece subtracts its width, is drawn there, then takes 6 more as a gap. With 300 points and a
    // 40 point meta text, 254 remain for the rest.
    float right = row.x + inner;
    if (!g.meta.empty()) {
      right -= text_extent(body_font(), small_size(), g.meta).x;
      ImGui::SetCursorScreenPos(ImVec2(right, row.y + (line_h - small_size()) / 2));
      label(g.meta, small_line(th.weak_text, Wrap::None));
      right -= 6;
    }
    if (block.activity == ActivityKind::Delegate) {
      std::vector<const Agent*> specialists;
      for (const ToolView& t : tools) {
        if (t.specialist) specialists.push_back(t.specialist);
      }
      // Shows the last five specialists, placed from the right so that they still read in
      // transcript order. With seven, indexes 6 down to 2 are drawn and "+2" stands to their left.
      const std::size_t shown = std::min<std::size_t>(specialists.size(), 5);
      for (std::size_t i = 0; i < shown; ++i) {
        right -= 16;
        ImGui::SetCursorScreenPos(ImVec2(right, row.y + (line_h - 16) / 2));
        draw_agent_marker(*specialists[specialists.size() - 1 - i], 16);
        right -= 6;
      }
      if (specialists.size() > 5) {
        const std::string more = "+" + std::to_string(specialists.size() - 5);
        right -= text_extent(body_font(), small_size(), more).x;
        ImGui::SetCursorScreenPos(ImVec2(right, row.y + (line_h - small_size()) / 2));
        label(more, small_line(th.weak_text, Wrap::None));
        probe_last_item("group more:" + more);
        right -= 6;
      }
    }
    ImGui::SetCursorScreenPos(row);
    {
      // The caret, glyph and title get only what the right side left over, at least 1 point, so a
      // long title truncates instead of running under the markers.
      PinWidth left(std::max(right - row.x, 1.0f));
      const Rect caret = label(icon(open ? 0xE136 : 0xE13A), small_line(th.weak_text, Wrap::None));
      ImGui::SetCursorScreenPos(ImVec2(caret.x1 + 6, row.y + (line_h - 16) / 2));
      draw_status_glyph(activity_glyph(block.activity), accent);
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x + 6, row.y));
      TextStyle hs_text = strong_style(false);
      hs_text.colour = accent;
      hs_text.wrap = Wrap::Truncate;
      label(g.header, hs_text);
    }
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + line_h));
    // Moving the cursor alone does not extend the frame around it; this item of zero height makes
    // the header as wide and tall as its line.
    ImGui::Dummy(ImVec2(inner, 0));
    if (!g.detail.empty()) {
      vspace(2);
      // Allows about one character per 7 points, between 18 and 96. A width of 362 gives 50
      // characters; a width of 100 would give 12 and is raised to 18.
      const auto budget = static_cast<std::size_t>(std::clamp(std::floor((w - 12) / 7), 18.0f, 96.0f));
      label(ellipsize_middle(g.detail, budget), small_line(th.weak_text, Wrap::Truncate));
    }
  }
  header.end();
  probe_last_item("group:" + g.header);
  hover_outline(header.rect(), header.hovered());
  // Stored for the next frame; the rows below still follow the `open` the caret was drawn with.
  if (header.clicked()) store_flag(open_id, !open);

  // The rail below reads the first and last node, so a group without tool items must not get past
  // this test.
  if (open && !tools.empty()) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImDrawListSplitter slot;
    // The rail belongs behind the rows, but its points are known only after they are laid out. The
    // rows go to channel 1 and the rail to channel 0, and merging puts channel 0 underneath.
    slot.Split(dl, 2);
    slot.SetCurrentChannel(dl, 1);
    vspace(5);
    std::vector<ImVec2> nodes;
    for (std::size_t i = 0; i < tools.size(); ++i) {
      const ToolView& t = tools[i];
      const bool last = i + 1 == tools.size();
      // The last node also pulses while the run is live, even when its own call has finished.
      const Rgba node = t.running() || (last && ctx.live) ? pulse_color(tt().signals.live)
                                                          : status_node_colour(t.call.status);
      ImGui::PushID("activity_tool_line");
      ImGui::PushID(t.key.c_str());
      const ImGuiID line_id = ImGui::GetID("open");
      // Group rows have their own default rule, and an id prefix that gives them an open flag
      // separate from the same call's single row.
      const bool line_open =
          stored_flag(line_id).value_or(group_row_opens_by_default(tool_status(*t.item->tool), t.title));
      const ImVec2 first = ImGui::GetCursorScreenPos();
      // The 20 points on the left are the gutter for the rail and its nodes; the row and body
      // widths below subtract the same 20.
      ImGui::SetCursorScreenPos(ImVec2(first.x + 20, first.y));
      FrameStyle fs;
      fs.fill = scale_color(th.widget_weak_bg, 0.33f);
      fs.margin_left = fs.margin_right = 7;
      fs.margin_top = fs.margin_bottom = 5;
      fs.radius = 4;
      fs.width = std::max(w - 20, 1.0f);
      bool clicked = false;
      Rect first_rect;
      {
        FramedGroup frame(fs, "line_frame");
        const RowResponse r = show_activity_row(line_open, t.call, t.tool, row_detail(t),
                                                row_colour(t.call.status), t.specialist, ctx.open_request,
                                                t.figures);
        frame.end();
        // The frame's margins count as part of the row, so a click beside the text toggles it too.
        clicked = r.clicked || frame.clicked();
        first_rect = frame.rect();
      }
      ImGui::SetCursorScreenPos(ImVec2(first.x, first_rect.y1));
      ImGui::Dummy(ImVec2(w, 0));
      float bottom = first_rect.y1;
      if (line_open) {
        const ImVec2 second = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(second.x + 20, second.y));
        ImGui::BeginGroup();
        {
          PinWidth pin(std::max(w - 20, 1.0f));
          // Keeps the last five progress lines: of 8, those at 3 to 7. Ids use the position in the
          // full list, so a line keeps its id when older ones drop out. Unlike in a single row,
          // the lines stay after the call has finished.
          const std::size_t from = t.item->progress.size() > 5 ? t.item->progress.size() - 5 : 0;
          for (std::size_t p = from; p < t.item->progress.size(); ++p) {
            ImGui::PushID(static_cast<int>(p));
            progress_row([&] { label(icon(0xE01A), small_line(th.weak_text, Wrap::None)); },
                         t.item->progress[p], small_style(th.weak_text));
            ImGui::PopID();
          }
          if (!t.item->tool->result.empty()) show_result_body(t, "legacy_tool_result_body", ctx);
        }
        ImGui::EndGroup();
        // An open row with neither progress nor result has an empty group, so its start is the
        // lower limit for the bottom.
        bottom = std::max(ImGui::GetItemRectMax().y, second.y);
        ImGui::SetCursorScreenPos(ImVec2(second.x, bottom));
        ImGui::Dummy(ImVec2(w, 0));
      }
      if (clicked) store_flag(line_id, !line_open);
      const float x = first.x + 10;
      const float y = (first_rect.y0 + first_rect.y1) / 2;
      // The first node's line starts at its centre, where the curve from the header arrives; later
      // ones start 7 points above their frame to meet the row before. For a closed row from 100 to
      // 124 the centre is 112 and the line runs from 93 to 131. The last node of a finished group
      // ends at its centre.
      const float top = i == 0 ? y : first_rect.y0 - 7;
      float node_bottom = bottom + 7;
      if (last && !t.running() && !ctx.live) node_bottom = y;
      paint_node_marker(*dl, node, x, y, top, node_bottom);
      nodes.emplace_back(x, y);
      ImGui::PopID();
      ImGui::PopID();
    }
    slot.SetCurrentChannel(dl, 0);
    const Rgba stroke = g.active ? pulse_color(tt().signals.live) : scale_color(th.widget_stroke, 0.85f);
    // Runs down from the header to 5 points above the first node, then bends right into it.
    std::vector<ImVec2> path = {p0, ImVec2(p0.x, nodes.front().y - 5)};
    push_quadratic_curve(path, path.back(), ImVec2(p0.x, nodes.front().y), ImVec2(p0.x + 5, nodes.front().y));
    path.push_back(nodes.front());
    dl->AddPolyline(path.data(), static_cast<int>(path.size()), im_colour(stroke), 0, 1);
    // Once the group is no longer active, a tail closes the rail: from a last node at height 112
    // it goes down to 119, then bends left to reach the header's rail at 124. An active group
    // stays open at the bottom.
    if (!g.active) {
      const ImVec2 n = nodes.back();
      std::vector<ImVec2> tail = {n, ImVec2(n.x, n.y + 7)};
      push_quadratic_curve(tail, tail.back(), ImVec2(n.x, n.y + 12), ImVec2(n.x - 5, n.y + 12));
      tail.emplace_back(p0.x, n.y + 12);
      dl->AddPolyline(tail.data(), static_cast<int>(tail.size()),
                      im_colour(scale_color(th.widget_stroke, 0.85f)), 0, 1);
    }
    // Has to run before anything else is drawn to this window, or later content would stay in the
    // rail's channel.
    slot.Merge(dl);
  }
  ImGui::PopID();
  ImGui::PopID();
}

void show_error_block(std::size_t index, const TranscriptItem& item, TimelineContext& ctx) {
  const TranscriptTheme& th = tt();
  // An error without recovery data is plain coloured text; only one that carries it becomes a card
  // with a button.
  if (!item.auth_recovery) {
    label(item.text, body_style(th.signals.error));
    return;
  }
  const RecoveryTexts r = recovery_texts(*item.auth_recovery);
  FrameStyle fs;
  fs.stroke = scale_color(th.signals.error, 0.85f);
  fs.stroke_width = 1.4f;
  fs.fill = th.faint_bg;
  fs.margin_left = fs.margin_right = 10;
  fs.margin_top = fs.margin_bottom = 8;
  fs.radius = th.corner_radius;
  FramedGroup card(fs);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  TextStyle is = body_style(th.signals.error);
  is.size = 18;
  is.wrap = Wrap::None;
  const Rect glyph = label(icon(0xE4E2), is);
  ImGui::SetCursorScreenPos(ImVec2(glyph.x1 + 4, row.y));
  // The group keeps the explanation indented under the title instead of returning to the glyph's
  // edge.
  ImGui::BeginGroup();
  {
    PinWidth pin(std::max(avail_width(), 1.0f));
    TextStyle title = strong_style(false);
    title.colour = th.signals.error;
    label(r.title, title);
    label(r.explanation, weak_style(true));
  }
  ImGui::EndGroup();
  vspace(8);
  ImGui::PushStyleColor(ImGuiCol_Button,
                        ImGui::ColorConvertU32ToFloat4(im_colour(scale_color(th.signals.live, 0.16f))));
  const std::string button = icon(0xE428) + "  " + std::string(r.button);
  // The recovery key and the transcript index together keep the buttons and the Details state of
  // several cards apart. The key is passed as a begin and end pair because a view need not end in
  // a null.
  ImGui::PushID(r.key.data(), r.key.data() + r.key.size());
  ImGui::PushID(static_cast<int>(index));
  // Only records the wish; the sign-in itself is up to whoever reads the context afterwards.
  if (ImGui::Button(button.c_str())) ctx.recovery_action = r.action;
  probe_last_item(r.button);
  if (ImGui::IsItemHovered()) show_tooltip("Open the provider sign-in flow, then retry the prompt.");
  ImGui::PopStyleColor();
  // Trimmed first, so a message of nothing but white space gets no empty Details section.
  const std::string_view details = trim_unicode(item.text);
  if (!details.empty()) {
    vspace(4);
    if (ImGui::CollapsingHeader("Details")) label(details, weak_style(true));
  }
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace

// Wraps the row's content in a frame of full width, so the click area does not end with the text.
// It changes no open flag: `open` only steers the drawing, and the caller toggles its own flag
// from the returned click. The frame is ended before its rectangle and click are read.
RowResponse show_activity_row(bool open, const ToolCallRecord& call, std::string_view tool,
                              std::string_view detail, Rgba colour, const Agent* specialist,
                              std::optional<std::string>& open_request, const AgentFigures& specialist_figures) {
  FrameStyle fs;
  fs.width = std::max(avail_width(), 1.0f);
  FramedGroup row(fs, "activity_row");
  show_tool_row_content(call, tool, detail, open, colour, specialist, open_request, specialist_figures);
  row.end();
  probe_last_item("tool row:" + std::string(tool));
  hover_outline(row.rect(), row.hovered());
  return RowResponse{row.clicked(), row.hovered(), row.rect()};
}

void show_timeline_block(const TimelineBlock& block, TimelineContext& ctx) {
  // A block may outlive the items it was made for; one past the end draws nothing.
  if (!ctx.transcript || block.index >= ctx.transcript->size()) return;
  const TranscriptItem& item = (*ctx.transcript)[block.index];
  const float w = std::max(avail_width(), 1.0f);
  PinWidth pin(w);
  ImGuiStyle& style = ImGui::GetStyle();
  // The spacing is changed directly in the shared style and put back after the switch. A case must
  // therefore leave with break: a return would carry the 8 points into whatever is drawn next.
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 8;
  switch (block.kind) {
    case TimelineBlock::Kind::Tool:
      if (item.tool) show_single_tool(item, ctx);
      break;
    case TimelineBlock::Kind::ToolGroup:
      show_tool_group(block, ctx);
      break;
    case TimelineBlock::Kind::Reasoning: {
      // While live action is on, a progress phrase takes the place of the reasoning block; if no
      // phrase can be found, the block is drawn as usual.
      const std::optional<std::string> phrase =
          ctx.live_action ? live_progress_phrase(*ctx.transcript) : std::nullopt;
      if (phrase) {
        show_live_action_line(*phrase, ctx.no_motion);
      } else {
        // Only the block now being revealed counts as streaming; the others pass a revealed count
        // of 0 along with false.
        const bool revealing = ctx.revealing == block.index;
        show_reasoning_block(block.index, item, revealing, revealing ? ctx.revealed_chars : 0);
      }
      break;
    }
    case TimelineBlock::Kind::AssistantText: {
      ImGui::PushID("amsg");
      ImGui::PushID(static_cast<int>(block.index));
      // Serves when the caller gives no markdown cache. It ends with this case, so nothing carries
      // over to the next frame, and the file index is withheld along with the cache.
      MarkdownState fallback;
      // A reply being written shows only the characters revealed so far.
      const std::string_view text = ctx.revealing == block.index ? first_chars(item.text, ctx.revealed_chars)
                                                                 : std::string_view(item.text);
      show_chat_markdown(ctx.markdown ? *ctx.markdown : fallback, text,
                         id_salt_of("assistant_md", block.index), ctx.markdown ? ctx.file_index : nullptr,
                         std::max(avail_width(), 1.0f));
      ImGui::PopID();
      ImGui::PopID();
      break;
    }
    case TimelineBlock::Kind::Error:
      show_error_block(block.index, item, ctx);
      break;
  }
  style.ItemSpacing.y = old;
}

// ---- notices ----------------------------------------------------------------------------

namespace {

// Reserves a square of 28 points and paints over it. Outside the Waiting phase it is a still disc
// with a tick; while waiting it is a dial whose hand and rings depend only on `t`, so no animation
// state is kept.
void paint_wait_badge(const WaitState& s, double t) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(28, 28));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 c(pos.x + 14, pos.y + 14);
  const float r = 0.42f * 28;
  const Rgba a = s.accent;
  if (s.phase != WaitPhase::Waiting) {
    dl.AddCircleFilled(c, r, im_colour(scale_color(a, 0.18f)));
    dl.AddCircle(c, r, im_colour(scale_color(a, 0.78f)), 0, 1.2f);
    const ImVec2 mid(c.x - 1.4f, c.y + 4.1f);
    dl.AddLine(ImVec2(c.x - 5.5f, c.y - 0.5f), mid, im_colour(a), 2.1f);
    dl.AddLine(mid, ImVec2(c.x + 6.2f, c.y - 5.2f), im_colour(a), 2.1f);
    return;
  }
  dl.AddCircle(c, r, im_colour(scale_color(a, 0.42f)), 0, 1);
  dl.AddCircle(c, 0.58f * r, im_colour(scale_color(a, 0.30f)), 0, 1);
  dl.AddCircleFilled(c, 2.8f, im_colour(scale_color(a, 0.95f)));
  // The hand turns 2.3 radians a second, a full circle in about 2.7 seconds.
  const float angle = static_cast<float>(2.3 * t);
  dl.AddLine(c, ImVec2(c.x + r * std::cos(angle), c.y + r * std::sin(angle)),
             im_colour(scale_color(a, 0.85f)), 2);
  for (int i = 0; i < 3; ++i) {
    // The fraction of `v` grows from 0 to 1 and starts again, about every 0.77 seconds. At t = 1
    // the rings stand at 0.30, 0.63 and 0.96 of the radius, fading as they grow. The sum stays a
    // double until the fraction is taken, which keeps the motion smooth at large times.
    const double v = 1.3 * t + 0.33 * i;
    const auto p = static_cast<float>(v - std::floor(v));
    dl.AddCircle(c, r * p, im_colour(scale_color(a, (1 - p) * 0.38f)), 0, 1);
  }
}

}  // namespace

void show_transcript_notice(std::uint64_t item_key, std::string_view text,
                            const std::optional<std::filesystem::path>& workspace_root) {
  const TranscriptTheme& th = tt();
  // Ordinary notices are drawn as a small italic note and end here; only a background wait goes on
  // to the card.
  if (!is_background_wait_notice(text)) {
    vspace(2);
    ImGui::PushID("notice");
    // Adds one id for the item, which the second PopID below takes off again.
    push_salt(item_key);
    TextStyle s = italic_style(th.weak_text);
    s.size = small_size();
    show_note_text(fold_text_for_ui_font(text), s);
    ImGui::PopID();
    ImGui::PopID();
    vspace(6);
    return;
  }
  // The jobs are listed anew in each frame, so the card follows them although the notice text in
  // the transcript stays the same.
  const WaitState s = background_wait_state(list_background_jobs(), workspace_root);
  const double t = ImGui::GetTime();
  // Only a waiting card asks for further frames, as its badge and spinners need them to move; the
  // other phases are still.
  if (s.phase == WaitPhase::Waiting) request_repaint_after(live_repaint_ms());
  const float f = wait_stroke_strength(s.phase, t);
  vspace(3);
  ImGui::PushID("background_wait");
  push_salt(item_key);
  FrameStyle fs;
  fs.fill = scale_color(s.accent, th.dark ? 0.10f : 0.07f);
  fs.stroke = scale_color(s.accent, f);
  fs.stroke_width = 1.25f;
  fs.radius = 7;
  fs.margin_left = fs.margin_right = 8;
  fs.margin_top = fs.margin_bottom = 5;
  {
    FramedGroup frame(fs);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    paint_wait_badge(s, t);
    // The 28 is the size paint_wait_badge reserves, followed by a gap of 5.
    ImGui::SetCursorScreenPos(ImVec2(row.x + 28 + 5, row.y));
    ImGui::BeginGroup();
    PinWidth pin(std::max(avail_width(), 1.0f));
    const ImVec2 title_row = ImGui::GetCursorScreenPos();
    TextStyle ts = strong_style(true);
    ts.colour = s.accent;
    ts.wrap = Wrap::None;
    const Rect title = label(s.title, ts);
    ImGui::SetCursorScreenPos(ImVec2(title.x1 + 6, title_row.y));
    ImGui::BeginGroup();
    draw_status_pill(s.pill, s.accent, th.dark);
    ImGui::EndGroup();
    probe_last_item("wait pill:" + s.pill);
    vspace(2);
    label(s.sentence, small_style(th.text));
    if (!s.running.empty()) {
      vspace(3);
      // Lists two jobs at most; with five running, the line below reads "+3 more jobs in Tasks".
      for (std::size_t i = 0; i < std::min<std::size_t>(s.running.size(), 2); ++i) {
        const BackgroundJobSummary& job = s.running[i];
        ImGui::PushID(static_cast<int>(job.id));
        const ImVec2 jr = ImGui::GetCursorScreenPos();
        show_spinner(s.accent);
        float x = ImGui::GetItemRectMax().x + 6;
        // Places a part on the job's line and moves `x` 6 points past its end, so the parts must
        // be added from left to right.
        const auto next = [&](std::string_view part, TextStyle style) {
          ImGui::SetCursorScreenPos(ImVec2(x, jr.y));
          style.wrap = Wrap::None;
          x = label(part, style).x1 + 6;
        };
        TextStyle id_style = strong_style(true);
        id_style.colour = s.accent;
        next("#" + std::to_string(job.id), id_style);
        next(format_elapsed_ms(job.elapsed_secs * 1000), weak_style(true));
        ImGui::SetCursorScreenPos(ImVec2(x, jr.y));
        label(ellipsize_end(job.command, 72), small_style(th.text));
        if (job.readiness) {
          TextStyle ms = mono_style(th.text);
          ms.size = small_size();
          label("HTTP " + *job.readiness + ": " + job.readiness_url.value_or(std::string()), ms);
        }
        ImGui::PopID();
      }
      if (s.running.size() >= 3) {
        label("+" + std::to_string(s.running.size() - 2) + " more jobs in Tasks", weak_style(true));
      }
    } else {
      // With no job running there is nothing to list, so the notice's own text is shown.
      vspace(2);
      TextStyle ns = italic_style(th.weak_text);
      ns.size = small_size();
      label(text, ns);
    }
    ImGui::EndGroup();
  }
  ImGui::PopID();
  ImGui::PopID();
  vspace(6);
}

// ---- run details ------------------------------------------------------------------------

namespace {

// One labelled figure of the details (the inspector's key/value row).
void detail_row(const DetailRow& row) {
  show_key_value_row(row.label, row.value);
  probe_last_item(row.label + ": " + row.value);
}

}  // namespace

// Draws the run's header (caret, icon, title, pill) and, when open, its figures and context
// estimate. `v.open` is only read here, so toggling it is the caller's part.
void show_run_details(const RunDetailsView& v) {
  const TranscriptTheme& th = tt();
  const std::vector<std::string> no_parts;
  const std::vector<std::string>& parts = v.parts ? *v.parts : no_parts;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  float x = row.x;
  const auto glyph = [&](std::string_view text, TextStyle style) {
    ImGui::SetCursorScreenPos(ImVec2(x, row.y));
    style.wrap = Wrap::None;
    x = label(text, style).x1 + 6;
  };
  if (v.has_details) glyph(icon(v.open ? 0xE136 : 0xE13A), weak_style(true));
  TextStyle is = strong_style(true);
  is.colour = v.colour;
  glyph(icon(v.icon), is);
  std::string pill;
  // The second status part becomes the pill; with fewer than two parts there is none.
  if (parts.size() >= 2) pill = parts[1];
  float pill_w = pill.empty() ? 0 : text_extent(body_font(), small_size(), pill).x + 10 + 6;
  // The pill holds a short fact (the duration, a cause); a sentence there
  // (an interrupted run's) would squeeze the title to a few letters. The
  // explanation says it already, so such a part is left to the details.
  ImGui::SetCursorScreenPos(ImVec2(x, row.y));
  // Measured with the cursor already past the glyphs, so the limit is 40 percent of what is left:
  // with 300 points, a pill needing more than 120 is dropped and the title gets its room.
  if (pill_w > 0.4f * std::max(avail_width(), 1.0f)) {
    pill.clear();
    pill_w = 0;
  }
  ImGui::BeginGroup();
  {
    PinWidth pin(std::max(avail_width() - pill_w, 1.0f));
    TextStyle ts = strong_style(true);
    ts.wrap = Wrap::Truncate;
    label(v.title, ts);
    label(v.explanation, weak_style(true));
    if (v.record) {
      TextStyle ms = mono_style(th.weak_text);
      ms.size = small_size();
      label(run_stats_chips(*v.record), ms);
    }
  }
  ImGui::EndGroup();
  // Read before the pill is drawn, because the pill then becomes the last item. The taller of the
  // two decides where the details start.
  const float header_bottom = ImGui::GetItemRectMax().y;
  if (!pill.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x + 6, row.y));
    ImGui::BeginGroup();
    draw_status_pill(pill, th.weak_text, th.dark);
    ImGui::EndGroup();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, std::max(header_bottom, ImGui::GetItemRectMax().y)));
  ImGui::Dummy(ImVec2(0, 0));

  if (v.open && v.has_details) {
    vspace(4);
    label("Run details", strong_style(true));
    for (const DetailRow& d : status_detail_rows(parts)) detail_row(d);
    if (v.record) {
      vspace(4);
      label("Run record", strong_style(true));
      for (const DetailRow& d : run_record_rows(*v.record)) detail_row(d);
    }
  }
  // Depends only on `open` and a breakdown, so the estimate can appear for a run that has no other
  // details.
  if (v.open && v.breakdown) {
    vspace(5);
    ImGui::Separator();
    label("Context estimate \u00B7 ~" + format_compact_count(v.breakdown->total_tokens) +
              " tokens before provider overhead",
          weak_style(true));
    if (ImGui::IsItemHovered()) {
      show_tooltip(
          "Approximate section sizes use the same cheap ~4 chars/token estimate as the compactor. "
          "Provider-reported "
          "usage below remains authoritative for billing.");
    }
    const Rgba fill = scale_color(th.dark ? th.selection_stroke : th.selection_bg, 0.75f);
    for (const ContextSection& s : v.breakdown->sections) {
      // Empty sections are left out rather than shown as bars without a filling.
      if (s.tokens == 0) continue;
      const ImVec2 r = ImGui::GetCursorScreenPos();
      const float bw = context_bar_width(avail_width());
      const float line_h = small_size();
      ImDrawList& dl = *ImGui::GetWindowDrawList();
      const ImVec2 b0(r.x, r.y + (line_h - 5) / 2);
      dl.AddRectFilled(b0, ImVec2(b0.x + bw, b0.y + 5), ImGui::GetColorU32(ImGuiCol_FrameBg), 2);
      // Painted over the track, with the section's share of the total tokens as its length.
      dl.AddRectFilled(
          b0, ImVec2(b0.x + bw * context_bar_fraction(s.tokens, v.breakdown->total_tokens), b0.y + 5),
          im_colour(fill), 2);
      ImGui::SetCursorScreenPos(ImVec2(r.x + bw + 6, r.y));
      TextStyle ls = small_style(th.text);
      ls.wrap = Wrap::None;
      label(s.label + " ~" + format_compact_count(s.tokens), ls);
      // The detail goes through "%s" so that a percent sign in it is not read as a format. Only
      // the label reacts to hovering, since the bar is painted without being an ImGui item.
      if (!s.detail.empty() && ImGui::IsItemHovered()) show_tooltip("%s", s.detail.c_str());
    }
  }
}

}  // namespace mossvane

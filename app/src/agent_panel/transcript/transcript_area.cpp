#include "agent_panel/transcript/transcript_area.hpp"
#include "agent_panel/campaign_ships.hpp"
#include "agent_panel/campaign_start.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "agent_panel/channel_tabs.hpp"
#include "agent_panel/chat_missions.hpp"
#include "agent_panel/composer_strips.hpp"
#include "agent_panel/navigator.hpp"
#include "agent_panel/panel_notices.hpp"
#include "agent_panel/subscriptions.hpp"
#include "agent_panel/transcript/activity_text.hpp"
#include "agent_panel/transcript/focus_view.hpp"
#include "agent_panel/transcript/messages.hpp"
#include "agent_panel/transcript/run_status_text.hpp"
#include "agent_panel/transcript/timeline.hpp"
#include "agent_panel/transcript/work_cards_view.hpp"
#include "agent_panel/upkeep.hpp"
#include "agent_panel/work_card_actions.hpp"
#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/timeline_math.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr const char* kChatIcon = "\xEE\x85\xA4";  // U+E164

// The parsed markdown of the conversation's messages (interface thread).
MarkdownState& transcript_markdown() {
  static MarkdownState state;
  return state;
}

bool is_timeline_step(RowKind kind) { return kind != RowKind::UserPrompt && kind != RowKind::Notice; }

// ---- notice cards ---------------------------------------------------------------------

// The files edited since the prompt before this run end, in the order
// they were first edited.
std::vector<EditTallyEntry> edits_of_run(const ConversationViewInput& in, std::size_t row) {
  std::vector<EditTallyEntry> tally;
  const auto& plan = *in.row_plan;
  const auto& items = *in.transcript;
  for (std::size_t r = row; r-- > 0;) {
    const ResolvedRow resolved = resolve_row(plan[r], items);
    if (!resolved.resolved) continue;
    if (resolved.kind == RowKind::UserPrompt) break;
    if (resolved.kind == RowKind::SingleTool) {
      tally_item_edits(tally, *resolved.item);
    } else if (resolved.kind == RowKind::ToolGroup) {
      for (std::size_t i = resolved.start; i < resolved.end; ++i) {
        if (items[i].tool) tally_item_edits(tally, items[i]);
      }
    }
  }
  std::reverse(tally.begin(), tally.end());
  return tally;
}

void draw_campaign_card(ConversationViewInput& in, const remote_event::CampaignCard& card) {
  const bool shipping = in.shipping_campaigns.count(card.id) != 0;
  // Driving only while a run of it is in flight or the conductor's step
  // for it is on its way; a campaign the conductor holds with nothing going
  // waits, and the card offers its Start again.
  const bool live = (in.active_campaign == card.id && in.conductor_stepping) ||
                    (in.live_campaigns && in.live_campaigns->count(card.id));
  const CampaignShipState state = campaign_card_state(card, shipping, live);
  CampaignCardData data{card.id, card.title, card.goal, card.mission_count, card.kind == "ready_for_review"};
  if (in.campaign_states) {
    if (auto chip = in.campaign_states->find(card.id); chip != in.campaign_states->end()) {
      data.state_word = chip->second.first;
      data.state_colour = chip->second.second;
    }
  }
  ImGui::Dummy(ImVec2(1, 2));
  FramedGroup frame(
      FrameStyle{campaign_card_stroke(data, state, tt().accent), 1, tt().faint_bg, 10, 10, 8, 8, 6});
  const bool isolation = in.isolation_of && in.isolation_of(card.id);
  CampaignShipTexts texts = campaign_ship_texts(card);
  // Before review the card says how the missions will run, as the conductor
  // will run them; the review card says how they did.
  if (state != CampaignShipState::Review && state != CampaignShipState::Shipping)
    texts = campaign_texts_before_review(std::move(texts), card.id, isolation);
  std::string_view failure;
  if (in.ship_failures) {
    if (auto found = in.ship_failures->find(card.id); found != in.ship_failures->end())
      failure = found->second;
  }
  if (auto action = show_campaign_card(data, state, texts, isolation, in.max_parallel, failure))
    in.campaign_action = std::move(action);
}

void draw_dispatch_card(ConversationViewInput& in, const DispatchCard& card) {
  ImGui::Dummy(ImVec2(1, 2));
  {
    FramedGroup frame(
        FrameStyle{scale_color(Rgba::unpacked(card.accent), 0.5f), 1, tt().faint_bg, 10, 10, 8, 8, 6});
    if (auto action = show_dispatch_card(card, dispatch_state_colour(card))) in.dispatch_action = action;
    frame.end();
    if (item_probe_on()) {
      probe_last_item(card.queued    ? "dispatch card:queued"
                      : card.running ? "dispatch card:running"
                                     : "dispatch card:done");
      const std::string_view line =
          card.activity ? std::string_view(*card.activity) : std::string_view(card.synthesis);
      std::string shown(utf8_cut(line, 400));
      std::replace(shown.begin(), shown.end(), '\n', ' ');
      probe_last_item("dispatch card line:" + shown);
    }
  }
  ImGui::Dummy(ImVec2(1, 8));
}

// The run's progression card: the frame and its header line are the
// view's, with the open flag kept per card; the inside is the card's.
void draw_progression_card(ConversationViewInput& in, std::uint64_t absolute, const RunProgression& p) {
  const Agent* agent = nullptr;
  if (in.roster) {
    for (const Agent& a : *in.roster) {
      if ((!p.agent_id.empty() && a.id == p.agent_id) || (p.agent_id.empty() && a.display_name == p.agent)) {
        agent = &a;
        break;
      }
    }
  }
  const std::string key = fmt::format("progression{}/{}/{}/{}", absolute, p.agent, p.level, p.runs);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID open_key = ImGui::GetID(key.c_str());
  const bool open = storage->GetBool(open_key, p.leveled_up);
  RunProgressionInput view;
  view.open = open;
  view.appear = progression_appear(in.now, p.created_at);
  view.shown_fraction = progression_shown_fraction(p.bar_before, p.bar, view.appear);
  view.agent = agent;
  view.title = progression_title(p);
  view.title_icon = p.leveled_up ? "\xEE\x94\xAA" : "\xEE\x9A\xA2";  // U+E52A, U+E6A2
  view.title_colour = p.leveled_up ? kProgressionGold : tt().weak_text;
  view.popup_key = key;
  const Rgba fill = p.leveled_up ? scale_color(kProgressionGold, 0.1f) : tt().faint_bg;
  ImGui::Dummy(ImVec2(1, 2));
  bool clicked = false;
  bool hovered = false;
  {
    FramedGroup frame(FrameStyle{scale_color(kProgressionGold, 0.35f), 1, fill, 10, 10, 6, 6, 6});
    show_run_progression(p, view);
    frame.end();
    hovered = ImGui::IsItemHovered();
    clicked =
        hovered && ImGui::IsMouseReleased(0) && !ImGui::IsAnyItemActive() && !view.mission_details_requested;
    probe_last_item(fmt::format("progression card:{}", open ? "open" : "closed"));
  }
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip("%s", open ? "Hide progression details" : "Show progression details");
  }
  // A click on a chip is the chip's, not the card's.
  if (clicked && !ImGui::IsAnyItemHovered()) {
    storage->SetBool(open_key, !open);
    request_repaint_after(0);
  }
  if (open && view.appear < 1) request_repaint_after(16);
  if (view.mission_details_requested && p.credit) in.mission_details = p.credit->mission_id;
  ImGui::Dummy(ImVec2(1, 4));
}

}  // namespace

void show_conversation_notice(ConversationViewInput& in, std::uint64_t absolute, const TranscriptItem& item,
                              const std::function<std::vector<EditTallyEntry>()>& touched) {
  if (item.campaign_card) {
    draw_campaign_card(in, *item.campaign_card);
    return;
  }
  if (item.dispatch_card) {
    draw_dispatch_card(in, *item.dispatch_card);
    return;
  }
  if (item.role == TurnRole::Note && is_background_wait_notice(item.text)) {
    show_transcript_notice(absolute, item.text, in.workspace_root ? *in.workspace_root : std::nullopt);
    return;
  }
  // An error row of the focus view is the error's own text, never a run
  // card: the run's single ending is its summary.
  if (item.role != TurnRole::Note && item.role != TurnRole::Error) {
    const ContextBreakdown* breakdown = item.context_breakdown && !item.context_breakdown->sections.empty()
                                            ? &*item.context_breakdown
                                            : nullptr;
    show_run_status_card(item.text, breakdown, item.run_record ? &*item.run_record : nullptr);
    show_files_touched_card(touched(), in.open_request, in.diff_request);
    if (item.progression) draw_progression_card(in, absolute, *item.progression);
    return;
  }
  if (item.hook_status) {
    show_hook_row(item);
    return;
  }
  StatusRow status{absolute, &item, MessageContext{in.markdown, in.file_index, std::nullopt}, std::nullopt};
  show_status_row(status);
  if (status.result) in.message_action = std::move(status.result);
}

namespace {

// ---- timeline steps --------------------------------------------------------------------

Rgba node_colour(const ResolvedRow& row, const std::vector<TranscriptItem>& items, bool last, bool running) {
  bool any_running = false;
  bool any_failed = false;
  for (std::size_t i = row.start; i < row.end && i < items.size(); ++i) {
    if (!items[i].tool) continue;
    const ToolStatus st = tool_status(*items[i].tool);
    any_running = any_running || st == ToolStatus::Running;
    any_failed = any_failed || st == ToolStatus::Failed;
  }
  const bool tool_row = row.kind == RowKind::SingleTool || row.kind == RowKind::ToolGroup;
  if (tool_row && any_running) return pulse_color(tt().signals.live);
  if (row.kind == RowKind::Reasoning && last && running) return tt().signals.live;
  if (tool_row && last && running) return pulse_color(tt().signals.live);
  switch (row.kind) {
    case RowKind::Reasoning:
      return tt().signals.muted;
    case RowKind::AssistantReply:
      return tt().accent;
    case RowKind::Error:
      return tt().signals.error;
    case RowKind::SingleTool:
    case RowKind::ToolGroup:
      return any_failed ? tt().signals.error : tt().signals.done;
    default:
      return tt().signals.muted;
  }
}

TimelineBlock block_of(const ResolvedRow& row) {
  TimelineBlock block;
  block.index = row.start;
  block.count = std::max<std::size_t>(row.end - row.start, 1);
  block.activity = row.activity;
  switch (row.kind) {
    case RowKind::Reasoning:
      block.kind = TimelineBlock::Kind::Reasoning;
      break;
    case RowKind::AssistantReply:
      block.kind = TimelineBlock::Kind::AssistantText;
      break;
    case RowKind::Error:
      block.kind = TimelineBlock::Kind::Error;
      break;
    case RowKind::ToolGroup:
      block.kind = TimelineBlock::Kind::ToolGroup;
      break;
    default:
      block.kind = TimelineBlock::Kind::Tool;
      break;
  }
  return block;
}

// The glow round a row brought into focus, fading with the highlight.
void paint_ring(const Rect& rect, float fade) {
  const Rgba colour = tt().selection_stroke.a ? tt().selection_stroke : tt().selection_bg;
  paint_focus_glow(*ImGui::GetWindowDrawList(), rect, colour, std::clamp(fade, 0.0f, 1.0f));
}

void scroll_into_view(const Rect& rect) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::SetScrollFromPosY(rect.y0 - window->Pos.y, 0.1f);
}

struct RowContext {
  ConversationViewInput& in;
  TimelineContext timeline;
};

void draw_row(RowContext& rc, std::size_t r, std::size_t rows, float width) {
  ConversationViewInput& in = rc.in;
  const auto& plan = *in.row_plan;
  const auto& items = *in.transcript;
  const ResolvedRow row = resolve_row(plan[r], items);
  if (!row.resolved) return;
  const std::uint64_t absolute = r + in.hidden_units;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::PushID(static_cast<int>(absolute));
  if (row.kind == RowKind::UserPrompt) {
    if (auto action =
            show_transcript_message(absolute, *row.item, MessageContext{in.markdown, in.file_index, {}}))
      in.message_action = std::move(action);
    const Rect rect{top.x, top.y, top.x + width, ImGui::GetCursorScreenPos().y};
    if (in.scroll_target == row.start) {
      scroll_into_view(rect);
      in.scroll_target_drawn = true;
    }
    if (in.highlight_target == row.start) {
      paint_ring(rect, in.highlight_fade);
      in.highlight_drawn = true;
    }
  } else if (row.kind == RowKind::Notice) {
    show_conversation_notice(in, absolute, *row.item, [&] { return edits_of_run(in, r); });
  } else if (row.item) {
    const bool last = r + 1 == rows;
    rc.timeline.live = in.running && last;
    rc.timeline.live_action = in.running;
    ImGui::Indent(kRailLane);
    {
      PinWidth pin(std::max(width - kRailLane, 1.0f));
      show_timeline_block(block_of(row), rc.timeline);
    }
    ImGui::Unindent(kRailLane);
    const float bottom = ImGui::GetCursorScreenPos().y;
    const float node_y = timeline_node_y(top.y, bottom - top.y);
    const bool first_step = r == 0 || !is_timeline_step(plan[r - 1].kind);
    const bool last_step = last || !is_timeline_step(plan[r + 1].kind);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    paint_node_marker(dl, node_colour(row, items, last, in.running), top.x + kRailLane / 2, node_y,
                      first_step ? node_y : top.y - 8, last_step ? node_y : bottom + 8);
    if (row.kind == RowKind::Reasoning && last && in.running)
      paint_live_ring(dl, Rect{top.x, top.y, top.x + width, bottom}, in.still, ImGui::GetTime());
    const Rect rect{top.x, top.y, top.x + width, bottom};
    for (std::size_t i = row.start; i < row.end && i < items.size(); ++i) {
      if (!items[i].tool || items[i].tool->id.empty()) continue;
      if (in.tool_focus_id == items[i].tool->id) {
        scroll_into_view(rect);
        in.focused_tool_id = items[i].tool->id;
      }
      if (in.tool_highlight_id == items[i].tool->id) {
        paint_ring(rect, in.highlight_fade);
        in.highlight_drawn = true;
      }
    }
    ImGui::Dummy(ImVec2(1, 6));
  }
  probe_rect(fmt::format("transcript row {}", absolute),
             Rect{top.x, top.y, top.x + width, ImGui::GetCursorScreenPos().y});
  ImGui::PopID();
}

std::optional<std::size_t> forced_row(const ConversationViewInput& in) {
  const std::optional<std::size_t> target = in.scroll_target ? in.scroll_target : in.highlight_target;
  if (!target) return std::nullopt;
  const auto& plan = *in.row_plan;
  for (std::size_t r = 0; r < plan.size(); ++r) {
    if (plan[r].kind == RowKind::UserPrompt && plan[r].start == *target) return r;
  }
  return std::nullopt;
}

void show_recap(ConversationViewInput& in) {
  const std::vector<RecapRow>& rows = *in.recap_rows;
  if (rows.empty()) {
    empty_state_block(kChatIcon, "No conversation recap yet",
                      "Send a prompt to create a compact record of your request and Mossvane's response.");
    return;
  }
  show_recap_header(rows.size());
  probe_last_item(fmt::format("recap header:{} prompts", rows.size()));
  ImGui::Dummy(ImVec2(1, 4));
  ImGui::BeginChild("conversation_recap_rows", ImVec2(0, 0), false);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), 86 + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    show_recap_rows(rows, static_cast<std::size_t>(clipper.DisplayStart),
                    static_cast<std::size_t>(clipper.DisplayEnd), in.selected_recap_row, in.recap_action);
  }
  ImGui::EndChild();
}

void show_timeline(ConversationViewInput& in, float visible_top, float visible_bottom, float width) {
  const auto& plan = *in.row_plan;
  const auto& items = *in.transcript;
  show_timeline_collapse_row(in.hidden_units, in.hidden_units + plan.size(), in.show_all,
                             in.earlier_history_action);

  ConversationLayout fallback;
  ConversationLayout& layout = in.layout ? *in.layout : fallback;
  // Heights measured in another font or size are no measurements now.
  prepare_layout(layout, plan, in.hidden_units, items, width, text_style_key());

  const float rows_top = ImGui::GetCursorPosY();
  const std::optional<RowWindow> window =
      visible_row_window(layout.row_offsets, visible_top - rows_top, visible_bottom - rows_top,
                         overscan_points(in.running), forced_row(in));
  RowContext rc{in, TimelineContext{}};
  rc.timeline.transcript = &items.items();
  rc.timeline.revealing = in.revealing_item;
  rc.timeline.revealed_chars = in.revealed_chars;
  rc.timeline.no_motion = in.still;
  rc.timeline.markdown = in.markdown;
  rc.timeline.file_index = in.file_index;
  rc.timeline.roster = in.roster;
  rc.timeline.agent_stats = in.agent_stats;
  rc.timeline.pending_ask = in.pending_ask;

  bool changed = false;
  float correction = 0;
  if (window) {
    const float above = std::round(layout.row_offsets[window->first] * 32) / 32;
    ImGui::SetCursorPosY(rows_top + above);
    for (std::size_t r = window->first; r <= window->last; ++r) {
      const float start = ImGui::GetCursorPosY();
      draw_row(rc, r, plan.size(), width);
      ++in.rows_drawn;
      const float measured = ImGui::GetCursorPosY() - start;
      const bool revealing = in.revealing_item && resolve_row(plan[r], items).start == *in.revealing_item &&
                             in.revealed_chars < utf8_count(items[*in.revealing_item].text);
      if (revealing)
        changed |= hold_row_height(layout, r, measured, start < visible_top, correction);
      else if (resolve_row(plan[r], items).resolved)
        changed |= record_row_height(layout, r, in.hidden_units, measured, start < visible_top, correction);
    }
    const float drawn_end = ImGui::GetCursorPosY() - rows_top;
    const float rest = std::max(layout.row_offsets.back() - drawn_end, 0.0f);
    if (rest > 0) ImGui::Dummy(ImVec2(1, rest));
  }
  in.recovery_action = rc.timeline.recovery_action;
  if (rc.timeline.open_request) in.open_request = rc.timeline.open_request;
  in.pending_scroll_correction = finish_layout(layout, changed, correction, ImGui::GetScrollY());
  if (changed) request_repaint_after(0);

  if (!in.running) return;
  std::optional<std::string> tail = live_progress_phrase(items);
  if (!tail && in.waiting_for_first_event) tail = std::string("Connecting to the agent\u2026");
  if (!tail) return;
  if (!plan.empty() && plan.back().kind == RowKind::Reasoning) return;
  perf_count("agent_tail");
  show_live_tail(*tail, plan.empty() || !is_timeline_step(plan.back().kind), in.still);
  in.tail_drawn = true;
}

}  // namespace

namespace {

// The chat font settings over the view's text: the family as the body font
// and the current font, at the chat size (the atlas's face scaled).
class ChatText {
 public:
  ChatText(ChatFont family, float setting) {
    ImFont* font = family == ChatFont::Monospace ? widget_fonts().mono : widget_fonts().text;
    if (font == nullptr) font = ImGui::GetFont();
    const float size = chat_font_sizes(setting).body;
    ImGui::PushFont(font);
    ImGui::SetWindowFontScale(size / font->FontSize);
    push_body_text(font, size);
  }
  ~ChatText() {
    pop_body_text();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
  }
  ChatText(const ChatText&) = delete;
  ChatText& operator=(const ChatText&) = delete;
};

}  // namespace

void show_conversation_view(ConversationViewInput& in, float visible_top, float visible_bottom) {
  if (!in.transcript || !in.row_plan) return;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  PinWidth pin(width);
  const ChatText chat_text(in.chat_font, in.chat_font_size);
  if (in.transcript->empty()) {
    // Inset from the column's edges as the transcript's notes are, so no
    // first letter stands against the edge.
    ImGui::Indent(kNoteInset);
    ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - kNoteInset);
    empty_state_block(
        kChatIcon, "Start a conversation",
        "Type a prompt below and hit Send. Ask what Mossvane can do, or tell it to open Memory or "
        "switch theme. Type / for commands.");
    probe_last_item("Start a conversation");
    ImGui::PopTextWrapPos();
    ImGui::Unindent(kNoteInset);
    return;
  }
  if (in.recap && in.recap_rows) {
    show_recap(in);
    return;
  }
  if (in.focus) {
    show_focus_view(in, visible_top, visible_bottom);
    return;
  }
  show_timeline(in, visible_top, visible_bottom, width);
}

// ---- the area ----------------------------------------------------------------------------

namespace {

// Keeps the floating `area` drawn just above the window `host` belongs to:
// a click on the conversation brings the panel to the front, and the area
// would then lie under it; anything opened over the panel stays over it.
void keep_above(ImGuiWindow* area, ImGuiWindow* host) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const int host_at = ImGui::FindWindowDisplayIndex(host);
  if (host_at < 0 || ImGui::FindWindowDisplayIndex(area) > host_at) return;
  for (int i = host_at + 1; i < g.Windows.Size; ++i) {
    ImGuiWindow* w = g.Windows[i];
    if (w != area && (w->Flags & ImGuiWindowFlags_ChildWindow) == 0 && w->Active) {
      ImGui::BringWindowToDisplayBehind(area, w);
      return;
    }
  }
  ImGui::BringWindowToDisplayFront(area);
}

// The jump button's strip under the conversation: the button, 12 points
// under it to the area's foot and 4 above it.
constexpr float kJumpButton = 27;
constexpr float kJumpBelow = 12;
constexpr float kJumpStrip = kJumpButton + kJumpBelow + 4;

// The jump button in its strip under the conversation `area` (the scroll
// area's screen rectangle), at the strip's right end.
void show_jump_button(LiveSession& s, TranscriptViewState& view, ImGuiWindow* scroll_area, const Rect& area,
                      float content, float viewport) {
  ImGuiWindow* host = ImGui::GetCurrentWindow()->RootWindow;
  const float d = kJumpButton;
  // Room for the button's shadow around it.
  const float halo = 8;
  const ImVec2 corner(area.x1 - 12 - d, area.y1 + kJumpStrip - kJumpBelow - d);
  // Its own floating area: whatever the host draws beside the strip never
  // takes its click (in one window the item drawn first would).
  ImGui::SetNextWindowPos(ImVec2(corner.x - halo, corner.y - halo));
  ImGui::SetNextWindowSize(ImVec2(d + 2 * halo, d + 2 * halo));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(halo, halo));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  constexpr ImGuiWindowFlags kFloating = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove;
  ImGui::Begin("agent_jump_to_latest", nullptr, kFloating);
  keep_above(ImGui::GetCurrentWindow(), host);
  ImGui::SetCursorScreenPos(corner);
  const bool clicked = ImGui::InvisibleButton("agent_jump_to_latest", ImVec2(d, d));
  probe_last_item("Jump to the latest message");
  const bool hovered = ImGui::IsItemHovered();
  ImGui::SetCursorScreenPos(corner);
  show_jump_latest_button(scale_color(tt().faint_bg, hovered ? 1.0f : 0.92f),
                          scale_color(tt().widget_stroke, hovered ? 1.0f : 0.7f), hovered, tt().text);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip("Jump to the latest message");
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  if (clicked) {
    // The jump lands in the next frame whole: the offset goes to the
    // scroll area now (it takes it as the frame begins) and the strip
    // goes with it, so the rows do not stand still for a frame where they
    // were and then move twice, once to the end and once as the view
    // grows by the strip.
    ImGui::SetScrollY(scroll_area, jump_target_scroll(content, viewport));
    view.jump_strip = false;
    request_repaint_after(0);
    follow_to_end(view.follow, s.transcript.size());
    s.scroll_to_key.reset();
    s.scroll_to_index.reset();
  }
}

void follow_link(AgentPanel& panel, const TranscriptAreaEnv& env, AgentPanelRequests& requests,
                 const std::string& path) {
  const auto& root = env.workspace;
  if (!root) return;
  const LinkTarget target = transcript_link_target(*root, path);
  if (target.path) {
    requests.open_file = target.path->string();
  } else if (target.refused) {
    push_system_note(panel, "Not opened: " + std::string(trim_unicode(path)) + " is outside this workspace.");
  }
}

void apply_outputs(AgentPanel& panel, const TranscriptAreaEnv& env, AgentPanelRequests& requests,
                   ConversationViewInput& in, double now) {
  LiveSession& s = panel.session;
  TranscriptViewState& view = panel.transcript_view;
  if (in.recap_action) {
    const auto& rows = view.plan.recap_rows;
    if (in.recap_action->row < rows.size()) {
      view.plan.selected_recap_row = in.recap_action->row;
      if (in.recap_action->open_in_timeline) {
        const RecapRow& row = rows[in.recap_action->row];
        view.recap = false;
        jump_to_prompt(s, row.source == 1 ? PromptList::Folded : PromptList::Transcript, row.index);
      }
    }
  }
  if (in.earlier_history_action) {
    if (*in.earlier_history_action) {
      unfold_transcript(s);
      s.show_all_transcript = true;
    } else {
      s.show_all_transcript = false;
      trim_id_set(view.layout.row_height_cache);
    }
  }
  if (in.focused_tool_id && in.focused_tool_id == s.scroll_to_key) s.scroll_to_key.reset();
  if (in.scroll_target_drawn) s.scroll_to_index.reset();
  if (in.highlight_drawn) s.highlight_deadline = highlight_deadline_after_draw(s, now);
  if (in.pending_scroll_correction) view.pending_scroll = in.pending_scroll_correction;
  // The preview window takes the image; a memory link stays under its key
  // for the memory centre.
  if (in.message_action) view_memory_put(plain_key(kImagePreviewKey), *in.message_action);
  if (auto doc = take_pending_document_preview()) s.document_preview = std::make_pair(doc->name, doc->text);
  std::optional<std::string> file = in.open_request;
  if (!file) file = take_pending_text("pending_mossvane_file");
  if (in.recovery_action &&
      *in.recovery_action <= static_cast<std::uint8_t>(ProviderAuthAction::SignOutCopilot))
    run_provider_auth_action(panel, static_cast<ProviderAuthAction>(*in.recovery_action),
                             PanelGui{env.waker});
  if (file) follow_link(panel, env, requests, *file);
  if (in.report_action) toggle_consult_report(panel, in.report_action->first, in.report_action->second);
  if (in.diff_request)
    touched_file_diff_clicked(panel, *in.diff_request, env.workspace, env.git_status.get());
  // The work cards' choices.
  if (in.dispatch_action) (void)apply_dispatch_action(panel, *in.dispatch_action);
  if (in.campaign_action) {
    PanelGui gui;
    gui.waker = env.waker;
    apply_campaign_card_action(panel, gui, env.workspace, *in.campaign_action);
  }
  if (in.mission_details) panel.board_request = board_request::OpenMission{*in.mission_details};
}

}  // namespace

void draw_transcript_area(AgentPanel& panel, const TranscriptAreaEnv& env, AgentPanelRequests& requests,
                          bool still) {
  LiveSession& s = panel.session;
  TranscriptViewState& view = panel.transcript_view;
  const double now = interface_clock().now_seconds();

  if (step_reveal(s, now)) {
    perf_count("decode");
    request_repaint_after(live_repaint_ms());
  }
  const float fade = highlight_fade(s, now);
  // Only the recap reads its rows: a hidden recap costs nothing a frame.
  if (view.recap) update_recap_rows(view.plan, s.mission_session_id, s.folded_transcript, s.transcript);
  update_row_plan(view.plan, s.transcript, s.show_all_transcript);

  const std::shared_ptr<const Settings>& settings = env.settings;
  ConversationViewInput in;
  if (settings) {
    in.chat_font = settings->chat_font;
    in.chat_font_size = settings->chat_font_size;
  }
  in.transcript = &s.transcript;
  in.recap = view.recap;
  in.recap_rows = &view.plan.recap_rows;
  in.selected_recap_row = view.plan.selected_recap_row;
  in.focus = view.focus_view;
  in.focus_cache = &view.focus_rows;
  in.static_counts = still;
  in.running = s.running;
  in.waiting_for_first_event = s.awaiting_activity;
  in.still = still;
  in.revealing_item = s.streaming_item;
  in.revealed_chars = revealed_count(s);
  in.row_plan = &view.plan.row_plan;
  in.hidden_units = view.plan.hidden_units;
  in.show_all = s.show_all_transcript;
  in.scroll_target = s.scroll_to_index;
  in.highlight_target = s.highlight_index;
  in.highlight_fade = fade;
  in.tool_focus_id = s.scroll_to_key;
  in.tool_highlight_id = s.highlight_key;
  for (std::string& campaign : queued_ship_campaign_ids(panel))
    in.shipping_campaigns.insert(std::move(campaign));
  in.active_campaign = panel.active_campaign;
  in.conductor_stepping = conductor_stepping(panel);
  {
    // The campaigns behind the missions in flight, read again by a job when
    // they or the quest store changed.
    PanelGui gui;
    gui.waker = env.waker;
    (void)live_campaign_ids(panel, gui, in_flight_mission_ids(panel), env.workspace);
  }
  in.live_campaigns = &panel.live_campaigns_cache.campaign_ids;
  in.ship_failures = &panel.ship_failures;
  in.campaign_states = &panel.campaign_state_chips;
  in.isolation_of = [&panel](const std::string& id) { return campaign_isolation_shown(panel, id); };
  in.max_parallel = panel.mission_concurrency;
  in.now = now;
  in.roster = &panel.roster_cache;
  in.agent_stats = &panel.agent_stats;
  in.portraits = &panel.avatar_textures;
  in.pending_ask = s.pending_ask ? &*s.pending_ask : nullptr;
  in.workspace_root = &env.workspace;
  in.background_task_line = background_task_line(list_background_jobs(), env.workspace, s.mission_session_id);
  in.markdown = &transcript_markdown();
  in.layout = &view.layout;

  {
    PerfSpan span("agent.transcript");
    // While the jump button shows, the conversation ends above its strip
    // (a shorter view of the same rows: nothing is measured again).
    const bool strip = view.jump_strip;
    ImGui::BeginChild("##transcript_scroll", ImVec2(0, strip ? -kJumpStrip : 0.0f), false);
    ImGuiWindow* const scroll_area = ImGui::GetCurrentWindow();
    Rect area;
    {
      const ImVec2 at = ImGui::GetWindowPos();
      const ImVec2 size = ImGui::GetWindowSize();
      area = Rect{at.x, at.y, at.x + size.x, at.y + size.y};
      probe_rect("transcript area", area);
    }
    const bool pending_focus = s.scroll_to_key.has_value() || s.scroll_to_index.has_value();
    const bool at_bottom = follow_turn(view.follow, s.transcript, ImGui::GetScrollY(),
                                       ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1);
    if (view.pending_scroll) {
      ImGui::SetScrollY(*view.pending_scroll);
      view.pending_scroll.reset();
    }
    const float scroll = ImGui::GetScrollY();
    const float viewport = ImGui::GetWindowHeight();
    // The card stands at the head of the conversation and scrolls away with
    // it, so it never takes a short column's room from the messages.
    draw_command_console_card(panel);
    show_conversation_view(in, scroll, scroll + viewport);
    const float content = ImGui::GetCursorPosY();
    bool to_end = false;
    // A chat with nothing said yet has no end to keep: it reads from the
    // top, the intro card's head first, however short the column.
    if (at_bottom && !pending_focus && !s.transcript.empty()) {
      // A view at the end keeps its end: rows above it measured again (a
      // new theme, font or width measures every row anew) move the rows,
      // never the view away from the end.
      in.pending_scroll_correction.reset();
      const float bottom = std::max(content - viewport, 0.0f);
      if (const std::optional<float> held = held_scroll(view.follow, s.transcript.size(), in.running,
                                                        in.last_reply_bottom, bottom, viewport)) {
        ImGui::SetScrollY(*held);
        view.follow.held_at = s.transcript.size();
        view.follow.following = false;
        view.follow.last_scroll = *held;
      } else {
        ImGui::SetScrollHereY(1.0f);
        to_end = true;
        // And keeps to it in the frames after, until the operator scrolls
        // up: a shorter view (a taller composer under another theme, the
        // jump strip) or a row grown since would leave it short of the end.
        view.follow.following = true;
      }
    }
    // A view going to its end this frame is at the latest message, though
    // its offset catches up only in the next: rows grown below it offer no
    // jump, and no strip comes for a frame to move every row under the
    // pointer.
    const bool jump = !s.transcript.empty() && !to_end && jump_button_shown(content, viewport, scroll);
    ImGui::EndChild();
    // The strip comes and goes a frame after the button's need: this frame
    // laid the rows out in the room it had.
    if (jump && strip) show_jump_button(s, view, scroll_area, area, content, viewport);
    if (jump != strip) {
      view.jump_strip = jump;
      request_repaint_after(0);
    }
  }
  apply_outputs(panel, env, requests, in, now);
}

}  // namespace mossvane

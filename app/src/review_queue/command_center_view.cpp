/*
 * Paints the command centre afresh each frame from panel state, keeping no layout state of its
 * own. show_command_center takes one traffic snapshot, draws the summary pills from it and hands
 * it to the hub's session list, which gets two callbacks: command_center_card for the sessions and
 * show_traffic_details for the section about lanes, queues and readiness. The file-local helpers
 * draw coloured text, key and value rows and framed cards, and note what they drew for view tests
 * while the item probe is on. The panel is changed in two places here: the request for working
 * notes and the clearing of traffic notes.
 */
#include "review_queue/command_center_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "board/board_widgets.hpp"
#include "hub/command_center_view.hpp"
#include "portraits/avatar_uploads.hpp"
#include "review_queue/oversight_rules.hpp"
#include "review_queue/oversight_widgets.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Takes the text as a begin and end pointer, so the view need not be null-terminated. It leaves
// the probe to its callers because they label differently: a heading is noted by its text, a
// traffic note with "Note " in front.
void centre_coloured(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// The length goes in through "%.*s" because a view may lack a terminator, and because text passed
// as an argument keeps any percent sign in it literal.
void centre_weak_wrapped(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
  if (item_probe_on()) probe_last_item(text);
}

void centre_heading(std::string_view text) {
  centre_coloured(text, widget_colours().strong_text);
  if (item_probe_on()) probe_last_item(text);
}

// A key and value row, noted for view tests as "{key}: {value}".
void centre_row(std::string_view key, const std::string& value) {
  fixed_width_text(key, value);
  if (item_probe_on()) probe_last_item(std::string(key) + ": " + value);
}

// `number` is the card's place in the queue counted from 1. It serves both as the pill's text and
// as the ImGui ID, so two entries for the same mission still get separate IDs.
void merge_card(std::size_t number, const PendingMerge& merge, float width) {
  ImGui::PushID(static_cast<int>(number));
  oversight_frame(OversightFrame{widget_colours().separator, Rgba{}, 6, 6, widget_colours().window_rounding},
                  width, [&] {
                    oversight_pill(fmt::format("#{}", number), kOversightAmber);
                    ImGui::SameLine();
                    ImGui::TextWrapped("%s", merge.mission_title.c_str());
                    centre_row("mission", merge.mission_id);
                    centre_row("branch", merge.worktree.branch);
                    centre_row("worktree", merge.worktree.path.string());
                    centre_row("integration", merge.repo.string());
                  });
  ImGui::PopID();
}

// Colour and word both come from the decision's kind, while the explanation takes the whole
// decision and can say more than the kind alone. The ID is the mission's, so a card keeps its
// identity when the plan's order changes.
void readiness_card(const DispatchPlanEntry& entry, float width) {
  const Rgba colour = readiness_colour(entry.decision.kind);
  const std::string_view word = dispatch_label(entry.decision.kind);
  ImGui::PushID(entry.mission.id.c_str());
  oversight_frame(OversightFrame{scale_color(colour, 0.65f), Rgba{}, 8, 6, widget_colours().window_rounding},
                  width, [&] {
                    oversight_pill(word, colour);
                    ImGui::SameLine();
                    ImGui::TextWrapped("%s", entry.mission.name.c_str());
                    centre_weak_wrapped(readiness_explanation(entry.decision));
                    centre_row("mission", entry.mission.id);
                  });
  // Noted after the frame has returned, under a label joining name and word, such as "Readiness
  // Schema running".
  if (item_probe_on()) probe_last_item(fmt::format("Readiness {} {}", entry.mission.name, word));
  ImGui::PopID();
}

}  // namespace

void command_center_card(const SessionRow& row, Rgba colour, const CardAvatars* avatars) {
  const ChromeColours& colours = widget_colours();
  const bool dark = oversight_dark_theme();
  const float width = ImGui::GetContentRegionAvail().x;
  oversight_frame(
      OversightFrame{scale_color(colour, 0.6f), scale_color(colour, dark ? 0.07f : 0.04f), 8, 7, 7}, width,
      [&] {
        // The avatar square: the agent's picture, else its initials on a
        // disc.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Drawing through the draw list does not move the layout, so this empty item reserves the
        // 42 by 42 square. The cursor position has to be read before it, since the item advances
        // the cursor.
        ImGui::Dummy(ImVec2(42, 42));
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        std::optional<TextureRef> picture;
        if (avatars && row.agent_id) {
          // A map value can itself be empty, so an agent listed without a picture ends up with
          // initials just like an agent missing from the map.
          if (const auto it = avatars->find(*row.agent_id); it != avatars->end()) picture = it->second;
        }
        if (picture) {
          // Inset by 2 on all sides: from 2 to 40 within the 42 square, which leaves a picture 38
          // wide.
          dl.AddImage(texture_id(*picture), ImVec2(at.x + 2, at.y + 2), ImVec2(at.x + 40, at.y + 40));
          if (item_probe_on()) probe_last_item("Avatar " + row.title);
        } else {
          // The middle of the 42 square; a radius of 14 leaves 7 free on each side of the disc.
          const ImVec2 centre(at.x + 21, at.y + 21);
          dl.AddCircleFilled(centre, 14.0f, im_colour(colours.widget_fill), 24);
          const std::string initials = card_initials(row.title);
          paint_text_centred(dl, ImGui::GetFont(), 13.0f, centre, im_colour(colours.text), initials);
          if (item_probe_on()) probe_last_item("Initials " + initials);
        }
        ImGui::SameLine();
        // The group keeps the title, pills, activity and subtitle stacked to the right of the
        // avatar. Without it, the lines after the first would start again at the left edge.
        ImGui::BeginGroup();
        centre_coloured(row.title, colour);
        // The three optional pills each bring their own SameLine, so a missing one leaves neither
        // a gap nor a line break.
        if (row.level) {
          ImGui::SameLine();
          oversight_pill(fmt::format("Lv {}", *row.level), colour);
        }
        if (row.tag) {
          ImGui::SameLine();
          oversight_pill(*row.tag, colour);
        }
        if (row.model) {
          ImGui::SameLine();
          // Long model names are shortened in the middle: a 40-character label keeps 6 characters
          // before the cut and 11 after it.
          oversight_pill(card_model_text(*row.model), colour);
        }
        ImGui::TextWrapped("%s", row.activity.c_str());
        centre_weak_wrapped(row.subtitle);
        ImGui::EndGroup();
      });
}

// Counts and limits come from `traffic`, the lists from `panel`, so the snapshot should be taken
// from this same panel in the same frame. The panel is not const because "Clear notes" empties its
// notes.
void show_traffic_details(AgentPanel& panel, const AgentTraffic& traffic, float width, Rgba note_colour,
                          const std::vector<Quest>* missions, bool workspace_open) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  centre_heading("Active slots");
  // Two gauges share the width with one spacing between them: 600 wide with a spacing of 8 gives
  // 296 each. The floor of 0 covers a width smaller than the spacing.
  const float lane = std::max((width - spacing) / 2.0f, 0.0f);
  draw_capacity_gauge("Main-tree writer", traffic.writers, traffic.writer_limit,
                "Only one mutating run may touch the open checkout at a time.", lane);
  ImGui::SameLine();
  draw_capacity_gauge("Isolated workers", traffic.worktrees, traffic.worktree_limit,
                "Campaign missions running in separate git worktrees.", lane);
  ImGui::Dummy(ImVec2(0, 4));
  oversight_pill(fmt::format("{} sessions", traffic.open_sessions), kOversightCyan);
  ImGui::SameLine();
  oversight_pill(fmt::format("{} running", traffic.running_sessions), kOversightAmber);
  ImGui::SameLine();
  oversight_pill(fmt::format("{} asks", traffic.pending_asks), kOversightViolet);
  ImGui::SameLine();
  oversight_pill(fmt::format("{} wakeups", traffic.background_wakeups), kOversightCyan);

  ImGui::Separator();
  centre_heading("Workers");
  show_conversation_placement("focused", panel.session);
  // Numbered from 1 in vector order, so "worker 1" is background_sessions[0]. The number is a
  // position, not a lasting name: it shifts when an earlier session is removed.
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i)
    show_conversation_placement(fmt::format("worker {}", i + 1), panel.background_sessions[i]);

  ImGui::Separator();
  centre_heading("Queues, merges, and dependencies");
  // Without a workspace one sentence replaces the whole section, queued prompts and pending merges
  // included.
  if (workspace_open) {
    // In-flight missions count against the idle line although they get no row of their own in this
    // section; their sessions are listed under "Workers".
    if (traffic.queued_prompts == 0 && panel.merge_queue.empty() && panel.inflight_missions.empty() &&
        !panel.active_campaign) {
      centre_weak_wrapped("No queued prompts, isolated workers, or pending merges.");
    }
    if (traffic.queued_prompts > 0)
      oversight_pill(fmt::format("{} operator prompts queued", traffic.queued_prompts), kOversightAmber);
    if (!panel.merge_queue.empty()) {
      ImGui::Dummy(ImVec2(0, 4));
      centre_heading("Pending merge-back (FIFO)");
      std::size_t k = 0;
      // Incremented before use, so the front of the queue is drawn as "#1".
      for (const PendingMerge& merge : panel.merge_queue) merge_card(++k, merge, width);
    }
    if (panel.active_campaign) {
      ImGui::Dummy(ImVec2(0, 6));
      centre_row("campaign", *panel.active_campaign);
      // Static so that the conditional below can bind a reference to it: a null `missions` reads
      // as an empty board, and the real list is not copied.
      static const std::vector<Quest> kNoMissions;
      const std::vector<DispatchPlanEntry> plan =
          active_campaign_readiness(panel, missions ? *missions : kNoMissions, traffic.worktree_limit);
      if (plan.empty()) {
        centre_weak_wrapped(
            "No campaign missions are core-ready right now; remaining work is waiting on dependencies, "
            "review, "
            "or a blocked mission.");
      }
      for (const DispatchPlanEntry& entry : plan) {
        readiness_card(entry, width);
        ImGui::Dummy(ImVec2(0, 5));
      }
    }
  } else {
    centre_weak_wrapped("No workspace is open, so campaign readiness cannot be inspected.");
  }

  ImGui::Separator();
  centre_heading("Settings summary");
  if (panel.worktree_isolation) {
    oversight_pill("worktree isolation on", kOversightAmber);
  } else {
    oversight_pill("main-tree serial", kOversightGreen);
  }
  ImGui::SameLine();
  // The same limit is the upper bound of the "Isolated workers" gauge and the input to the
  // readiness plan, so the three agree within a frame.
  oversight_pill(fmt::format("concurrency {}", traffic.worktree_limit), kOversightAmber);
  centre_weak_wrapped(
      "Change these in Settings > Agents. A concurrency above 1 is safe, but compile-heavy missions can run "
      "slower side by side: the project's build tool serializes on a shared target lock.");

  if (!panel.traffic_notes.empty()) {
    ImGui::Separator();
    centre_heading("Recent traffic notes");
    ImGui::SameLine();
    oversight_pill(fmt::format("{} recent deferrals", panel.traffic_notes.size()), kOversightAmber);
    const char* clear = "Clear notes";
    ImGui::SameLine();
    same_line_at_screen_x(control_start_x(button_width(clear)));
    // The click is remembered and acted on after the notes are drawn. The current frame therefore
    // stays complete, and the section disappears on the next one, when the list is found empty.
    const bool cleared = ImGui::SmallButton(clear);
    // Noted while the button is still the last item; the wrapped text below would take its place.
    if (item_probe_on()) probe_last_item(clear);
    centre_weak_wrapped(
        "These are historical admission breadcrumbs: a start attempt waited because a slot was busy. They "
        "are "
        "not missions, queued prompts, or work you need to continue.");
    ImGui::Dummy(ImVec2(0, 4));
    for (const std::string& note : panel.traffic_notes) {
      centre_coloured(note, note_colour);
      if (item_probe_on()) probe_last_item("Note " + note);
    }
    if (cleared) clear_traffic_notes(panel);
  }
}

void show_working_notes(const AgentPanel& panel, const std::optional<std::filesystem::path>& workspace) {
  // ImGui builds the ID from the part after "###", so the visible title can change without losing
  // whether the section is open.
  if (!ImGui::CollapsingHeader("Working notes###command_center_working_notes")) {
    // A shut header is noted under a different label, so tests can tell the two states apart.
    // Returning here also skips looking up the notes while they are hidden.
    if (item_probe_on()) probe_last_item("Working notes (collapsed)");
    return;
  }
  if (item_probe_on()) probe_last_item("Working notes");
  // No workspace and empty notes both end in the same "No working notes yet." line.
  const std::string text = workspace ? working_notes_of(panel, *workspace) : std::string();
  if (text.empty()) {
    centre_weak_wrapped("No working notes yet.");
  } else {
    // Styled like centre_weak_wrapped but written out, because the probe label here needs the
    // "Notes: " prefix.
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
    if (item_probe_on()) probe_last_item("Notes: " + text);
  }
}

// `body.panel` must be set. `drag`, `missions`, `items` and `avatars` may be null, and each then
// falls back to nothing to report or draw.
void show_command_center(const CommandCenterBody& body, const PanelGui& gui) {
  AgentPanel& panel = *body.panel;
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::PushID("command_center_body");
  ImGui::Dummy(ImVec2(width, 0));
  const ModalTitleResponse title = draw_modal_title_bar_str("Agent Command Center", body.open);
  // The drag is written on all frames, as zeros when the title is not being dragged, so the caller
  // cannot apply an old delta twice.
  if (body.drag)
    *body.drag = title.dragging ? std::array<float, 2>{title.drag_delta.x, title.drag_delta.y}
                                : std::array<float, 2>{0, 0};
  // The wrap position is in window coordinates, hence the cursor offset. It belongs to this
  // window, not to the scroll child, so it must be popped after EndChild.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);

  // Each opening reads the notes file once, off the frame; so does a
  // workspace opened while the window is up.
  if (body.workspace && (ImGui::IsWindowAppearing() || !panel.working_notes.count(*body.workspace)))
    request_working_notes(panel, gui, *body.workspace);

  // One snapshot serves the pills, the session list and the details, so their numbers cannot
  // disagree within a frame.
  const AgentTraffic traffic = snapshot_agent_traffic(panel);
  static const std::vector<AttentionItem> kNoItems;
  const std::vector<AttentionItem>& items = body.items ? *body.items : kNoItems;
  bool first = true;
  for (const OversightPill& pill : command_center_pills(traffic, items)) {
    // Skipped for the first pill, which would otherwise be pulled up onto the line of whatever was
    // drawn before it.
    if (!first) ImGui::SameLine();
    first = false;
    oversight_pill(pill.text, pill.colour);
  }
  centre_weak_wrapped(
      "Agent-first live view: click a session card to jump to that chat, or click a campaign worker to show "
      "its "
      "mission on the board. Starts still go through the normal admission gates; conflict and block reasons "
      "stay explicit.");
  ImGui::Separator();

  const float height = command_center_scroll_height(body.window_height);
  // The result is ignored because ImGui requires EndChild whether or not the child is visible.
  ImGui::BeginChild("##command_center_scroll", ImVec2(width, height), false);
  if (item_probe_on())
    probe_rect("Command Center scroll",
               rect_of(ImGui::GetWindowPos(),
                       ImVec2(ImGui::GetWindowPos().x + width, ImGui::GetWindowPos().y + height)));
  // Measured inside the child, so a visible scrollbar is already taken off; `width` would run
  // beneath it. The floor of 1 keeps the width positive in a tiny window.
  const float inner = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const std::vector<Quest>* missions = body.missions;
  const bool workspace_open = body.workspace.has_value();
  show_command_center_sessions(
      inner, panel, missions, traffic, kOversightAmber, kOversightRed,
      [avatars = body.avatars](const SessionRow& row, Rgba colour) {
        command_center_card(row, colour, avatars);
      },
      [inner, missions, workspace_open](AgentPanel& p, const AgentTraffic& t, Rgba amber) {
        // The amber that the list hands back becomes the colour of the traffic notes.
        show_traffic_details(p, t, inner, amber, missions, workspace_open);
      });
  ImGui::Separator();
  show_working_notes(panel, body.workspace);
  ImGui::EndChild();
  ImGui::PopTextWrapPos();
  ImGui::PopID();
}

}  // namespace mossvane

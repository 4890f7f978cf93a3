/*
 * Draws the agent panel's header strip and turns clicks on it into changes of the panel's state.
 * On each frame show_vexil_header gathers session, workspace and delegate state into one input,
 * hands it to draw_vexil_panel, and then lays invisible controls over the rectangles that come
 * back. The input must therefore be complete before the draw, and most controls can only follow
 * it. The avatar is the exception: its control goes down first, at the place stored on the frame
 * before. vexil_header_height predicts the height from the same collapse and size choices, so the
 * two must stay in agreement.
 */
#include "agent_panel/vexil_strip.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>

#include "agent_panel/conversation_header.hpp"
#include "agent_panel/panel_notices.hpp"
#include "agent_panel/slash_commands.hpp"
#include "agent_panel/vexil_header.hpp"
#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "tools/shell/background_jobs.hpp"
#include "vexil/vexil_panel.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Activity 3 means Standby even with no agent. Zero and any unlisted value depend on the agent:
// Standby with one, Offline without.
VexilState state_of(std::uint8_t activity, bool has_agent) {
  switch (activity) {
    case 1:
      return VexilState::Dialing;
    case 2:
      return VexilState::Live;
    case 3:
      return VexilState::Standby;
    default:
      return has_agent ? VexilState::Standby : VexilState::Offline;
  }
}

bool has_operator_prompts(const LiveSession& s) {
  return std::any_of(s.transcript.begin(), s.transcript.end(), [](const TranscriptItem& i) {
    return i.role == TurnRole::User && !is_blank_text(i.text);
  });
}

// Interacts with a rectangle the strip drew; true on a primary click.
bool strip_control(const char* id, const Rect& r, const char* tooltip) {
  // The cursor is put back at the end, so laying a control over the strip does not shift what is
  // drawn after it. Moving it submits no item, so a caller can still ask ImGui about this button,
  // as the brain readout does.
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
  ImGui::SetItemAllowOverlap();
  // ImGui does not accept an invisible button of zero size, so each side is at least 1 point.
  const bool clicked =
      ImGui::InvisibleButton(id, ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
  probe_last_item(id);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Passed through "%s" because tips may hold percent signs of their own, as the brain readout's
    // does.
    if (tooltip != nullptr) show_tooltip("%s", tooltip);
  }
  ImGui::SetCursorScreenPos(keep);
  return clicked;
}

void paint_scanlines(const Rect& r) {
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
  // The second condition draws one line even in a rectangle of no height.
  for (float y = r.y0; y < r.y1 || y == r.y0; y += 3.0f) {
    dl->AddLine(ImVec2(r.x0, y), ImVec2(r.x1, y), IM_COL32(0, 0, 0, 38), 1.0f);
  }
  // Darkens the top and bottom edges with eight lines each, fading inwards: opacity falls from 22
  // to 22 - 2 * 7 = 8, and the last line lies 21 points in. Low strips skip this, as the two bands
  // would cover them.
  if (r.height() > 40.0f) {
    for (int i = 0; i < 8; ++i) {
      const ImU32 c = IM_COL32(0, 0, 0, 22 - 2 * i);
      dl->AddLine(ImVec2(r.x0, r.y0 + 3.0f * i), ImVec2(r.x1, r.y0 + 3.0f * i), c, 3.0f);
      dl->AddLine(ImVec2(r.x0, r.y1 - 3.0f * i), ImVec2(r.x1, r.y1 - 3.0f * i), c, 3.0f);
    }
  }
  dl->PopClipRect();
}

}  // namespace

// A blank name gives a dash, so the label is never empty. Longer names are cut at 14 by a helper
// that works on UTF-8.
std::string short_model_label(const std::string& model) {
  if (is_blank_text(model)) return "\xE2\x80\x94";
  return std::string(utf8_cut(model, 14));
}

float vexil_header_height(const AgentPanel& panel, float width, HeaderFit fit) {
  // Folding wins over size, whether the operator chose it or there is no room for more.
  if (panel.vexil_collapsed || fit == HeaderFit::Folded) return kVexilStripHeight;
  const bool compact = panel.vexil_size == VexilSize::Compact || fit == HeaderFit::Compact;
  // The open panel stands 6 points under the cursor.
  return 6.0f + vexil_layout(width, compact, 1.0f).height;
}

float show_vexil_header(AgentPanel& panel, const VexilHeaderEnv& env) {
  LiveSession& s = panel.session;
  const double now = env.gui.now();
  const float top = ImGui::GetCursorScreenPos().y;
  // 1-3.
  VexilPanelInput in;
  in.agent_label = short_model_label(vexil_model_label(panel, panel.active_model_label));
  in.channel = foreground_channel_label(panel);
  in.has_focused_agent = s.pinned_agent.has_value();
  in.portraits = env.portraits;
  in.agent_avatar = env.agent_avatar;
  // 4.
  in.flash_a = activity_flash(now, s.tool_activity_at);
  in.flash_b = activity_flash(now, s.memory_activity_at);
  // A flash fades with time and not with input, so another repaint is requested while either is
  // above zero. Without it the fade could stand still until something else woke the window.
  if (in.flash_a > 0 || in.flash_b > 0) {
    perf_count("vexil");
    if (env.gui.waker)
      env.gui.waker->request_repaint_after(static_cast<std::uint32_t>(s.repaint_interval_ms->load()));
  }
  // 5.
  bool background_running = false;
  // Jobs are listed only for an idle session parked on background work. The id must not be empty,
  // or a job without a run id would match it.
  if (!s.running && s.parked_on_background && !s.mission_session_id.empty()) {
    for (const BackgroundJobSummary& job : list_background_jobs()) {
      background_running =
          background_running || (job.state == JobState::Running && job.run_id == s.mission_session_id);
    }
  }
  const std::uint8_t activity = vexil_activity_state(s, now, background_running);
  in.state = state_of(activity, in.has_focused_agent);
  in.waiting_on_operator = s.pending_ask.has_value();
  // 6.
  if (env.workspace) {
    PerfSpan cleanup_span("memory.cleanup");
    refresh_vexil_stats(panel, env.gui, *env.workspace);
  }
  // Read after the refresh above, which may have filled the cache. With no cache the input keeps
  // its defaults.
  if (env.workspace && panel.vexil_stats_cache) {
    PerfSpan stats_span("agent.vexil_stats");
    const VexilStats& st = *panel.vexil_stats_cache;
    in.brain_progress = st.brain_fraction;
    if (in.has_focused_agent) {
      in.level_progress = st.agent_fraction;
      in.strength = st.agent_strength;
      in.agent_level = st.agent_level;
    }
  }
  for (const DelegateLane& lane : active_delegates(panel, now)) {
    VexilDelegate d;
    d.name = lane.name;
    d.task = lane.task;
    d.avatar = lane.avatar;
    d.colour = lane.colour;
    // Any status other than running or succeeded is shown as needing attention.
    d.status = lane.status == ToolStatus::Running     ? DelegateStatus::Working
               : lane.status == ToolStatus::Succeeded ? DelegateStatus::Complete
                                                      : DelegateStatus::NeedsAttention;
    in.delegates.push_back(std::move(d));
  }
  in.cleanup_recommended = panel.memory_cleanup_recommended;
  in.memories_in_mind = static_cast<std::uint32_t>(s.recalled.size());
  // 7, 8.
  in.has_operator_prompts = has_operator_prompts(s);
  // Effects also stop while the left button is held, and the scanlines below follow the same rule.
  in.effects_off = env.suppress_effects || env.still || ImGui::IsMouseDown(ImGuiMouseButton_Left);
  in.compact = panel.vexil_size == VexilSize::Compact || env.fit == HeaderFit::Compact;
  in.collapsed = panel.vexil_collapsed || env.fit == HeaderFit::Folded;
  // 9.
  VexilFonts fonts;
  fonts.text = widget_fonts().text;
  // The avatar's own control goes first and lets the strip's controls
  // over it (the delegate cards) take their presses.
  bool avatar_clicked = false;
  {
    // Last frame's avatar rectangle is kept in the window's storage. On the first frame it reads
    // as four zeros, which is empty, so no control is laid.
    ImGuiStorage* st = ImGui::GetStateStorage();
    const Rect last{st->GetFloat(ImGui::GetID("avatar_x0"), 0), st->GetFloat(ImGui::GetID("avatar_y0"), 0),
                    st->GetFloat(ImGui::GetID("avatar_x1"), 0), st->GetFloat(ImGui::GetID("avatar_y1"), 0)};
    if (!last.empty()) {
      const ImVec2 keep = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2(last.x0, last.y0));
      avatar_clicked = ImGui::InvisibleButton("vexil-agent-avatar", ImVec2(last.width(), last.height()));
      probe_last_item("vexil-agent-avatar");
      if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImGui::SetItemAllowOverlap();
      ImGui::SetCursorScreenPos(keep);
    }
  }
  const VexilPanelOutput out = draw_vexil_panel(in, fonts);
  // 10.
  if (out.panel_rect && !env.still && !ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
      out.panel_rect->width() > 0 && out.panel_rect->height() > 0)
    paint_scanlines(*out.panel_rect);
  // 11.
  // Folded for want of room, the strip opens by itself once there is
  // some; a click does not turn the operator's choice over behind it.
  if (out.collapse_clicked && env.fit != HeaderFit::Folded) {
    panel.vexil_collapsed = !panel.vexil_collapsed;
    // Set along with each change to the collapse or size choice; opening and closing bubbles does
    // not touch it.
    panel.vexil_dirty = true;
  }
  // 12.
  if (out.size_toggle_rect) {
    // Reads the operator's own choice and not in.compact, so the tip and the toggle stay true to
    // it even when lack of room forces the compact form.
    const bool compact = panel.vexil_size == VexilSize::Compact;
    const std::string tip = fmt::format("Vexil size: {} \xE2\x86\x92 {}", compact ? "Compact" : "Full",
                                        compact ? "Full" : "Compact");
    if (strip_control("vexil-size-toggle", *out.size_toggle_rect, tip.c_str())) {
      panel.vexil_size = compact ? VexilSize::Full : VexilSize::Compact;
      panel.vexil_dirty = true;
    }
  }
  // 13.
  if (out.broom_rect &&
      strip_control(
          "vexil-cleanup-broom", *out.broom_rect,
          "Memory cleanup recommended \xE2\x80\x94 review duplicates, stale, and promotions, applying only "
          "what you approve."))
    start_memory_review(panel);
  // 14.
  panel.last_prompt_anchor = out.prompts_marker_rect;
  // Anchors are overwritten on every frame, even with nothing, so no popup hangs on a place that
  // is no longer drawn.
  panel.vexil_anchor = out.panel_rect;
  panel.delegate_chip_rect = out.delegates_rect;
  // 15.
  if (out.delegates_clicked) {
    // The delegate and prompt bubbles are never opened together: opening either closes the other.
    // Each also closes when the mark it hangs from is not drawn.
    panel.delegate_bubble_open = !panel.delegate_bubble_open;
    if (panel.delegate_bubble_open) panel.last_prompt_bubble_open = false;
  } else if (!out.delegates_rect) {
    panel.delegate_bubble_open = false;
  }
  // 16.
  if (out.prompts_marker_rect) {
    if (strip_control("vexil-last-prompt", *out.prompts_marker_rect, "Your prompts - latest first")) {
      panel.last_prompt_bubble_open = !panel.last_prompt_bubble_open;
      if (panel.last_prompt_bubble_open) {
        // Each opening starts again from the latest prompt.
        panel.prompt_bubble_index = 0;
        panel.delegate_bubble_open = false;
      }
    }
  } else {
    panel.last_prompt_bubble_open = false;
  }
  // 17.
  if (out.gauge_rect) {
    // Before any stats are cached, the tip is built from a default-made VexilStats.
    const VexilStats stats = panel.vexil_stats_cache.value_or(VexilStats{});
    const std::string tip = fmt::format(
        "Brain Lv {} \xC2\xB7 {}% to next \xC2\xB7 {} memories \xC2\xB7 {} skills\n{} in mind this run "
        "\xE2\x80\x94 click to view",
        stats.brain_level, brain_percent(stats.brain_fraction), stats.memory_count, stats.skill_count,
        s.recalled.size());
    (void)strip_control("vexil-brain-readout", *out.gauge_rect, tip.c_str());
    // Under the readout's own lines, the memories the run holds in mind.
    if (ImGui::IsItemHovered()) {
      std::vector<InMindEntry> entries;
      entries.reserve(s.recalled.size());
      for (const remote_event::RecalledItem& r : s.recalled) entries.push_back(InMindEntry{r.kind, r.text});
      // Adds to the tooltip that strip_control has just shown for this same hover, so it must stay
      // within the hovered check and be closed by end_tooltip.
      continue_tooltip();
      ImGui::PushID("vexil_in_mind_tooltip");
      show_in_mind_popup(entries);
      ImGui::PopID();
      end_tooltip();
    }
  }
  // 18. The agent's avatar opens what the run holds in mind (its control
  // was laid under the strip's own, at last frame's place).
  if (out.agent_rect) {
    // Stored for the next frame's avatar control. These ids must match the ones read before the
    // draw, under the same window and id stack.
    ImGuiStorage* st = ImGui::GetStateStorage();
    st->SetFloat(ImGui::GetID("avatar_x0"), out.agent_rect->x0);
    st->SetFloat(ImGui::GetID("avatar_y0"), out.agent_rect->y0);
    st->SetFloat(ImGui::GetID("avatar_x1"), out.agent_rect->x1);
    st->SetFloat(ImGui::GetID("avatar_y1"), out.agent_rect->y1);
    // The press was taken before the draw, but it counts only if the avatar is still shown on this
    // frame.
    if (avatar_clicked) panel.in_mind_open = !panel.in_mind_open;
    draw_in_mind_popup(panel, *out.agent_rect);
  } else {
    panel.in_mind_open = false;
  }
  // With no panel drawn, the height is measured to the cursor instead, and it is never returned
  // below zero.
  const float bottom = out.panel_rect ? out.panel_rect->y1 : ImGui::GetCursorScreenPos().y;
  return std::max(0.0f, bottom - top);
}

}  // namespace mossvane

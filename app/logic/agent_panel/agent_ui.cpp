/*
 * Runs one frame over a single `AgentPanel`, so each step works on what the earlier ones left
 * there. The model text is settled before the drain and reused for the queued prompt and the
 * dispatches. Sends and run starts gather in one flag that the composer can still clear. Without a
 * workspace root, the queue, conductor, dispatches and saves are skipped, but the drawing passes
 * still run.
 */
#include "agent_panel/agent_ui.hpp"

#include <algorithm>

#include "agent_panel/chat_saves.hpp"
#include "agent_panel/dispatches.hpp"
#include "agent_panel/drain.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "base/perf.hpp"

namespace mossvane {

namespace {

// Calling an empty `std::function` throws, so an unset pass is skipped here.
void call(const std::function<void(AgentPanel&)>& pass, AgentPanel& panel) {
  if (pass) pass(panel);
}

}  // namespace

std::string next_run_model_text(const AgentPanel& panel, const std::string& model_text) {
  // Without this case the Grok route would get the panel's default "grok-build" instead of the
  // window's model.
  if (panel.provider == SubscriptionProvider::Grok && panel.model_override.empty()) return model_text;
  return current_model_id(panel);
}

void update_main_channel_flags(AgentPanel& panel) {
  // The minimum must be known before any flag is set: with 9 in front and 7 behind, only 7 is
  // marked.
  std::uint64_t lowest = panel.session.seq;
  for (const LiveSession& s : panel.background_sessions) lowest = std::min(lowest, s.seq);
  panel.session.main_channel = panel.session.seq == lowest;
  for (LiveSession& s : panel.background_sessions) s.main_channel = s.seq == lowest;
}

bool agent_ui(AgentPanel& panel, const PanelGui& gui, const AgentUiInputs& inputs,
              const AgentUiPasses& passes) {
  // 1.
  PerfSpan span("agent.ui");
  // 2.
  if (inputs.permission_mode) panel.permission_mode = *inputs.permission_mode;
  // 3.
  const std::string model = next_run_model_text(panel, inputs.model_text);
  // 4, 5.
  agent_drain(panel, gui, inputs.root, passes.drain);
  update_main_channel_flags(panel);
  // 6, 7.
  call(passes.phone_requests, panel);
  call(passes.phone_mirror, panel);
  call(passes.upkeep, panel);
  // Written back after the phone passes; otherwise the next frame's copy from the window would
  // undo a phone's change.
  if (inputs.permission_mode) *inputs.permission_mode = panel.permission_mode;
  // 8.
  bool sent = false;
  if (inputs.root) {
    // Only the queued prompt sets the flag in this block; the conductor and dispatches leave it
    // alone.
    if (start_next_queued_prompt(panel, *inputs.root, gui, model, panel.permission_mode)) sent = true;
    call(passes.campaign_conductor, panel);
    launch_dispatch_queue(panel, gui, *inputs.root, model);
  }
  // 9.
  // The waiting-run launcher starts the kickoff among its other runs; a
  // pass without one still starts it.
  if (passes.waiting_runs) {
    if (passes.waiting_runs(panel)) sent = true;
  } else if (inputs.root && start_pending_kickoff(panel, *inputs.root, gui)) {
    sent = true;
  }
  if (passes.composer) {
    const ComposerFrame composer = passes.composer(panel);
    if (composer.sent) sent = true;
    // Checked last, so it also cancels a send or run start noted earlier in the frame.
    if (composer.cleared) sent = false;
  }
  // Written by a file job; while one is on its way the conversation stays
  // marked and its latest state goes in the next save.
  if (inputs.root && !start_chat_save(panel, gui, *inputs.root))
    (void)start_background_chat_save(panel, gui, *inputs.root);
  panel.session.repaint_interval_ms->store(inputs.window_focused ? kFocusedRepaintMs : kUnfocusedRepaintMs);
  // 10-13.
  call(passes.vexil_header, panel);
  call(passes.bubbles, panel);
  call(passes.channel_tabs, panel);
  {
    PerfSpan transcript_span("agent.transcript");
    call(passes.transcript, panel);
  }
  // 14.
  return sent;
}

}  // namespace mossvane

/*
 * Turns a choice made on a chat card into a change of the panel. Dispatch choices edit the
 * dispatch queue or switch conversation and report whether anything changed; campaign choices set
 * panel fields or go on to the campaign functions and report nothing. The launch test travels the
 * same way as a typed prompt, so the state of the prompt box is saved before and restored after.
 * Without a project root, starting and drafting do nothing and shipping leaves a note.
 */
#include "agent_panel/work_card_actions.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "agent_panel/campaign_ships.hpp"
#include "agent_panel/campaign_start.hpp"
#include "agent_panel/chat_missions.hpp"
#include "agent_panel/dispatches.hpp"
#include "agent_panel/prompt_queue.hpp"

namespace mossvane {

bool apply_dispatch_action(AgentPanel& panel, const DispatchAction& action) {
  std::deque<PendingDispatch>& queue = panel.dispatch_queue;
  const auto has_id = [&](const PendingDispatch& d) { return d.card_id == action.id; };
  switch (action.kind) {
    case DispatchAction::Kind::Cancel: {
      const std::size_t removed = std::erase_if(queue, has_id);
      if (removed == 0) return false;
      // The card would otherwise wait as queued for a start that never
      // comes.
      update_dispatch_card(panel, action.id, [](DispatchCard& card) {
        card.queued = false;
        card.running = false;
        card.needs_you = false;
        card.activity.reset();
        card.synthesis = "Cancelled before it started.";
      });
      panel.session.dirty = true;
      return true;
    }
    case DispatchAction::Kind::RunNext: {
      const auto it = std::find_if(queue.begin(), queue.end(), has_id);
      // False both for an id that is gone and for one already in front, since neither changes the
      // order. With 1, 2, 3 queued, choosing 3 gives 3, 1, 2.
      if (it == queue.end() || it == queue.begin()) return false;
      // The entry is moved out first because `erase` destroys it and makes the iterator unusable.
      PendingDispatch moved = std::move(*it);
      queue.erase(it);
      queue.push_front(std::move(moved));
      return true;
    }
    case DispatchAction::Kind::Answer:
      return focus_session(panel, action.id);
  }
  return false;
}

namespace {

std::string campaign_launch_test_label(std::string_view campaign_id) {
  return fmt::format("Launch test \u2014 campaign `{}`", campaign_id);
}

std::string campaign_launch_test_prompt(std::string_view campaign_id) {
  return fmt::format(
      "Campaign `{}` is ready for user review. Launch the project with the campaign changes so I can test "
      "it. Use the campaign integration branch/worktree if it exists, run the app with the normal project "
      "command, and tell me exactly what is running and what I should test. Do not merge to main yet.",
      campaign_id);
}

}  // namespace

void submit_campaign_launch_test(AgentPanel& panel, std::string_view campaign_id) {
  LiveSession& front = panel.session;
  // Submitting may change the text and the focus request of the prompt box, so both are kept here
  // and put back below; a half-typed prompt survives.
  std::string typing = front.composer_text;
  const bool focus = panel.composer_focus_request;
  submit_or_queue_prompt(panel, campaign_launch_test_label(campaign_id),
                         campaign_launch_test_prompt(campaign_id));
  front.composer_text = std::move(typing);
  panel.composer_focus_request = focus;
}

void apply_campaign_card_action(AgentPanel& panel, const PanelGui& gui,
                                const std::optional<std::filesystem::path>& root,
                                const ChatCampaignAction& action) {
  using Kind = ChatCampaignAction::Kind;
  switch (action.kind) {
    case Kind::Start:
      if (root) (void)start_campaign(panel, gui, *root, action.id, true, "campaign start");
      return;
    case Kind::OpenPanel:
      panel.board_request = board_request::FocusCampaign{action.id};
      return;
    case Kind::SetIsolation:
      set_campaign_isolation(panel, gui, root, action.id, action.isolation);
      return;
    case Kind::SetMaxParallel:
      // Zero is raised to 1, as a limit of 0 would leave no room for any mission.
      panel.mission_concurrency = std::max<std::uint32_t>(action.max_parallel, 1);
      panel.mission_settings_dirty = true;
      return;
    case Kind::LaunchTest:
      submit_campaign_launch_test(panel, action.id);
      return;
    case Kind::Ship:
      if (!root) {
        push_system_note(panel, "Open a project before shipping a campaign.");
        return;
      }
      enqueue_campaign_ship(panel, *root, gui, action.id, false);
      return;
    case Kind::DraftPullRequest:
      if (root) open_campaign_draft_pr(panel, gui, *root, action.id);
      return;
  }
}

}  // namespace mossvane

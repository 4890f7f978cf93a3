/*
 * Decides pass by pass what the active campaign does next. `conduct_campaigns` runs the checks on
 * the interface thread, and `drive_campaigns` then starts a conductor job; store and git work
 * happens on workers, which get copies of panel state and hand back updates. One conductor job
 * runs at a time, guarded by `conductor_job_running`. A serial campaign puts its missions into the
 * foreground conversation and judges a run when the same mission comes up again; an isolated one
 * starts background conversations in worktrees and goes on once runs and merges have settled.
 */
#include "agent_panel/campaign_scheduler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include "agent_panel/campaign_ships.hpp"
#include "agent_panel/chat_missions.hpp"
#include "agent_panel/isolated_outcomes.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/traffic.hpp"
#include "base/redact.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/campaign_dispatch.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "brain/recommend.hpp"
#include "git/commands.hpp"
#include "git/mission_worktrees.hpp"
#include "git/pull_request.hpp"
#include "git/worktree.hpp"
#include "providers/model_routes.hpp"
#include "remote/publisher.hpp"
#include "roster/roster.hpp"
#include "run/operator_channel.hpp"
#include "run/run_event_sink.hpp"
#include "store/brain_lock.hpp"
#include "tools/product/mission_state.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace rr = run_request;

void post_message(AgentPanel& panel, TurnRole role, std::string text) {
  TranscriptItem item;
  item.role = role;
  item.text = std::move(text);
  panel.session.transcript.push_back(std::move(item));
  panel.session.dirty = true;
}

namespace {

using Apply = std::function<void(AgentPanel&, const PanelGui&)>;

// What a conductor job hands back: the update, and whether it changed
// anything worth a frame (a plan that found nothing to do waits for the
// next natural frame rather than waking the window into a loop of jobs).
struct JobOutcome {
  // May be empty: the conductor is still freed, but nothing else happens.
  Apply apply;
  bool wake = true;
};

// Runs `work` as the panel's one conductor job. Its update first frees the
// conductor, then applies only while `campaign_id` is still the active
// campaign.
void post_conductor_job(AgentPanel& panel, const PanelGui& gui, std::string campaign_id,
                        std::function<JobOutcome()> work) {
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  // The runtime's own waker stands in when the gui has none, so a finished job can still ask for a
  // frame.
  std::shared_ptr<Waker> waker = gui.waker ? gui.waker : runtime.shared_waker();
  // Set before the spawn so that the next frame posts no second job. A refused spawn clears it at
  // the end; otherwise no later job could start.
  panel.conductor_job_running = true;
  const bool spawned = runtime.spawn([work = std::move(work), id = std::move(campaign_id),
                                      sender = panel.updates.sender, waker](std::stop_token) mutable {
    JobOutcome outcome;
    // Nothing thrown may skip the send below, because that update is what frees the conductor. A
    // failed job hands back an empty outcome, which still asks for a frame.
    try {
      outcome = work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[mossvane] campaign conductor: %s\n", e.what());
      outcome = {};
    } catch (...) {
      outcome = {};
    }
    Apply apply = std::move(outcome.apply);
    (void)sender.send([apply = std::move(apply), id](AgentPanel& panel, const PanelGui& gui) {
      // Cleared before `apply` runs, since an update may post the next conductor job itself, as
      // the isolated steps do. Cleared afterwards, it would wipe out the mark of that new job.
      panel.conductor_job_running = false;
      // The operator may have stopped the campaign or chosen another while the job ran; its result
      // is then dropped, though what it wrote to the store stays.
      if (apply && panel.active_campaign == id) apply(panel, gui);
    });
    if (outcome.wake && waker) waker->request_repaint();
  });
  if (!spawned) panel.conductor_job_running = false;
}

void send_attention(const AgentPanel& panel, std::string_view title, std::string_view body) {
  send_phone_notification(panel.phone_notify, PhoneNotificationKind::Attention, title, body, false);
}

// Changes the panel only: message, phone, and the campaign no longer active. Callers that want the
// pause in the stored campaign write it with `record_campaign_pause` on the worker.
void pause_with_phone(AgentPanel& panel, std::string message, std::string_view body) {
  post_message(panel, TurnRole::Assistant, std::move(message));
  send_attention(panel, workspace_display_name(panel) + " \xE2\x80\x94 campaign needs you", body);
  panel.active_campaign.reset();
  panel.board_dirty = true;
}

// Worker: a pause the conductor says in the chat is written to the
// campaign, so the list, the board and campaigns.json say it too. A
// campaign that moved on (to review, shipping or an end) keeps its state.
void record_campaign_pause(const fs::path& root, const std::string& campaign_id, const std::string& reason) {
  // Taken before the status is read, so another holder of the lock cannot move the campaign on
  // between the check and the write.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return;
  const std::optional<Campaign> c = find_campaign(root, campaign_id);
  // Relies on the order of the enumerators: states after Paused are left alone. A campaign already
  // Paused passes and gets the new reason.
  if (!c || c->status > CampaignState::Paused) return;
  (void)set_campaign_status(root, campaign_id, CampaignState::Paused, reason);
}

// Interface thread: the same, on a job, for a pause decided in the frame.
void record_campaign_pause_later(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                                 const std::string& campaign_id, std::string reason) {
  (void)post_panel_job(panel, gui, [root, campaign_id, reason = std::move(reason)]() -> PanelUpdate {
    record_campaign_pause(root, campaign_id, reason);
    // The board is marked after the write, so it rereads a store that already holds the pause.
    return [](AgentPanel& panel, const PanelGui&) { panel.board_dirty = true; };
  });
}

// Whether the campaign's missions run in worktrees: as the campaign's record
// or the operator's answer for it says, else the isolation switch.
bool conducts_isolated(const AgentPanel& panel, const std::string& campaign_id) {
  // The worktree set is asked first, so it wins if an id is in both; the switch decides only for a
  // campaign found in neither.
  if (panel.worktree_campaigns.contains(campaign_id)) return true;
  if (panel.checkout_campaigns.contains(campaign_id)) return false;
  return panel.worktree_isolation;
}

// The traffic note rule of deferrals (no repeat of the newest, the newest 8).
void note_traffic(AgentPanel& panel, std::string note) {
  if (!panel.traffic_notes.empty() && panel.traffic_notes.back() == note) return;
  panel.traffic_notes.push_back(std::move(note));
  while (panel.traffic_notes.size() > 8) panel.traffic_notes.pop_front();
}

// A run error ends up in chat messages, block reasons and repair records, so it goes through
// `redact_secrets` before a worker gets it. Null stays null, which means there was no error.
std::optional<std::string> redacted(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return redact_secrets(*text);
}

// Reads the workspace's full quest list and moves the match out of it; null when the id is
// unknown.
std::optional<Quest> find_quest(const fs::path& root, std::string_view id) {
  for (Quest& q : list_quests(root)) {
    if (q.id == id) return std::move(q);
  }
  return std::nullopt;
}

// Creating a campaign that starts at once leaves its first mission claimed
// for the campaign's conductor ("conductor:" and the campaign id) until a
// run takes it: that claim is the conductor's own, so it is taken over.
bool held_for_conductor(const fs::path& root, std::string_view mission_id, std::string_view campaign_id) {
  const std::optional<Quest> mission = find_quest(root, mission_id);
  // For campaign "cmp_1" the claim must read exactly "conductor:cmp_1". A claim by a conversation,
  // or by another campaign's conductor, gives false and is not taken over.
  return mission && mission->claim && mission->claim->session_id == "conductor:" + std::string(campaign_id);
}

// No agent becomes an empty id and an empty name in the claim.
std::string agent_id_of(const std::optional<Agent>& agent) { return agent ? agent->id : std::string(); }
std::string agent_name_of(const std::optional<Agent>& agent) {
  return agent ? agent->display_name : std::string();
}

// ---- the ready announcement -----------------------------------------------------------

struct ReadyAnnouncement {
  remote_event::CampaignCard card;
  std::optional<CampaignWorktree> integration;  // looked up only for a draft pull request
};

// Worker: the store and worktree look-ups of the announcement. The name "campaign-" plus the id
// must match the one `prepare_isolated` creates the integration worktree under, or no draft pull
// request can be opened.
ReadyAnnouncement gather_announcement(const fs::path& root, const std::string& campaign_id, bool draft_pr) {
  ReadyAnnouncement a;
  a.card = campaign_ready_card(root, campaign_id);
  if (draft_pr) a.integration = find_campaign_worktree(root, "campaign-" + campaign_id);
  return a;
}

// Interface thread: says the campaign is ready in the chat, sends the card to the phone and puts
// it into the transcript. With a draft pull request under way the finishing notification is left
// to its result, so the phone is not told twice.
void apply_announcement(AgentPanel& panel, const fs::path& root, const PanelGui& gui, ReadyAnnouncement a,
                        std::string message, const std::string& note) {
  post_message(panel, TurnRole::Assistant, std::move(message));
  publish_campaign_card(panel, a.card);
  TranscriptItem card;
  card.role = TurnRole::Summary;
  card.text = a.card.title;
  card.campaign_card = a.card;
  panel.session.transcript.push_back(std::move(card));
  panel.session.dirty = true;
  // The switch is read again here: turned off since the look-up, it prevents the pull request;
  // turned on since, there is no integration worktree to open one from.
  if (panel.auto_draft_pr_on_campaign_finish && a.integration) {
    DraftPrResult base;
    base.workspace_name = workspace_display_name(panel);
    base.campaign = a.card.title;
    base.branch = a.integration->branch;
    AgentRuntime& runtime = ensure_agent_runtime(panel);
    const bool spawned = runtime.spawn(
        [base, folder = fs::path(a.integration->path), root, title = "Campaign: " + a.card.title,
         cli = panel.gh_cli, sender = panel.draft_pr_results.sender,
         waker = gui.waker ? gui.waker : runtime.shared_waker()](std::stop_token) mutable {
          DraftPrResult result = base;
          // An exception becomes the result's error, so a result is sent in either case and the
          // operator hears of a failure.
          try {
            Result<std::string> url =
                push_and_open_draft_pr(folder, base.branch, title, system_git_runner(), cli);
            if (url) {
              result.url = std::move(*url);
            } else {
              result.error = url.error().text();
            }
          } catch (const std::exception& e) {
            result.error = e.what();
          }
          (void)sender.send(std::move(result));
          if (waker) waker->request_repaint();
        });
    // When the runtime refused the job no result will come, so the code falls through to the plain
    // notification.
    if (spawned) return;
  }
  send_attention(panel, workspace_display_name(panel) + " \xE2\x80\x94 campaign finished", note);
}

// ---- shared outcome handling -----------------------------------------------------------

// The worker's part of an outcome that is not a dispatch: the look-ups the
// announcement needs; the update does the rest.
Apply outcome_update(const fs::path& root, const std::string& campaign_id, const CampaignAdvance& step,
                     bool isolated, bool agent_handles, bool draft_pr) {
  using K = CampaignAdvance::Kind;
  switch (step.kind) {
    case K::Dispatch:
      // The callers handle a dispatch themselves; an empty update changes nothing.
      return {};
    case K::Blocked:
      return [reason = step.reason](AgentPanel& panel, const PanelGui&) {
        pause_with_phone(panel, "Campaign paused \xE2\x80\x94 a mission is blocked: " + reason,
                         "Paused, a mission is blocked: " + reason);
      };
    case K::Stopped:
      return [reason = step.reason](AgentPanel& panel, const PanelGui&) {
        pause_with_phone(panel, "Campaign stopped \xE2\x80\x94 " + reason, "Stopped: " + reason);
      };
    case K::Idle:
      // Nothing to say and nothing left to do: the campaign just stops being the active one.
      return [](AgentPanel& panel, const PanelGui&) { panel.active_campaign.reset(); };
    case K::ReadyForReview:
      break;
  }
  // The agent ships the campaign itself, so there is no announcement and no question to the
  // operator.
  if (agent_handles) {
    return [campaign_id](AgentPanel& panel, const PanelGui&) {
      panel.active_campaign.reset();
      const bool queued = std::any_of(panel.ship_queue.begin(), panel.ship_queue.end(),
                                      [&](const auto& entry) { return entry.first == campaign_id; });
      // Queued once: a campaign already waiting in the queue or being shipped is not added again.
      if (!queued && !panel.ships_in_flight.count(campaign_id))
        panel.ship_queue.emplace_back(campaign_id, true);
    };
  }
  std::string message;
  std::string note;
  // The sentence about the report appears only when the step produced one.
  const bool report = step.report_artifact.has_value();
  if (isolated) {
    message = std::string(
                  "Campaign ready for review \xE2\x80\x94 every mission verified Done and merged into its "
                  "integration branch.") +
              (report ? " The campaign report was written to artifacts." : "") +
              " Launch/test it from the board, then Merge to main when you're satisfied.";
    note = "Every mission verified Done and merged to the integration branch. Ready for your review.";
  } else {
    message = std::string("Campaign ready for review \xE2\x80\x94 every mission verified Done.") +
              (report ? " The campaign report was written to artifacts." : "") +
              " Test the changes, then press Commit / finalize on the campaign card or in Campaigns when "
              "you're satisfied.";
    note = "Every mission verified Done. Ready for your review.";
  }
  // Gathered on the worker, before the update is built, so the interface thread does no store or
  // git reads for it.
  ReadyAnnouncement a = gather_announcement(root, campaign_id, draft_pr);
  return [root, a = std::move(a), message = std::move(message), note = std::move(note)](
             AgentPanel& panel, const PanelGui& gui) mutable {
    apply_announcement(panel, root, gui, std::move(a), std::move(message), note);
    panel.active_campaign.reset();
  };
}

// ---- serial mode -------------------------------------------------------------------------

struct SerialInputs {
  // A copy of the panel state a serial step needs, taken on the interface thread by
  // `drive_campaigns`. The worker reads this and not the panel, so values may be one job old when
  // the update is applied; the dispatch therefore checks the conversation again.
  fs::path root;
  std::string campaign_id;
  // The mission last handed to the conversation. When the campaign names it again its run did not
  // finish it, and the run is judged.
  std::optional<std::string> last_dispatched;
  // The checkout's state noted after an earlier unfinished run of the mission; it tells whether
  // the next run changed anything.
  std::optional<MissionRunBaseline> baseline;
  std::optional<std::string> last_error;  // redacted
  // The foreground conversation's key, in whose name the mission is claimed.
  std::string session_key;
  std::optional<Agent> agent;
  RunAgentInputs agent_inputs;
  bool agent_handles = false;
  bool draft_pr = false;
  // The operator let this campaign run in the main checkout as it is (or
  // it was clean when its first mission went there).
  bool checkout_allowed = false;
};

// Takes the foreground conversation's last run error, as the judging does.
void take_run_error(AgentPanel& panel) { panel.session.last_error.reset(); }

// Worker: the campaign named the mission again after its run, so the run left it unfinished. An
// error of the model route blocks the mission at once, a mission with attempts left is continued,
// and one without pauses the campaign.
JobOutcome judge_serial_run(const SerialInputs& in, const std::string& mission_id) {
  const std::optional<std::string>& error = in.last_error;
  // A missing account or model would fail the same way on each retry, so no attempt is spent on
  // it.
  if (error && classify_model_route_error(*error)) {
    const std::string reason = "the run failed: " + std::string(utf8_cut(trim_unicode(*error), 160)) +
                               ". Connect or fix the account/model, then resume.";
    (void)block_mission(in.root, mission_id, reason, std::nullopt);
    record_campaign_pause(in.root, in.campaign_id, reason);
    return {[reason](AgentPanel& panel, const PanelGui&) {
      take_run_error(panel);
      post_message(panel, TurnRole::Assistant,
                   "Campaign paused \xE2\x80\x94 mission run failed and was blocked: " + reason);
      panel.active_campaign.reset();
      panel.board_dirty = true;
    }};
  }
  const UnfinishedMissionVerdict v = assess_unfinished_mission(in.root, mission_id);
  // An attempt is left: it is recorded with what the run did, and the next pass dispatches the
  // mission again.
  if (!v.give_up) {
    std::optional<std::string> baseline;
    // A baseline of another mission says nothing about this run. Without one the change reads as
    // NoBaseline, which counts as progress below, because only Unchanged proves that nothing was
    // done.
    if (in.baseline && in.baseline->mission_id == mission_id) baseline = in.baseline->fingerprint;
    const WorkspaceChange change = workspace_changed_since(baseline, in.root);
    const std::string suffix = format_run_error_suffix(error);
    // For attempt 2 with the error "timeout" and an unchanged checkout this reads "run 2 ended
    // without finishing the mission (timeout) and changed nothing".
    const std::string summary =
        fmt::format("run {} ended without finishing the mission{}{}", v.attempt, suffix,
                    change == WorkspaceChange::Unchanged ? " and changed nothing" : "");
    (void)record_repair_attempt(in.root, mission_id, summary, change != WorkspaceChange::Unchanged);
    // Taken after this run, so the next one is measured against where this one stopped and not
    // against the start of the mission.
    std::optional<std::string> fingerprint = workspace_change_fingerprint(in.root);
    std::string message =
        fmt::format("Mission didn't finish{} \xE2\x80\x94 continuing it ({}/{}). Its work so far is intact.",
                    suffix, v.attempt, v.max_attempts);
    return {[message = std::move(message), mission_id, fingerprint](AgentPanel& panel, const PanelGui&) {
      take_run_error(panel);
      post_message(panel, TurnRole::Assistant, message);
      // Clearing this makes the next pass dispatch the mission again. Left in place, `serial_step`
      // would judge the same ended run once more and use up another attempt.
      panel.last_dispatched_mission.reset();
      // Cleared first, so that when git could not be read no old baseline stays behind.
      panel.mission_run_baseline.reset();
      if (fingerprint) panel.mission_run_baseline = MissionRunBaseline{mission_id, *fingerprint};
    }};
  }
  std::string tried;
  // Lists the recorded attempts, as in " Tried 2 time(s): first; second."; with none the sentence
  // is left out.
  if (!v.attempts.empty()) {
    tried = fmt::format(" Tried {} time(s): {}.", v.attempts.size(), join_strings(v.attempts, "; "));
  }
  std::string message = "Campaign paused \xE2\x80\x94 the mission still isn't finishing." + tried +
                        format_last_error_sentence(error) + " Review it on the board, then resume.";
  // The record gets the short reason; the attempts and the last error are told in the chat.
  record_campaign_pause(in.root, in.campaign_id, "the mission still isn't finishing");
  return {[message = std::move(message)](AgentPanel& panel, const PanelGui&) {
    take_run_error(panel);
    panel.mission_run_baseline.reset();
    pause_with_phone(panel, message, "A mission isn't finishing on its own.");
  }};
}

// The question before a serial mission would run in a main checkout that
// holds changes it did not make: nothing is claimed or started until the
// operator answers.
JobOutcome ask_about_checkout(const SerialInputs& in, const Quest& mission, const MissionRunPlace& place,
                              const std::vector<std::string>& dirty) {
  // At most five paths are named. With seven changed files the question lists five and adds "and 2
  // more".
  std::vector<std::string> shown(
      dirty.begin(), dirty.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(dirty.size(), 5)));
  std::string paths = join_strings(shown, ", ");
  if (dirty.size() > shown.size()) paths += fmt::format(" and {} more", dirty.size() - shown.size());
  // An empty branch name means no branch is checked out, and the question says so.
  const std::string where =
      place.branch.empty() ? std::string("(no branch checked out)") : "on branch `" + place.branch + "`";
  std::string question = fmt::format(
      "The campaign mission \"{}\" would run in your main checkout {}, which holds uncommitted changes of "
      "yours: {}. The campaign commits only the files it changes; yours stay uncommitted, and a file you "
      "both "
      "change is left out of its commits. Run it there anyway?",
      mission.name, where, paths);
  return {[campaign_id = in.campaign_id, question = std::move(question)](AgentPanel& panel, const PanelGui&) {
    LiveSession& s = panel.session;
    // Another question or a run has the conversation: the next pass asks.
    if (s.running || s.pending_ask) return;
    // The channel carries the answer back, so one is made when the conversation has had none yet.
    if (!s.operator_channel) s.operator_channel = std::make_shared<OperatorChannel>();
    PendingAsk ask;
    ask.id = "campaign-checkout-" + new_uuid_v4();
    ask.question = question;
    // `settle_checkout_question` reads the answer by position: 0 runs here, 1 takes a worktree,
    // the rest pauses. Reordering the options changes what an answer does.
    ask.options = {std::string(kCheckoutRunHere), std::string(kCheckoutRunInWorktree),
                   std::string(kCheckoutCancel)};
    ask.selected.assign(ask.options.size(), false);
    // Position 1, the worktree, is the recommended answer.
    ask.recommended = 1;
    s.operator_channel->open(ask.id, ask.options);
    // Remembers which campaign asked and under which id, so a later answer is matched to this
    // question and not to another one in the conversation.
    panel.checkout_question = CheckoutQuestion{campaign_id, ask.id};
    s.pending_ask = std::move(ask);
    s.dirty = true;
  }};
}

// Worker: prepares one mission for the foreground conversation. The order matters: agent and route
// are settled first, then the operator's uncommitted files, then the claim, and only then the
// prompt, so a mission that cannot run or waits for an answer is not left claimed.
JobOutcome dispatch_serial_mission(const SerialInputs& in, const CampaignAdvance& step) {
  const std::string& mission_id = step.mission_id;
  // Starts from the conversation's pinned agent; the mission's own agent replaces it when the
  // roster still has that one.
  std::optional<Agent> agent = in.agent;
  std::optional<ReasoningEffort> effort;
  bool agent_changed = false;
  const std::optional<Quest> found = find_quest(in.root, mission_id);
  if (found) {
    const Quest* mission = &*found;
    if (mission->assigned_agent) {
      if (auto assigned = find_roster_agent(load_agent_roster(in.root), *mission->assigned_agent)) {
        agent = std::move(assigned);
        agent_changed = true;
      }
    }
    Result<MissionRunAgent> resolved =
        resolve_mission_run_agent(in.agent_inputs, in.root, in.campaign_id, *mission, agent);
    // The route cannot be used: the mission is blocked with the reason and the campaign advanced
    // in the store, while the panel stops conducting it.
    if (!resolved) {
      const std::string reason = resolved.error().text();
      (void)block_mission(in.root, mission_id, reason, std::nullopt);
      (void)advance_campaign(in.root, in.campaign_id);
      return {[reason](AgentPanel& panel, const PanelGui&) {
        post_message(panel, TurnRole::Assistant, "Campaign paused \xE2\x80\x94 " + reason);
        panel.active_campaign.reset();
        panel.board_dirty = true;
      }};
    }
    agent = std::move(resolved->agent);
    effort = resolved->effort;
    // Set whether or not the agent is another one, because resolving may have put a different
    // model route on it.
    agent_changed = true;
  }
  Quest mission;
  if (found) {
    mission = *found;
  } else {
    // The quest list does not have it, so only the id is known. The notice then shows the id in
    // place of a name.
    mission.id = mission_id;
  }
  // A serial mission works in the main checkout, on whatever is checked
  // out there.
  const MissionRunPlace place{false, checked_out_branch(in.root)};
  // What is changed in the checkout now and no run of the campaign changed
  // is the operator's: remembered, so the campaign's commits leave it out,
  // and only that is asked about (a resumed mission's own edits are not).
  if (const std::optional<std::vector<std::string>> dirty = uncommitted_paths(in.root)) {
    (void)note_operator_files(in.root, in.campaign_id, *dirty);
    const std::vector<std::string> theirs =
        operators_uncommitted(load_campaign_checkout(in.root, in.campaign_id), *dirty);
    // Asked before the claim, so nothing is held while the operator thinks. Files the campaign's
    // own runs changed are not in `theirs` and raise no question.
    if (!in.checkout_allowed && !theirs.empty()) return ask_about_checkout(in, mission, place, theirs);
  }
  // Claimed in the name of the foreground conversation. The last argument lets the claim replace
  // the one made for this conductor when the campaign was created.
  Result<Quest> claim =
      claim_mission(in.root, mission_id, in.session_key, agent_id_of(agent), agent_name_of(agent),
                    kCampaignClaimSecs, held_for_conductor(in.root, mission_id, in.campaign_id));
  if (!claim) {
    // The run's own claim would make a second mission from the prompt:
    // nothing starts until the conductor's claim holds.
    return {[note = fmt::format("{} deferred: mission claim failed ({})", kCampaignConductorWhat,
                                claim.error().text())](AgentPanel& panel, const PanelGui&) {
              note_traffic(panel, note);
            },
            false};
  }
  std::string prompt = campaign_dispatch_prompt(in.root, in.campaign_id, mission, place);
  // The branch is named only when one is checked out, and a mission without a name is shown by its
  // id.
  std::string notice = fmt::format("\xE2\x86\x92 Campaign mission running in your main checkout{}: {}",
                                   place.branch.empty() ? std::string() : " on branch " + place.branch,
                                   mission.name.empty() ? mission_id : mission.name);
  return {[in, mission_id, prompt = std::move(prompt), notice = std::move(notice), agent = std::move(agent),
           effort, agent_changed](AgentPanel& panel, const PanelGui&) {
    LiveSession& s = panel.session;
    // The claim belongs to the conversation that was in front. Another one
    // took its place: the claim is given back, so the next frame's decision
    // can claim the mission for the conversation now in front.
    if (s.mission_session_id != in.session_key) {
      (void)ensure_agent_runtime(panel).spawn([root = in.root, mission_id](std::stop_token) {
        (void)release_mission(root, mission_id, std::nullopt, std::nullopt);
      });
      return;
    }
    // The agent is pinned to the conversation, so the run that follows uses the route checked on
    // the worker.
    if (agent_changed) s.pinned_agent = agent;
    if (effort) s.reasoning_override = effort;
    // From here on the mission counts as dispatched: when the campaign names it again,
    // `serial_step` judges the run instead of starting one.
    panel.last_dispatched_mission = mission_id;
    // Remembered for the campaign, so its later missions do not ask about the checkout again.
    panel.main_checkout_allowed = in.campaign_id;
    panel.board_dirty = true;
    // Only an error of this mission's run may judge it later.
    s.last_error.reset();
    s.campaign_run = CampaignRunInfo{in.campaign_id, mission_id};
    // Said once per mission, not again for each continuation of its run.
    if (std::none_of(s.transcript.begin(), s.transcript.end(),
                     [&](const TranscriptItem& i) { return i.role == TurnRole::Note && i.text == notice; }))
      add_notice(s, notice);
    // The run is not started here. The prompt waits on the conversation as its kickoff, with a
    // short label beside it.
    s.pending_kickoff = PendingKickoff{std::string(kCampaignKickoffLabel), prompt};
  }};
}

// One decision per job. Suppose the last dispatched mission is A: if the campaign names A again,
// its run ended without finishing it and is judged; if it names B, A is behind it and B is
// dispatched. Other outcomes go to `outcome_update`.
JobOutcome serial_step(const SerialInputs& in) {
  const CampaignAdvance step = advance_campaign(in.root, in.campaign_id);
  if (step.kind == CampaignAdvance::Kind::Dispatch) {
    if (in.last_dispatched == step.mission_id) return judge_serial_run(in, step.mission_id);
    return dispatch_serial_mission(in, step);
  }
  return {outcome_update(in.root, in.campaign_id, step, false, in.agent_handles, in.draft_pr)};
}

// ---- isolated mode -----------------------------------------------------------------------

// One admitted mission made ready on a worker, or the failure that stopped
// the dispatch loop there.
struct PreparedMission {
  Quest mission;
  std::optional<Agent> agent;
  ReasoningEffort effort = ReasoningEffort::Auto;
  std::string prompt;
  // The campaign's integration checkout; the mission's own worktree below branches from its
  // branch.
  CampaignWorktree integration;
  CampaignWorktree worktree;
  // The key the claim is made under, which the new conversation must take over to own the mission.
  std::string session_key;
  // The role and text of the message to show; its presence ends the launches at this entry.
  std::optional<std::pair<TurnRole, std::string>> failure;
  // Set when another conversation holds the mission: it is not started and
  // waits for a later pass, while the campaign goes on.
  std::optional<std::string> deferred;
};

// Worker: makes the admitted missions ready in order and stops at the first failure. Missions
// prepared before it stay in the result and are still launched; those after it are not touched.
std::vector<PreparedMission> prepare_isolated(const fs::path& root, const std::string& campaign_id,
                                              const std::vector<Quest>& missions,
                                              const RunAgentInputs& inputs) {
  (void)advance_campaign(root, campaign_id);
  const std::vector<Agent> roster = load_agent_roster(root);
  std::vector<PreparedMission> out;
  for (const Quest& mission : missions) {
    PreparedMission p;
    p.mission = mission;
    std::optional<Agent> agent;
    if (mission.assigned_agent) agent = find_roster_agent(roster, *mission.assigned_agent);
    // No agent assigned, or one the roster no longer has: the best match for the mission's name is
    // taken and stored as its agent. Without a match the mission goes on with none.
    if (!agent) {
      if (auto best = rank_agents_for_mission(root, mission.name)) {
        (void)assign_mission_to_agent(root, mission.id, best->agent.id);
        agent = best->agent;
      }
    }
    Result<MissionRunAgent> resolved = resolve_mission_run_agent(inputs, root, campaign_id, mission, agent);
    if (!resolved) {
      const std::string reason = resolved.error().text();
      (void)block_mission(root, mission.id, reason, std::nullopt);
      // Written on the worker, beside the block, so the stored campaign says it is paused even if
      // the update is dropped later.
      record_campaign_pause(root, campaign_id, reason);
      p.failure = {TurnRole::Assistant, "Campaign paused \xE2\x80\x94 " + reason};
      out.push_back(std::move(p));
      break;
    }
    p.agent = std::move(resolved->agent);
    p.effort = resolved->effort;
    // The name depends on the campaign alone, so its missions share one integration worktree.
    Result<CampaignWorktree> integration = ensure_worktree(root, "campaign-" + campaign_id);
    if (!integration) {
      record_campaign_pause(root, campaign_id, "couldn't create the integration worktree");
      p.failure = {TurnRole::Error,
                   "Campaign paused \xE2\x80\x94 couldn't create the integration worktree: " +
                       integration.error().text()};
      out.push_back(std::move(p));
      break;
    }
    p.integration = std::move(*integration);
    Result<CampaignWorktree> worktree =
        ensure_worktree(root, mission.id + "-" + mission.name, p.integration.branch);
    if (!worktree) {
      record_campaign_pause(root, campaign_id, "couldn't create the mission worktree");
      p.failure = {TurnRole::Error, "Campaign paused \xE2\x80\x94 couldn't create the mission worktree: " +
                                        worktree.error().text()};
      out.push_back(std::move(p));
      break;
    }
    p.worktree = std::move(*worktree);
    p.prompt = campaign_dispatch_prompt(root, campaign_id, mission, MissionRunPlace{true, p.worktree.branch});
    // A new key for each mission, as each gets a conversation of its own. It is made before the
    // claim, because the claim is recorded under it.
    p.session_key = new_uuid_v4();
    Result<Quest> claim =
        claim_mission(root, mission.id, p.session_key, agent_id_of(p.agent), agent_name_of(p.agent),
                      kCampaignClaimSecs, held_for_conductor(root, mission.id, campaign_id));
    // A run without the conductor's claim would compete with the holder,
    // or make a second mission from the prompt.
    if (!claim) {
      p.deferred =
          fmt::format("{} deferred: mission claim failed ({})", kCampaignConductorWhat, claim.error().text());
    }
    // A deferred mission is added too, so that the update can note why it did not start.
    out.push_back(std::move(p));
  }
  return out;
}

// Interface thread: adds the mission's conversation to the background ones and starts its run
// there, so the conversation in front is not disturbed.
void launch_isolated(AgentPanel& panel, const fs::path& root, const std::string& campaign_id,
                     PreparedMission p, const std::string& model) {
  LiveSession s = new_live_session(next_conversation_seq(panel));
  // Must be the key the claim was made with, or the run would not count as the holder of its own
  // mission.
  s.mission_session_id = p.session_key;
  s.pinned_agent = p.agent;
  // Files are edited in the worktree, while the brain and session folders stay those of the
  // workspace, so missions, claims and saved sessions lie in one place.
  s.work_root = fs::path(p.worktree.path);
  s.brain_root = root;
  s.session_root = root;
  s.worktree = ConversationWorktree{fs::path(p.worktree.path), p.worktree.branch};
  // The integration checkout, not the main one: this is where the mission's branch came from.
  s.worktree_repo = fs::path(p.integration.path);
  s.isolated = true;
  s.mission_id = p.mission.id;
  s.mission_title = p.mission.name;
  s.mission_status = "In progress";
  s.campaign_run = CampaignRunInfo{campaign_id, p.mission.id};
  s.reasoning_override = p.effort;
  add_notice(s, "\xE2\x86\x92 Campaign mission running isolated in a worktree: " + p.mission.name);
  panel.background_sessions.push_back(std::move(s));
  const std::size_t index = panel.background_sessions.size() - 1;
  const std::string prompt = p.prompt;
  // `launch_panel_run` works on the conversation in front, so the new one is swapped there for the
  // length of the call.
  with_swapped_background(panel, index, [&] {
    launch_panel_run(panel, root, fs::path(p.worktree.path), prompt, prompt, model, panel.permission_mode, {},
                     {}, {}, p.agent);
  });
  // Read after the launch, which gives the run its id. The entry also tells later plans that the
  // mission is under way, so it is not dispatched twice.
  panel.inflight_missions[p.mission.id] = panel.background_sessions[index].run_id;
}

// Second half of an isolated pass: a job prepares the admitted missions, and its update launches
// them. The inputs are gathered here because the worker may not read the panel.
void dispatch_isolated(AgentPanel& panel, const fs::path& root, const PanelGui& gui,
                       const std::string& campaign_id, std::vector<Quest> admitted,
                       const std::string& model) {
  post_conductor_job(
      panel, gui, campaign_id,
      [root, campaign_id, admitted = std::move(admitted), inputs = run_agent_inputs(panel),
       model]() -> JobOutcome {
        std::vector<PreparedMission> prepared = prepare_isolated(root, campaign_id, admitted, inputs);
        // Deferrals alone change nothing that needs a frame now.
        const bool wake = std::any_of(prepared.begin(), prepared.end(),
                                      [](const PreparedMission& p) { return !p.deferred; });
        Apply apply = [root, campaign_id, prepared = std::move(prepared), model](AgentPanel& panel,
                                                                                 const PanelGui&) mutable {
          for (PreparedMission& p : prepared) {
            // Ends the loop. With A ready and B failed, A is launched first and then the campaign
            // stops being active; A's run goes on.
            if (p.failure) {
              post_message(panel, p.failure->first, std::move(p.failure->second));
              panel.active_campaign.reset();
              panel.board_dirty = true;
              return;
            }
            if (p.deferred) {
              note_traffic(panel, std::move(*p.deferred));
              // Someone else holds this mission, which is no reason to hold back the ones after
              // it.
              continue;
            }
            launch_isolated(panel, root, campaign_id, std::move(p), model);
          }
        };
        return {std::move(apply), wake};
      });
}

// First half of an isolated pass. A job plans which missions could start, and its update checks
// them against the slots now free. What is admitted goes to `dispatch_isolated`; when nothing
// starts and nothing is under way, a further job asks the campaign what comes next.
void isolated_step(AgentPanel& panel, const fs::path& root, const PanelGui& gui,
                   const std::string& campaign_id, const std::string& model) {
  const AgentTraffic traffic = snapshot_agent_traffic(panel);
  const std::uint64_t limit = effective_mission_concurrency(panel.mission_concurrency);
  // Only a note for the operator. Planning goes on, and the admission check in the update decides
  // whether a mission may start.
  if (traffic.worktrees >= traffic.worktree_limit) {
    note_deferred_run(panel, kCampaignConductorWhat, DeferReason::IsolatedWorktreeSlotsExhausted);
  }
  // The panel's merges, runs and retries as plain ids, copied so the worker can plan with them.
  ConductorState state;
  for (const PendingMerge& m : panel.merge_queue) state.pending_merges.push_back(m.mission_id);
  for (const auto& [id, run] : panel.inflight_missions) state.in_flight.insert(id);
  for (const auto& [id, attempt] : panel.mission_retries) state.retrying[id] = attempt;
  const bool agent_handles = panel.agent_handles_campaigns;
  const bool draft_pr = panel.auto_draft_pr_on_campaign_finish;
  post_conductor_job(panel, gui, campaign_id, [=]() -> JobOutcome {
    std::vector<Quest> kept;
    for (DispatchPlanEntry& e :
         plan_campaign_dispatch(list_runnable_campaign_missions(root, campaign_id), state, limit)) {
      if (e.decision.kind == DispatchDecision::Kind::Ready ||
          e.decision.kind == DispatchDecision::Kind::RetryPending)
        kept.push_back(std::move(e.mission));
    }
    // With nothing to start while a merge or a run is still open, the next natural frame is soon
    // enough. With nothing open either, a frame is needed now to find out whether the campaign is
    // finished.
    const bool wake = !kept.empty() || (state.pending_merges.empty() && state.in_flight.empty());
    return {[=](AgentPanel& panel, const PanelGui& gui) {
              // Taken again, because slots may have been filled or freed while the job was
              // planning.
              AgentTraffic copy = snapshot_agent_traffic(panel);
              std::vector<Quest> admitted;
              for (const Quest& m : kept) {
                if (auto reason = check_run_admission(copy, rr::CampaignMission{campaign_id, m.id, true})) {
                  note_deferred_run(panel, kCampaignConductorWhat, *reason);
                  break;
                }
                admitted.push_back(m);
                // Each admitted mission is counted in the copy, so the next check sees it. With
                // one slot free and two missions kept, the first takes it and the second is
                // deferred.
                ++copy.worktrees;
                ++copy.running_sessions;
                ++copy.working_sessions;
              }
              if (!admitted.empty()) {
                dispatch_isolated(panel, root, gui, campaign_id, std::move(admitted), model);
                return;
              }
              // A run or a merge still under way can change what comes next, so the campaign is
              // not advanced until both lists are empty.
              if (!panel.merge_queue.empty() || !panel.inflight_missions.empty()) return;
              post_conductor_job(panel, gui, campaign_id, [=]() -> JobOutcome {
                // Nothing to start and nothing open: the campaign itself tells whether it is
                // ready, blocked, stopped or idle.
                const CampaignAdvance step = advance_campaign(root, campaign_id);
                return {outcome_update(root, campaign_id, step, true, agent_handles, draft_pr),
                        step.kind != CampaignAdvance::Kind::Dispatch};
              });
            },
            wake};
  });
}

// The operator's answer to the checkout question, once the bubble closed.
// True while the conductor waits for it (or paused on it this frame).
bool settle_checkout_question(AgentPanel& panel, const fs::path& root, const PanelGui& gui) {
  // A copy, because the question is cleared from the panel below while its ids are still needed.
  const CheckoutQuestion q = *panel.checkout_question;
  LiveSession& s = panel.session;
  // The bubble is still open, so the conductor keeps waiting.
  if (s.pending_ask && s.pending_ask->id == q.ask_id) return true;
  panel.checkout_question.reset();
  std::optional<OperatorAnswer> answer;
  // The channel must still hold this very question; taking the answer of another one would settle
  // the wrong thing.
  if (s.operator_channel && s.operator_channel->open_question() == q.ask_id) {
    answer = s.operator_channel->take();
    s.operator_channel->close();
  } else {
    // Another question took the conversation: asked again on the next pass.
    return false;
  }
  // Another campaign, or none, is active by now, so the answer no longer applies to what would
  // run.
  if (panel.active_campaign != q.campaign_id) return false;
  // A bubble closed without a choice gives null, which matches neither option below and ends in
  // the pause, as cancelling does.
  const std::optional<std::size_t> option = answer ? answer->option : std::nullopt;
  if (option == 0u) {
    // `drive_campaigns` passes this on as `checkout_allowed`, so the dispatch in this same pass
    // skips the question.
    panel.main_checkout_allowed = q.campaign_id;
    return false;
  }
  if (option == 1u) {
    // With the id moved from one set to the other, `conducts_isolated` is true from here on, and
    // since false is returned this pass already goes on in isolated mode.
    panel.worktree_campaigns.insert(q.campaign_id);
    panel.checkout_campaigns.erase(q.campaign_id);
    post_message(
        panel, TurnRole::Note,
        "This campaign's missions run in git worktrees of their own; your checkout is left as it is.");
    // The campaign's record says so too: the Campaigns list, its ship and a
    // later start (after a restart as well) take the worktrees, not the
    // checkout the campaign was first started for.
    (void)post_panel_job(panel, gui, [root, campaign_id = q.campaign_id]() -> PanelUpdate {
      (void)update_campaign(root, campaign_id, [](Campaign& c) { c.approach = CampaignApproach::Isolated; });
      return [](AgentPanel& panel, const PanelGui&) { panel.board_dirty = true; };
    });
    return false;
  }
  const std::string reason = "not started: the main checkout holds uncommitted changes";
  post_message(panel, TurnRole::Assistant,
               "Campaign paused \xE2\x80\x94 " + reason +
                   ". Commit or stash them, or start it again and "
                   "pick a worktree.");
  // The campaign stops being active now, while the stored pause follows on a job, since this runs
  // on the interface thread.
  panel.active_campaign.reset();
  record_campaign_pause_later(panel, gui, root, q.campaign_id, reason);
  return true;
}

}  // namespace

// ---- the workspace's git state -------------------------------------------------------------

std::optional<std::string> workspace_change_fingerprint(const fs::path& root) {
  // The fingerprint is the commit at HEAD plus the short status. Both are needed: a run that
  // commits its work leaves a clean status but moves HEAD, and one that only edits leaves HEAD in
  // place.
  const GitOutput head = run_git(git_query_args({"rev-parse", "HEAD"}), root);
  // No repository or no commit yet: null, which later compares as NoBaseline and not as unchanged.
  if (head.code != 0) return std::nullopt;
  // The product's own folder is no run's work: a claim or a saved session
  // there must not read as a change.
  const GitOutput status =
      run_git(git_query_args({"status", "--porcelain", "--", ":/", ":(exclude).mossvane"}), root);
  // A status that failed says nothing about the work; read as empty it
  // would look like a run that changed nothing.
  if (status.code != 0) return std::nullopt;
  return trim_ascii(head.stdout) + "|" + trim_ascii(status.stdout);
}

// Unchanged is returned only when both states could be read and are equal. A missing baseline or a
// failing git gives NoBaseline, so a run is not blamed for what could not be measured.
WorkspaceChange workspace_changed_since(const std::optional<std::string>& baseline, const fs::path& root) {
  if (!baseline) return WorkspaceChange::NoBaseline;
  const std::optional<std::string> now = workspace_change_fingerprint(root);
  if (!now) return WorkspaceChange::NoBaseline;
  return *now == *baseline ? WorkspaceChange::Unchanged : WorkspaceChange::Changed;
}

// ---- texts -------------------------------------------------------------------------------------

std::string format_run_error_suffix(const std::optional<std::string>& error) {
  // Empty without an error, so it can be put into a sentence as it is: "timeout" becomes "
  // (timeout)". Long errors are cut to 80 characters.
  if (!error) return {};
  return " (" + ellipsize_middle(*error, 80) + ")";
}

std::string format_last_error_sentence(const std::optional<std::string>& error) {
  if (!error) return {};
  return " Last error: " + ellipsize_middle(*error, 120) + ".";
}

// The brain folder is tried before the work folder, which may be a worktree with a name of its
// own.
std::string workspace_display_name(const AgentPanel& panel) {
  for (const auto& folder : {panel.session.brain_root, panel.session.work_root}) {
    if (!folder) continue;
    fs::path p = folder->lexically_normal();
    // A path that ends in a slash has no file name: "/work/site/" goes up to "/work/site" and
    // gives "site". The root folder still gives nothing, and the next folder is tried.
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    std::string name = p.filename().string();
    if (!name.empty()) return name;
  }
  return "Mossvane";
}

// ---- agents and routes ------------------------------------------------------------------------

std::optional<Agent> find_roster_agent(const std::vector<Agent>& roster, std::string_view agent_id) {
  for (const Agent& a : roster) {
    if (a.id == agent_id) return a;
  }
  return std::nullopt;
}

// The id the save returned wins. Otherwise the conversation's own id is read, so `index` must be
// valid when `saved_id` is null; empty when neither is known.
std::string background_session_save_id(const std::optional<std::string>& saved_id,
                                       const std::vector<LiveSession>& background, std::size_t index) {
  if (saved_id) return *saved_id;
  return background[index].session_id.value_or(std::string());
}

bool model_route_offered(std::string_view route, const std::vector<ModelOption>& options) {
  const ParsedModelRoute wanted = parse_model_route(route);
  for (const ModelOption& option : options) {
    const ParsedModelRoute offered = parse_model_route(model_option_route(option));
    if (const auto* w = std::get_if<parsed_route::Subscription>(&wanted)) {
      const auto* o = std::get_if<parsed_route::Subscription>(&offered);
      // A route that names a provider without a model matches any offered model of that provider;
      // one that names a model needs that same model.
      if (o && o->provider == w->provider && (!w->model || w->model == o->model)) return true;
    } else if (const auto* w = std::get_if<parsed_route::Account>(&wanted)) {
      const auto* o = std::get_if<parsed_route::Account>(&offered);
      // An account route must match in full. Routes of other forms, such as an invalid one, match
      // nothing and count as not offered.
      if (o && *o == *w) return true;
    }
  }
  return false;
}

// Interface thread: copies the offered models and the default effort out of the panel, so that a
// worker can resolve agents without it.
RunAgentInputs run_agent_inputs(const AgentPanel& panel) {
  const RouteChoice choice = route_choice(panel);
  RunAgentInputs in;
  in.options = list_model_options(choice.model_lists, choice.option_sources);
  in.default_effort = panel.reasoning_effort;
  return in;
}

// Worker: chooses the model route and effort of one mission. An unusable route is an error here,
// before anything is claimed or launched, and callers block the mission with its text.
Result<MissionRunAgent> resolve_mission_run_agent(const RunAgentInputs& inputs, const fs::path& root,
                                                  std::string_view campaign_id, const Quest& mission,
                                                  const std::optional<Agent>& agent) {
  const std::optional<Campaign> campaign = find_campaign(root, campaign_id);
  if (!campaign) {
    return make_error(std::errc::no_such_file_or_directory,
                      "campaign " + std::string(campaign_id) + " no longer exists");
  }
  const RouteOverride picked =
      pick_route_override(mission.model_route, campaign->model_route, agent ? agent->model : std::nullopt);
  // No override at all is fine and is not checked. An override must be among the models offered
  // now, since an account may have been disconnected after it was chosen.
  if (picked.route && !model_route_offered(*picked.route, inputs.options)) {
    const ParsedModelRoute parsed = parse_model_route(*picked.route);
    // A route that could not be parsed brings its own explanation; one that parsed but is not
    // offered gets the general text.
    const auto* invalid = std::get_if<parsed_route::Invalid>(&parsed);
    const std::string reason =
        invalid ? invalid->message : "the provider, account, or model is not connected";
    return make_error(std::errc::invalid_argument,
                      fmt::format("{} model route \"{}\" is unavailable: {}. Connect that route or clear the "
                                  "override.",
                                  to_string(picked.source), *picked.route, reason));
  }
  MissionRunAgent out;
  // The mission's own effort goes before the panel's default.
  out.effort = mission.reasoning_effort.value_or(inputs.default_effort);
  if (agent) {
    out.agent = *agent;
    // The agent carries the chosen route as its model, so the run uses the route that was just
    // checked and not the agent's former one.
    out.agent->model = picked.route;
  }
  return out;
}

// ---- the ready announcement ---------------------------------------------------------------------

remote_event::CampaignCard campaign_ready_card(const fs::path& root, std::string_view campaign_id) {
  remote_event::CampaignCard card;
  card.id = std::string(campaign_id);
  // The id stands in as the title until the campaign is found, so the card has a heading even when
  // the store no longer holds it.
  card.title = card.id;
  card.kind = "ready_for_review";
  if (const std::optional<Campaign> c = find_campaign(root, campaign_id)) {
    card.title = c->title;
    card.goal = c->goal;
    card.mission_count = list_campaign_missions(root, campaign_id).size();
    card.status = std::string(to_string(c->status));
  }
  // Where the campaign's work lies, as the Campaigns list names it: the
  // branch really checked out, or the integration branch.
  const CampaignShipLabels labels = campaign_ship_state(root, campaign_id);
  card.placement = labels.summary;
  // Isolated work lies on the integration branch, so promoting it is a merge; otherwise it is
  // already in the checkout.
  card.promote_is_merge = labels.isolated;
  return card;
}

void publish_campaign_card(AgentPanel& panel, const remote_event::CampaignCard& card) {
  if (panel.phone_events) broadcast_phone_event(*panel.phone_events, RemoteEvent(card));
}

// The same announcement for callers outside the conductor. It takes no conductor slot, and its
// update is applied whichever campaign is active by then.
void announce_campaign_ready(AgentPanel& panel, const fs::path& root, const PanelGui& gui,
                             const std::string& campaign_id, std::string message, std::string note) {
  const bool draft_pr = panel.auto_draft_pr_on_campaign_finish;
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  std::shared_ptr<Waker> waker = gui.waker ? gui.waker : runtime.shared_waker();
  (void)runtime.spawn([root, campaign_id, draft_pr, message = std::move(message), note = std::move(note),
                       sender = panel.updates.sender, waker](std::stop_token) mutable {
    ReadyAnnouncement a;
    try {
      a = gather_announcement(root, campaign_id, draft_pr);
    } catch (...) {
      // A failed look-up still gives a card, with the id as its title and no integration worktree,
      // so the message is posted and no draft pull request is tried.
      a.card = remote_event::CampaignCard{};
      a.card.id = a.card.title = campaign_id;
      a.card.kind = "ready_for_review";
    }
    (void)sender.send([root, a = std::move(a), message = std::move(message), note = std::move(note)](
                          AgentPanel& panel, const PanelGui& gui) mutable {
      apply_announcement(panel, root, gui, std::move(a), std::move(message), note);
    });
    if (waker) waker->request_repaint();
  });
}

// ---- the conductor --------------------------------------------------------------------------------

void drive_campaigns(AgentPanel& panel, const fs::path& root, const PanelGui& gui,
                     const std::string& default_model) {
  // While a job is under way its update has yet to change the panel, and a second job would decide
  // from the same old state.
  if (!panel.active_campaign || panel.conductor_job_running) return;
  const std::string campaign_id = *panel.active_campaign;
  if (conducts_isolated(panel, campaign_id)) {
    isolated_step(panel, root, gui, campaign_id, default_model);
    return;
  }
  // Everything the serial job needs is copied here, on the interface thread; the job itself does
  // not see the panel.
  SerialInputs in;
  in.root = root;
  in.campaign_id = campaign_id;
  in.last_dispatched = panel.last_dispatched_mission;
  in.baseline = panel.mission_run_baseline;
  in.last_error = redacted(panel.session.last_error);
  in.session_key = panel.session.mission_session_id;
  in.agent = panel.session.pinned_agent;
  in.agent_inputs = run_agent_inputs(panel);
  in.agent_handles = panel.agent_handles_campaigns;
  in.draft_pr = panel.auto_draft_pr_on_campaign_finish;
  // The permission belongs to one campaign: another campaign's missions ask again.
  in.checkout_allowed = panel.main_checkout_allowed == campaign_id;
  post_conductor_job(panel, gui, campaign_id, [in = std::move(in)] { return serial_step(in); });
}

void conduct_campaigns(AgentPanel& panel, const std::optional<fs::path>& root, const PanelGui& gui,
                       const std::string& default_model) {
  // The head of the pass may end it; nothing below runs then.
  if (!conductor_head(panel, root, gui)) return;
  // One finished isolated mission is settled at a time; while its git work
  // runs nothing new is branched off the integration checkout.
  if (root && settle_next_isolated_outcome(panel, *root, gui)) return;
  if (!root || !panel.active_campaign) return;
  // Comes before the checks below, since the answer can turn the campaign into an isolated one,
  // and both the wait for a moved run and the admission depend on that.
  if (panel.checkout_question && settle_checkout_question(panel, *root, gui)) return;
  // A serial mission's run that goes on in a conversation no longer in
  // front (the operator opened or chose another) has not ended: nothing is
  // judged, said or dispatched until it does.
  const auto runs_this_campaign = [&](const LiveSession& s) {
    return s.running && s.campaign_run && s.campaign_run->campaign_id == *panel.active_campaign;
  };
  // Serial campaigns only: isolated missions run in background conversations by design, and
  // waiting for them here would keep further ones from starting.
  if (!conducts_isolated(panel, *panel.active_campaign) &&
      std::any_of(panel.background_sessions.begin(), panel.background_sessions.end(), runs_this_campaign))
    return;
  const AgentTraffic traffic = snapshot_agent_traffic(panel);
  // Asked for the campaign as a whole, with no mission id yet, so a busy panel is noticed before a
  // job is posted. The isolated update checks each mission again.
  if (const std::optional<DeferReason> reason = check_run_admission(
          traffic, run_request::CampaignMission{*panel.active_campaign, "",
                                                conducts_isolated(panel, *panel.active_campaign)})) {
    note_deferred_run(panel, kCampaignConductorWhat, *reason);
    return;
  }
  drive_campaigns(panel, *root, gui, default_model);
}

}  // namespace mossvane

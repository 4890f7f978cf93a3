/*
 * Starts runs that wait without a press from the user: due automations in background
 * conversations, phone prompts and pending kickoffs in the foreground one. launch_waiting_runs
 * goes through the steps in a fixed order, with the kickoff last so that one set by a phone prompt
 * can start in the same call. Reading automations and skills happens on jobs, whose updates leave
 * their results in the panel for a later call. The reading flags keep a second job from starting
 * meanwhile, and admission checks can put a run off to a later call.
 */
#include "agent_panel/waiting_runs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/slash_commands.hpp"
#include "agent_panel/traffic.hpp"
#include "base/path_identity.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/skill_stats.hpp"
#include "roster/agent_classes.hpp"
#include "skills/skill.hpp"
#include "tools/shell/background_jobs.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace rr = run_request;
using SysClock = std::chrono::system_clock;

namespace {

constexpr std::string_view kAutomationBrief =
    "You are running a scheduled automation. Complete the task below, then finish cleanly (MissionComplete if "
    "you claimed a mission). Do not wait for further operator input unless blocked by a real decision.";

// Wall-clock time, because it is compared with the stored last-run stamps; the pacing of ticks
// uses gui.now() instead. A caller can supply its own clock.
SysClock::time_point utc_now(const WaitingRunsInputs& in) { return in.utc_now ? in.utc_now() : SysClock::now(); }

bool conversation_carries(const LiveSession& s, const std::string& id) {
  return s.automation_key && *s.automation_key == id;
}

// Step 3 of the tick: nothing runs, waits or is queued anywhere.
bool panel_is_idle(const AgentPanel& panel) {
  // A phone skill being read counts as work: its prompt has already left the queue but has not yet
  // become a kickoff.
  const LiveSession& s = panel.session;
  return !any_agent_run_active(panel) && !s.pending_kickoff && !s.pending_dispatch && s.queue.empty() &&
         panel.phone_prompt_queue.empty() && panel.dispatch_queue.empty() && !panel.phone_skill_reading;
}

// Starts the job that reads the workspace's due automations.
void read_due_automations(AgentPanel& panel, const PanelGui& gui, const fs::path& root, SysClock::time_point now) {
  panel.automations_reading = true;
  // The job gets a copy of the firing times, so it does not read the panel from its own thread.
  const auto fired = panel.automation_fired_at;
  const bool started = post_panel_refresh(panel, gui, [root, now, fired]() {
    auto due = std::make_shared<std::vector<Automation>>();
    for (Automation& a : load_automations(root)) {
      const auto it = fired.find(a.id);
      const std::optional<SysClock::time_point> at =
          it == fired.end() ? std::nullopt : std::optional<SysClock::time_point>(it->second);
      // The check takes its own copy of the automation, so the last run it may substitute does not
      // reach the list.
      if (automation_due_for_panel(a, at, now)) due->push_back(std::move(a));
    }
    // Nothing due: the next tick's frame takes the answer, whenever it comes.
    const bool changes = !due->empty();
    return PanelRefresh{[root, due](AgentPanel& panel, const PanelGui&) {
                          panel.automations_reading = false;
                          panel.due_automations = std::move(*due);
                          // The workspace is kept with the list, so that a list read for one is
                          // not fired in another.
                          panel.due_root = root;
                        },
                        changes};
  });
  // Without a job no update clears the flag, and no later tick would read again.
  if (!started) panel.automations_reading = false;
}

// Step 5: starts the first due automation not already out; at most one.
void fire_due_automation(AgentPanel& panel, const PanelGui& gui, const WaitingRunsInputs& in, const fs::path& root) {
  // The list is used up here whatever follows. An automation that does not start now is found
  // again by a later read, which judges it afresh.
  std::vector<Automation> due = std::move(*panel.due_automations);
  panel.due_automations.reset();
  // The workspace may have changed, or other work begun, between the read and this frame, so both
  // are checked again.
  if (!panel.due_root || !same_path(*panel.due_root, root) || !panel_is_idle(panel)) return;
  for (Automation& a : due) {
    if (panel.automation_fires.contains(a.id)) continue;
    if (const auto reason = admission_defer_reason(panel, rr::AutomationFire{a.id})) {
      note_deferred_run(panel, "automation fire", *reason);
      return;
    }
    // The agent comes from the kept roster copy; until one is kept the
    // automation waits for the next tick.
    const RankingInputs* roster = kept_ranking_inputs(panel, root);
    if (!roster) {
      (void)request_roster_copy(panel, root);
      // Returning drops the list, so the automation comes back through a later read, by when the
      // roster copy may be kept.
      return;
    }
    // This can be empty when the ranking yields nobody; the run is then launched without an agent.
    std::optional<Agent> agent = pick_agent_for_task(*roster, a.prompt);
    const std::string label = is_blank_text(a.title) ? std::string("Automation") : a.title;

    LiveSession conversation = new_live_session(next_conversation_seq(panel));
    conversation.pinned_agent = agent;
    conversation.automation_key = a.id;
    conversation.work_root = root;
    conversation.brain_root = root;
    conversation.session_root = root;
    panel.background_sessions.push_back(std::move(conversation));
    // The two records do different work: the id in the set blocks another firing while the
    // conversation exists, and the time stands in for the last run until the stored one catches
    // up.
    panel.automation_fires.insert(a.id);
    panel.automation_fired_at[a.id] = utc_now(in);
    push_system_note(panel, fmt::format("Automation \"{}\" is due \xE2\x80\x94 starting a background run ({}).",
                                        ellipsize_middle(label, 80), short_id_label(a.id)));
    const std::string prompt = automation_run_prompt(a);
    // The index is taken after the push, so it names the conversation just added. Launching inside
    // the swap gives the run to that conversation and not to the foreground one.
    with_swapped_background(panel, panel.background_sessions.size() - 1, [&] {
      launch_panel_run(panel, root, root, {}, prompt, in.model_text, PermissionMode::AcceptEdits, {}, {}, {},
                       agent);
    });
    panel.attention_cache = {};
    gui.request_repaint();
    return;
  }
}

void automation_tick(AgentPanel& panel, const PanelGui& gui, const WaitingRunsInputs& in) {
  // This comes before the interval check, so a finished read is acted on in the next frame and not
  // a whole tick later.
  if (in.root && panel.due_automations) fire_due_automation(panel, gui, in, *in.root);
  const double now = gui.now();
  if (now - panel.automation_tick_at < kAutomationTickSeconds) return;
  // The time is set even if the tick then finds the panel busy, so the next attempt is a full
  // interval away.
  panel.automation_tick_at = now;
  // An id is released once no conversation carries it. The foreground is searched too, since the
  // conversation may have been brought there.
  std::erase_if(panel.automation_fires, [&](const std::string& id) {
    if (conversation_carries(panel.session, id)) return false;
    return std::none_of(panel.background_sessions.begin(), panel.background_sessions.end(),
                        [&](const LiveSession& s) { return conversation_carries(s, id); });
  });
  // While any fired automation still has its conversation, nothing new is read, so automations go
  // out one after another.
  if (!panel.automation_fires.empty() || !in.root || panel.automations_reading || !panel_is_idle(panel)) return;
  read_due_automations(panel, gui, *in.root, utc_now(in));
}

// Step 2's share here: a job of the idle conversation still runs, so a
// repaint a second from now notices its end without input.
void watch_running_jobs(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  const LiveSession& s = panel.session;
  // A conversation without a session id is left out, as it has no id to match a job's run against.
  if (!root || s.running || s.pending_kickoff || s.pending_dispatch || s.mission_session_id.empty()) return;
  for (const BackgroundJobSummary& job : list_background_jobs()) {
    if (job.state != JobState::Running || job.run_id != s.mission_session_id) continue;
    // Either root may be the panel's workspace, since a job records both and they can differ.
    if (!same_path(job.project_root, *root) && !same_path(job.workspace_root, *root)) continue;
    // One repaint serves however many jobs run, and the next frame asks again while one still
    // does.
    if (gui.waker) gui.waker->request_repaint_after(1000);
    return;
  }
}

void set_kickoff(AgentPanel& panel, const fs::path& root, std::string display, std::string prompt,
                 std::vector<std::string> images) {
  // The agent is picked first because the ranking reads the prompt, which is moved away two lines
  // below.
  pick_kickoff_agent(panel, root, prompt);
  LiveSession& s = panel.session;
  s.pending_kickoff = PendingKickoff{std::move(display), std::move(prompt)};
  s.kickoff_images = std::move(images);
  // Cleared so that a mark left by an earlier kickoff does not carry over to this one.
  s.auto_kickoff = false;
}

// A "/word request" phone prompt that may name a skill: read on a job; the
// skill's prompt, or the text itself, becomes the kickoff.
void read_phone_skill(AgentPanel& panel, const PanelGui& gui, const fs::path& root, PhonePrompt prompt) {
  // While this is set no further phone prompt is taken, so prompts keep their order although the
  // answer arrives later.
  panel.phone_skill_reading = true;
  // The user may switch conversations during the read; the id leads the result back to the one
  // that was in front.
  const std::string key = panel.session.mission_session_id;
  const bool started = post_panel_job(panel, gui, [root, key, prompt = std::move(prompt)]() mutable {
    std::optional<SkillInvocation> skill = parse_skill_invocation(root, prompt.text);
    if (skill) record_skills_used(root, {skill_slug(skill->name)});
    // The shared holder lets the update move the text and images out, although its own captures
    // are const. The skill was parsed from the text before this move.
    auto shared = std::make_shared<std::pair<PhonePrompt, std::optional<SkillInvocation>>>(std::move(prompt),
                                                                                         std::move(skill));
    return PanelUpdate([root, key, shared](AgentPanel& panel, const PanelGui&) {
      panel.phone_skill_reading = false;
      auto& [prompt, skill] = *shared;
      const auto apply = [&] {
        std::string display;
        std::string text;
        if (skill) {
          // With an argument the display shows just the request, as in "Phone: tidy the list";
          // without one it shows the skill's name, so the line is not blank.
          const std::string request = skill->argument;
          display = request.empty() ? "Phone: /" + skill->name : "Phone: " + request;
          text = fmt::format(
              "You are applying the \"{}\" skill. Follow its instructions for this request.\n\n{}\n\n---\n\n"
              "Request:\n{}",
              skill->name, skill->instructions, request);
        } else {
          display = "Phone: " + prompt.text;
          text = prompt.text;
        }
        set_kickoff(panel, root, std::move(display), std::move(text), std::move(prompt.images));
      };
      // An empty key means the conversation had no id when asked, so the result goes to whatever
      // is in front now.
      if (key.empty() || panel.session.mission_session_id == key) {
        apply();
      } else if (!with_conversation(panel, key, apply)) {
        // The conversation is gone: the prompt waits for the next one.
        panel.phone_prompt_queue.push_front(std::move(prompt));
      }
    });
  });
  if (!started) panel.phone_skill_reading = false;
}

// Step 3; true when a slash command started a run in the foreground.
bool take_phone_prompts(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  // Prompts are collected even while a run goes, so they wait in the panel's queue and not in the
  // hub. The hub's list is cleared because moving leaves empty entries behind.
  if (panel.remote_hub) {
    panel.remote_hub->take_some([&](PhoneRequests& r) {
      for (PhonePrompt& p : r.prompts) panel.phone_prompt_queue.push_back(std::move(p));
      r.prompts.clear();
    });
  }
  LiveSession& s = panel.session;
  if (s.running || s.pending_kickoff || s.pending_dispatch || panel.phone_skill_reading ||
      panel.phone_prompt_queue.empty())
    return false;
  // Asked only when a prompt is really waiting, so an empty queue leaves no note about a deferred
  // run.
  if (const auto reason = admission_defer_reason(panel, rr::PhonePrompt{})) {
    note_deferred_run(panel, "phone prompt", *reason);
    return false;
  }
  // Blank prompts and commands that start no run are used up in one pass; the first prompt that
  // becomes a kickoff or a skill read ends it.
  while (!panel.phone_prompt_queue.empty()) {
    PhonePrompt prompt = std::move(panel.phone_prompt_queue.front());
    panel.phone_prompt_queue.pop_front();
    // Nothing to say and nothing to show: nothing to run.
    if (is_blank_text(prompt.text) && prompt.images.empty()) continue;
    // Built-in commands are tried before skills, so a skill with the same name as one is not
    // reached from here.
    if (const std::optional<SlashCommand> command = parse_slash_command(prompt.text)) {
      handle_slash_command(panel, gui, *command, root);
      if (panel.session.running) return true;
      continue;
    }
    if (root && trim_unicode(prompt.text).starts_with('/')) {
      read_phone_skill(panel, gui, *root, std::move(prompt));
      return false;
    }
    if (!root) return false;  // the kickoff step drops it without a workspace
    // The prefix is for display only; the agent gets the text as it was sent.
    std::string display = "Phone: " + prompt.text;
    std::string text = prompt.text;
    set_kickoff(panel, *root, std::move(display), std::move(text), std::move(prompt.images));
    return false;
  }
  return false;
}

}  // namespace

// Taken by value so that the last run can be replaced for this decision alone. With a stored run
// at 09:00 and a firing at 10:00, the automation is judged as last run at 10:00 and is not fired
// twice for one due time. A stored time that is missing or cannot be parsed gives way to the
// firing time.
bool automation_due_for_panel(Automation automation, const std::optional<SysClock::time_point>& fired_at,
                              SysClock::time_point now) {
  if (fired_at) {
    const std::optional<SysClock::time_point> last =
        automation.last_run ? parse_rfc3339(*automation.last_run) : std::nullopt;
    if (!last || *fired_at > *last) automation.last_run = format_rfc3339_millis(*fired_at);
  }
  return automation_is_due(automation, now);
}

std::string automation_run_prompt(const Automation& automation) {
  const std::string label = is_blank_text(automation.title) ? std::string("Automation") : automation.title;
  // The label falls back as in the note of the firing, so both name an untitled run "Automation".
  return fmt::format("[scheduled automation: {}]\n{}\n\n{}", label, kAutomationBrief, automation.prompt);
}

// A confident ranking decides alone. Otherwise the lead agent is preferred, provided its posture
// allows the shell or edit access the task needs; failing that, the uncertain top choice is still
// better than none.
std::optional<Agent> pick_agent_for_task(const RankingInputs& roster, std::string_view task) {
  const std::optional<AgentRecommendation> ranked = rank_agents_for_mission(roster, task);
  if (!ranked) return std::nullopt;
  if (ranked->confident) return ranked->agent;
  const MissionNeeds needs = classify_mission_needs(task);
  for (const RankingAgent& a : roster.agents) {
    if (a.agent.id == kLeadAgentId && posture_allows_bash_or_edit(needs.shell, needs.edit, a.posture))
      return a.agent;
  }
  return ranked->agent;
}

void pick_kickoff_agent(AgentPanel& panel, const fs::path& root, std::string_view prompt) {
  LiveSession& s = panel.session;
  // An agent already pinned stays, whatever the prompt is about.
  if (s.pinned_agent) return;
  const RankingInputs* roster = kept_ranking_inputs(panel, root);
  if (!roster) return;
  // Unlike pick_agent_for_task, this takes the top-ranked agent even when the ranking is not
  // confident.
  if (const std::optional<AgentRecommendation> ranked = rank_agents_for_mission(*roster, prompt))
    s.pinned_agent = ranked->agent;
}

// True means that the pending kickoff was started here. A background automation or a run begun by
// a slash command still gives false.
bool launch_waiting_runs(AgentPanel& panel, const PanelGui& gui, const WaitingRunsInputs& in) {
  // 1.
  automation_tick(panel, gui, in);
  // 2.
  watch_running_jobs(panel, gui, in.root);
  // 3.
  const bool slash_started = take_phone_prompts(panel, gui, in.root);
  // 4.
  LiveSession& s = panel.session;
  if (slash_started || !s.pending_kickoff) return false;
  if (!in.root) {
    // A kickoff cannot run without a workspace, but it is dropped only when admission would let it
    // go. Its images go with it, so they do not attach to the next one.
    if (!admission_defer_reason(panel, rr::PendingKickoff{})) {
      s.pending_kickoff.reset();
      s.kickoff_images.clear();
      s.auto_kickoff = false;
    }
    return false;
  }
  if (!start_pending_kickoff(panel, *in.root, gui, in.model_text)) return false;
  return true;
}

}  // namespace mossvane

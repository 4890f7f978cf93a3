// The runs the panel starts without the operator's click in that frame,
// each when traffic control admits it (a refusal is a traffic note and the
// run waits for a later frame):
// - the automation tick: every 2 seconds, while the whole panel is idle,
//   the due automations of the workspace (read by a job), one at a time,
//   each in a background conversation of its own;
// - the foreground conversation's ended background jobs (its wake-up
//   kickoff is made by the drain; here only the 1-second repaint that
//   notices a job still running);
// - prompts from phones, taken from the phone hub: a slash command runs as
//   one, a "/skill request" applies that skill (read by a job), anything
//   else becomes the conversation's kickoff, one per frame;
// - the pending kickoff.
//
// Threads: the interface thread. Automations and skills are read by jobs,
// agents are ranked against the panel's kept roster copy, so no file is
// read here. Nothing fails.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "widgets/widget_rules.hpp"
#include "brain/automations.hpp"
#include "brain/recommend.hpp"

namespace mossvane {

struct WaitingRunsInputs {
  std::optional<std::filesystem::path> root;
  // The window's model text and permission mode.
  std::string model_text;
  PermissionMode permission_mode = PermissionMode::AcceptEdits;
  // The current UTC time (tests set it).
  std::function<std::chrono::system_clock::time_point()> utc_now;
};

inline constexpr double kAutomationTickSeconds = 2.0;

// Whether the automation is due at `now`, counting the panel's own fire
// time as its last run when that is the later one.
bool automation_due_for_panel(Automation automation,
                              const std::optional<std::chrono::system_clock::time_point>& fired_at,
                              std::chrono::system_clock::time_point now);

// The text an automation's run starts with.
std::string automation_run_prompt(const Automation& automation);

// The roster agent for a task: the ranking's confident best, else the
// lead when its posture allows what the task needs, else the best; none
// for an empty roster.
std::optional<Agent> pick_agent_for_task(const RankingInputs& roster, std::string_view task);
// Gives the foreground conversation the roster's best agent for the
// prompt when it has none (from the kept copy; nothing when none is kept).
void pick_kickoff_agent(AgentPanel& panel, const std::filesystem::path& root, std::string_view prompt);

// The launcher's share of the frame; true when the kickoff started a run.
bool launch_waiting_runs(AgentPanel& panel, const PanelGui& gui, const WaitingRunsInputs& inputs);

}  // namespace mossvane

// The run loop's missions backed by the quest store of the operator's
// project (`brain_root`): whether the conversation holds a live claim, the
// claimed mission's card, the settling of an untouched mission when the
// operator stops the run before the model wrote anything, and the mission
// harness (run/mission_harness.hpp): the continue and stale-card nudges,
// the plan gate and the end-of-run completion or abort.
//
// Threads: a run's thread; store writes take the brain write lock.
// Failures: a store that cannot be read or written counts as "no mission";
// nothing is reported to the run.
#pragma once

#include <memory>
#include <utility>

#include "run/mission_harness.hpp"
#include "run/run_services.hpp"

namespace mossvane {

class QuestRunMissions final : public RunMissions {
 public:
  QuestRunMissions() = default;
  explicit QuestRunMissions(MissionHarnessServices harness) : harness_(std::move(harness)) {}

  bool session_has_claimed_mission(const ToolContext& context) override;
  std::optional<MissionCard> claimed_mission_card(const ToolContext& context) override;
  std::optional<MissionCard> settle_on_cancel(const ToolContext& context) override;
  std::optional<std::string> continue_nudge(const ToolContext& context) override;
  std::optional<std::string> stale_card_nudge(const ToolContext& context) override;
  bool plan_gate_applies(const ToolContext& context) override;
  void finish_claimed_mission(const ToolContext& context, RunEventSink* sink,
                              std::span<const std::string> changed_files, bool edited, bool diagnostics_found,
                              bool cancelled) override;
  // The checkpoint event and commit of run/checkpoint_commit.hpp.
  void commit_workspace_checkpoint(const ToolContext& context, std::span<const std::string> changed_files,
                                   bool edited, std::string_view final_text) override;

 private:
  MissionHarnessServices harness_;
};

std::shared_ptr<RunMissions> make_quest_run_missions();

}  // namespace mossvane

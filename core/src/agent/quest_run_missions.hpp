// The run loop's missions backed by the quest store of the operator's
// project (`brain_root`): whether the conversation holds a live claim, the
// claimed mission's card, and the settling of an untouched mission when
// the operator stops the run before the model wrote anything. The mission
// harness (continuation nudges, the plan gate, completion bookkeeping,
// checkpoint commits) keeps its null stand-in until its own issue.
//
// Threads: a run's thread; store writes take the brain write lock.
// Failures: a store that cannot be read or written counts as "no mission";
// nothing is reported to the run.
#pragma once

#include <memory>

#include "agent/run_services.hpp"

namespace mossvane {

class QuestRunMissions final : public RunMissions {
 public:
  bool session_has_claimed_mission(const ToolContext& context) override;
  std::optional<MissionCard> claimed_mission_card(const ToolContext& context) override;
  std::optional<MissionCard> settle_on_cancel(const ToolContext& context) override;
  // The checkpoint event and commit of agent/checkpoint_commit.hpp.
  void commit_workspace_checkpoint(const ToolContext& context, std::span<const std::string> changed_files,
                                   bool edited, std::string_view final_text) override;
};

std::shared_ptr<RunMissions> make_quest_run_missions();

}  // namespace mossvane

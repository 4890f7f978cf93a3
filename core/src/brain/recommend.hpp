// Which roster agent fits a piece of text best: every agent of the
// workspace roster is scored against the text (deterministic embedding,
// shared words, skill strength), agents whose tool posture cannot do what
// the text asks for (run commands, edit files) are filtered out, and the
// best one comes back with a confidence verdict. Keeps no state, writes
// nothing.
//
// Threads: the functions taking a root run on worker threads (they read
// the roster, the class settings and "skills.json" on every call); those
// taking `RankingInputs` read no file.
// Failures: none; an empty roster gives no recommendation.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "roster/agent.hpp"
#include "roster/agent_classes.hpp"

namespace mossvane {

struct ScoredAgent {
  Agent agent;
  float score = 0;  // higher is better, usually 0 .. ~2
  bool operator==(const ScoredAgent&) const = default;
};

struct AgentRecommendation {
  Agent agent;                          // the best agent
  std::vector<ScoredAgent> candidates;  // the first three of the ranking, best first
  float score = 0;                      // the best agent's score
  float margin = 0;                     // best minus second best; the score alone for one agent
  bool confident = false;               // may be trusted without asking the operator
};

struct MissionNeeds {
  bool shell = false;  // running commands
  bool edit = false;   // changing files
  bool operator==(const MissionNeeds&) const = default;
};

// Substring tests on the lower-cased text against the shell and edit
// keyword lists.
MissionNeeds classify_mission_needs(std::string_view text);

// What ranking reads of the workspace for one roster agent: its class's
// configuration, its general strength, the strength of each loadout skill
// (in loadout order) and its effective tool posture.
struct RankingAgent {
  Agent agent;
  AgentClassConfig class_config;
  float strength = 0;
  std::vector<float> loadout_strengths;
  ToolPosture posture = ToolPosture::Full;
};

// The whole roster as ranking reads it, so a caller that must not wait on
// files (the interface) can keep a copy read by a worker and rank against
// it.
struct RankingInputs {
  std::vector<RankingAgent> agents;
};

// Reads the roster, class settings and skill statistics of the workspace.
RankingInputs read_ranking_inputs(const std::filesystem::path& root);

// Every roster agent scored against the text, best first (a stable sort:
// equal scores keep roster order).
std::vector<ScoredAgent> score_agents_for_text(const RankingInputs& inputs, std::string_view text);
std::vector<ScoredAgent> score_agents_for_text(const std::filesystem::path& root, std::string_view text);

// Whether the agent's effective posture admits "Bash" when the shell is
// needed and "Edit" when editing is.
bool agent_allowed_for_needs(const std::filesystem::path& root, const Agent& agent, bool needs_shell,
                             bool needs_edit);

// The best of a ranked list: confident when it is alone, or when its score
// is at least 0.12 and it leads the second by at least 0.04. None for an
// empty list.
std::optional<AgentRecommendation> pick_agent_recommendation(const std::vector<ScoredAgent>& ranked);

// The best agent for a mission text, among the agents whose posture fits
// the text's needs when there are any. None for an empty roster.
std::optional<AgentRecommendation> rank_agents_for_mission(const RankingInputs& inputs,
                                                           std::string_view text);
std::optional<AgentRecommendation> rank_agents_for_mission(const std::filesystem::path& root,
                                                           std::string_view text);

// The best agent that can both edit and run the shell, else
// `rank_agents_for_mission`. None for an empty roster.
std::optional<AgentRecommendation> recommend_campaign_agent(const std::filesystem::path& root,
                                                            std::string_view text);

}  // namespace mossvane

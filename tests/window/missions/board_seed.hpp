// What the board's window tests put in a project before the window opens:
// missions (in campaigns or not), running campaigns, and the two roster
// agents a card's "Assign best" chooses between.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "git_repo.hpp"
#include "roster/roster.hpp"

namespace mossvane::testing::board_seed {

// A mission named `name`, of campaign `campaign` when given, with `todos`
// and the missions it waits on.
inline Quest mission(std::string id, std::string name, std::string description,
                     std::optional<std::string> campaign, std::vector<TodoItem> todos = {},
                     std::vector<std::string> depends_on = {}) {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.description = std::move(description);
  q.campaign_id = std::move(campaign);
  q.todos = std::move(todos);
  q.depends_on = std::move(depends_on);
  q.created_at = now_rfc3339();
  return q;
}

// A running campaign titled `title` with goal `goal`.
inline Campaign running_campaign(std::string id, std::string title, std::string goal) {
  Campaign c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.goal = std::move(goal);
  c.status = CampaignState::Running;
  c.created_at = now_rfc3339();
  return c;
}

// Saves an engineer, Forge, who knows `engineer_expertise`, and a scribe,
// Quill, who knows release notes, as the project's roster.
inline std::pair<Agent, Agent> two_agents(const GitTestRepo& repo, const std::string& engineer_expertise) {
  Agent engineer = new_agent("Forge", AgentClass::Engineer, {});
  engineer.expertise = engineer_expertise;
  Agent scribe = new_agent("Quill", AgentClass::Scribe, {});
  scribe.expertise = "release notes";
  EXPECT_TRUE(save_agent_roster(repo.path(), {engineer, scribe}));
  return {engineer, scribe};
}

}  // namespace mossvane::testing::board_seed

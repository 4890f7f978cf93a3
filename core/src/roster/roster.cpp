/*
 * Loads, seeds, extends and replaces the agents file. Reading comes in two forms: a lenient one
 * that turns every failure into an empty list, and a strict one that tells a missing file from an
 * unreadable one. Saving, seeding and adding start with the strict read, and all writing ends in
 * one function. Seeding and adding hold the brain write lock from read to write; the other
 * functions take no lock themselves.
 */
#include "roster/roster.hpp"

#include <functional>
#include <utility>

#include "base/utf8.hpp"
#include "roster/agent_classes.hpp"
#include "roster/store_file.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

Result<std::vector<Agent>> parse_roster(std::string_view text) {
  auto file = parse_agents_file(text);
  if (!file) return std::move(file).error();
  return std::move(file->agents);
}

bool roster_parses(std::string_view text) { return parse_agents_file(text).has_value(); }

}  // namespace

fs::path agents_file_path(const fs::path& brain_root) { return brain_dir(brain_root) / kAgentsFileName; }

std::vector<Agent> load_agent_roster(const fs::path& brain_root) {
  auto text = read_text_with_retry(agents_file_path(brain_root));
  if (!text) return {};
  auto file = parse_agents_file(*text);
  if (!file) return {};
  return std::move(file->agents);
}

Result<std::optional<std::vector<Agent>>> read_agent_roster(const fs::path& brain_root) {
  return roster_store::read_store_document<std::vector<Agent>>(agents_file_path(brain_root), parse_roster);
}

Status write_agent_roster(const fs::path& brain_root, const std::vector<Agent>& agents) {
  if (auto made = ensure_brain_dir(brain_root); !made) return made;
  return write_via_temp_rename(agents_file_path(brain_root), agents_file_text(agents, true));
}

Status save_agent_roster(const fs::path& brain_root, const std::vector<Agent>& agents) {
  auto current = read_agent_roster(brain_root);
  if (!current) return std::move(current).error();
  return write_agent_roster(brain_root, agents);
}

// The guard lives until the function returns, so the read, the decision and the write are one step
// for other holders of the lock.
Status ensure_default_roster(const fs::path& brain_root) {
  auto guard = brain_write_lock(brain_root);
  if (!guard.ok()) return guard.error();
  auto current = read_agent_roster(brain_root);
  if (!current) return std::move(current).error();
  if (!current->has_value() || (*current)->empty()) return write_agent_roster(brain_root, default_team());

  std::vector<Agent> agents = std::move(**current);
  bool changed = false;
  for (Agent& agent : agents) {
    auto old_text = superseded_default_expertise(agent.id);
    if (!old_text) continue;
    // Both sides are trimmed, so stray outer white space still counts as the old default, while
    // any other difference is an edit and stays.
    if (trim_unicode(agent.expertise) != trim_unicode(*old_text)) continue;
    // The dereference relies on every id with a superseded text also having a current default
    // text.
    agent.expertise = std::string(*default_team_expertise(agent.id));
    changed = true;
  }
  // Without a replacement nothing is written, so opening an up-to-date workspace leaves the file
  // untouched.
  if (!changed) return ok();
  return write_agent_roster(brain_root, agents);
}

Status reset_default_team(const fs::path& brain_root) {
  // Uses the parse check instead of the strict read, because an unreadable file must not block a
  // reset.
  if (auto kept = roster_store::keep_unreadable_copy(agents_file_path(brain_root), roster_parses); !kept) {
    return kept;
  }
  return write_agent_roster(brain_root, default_team());
}

Result<Agent> add_roster_agent(const fs::path& brain_root, std::string_view name, AgentClass agent_class,
                               std::vector<std::string> loadout) {
  if (trim_unicode(name).empty()) return fail_text(kAgentNameEmptyMessage);
  auto guard = brain_write_lock(brain_root);
  if (!guard.ok()) return guard.error();
  auto current = read_agent_roster(brain_root);
  if (!current) return std::move(current).error();
  // A missing file counts as an empty roster here; the default team is not seeded, so the new
  // agent becomes the sole entry.
  std::vector<Agent> agents = current->value_or(std::vector<Agent>{});

  AgentClassConfig config = find_agent_class_config(brain_root, agent_class);
  Agent agent = new_agent(name, agent_class, std::move(loadout));
  // The workspace's class configuration overrides what the new agent got from its class; the name,
  // id and loadout stay.
  agent.color = config.color;
  agent.sigil = config.sigil;
  agent.expertise = config.default_expertise;
  agents.push_back(agent);
  if (auto saved = write_agent_roster(brain_root, agents); !saved) return std::move(saved).error();
  return agent;
}

}  // namespace mossvane

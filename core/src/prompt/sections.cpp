// The blocks of the system prompt that depend on stored state: identity,
// workspace, team, campaigns, the active mission, working notes and the
// restart hand-off note.
#include <algorithm>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "catalog/names.hpp"
#include "memory/portable.hpp"
#include "prompt/fence.hpp"
#include "prompt/guidance_texts.hpp"
#include "prompt/system_prompt.hpp"
#include "roster/agent_classes.hpp"
#include "roster/roster.hpp"
#include "tools/offered.hpp"

namespace mossvane::prompt {

namespace fs = std::filesystem;

namespace {

// Unicode white space counts as blank, so text made only of it is treated like an empty string.
bool has_non_white(std::string_view text) { return !trim_unicode(text).empty(); }

// A blank expertise falls back to the default of the agent's class; otherwise the agent's own text
// is returned untrimmed.
std::string expertise_of(const Agent& agent, const AgentClassConfig& config) {
  return has_non_white(agent.expertise) ? agent.expertise : config.default_expertise;
}

}  // namespace

// ---- identity and workspace --------------------------------------------------

std::string_view confinement_text(SandboxMode mode) {
  // There is no default label: Advisory leaves the switch, and the final return also serves any
  // mode without a case of its own.
  switch (mode) {
    case SandboxMode::Os:
      return texts::kConfinedByOsSandbox;
    case SandboxMode::Off:
      return texts::kConfinedOff;
    case SandboxMode::Advisory:
      break;
  }
  return texts::kConfinedAdvisory;
}

std::string identity_block(const fs::path& brain_root, const std::optional<Agent>& agent, SandboxMode mode) {
  // Without an agent there is no class or posture to look up, so the brain is not read and the
  // text names no specialty.
  if (!agent) {
    // Under the default mode this is `texts::kGrokIdentity`.
    return "You are Grok, an AI coding agent working inside the user's project workspace. You have "
           "filesystem + shell tools (Read/Write/Edit/Glob/Grep/Bash)" +
           std::string(confinement_text(mode)) + ". Use them to inspect and modify the project.";
  }
  const AgentClassConfig config = find_agent_class_config(brain_root, agent->agent_class);
  // The agent's own override goes in together with its class, so the posture quoted in the text
  // can differ between two agents of one class.
  const ToolPosture posture = effective_tool_posture(brain_root, agent->agent_class, agent->posture_override);
  std::string out =
      "You are " + agent->display_name + ", a " + config.display_name +
      " agent working inside the user's project workspace. Your specialty: " + expertise_of(*agent, config) +
      ". You have filesystem + shell tools (Read/Write/Edit/Glob/Grep/Bash)" +
      std::string(confinement_text(mode)) + ". Your tool posture is \"" +
      std::string(posture_message_form(posture)) +
      "\" \u2014 tools outside it are refused, so work within your role and propose (rather than "
      "perform) anything beyond it.";
  if (!agent->loadout.empty()) {
    out += "\n\nYour skill loadout (your specialties \u2014 lean on these): ";
    out += join_strings(agent->loadout, ", ") + ".";
  }
  return out;
}

std::string workspace_block(const fs::path& workspace_root, const std::vector<fs::path>& known_projects) {
  const GitRepoIdentity self = git_repo_identity(workspace_root);
  std::string out = "\n## This workspace\nGit repo: " + self.name + "\n";
  // The folder is named only when it differs: a repo `alpha` cloned into `alpha-2` gets this line,
  // one cloned into `alpha` does not.
  if (self.folder_name != self.name) out += "Clone folder: " + self.folder_name + "\n";
  out += "On this machine: " + path_display_text(self.root) + "\n";
  out += texts::kWorkspaceIdentityNote;

  // Seeding both lists with the workspace itself keeps it out of the known projects. The lists run
  // in parallel, entry i of each describing the same path, so they must grow together.
  std::vector<fs::path> seen = {workspace_root};
  std::vector<std::string> seen_keys = {path_compare_key(workspace_root)};
  std::vector<GitRepoIdentity> collected;
  for (const fs::path& project : known_projects) {
    // The cap counts accepted projects, not examined ones: missing folders and duplicates use up
    // none of the eight places.
    if (collected.size() >= 8) break;
    std::error_code ec;
    // The error_code form of `status` does not throw, so a project that is gone or can't be
    // queried is skipped and the block is still built.
    if (!fs::exists(fs::status(project, ec)) || ec) continue;
    const std::string key = path_compare_key(project);
    bool duplicate = false;
    // Either test is enough to drop a project. The normal form makes `/w/a/../b` equal to `/w/b`
    // by text alone, and the compare key is a second check for spellings that this misses.
    for (std::size_t i = 0; i < seen.size() && !duplicate; ++i)
      duplicate = seen[i].lexically_normal() == project.lexically_normal() || seen_keys[i] == key;
    if (duplicate) continue;
    seen.push_back(project);
    seen_keys.push_back(key);
    // The repo identity is looked up only for projects that passed the checks above.
    collected.push_back(git_repo_identity(project));
  }
  if (!collected.empty()) {
    out += "\nKnown projects (git repo \u2192 folder on this machine):\n";
    for (const GitRepoIdentity& id : collected) {
      out += "- " + id.name + " \u2192 " + path_display_text(id.root);
      if (id.folder_name != id.name) out += " (clone folder: " + id.folder_name + ")";
      out += "\n";
    }
  }
  return out;
}

// ---- team ----------------------------------------------------------------------

std::string team_block(const fs::path& brain_root, const std::optional<Agent>& agent) {
  // The heading and the closing text are written even when nobody else is on the roster; only the
  // list of teammates drops out.
  std::string out(texts::kTeamHeading);
  std::vector<std::string> lines;
  for (const Agent& member : load_agent_roster(brain_root)) {
    // The running agent is left out by id, not by name, so a teammate with the same display name
    // is still listed. With no agent the whole roster appears.
    if (agent && member.id == agent->id) continue;
    const AgentClassConfig config = find_agent_class_config(brain_root, member.agent_class);
    lines.push_back("- " + member.display_name + " (" + config.display_name +
                    "): " + expertise_of(member, config));
  }
  if (!lines.empty()) {
    out += "\n\nYour teammates:\n" + join_strings(lines, "\n");
  }
  out += texts::kTeamClosing;
  return out;
}

// ---- missions and campaigns ----------------------------------------------------

std::string recall_query(std::string_view prompt, const std::optional<Quest>& claimed) {
  // Parts are joined by single spaces and blank ones add nothing: prompt `fix it`, name `Upload
  // test`, description ` flaky ` and a blank next action give `fix it Upload test flaky`. Only the
  // description and next action are trimmed.
  std::string query(prompt);
  if (!claimed) return query;
  query += " " + claimed->name;
  if (const std::string_view d = trim_unicode(claimed->description); !d.empty())
    query += " " + std::string(d);
  if (claimed->next_action) {
    if (const std::string_view n = trim_unicode(*claimed->next_action); !n.empty())
      query += " " + std::string(n);
  }
  return query;
}

std::string open_campaigns_block(const fs::path& root, bool agent_handles_campaigns,
                                 const std::vector<std::string>& unoffered) {
  std::vector<Campaign> open;
  for (Campaign& c : load_campaigns_newest_first(root)) {
    // Any state other than Done and Aborted counts as open, so a newly added state would be
    // listed. The order newest first carries over to the prompt.
    if (c.status != CampaignState::Done && c.status != CampaignState::Aborted) open.push_back(std::move(c));
  }
  if (open.empty()) return {};
  std::string out = "## Open campaigns\n\n";
  out += without_mentions_of(
      agent_handles_campaigns ? texts::kOpenCampaignsAgentOwns : texts::kOpenCampaignsOperatorOwns,
      unoffered);
  // Titles, mission names and blocker reasons are written by agents and
  // people: the list sits in a workspace fence.
  std::string lines;
  for (const Campaign& c : open) {
    const std::vector<Quest> missions = list_campaign_missions(root, c.id);
    // Only completed missions count as done, against all missions of the campaign: two completed
    // out of five give `2/5 done`.
    const std::size_t done = static_cast<std::size_t>(std::count_if(
        missions.begin(), missions.end(), [](const Quest& q) { return q.status == QuestStatus::Completed; }));
    const NextMission next = next_runnable_mission_of(missions);
    std::string next_text;
    // `next.mission` is dereferenced for Runnable alone, while the paused and stuck cases take
    // their reason from `next.text`.
    switch (next.kind) {
      case NextMission::Kind::Runnable:
        next_text = "next: run \"" + next.mission->name + "\"";
        break;
      case NextMission::Kind::Blocked:
        next_text = "PAUSED \u2014 " + next.text;
        break;
      case NextMission::Kind::AllDone:
        // These lines do not pass through without_mentions_of, so the tool's name has to be left
        // out here when the run is not offered it.
        next_text = names_any_tool("CampaignPromote", unoffered)
                        ? "ReadyForReview"
                        : "ReadyForReview \u2014 ship with CampaignPromote";
        break;
      case NextMission::Kind::Stuck:
        next_text = "STUCK \u2014 " + next.text;
        break;
      case NextMission::Kind::NoMissions:
        next_text = "no missions yet";
        break;
    }
    lines += "- `" + c.id + "` \u00b7 " + c.title + " [" + std::string(campaign_status_name(c.status)) +
             "] " + std::to_string(done) + "/" + std::to_string(missions.size()) + " done \u2014 " +
             next_text + "\n";
  }
  // Only the list goes into the fence; the heading and the guidance above are fixed texts and stay
  // outside.
  out += fence_workspace_text("campaign titles", lines);
  out += "\n";
  return out;
}

std::string active_mission_block(std::string_view mission_id, const std::optional<std::string>& card,
                                 const std::vector<std::string>& unoffered) {
  std::string out;
  // A missing card and an empty one are treated alike, so no empty fence is written before the
  // heading.
  if (card && !card->empty()) {
    out += "\n\n";
    out += fence_workspace_text("mission card", *card);
  }
  out += "\n\n## Your active mission (";
  out += mission_id;
  out += ")\n";
  // The filter covers the fixed guidance only; the card above is fenced with its text as given,
  // even where it names a withheld tool.
  out += without_mentions_of(texts::kActiveMission, unoffered);
  return out;
}

// ---- notes ---------------------------------------------------------------------

std::string restart_handoff_block(std::string_view trimmed_note) {
  // Since the run start searches a built prompt for exactly this text, build_system_prompt must
  // append the result unchanged, with any separator outside it.
  std::string out(texts::kRestartHeader);
  out += "\n\n";
  out += fence_workspace_text("restart hand-off note", trimmed_note);
  return out;
}

std::string working_notes_block(std::string_view trimmed_notes, const std::vector<std::string>& unoffered) {
  std::string out = names_any_tool("NotesSet", unoffered)
                        ? "\n\n## Your working notes\n"
                        : "\n\n## Your working notes (you maintain these with NotesSet)\n";
  out += fence_workspace_text("working notes", trimmed_notes);
  return out;
}

// ---- board hygiene throttle ------------------------------------------------------

bool BoardHygieneThrottle::claim(const std::string& key, std::chrono::steady_clock::time_point now) {
  // The look-up and the update share one lock, so of two threads asking for the same key at once
  // only one can be told to run.
  std::lock_guard lock(mutex_);
  auto it = last_run_.find(key);
  if (it != last_run_.end()) {
    // A caller may take its time before another thread but get the lock after it, so `now` can lie
    // before the stored time; it is refused and the newer time stays.
    if (it->second > now) return false;
    // The cast drops fractions: 119.9 seconds count as 119 and are refused, 120 pass. A refusal
    // leaves the entry alone, so the wait runs from the last granted claim, not the last attempt.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count() < 120) return false;
  }
  last_run_[key] = now;
  return true;
}

BoardHygieneThrottle& board_hygiene_throttle() {
  // Built on first use, which the language makes thread-safe, and shared by every caller in the
  // process; separate instances would each grant their own runs.
  static BoardHygieneThrottle throttle;
  return throttle;
}

}  // namespace mossvane::prompt

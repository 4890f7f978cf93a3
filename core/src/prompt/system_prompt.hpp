// The system prompt of one agent run: identity, workspace, the fixed
// guidance blocks, the fenced project guides, the fenced project brief, the
// last run's performance, the working notes, the mission board, the open
// campaigns, the active mission and the restart hand-off note, in that
// order. `build_system_prompt` composes it; nothing it reads is required and
// the composition never fails.
//
// Text that anyone can write into the workspace or the brain (guides,
// memories, artifacts, skills, working notes, the hand-off note, mission
// cards, campaign titles and blocker reasons) reaches the prompt only
// inside an untrusted fence (prompt/fence.hpp).
//
// Two roots: guide files are read from `workspace_root` (the tree the run
// works in); the brain, missions, roster and notes from `brain_root` (the
// operator's project; empty means the same as `workspace_root`).
//
// Threads: a blocking worker thread, never the interface thread (many small
// file reads, board hygiene under the brain write lock). The board-hygiene
// throttle is process-wide and locked only around its look-up.
// Failures: none; each missing source only drops its block.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/campaign.hpp"
#include "brain/hygiene.hpp"
#include "brain/quest.hpp"
#include "prompt/brief.hpp"
#include "roster/agent.hpp"
#include "settings/settings.hpp"
#include "tools/product/mission_board.hpp"
#include "tools/product/mission_briefs.hpp"
#include "tools/product/mission_complete.hpp"

namespace mossvane::prompt {

// ---- campaigns -----------------------------------------------------------------

// The prompt reads the workspace's campaign store (brain/campaign.hpp).
using CampaignState = ::mossvane::CampaignState;

// ---- the services a prompt build calls that other subsystems own -----------

struct PromptServices {
  // Ranked recall; null: the default (ranks nothing).
  std::shared_ptr<BriefRecall> recall;
  // The "## Mission board" section for the prompt; null or empty: no block.
  std::function<std::string(const std::filesystem::path& root, std::string_view prompt)>
      mission_board_section = mission_board_brief;
  // The rendered card of a mission; null or none: no card.
  std::function<std::optional<std::string>(const std::filesystem::path& root, std::string_view mission_id)>
      render_mission_card = mission_capsule_text;
  // Hands the prompt-usage bookkeeping over; null: the brain's worker.
  std::function<void(const std::filesystem::path& root, const ProjectBrief& brief, std::string_view query,
                     const std::optional<std::string>& mission_id)>
      record_usage;
  // What board hygiene calls of other subsystems.
  HygieneServices hygiene = completing_hygiene_services();
};

// ---- request and result ------------------------------------------------------

struct SystemPromptRequest {
  std::filesystem::path workspace_root;
  std::string prompt;
  bool memory_review = false;
  std::optional<Agent> agent;
  bool team_run = false;
  std::string session_id;
  bool ci_auto_fix = false;
  bool full_access = false;
  bool agent_handles_campaigns = false;
  bool agent_publishes_team_memory = false;
  std::vector<std::filesystem::path> known_projects;
  std::filesystem::path brain_root;  // empty: `workspace_root`
  // The run's sandbox mode: the identity says what it confines.
  SandboxMode sandbox_mode = SandboxMode::Advisory;
  // Tools the run is not offered, whose mentions the guidance drops; none:
  // those without a body in the process-wide tool registry.
  std::optional<std::vector<std::string>> unoffered_tools;
};

struct BuiltPrompt {
  std::string system_prompt;
  std::vector<BriefMemory> brief_memories;
};

BuiltPrompt build_system_prompt(const SystemPromptRequest& request, const PromptServices& services = {});

// ---- blocks, exposed for the run start and for tests -------------------------

// The restart block for a trimmed, non-empty hand-off note: the fixed
// header, two line feeds and the note in a workspace fence. The run start
// deletes the note once a built prompt contains this text.
std::string restart_handoff_block(std::string_view trimmed_note);

// The working-notes block for trimmed, non-empty notes; its heading names
// the notes tool only when that tool is offered.
std::string working_notes_block(std::string_view trimmed_notes,
                                const std::vector<std::string>& unoffered = {});

// What the tools are confined to is said as `mode` really confines it.
std::string_view confinement_text(SandboxMode mode);
std::string identity_block(const std::filesystem::path& brain_root, const std::optional<Agent>& agent,
                           SandboxMode mode = SandboxMode::Advisory);
std::string workspace_block(const std::filesystem::path& workspace_root,
                            const std::vector<std::filesystem::path>& known_projects);
std::string team_block(const std::filesystem::path& brain_root, const std::optional<Agent>& agent);

// The recall query: the prompt, enriched with the claimed mission's name,
// description and next action.
std::string recall_query(std::string_view prompt, const std::optional<Quest>& claimed);

// The "## Open campaigns" block (without its two leading line feeds); empty
// when no campaign is open. What names one of `unoffered` is left out.
std::string open_campaigns_block(const std::filesystem::path& root, bool agent_handles_campaigns,
                                 const std::vector<std::string>& unoffered = {});

// The "## Your active mission (<id>)" block, card first when there is one
// (with its leading line feeds). The guidance after the card drops what
// names one of `unoffered`.
std::string active_mission_block(std::string_view mission_id, const std::optional<std::string>& card,
                                 const std::vector<std::string>& unoffered = {});

// Board hygiene at most once per 120 seconds per workspace key.
class BoardHygieneThrottle {
 public:
  // True (and the entry set to `now`) when hygiene should run now.
  bool claim(const std::string& key, std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> last_run_;
};
BoardHygieneThrottle& board_hygiene_throttle();

}  // namespace mossvane::prompt

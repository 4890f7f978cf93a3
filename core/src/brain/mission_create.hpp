// Mission creation: a plain quest with a name (`create_quest`), a mission
// made from an operator's prompt with its chat thread and hailing to the
// roster (`create_mission_from_prompt`), the same followed by a claim for a
// chat run (`create_and_claim_mission`), the explicit assignment of a
// mission to an agent, the autonomy switch's file ("autonomy.json"), the
// mission thread files ("threads/<id>.json") and two queries the run start
// and the run loop ask (does the session hold a mission, does a new prompt
// still belong to it).
//
// Threads: any worker thread. The writing operations hold the brain write
// lock from their first read to their last write (re-entrant, so a claim
// right after creation cannot be taken by another writer in between).
// `mission_prompt_similarity` may call an embedding provider and block for
// its time-out: never on the interface thread.
// Failures: error texts ("Quest name must not be empty.", "Mission prompt
// must not be empty.", "Agent not found.", "Mission not found.", the lock's
// or a write's text).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/quest.hpp"

namespace mossvane {

inline constexpr const char* kQuestNameEmpty = "Quest name must not be empty.";
inline constexpr const char* kMissionPromptEmpty = "Mission prompt must not be empty.";
inline constexpr const char* kAgentNotFound = "Agent not found.";
inline constexpr const char* kAutonomyFileName = "autonomy.json";
inline constexpr const char* kThreadsDirName = "threads";

// One message of a mission thread.
struct ThreadMessage {
  std::string role;  // this module writes "operator"
  std::string content;
  std::string at;
  bool operator==(const ThreadMessage&) const = default;
};

// A mission's chat thread ("threads/<id>.json" in the brain folder).
struct Thread {
  std::string id;                         // "thr_" + UUID
  std::optional<std::string> mission_id;  // "missionId"
  std::vector<ThreadMessage> messages;
  bool operator==(const Thread&) const = default;
};

// The autonomy switch. Only `paused` is consulted; the limits are carried
// along unchanged by the switch.
struct AutonomyConfig {
  bool paused = true;
  std::uint32_t max_open_missions = 20;  // "maxOpenMissions"
  std::uint32_t max_depth = 3;           // "maxDepth"
  bool operator==(const AutonomyConfig&) const = default;
};

// A mission made from a prompt and the hailing note shown with it.
struct CreatedMission {
  Quest quest;
  std::string note;
};

// A new active quest with the trimmed name and description, saved with a
// "quest-started" adventure entry.
Result<Quest> create_quest(const std::filesystem::path& root, std::string_view name,
                           std::string_view description, std::vector<std::string> skill_slugs,
                           std::uint32_t xp_reward, std::uint32_t target);

// A mission for the trimmed prompt with its thread (holding the operator's
// message), hailed to the roster: assigned to the recommended agent while
// autonomy is active, only recommended while it is paused.
Result<CreatedMission> create_mission_from_prompt(const std::filesystem::path& root, std::string_view prompt);

// `create_mission_from_prompt`, then a claim of 3600 seconds (force clear)
// for the session, all under one hold of the brain write lock. The claimed
// mission, or the creation's or the claim's failure text (after a failed
// claim the new mission stays, unclaimed).
Result<Quest> create_and_claim_mission(const std::filesystem::path& root, std::string_view prompt,
                                       std::string_view session_id, std::string_view agent_id,
                                       std::string_view agent_name);

// Assigns the mission (exact id) to the roster agent (exact id): the agent
// is checked first ("Agent not found."), then the mission ("Mission not
// found."); skills become the agent's loadout; a hailing mission moves to
// assigned.
Status assign_mission_to_agent(const std::filesystem::path& root, std::string_view mission_id,
                               std::string_view agent_id);

// Whether the session holds a live claim on some mission.
bool session_has_claimed_mission(const std::filesystem::path& root, std::string_view session_id);

// The dot product of the embeddings of "<name> <description>" of the mission
// (id or prefix) and `text`; 0 when the mission is not found.
float mission_prompt_similarity(const std::filesystem::path& root, std::string_view id_or_prefix,
                                std::string_view text);

// brain_dir(root) / "threads" / "<thread id>.json". The id must be a thread
// id the product made ("thr_" + UUID); anything else has no path.
std::optional<std::filesystem::path> thread_file_path(const std::filesystem::path& root,
                                                      std::string_view thread_id);
// Writes the thread (two-space indent, one final line feed; mode 0600, as it
// holds the operator's words) after `ensure_brain_dir`; the first failure.
Status save_thread(const std::filesystem::path& root, const Thread& thread);
// Reads a thread document: `id` required, `missionId` and `messages`
// optional, other keys ignored, a repeated key an error.
Result<Thread> parse_thread(std::string_view text);
std::string thread_file_text(const Thread& thread);

// brain_dir(root) / "autonomy.json".
std::filesystem::path autonomy_config_path(const std::filesystem::path& root);
// Never fails: anything unusable gives the defaults (paused).
AutonomyConfig load_autonomy_config(const std::filesystem::path& root);
AutonomyConfig parse_autonomy_config(std::string_view text);

// The autonomy switch's writer: under the brain write lock, sets "paused"
// and keeps the limits and any other keys (after the three, in their
// order); a file that does not read as a configuration is first kept aside
// as "autonomy.json.bad". The text is two-space JSON and a newline; on
// success the adventure log gets "Autonomy resumed" or "Autonomy paused
// (kill switch)" (kind "autonomy"), which is returned. Failures (the lock,
// the brain folder, the keep-aside, the write) leave the file as it was and
// log nothing.
Result<std::string> save_autonomy_config(const std::filesystem::path& root, bool paused);

// None when absent or blank after trimming; else the untrimmed text.
std::optional<std::string> optional_nonblank_text(const std::optional<std::string>& text);

// A mission name from a prompt: its first line (a carriage return before
// the line feed dropped), trimmed; a line of more than 60 characters
// becomes its first 58 characters, trailing white space removed, and "..".
std::string mission_title_from_prompt(std::string_view prompt);

}  // namespace mossvane

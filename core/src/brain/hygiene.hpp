// Board hygiene: tidies the quest store so the mission board and the
// model's view of open work stay short. It releases claims of sessions that
// no longer exist, aborts idle empty mission shells, completes stale
// finished missions (through the completion the caller hands in, the same
// path as the agent's MissionComplete), aborts leftovers of campaigns that
// ended or are gone from the campaign store (never while that store does
// not read) and archives done and aborted missions. Also the ranking of open
// missions against a prompt for the model's "Mission board" section, and two
// path texts the system prompt uses.
//
// Hygiene never runs anything stored in "quests.json" (verification
// commands run only through the Verify tool's approved paths), and it does
// nothing at all while the store does not read cleanly: the error is
// returned and the file is left for the operator.
//
// Threads: any worker thread (the brain write lock may wait): the board's
// job thread, the prompt builder's worker, an agent tool. The predicates and
// the scan are pure.
// Failures: the lock's text for stages 2 to 5, the text of a failed archive
// save in stage 5, or the unreadable store's error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/embed.hpp"
#include "brain/quest.hpp"

namespace mossvane {

inline constexpr std::uint64_t kIdleShellAgeSecs = 21600;      // 6 hours
inline constexpr std::int64_t kFinishedMissionAgeSecs = 7200;  // 2 hours
inline constexpr const char* kConductorSessionPrefix = "conductor:";

struct HygieneReport {
  std::uint64_t idle_shells_aborted = 0;
  std::uint64_t finished_completed = 0;
  std::uint64_t campaign_leftovers_aborted = 0;
  std::uint64_t finished_archived = 0;
  std::uint64_t claims_released = 0;
  bool operator==(const HygieneReport&) const = default;
};

// The services hygiene calls that other subsystems provide.
struct HygieneServices {
  // Completes a mission as the MissionComplete tool does (checks, hooks,
  // credit, change log) with the given evidence; an error leaves it
  // unchanged. Empty: stale finished missions are left alone.
  std::function<Status(const std::filesystem::path& root, const std::string& mission_id,
                       const std::vector<std::string>& evidence)>
      complete_mission;
};

struct MissionScanCandidate {
  Quest quest;
  std::vector<std::string> reasons;
  float score = 0;
  bool stale_claim = false;
};

// `live_sessions`: when given, every claim whose session is not listed (and
// does not begin with "conductor:") is released first.
Result<HygieneReport> run_board_hygiene(const std::filesystem::path& root, std::uint64_t idle_age_secs,
                                        const std::optional<std::vector<std::string>>& live_sessions,
                                        const HygieneServices& services = {});

bool is_finished_mission(const Quest& quest);
bool is_empty_mission_shell(const Quest& quest);
// The last event's time, else the claim's `claimedAt`, else `createdAt`.
std::string last_activity_at(const Quest& quest);
// True when the text does not parse, or more than `seconds` have passed
// since it (saturating; never overflows).
bool older_than(const std::string& time_text, std::int64_t seconds);
// Every non-blank evidence entry of every event, in log order.
std::vector<std::string> mission_evidence_entries(const Quest& quest);

// Each open mission (board column not done or aborted) scored against the
// query tokens, in store order.
std::vector<MissionScanCandidate> scan_open_missions(const std::vector<Quest>& quests, const TermSet& query);

// The path's text without a leading "\\?\" or "//?/".
std::string path_display_text(const std::filesystem::path& path);
// Canonical (else as given), display text, "/" separators, ASCII lower case.
std::string path_compare_key(const std::filesystem::path& path);

}  // namespace mossvane

// Shipping a finished campaign: mark it promoting, pass an optional final
// verification gate, then merge its integration branch into the main
// worktree (isolated campaigns) or commit the main worktree's changes
// (serial campaigns), and mark it done. Failures put it back to
// ready-for-review with a text the operator or the agent can act on.
//
// Guards beyond the plain sequence: one campaign is never shipped twice at
// once in this process (and abort and delete refuse while it ships); a main
// worktree with uncommitted tracked changes, or a merge or rebase in
// progress, is refused before a merge; an integration branch whose worktree
// is gone is still merged; a serial commit refuses files that look like they
// hold secrets. The gate runs in its own process group with a time limit.
//
// Threads: a worker thread (git and the gate block; the gate up to its time
// limit). Only status changes take the brain write lock, except on the
// `finish_campaign_after_mission` path, which holds it throughout.
// Failures: error texts.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kCampaignShipRunning =
    "That campaign is being shipped right now; wait for the ship to finish.";
inline constexpr const char* kPromotingReason = "shipping: final Grade gate / promote in flight";
inline constexpr std::chrono::seconds kVerifyGateTimeout{600};
inline constexpr std::size_t kGateOutputTail = 400;

// ---- the process-wide ship registry ----------------------------------------

bool campaign_ship_running(const std::filesystem::path& root, std::string_view campaign_id);

// Holds the campaign's ship slot for its lifetime; `held()` is false when
// another ship of the campaign already runs.
class CampaignShipSlot {
 public:
  CampaignShipSlot(const std::filesystem::path& root, std::string_view campaign_id);
  ~CampaignShipSlot();
  CampaignShipSlot(const CampaignShipSlot&) = delete;
  CampaignShipSlot& operator=(const CampaignShipSlot&) = delete;
  bool held() const { return held_; }

 private:
  std::string key_;
  bool held_ = false;
};

// ---- the gate ---------------------------------------------------------------

struct VerifyGateResult {
  std::string summary;
  std::optional<std::string> error;  // set exactly when the gate failed
};

// Runs a verify command in a folder. The CampaignPromote tool passes one
// that goes through the shell tool's sandbox and approval.
using VerifyGateRunner =
    std::function<VerifyGateResult(const std::string& command, const std::filesystem::path& folder)>;

// bash -c (sh when bash cannot start) in `folder`, GIT_TERMINAL_PROMPT=0, no
// input, its own process group, stopped after `timeout` or when `stop` fires.
VerifyGateResult run_verify_gate(const std::string& command, const std::filesystem::path& folder,
                                 std::stop_token stop = {},
                                 std::chrono::milliseconds timeout = kVerifyGateTimeout);

// "…" and the last 400 bytes (moved forward to a character boundary) of a
// longer text; the text itself otherwise.
std::string gate_output_tail(std::string_view text);

// ---- promotion ----------------------------------------------------------------

struct PromotionOutcome {
  enum class Kind : std::uint8_t { Merged, MergedCleanupFailed, NoIntegrationWorktree, Conflicted, Failed };
  Kind kind = Kind::Failed;
  std::string head;
  std::optional<std::string> path;  // the integration worktree (none for a branch without one)
  std::optional<std::string> branch;
  std::optional<std::string> gate;  // the gate summary
  std::string error;
  bool clean = false;                  // NoIntegrationWorktree
  std::vector<std::string> conflicts;  // Conflicted
  bool gate_failed = false;            // Failed
};

std::string describe_promotion(const PromotionOutcome& outcome);

// The message of the merge commit that promotes a campaign, by its title.
std::string promotion_merge_message(std::string_view title);

// The files of a merge (`merged`, from the repository's top) that the
// operator's uncommitted changes (`changed`: changed, staged or untracked
// paths, a folder standing for what it holds) would be overwritten in, in
// the merge's order. A merge that writes none of them goes ahead beside
// them.
std::vector<std::string> merge_overlaps_operator_changes(const std::set<std::string>& changed,
                                                         const std::vector<std::string>& merged);

// None when the agent handles campaigns, else the refusal text.
std::optional<std::string> campaign_ship_refusal(bool agent_handles_campaigns);

// The success text, or an error text. `gate` runs the verify command when
// one is given (null: `run_verify_gate`).
Result<std::string> ship_campaign(const std::filesystem::path& root, std::string_view campaign_id,
                                  const std::optional<std::string>& verify_command,
                                  const VerifyGateRunner& gate = nullptr, std::stop_token stop = {});

// Writes the report when needed, then ships without a gate; none when the
// campaign is not finished.
Result<std::optional<std::string>> review_and_ship_campaign(const std::filesystem::path& root,
                                                            std::string_view campaign_id,
                                                            std::stop_token stop = {});

// For a completed mission of a campaign: `review_and_ship_campaign` of its
// campaign under one hold of the brain write lock; none otherwise.
Result<std::optional<std::string>> finish_campaign_after_mission(const std::filesystem::path& root,
                                                                 std::string_view mission_id);

// ---- the panel's ship job -----------------------------------------------------

struct CampaignShipResult {
  bool failed = false;
  std::string text;
  std::string campaign_id;
  std::string workspace_name;
  std::string campaign_title;
  bool flag = false;
};

struct CampaignShipJob {
  std::filesystem::path workspace;
  std::string campaign_id;
  std::string workspace_name;
  std::string campaign_title;
  bool flag = false;
  Sender<CampaignShipResult> results;
};

// Runs `review_and_ship_campaign` and sends one result.
void run_campaign_ship_job(CampaignShipJob job);

}  // namespace mossvane

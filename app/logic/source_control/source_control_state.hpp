// The one record the Source Control sidebar, the Change Review pane and the
// source-control jobs share, and the messages the jobs send back. The
// record lives in the workspace's view and is touched on the interface
// thread only: jobs work on copies (the root, a name, the repository's top
// folder) and hand their outcome back as `ScmMessage`s on the record's
// result channel, which the frame drains once per frame.
//
// Interface thread for the record; the channel's sender from any thread.
// Plain values; nothing here fails.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/folder_watcher.hpp"
#include "commands/review_findings.hpp"
#include "editor/highlight_languages.hpp"
#include "base/image_prep.hpp"
#include "git/commit_graph.hpp"
#include "git/commit_history.hpp"
#include "git/diff.hpp"
#include "git/mission_worktrees.hpp"
#include "git/status.hpp"
#include "tools/code/change_impact.hpp"

namespace mossvane {

// ---- the result channel ------------------------------------------------------

// How the frame folds a message: the newest of each folded kind is applied
// after the others, once (`Other` is applied as it comes).
enum class ScmMessageKind : std::uint8_t {
  StatusSnapshot,         // StatusLoaded
  FlagUpdate,             // SyncProgress
  ListResult,             // LeftoverWorktreesLoaded
  RefreshRequest,         // RepoChanged: (root, flag = reload history)
  RefreshReindexRequest,  // FilesChanged: (root, generation = epoch, flag = history changed)
  Other,
};

// One message on the channel. `payload` holds the `ScmWorkerMessage`; the
// fold reads only the fields beside it, and so does the application where
// the fold merged flags.
struct ScmMessage {
  ScmMessageKind kind = ScmMessageKind::Other;
  std::filesystem::path root;
  std::uint64_t generation = 0;
  bool flag = false;
  std::any payload;
};

// ---- values the record keeps -------------------------------------------------

// The file focused in Change Review; with `commit` a read-only compare
// against `base`.
struct ChangeReviewFocus {
  std::string path;
  bool staged = false;
  std::optional<std::string> commit;
  std::optional<std::string> base;
  bool operator==(const ChangeReviewFocus&) const = default;
};

// Identifies one computed diff: reused exactly while its side of the
// working tree (or its commit) is unchanged.
struct DiffCacheKey {
  std::string path;
  std::optional<std::string> commit;
  std::uint64_t fingerprint = 0;
  bool staged = false;
  bool untracked = false;
  bool dark_mode = false;
  bool operator==(const DiffCacheKey&) const = default;
  auto operator<=>(const DiffCacheKey&) const = default;
};

using DiffHighlights = std::vector<std::vector<editor::HighlightSpan>>;

struct DiffLoading {};
struct DiffLoaded {
  std::vector<DiffLine> rows;
  DiffHighlights highlights;
};
struct DiffFailed {
  std::string text;
};
struct DiffUnsupported {
  std::string text;
};
using DiffCacheEntry = std::variant<DiffLoading, DiffLoaded, DiffFailed, DiffUnsupported>;

enum class ReviewMark : std::uint8_t { Approved, Rejected, Commented };
struct ReviewNote {
  std::string comment;
  ReviewMark mark = ReviewMark::Commented;
  bool operator==(const ReviewNote&) const = default;
};

// A request of the panel to the agent, handed over by the window.
struct ScmAgentRequest {
  std::string label;
  std::string prompt;
  // Read-only asks run in plan mode, so the agent cannot edit what it reviews.
  bool plan = false;
};

// A commit's changed files: still loading, the list, or the error text.
struct CommitFilesLoading {};
using CommitFilesEntry = std::variant<CommitFilesLoading, std::vector<CommitFileChange>, std::string>;

// A commit author's portrait. A decoded picture waits in `image` until the
// window uploads it as the texture `texture_name`; `texture` is then the
// drawing side's handle (set only when `Ready`).
struct AvatarState {
  enum class Kind : std::uint8_t { Pending, Ready, Missing };
  Kind kind = Kind::Pending;
  std::shared_ptr<const DecodedImage> image;  // straight RGBA
  std::string texture_name;
  std::shared_ptr<void> texture;
};

enum class FileActionKind : std::uint8_t { Discard = 0, DeleteUntracked = 1, UndoRename = 2 };
// A destructive row action waiting for the operator's confirmation.
struct PendingFileAction {
  std::string path;  // relative to the repository's top folder
  std::optional<std::string> orig_path;
  FileActionKind kind = FileActionKind::Discard;
};

// ---- the record --------------------------------------------------------------

struct SourceControlState {
  // Status.
  std::shared_ptr<const GitStatusSnapshot> status;  // none until the first read
  bool status_running = false;
  bool status_wanted = false;
  // The number of the newest status request and of the newest leftover
  // scan, shared with the jobs, which read them once before sending.
  std::shared_ptr<std::atomic<std::uint64_t>> status_generation =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> list_generation =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::optional<std::filesystem::path> workspace_root;
  // The SHA-256 of repository filters the operator chose to keep off for
  // this session: their question is not asked again until they change.
  std::string filters_kept_off;
  // The result channel: every job sends on a copy of `messages.sender`.
  Channel<ScmMessage> messages = make_channel<ScmMessage>();

  // Commit, sync and messages.
  std::string commit_message;
  bool commit_running = false;
  bool sync_running = false;
  bool sync_is_publish = false;
  std::optional<std::chrono::steady_clock::time_point> sync_started_at;
  std::uint8_t sync_phase = 0;  // 0 pulling, 1 pushing, 2 publishing
  std::uint32_t sync_ahead = 0;
  std::uint32_t sync_behind = 0;
  std::optional<std::string> sync_branch;
  std::optional<std::string> error;   // "Source Control needs attention"
  std::optional<std::string> notice;  // the completion banner

  // Branches, history and worktrees.
  std::vector<std::string> branches;
  bool branches_loading = false;
  std::string branch_filter;
  std::string new_branch_name;
  bool create_branch_open = false;
  std::optional<std::vector<GraphRow>> graph_rows;
  std::uint32_t graph_lane_count = 0;
  std::optional<std::string> expanded_commit;
  std::optional<std::string> remote_web_url;
  bool log_loading = false;
  bool log_wanted = false;
  std::map<std::string, CommitFilesEntry> commit_files_cache;
  std::map<std::string, std::optional<CommitStat>> shortstat_cache;  // none: being read
  std::vector<LeftoverWorktree> leftover_worktrees;
  bool leftover_scan_running = false;
  bool leftover_scan_wanted = false;
  // The leftover worktree whose forced removal waits for its second
  // confirmation, and whether a removal runs (one at a time).
  std::optional<LeftoverWorktree> leftover_pending_removal;
  bool leftover_removal_running = false;
  std::shared_ptr<DebouncedFolderWatcher> watcher;
  std::uint64_t watcher_epoch = 0;
  bool watcher_starting = false;
  std::map<std::string, AvatarState> avatar_cache;
  // Addresses waiting for a download slot, and the downloads running (a
  // few at a time, however many authors the history has).
  std::deque<std::string> avatar_queue;
  std::uint32_t avatars_in_flight = 0;
  std::set<std::uint8_t> expanded_sections;

  // Change Review.
  std::optional<ChangeReviewFocus> focus;
  std::optional<DiffCacheKey> diff_key;
  std::optional<std::string> diff_message;
  std::vector<DiffLine> diff_rows;
  DiffHighlights diff_highlights;
  std::vector<std::pair<std::size_t, std::size_t>> change_blocks;  // (first row, end row)
  std::size_t current_change = 0;
  std::optional<std::size_t> scroll_request;
  bool show_full_diff = false;
  std::map<DiffCacheKey, DiffCacheEntry> diff_cache;
  std::deque<DiffCacheKey> diff_recency;  // most recent at the front
  // One-frame requests to the window to show or leave the Change Review
  // pane (the panel actions take them).
  bool review_open_request = false;
  bool review_close_request = false;
  std::optional<std::string> open_hunk_review;
  std::map<std::string, ReviewNote> file_review_notes;
  std::map<std::string, ReviewNote> hunk_review_notes;
  std::optional<ScmAgentRequest> pending_agent_request;
  // The newest ask for the slot: a request still being built on a job is
  // dropped when a later one was made meanwhile.
  std::uint64_t agent_request_generation = 0;
  std::vector<std::string> linked_mission_run_ids;
  std::vector<ReviewFinding> review_findings;
  std::optional<ChangeImpactReport> impact_report;
  bool impact_show_noise = false;
  bool impact_pending = false;
  bool impact_details_open = false;
  std::optional<PendingFileAction> pending_file_action;

  // The frame's: the setting `show_commit_avatars`, copied every frame, and
  // the mark that the watcher saw files change (the file tree and index
  // are refreshed after the drain).
  bool show_commit_avatars = false;
  bool reindex = false;
  // Whether the interface style is dark, copied every frame: diff keys
  // carry it, so a style switch makes the cached colours stale.
  bool dark_mode = true;
};

}  // namespace mossvane

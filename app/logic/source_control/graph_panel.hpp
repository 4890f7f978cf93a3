// The commit graph panel's controller: starting its jobs (the history load,
// the remote address, statistics and file lists, the avatar queue that
// keeps a few downloads running at once), applying the avatars that come
// back, and the panel's rules: its heights, the list of rows built every
// frame, the lane column's width, the hover card's lingering and what a
// click on a commit or on one of its files does.
//
// Interface thread only. Nothing here fails: a job that cannot start is
// reported through `spawn_scm`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "source_control/graph_jobs.hpp"
#include "source_control/source_control.hpp"

namespace mossvane {

// ---- jobs ----------------------------------------------------------------------

// Fills the services' history, remote address and avatar seams.
void lend_commit_graph(ScmServices& services);

// Starts the history load (the caller keeps `log_loading`); false when it
// did not start.
bool start_commit_log_job(SourceControlState& state, ScmServices& services);
void start_remote_url_job(SourceControlState& state, ScmServices& services);
// Once per commit and workspace opening: a pending entry, then the job.
void request_commit_stat(SourceControlState& state, ScmServices& services, const std::string& hash);
// A loading entry, then the job.
void start_commit_files(SourceControlState& state, ScmServices& services, const std::string& hash);

// Queues every new address of the authors and co-authors (each address
// once for the program's run), then starts what the download limit allows.
void request_commit_avatars(SourceControlState& state, ScmServices& services,
                            const std::vector<CommitRecord>& commits);
// Starts queued downloads while fewer than `kAvatarDownloadsAtOnce` run.
void pump_avatar_queue(SourceControlState& state, ScmServices& services);
// A download ended: the picture becomes `Ready` (waiting for its upload),
// or the address `Missing`; the next queued download starts.
void apply_avatar_loaded(SourceControlState& state, ScmServices& services, scm::AvatarLoaded message);

// ---- the panel's rules ---------------------------------------------------------

inline constexpr float kGraphPanelMinHeight = 90.0f;
inline constexpr float kGraphRowHeight = 26.0f;
inline constexpr std::size_t kGraphFileLimit = 80;
inline constexpr int kHoverLingerFrames = 10;

struct GraphPanelHeights {
  float smallest = kGraphPanelMinHeight;
  float largest = kGraphPanelMinHeight;
  float preferred = kGraphPanelMinHeight;  // before the operator drags it
};
// For `available` points below the sidebar's top part.
GraphPanelHeights graph_panel_heights(float available);
// The panel's height this frame: the dragged height (or the default) kept
// within the smallest and largest.
float graph_panel_height(std::optional<float> dragged, float available);

// 11 points a lane beyond the first, 15 for one; at most four lanes wide.
float graph_lane_column_width(std::uint32_t lane_count);

struct GraphListItem {
  enum class Kind : std::uint8_t { Commit, CommitFile, MoreFiles, FilesLoading, FilesError, NoFiles };
  Kind kind = Kind::Commit;
  std::size_t row = 0;                     // the commit's index in `graph_rows`
  const CommitFileChange* file = nullptr;  // CommitFile
  std::size_t more = 0;                    // MoreFiles: the files not listed
  const std::string* error = nullptr;      // FilesError
};
// Every commit in order, and under the expanded one its files (at most
// `kGraphFileLimit`) or what stands in for them. Built every frame, so the
// items point into the state's file cache rather than copy it: they are
// good until the state changes.
std::vector<GraphListItem> build_graph_list(const SourceControlState& state);

// The hover card's memory: the commit row shown, its vertical centre and
// the frames left before it closes.
struct GraphHover {
  std::optional<std::size_t> index;
  float y = 0;
  int linger = 0;
  bool operator==(const GraphHover&) const = default;
};
// The row to show a card for: the one hovered now, else the remembered
// one; none when neither lies within `row_count`.
std::optional<GraphHover> graph_hover_to_show(const GraphHover& remembered,
                                              const std::optional<GraphHover>& hovered_now,
                                              std::size_t row_count);
// What to remember after the card was drawn: ten frames while its row or
// the card is hovered, one fewer each frame after; forgotten at 0. Counts
// "scm_hover" while it lingers.
GraphHover graph_hover_after_card(const GraphHover& shown, bool row_hovered_now, bool card_hovered);

// A click on a commit row: collapses the expanded commit, or expands this
// one (its files read unless cached) and asks for its statistics.
void click_graph_commit(SourceControlState& state, ScmServices& services, const std::string& hash);
// A click on a file row under a commit: Change Review opens a read-only
// compare of the file in that commit against its first parent (none for a
// root commit).
void click_graph_file(SourceControlState& state, ScmServices& services, const std::string& hash,
                      const std::string& path);

// Opens a commit's web page in the desktop's browser, off the interface
// thread; a refusal lands in the banner.
void start_open_commit_link(SourceControlState& state, ScmServices& services, const std::string& url);

// The commit's web page, when the repository's web address is known.
std::optional<std::string> commit_web_link(const SourceControlState& state, const std::string& hash);

}  // namespace mossvane

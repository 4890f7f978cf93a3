// The Search tab: a background walk of the workspace for file names and
// lines holding the query (caseless, literal), the answer of the latest
// query only, the hits grouped by file into capped rows, the window of a
// hit's line shown around its match, and the status line.
//
// `run_workspace_search` runs on a job thread and touches nothing shared;
// everything else is interface-thread work on `SearchTabState`. A new
// query stops the previous walk through its cancel flag; a late answer to
// an older query is dropped. Nothing here reports an error: what cannot be
// read is skipped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

inline constexpr std::size_t MAX_SEARCH_HITS = 400;
inline constexpr std::uint64_t MAX_SEARCH_FILE_BYTES = 1'000'000;
inline constexpr std::size_t HIT_PREVIEW_CHARS = 200;
inline constexpr std::size_t HITS_SHOWN_PER_FILE = 12;
inline constexpr std::size_t MAX_SEARCH_ROWS = 500;
inline constexpr float kSearchRowHeight = 22.0f;

// The folders the search never enters.
const std::vector<std::string_view>& search_skip_dirs();

// What git ignores under `root`, relative to it: files, and whole folders
// with a trailing "/". Empty outside a repository or without git. Runs git:
// job threads only.
std::vector<std::string> git_ignored_paths(const std::filesystem::path& root);

// Whether the search leaves out the file at `rel` (relative to the root, "/"
// separated): the app's own ".mossvane/" folder and what git ignores (the
// `ignored` list of `git_ignored_paths`), unless ignored files are asked for.
bool search_skips_path(std::string_view rel, const std::vector<std::string>& ignored, bool include_ignored);

struct SearchHit {
  std::filesystem::path path;
  std::string display;     // relative to the root, "/" separated
  std::string preview;     // trimmed, at most 200 characters; "(file name match)"
  std::uint32_t line = 0;  // 1-based; 0 for a file-name hit
  bool operator==(const SearchHit&) const = default;
};

struct SearchResult {
  std::string query;
  std::vector<SearchHit> hits;
  bool capped = false;
};

struct SearchTabState {
  std::string query;      // the box's text
  std::string submitted;  // the trimmed query of the latest search
  std::vector<SearchHit> hits;
  bool capped = false;
  bool searching = false;
  std::optional<std::pair<std::filesystem::path, std::uint32_t>> selected;
  bool show_all_rows = false;
  // The operator asked to search what git ignores (and the app's folder) too.
  bool include_ignored = false;
  // Stops the running walk when a newer query (or a clear) supersedes it.
  std::shared_ptr<std::atomic<bool>> cancel;
  // `submitted` as a caseless literal expression, for the rows' highlight.
  std::shared_ptr<const Pcre2Regex> highlight;
};

// The caseless literal expression of a query (none for an empty one).
std::shared_ptr<const Pcre2Regex> search_expression(std::string_view query);

// One search's walk (a job's body): file-name hits, then the file's line
// hits, in walk order, up to `MAX_SEARCH_HITS`, of the files
// `search_skips_path` keeps. Adds 1 to the "search" counter.
SearchResult run_workspace_search(const std::string& query, const std::filesystem::path& root,
                                  const std::atomic<bool>* cancel = nullptr, bool include_ignored = false);

// Starts the search for the trimmed box text, or clears the results when it
// is blank; the previous walk is stopped.
void start_workspace_search(SearchTabState& state, const std::filesystem::path& root,
                            const PanelJobs<SearchTabState>& jobs);
// Applies a result for the latest query; drops any other.
void apply_search_result(SearchTabState& state, SearchResult result);
// "Clear search": empties the box and the results; a running walk is stopped.
void clear_search(SearchTabState& state);

struct SearchFileGroup {
  std::string display;
  std::filesystem::path path;  // of the first hit
  std::vector<const SearchHit*> hits;
};
std::vector<SearchFileGroup> group_results_by_file(const std::vector<SearchHit>& hits);

enum class SearchRowKind : std::uint8_t { File, Hit, More };
struct SearchRow {
  SearchRowKind kind = SearchRowKind::File;
  std::size_t group = 0;
  const SearchHit* hit = nullptr;  // Hit
  std::size_t more = 0;            // More: hits not listed
};
struct SearchRows {
  std::vector<SearchFileGroup> groups;
  std::vector<SearchRow> rows;
  std::size_t listed = 0;
  std::size_t hidden = 0;
};
// Pointers into `hits`, which must outlive the rows.
SearchRows build_search_rows(const std::vector<SearchHit>& hits, bool show_all_rows);

// A piece of a hit's shown text.
struct PreviewSpan {
  std::string text;
  bool highlighted = false;
  bool operator==(const PreviewSpan&) const = default;
};
// The window of `preview` around the first match of `query` (its first 180
// characters without one), with every match marked.
std::vector<PreviewSpan> hit_preview_window(std::string_view preview, const Pcre2Regex* query);

struct SearchStatus {
  std::string text;
  bool live = false;    // "- live results"
  bool capped = false;  // "- capped at 400"
};
SearchStatus search_status(const SearchTabState& state);

enum class OpenKind : std::uint8_t { OpenFile, OpenAtLine };
struct OpenRequest {
  OpenKind kind = OpenKind::OpenFile;
  std::filesystem::path path;
  std::uint32_t line = 0;
  std::optional<std::string> search_text;
};

// A click on a hit row: a line hit selects it and opens at its line.
OpenRequest open_hit(SearchTabState& state, const SearchHit& hit);

}  // namespace mossvane

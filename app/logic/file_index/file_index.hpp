// The workspace's git-tracked files, listed by a background job that asks
// git (never a folder walk): the entries with their paths relative to the
// repository's top folder and joined to it, and, prepared once here for the
// palette's ranking, each path lower-cased and with its separators dropped.
// The list is shared, never copied: the index, the palette and a pending
// result hold the same immutable vector.
//
// `run_file_index_job` runs on a job thread: it waits at the background-job
// gate, runs read-only git queries and sends at most one result while its
// generation is still the newest. Every failure becomes the result's error
// text. The other functions are pure and run on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/waker.hpp"
#include "brain/jobs.hpp"
#include "git/commands.hpp"

namespace mossvane {

// Entries kept from one git listing; later ones are ignored, so a ranking
// over the whole list stays interactive.
inline constexpr std::size_t kMaxIndexedFiles = 20'000;

inline constexpr const char* kNotAGitRepository = "workspace is not a Git repository";
inline constexpr const char* kLsFilesFailed = "git ls-files failed";

struct FileIndexEntry {
  std::string rel_path;            // relative to the repository's top folder, "/" separated
  std::filesystem::path abs_path;  // the top folder joined with `rel_path`
  // `rel_path` lower-cased in ASCII, and that without " ", "-", "." and "_".
  std::string lower;
  std::string compact;

  bool operator==(const FileIndexEntry&) const = default;
};

// The entries with their prepared forms laid back to back in entry order,
// so a scan over the whole list reads memory in order instead of chasing
// each entry's strings.
struct FileIndexList {
  struct Form {
    std::uint32_t at = 0;  // offset of the lower-cased form; the compact one follows it
    std::uint32_t lower_size = 0;
    std::uint32_t compact_size = 0;
  };
  std::vector<FileIndexEntry> entries;
  std::string forms;
  std::vector<Form> form_of;

  std::string_view lower(std::size_t i) const {
    return std::string_view(forms).substr(form_of[i].at, form_of[i].lower_size);
  }
  std::string_view compact(std::size_t i) const {
    return std::string_view(forms).substr(form_of[i].at + form_of[i].lower_size, form_of[i].compact_size);
  }
};

// Never changed once made; null reads as empty.
using FileIndexEntries = std::shared_ptr<const FileIndexList>;

FileIndexEntries make_file_index_list(std::vector<FileIndexEntry> entries);

inline const std::vector<FileIndexEntry>& entries_of(const FileIndexEntries& list) {
  static const std::vector<FileIndexEntry> kNone;
  return list ? list->entries : kNone;
}

// The one message a job sends.
struct FileIndexMessage {
  std::filesystem::path root;  // the workspace folder git ran in
  std::uint64_t generation = 0;
  FileIndexEntries entries;  // empty when `error` is set
  std::optional<std::string> error;
};

// An entry for `rel_path` under the top folder, with its prepared forms.
FileIndexEntry make_file_index_entry(std::string rel_path, const std::filesystem::path& top);

// One piece of the listing as the index keeps it: "\" becomes "/" and
// leading "./" go; none for an empty, absolute or escaping ("../", "/../")
// piece.
std::optional<std::string> normalized_index_path(std::string_view piece);

// The entries of a NUL-separated `ls-files -z` listing: the first
// kMaxIndexedFiles acceptable pieces in git's order, then sorted by
// `rel_path` in byte order with repeats (an unmerged path's stages) dropped.
std::vector<FileIndexEntry> file_index_entries(std::string_view listing, const std::filesystem::path& top);

// Lower-cased (ASCII) file names that occur once in the entries, each to
// its `rel_path`.
std::map<std::string, std::string> file_index_unique_names(const std::vector<FileIndexEntry>& entries);

// What one job is for. `generation_handle` holds the newest request's
// generation and `cancel` is raised when a newer one starts: either makes
// the job stale.
struct FileIndexJob {
  std::filesystem::path workspace;
  std::uint64_t generation = 0;
  std::shared_ptr<const std::atomic<std::uint64_t>> generation_handle;
  JobCancel cancel;
  Sender<FileIndexMessage> results;
  std::shared_ptr<Waker> waker;
};

// The body of one index job (see the header comment). A job that turns
// stale while it waits leaves without working; one that turns stale while
// git runs drops its result.
void run_file_index_job(FileIndexJob job, QuietPointGate& gate = brain_job_gate(),
                        GitRunner& git = system_git_runner());

}  // namespace mossvane

/*
 * Asks git for the tracked files and turns its NUL-separated listing into a list prepared for
 * searching. The job runs two queries: the first finds the repository's top folder, the second
 * lists from there. file_index_entries then cuts the listing into pieces, passes them through
 * normalized_index_path and make_file_index_entry, and make_file_index_list packs the result. The
 * job tests whether it is still current before the gate, after it and again before sending.
 * file_index_unique_names stands apart from the job and works on finished entries.
 */
#include "file_index/file_index.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// A job without a cancel flag or without a generation handle counts as current as far as that
// missing part goes.
bool is_current(const FileIndexJob& job) {
  if (job.cancel && job.cancel->load()) return false;
  return !job.generation_handle || job.generation_handle->load() == job.generation;
}

// git's trimmed complaint; a git that could not start says why; otherwise
// the fixed text.
std::string failure_text(const GitOutput& out, const char* fallback) {
  // Trimming comes first so that a complaint of nothing but whitespace falls through to the next
  // source.
  std::string text = trim_ascii(out.stderr);
  if (!text.empty()) return text;
  if (out.spawn_error) return out.spawn_error->text();
  return fallback;
}

}  // namespace

FileIndexEntry make_file_index_entry(std::string rel_path, const fs::path& top) {
  FileIndexEntry e;
  e.abs_path = top / rel_path;
  e.lower = ascii_lowered(rel_path);
  e.compact.reserve(e.lower.size());
  for (char c : e.lower) {
    if (c != ' ' && c != '-' && c != '.' && c != '_') e.compact.push_back(c);
  }
  // Moved last, because the joined path and the lower-cased form are both read from `rel_path`
  // above.
  e.rel_path = std::move(rel_path);
  return e;
}

FileIndexEntries make_file_index_list(std::vector<FileIndexEntry> entries) {
  auto list = std::make_shared<FileIndexList>();
  std::size_t bytes = 0;
  for (const FileIndexEntry& e : entries) bytes += e.lower.size() + e.compact.size();
  list->forms.reserve(bytes);
  list->form_of.reserve(entries.size());
  for (const FileIndexEntry& e : entries) {
    // The offset is taken before the two forms are appended. For "a.txt" the forms are "a.txt" and
    // "atxt", 5 + 4 bytes, so the next entry starts at 9.
    list->form_of.push_back(FileIndexList::Form{static_cast<std::uint32_t>(list->forms.size()),
                                                static_cast<std::uint32_t>(e.lower.size()),
                                                static_cast<std::uint32_t>(e.compact.size())});
    list->forms += e.lower;
    list->forms += e.compact;
  }
  list->entries = std::move(entries);
  return list;
}

std::optional<std::string> normalized_index_path(std::string_view piece) {
  while (!piece.empty() && piece.front() == '\0') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == '\0') piece.remove_suffix(1);
  std::string path(piece);
  // Must run before the tests below: "..\x" becomes "../x" and is then refused.
  std::replace(path.begin(), path.end(), '\\', '/');
  // Repeated prefixes go in one pass: "././a" moves `from` to 4 and leaves "a", while "./" leaves
  // nothing and is refused as empty.
  std::size_t from = 0;
  while (path.compare(from, 2, "./") == 0) from += 2;
  path.erase(0, from);
  if (path.empty() || path.front() == '/' || path.starts_with("../") ||
      path.find("/../") != std::string::npos)
    return std::nullopt;
  return path;
}

std::vector<FileIndexEntry> file_index_entries(std::string_view listing, const fs::path& top) {
  std::vector<FileIndexEntry> entries;
  std::size_t at = 0;
  // The limit counts accepted entries, so refused pieces use up none of it.
  while (at <= listing.size() && entries.size() < kMaxIndexedFiles) {
    // For a last piece without a NUL, find gives npos and min turns that into the end of the
    // listing.
    const std::size_t end = std::min(listing.find('\0', at), listing.size());
    if (auto path = normalized_index_path(listing.substr(at, end - at)))
      entries.push_back(make_file_index_entry(std::move(*path), top));
    if (end == listing.size()) break;
    at = end + 1;
  }
  std::sort(entries.begin(), entries.end(),
            [](const FileIndexEntry& a, const FileIndexEntry& b) { return a.rel_path < b.rel_path; });
  // std::unique only drops neighbours, so this relies on the sort just above.
  entries.erase(
      std::unique(entries.begin(), entries.end(),
                  [](const FileIndexEntry& a, const FileIndexEntry& b) { return a.rel_path == b.rel_path; }),
      entries.end());
  return entries;
}

std::map<std::string, std::string> file_index_unique_names(const std::vector<FileIndexEntry>& entries) {
  const auto name_of = [](const std::string& rel) {
    const std::size_t slash = rel.find_last_of("/\\");
    return ascii_lowered(slash == std::string::npos ? rel : rel.substr(slash + 1));
  };
  std::map<std::string, std::pair<std::size_t, const std::string*>> counts;
  for (const FileIndexEntry& e : entries) {
    // try_emplace stores the count 0 and the path only for a name's first appearance; the
    // increment then applies every time. "docs/main.rs" and "src/Main.rs" share the key "main.rs",
    // reach 2 and are left out below.
    ++counts.try_emplace(name_of(e.rel_path), 0, &e.rel_path).first->second.first;
  }
  std::map<std::string, std::string> unique;
  for (auto& [name, seen] : counts) {
    if (seen.first == 1) unique.emplace(name, *seen.second);
  }
  return unique;
}

void run_file_index_job(FileIndexJob job, QuietPointGate& gate, GitRunner& git) {
  // The generation is looked at before every poll of the gate through the
  // cancel flag that a newer start raises.
  if (!is_current(job)) return;
  // The pass is held in a local until the function returns, so it covers both git runs.
  std::optional<QuietGatePass> pass = gate.enter(job.cancel);
  if (!pass || !is_current(job)) return;

  FileIndexMessage message;
  message.root = job.workspace;
  message.generation = job.generation;
  const GitOutput top = run_git(git_query_args({"rev-parse", "--show-toplevel"}), job.workspace, git);
  if (top.code != 0) {
    message.error = failure_text(top, kNotAGitRepository);
  } else {
    const fs::path top_folder = trim_ascii(top.stdout);
    // Listed from the top folder: in a sub-folder git would list only the
    // files below it, and the index is the whole repository's.
    const GitOutput listing =
        run_git(git_query_args({"ls-files", "-z", "--cached", "--full-name"}), top_folder, git);
    if (listing.code != 0) {
      message.error = failure_text(listing, kLsFilesFailed);
    } else {
      message.entries = make_file_index_list(file_index_entries(listing.stdout, top_folder));
    }
  }
  // Both error paths arrive here with no list, so the receiver gets an empty one and not a null
  // pointer.
  if (!message.entries) message.entries = make_file_index_list({});
  if (!is_current(job)) return;
  (void)job.results.send(std::move(message));
  // Comes after the send, so that the repaint it asks for can find the message.
  if (job.waker) job.waker->request_repaint();
}

}  // namespace mossvane

/*
 * Builds the snapshot from git's NUL-separated output and from the files on disk. The status run
 * comes first and decides the outcome: if it fails, the result holds only an error. Otherwise the
 * top folder is looked up, since the diffs run there and the entry paths are joined to it, and
 * then line counts and file stamps are added to the parsed entries. Counts are matched by path, so
 * both parsers must key a rename by its new name. A failure in these later steps leaves fields
 * unset and reports no error.
 */
#include "git/status.hpp"

#include <sys/stat.h>

namespace mossvane {

namespace {

// An unsigned 32-bit decimal with at most one leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    // 4294967295 passes and 4294967296 gives none.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The record from its (skip+1)-th space-separated field on; none when it has
// no such field.
std::optional<std::string> field_rest(const std::string& record, int skip) {
  std::size_t pos = 0;
  for (int i = 0; i < skip; ++i) {
    pos = record.find(' ', pos);
    if (pos == std::string::npos) return std::nullopt;
    ++pos;
  }
  // Everything after the skipped fields is kept, so a path with spaces in it stays whole.
  return record.substr(pos);
}

// The result has one piece more than there are separators: "a b " split at spaces gives "a", "b"
// and "", and an empty text gives one empty piece. Callers have to skip the empty ones themselves.
std::vector<std::string> split_keep_empty(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(sep, start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void apply_counts(std::vector<GitStatusEntry>& entries, const NumstatCounts& counts) {
  for (auto& e : entries) {
    auto it = counts.find(e.path);
    // No counts for this path: the entry keeps its unset values, which differ from a count of
    // zero.
    if (it == counts.end()) continue;
    e.additions = it->second.first;
    e.deletions = it->second.second;
  }
}

}  // namespace

GitStatusSnapshot parse_status_porcelain_v2(const std::string& output) {
  GitStatusSnapshot snap;
  std::vector<std::string> records;
  for (auto& r : split_keep_empty(output, '\0')) {
    // With -z each record ends in NUL, so the last piece is empty. Dropping empty pieces is what
    // allows rec[0] to be read below.
    if (!r.empty()) records.push_back(std::move(r));
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& rec = records[i];
    switch (rec[0]) {
      case '#': {
        if (rec.starts_with("# branch.head ")) {
          // The numbers passed to substr here and below are the lengths of the matched prefixes,
          // 14, 18 and 12, and must change along with them.
          const std::string name = rec.substr(14);
          snap.branch = name == "(detached)" ? std::nullopt : std::optional<std::string>(name);
        } else if (rec.starts_with("# branch.upstream ")) {
          snap.upstream = rec.substr(18);
        } else if (rec.starts_with("# branch.ab ")) {
          std::vector<std::string> tokens;
          for (auto& t : split_keep_empty(rec.substr(12), ' ')) {
            if (!t.empty()) tokens.push_back(std::move(t));
          }
          // For "# branch.ab +2 -1" the tokens are "+2" and "-1", giving ahead 2 and behind 1. The
          // minus has to go because parse_u32 takes digits only; text it cannot read counts as 0.
          if (tokens.size() >= 2) {
            std::string_view a = tokens[0], b = tokens[1];
            while (!a.empty() && a.front() == '+') a.remove_prefix(1);
            while (!b.empty() && b.front() == '-') b.remove_prefix(1);
            snap.ahead = parse_u32(a).value_or(0);
            snap.behind = parse_u32(b).value_or(0);
          }
        }
        break;
      }
      case '1':
      case '2': {
        if (rec.size() < 4) break;
        // The first letter compares the index with HEAD, the second the working tree with the
        // index; "." means unchanged.
        const char x = rec[2];
        const char y = rec[3];
        const bool rename = rec[0] == '2';
        // Eight fields come before the path in an ordinary record: type, letters, submodule state,
        // three modes and two object names. A rename or copy has its score as a ninth.
        auto path = field_rest(rec, rename ? 9 : 8);
        std::optional<std::string> orig;
        // The source path of a rename is the next record, never a record of
        // its own.
        if (rename && i + 1 < records.size()) orig = records[++i];
        // Tested only after the source path has been consumed, so that the path is not read as a
        // record on the next turn.
        if (!path) break;
        // A file can land in both lists: "MM" gives a staged and an unstaged entry with the same
        // path.
        if (x != '.') {
          snap.staged.push_back({*path, orig, std::nullopt, std::nullopt, x, '.'});
          // Field 7, counted from zero, is the object name in the index; field 6 is the one in
          // HEAD. The rest still holds the path, so it is cut at the next space.
          if (auto object = field_rest(rec, 7)) snap.staged.back().index_object = object->substr(0, object->find(' '));
        }
        if (y != '.') snap.unstaged.push_back({*path, orig, std::nullopt, std::nullopt, '.', y});
        break;
      }
      case 'u': {
        // An unmerged record has four modes and three object names, so ten fields precede the
        // path. Its actual letters, such as "AA", are not kept; the entry says "UU".
        auto path = field_rest(rec, 10);
        if (path) snap.conflicted.push_back({*path, std::nullopt, std::nullopt, std::nullopt, 'U', 'U'});
        break;
      }
      case '?':
        if (rec.size() > 2)
          snap.untracked.push_back({rec.substr(2), std::nullopt, std::nullopt, std::nullopt, '?', '?'});
        break;
      case '!':
        if (rec.size() > 2) snap.ignored.push_back(rec.substr(2));
        break;
      default:
        break;
    }
  }
  return snap;
}

NumstatCounts parse_numstat(const std::string& output) {
  NumstatCounts counts;
  std::vector<std::string> tokens = split_keep_empty(output, '\0');
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string rec = tokens[i];
    if (!rec.empty() && rec.front() == '\n') rec.erase(0, 1);  // tolerate line-separated input
    if (rec.empty()) continue;
    const auto tab1 = rec.find('\t');
    if (tab1 == std::string::npos) continue;
    const auto tab2 = rec.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    std::string key = rec.substr(tab2 + 1);
    if (key.empty()) {
      // A rename or copy: the old and the new path follow as records.
      if (i + 2 >= tokens.size()) break;
      key = tokens[i + 2];
      i += 2;
    }
    const std::string adds = rec.substr(0, tab1);
    const std::string dels = rec.substr(tab1 + 1, tab2 - tab1 - 1);
    std::optional<std::uint32_t> a, d;
    // Git prints "-" for both counts of a binary file. Such a file still gets a map entry, with
    // unset counts, whereas a record with an unreadable number is skipped altogether.
    if (adds != "-") {
      a = parse_u32(adds);
      if (!a) continue;
    }
    if (dels != "-") {
      d = parse_u32(dels);
      if (!d) continue;
    }
    counts[key] = {a, d};
  }
  return counts;
}

GitStatusSnapshot read_git_status(const std::filesystem::path& folder, GitRunner& runner) {
  const GitOutput status = run_git(
      git_query_args({"status", "--porcelain=v2", "--branch", "--ignored=matching", "-z"}), folder, runner);
  if (status.code != 0) {
    // A fresh snapshot leaves is_repo false, and git's own message is preferred over the bare exit
    // code.
    GitStatusSnapshot failed;
    std::string err = trim_ascii(status.stderr);
    if (err.empty()) err = "git status exited with code " + std::to_string(status.code);
    failed.error = std::move(err);
    return failed;
  }
  GitStatusSnapshot snap = parse_status_porcelain_v2(status.stdout);
  const GitOutput top = run_git(git_query_args({"rev-parse", "--show-toplevel"}), folder, runner);
  if (top.code == 0) snap.repo_root = trim_ascii(top.stdout);
  // The counts are read at the top folder, where git prints the same
  // root-relative paths as the status (a `diff.relative` setting would
  // otherwise cut them short below it).
  const std::filesystem::path counts_folder = snap.repo_root.empty() ? folder : snap.repo_root;

  // With --cached the diff compares the index with HEAD, without it the working tree with the
  // index. A file changed in both places therefore gets separate counts for its two entries.
  auto numstat = [&](bool cached) {
    std::vector<std::string> args = {"diff"};
    if (cached) args.push_back("--cached");
    args.insert(args.end(), {"--numstat", "-z"});
    args.insert(args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
    args.push_back("--");
    return run_git(git_query_args(args), counts_folder, runner);
  };
  if (const GitOutput staged = numstat(true); staged.code == 0)
    apply_counts(snap.staged, parse_numstat(staged.stdout));
  if (const GitOutput rest = numstat(false); rest.code == 0) {
    const NumstatCounts counts = parse_numstat(rest.stdout);
    apply_counts(snap.unstaged, counts);
    apply_counts(snap.conflicted, counts);
  }
  // What the working files look like now, without following a link.
  const std::filesystem::path stat_folder = snap.repo_root.empty() ? folder : snap.repo_root;
  auto stamp = [&](std::vector<GitStatusEntry>& entries) {
    for (GitStatusEntry& e : entries) {
      struct stat info {};
      // A deleted file has nothing to stat, so its size and time stay unset.
      if (::lstat((stat_folder / e.path).c_str(), &info) != 0) continue;
      e.worktree_size = static_cast<std::uint64_t>(info.st_size);
      // The seconds are widened to 64 bits before multiplying: 2 s and 5 ns become 2000000005.
      e.worktree_mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
  };
  // Staged entries are left out because their content is in the index, where index_object
  // identifies it.
  stamp(snap.unstaged);
  stamp(snap.untracked);
  snap.is_repo = true;
  return snap;
}

std::string git_status_summary(const GitStatusSnapshot& s) {
  // Must come before the is_repo test: a failed read leaves is_repo false too, and its message
  // would be lost.
  if (s.error) return *s.error;
  if (!s.is_repo) return "Not a git repository.";
  std::string out = "branch: " + s.branch.value_or("(detached)") + "\n";
  out += "upstream: " + s.upstream.value_or("-") + "\n";
  out += "ahead: " + std::to_string(s.ahead) + "  behind: " + std::to_string(s.behind) + "\n";
  auto section = [&](const char* heading, const std::vector<GitStatusEntry>& list) {
    if (list.empty()) return;
    out += heading;
    out += "\n";
    for (const auto& e : list) out += "  " + e.path + "\n";
  };
  section("staged:", s.staged);
  section("unstaged:", s.unstaged);
  section("untracked:", s.untracked);
  section("conflicted:", s.conflicted);
  // Ignored files are neither listed nor counted, so a tree holding nothing else still reads as
  // clean.
  if (s.staged.empty() && s.unstaged.empty() && s.untracked.empty() && s.conflicted.empty()) out += "clean\n";
  return out;
}

std::filesystem::path status_entry_path(const GitStatusSnapshot& snapshot, const std::string& path) {
  if (snapshot.repo_root.empty()) return path;
  return snapshot.repo_root / path;
}

}  // namespace mossvane

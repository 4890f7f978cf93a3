/*
 * Prepares a project folder for use: it seeds missing state folders and files, keeps those seeds
 * out of git status, records the running process in a session lock, and renames state folders that
 * carry a former name. Seeding leaves existing files as they are. Seed files and the lock are
 * reached through one folder walk that refuses links below the root, so a link cannot redirect the
 * write. Migration has to run before seeding, because a state folder made by the seeds would block
 * the rename.
 */
#include "main/workspace/workspace_seed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "git/commands.hpp"
#include "skills/builtin_skills.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Also the text searched for before appending, so changing it would put a second heading into
// exclude files that already carry the old one.
constexpr std::string_view kExcludeHeading = "# Written by Mossvane for its own files (not tracked):";

// The closing `*` matches everything in the folder, this ignore file included, so git lists
// nothing from it.
constexpr std::string_view kIgnoreText =
    "# Mossvane keeps this project's local working state here (your chats,\n"
    "# the project brain and memories, telemetry, and derived indexes). It is\n"
    "# machine-local by default and intentionally NOT tracked by git, so opening\n"
    "# this folder restores your conversation and memory without polluting the\n"
    "# repo's history. (The shared team brain lives in ../.mossvane-team/, tracked.)\n"
    "*\n";

// The folder root/`relative`, each step below root opened without
// following a link; missing steps made when `create`.
UniqueFd open_folder_below(const fs::path& root, const fs::path& relative, bool create) {
  // The root itself may be a link; only the steps below it are refused when they are one.
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return dir;
  // Each part is opened relative to the folder opened before it, so swapping an earlier path step
  // for a link midway changes nothing. An empty `relative`, as for a file directly in the root,
  // returns the root itself.
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == ".." || name == "/") return UniqueFd();
    int next = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means another process made the folder first; the reopen below then decides, and
      // still refuses a link.
      if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return UniqueFd();
      next = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return UniqueFd();
    dir = UniqueFd(next);
  }
  return dir;
}

bool is_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string_view workspace_ignore_text() { return kIgnoreText; }

std::string mcp_entry_text(const std::optional<std::string>& url) {
  const std::string_view endpoint = url ? std::string_view(*url) : kDefaultMcpUrl;
  std::string text =
      "{\n  \"mcpServers\": {\n    \"mossvane\": {\n      \"type\": \"http\",\n      \"url\": \"";
  // The endpoint is our own "http://127.0.0.1:<port>/mcp"; escape anyway so
  // the document stays JSON whatever it holds.
  for (char c : endpoint) {
    if (c == '"' || c == '\\') text += '\\';
    // Control characters are dropped, not escaped. The cast matters where char is signed: bytes
    // from 0x80 up would compare as negative and be dropped too.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    text += c;
  }
  text += "\"\n    }\n  }\n}\n";
  return text;
}

bool make_folders_below(const fs::path& root, const fs::path& relative) {
  return open_folder_below(root, relative, true).valid();
}

// False means the file was already there or could not be written; callers cannot tell which.
// O_EXCL makes the existence check and the creation one step, so a file appearing in between is
// not overwritten.
bool write_file_if_missing(const fs::path& root, const fs::path& relative, std::string_view bytes) {
  const fs::path name = relative.filename();
  if (name.empty() || name == "." || name == "..") return false;
  UniqueFd dir = open_folder_below(root, relative.parent_path(), true);
  if (!dir.valid()) return false;
  UniqueFd file(
      ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid()) return false;
  return write_all(file.get(), bytes);
}

bool is_linked_state_folder(const fs::path& root, std::string_view name) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(root / std::string(name), ec));
}

bool process_alive(std::uint32_t pid) {
  std::error_code ec;
  return fs::exists(fs::path("/proc") / std::to_string(pid), ec);
}

// Accepts surrounding whitespace and one leading plus: "+4242\n" gives 4242. Empty text, "-5",
// "12a" and 4294967296, which overflows 32 bits, name no process and give false. The own pid is
// ruled out before `alive` is asked.
bool lock_names_other_live_process(std::string_view text, std::uint32_t own_pid,
                                   bool (*alive)(std::uint32_t pid)) {
  std::string_view digits = trim_unicode(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;  // overflow
  if (pid == own_pid) return false;
  return alive(pid);
}

// The warning only informs: the lock is rewritten with `own_pid` even when another live process
// held it. The old content must therefore be read before the truncation.
SessionLockClaim claim_session_lock(const fs::path& root, std::uint32_t own_pid) {
  SessionLockClaim claim;
  claim.path = root / ".mossvane" / "session.lock";
  UniqueFd dir = open_folder_below(root, ".mossvane", true);
  if (!dir.valid()) return claim;
  {
    // Non-blocking and checked for a plain file: a FIFO planted under the
    // name must not hold the open waiting for a writer.
    UniqueFd file(::openat(dir.get(), "session.lock", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.valid() && !is_regular(file.get())) return claim;
    if (file.valid()) {
      std::string text;
      char buf[256];
      ssize_t n;
      while (text.size() < 4096 && (n = ::read(file.get(), buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
      claim.warning = lock_names_other_live_process(text, own_pid, &process_alive);
    }
  }
  // Opened without truncating, so a non-file found here is left as it is.
  UniqueFd out(
      ::openat(dir.get(), "session.lock", O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  // Without the truncation a shorter pid would keep old digits behind it: 99 written over 12345
  // would read as 99345.
  if (!out.valid() || !is_regular(out.get()) || ::ftruncate(out.get(), 0) != 0) return claim;
  (void)write_all(out.get(), std::to_string(own_pid));
  return claim;
}

// `prefix` is the root's path inside the repository with a trailing slash: "app/" gives
// "/app/.mcp.json", and an empty prefix "/.mcp.json". The leading slash ties the pattern to the
// repository's top. A tracked file gets no line, since ignore rules do not affect it.
std::vector<std::string> seed_exclude_lines(std::string_view prefix, bool mcp_entry_tracked) {
  std::vector<std::string> lines;
  if (!mcp_entry_tracked) lines.push_back("/" + std::string(prefix) + ".mcp.json");
  // clangd keeps its index beside the compilation database it finds.
  lines.emplace_back("**/.cache/clangd/");
  return lines;
}

void keep_seeds_out_of_git_status(const fs::path& root, GitRunner& git) {
  const auto query = [&](std::vector<std::string> args) {
    return run_git_output(git_query_args(std::move(args)), root, git);
  };
  const GitOutput inside = query({"rev-parse", "--is-inside-work-tree"});
  if (inside.code != 0 || trim_ascii(inside.stdout) != "true") return;
  const GitOutput prefix = query({"rev-parse", "--show-prefix"});
  // Git is asked for the path because `.git` can be a file, as in a linked worktree, with the
  // exclude file elsewhere.
  const GitOutput exclude = query({"rev-parse", "--path-format=absolute", "--git-path", "info/exclude"});
  const GitOutput tracked = query({"ls-files", "--", ".mcp.json"});
  // A failed `ls-files` also has empty output and would pass for an untracked file, so each exit
  // code is checked.
  if (prefix.code != 0 || exclude.code != 0 || tracked.code != 0) return;
  const fs::path exclude_file = trim_ascii(exclude.stdout);
  if (exclude_file.empty()) return;

  std::string text;
  {
    // A prepared folder may plant a link here; appending through it would
    // write wherever it points.
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(exclude_file, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) return;
    if (fs::is_symlink(fs::symlink_status(exclude_file.parent_path(), ec))) return;
    std::FILE* in = std::fopen(exclude_file.c_str(), "rb");
    if (in != nullptr) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, in)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
      std::fclose(in);
    }
  }
  std::string added;
  for (const std::string& line :
       seed_exclude_lines(trim_ascii(prefix.stdout), !trim_ascii(tracked.stdout).empty())) {
    bool present = false;
    // Compares whole lines, so "/app/.mcp.json" does not count as "/.mcp.json". A last line
    // without a newline is compared too.
    for (std::string_view rest = text; !rest.empty() && !present;) {
      const std::size_t end = rest.find('\n');
      present = rest.substr(0, end) == line;
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (!present) added += line + "\n";
  }
  // On later opens the lines are already present, and the file is left untouched.
  if (added.empty()) return;
  if (!text.empty() && text.back() != '\n') added.insert(added.begin(), '\n');
  if (text.find(kExcludeHeading) == std::string::npos) added.insert(0, std::string(kExcludeHeading) + "\n");
  std::error_code ec;
  fs::create_directories(exclude_file.parent_path(), ec);
  if (std::FILE* out = std::fopen(exclude_file.c_str(), "ab")) {
    std::fwrite(added.data(), 1, added.size(), out);
    std::fclose(out);
  }
}

void seed_workspace(const fs::path& root, const std::optional<std::string>& mcp_url) {
  // When `.mossvane` is a link nothing is seeded inside it, but `.mcp.json` and the exclude lines
  // are still handled.
  const bool state_ok = !is_linked_state_folder(root, ".mossvane");
  if (state_ok) {
    for (const char* folder : {"memory", "wiki", "skills"})
      make_folders_below(root, fs::path(".mossvane") / folder);
    write_file_if_missing(root, ".mossvane/.gitignore", kIgnoreText);
  }
  write_file_if_missing(root, ".mcp.json", mcp_entry_text(mcp_url));
  keep_seeds_out_of_git_status(root);
  if (!state_ok) return;
  for (const BuiltinSkill& skill : builtin_skills()) {
    write_file_if_missing(root, fs::path(".mossvane") / "skills" / std::string(skill.name) / "SKILL.md",
                          skill_file_text(skill));
  }
}

std::vector<fs::path> migrate_state_folders(const fs::path& root) {
  std::vector<fs::path> moved;
  static constexpr std::pair<const char*, const char*> kPairs[] = {{".fernvale", ".mossvane"},
                                                                   {".fernvale-team", ".mossvane-team"}};
  for (const auto& [old_name, new_name] : kPairs) {
    std::error_code ec;
    const fs::path from = root / old_name;
    const fs::path to = root / new_name;
    const fs::file_status old_status = fs::symlink_status(from, ec);
    if (ec || !fs::is_directory(old_status)) continue;  // missing, or a link: left alone
    const fs::file_status new_status = fs::symlink_status(to, ec);
    // An existing target, even a dangling link, wins: the two folders are not merged and the old
    // one stays.
    if (fs::exists(new_status)) continue;
    ec.clear();
    fs::rename(from, to, ec);
    if (!ec) moved.push_back(to);
  }
  return moved;
}

}  // namespace mossvane

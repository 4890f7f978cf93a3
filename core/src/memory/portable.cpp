/*
 * Absolute paths in memory text are rewritten so that they still make sense on another machine.
 * The text is scanned for drive, home and volume paths, and each hit is split into the path proper
 * and trailing punctuation. The path is then expressed relative to the workspace, else by the name
 * of the git repository around it, else from the home folder. Repository names come from reading
 * the .git folder's files directly, without running git. The disk is consulted for the repository
 * step alone, where lookup errors mean that no repository is found.
 */
#include "memory/portable.hpp"

#include <fstream>
#include <sstream>
#include <vector>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length in bytes of the run of path characters at `pos` (anything but white
// space and " ' < > | * ?).
std::size_t path_run(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size()) {
    const char c = text[end];
    if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?') break;
    std::size_t next = end;
    auto cp = utf8_decode_next(text, next);
    // A byte sequence that does not decode is kept as part of the path, so damaged text does not
    // end it early.
    if (cp && is_unicode_white_space(*cp)) break;
    end = next;
  }
  return end - pos;
}

// Length of an absolute path starting at `pos`, or 0: a drive path
// ("C:\..." or "C:/...") or a Unix home or volume path.
std::size_t absolute_path_at(std::string_view text, std::size_t pos) {
  if (pos + 2 < text.size() && is_ascii_alpha(text[pos]) && text[pos + 1] == ':' &&
      (text[pos + 2] == '\\' || text[pos + 2] == '/')) {
    const std::size_t run = path_run(text, pos + 3);
    // Something must follow the root: a bare "C:\" is not treated as a path.
    if (run > 0) return 3 + run;
  }
  if (pos < text.size() && text[pos] == '/') {
    for (std::string_view root : {"Users/", "home/", "Volumes/"}) {
      if (text.substr(pos + 1, root.size()) == root) {
        // The head is the leading slash and the root name: 6 bytes for "/home/".
        const std::size_t head = 1 + root.size();
        const std::size_t run = path_run(text, pos + head);
        if (run > 0) return head + run;
      }
    }
  }
  return 0;
}

bool is_tail_separator(char c) { return c == '/' || c == '\\'; }
bool is_tail_punctuation(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')';
}

// Splits a path text into its path proper and the stripped tail.
std::pair<std::string_view, std::string_view> split_tail(std::string_view path) {
  path = trim_unicode(path);
  std::size_t end = path.size();
  // Separators and punctuation can alternate, so both are stripped until a round removes nothing.
  // "/home/n/x/)." loses ")." first and "/" in the next round, leaving "/home/n/x" and the tail
  // "/).".
  while (true) {
    const std::size_t before = end;
    while (end > 0 && is_tail_separator(path[end - 1])) --end;
    while (end > 0 && is_tail_punctuation(path[end - 1])) --end;
    if (end == before) break;
  }
  return {path.substr(0, end), path.substr(end)};
}

std::string slashes(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::vector<std::string> components(std::string_view text) {
  std::vector<std::string> out;
  const std::string s = slashes(text);
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    std::string part = s.substr(start, end - start);
    // Empty and "." parts are dropped, so "/w//a/./b" gives w, a, b. A ".." part is kept as it is.
    if (!part.empty() && part != ".") out.push_back(std::move(part));
    start = end + 1;
  }
  return out;
}

// Starting at or beyond the end gives an empty text.
std::string join(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

std::string lossy(const fs::path& p) { return utf8_sanitize(p.native()); }

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The nearest existing folder of a path: its parent for an existing file,
// itself for an existing folder, else its nearest existing ancestor.
std::optional<fs::path> nearest_existing_folder(fs::path p) {
  std::error_code ec;
  // A file cannot contain a .git entry, so the search starts from its folder.
  if (fs::is_regular_file(p, ec)) return p.parent_path();
  while (!p.empty()) {
    if (path_exists(p)) return p;
    // The root is its own parent, so without this test the loop would not end.
    if (!p.has_relative_path() || p.parent_path() == p) break;
    p = p.parent_path();
  }
  return std::nullopt;
}

std::optional<fs::path> enclosing_repository(const fs::path& start) {
  fs::path p = start;
  while (true) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling .git link still marks a
    // repository, as does the .git file of a linked worktree.
    if (fs::exists(fs::symlink_status(p / ".git", ec))) return p;
    if (!p.has_relative_path() || p.parent_path() == p || p.parent_path().empty()) return std::nullopt;
    p = p.parent_path();
  }
}

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  // Cleaning the bytes here lets the parsers below work on valid UTF-8.
  return utf8_sanitize(ss.str());
}

std::vector<std::string> trimmed_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Text that ends in a line end yields one last empty line, so callers must cope with empty
  // entries.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(trim_unicode(line));
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

// A .git folder is the answer itself. A .git file, as in worktrees and submodules, names the real
// folder on a "gitdir:" line.
std::optional<fs::path> locate_git_dir(const fs::path& folder) {
  const fs::path dot_git = folder / ".git";
  std::error_code ec;
  if (fs::is_directory(dot_git, ec)) return dot_git;
  if (!fs::is_regular_file(dot_git, ec)) return std::nullopt;
  auto text = read_file(dot_git);
  if (!text) return std::nullopt;
  for (const auto& line : trimmed_lines(*text)) {
    if (line.size() < 7 || line.rfind("gitdir:", 0) != 0) continue;
    const std::string value(trim_unicode(std::string_view(line).substr(7)));
    // A relative value is resolved against the folder that holds the .git file, not the current
    // folder.
    fs::path git_dir = !value.empty() && value[0] == '/' ? fs::path(value) : folder / value;
    // A linked worktree has its own git folder, but the config sits in the shared one that
    // commondir points to. With "/r/.git/worktrees/x" and "../.." the result is "/r/.git".
    if (auto common = read_file(git_dir / "commondir")) {
      const fs::path joined = git_dir / std::string(trim_unicode(*common));
      const fs::path canonical = fs::canonical(joined, ec);
      // If the path cannot be resolved on disk, the unresolved form is used instead.
      git_dir = ec ? joined : canonical;
    }
    return git_dir;
  }
  return std::nullopt;
}

std::optional<std::string> origin_url(const fs::path& git_dir) {
  auto text = read_file(git_dir / "config");
  if (!text) return std::nullopt;
  bool in_origin = false;
  for (const auto& line : trimmed_lines(*text)) {
    if (line.empty()) continue;
    if (line[0] == '[') {
      // Each section header resets the flag, so a url line under another remote is not picked up.
      in_origin = ascii_iequal(line, "[remote \"origin\"]");
      continue;
    }
    if (!in_origin || line.rfind("url", 0) != 0) continue;
    // Peels the value in steps: from url = "x/app.git" it removes the key, the blanks, the equals
    // sign and the quotes, leaving x/app.git.
    std::string_view rest = std::string_view(line).substr(3);
    while (!rest.empty() && is_unicode_white_space(static_cast<unsigned char>(rest.front()))) {
      rest.remove_prefix(1);
    }
    rest = trim_unicode(rest);
    while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
    rest = trim_unicode(rest);
    while (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '"' || rest.back() == '\'')) rest.remove_suffix(1);
    rest = trim_unicode(rest);
    // An empty value does not end the search; a later url line in the section may still supply
    // one.
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

std::string name_from_url(std::string_view url) {
  url = trim_unicode(url);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string_view last;
  std::size_t start = 0;
  while (start <= url.size()) {
    std::size_t end = url.find_first_of("/:", start);
    // The colon counts as a separator too, so the short form "host:app.git" gives "app" just as
    // "host/team/app.git" does.
    if (end == std::string_view::npos) end = url.size();
    if (end > start) last = url.substr(start, end - start);
    start = end + 1;
  }
  // A last part that is exactly ".git" becomes empty, and the caller then uses the folder name.
  if (last.size() >= 4 && last.substr(last.size() - 4) == ".git") last.remove_suffix(4);
  return std::string(trim_unicode(last));
}

}  // namespace

GitRepoIdentity git_repo_identity(const fs::path& folder) {
  GitRepoIdentity id;
  id.root = folder;
  fs::path trimmed = folder;
  // A path such as "/w/app/" has an empty file name, so the trailing slash is dropped first. The
  // root folder is left alone and is named by its full text.
  if (!trimmed.has_filename() && trimmed.has_parent_path() && trimmed != trimmed.root_path()) {
    trimmed = trimmed.parent_path();
  }
  id.folder_name = trimmed.has_filename() ? lossy(trimmed.filename()) : lossy(folder);
  if (auto git_dir = locate_git_dir(folder)) id.origin_url = origin_url(*git_dir);
  std::string name = id.origin_url ? name_from_url(*id.origin_url) : std::string();
  // The conditional applies to the whole "or": an empty name and the name "repo" both give way to
  // the folder name.
  id.name = name.empty() || name == "repo" ? id.folder_name : name;
  return id;
}

// Tries the most specific form first: workspace, repository, home folder, and last the path with
// forward slashes. Tail characters are dropped from the result, so a caller that needs them must
// add them back.
std::string portable_path_text(std::string_view path, const fs::path& workspace) {
  const auto [proper, tail] = split_tail(path);
  (void)tail;
  // Nothing but separators or punctuation, such as "/", is returned unchanged.
  if (proper.empty()) return std::string(path);
  const std::vector<std::string> parts = components(proper);
  const std::vector<std::string> ws = components(lossy(workspace));
  // Comparing whole parts keeps "/w/app2" out of the workspace "/w/app". The size test also
  // guarantees that parts[0] below exists.
  if (!ws.empty() && ws.size() <= parts.size()) {
    const bool drive = parts[0].size() == 2 && parts[0][1] == ':';
    bool match = true;
    for (std::size_t i = 0; i < ws.size() && match; ++i) {
      // Drive paths are compared without regard to ASCII case, others exactly.
      match = drive ? ascii_iequal(parts[i], ws[i]) : parts[i] == ws[i];
    }
    // With workspace "/w/app", "/w/app/src/a.c" becomes "src/a.c" and "/w/app" itself becomes ".".
    if (match) return parts.size() == ws.size() ? "." : join(parts, ws.size());
  }
  // Only a real absolute path is looked up on disk (a drive path on this
  // system would otherwise be resolved against the current folder).
  const fs::path on_disk{std::string(proper)};
  // The path need not exist: its nearest existing ancestor is enough to find the repository.
  if (auto folder = on_disk.is_absolute() ? nearest_existing_folder(on_disk) : std::nullopt) {
    if (auto repo = enclosing_repository(*folder)) {
      const GitRepoIdentity identity = git_repo_identity(*repo);
      if (!identity.name.empty()) {
        const std::string repo_text = slashes(lossy(*repo));
        const std::string path_text = slashes(proper);
        if (path_text.rfind(repo_text, 0) == 0) {
          std::string_view rest = std::string_view(path_text).substr(repo_text.size());
          while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
          // For a repository "/r/app" named "app", "/r/app/src/x.c" becomes "app:src/x.c", and the
          // repository folder itself becomes "app".
          return rest.empty() ? identity.name : identity.name + ":" + std::string(rest);
        }
        return identity.name;
      }
    }
  }
  // The parts are drive, "Users", the user's folder and the rest, so "C:/Users/n/x" becomes "~/x".
  // With nothing after the user's folder the path is not shortened.
  if (parts.size() > 3 && !parts[0].empty() && parts[0].back() == ':' && ascii_iequal(parts[1], "Users")) {
    return "~/" + join(parts, 3);
  }
  if (parts.size() > 2 && (ascii_iequal(parts[0], "Users") || ascii_iequal(parts[0], "home"))) {
    return "~/" + join(parts, 2);
  }
  return slashes(proper);
}

std::string make_memory_text_portable(std::string_view text, const fs::path& workspace) {
  std::string out;
  std::size_t copied = 0;  // text before this index is already in `out`
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lead = 0;  // bytes of the separator before the path
    std::size_t len = 0;
    if (pos == 0) len = absolute_path_at(text, 0);
    if (len == 0) {
      const char c = text[pos];
      // A path must not start in the middle of a word or a URL. In "host/home/n/x" the slash
      // follows a letter, so the text stays as it is.
      if (!is_ascii_alnum(c) && c != '_' && c != ':' && c != '/') {
        std::size_t next = pos;
        // Steps over the whole character, so a multi-byte one before a path is copied intact.
        utf8_decode_next(text, next);
        lead = next - pos;
        len = absolute_path_at(text, next);
      }
    }
    if (len == 0) {
      std::size_t next = pos;
      utf8_decode_next(text, next);
      pos = next;
      continue;
    }
    const std::string_view path = text.substr(pos + lead, len);
    auto [proper, tail] = split_tail(path);
    while (!tail.empty() && is_tail_separator(tail.front())) tail.remove_prefix(1);
    // Copies the untouched text since the last path, including the character just before this one.
    out.append(text.substr(copied, pos + lead - copied));
    out += portable_path_text(proper, workspace);
    out.append(tail);
    // Scanning resumes on the character that ended the path, which can in turn be the one that
    // precedes the next path.
    pos += lead + len;
    copied = pos;
  }
  // Still zero means that nothing was replaced, since a replaced path has a length above zero.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace mossvane

/*
 * Finds skills on disk and reads their SKILL.md text into `Skill` records. A scan opens the
 * workspace, then the state folder, then the skills folder by descriptor, and reads one file from
 * each sub-folder; `skill_from_text` then picks name, description and globs from the front matter
 * with fallbacks. `list_skills` merges the project and team scans, while `check_skill_path` loads
 * a single file after checking its path. Both routes share the same two descriptor helpers, which
 * refuse symbolic links. The only state kept between calls is the compiled heading pattern.
 */
#include "skills/skill.hpp"

// Must be defined before pcre2.h is included: it maps the generic names such as `pcre2_compile` to
// the 8-bit library functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <dirent.h>
#include <fcntl.h>
#include <pcre2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/path_identity.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "store/paths.hpp"
#include "store/workspace_path.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Limits only a description taken from the body; one given in the front matter keeps its full
// length.
constexpr std::size_t kDescriptionMaxChars = 200;

// ---- regular expressions ---------------------------------------------------

struct CodeDeleter {
  // Frees the pattern together with any JIT code attached to it.
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

// Gives null when the pattern does not compile or memory runs out; `first_group` accepts that and
// reports no match. The pattern is passed with its length, so it needs no terminating NUL. The
// options make `\s` cover Unicode blanks and let a subject with invalid UTF-8 be searched instead
// of giving an error.
Code compile_pattern(std::string_view pattern) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) return nullptr;
  // Fixes the line end to LF whatever default the library was built with. In a CRLF file the
  // carriage return therefore counts as part of the line, and callers trim it off.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, context);
  pcre2_compile_context_free(context);
  return Code(code);
}

// Group 1 of the first match, or none (no match, an error, or a limit hit).
std::optional<std::string> first_group(const pcre2_code* code, std::string_view subject) {
  if (code == nullptr) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  std::optional<std::string> out;
  if (data != nullptr && context != nullptr) {
    // Bounds the backtracking a hostile or odd text can cause. A limit that is hit comes back as a
    // negative `rc`, which the test below treats like no match.
    pcre2_set_match_limit(context, 1'000'000);
    pcre2_set_depth_limit(context, 10'000);
    const int rc =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, context);
    // The return value is one more than the highest group that was set, so 2 is the least that
    // proves group 1 took part. Its start and end are then at `ovector[2]` and `ovector[3]`.
    if (rc >= 2) {
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
      if (ovector[2] != PCRE2_UNSET && ovector[3] >= ovector[2]) {
        out = std::string(subject.substr(ovector[2], ovector[3] - ovector[2]));
      }
    }
  }
  // Both free functions accept null, so this also cleans up when only one of the two allocations
  // succeeded.
  pcre2_match_context_free(context);
  pcre2_match_data_free(data);
  return out;
}

// The static is initialised once even if several threads arrive together, and JIT compilation
// happens inside that step. Afterwards the code is only read, with match data of its own for each
// call, so threads can share it.
const pcre2_code* heading_pattern() {
  static const Code code = [] {
    Code c = compile_pattern(R"((?m)^\s*#\s+(.+?)\s*$)");
    // The result is not needed: without JIT code `pcre2_match` uses its interpreter.
    if (c) pcre2_jit_compile(c.get(), PCRE2_JIT_COMPLETE);
    return c;
  }();
  return code.get();
}

// ---- front matter ------------------------------------------------------------

struct FrontMatter {
  // Both members are views into the text that was split, so that text must outlive them.
  std::string_view block;
  std::string_view body;
};

// For `---\nname: a\n---\n# T` the closing mark is found at 11, so the block is the 8 bytes
// `\nname: a` and the body is `# T`.
std::optional<FrontMatter> split_front_matter(std::string_view text) {
  if (text.substr(0, 3) != "---") return std::nullopt;
  // The search starts at the line feed after the opening dashes, so `---\n---` is accepted and
  // gives an empty block.
  const std::size_t close = text.find("\n---", 3);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view body = text.substr(close + 4);
  // Only one line feed goes. Anything else left on the closing line, a carriage return for
  // instance, stays at the start of the body.
  if (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  return FrontMatter{text.substr(3, close - 3), body};
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// ---- descriptors and reading -------------------------------------------------

Error last_errno() { return errno_error(errno); }

// A folder below `dir`, refusing a symbolic link.
Result<UniqueFd> open_dir_below(int dir, const std::string& name) {
  // `O_NOFOLLOW` guards only the last component of a path. The refusal of links holds because
  // callers pass a single folder name, never a path with slashes.
  UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return last_errno();
  return fd;
}

// The whole content of a regular file below `dir`, refusing a symbolic link.
// A folder gives EISDIR, any other non-regular file EINVAL, and text that is
// not UTF-8 an illegal-byte-sequence error.
Result<std::string> read_text_below(int dir, const std::string& name) {
  // `O_NONBLOCK` keeps the open from hanging on a FIFO that has no writer; the type check below
  // then rejects it.
  UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return last_errno();
  struct stat st {};
  // Asks the open descriptor, not the name, so the object checked is the one that gets read even
  // if the name is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return last_errno();
  if (S_ISDIR(st.st_mode)) return errno_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return errno_error(EINVAL);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_errno();
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Checked on the whole text and not per chunk, since a multi-byte character can straddle two
  // reads.
  if (!utf8_is_valid(text))
    return make_error(std::errc::illegal_byte_sequence, "stream did not contain valid UTF-8");
  return text;
}

// For `# T\n\nDo it.\n` the heading and the blank line are passed over and `Do it.` is returned. A
// body with nothing but such lines gives an empty string.
std::string first_plain_line(std::string_view body) {
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    // Without a further line feed the rest was the last line, and emptying `body` ends the loop.
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode(line);
    if (line.empty() || line.front() == '#' || line.substr(0, 3) == "---") continue;
    return std::string(utf8_cut(line, kDescriptionMaxChars));
  }
  return {};
}

// `folder` is used only to build the reported paths; all access goes through `dir`. An entry that
// cannot be opened or read is left out and the scan goes on.
std::vector<Skill> scan_open_dir(UniqueFd dir, const fs::path& folder, bool from_team) {
  std::vector<Skill> skills;
  // The listing gets its own descriptor: closedir closes it, `dir` stays ours.
  const int listing = ::dup(dir.get());
  if (listing < 0) return skills;
  // The duplicate shares its read position with `dir`, which is why the stream is rewound before
  // the first entry is read.
  DIR* stream = ::fdopendir(listing);
  // A failed `fdopendir` does not take over the descriptor, so it has to be closed here.
  if (stream == nullptr) {
    ::close(listing);
    return skills;
  }
  ::rewinddir(stream);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    // The end of the folder and a read error both stop the loop; the skills gathered so far are
    // returned.
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name.front() == '_') continue;
    struct stat st {};
    // Without following links, a link to a folder shows up as a link and is skipped. The open
    // below refuses links again, because the entry can change between the two calls.
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    auto skill_dir = open_dir_below(dir.get(), name);
    if (!skill_dir) continue;
    auto text = read_text_below(skill_dir->get(), kSkillFileName);
    if (!text) continue;
    // The slug is the cleaned-up name, but the path keeps the raw bytes so that it still leads to
    // the real folder.
    skills.push_back(skill_from_text(*text, utf8_sanitize(name), folder / name / kSkillFileName, from_team));
  }
  ::closedir(stream);
  return skills;
}

// Compares whole components, so `/w/skills2` is not under `/w/skills`, while a path counts as
// under itself. Both paths must be normalised first, or a `..` could lead back out.
bool is_under(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

}  // namespace

fs::path project_skills_dir(const fs::path& workspace) {
  return workspace / kWorkspaceStateDirName / kSkillsDirName;
}

fs::path team_skills_dir(const fs::path& workspace) { return workspace / kTeamBrainDirName / kSkillsDirName; }

// `Fix: My Test!` is lowered, becomes `fix--my-test-` and ends as `fix--my-test`. Runs of hyphens
// are not merged, and a non-ASCII letter gives one hyphen however many bytes it has.
std::string skill_slug(std::string_view name) {
  std::string lowered;
  const std::string_view trimmed = trim_unicode(name);
  icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<std::int32_t>(trimmed.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  std::string slug;
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    std::optional<char32_t> cp = utf8_decode_next(lowered, pos);
    const bool keep =
        cp && ((*cp >= U'a' && *cp <= U'z') || (*cp >= U'A' && *cp <= U'Z') || (*cp >= U'0' && *cp <= U'9'));
    slug.push_back(keep ? static_cast<char>(*cp) : '-');
  }
  const std::size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return {};
  const std::size_t last = slug.find_last_not_of('-');
  return slug.substr(first, last - first + 1);
}

std::optional<fs::path> skill_dir_for_slug(const fs::path& skills_dir, std::string_view slug) {
  // `skill_slug` can return an empty string, which must stop here: joined to the folder it would
  // name the skills folder itself.
  if (!is_single_path_component(slug)) return std::nullopt;
  return skills_dir / std::string(slug);
}

std::string without_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    // Tabs and line feeds are dropped too, not turned into spaces: `a`, tab, `b` becomes `ab`.
    if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) continue;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::optional<std::string> parse_skill_frontmatter(std::string_view text, std::string_view key) {
  auto front = split_front_matter(text);
  if (!front) return std::nullopt;
  // The key goes into the pattern unescaped, so it must hold no regex characters. The anchor also
  // means that an indented key is not found.
  const std::string pattern = "(?m)^" + std::string(key) + R"(:\s*(.+)$)";
  Code code = compile_pattern(pattern);
  auto group = first_group(code.get(), front->block);
  if (!group) return std::nullopt;
  std::string_view value = trim_unicode(*group);
  // A value a writer enclosed in double quotation marks has its backslashes
  // and quotation marks escaped; it reads back as written.
  const bool double_quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  if (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
  // Tested for emptiness again because a value of one lone quotation mark was used up by the step
  // before.
  if (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
  if (!double_quoted) return std::string(value);
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Steps over a backslash only before another backslash or a double quote: `"say \"hi\""` reads
    // as `say "hi"`, while `\n` keeps both characters.
    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '\\' || value[i + 1] == '"')) ++i;
    out += value[i];
  }
  return out;
}

std::string strip_skill_frontmatter(std::string_view text) {
  auto front = split_front_matter(text);
  return std::string(front ? front->body : text);
}

std::optional<std::string> first_skill_heading(std::string_view text) {
  return first_group(heading_pattern(), text);
}

std::vector<std::string> parse_skill_globs(std::string_view value) {
  value = trim_unicode(value);
  while (!value.empty() && value.front() == '[') value.remove_prefix(1);
  while (!value.empty() && value.back() == ']') value.remove_suffix(1);
  std::vector<std::string> globs;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    std::string_view piece = trim_unicode(
        value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    while (!piece.empty() && is_quote(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_quote(piece.back())) piece.remove_suffix(1);
    // Trims once more for blanks that stood inside the quotation marks.
    piece = trim_unicode(piece);
    if (!piece.empty()) globs.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return globs;
}

// A key that is present wins even if its value is empty after unquoting; the fallbacks serve only
// a missing key.
Skill skill_from_text(std::string_view text, std::string slug, fs::path skill_md_path, bool from_team) {
  Skill skill;
  if (auto name = parse_skill_frontmatter(text, "name")) {
    skill.name = std::move(*name);
  } else if (auto heading = first_skill_heading(text)) {
    skill.name = std::move(*heading);
  } else {
    // Copied, since `slug` itself is moved into the record further down.
    skill.name = slug;
  }
  if (auto description = parse_skill_frontmatter(text, "description")) {
    skill.description = std::move(*description);
  } else {
    // The front matter is removed first, or its `name:` line could be taken for the description.
    skill.description = first_plain_line(strip_skill_frontmatter(text));
  }
  if (auto globs = parse_skill_frontmatter(text, "globs")) skill.globs = parse_skill_globs(*globs);
  // Done after the choice, so a heading or folder name used as a fallback is cleaned as well.
  skill.name = without_control_characters(skill.name);
  skill.description = without_control_characters(skill.description);
  skill.slug = std::move(slug);
  skill.skill_md_path = std::move(skill_md_path);
  skill.from_team = from_team;
  return skill;
}

std::vector<Skill> scan_skills_dir(const fs::path& folder, bool from_team) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return {};
  return scan_open_dir(std::move(dir), folder, from_team);
}

std::vector<Skill> scan_workspace_skills(const fs::path& workspace, bool from_team) {
  // The workspace itself may be reached through a symbolic link; the refusal starts with the first
  // folder below it.
  UniqueFd root(::open(workspace.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return {};
  auto state = open_dir_below(root.get(), from_team ? kTeamBrainDirName : kWorkspaceStateDirName);
  if (!state) return {};
  auto skills = open_dir_below(state->get(), kSkillsDirName);
  if (!skills) return {};
  return scan_open_dir(std::move(skills).value(),
                       from_team ? team_skills_dir(workspace) : project_skills_dir(workspace), from_team);
}

std::vector<Skill> list_skills(const fs::path& workspace) {
  std::vector<Skill> skills = scan_workspace_skills(workspace, false);
  std::set<std::string> project_slugs;
  for (const Skill& skill : skills) project_slugs.insert(skill.slug);
  for (Skill& skill : scan_workspace_skills(workspace, true)) {
    // The project's skill hides a team skill with the same slug. Equal display names under
    // different slugs are both kept.
    if (!project_slugs.count(skill.slug)) skills.push_back(std::move(skill));
  }
  // Stability keeps a project skill ahead of a team skill of the same name.
  std::stable_sort(skills.begin(), skills.end(),
                   [](const Skill& a, const Skill& b) { return a.name < b.name; });
  return skills;
}

Result<SkillText> check_skill_path(const fs::path& workspace, const fs::path& path) {
  // Resolving `..` before the comparison is what makes `.mossvane/skills/../../x` fail the test
  // below.
  const fs::path target = normalize_path_lexically(path);
  const fs::path base = normalize_path_lexically(workspace);
  const bool allowed = is_under(target, normalize_path_lexically(project_skills_dir(workspace))) ||
                       is_under(target, normalize_path_lexically(team_skills_dir(workspace)));
  if (!allowed) return fail_text(std::string(kSkillPathRefusedMessage));

  // Walk from the workspace to the file one component at a time, refusing
  // symbolic links, so that a pulled team skill cannot point elsewhere.
  std::vector<std::string> below;
  {
    // The test above places the target below this workspace, so the leading components can be
    // skipped by count. With base `/w` and target `/w/.mossvane/skills/a/SKILL.md`, `below` holds
    // `.mossvane`, `skills`, `a` and `SKILL.md`.
    auto t = target.begin();
    for (auto b = base.begin(); b != base.end(); ++b) ++t;
    for (; t != target.end(); ++t) below.push_back(t->string());
  }
  UniqueFd dir(::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return last_errno();
  // Opens every component but the last as a folder. If the path is the skills folder itself, the
  // read after the loop fails with EISDIR.
  for (std::size_t k = 0; k + 1 < below.size(); ++k) {
    auto next = open_dir_below(dir.get(), below[k]);
    if (!next) return std::move(next).error();
    dir = std::move(next).value();
  }
  auto text = read_text_below(dir.get(), below.back());
  if (!text) return std::move(text).error();

  SkillText out;
  if (auto heading = first_skill_heading(*text)) {
    out.title = std::move(*heading);
  } else {
    out.title = utf8_sanitize(target.parent_path().filename().string());
  }
  out.body = std::string(trim_unicode(strip_skill_frontmatter(*text)));
  return out;
}

}  // namespace mossvane

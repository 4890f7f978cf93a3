/*
 * Turns a source string into SKILL.md texts and stores them as skill folders. fetch_skill_texts
 * chooses between a local read, a git clone and an https download, and both the preview and the
 * installer start from it. Clones and local folders share one collector, which passes over files
 * it can't use, while the installer stops with an error at the first text it can't use. The
 * functions that write make their folders one level at a time, checking for links, before an
 * atomic file write. Nothing is remembered between calls, so preview and install fetch separately
 * and may see different contents if the source changed meanwhile.
 */
#include "tools/product/skill_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/cancel_watch.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "git/clone.hpp"
#include "memory/team_outbox.hpp"
#include "net/http_client.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kExcerptChars = 400;

// An empty text counts too, since nothing is left after trimming; callers use this to treat a
// blank field like a missing one.
bool is_white_space_text(std::string_view text) { return trim_unicode(text).empty(); }

bool contains_unicode_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (c && is_unicode_white_space(*c)) return true;
  }
  return false;
}

// A file read only when it is a regular file (a symbolic link is not
// followed) of at most `limit` bytes. It is looked at before it is opened
// and opened without blocking, so a FIFO or a device standing in for a
// SKILL.md is never waited on, and its kind is checked again on the open
// file.
struct SmallFile {
  std::optional<std::string> bytes;
  bool too_large = false;
  bool not_regular = false;  // there, but a FIFO, device, socket or link
};

// Gives `bytes` only for a complete read. A missing file, a failed open or a short read leaves
// `bytes` empty with both flags false, so callers can name a cause only for the two flagged cases.
// A file of exactly `limit` bytes is accepted, and an empty file gives an empty string rather than
// none.
SmallFile read_small_regular_file(const fs::path& path, std::size_t limit) {
  SmallFile out;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return out;
  if (!S_ISREG(st.st_mode)) {
    out.not_regular = true;
    return out;
  }
  // The path may change after lstat: O_NOFOLLOW makes the open fail if a link has taken its place,
  // and O_NONBLOCK keeps the open from waiting for a writer if a FIFO has. The fstat below then
  // judges the file actually opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.not_regular = true;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    out.too_large = true;
  } else {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop continues until the size seen by
    // fstat is reached. An interrupted read is retried; end of file or another error ends the
    // loop.
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // If the file shrank after fstat, `data` still ends in filler NUL bytes, so a short read is
    // dropped instead of being returned as text. Bytes appended after fstat are not read.
    if (got == data.size()) out.bytes = std::move(data);
  }
  ::close(fd);
  return out;
}

// A temporary clone folder that is gone again when the scope ends.
class CloneFolder {
 public:
  // Only chooses a name; the folder appears when git clones into it. The fresh UUID keeps clones
  // running at the same time apart.
  CloneFolder() : path_(fs::temp_directory_path() / (std::string(kSkillCloneFolderPrefix) + new_uuid_v4())) {}
  ~CloneFolder() {
    // The error_code overload reports a failed removal without throwing from the destructor, and a
    // folder that git never created is no error.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  CloneFolder(const CloneFolder&) = delete;
  CloneFolder& operator=(const CloneFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The paths git checked out as symbolic links (mode 120000); with
// core.symlinks off they stand on disk as plain files holding the target.
std::set<std::string> linked_paths(const fs::path& clone, GitRunner& git) {
  GitRequest request;
  // With -z, git ends entries with NUL and leaves path names unquoted, so they can be compared
  // byte for byte with the relative paths built later.
  request.args = git_query_args({"ls-files", "-s", "-z"});
  request.folder = clone;
  std::set<std::string> linked;
  const GitOutput out = git.run(request);
  for (const std::string& entry : split_nul(out.stdout)) {
    // An entry reads mode, object id and stage, then a tab and the path. An entry starting with
    // "120000 " and ending in a tab and "skills/a/SKILL.md" adds "skills/a/SKILL.md" to the set.
    const std::size_t tab = entry.find('\t');
    if (tab != std::string::npos && entry.starts_with("120000 ")) linked.insert(entry.substr(tab + 1));
  }
  return linked;
}

// Why a folder's SKILL.md files were passed over, for a local source that
// yields none: the first file over the size limit, the first that is no
// regular file.
struct PassedOver {
  std::optional<fs::path> too_large;
  std::optional<fs::path> not_regular;
};

// Collects the clone's text at `relative` when it is usable.
void collect_skill_text(const fs::path& clone, const std::string& relative,
                        const std::set<std::string>& linked, std::vector<std::string>& texts,
                        PassedOver* passed = nullptr) {
  // In a clone a link is checked out as a plain file, so lstat can't recognise it and this set
  // must be asked before reading. Without it the link's target path would be read as the file's
  // contents.
  if (linked.count(relative) != 0) return;
  SmallFile file = read_small_regular_file(clone / relative, kSkillSizeLimit);
  // Only the first path of each kind is kept, so the message names the earliest file passed over.
  // Clones pass no `passed` and report no such reason.
  if (passed && file.too_large && !passed->too_large) passed->too_large = clone / relative;
  if (passed && file.not_regular && !passed->not_regular) passed->not_regular = clone / relative;
  std::optional<std::string>& text = file.bytes;
  // Only the presence of a `name` field is asked for here. Whether it is blank, and whether there
  // is a description, is left to the preview and the installer.
  if (!text || !utf8_is_valid(*text) || !parse_skill_frontmatter(*text, "name")) return;
  texts.push_back(std::move(*text));
}

std::string over_size_limit(const fs::path& path) {
  // The size is spelled out twice in this message, as a byte count and in KiB, so it has to be
  // changed by hand together with kSkillSizeLimit.
  return fmt::format("Skill content exceeds the size limit: {} holds more than {} bytes (256 KiB).",
                     path.string(), "262,144");
}

std::string not_a_regular_file(const fs::path& path) {
  return fmt::format("Refused: {} is not a regular file.", path.string());
}

// The usable SKILL.md texts of a folder laid out as a skill repository:
// the root's, then those of skills/<folder>/ in listing order.
std::vector<std::string> collect_folder_skill_texts(const fs::path& root, const std::set<std::string>& linked,
                                                    PassedOver* passed = nullptr) {
  std::vector<std::string> texts;
  collect_skill_text(root, kSkillFileName, linked, texts, passed);
  std::error_code ec;
  const fs::path skills = root / kSkillsDirName;
  // symlink_status looks at the entry itself, so a `skills` that is a link is not walked. If the
  // listing fails part way, the loop ends and the texts gathered so far are kept.
  if (fs::is_directory(fs::symlink_status(skills, ec))) {
    for (fs::directory_iterator it(skills, ec), end; !ec && it != end; it.increment(ec)) {
      // A separate error code keeps a failure on one entry from ending the whole listing, which
      // the loop condition would do if `ec` were set.
      std::error_code type_ec;
      if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
      // Joined with "/" as a plain string because it must match git's spelling of the path when it
      // is looked up in `linked`.
      const std::string relative =
          std::string(kSkillsDirName) + "/" + it->path().filename().string() + "/" + kSkillFileName;
      collect_skill_text(root, relative, linked, texts, passed);
    }
  }
  return texts;
}

// A work tree (its ".git" entry) or a bare repository named "….git".
bool is_local_repository(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(folder / ".git", ec)) || folder.filename().string().ends_with(".git");
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the whole text or nothing: one incomplete or non-hex escape gives none. "a%20b" becomes
// "a b", since the digits 2 and 0 make 2 * 16 + 0 = 32, while "a%2" is rejected because its second
// digit is missing.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_digit(text[i + 1]);
    const int lo = hex_digit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    // Skips the two digits just used; the loop's own step moves past the last of them.
    i += 2;
  }
  return out;
}

// Makes `folder` (one component below an existing folder) unless it exists
// as a real folder; a symbolic link there is refused, never followed.
Status ensure_real_folder(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (fs::is_symlink(st)) return fail_text(fmt::format("Refused: {} is a symbolic link.", folder.string()));
  if (fs::is_directory(st)) return ok();
  // EEXIST is let through because another process may have made the folder since the check above.
  // The next test then decides by what stands there now, so a file or a link put in its place is
  // still refused.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno_error(errno);
  if (!fs::is_directory(fs::symlink_status(folder, ec))) {
    return fail_text(fmt::format("Refused: {} is not a folder.", folder.string()));
  }
  return ok();
}

// Every folder from `base` (which must exist) down to `base`/`relative`.
Status ensure_real_folders(const fs::path& base, const fs::path& relative) {
  // Each level is checked before the next is made below it, so a link in the middle is found
  // before anything is created through it. For ".mossvane/skills/x" that means three checks.
  // `base` itself is not checked, and folders made before a failure stay.
  fs::path current = base;
  for (const fs::path& part : relative) {
    current /= part;
    if (Status made = ensure_real_folder(current); !made) return made;
  }
  return ok();
}

}  // namespace

std::optional<std::string> parse_skill_source(std::string_view source) {
  const std::string_view text = trim_unicode(source);
  // Tested before the "://" rule below, so an https address ending in ".git" is a clone source,
  // while other addresses with a scheme give none and fall to the download.
  if ((text.size() >= 4 && text.starts_with("git@")) || (text.size() >= 6 && text.starts_with("ssh://")) ||
      text.ends_with(".git")) {
    return std::string(text);
  }
  if (text.find("://") != std::string_view::npos) return std::nullopt;
  if (contains_unicode_white_space(text)) return std::nullopt;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos)
    return std::nullopt;
  if (text.ends_with(".md") || slash == 0 || slash + 1 == text.size()) return std::nullopt;
  return std::string(kSkillShorthandBase) + std::string(text) + ".git";
}

Result<std::vector<std::string>> clone_skill_repo(std::string_view address,
                                                  const SkillFetchOptions& options) {
  const std::string url(trim_unicode(address));
  if (url.starts_with("-")) return fail_text("Refused: a skill source may not begin with \"-\".");
  GitRunner& git = options.git != nullptr ? *options.git : system_git_runner();
  // Declared before git runs, so that every return below, failed or not, removes the clone. The
  // texts are copied into memory and outlive it.
  const CloneFolder folder;
  const CancelWatch watch(options.cancel);
  GitRequest request;
  request.args = {
      "-c", "protocol.ext.allow=never", "-c", "core.symlinks=false", "clone", "--depth", "1", "--",
      url,  folder.path().string()};
  request.env = {{"GIT_SSH_COMMAND", batch_ssh_command([](const char* name) -> std::optional<std::string> {
                    const char* value = std::getenv(name);
                    return value ? std::optional<std::string>(value) : std::nullopt;
                  })}};
  request.timeout = options.clone_timeout;
  request.stop = watch.token();
  const GitOutput out = git.run(request);
  // Asked before the other outcomes, because a git run stopped by the cancel flag may also look
  // like a failed one, and the operator should read that it was cancelled.
  if (options.cancel && options.cancel->load()) return fail_text("cancelled: the operator stopped the run.");
  if (out.spawn_error) return fail_text("git clone failed to start: " + out.spawn_error->text());
  if (out.timed_out) {
    return fail_text(
        fmt::format("git clone failed: it took longer than {} seconds.",
                    std::chrono::duration_cast<std::chrono::seconds>(options.clone_timeout).count()));
  }
  if (out.code != 0) return fail_text("git clone failed: " + std::string(trim_unicode(out.stderr)));

  // Has to run while the clone still exists and before any text is collected, since the collector
  // relies on this set to skip links.
  const std::set<std::string> linked = linked_paths(folder.path(), git);
  std::vector<std::string> texts = collect_folder_skill_texts(folder.path(), linked);
  if (texts.empty()) return fail_text("No SKILL.md found in that repository (root or skills/<name>/).");
  return texts;
}

Result<std::string> fetch_skill_url(std::string_view source, const SkillFetchOptions& options) {
  const std::string_view url = trim_unicode(source);
  if (!url.starts_with("https://")) return fail_text("Only https:// skill URLs are allowed.");
  // Works on a copy, so the caller's resolver and address settings are kept while the agent, size
  // cap and time limit are overridden for this download only.
  WebFetchPolicy policy = options.web;
  policy.user_agent = std::string(kSkillUserAgent);
  policy.body_cap = kSkillSizeLimit;
  policy.timeout = std::chrono::seconds(30);
  auto checked = check_public_https_url(url, policy);
  if (!checked) return std::move(checked).error();
  auto body = fetch_url_body(*checked, policy, options.cancel.get());
  if (!body) return std::move(body).error();
  if (body->status < 200 || body->status > 299) {
    std::string_view phrase = http_reason_phrase(body->status);
    if (phrase.empty()) phrase = "<unknown status code>";
    return fail_text(fmt::format("fetch failed: HTTP {} {}", body->status, phrase));
  }
  // Comes before the UTF-8 check: a body cut at the cap may end inside a character and would
  // otherwise be reported as invalid UTF-8 instead of too large.
  if (body->truncated) return fail_text("Skill content exceeds the size limit.");
  if (!utf8_is_valid(body->bytes)) return fail_text("Skill content is not valid UTF-8.");
  return std::move(body->bytes);
}

std::optional<fs::path> local_skill_path(std::string_view source) {
  std::string_view text = trim_unicode(source);
  std::string path;
  if (text.starts_with("file://")) {
    text.remove_prefix(7);
    if (text.starts_with("localhost/")) text.remove_prefix(9);
    if (!text.starts_with("/")) return std::nullopt;  // another host's file
    std::optional<std::string> decoded = percent_decoded(text);
    // A decoded NUL would end the path early in the system calls that take C strings, so a path
    // holding one is turned down.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    path = std::move(*decoded);
  } else if (text.starts_with("/")) {
    path = std::string(text);
  } else {
    return std::nullopt;
  }
  const fs::path out(path);
  // Runs after decoding, so "%2E%2E" is caught as well. Whole components are compared, so a name
  // such as "a..b" is still allowed.
  for (const fs::path& part : out) {
    if (part == "..") return std::nullopt;
  }
  return out;
}

Result<std::vector<std::string>> read_local_skill_texts(const fs::path& path,
                                                        const SkillFetchOptions& options) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (fs::is_symlink(st)) return fail_text(fmt::format("Refused: {} is a symbolic link.", path.string()));
  if (fs::is_regular_file(st)) {
    std::vector<std::string> texts;
    PassedOver passed;
    // The parent folder plays the part of the root and the file name that of the relative path, so
    // a single file passes the same checks as one in a folder and may have any name.
    collect_skill_text(path.parent_path(), path.filename().string(), {}, texts, &passed);
    if (passed.too_large) return fail_text(over_size_limit(path));
    if (passed.not_regular) return fail_text(not_a_regular_file(path));
    if (texts.empty()) {
      return fail_text(fmt::format(
          "{} is not a usable SKILL.md (UTF-8, at most 256 KiB, with a `name` field).", path.string()));
    }
    return texts;
  }
  if (!fs::exists(st)) return fail_text(fmt::format("No file or folder at {}.", path.string()));
  if (!fs::is_directory(st)) return fail_text(not_a_regular_file(path));
  // A repository goes through git, so its committed files are what is offered, not uncommitted
  // edits in the work tree.
  if (is_local_repository(path)) {
    auto cloned = clone_skill_repo(path.string(), options);
    if (!cloned) return std::move(cloned).error();
    return cloned;
  }
  PassedOver passed;
  // The link set is empty because links in an ordinary folder are real ones, which lstat
  // recognises when the file is read.
  std::vector<std::string> texts = collect_folder_skill_texts(path, {}, &passed);
  // A skipped file is reported only when nothing usable was found; one good skill is enough for
  // the others to be passed over silently. Size is reported ahead of file kind when both occurred.
  if (texts.empty() && passed.too_large) return fail_text(over_size_limit(*passed.too_large));
  if (texts.empty() && passed.not_regular) return fail_text(not_a_regular_file(*passed.not_regular));
  if (texts.empty()) return fail_text("No SKILL.md found in that folder (root or skills/<name>/).");
  return texts;
}

Result<std::vector<std::string>> fetch_skill_texts(std::string_view source,
                                                   const SkillFetchOptions& options) {
  if (options.allow_local) {
    if (std::optional<fs::path> path = local_skill_path(source))
      return read_local_skill_texts(*path, options);
  }
  if (std::optional<std::string> address = parse_skill_source(source))
    return clone_skill_repo(*address, options);
  auto text = fetch_skill_url(source, options);
  if (!text) return std::move(text).error();
  return std::vector<std::string>{std::move(*text)};
}

Result<SkillPreview> preview_skill_source(std::string_view source, const SkillFetchOptions& options) {
  std::string kind = parse_skill_source(source).has_value() ? "git" : "url";
  // Mirrors the order in fetch_skill_texts, where a local path wins over a git address, so that
  // `source_kind` names the route the fetch below takes.
  if (options.allow_local) {
    if (std::optional<fs::path> path = local_skill_path(source)) {
      std::error_code ec;
      kind = fs::is_regular_file(fs::symlink_status(*path, ec)) ? "file"
             : is_local_repository(*path)                       ? "git"
                                                                : "folder";
    }
  }
  auto texts = fetch_skill_texts(source, options);
  if (!texts) return std::move(texts).error();
  // front() is valid here because each route returns an error rather than an empty list.
  const std::string& text = texts->front();
  const std::optional<std::string> name = parse_skill_frontmatter(text, "name");
  if (!name || is_white_space_text(*name))
    return fail_text("SKILL.md is missing a `name` frontmatter field.");
  SkillPreview preview;
  preview.slug = skill_slug(*name);
  preview.name = without_control_characters(*name);
  preview.description = without_control_characters(parse_skill_frontmatter(text, "description").value_or(""));
  preview.excerpt = std::string(utf8_cut(trim_unicode(strip_skill_frontmatter(text)), kExcerptChars));
  preview.source_kind = std::move(kind);
  return preview;
}

std::vector<std::string> installed_skill_slugs(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing skills folder sets `ec` and gives an empty list. Listing order is unspecified, hence
  // the sort at the end.
  for (fs::directory_iterator it(project_skills_dir(root), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code st;
    // The entry itself is examined, so a folder whose SKILL.md is a link is not counted.
    if (!fs::is_regular_file(fs::symlink_status(it->path() / kSkillFileName, st))) continue;
    out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps the order of `installed` and names a slug once, even if two texts of one source shared it:
// with `before` {a, b} and `installed` {b, c, b} the result is {b}. `before` has to be taken ahead
// of the install, or new skills would look replaced.
std::vector<std::string> replaced_skill_slugs(const std::vector<std::string>& before,
                                              const std::vector<std::string>& installed) {
  std::vector<std::string> out;
  for (const std::string& slug : installed) {
    if (std::find(before.begin(), before.end(), slug) != before.end() &&
        std::find(out.begin(), out.end(), slug) == out.end())
      out.push_back(slug);
  }
  return out;
}

Result<std::vector<std::string>> install_skills_from_source(const fs::path& root, std::string_view source,
                                                            const SkillFetchOptions& options) {
  auto texts = fetch_skill_texts(source, options);
  if (!texts) return std::move(texts).error();
  std::vector<std::string> installed;
  for (std::string_view text : *texts) {
    // The mark is removed first, so it neither counts toward the size nor ends up in the written
    // file.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (text.size() > kSkillSizeLimit) return fail_text("Skill content exceeds the size limit.");
    const std::optional<std::string> name = parse_skill_frontmatter(text, "name");
    if (!name || is_white_space_text(*name))
      return fail_text("SKILL.md is missing a `name` frontmatter field.");
    const std::optional<std::string> description = parse_skill_frontmatter(text, "description");
    if (!description || is_white_space_text(*description)) {
      return fail_text("SKILL.md is missing a `description` frontmatter field.");
    }
    const std::string slug = skill_slug(*name);
    if (slug.empty()) return fail_text("The skill name does not yield a valid slug.");
    // Must come before the write, as this is the step that refuses a linked folder. The path
    // spelled out here has to stay the same place as project_skills_dir(root).
    if (Status made = ensure_real_folders(root, fs::path(".mossvane") / kSkillsDirName / slug); !made) {
      return made.error();
    }
    if (Status written = write_file_atomic(project_skills_dir(root) / slug / kSkillFileName, text);
        !written) {
      return written.error();
    }
    // Two texts whose names give the same slug land in one file: the later one replaces the
    // earlier, and the slug is listed twice.
    installed.push_back(slug);
  }
  if (installed.empty()) return fail_text("No skills were installed from that source.");
  return installed;
}

Result<std::string> stage_skill_for_team(const fs::path& root, std::string_view slug_text) {
  // The argument is normalised before it becomes part of a path, so a name in another spelling can
  // find its skill; the normalised slug is what is returned.
  const std::string slug = skill_slug(slug_text);
  if (slug.empty()) return fail_text("SkillPromoteTeam: missing slug.");
  const std::optional<std::string> text =
      read_small_regular_file(project_skills_dir(root) / slug / kSkillFileName, kTeamFileSizeLimit).bytes;
  if (!text) {
    return fail_text(
        fmt::format("SkillPromoteTeam: no local skill `{0}` at .mossvane/skills/{0}/SKILL.md.", slug));
  }
  if (Status usable = check_team_dir_not_linked(team_brain_dir(root)); !usable) {
    return usable.error();
  }
  // Built relative to `root` so that the team folder itself is the first level ensure_real_folders
  // checks.
  const fs::path team_relative = team_brain_dir(root).filename() / kSkillsDirName / slug;
  if (Status made = ensure_real_folders(root, team_relative); !made) return made.error();
  if (Status written = write_file_atomic(root / team_relative / kSkillFileName, *text); !written) {
    return written.error();
  }
  // Queued last, so a proposal is not made for a file that could not be written. If queuing fails,
  // the copied file stays in the team folder.
  auto proposal = make_team_proposal(
      root, "skill:" + slug, fmt::format(".mossvane-team/skills/{}/SKILL.md", slug), kTeamProposalKindSkill);
  if (!proposal) return proposal.error();
  return slug;
}

std::vector<std::string> skill_list_lines(const std::vector<Skill>& skills) {
  std::vector<std::string> lines;
  lines.reserve(skills.size());
  for (const Skill& skill : skills) {
    lines.push_back(
        fmt::format("- {} \u2014 {}{}", skill.name, skill.description, skill.from_team ? " [TEAM]" : ""));
  }
  return lines;
}

namespace {

// Puts a backslash before each backslash and double quotation mark, so the value can't close its
// quoted string early: say "hi" becomes say \"hi\". Line breaks pass unchanged, which is why
// save_skill_markdown rejects them beforehand.
std::string escape_front_matter_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string compose_skill_markdown(std::string_view title, std::string_view description,
                                   std::string_view body) {
  return fmt::format("---\nname: \"{}\"\ndescription: \"{}\"\n---\n\n{}\n", escape_front_matter_value(title),
                     escape_front_matter_value(description), trim_unicode(body));
}

Result<std::string> save_skill_markdown(const fs::path& root, std::string_view slug, std::string_view title,
                                        std::string_view description, std::string_view body) {
  if (slug.empty()) return fail_text("SkillCreate: missing slug.");
  // The slug must already be in normal form; it is refused rather than corrected, so the caller
  // knows the exact folder name.
  if (skill_slug(slug) != slug) {
    return fail_text(
        "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`).");
  }
  if (title.empty()) return fail_text("SkillCreate: missing title.");
  if (has_line_break(title)) return fail_text("SkillCreate: title must be a single line.");
  if (description.empty()) return fail_text("SkillCreate: missing description.");
  if (has_line_break(description)) return fail_text("SkillCreate: description must be a single line.");
  if (body.empty()) return fail_text("SkillCreate: missing body.");
  const std::string text = compose_skill_markdown(title, description, body);
  // Measured on the composed text, because front matter and escaping add bytes beyond the
  // arguments themselves.
  if (text.size() > kSkillSizeLimit)
    return fail_text("SkillCreate: generated SKILL.md exceeds the size limit.");
  const std::string exists = fmt::format(
      "SkillCreate: skill slug `{}` already exists. Deprecate it first with SkillDeprecate if you want to "
      "replace it.",
      slug);
  const fs::path folder = project_skills_dir(root) / std::string(slug);
  std::error_code ec;
  // An early answer before any folder is made. Any entry of that name counts as taken, even a
  // dangling link, since symlink_status does not follow it.
  if (fs::exists(fs::symlink_status(folder, ec))) return fail_text(exists);
  // Makes only the parents. The skill's own folder is left to the mkdir below, because
  // ensure_real_folder accepts an existing folder and so could not tell which of two calls came
  // first.
  if (Status made = ensure_real_folders(root, fs::path(".mossvane") / kSkillsDirName); !made) {
    return made.error();
  }
  // Made exclusively: of two calls with one slug only one gets the folder.
  if (::mkdir(folder.c_str(), 0777) != 0) {
    if (errno == EEXIST) return fail_text(exists);
    return fail_text(std::system_category().message(errno));
  }
  if (Status written = write_file_atomic(folder / kSkillFileName, text); !written) {
    return written.error();
  }
  return std::string(slug);
}

// An archived record is passed over without ending the search, so a live record of the same slug
// further on still counts. An empty list gives false.
bool skill_stat_registered(const std::vector<SkillStat>& stats, std::string_view slug) {
  return std::any_of(stats.begin(), stats.end(),
                     [&](const SkillStat& s) { return s.slug == slug && !s.archived; });
}

}  // namespace mossvane

// Skills from outside and skills the agent writes: telling install sources
// apart, fetching the SKILL.md texts behind one (a shallow git clone or one
// https download), the preview shown before anything is written, the one
// installer the skill tools and the Capabilities wizard share, staging a
// project skill for the team brain, the SkillsList lines and the SKILL.md
// the SkillCreate tool composes.
//
// Outside input never steers a program or a path: git runs by argv after
// "--" (a source beginning with "-" is refused before any git starts), with
// the ext transport and symbolic links off and ssh in batch mode, and stops
// at a time limit or when the caller's cancel flag is set; a SKILL.md that is
// a symbolic link in the clone is not read, and only regular files are
// read at all (a FIFO or device is refused without being waited on). Downloads go through the web
// tools' public-HTTPS fetch (every hop checked, private addresses refused)
// and stop once the body passes the size limit. A skill folder is named
// only by a slug, and a `.mossvane`, `skills` or skill folder that is a
// symbolic link is refused rather than written through.
//
// Threads: a tool thread or a one-shot job thread; clones and downloads
// block for as long as they take. Failures are final texts for the model or
// the operator's status line.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/skill_stats.hpp"
#include "git/commands.hpp"
#include "skills/skill.hpp"
#include "tools/web/web_fetch.hpp"

namespace mossvane {

// The largest SKILL.md text, in bytes, anywhere it is read or written.
inline constexpr std::size_t kSkillSizeLimit = 262'144;
inline constexpr std::string_view kSkillUserAgent = "mossvane";
inline constexpr std::string_view kSkillCloneFolderPrefix = "mossvane-skill-";
// The https base owner/repo shorthands expand against.
inline constexpr std::string_view kSkillShorthandBase = "https://github.com/";

// How sources are fetched. The defaults are the program's; tests point the
// web fetch's resolver, address rule and authority at a loopback server and
// git at a counting runner. The download's agent, size cap and 30-second
// limit are always the skill download's own.
struct SkillFetchOptions {
  std::shared_ptr<std::atomic<bool>> cancel;  // null: never cancelled
  std::chrono::milliseconds clone_timeout{std::chrono::minutes(2)};
  GitRunner* git = nullptr;  // null: the system's git
  WebFetchPolicy web;
  // Whether an absolute path or a file:// address on this computer is a
  // source: the operator's own pick in the add-capability wizard. The
  // agent's skill tools leave it off, so they read no file through it.
  bool allow_local = false;
};

// What a source would install.
struct SkillPreview {
  std::string slug;
  std::string name;
  std::string description;
  std::string excerpt;      // the first 400 characters of the trimmed body
  std::string source_kind;  // "git", "url", or for a local source "folder" or "file"
  bool operator==(const SkillPreview&) const = default;
};

// The clone address of a git source (git@..., ssh://..., ....git unchanged;
// owner/repo expanded against `kSkillShorthandBase`), none for anything else.
std::optional<std::string> parse_skill_source(std::string_view source);

// The path a local source names: an absolute path, or a file:// address
// with no host (or "localhost") and its %XX escapes decoded; none for
// anything else, and for a path holding "..".
std::optional<std::filesystem::path> local_skill_path(std::string_view source);

// The usable SKILL.md texts of a shallow clone: the root's, then those of
// skills/<folder>/ in listing order. The clone folder is always removed.
Result<std::vector<std::string>> clone_skill_repo(std::string_view address,
                                                  const SkillFetchOptions& options = {});

// One SKILL.md over https.
Result<std::string> fetch_skill_url(std::string_view source, const SkillFetchOptions& options = {});

// The texts of a local source, read as a clone's are: a git work tree is
// cloned; another folder gives its SKILL.md, then those of
// skills/<folder>/; a file is the one text. Symbolic links are not
// followed, and the size, UTF-8 and `name` checks are the clone's.
Result<std::vector<std::string>> read_local_skill_texts(const std::filesystem::path& path,
                                                        const SkillFetchOptions& options = {});

// The texts behind a source: the clone's, the one download, or (when
// `allow_local`) the local source's.
Result<std::vector<std::string>> fetch_skill_texts(std::string_view source,
                                                   const SkillFetchOptions& options = {});

// The first SKILL.md behind the source, previewed; writes nothing.
Result<SkillPreview> preview_skill_source(std::string_view source, const SkillFetchOptions& options = {});

// The slugs of the project skills folder that hold a SKILL.md now.
std::vector<std::string> installed_skill_slugs(const std::filesystem::path& root);
// Of `installed`, those that were in `before`: skills an install replaced.
std::vector<std::string> replaced_skill_slugs(const std::vector<std::string>& before,
                                              const std::vector<std::string>& installed);

// Installs every SKILL.md behind the source into the project skills folder
// (replacing a skill of the same slug) and gives the slugs in order. The
// first bad text stops the loop; skills written before it stay. Takes no
// lock and leaves "skills.json" to `sync_skill_stats`.
Result<std::vector<std::string>> install_skills_from_source(const std::filesystem::path& root,
                                                            std::string_view source,
                                                            const SkillFetchOptions& options = {});

// Copies the project skill `skill_slug(slug)` into the team brain and
// queues its publication proposal "skill:{slug}"; gives the slug. Runs no
// git.
Result<std::string> stage_skill_for_team(const std::filesystem::path& root, std::string_view slug);

// "- {name} — {description}", " [TEAM]" after a team skill.
std::vector<std::string> skill_list_lines(const std::vector<Skill>& skills);

// The SKILL.md SkillCreate writes: front matter with the escaped title and
// description in double quotation marks, an empty line, the trimmed body
// and one line feed.
std::string compose_skill_markdown(std::string_view title, std::string_view description,
                                   std::string_view body);

// Checks the arguments, creates the skill folder exclusively and writes its
// SKILL.md atomically; gives the slug. Never replaces an existing skill.
Result<std::string> save_skill_markdown(const std::filesystem::path& root, std::string_view slug,
                                        std::string_view title, std::string_view description,
                                        std::string_view body);

// Whether the stats hold a record of `slug` that is not archived.
bool skill_stat_registered(const std::vector<SkillStat>& stats, std::string_view slug);

}  // namespace mossvane

// Skill folders and SKILL.md. A skill is a direct sub-folder of a skills
// folder, named by its slug, holding a markdown file "SKILL.md" whose front
// matter names and describes the skill and whose body is the instruction text
// an agent loads. Every workspace has two skills folders: the project's
// (".mossvane/skills") and the team's (".mossvane-team/skills", which arrives
// by git pull). Sub-folders whose name begins with "_" (the archive among
// them) are no skills.
//
// Skill files are opened one path component at a time without following
// symbolic links below the workspace (or below the scanned folder), and only
// regular files are read: a pulled skill cannot make the agent read a file
// elsewhere on the operator's machine through a link.
//
// Threads: any worker thread. The heading pattern is compiled once per
// process and shared; front-matter patterns are compiled per lookup.
// Failures: scans and front-matter lookups never fail (unusable entries are
// skipped, a malformed block yields absent keys); `check_skill_path` gives
// the refusal text or the operating system's error text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "store/paths.hpp"

namespace mossvane {

inline constexpr const char* kSkillFileName = "SKILL.md";
inline constexpr const char* kSkillsDirName = "skills";
inline constexpr std::string_view kSkillPathRefusedMessage =
    "Refused: skill path is outside .mossvane/skills/ or .mossvane-team/skills/.";

// One skill found by a scan.
struct Skill {
  std::string slug;  // the folder's name (invalid UTF-8 replaced)
  std::string name;  // front-matter "name", else the first level-1 heading, else the slug
  std::filesystem::path skill_md_path;
  std::string description;         // front-matter "description", else the first plain body line
  std::vector<std::string> globs;  // front-matter "globs"
  bool from_team = false;
  bool operator==(const Skill&) const = default;
};

// workspace/.mossvane/skills and workspace/.mossvane-team/skills. Pure.
std::filesystem::path project_skills_dir(const std::filesystem::path& workspace);
std::filesystem::path team_skills_dir(const std::filesystem::path& workspace);

// The one slug form of a skill name: trimmed, lower-cased, every character
// other than an ASCII letter or digit replaced by "-", then "-" trimmed at
// both ends. May be empty.
std::string skill_slug(std::string_view name);

// The folder of the skill with `slug` inside `skills_dir`, or none when the
// slug cannot stand as one folder name ("", ".", "..", slashes, NUL): the
// only way installers and promotion turn a slug into a path.
std::optional<std::filesystem::path> skill_dir_for_slug(const std::filesystem::path& skills_dir,
                                                        std::string_view slug);

// `text` less its control characters (U+0000-U+001F, U+007F-U+009F): a
// skill's name and description are shown in lists, the terminal and the
// model's briefing, where a raw ESC or BEL would act instead of show. An
// invalid UTF-8 byte is dropped too.
std::string without_control_characters(std::string_view text);

// The value of one front-matter key: the block between a leading "---" and
// the first "\n---" after it, searched with "(?m)^<key>:\s*(.+)$" (so a key
// alone on its line takes the next non-blank line), trimmed, with one
// leading and one trailing quotation mark removed. None when the text has no
// front matter or the key is not found.
std::optional<std::string> parse_skill_frontmatter(std::string_view text, std::string_view key);

// The body: the text after the closing "\n---", less one line feed directly
// after it; the whole text when there is no front matter.
std::string strip_skill_frontmatter(std::string_view text);

// The first level-1 heading ("(?m)^\s*#\s+(.+?)\s*$" over the whole text,
// front matter included), or none.
std::optional<std::string> first_skill_heading(std::string_view text);

// A "globs" value read as a list: brackets and quotation marks removed, split
// at commas, pieces trimmed, empty pieces dropped.
std::vector<std::string> parse_skill_globs(std::string_view value);

// The skill a SKILL.md text describes, as a scan fills it.
Skill skill_from_text(std::string_view text, std::string slug, std::filesystem::path skill_md_path,
                      bool from_team);

// The skills of one folder, in the order the folder lists its entries. The
// folder itself is not followed when it is a symbolic link. Never fails: an
// unlistable folder gives an empty list.
std::vector<Skill> scan_skills_dir(const std::filesystem::path& folder, bool from_team);

// The project (from_team false) or team skills of a workspace, opened from
// the workspace without following a symbolic ".mossvane", ".mossvane-team"
// or "skills".
std::vector<Skill> scan_workspace_skills(const std::filesystem::path& workspace, bool from_team);

// Every skill of the workspace: the project's, then the team's whose slug no
// project skill has, stably sorted by name (bytes, ascending). Never fails.
std::vector<Skill> list_skills(const std::filesystem::path& workspace);

// A skill file's heading (else its folder's name) and its trimmed body.
struct SkillText {
  std::string title;
  std::string body;
};

// Reads one skill file by path, only when the path (normalised lexically) is
// the project or team skills folder or lies under it; otherwise
// `kSkillPathRefusedMessage`. Read errors give the operating system's text.
Result<SkillText> check_skill_path(const std::filesystem::path& workspace, const std::filesystem::path& path);

}  // namespace mossvane

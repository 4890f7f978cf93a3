// One skill of a workspace: a folder holding a SKILL.md whose front matter
// names and describes it and may declare file patterns it applies to.
// Plain value; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mossvane {

struct Skill {
  std::string slug;                     // the skill folder's name
  std::string name;                     // display name
  std::filesystem::path skill_md_path;  // its SKILL.md
  std::string description;              // one line
  std::vector<std::string> globs;       // file patterns the skill applies to; may be empty
  bool from_team = false;               // found in the team skills folder
  bool operator==(const Skill&) const = default;
};

}  // namespace mossvane

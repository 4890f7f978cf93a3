// The skills every workspace is seeded with on its first open. They are
// the product's own, so nothing about them says the operator installed
// something and left it unused.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mossvane {

struct BuiltinSkill {
  std::string_view name;
  std::string_view description;
  std::string_view body;  // markdown after the front matter
};
std::span<const BuiltinSkill> builtin_skills();
// Front matter ("---", name, description, "---") and the body.
std::string skill_file_text(const BuiltinSkill& skill);
// True for the statistics key of a seeded skill.
bool is_builtin_skill_slug(std::string_view slug);

}  // namespace mossvane

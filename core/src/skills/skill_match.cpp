/*
 * Decides which skills apply to a file by testing its workspace-relative path against each skill's
 * globs. The path is reduced to forward slashes without a leading one, each glob is translated to
 * an anchored regular expression, and the first hit selects the skill.
 */
#include "skills/skill_match.hpp"

#include <cstring>

#include "base/regex.hpp"
#include "base/utf8.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// A path's name components as a prefix test sees them: empty ones (doubled
// or trailing separators) and "." after the first are left out.
std::vector<std::string> prefix_components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string& text = part.native();
    // A leading `.` is kept, so `./a` and `a` do not compare equal.
    if (text.empty() || (text == "." && !out.empty())) continue;
    out.push_back(text);
  }
  return out;
}

// The regular expression work one path match may do: paths are short, so
// this is far above what any honest pattern needs.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 5'000;

}  // namespace

std::string skill_glob_regex_text(std::string_view pattern) {
  std::string glob(pattern);
  // Backslashes turn into separators, so a glob cannot use them to escape a wildcard.
  for (char& c : glob) {
    if (c == '\\') c = '/';
  }
  std::string out = "^";
  for (std::size_t i = 0; i < glob.size();) {
    const char c = glob[i];
    if (c == '*') {
      if (i + 1 < glob.size() && glob[i + 1] == '*') {
        if (i + 2 < glob.size() && glob[i + 2] == '/') {
          out += "(?:.*/)?";
          i += 3;
        } else {
          out += ".*";
          i += 2;
        }
      } else {
        out += "[^/]*";
        ++i;
      }
      continue;
    }
    if (c == '?') {
      out += "[^/]";
      ++i;
      continue;
    }
    // `strchr` also finds the terminating NUL, hence the extra test for that character.
    if (std::strchr("$()+.[\\]^{|}", c) != nullptr && c != '\0') {
      out.push_back('\\');
      out.push_back(c);
      ++i;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  out += "$";
  return out;
}

bool skill_glob_matches(std::string_view pattern, std::string_view relative_path) {
  RegexOptions options;
  options.dollar_end_only = true;
  options.match_limit = kMatchLimit;
  options.depth_limit = kDepthLimit;
  // A glob whose expression does not compile matches nothing.
  auto regex = Pcre2Regex::compile(skill_glob_regex_text(pattern), options);
  if (!regex) return false;
  return regex->is_match(relative_path);
}

// With root `/w`, `/w/src/a.c` gives `src/a.c`, the root itself gives an empty text, and `/x/a.c`
// outside it gives `x/a.c`.
std::string skill_relative_path(const fs::path& workspace_root, const fs::path& file) {
  const auto root_parts = prefix_components(workspace_root);
  const auto file_parts = prefix_components(file);
  std::string text;
  bool under_root = !root_parts.empty() && root_parts.size() <= file_parts.size();
  for (std::size_t i = 0; under_root && i < root_parts.size(); ++i) {
    if (root_parts[i] != file_parts[i]) under_root = false;
  }
  if (under_root) {
    for (std::size_t i = root_parts.size(); i < file_parts.size(); ++i) {
      if (!text.empty()) text += '/';
      text += file_parts[i];
    }
  } else {
    text = file.native();
  }
  text = utf8_sanitize(text);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::size_t lead = 0;
  while (lead < text.size() && text[lead] == '/') ++lead;
  return text.substr(lead);
}

std::vector<Skill> skills_matching_path(const fs::path& workspace_root, const fs::path& file,
                                        const std::vector<Skill>& skills) {
  std::vector<Skill> out;
  const std::string relative = skill_relative_path(workspace_root, file);
  if (relative.empty()) return out;
  for (const auto& skill : skills) {
    for (const auto& pattern : skill.globs) {
      if (skill_glob_matches(pattern, relative)) {
        out.push_back(skill);
        // One matching glob is enough; going on could add the same skill twice.
        break;
      }
    }
  }
  return out;
}

std::vector<Skill> skills_matching_path(const fs::path& workspace_root, const fs::path& file) {
  // Tested first so that an empty path costs no scan of the skill folders.
  if (skill_relative_path(workspace_root, file).empty()) return {};
  return skills_matching_path(workspace_root, file, list_skills(workspace_root));
}

}  // namespace mossvane

#include "base/withheld_env.hpp"

extern char** environ;

namespace mossvane {

bool is_withheld_env_name(std::string_view name) {
  const auto ends_with = [name](std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  return ends_with("_API_KEY") || ends_with("_TOKEN");
}

std::vector<std::string> withheld_env_names() {
  std::vector<std::string> names;
  if (environ == nullptr) return names;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view name = entry.substr(0, eq);
    if (is_withheld_env_name(name)) names.emplace_back(name);
  }
  return names;
}

}  // namespace mossvane

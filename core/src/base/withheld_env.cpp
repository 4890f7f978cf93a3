/*
 * Decides which environment names are withheld, by suffix or by a list filled at run time, and
 * scans the process environment for them. The list lives behind one mutex, shared by the functions
 * that add and look up names.
 */
#include "base/withheld_env.hpp"

#include <algorithm>
#include <mutex>

extern char** environ;

namespace mossvane {

namespace {

struct ToldNames {
  std::mutex mutex;
  std::vector<std::string> names;
};

ToldNames& told_names() {
  static ToldNames told;
  return told;
}

}  // namespace

bool is_withheld_env_name(std::string_view name) {
  const auto ends_with = [name](std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  // The last test takes the lock on the told names, so a caller must not already hold it:
  // std::mutex is not recursive.
  return ends_with("_API_KEY") || ends_with("_TOKEN") || is_program_key_env_name(name);
}

bool is_program_key_env_name(std::string_view name) {
  ToldNames& told = told_names();
  const std::lock_guard<std::mutex> lock(told.mutex);
  return std::find(told.names.begin(), told.names.end(), name) != told.names.end();
}

void withhold_env_name(std::string_view name) {
  if (name.empty()) return;
  ToldNames& told = told_names();
  const std::lock_guard<std::mutex> lock(told.mutex);
  if (std::find(told.names.begin(), told.names.end(), name) == told.names.end())
    told.names.emplace_back(name);
}

std::vector<std::string> withheld_env_names() {
  std::vector<std::string> names;
  if (environ == nullptr) return names;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    // Skips entries with no '=' or with nothing before it, since they give no name.
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view name = entry.substr(0, eq);
    if (is_withheld_env_name(name)) names.emplace_back(name);
  }
  return names;
}

}  // namespace mossvane

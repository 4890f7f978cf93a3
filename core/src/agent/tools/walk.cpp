#include "agent/tools/walk.hpp"

#include <algorithm>
#include <system_error>

#include "agent/tools/code_text.hpp"

namespace mossvane {
namespace fs = std::filesystem;

const std::vector<std::string_view>& skipped_dir_names() {
  static const std::vector<std::string_view> names = {
      ".git",
      ".svn",
      ".hg",
      "node_modules",
      "bower_components",
      "dist",
      "out",
      ".next",
      ".nuxt",
      ".svelte-kit",
      ".angular",
      ".turbo",
      ".parcel-cache",
      ".vite",
      ".cache",
      "target",
      ".gradle",
      "__pycache__",
      ".venv",
      "venv",
      ".mypy_cache",
      ".pytest_cache",
      ".ruff_cache",
      ".tox",
      ".nox",
      ".ipynb_checkpoints",
      "obj",
      "vendor",
      "Pods",
      "DerivedData",
      ".build",
      "coverage",
      ".nyc_output",
      ".terraform",
      ".idea",
      ".vscode",
      ".mossvane",
      ".fernvale",
  };
  return names;
}

namespace {

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// The path relative to the root when the root's components begin it;
// otherwise the whole path.
std::string relative_text(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return codetext::path_text(path);
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return codetext::path_text(rest);
}

bool is_skipped(const std::string& name) {
  const auto& names = skipped_dir_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

WalkResult walk_workspace_files(const fs::path& scope, const fs::path& root, std::size_t cap,
                                const std::atomic<bool>* cancel) {
  WalkResult result;
  fs::path canonical_root = canonical_or_same(root);
  fs::path canonical_scope = canonical_or_same(scope);
  std::error_code ec;
  if (fs::is_regular_file(canonical_scope, ec)) {
    result.entries.push_back({relative_text(canonical_scope, canonical_root), canonical_scope});
    return result;
  }
  std::vector<fs::path> stack{canonical_scope};
  while (!stack.empty()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (cancel != nullptr && cancel->load()) {
        result.cancelled = true;
        return result;
      }
      std::error_code type_ec;
      fs::file_status status = it->symlink_status(type_ec);
      if (type_ec) continue;
      fs::path path = folder / it->path().filename();
      if (fs::is_regular_file(status)) {
        if (result.entries.size() >= cap) {
          result.capped = true;
          return result;
        }
        result.entries.push_back({relative_text(path, canonical_root), std::move(path)});
      } else if (fs::is_directory(status)) {
        if (!is_skipped(it->path().filename().string())) stack.push_back(std::move(path));
      }
    }
    ec.clear();
  }
  return result;
}

}  // namespace mossvane

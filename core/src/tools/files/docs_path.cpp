// The documents-only posture's path rule.
#include "tools/files/docs_path.hpp"

#include <algorithm>
#include <string>

#include "base/ascii.hpp"
#include "store/path_within.hpp"
#include "tools/args.hpp"

namespace mossvane {
namespace fs = std::filesystem;

Result<bool> is_docs_path(const fs::path& workspace_root, std::string_view path) {
  auto resolved = resolve_workspace_path(workspace_root, path);
  if (!resolved) return resolved.error();

  std::error_code ec;
  // The root needs the same link-free form as the resolved path, or the containment test below
  // would compare two spellings of one folder. The lexical form is only the fallback.
  fs::path root = fs::canonical(workspace_root, ec);
  if (ec) root = normalize_path_lexically(workspace_root);
  std::string rel =
      ascii_lowered(path_is_within(root, *resolved) ? resolved->lexically_relative(root).generic_string()
                                                    : resolved->generic_string());
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (rel.rfind("./", 0) == 0) rel.erase(0, 2);

  // Each prefix is matched at the start and includes its slash, so neither `docs` itself nor
  // `src/docs/x.rs` counts.
  for (std::string_view prefix :
       {"docs/", "reports/", "artifacts/", ".mossvane/wiki/", ".mossvane/brain/artifacts/"}) {
    if (rel.rfind(prefix, 0) == 0) return true;
  }
  std::string_view name = rel;
  // Cutting down to the name keeps a dot in a folder from passing as an extension: `notes.md/run`
  // has none.
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  return ext == "md" || ext == "mdx" || ext == "txt" || ext == "rst" || ext == "adoc";
}

}  // namespace mossvane

// Which workspace paths count as documents: the only files an agent in the
// documents-only posture may write. A document lies under "docs/",
// "reports/", "artifacts/", ".mossvane/wiki/" or ".mossvane/brain/artifacts/"
// (compared lower-cased), or has the extension md, mdx, txt, rst or adoc.
//
// Threads: any. Failure: the refusal text of `resolve_workspace_path` when
// the path leaves the workspace or cannot be resolved.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace mossvane {

Result<bool> is_docs_path(const std::filesystem::path& workspace_root, std::string_view path);

}  // namespace mossvane

/*
 * Finds project guides by two linear scans, one over the loaded artifacts and one over a directory
 * listing that the caller keeps and passes in again for each next file.
 */
#include "memory/guides.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::optional<Artifact> find_setup_bootstrap_artifact(const fs::path& root) {
  for (auto& artifact : load_artifacts(root)) {
    // Searching back from position 0 can match just at the start, so this is a case-sensitive
    // prefix test.
    const bool by_title = artifact.title.rfind(kBootstrapTitlePrefix, 0) == 0;
    const bool by_tag =
        std::find(artifact.tags.begin(), artifact.tags.end(), kBootstrapTag) != artifact.tags.end();
    if (by_title || by_tag) return std::move(artifact);
  }
  return std::nullopt;
}

std::optional<fs::path> next_markdown_rule_file(std::optional<fs::directory_iterator>& listing) {
  if (!listing) return std::nullopt;
  std::error_code ec;
  for (auto& it = *listing; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    const fs::path path = it->path();
    const std::string ext = path.extension().string();
    if (ext.size() < 2 || !utf8_is_valid(ext)) continue;
    const std::string lower = ascii_lowered(ext.substr(1));
    if (lower != "md" && lower != "mdc") continue;
    // Steps past the match before returning, or the next call would find the same file again.
    // `path` is a copy, so it outlives the step.
    it.increment(ec);
    return path;
  }
  return std::nullopt;
}

}  // namespace mossvane

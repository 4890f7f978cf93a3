#include "memory/guides.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::optional<Artifact> find_setup_bootstrap_artifact(const fs::path& root) {
  for (auto& artifact : load_artifacts(root)) {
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
    it.increment(ec);
    return path;
  }
  return std::nullopt;
}

std::string neutralize_untrusted_fences(std::string_view text) {
  std::string out(text);
  for (std::string_view fence : {kUntrustedBeginFence, kUntrustedEndFence}) {
    // "--- end untrusted content ---" becomes "[quoted: end untrusted content]".
    // The brackets cannot be part of a fence, so no fence can form across the
    // edge of a replacement and one pass leaves none behind.
    const std::string replacement = "[quoted: " + std::string(fence.substr(4, fence.size() - 8)) + "]";
    std::size_t at = 0;
    while ((at = out.find(fence, at)) != std::string::npos) {
      out.replace(at, fence.size(), replacement);
      at += replacement.size();
    }
  }
  return out;
}

void append_guide_section(std::string& prompt, std::string_view name, std::string_view body) {
  const std::string safe = neutralize_untrusted_fences(body);
  prompt += "\n\n## ";
  prompt += name;
  prompt += "\n";
  const std::size_t chars = utf8_count(safe);
  const std::size_t tokens = chars / 4 + (chars % 4 != 0 ? 1 : 0);
  if (tokens <= kGuideTokenBudget) {
    prompt += safe;
    return;
  }
  prompt += utf8_cut(safe, kGuideCharLimit);
  prompt += "\n\n\u2026(";
  prompt += name;
  prompt += " truncated to fit context \u2014 call `Read` for the full guide.)";
}

}  // namespace mossvane

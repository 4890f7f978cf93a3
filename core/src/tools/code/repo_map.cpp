/*
 * Turns the repository index into a text map in which files whose declared names occur in other
 * files come first. The tool body keeps the indexed files that have symbol lines, reads their
 * text, reduces the symbol lines to names and links a file to the files whose unique names it
 * mentions. A fixed number of rank passes over those links gives the order, and blocks are then
 * printed under a file limit and a size limit. Files are referred to by their position in one
 * candidates vector, so that vector must not be reordered or resized once links exist.
 */
#include "tools/code/repo_map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "tools/args.hpp"
#include "tools/code/code_text.hpp"
#include "tools/code/repo_index.hpp"
#include "tools/code/symbol_patterns.hpp"

namespace mossvane {
namespace fs = std::filesystem;

// kWalkCapNote is defined once, with the reading tools that share it.

namespace {

constexpr std::string_view kNoRepoSymbols =
    "RepoMap: no recognizable source symbols found. Try a different `path`, or use Glob/Grep.";
constexpr std::string_view kTruncatedNote =
    "\n…(truncated — narrow with `path`, or raise `max_files`/`max_chars`.)";
constexpr int kPasses = 12;
constexpr std::size_t kLinesPerFile = 15;

// `file` points into the RepoIndex local to the tool body, so a Candidate must not outlive it.
// `targets` holds positions in the candidates vector, without duplicates and without the candidate
// itself.
struct Candidate {
  const RepoIndexFile* file = nullptr;
  std::string text;
  std::vector<std::size_t> targets;
};

}  // namespace

const std::vector<std::string_view>& repo_map_keywords() {
  static const std::vector<std::string_view> words = {
      "pub",     "async",    "unsafe",    "extern",    "default", "fn",        "struct",    "enum",
      "trait",   "impl",     "mod",       "const",     "static",  "type",      "union",     "class",
      "def",     "function", "interface", "namespace", "module",  "record",    "fun",       "template",
      "typedef", "abstract", "final",     "sealed",    "private", "protected", "public",    "declare",
      "export",  "for",      "crate",     "super",     "self",    "mut",       "ref",       "where",
      "let",     "var",      "val",       "override",  "virtual", "inline",    "constexpr", "macro_rules",
  };
  return words;
}

// The length test drops "fn" before any lookup. Only the token is lowered, so the keyword list has
// to stay in lower case. The name is returned in its original spelling because it is later matched
// exactly against words in file text.
std::string repo_map_declared_name(std::string_view declaration_line) {
  const auto& keywords = repo_map_keywords();
  for (std::string_view token : identifier_tokens(declaration_line)) {
    if (token.size() < 3) continue;
    std::string lowered = ascii_lowered(token);
    if (std::find(keywords.begin(), keywords.end(), lowered) != keywords.end()) continue;
    return std::string(token);
  }
  return {};
}

ToolResult repo_map_tool(const Json& arguments, const ToolContext& context) {
  const fs::path& root = context.workspace_root;
  const std::atomic<bool>* cancel = context.cancel_flag.get();
  std::string path = arg_str(arguments, "path");
  fs::path scope = root;
  if (!path.empty()) {
    auto resolved = resolve_workspace_path(root, path);
    if (!resolved.has_value()) return ToolResult::failure(resolved.error().text());
    scope = resolved.value();
  }
  // Clamping also keeps negative values away from the casts to size_t below: `max_files` 0 or -5
  // becomes 1, `max_chars` 10 becomes 500.
  std::int64_t max_files = std::clamp<std::int64_t>(arg_int(arguments, "max_files", 60), 1, 400);
  std::int64_t max_chars = std::clamp<std::int64_t>(arg_int(arguments, "max_chars", 12000), 500, 100000);

  RepoIndex index = build_repo_index(scope, root, RepoIndexOptions{nullptr, cancel});
  if (index.cancelled) return ToolResult::failure(cancelled_tool_result());

  std::vector<Candidate> candidates;
  for (const RepoIndexFile& file : index.files) {
    if (!file.symbols.empty()) candidates.push_back(Candidate{&file, {}, {}});
  }
  const std::size_t n = candidates.size();
  if (n == 0) {
    std::string text(kNoRepoSymbols);
    // An empty result may only mean that the walk stopped early, so the reader is told.
    if (index.walk_capped) text += kWalkCapNote;
    return ToolResult::success(std::move(text));
  }

  for (Candidate& candidate : candidates) {
    if (cancel != nullptr && cancel->load()) return ToolResult::failure(cancelled_tool_result());
    auto resolved = resolve_workspace_path(root, candidate.file->rel);
    // A file that cannot be resolved or read keeps empty text. It stays in the map and can still
    // be linked to, but has no links of its own.
    if (!resolved.has_value()) continue;
    if (auto text = codetext::read_utf8_file(resolved.value())) candidate.text = std::move(*text);
  }

  // Declared names, then the names exactly one candidate declares.
  std::unordered_map<std::string, std::vector<std::size_t>> declaring;
  for (std::size_t i = 0; i < n; ++i) {
    for (const std::string& line : candidates[i].file->symbols) {
      std::string name = repo_map_declared_name(line);
      if (name.empty()) continue;
      auto& list = declaring[name];
      // A name declared twice in one file is recorded once, so overloads do not make it look
      // shared between files.
      if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
    }
  }
  // The keys are views of the strings owned by `declaring`, which must stay alive and unchanged
  // while this map is in use.
  std::unordered_map<std::string_view, std::size_t> unique;
  for (const auto& [name, list] : declaring) {
    if (list.size() == 1) unique.emplace(name, list.front());
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::unordered_set<std::size_t> seen;
    for (std::string_view word : identifier_tokens(candidates[i].text)) {
      auto it = unique.find(word);
      // Mentions of a file's own names give it no weight, and `seen` makes ten mentions of another
      // file count as one link.
      if (it == unique.end() || it->second == i) continue;
      if (seen.insert(it->second).second) candidates[i].targets.push_back(it->second);
    }
  }

  const float count = static_cast<float>(n);
  const float damping = 0.85f;
  const float teleport = 1.0f - damping;  // 0.14999998 in 32 bits
  std::vector<float> rank(n, 1.0f / count);
  for (int pass = 0; pass < kPasses; ++pass) {
    float dangling = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      if (candidates[i].targets.empty()) dangling += rank[i];
    }
    // Files without links spread their rank evenly, which keeps the total near 1. With three files
    // where two link to the first, ranks start at 0.333; this base is 0.85*0.333/3 + 0.15/3 =
    // 0.144, and the first file gains 2*0.283, reaching 0.711.
    std::vector<float> next(n, damping * dangling / count + teleport / count);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& targets = candidates[i].targets;
      if (targets.empty()) continue;
      float share = damping * rank[i] / static_cast<float>(targets.size());
      for (std::size_t t : targets) next[t] += share;
    }
    // Replacing the ranks only after the pass means that the shares above all come from the
    // previous pass.
    rank = std::move(next);
  }

  std::vector<std::size_t> order(n);
  std::vector<std::size_t> symbol_counts(n);
  std::vector<std::string> paths(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
    symbol_counts[i] = candidates[i].file->symbols.size();
    paths[i] = candidates[i].file->rel;
  }
  sort_repo_map_files(order, rank, symbol_counts, paths);
  std::size_t kept = std::min<std::size_t>(n, static_cast<std::size_t>(max_files));

  std::string out =
      fmt::format("Repo map — {} source file(s) with symbols (ranked by reference graph):\n", n);
  for (std::size_t k = 0; k < kept; ++k) {
    const RepoIndexFile& file = *candidates[order[k]].file;
    std::string block = "\n" + file.rel + "\n";
    // Lines beyond the limit are dropped without a note.
    for (std::size_t j = 0; j < file.symbols.size() && j < kLinesPerFile; ++j) {
      block += "  " + file.symbols[j] + "\n";
    }
    // A block goes in whole or not at all, and the first one that does not fit ends the map, even
    // if a later one is smaller. Sizes are in bytes and include the heading but not the note.
    if (out.size() + block.size() > static_cast<std::size_t>(max_chars)) {
      out += kTruncatedNote;
      return ToolResult::success(std::move(out));
    }
    out += block;
  }
  if (kept < n) out += kTruncatedNote;
  return ToolResult::success(std::move(out));
}

}  // namespace mossvane

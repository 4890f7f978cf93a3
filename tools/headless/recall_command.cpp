// One recall query from the command line.
#include "recall_command.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "brain/index.hpp"
#include "command_output.hpp"

namespace mossvane::headless {

const char* const kRecallUsage =
    "  recall      rank the memories (or artifacts) of a workspace brain for a query\n"
    "              recall --workspace DIR [--artifacts] [--limit N] QUERY\n"
    "              prints one JSON object a line per hit: id, scope, kind, tier, title,\n"
    "              heading, text, score and its parts, reasons and linked_from\n";

// Works in two steps on one index: the query first activates candidates, then those are ranked as
// memories or artifacts. Both steps must get the same index and query, since the second builds on
// the result of the first.
int run_recall_command(int argc, char** argv) {
  std::optional<std::filesystem::path> workspace;
  bool artifacts = false;
  // Used when --limit is absent; from_chars overwrites it otherwise.
  std::size_t limit = 10;
  std::optional<std::string> query;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--workspace") {
      if (i + 1 >= argc) return usage_error("recall", "--workspace needs a folder", kRecallUsage);
      workspace = std::filesystem::path(argv[++i]);
    } else if (arg == "--artifacts") {
      artifacts = true;
    } else if (arg == "--limit") {
      if (i + 1 >= argc) return usage_error("recall", "--limit needs a number", kRecallUsage);
      const std::string_view text = argv[++i];
      // from_chars takes neither a sign nor leading spaces for an unsigned value, so -1 and +5
      // fail, and a number too large for size_t sets ec. For 12x it succeeds but stops at the x,
      // which the end test catches.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
      if (ec != std::errc() || end != text.data() + text.size())
        return usage_error("recall", "--limit needs a number", kRecallUsage);
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      // Only words longer than two characters count as options, so a bare -- or a word with a
      // single dash is taken as the query.
      return usage_error("recall", "unknown option '" + std::string(arg) + "'", kRecallUsage);
    } else if (query) {
      // Catches a query typed without quotes: in `fix the build`, the second word ends up here.
      return usage_error("recall", "expected one QUERY (quote it)", kRecallUsage);
    } else {
      query = std::string(arg);
    }
  }
  if (!workspace) return usage_error("recall", "--workspace is required", kRecallUsage);
  if (!query) return usage_error("recall", "expected QUERY", kRecallUsage);

  std::error_code ec;
  std::filesystem::path root = std::filesystem::absolute(*workspace, ec);
  if (ec) root = *workspace;
  root = root.lexically_normal();
  // Normalising keeps a trailing slash, which leaves the filename empty; taking the parent turns
  // /p/ into /p, so both spellings open the index with the same root. For / the parent is / again,
  // so it stays as it is.
  if (root.has_filename() == false && root.has_parent_path()) root = root.parent_path();

  const std::shared_ptr<const RecallIndex> index = open_brain_index(root);
  const std::optional<RecallActivation> activation = activate_recall_candidates(*index, *query);
  // No activation counts as no hits: nothing is printed and the exit code is 0.
  if (!activation) return 0;
  const auto hits = rank_recall_results(*index, *activation, *query,
                                        artifacts ? RecallKind::Artifacts : RecallKind::Memories, limit);
  // Each hit is printed as its own JSON object, so the output can be read line by line and is
  // empty when nothing ranked.
  for (const RecallHit& hit : hits) {
    Json line = Json::object();
    line["id"] = hit.id;
    line["scope"] = hit.scope;
    line["kind"] = hit.kind;
    line["tier"] = hit.tier;
    line["title"] = hit.title;
    line["heading"] = json_text_or_null(hit.heading);
    line["text"] = hit.text;
    line["score"] = json_f32(hit.score);
    line["kw"] = json_f32(hit.kw);
    line["sparse"] = json_f32(hit.sparse);
    line["vector"] = json_f32(hit.vector);
    line["trail"] = json_f32(hit.trail);
    line["salience"] = json_f32(hit.salience);
    line["recency"] = json_f32(hit.recency);
    line["activation"] = json_f32(hit.activation);
    line["reasons"] = hit.reasons;
    line["linked_from"] = hit.linked_from;
    print_line(dump_json(line));
  }
  return 0;
}

}  // namespace mossvane::headless

/*
 * Sort keys and comparisons for lists shown in several places, along with the lookup of a tool's
 * stored result for a view binding. The comparisons rank by one coarse property first, such as
 * depth, label, model family or finished state, and fall back to comparing text by bytes. Nothing
 * is kept between calls; the one function with an effect writes into a map that the caller passes
 * in.
 */
#include "memory/ordering.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {

std::size_t path_depth(std::string_view path) {
  std::size_t depth = 0;
  std::size_t start = 0;
  // The bound includes size() so that text after the last slash is seen; setting start to end + 1
  // then ends the loop. Empty segments add nothing, so "/a//b/" counts 2.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) ++depth;
    start = end + 1;
  }
  return depth;
}

bool project_path_before(std::string_view a, std::string_view b) {
  const auto da = path_depth(a), db = path_depth(b);
  // Depth decides first, so "z" comes before "a/b".
  return da != db ? da < db : a < b;
}

std::tuple<int, std::size_t, std::string> project_document_key(std::string_view path,
                                                               std::string_view label) {
  int rank = 3;
  if (label == "top-level README") {
    rank = 0;
  } else if (label == "setup or onboarding instructions") {
    rank = 1;
  } else if (label == "project documentation") {
    rank = 2;
  }
  return {rank, path_depth(path), std::string(path)};
}

int xai_model_rank(std::string_view model_id) {
  const std::string id = ascii_lowered(model_id);
  const auto starts = [&](std::string_view p) { return id.rfind(p, 0) == 0; };
  // The first match wins, so the order of the tests is part of the ranking: "grok-build-composer"
  // gets 2, not 3.
  if (starts("grok-4.6")) return 0;
  if (starts("grok-4.5")) return 1;
  if (id == "grok-build" || starts("grok-build-")) return 2;
  if (id.find("composer") != std::string::npos) return 3;
  if (starts("grok-4.20")) return 4;
  // "grok-4" must match whole; as a prefix it would also catch unlisted ids such as "grok-4-x",
  // which now get 6.
  if (starts("grok-4.3") || id == "grok-4") return 5;
  return 6;
}

bool xai_model_before(std::string_view a, std::string_view b) {
  const int ra = xai_model_rank(a), rb = xai_model_rank(b);
  if (ra != rb) return ra < rb;
  return ascii_lowered(a) < ascii_lowered(b);
}

std::string mission_start_order_key(const std::string& created_at,
                                    const std::optional<std::string>& claimed_at) {
  return claimed_at ? *claimed_at : created_at;
}

bool maintenance_job_before(std::string_view status_a, std::string_view updated_a, std::string_view status_b,
                            std::string_view updated_b) {
  const auto finished = [](std::string_view s) { return s == "succeeded" || s == "failed"; };
  const bool fa = finished(status_a), fb = finished(status_b);
  // When just one of the two is finished, the other goes first whatever the times say.
  if (fa != fb) return !fa;
  return updated_a < updated_b;
}

std::string mcp_binding_key(std::string_view server, std::string_view tool, std::string_view binding) {
  std::string key(server);
  // The separator keeps the parts apart: without it, "ab" with "c" and "a" with "bc" would give
  // the same key.
  key += '\x1F';
  key += tool;
  key += '\x1F';
  key += binding;
  return key;
}

void mcp_binding_result(std::string_view server, std::string_view tool,
                        const std::map<std::string, std::string>& results,
                        std::map<std::string, std::string>& bindings, std::string_view binding_name) {
  const std::string name(trim_unicode(binding_name));
  if (name.empty()) return;
  const auto it = results.find(mcp_binding_key(server, tool, name));
  // An earlier value under the same name is overwritten, and a missing result cannot be told from
  // an empty one.
  bindings[name] = it == results.end() ? std::string() : it->second;
}

}  // namespace mossvane

// Ordering keys that several lists of the system share: project scan paths
// and documents, the xAI model list, missions on the start card, the brain
// maintenance job history, and the MCP result bindings of an extension view.
// Pure functions; texts compare by bytes. Any thread; nothing fails.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace mossvane {

// Non-empty segments of a "/"-separated path ("a/b/c" 3, "/a//b/" 2, "" 0).
std::size_t path_depth(std::string_view path);

// Plain relative paths: by depth, then by text.
bool project_path_before(std::string_view a, std::string_view b);

// (rank of the label, depth, path): "top-level README" 0, "setup or
// onboarding instructions" 1, "project documentation" 2, others 3.
std::tuple<int, std::size_t, std::string> project_document_key(std::string_view path, std::string_view label);

// 0 (best) to 6, on the ASCII-lower-cased id.
int xai_model_rank(std::string_view model_id);
// By rank, then by the lower-cased id.
bool xai_model_before(std::string_view a, std::string_view b);

// The claim time when the mission has a claim, else its creation time;
// missions sort by this key newest first.
std::string mission_start_order_key(const std::string& created_at,
                                    const std::optional<std::string>& claimed_at);
template <class Quest>
std::string mission_start_order_key(const Quest& quest) {
  return mission_start_order_key(quest.created_at, quest.claim
                                                       ? std::optional<std::string>(quest.claim->claimed_at)
                                                       : std::optional<std::string>());
}

// Unfinished jobs (status other than "succeeded" and "failed") before
// finished ones; then by updatedAt text. `status` is the stored spelling.
bool maintenance_job_before(std::string_view status_a, std::string_view updated_a, std::string_view status_b,
                            std::string_view updated_b);

// The results table's key of one binding: server, tool and binding name
// joined by U+001F.
std::string mcp_binding_key(std::string_view server, std::string_view tool, std::string_view binding);

// Records the trimmed binding name with its stored result (empty when
// missing) in `bindings`; an empty name records nothing.
void mcp_binding_result(std::string_view server, std::string_view tool,
                        const std::map<std::string, std::string>& results,
                        std::map<std::string, std::string>& bindings, std::string_view binding_name);

}  // namespace mossvane

/*
 * Answers a briefing request for one task and records what was recalled for it. The tool function
 * rejects an empty task, has `prepare_brief` build a brief from the state root, hands that brief
 * to `book_brief_use`, and then renders it. Booking returns nothing, so no result of it reaches
 * the answer.
 */
#include "prompt/prepare_tool.hpp"

#include "brain/memory_accounting.hpp"
#include "brain/memory_use.hpp"
#include "prompt/brief.hpp"
#include "sessions/run_perf.hpp"
#include "tools/mod.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Files away which memories and artifacts the briefing used.
void book_brief_use(const fs::path& root, const ToolContext& context, const prompt::ProjectBrief& brief,
                    const std::string& task) {
  std::vector<MemoryUsePair> pairs;
  std::vector<LiveRecallHit> trail;
  for (const prompt::BriefMemory& memory : brief.memories) {
    pairs.emplace_back(memory.origin, memory.id);
    trail.push_back(LiveRecallHit{memory.id, memory.via, memory.origin});
  }
  // Project memories alone feed the edges and the use event, while `mark_memories_used` gets the
  // pairs of every origin.
  const std::vector<std::string> project_ids = ids_for_store(pairs, MemoryStoreScope::Project);
  reinforce_memory_edges(root, project_ids);
  mark_memories_used(root, pairs);
  const std::optional<std::string> mission_id = session_claimed_mission_id(root, context.session_id);
  // The source name is fixed, so a call under the tool's other name is booked the same way.
  record_memory_use(root, MemoryUseKind::ExplicitRecall, project_ids, mission_id, task,
                    std::string("MossvanePrepare"));
  // The calls above run even when nothing was recalled; only the activity trail is skipped then.
  if (!trail.empty())
    append_live_recall_activity(root, LiveRecallSource::ToolCall, trail, context.session_id, mission_id);
  std::vector<std::string> artifact_ids;
  for (const prompt::BriefArtifact& artifact : brief.artifacts) artifact_ids.push_back(artifact.id);
  bump_artifact_usage(root, artifact_ids);
}

}  // namespace

ToolResult mossvane_prepare_tool(const Json& arguments, const ToolContext& context) {
  const std::string task = product_text(arguments, "task");
  // Checked before the brief is built, so a rejected call books nothing.
  if (task.empty()) return ToolResult::failure("MossvanePrepare: missing task");
  const fs::path& root = state_root(context);
  const prompt::ProjectBrief brief = prompt::prepare_brief(root, task, task, std::nullopt);
  book_brief_use(root, context, brief, task);
  std::string text = prompt::render_brief(brief);
  // The separator comes with the section, so an empty section leaves no trailing blank lines.
  if (std::string section = last_run_performance_section(root); !section.empty()) text += "\n\n" + section;
  return ToolResult::success(std::move(text));
}

void register_prepare_tool_body(ToolRegistry& registry) {
  (void)registry.register_body("MossvanePrepare", mossvane_prepare_tool);
}

}  // namespace mossvane

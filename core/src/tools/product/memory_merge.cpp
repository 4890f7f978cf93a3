// Folding one memory into another, and publishing staged team-brain content
// through git behind a permission the model cannot grant itself.
#include <algorithm>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/consolidate.hpp"
#include "brain/team_publish.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "store/brain_lock.hpp"
#include "tools/product/memory_texts.hpp"
#include "tools/product/memory_tools.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {

namespace fs = std::filesystem;

Result<MemoryRecord> merge_memories(const fs::path& root, std::string_view keeper_id,
                                    std::string_view loser_id, std::string_view merged_text) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string text(trim_unicode(merged_text));
  if (text.empty()) return fail_text("Merged text must not be empty.");
  if (keeper_id == loser_id) return fail_text("Cannot merge a memory into itself.");
  auto memories = load_project_memories(root);
  if (!memories) return memories.error();
  auto with_id = [&](std::string_view id) {
    return std::find_if(memories->begin(), memories->end(),
                        [&](const MemoryRecord& m) { return m.id == id; });
  };
  if (with_id(keeper_id) == memories->end())
    return fail_text(fmt::format("Keeper memory {} not found.", keeper_id));
  const auto loser = with_id(loser_id);
  if (loser == memories->end()) return fail_text(fmt::format("Loser memory {} not found.", loser_id));
  const std::vector<std::string> loser_tags = loser->tags;

  const std::string now = now_rfc3339();
  std::optional<MemoryRecord> keeper;
  for (MemoryRecord& m : *memories) {
    if (m.id == keeper_id) {
      m.text = text;
      m.summary = memory_summary_from_text(text);
      std::vector<std::string> tags = m.tags;
      tags.insert(tags.end(), loser_tags.begin(), loser_tags.end());
      m.tags = normalize_memory_tags(tags);
      if (std::find(m.supersedes.begin(), m.supersedes.end(), loser_id) == m.supersedes.end())
        m.supersedes.emplace_back(loser_id);
      if (m.mission_ownership) m.mission_ownership->retire_on_completion = false;
      m.updated_at = now;
      keeper = m;
    } else if (m.id == loser_id) {
      m.status = MemoryStatus::Archived;
      m.superseded_by = std::string(keeper_id);
      m.updated_at = now;
    }
  }
  if (Status saved = save_project_memories(root, *memories); !saved) return saved.error();
  (void)run_brain_consolidation(root);
  return take_merge_keeper(std::move(keeper));
}

ToolResult memory_merge_tool(const Json& arguments, const ToolContext& context) {
  const std::string keeper_id = product_text(arguments, "keeper_id");
  const std::string loser_id = product_text(arguments, "loser_id");
  auto keeper =
      merge_memories(state_root(context), keeper_id, loser_id, product_text(arguments, "merged_text"));
  if (!keeper) return ToolResult::failure(keeper.error().text());
  return ToolResult::success(fmt::format("Merged {} into {}; loser archived. Keeper now: \"{}\".", loser_id,
                                         keeper_id, first_chars(keeper->summary, 60)));
}

namespace {

// Whether this run may publish now: never in plan mode or under a
// restricted posture; then standing permission, or one operator grant
// taken here.
bool take_publication_right(const ToolContext& context, bool& grant_taken) {
  grant_taken = false;
  if (context.plan_mode) return false;
  if (context.tool_posture && *context.tool_posture != ToolPosture::Full) return false;
  if (context.team_publication_permitted) return true;
  if (!context.team_publish_grant) return false;
  bool expected = true;
  grant_taken = context.team_publish_grant->compare_exchange_strong(expected, false);
  return grant_taken;
}

}  // namespace

ToolResult memory_publish_team_tool(const Json& arguments, const ToolContext& context) {
  const fs::path& root = state_root(context);
  std::vector<std::string> ids = product_text_list(arguments, "ids");
  if (std::string id = product_text(arguments, "id"); !id.empty()) ids.push_back(std::move(id));
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  bool push = true;
  if (arguments.is_object()) {
    auto it = arguments.find("push");
    if (it != arguments.end() && it->is_boolean()) push = it->get<bool>();
  }

  auto outbox = load_team_outbox(root);
  if (!outbox) return ToolResult::failure(outbox.error().text());
  std::string preview;
  if (!ids.empty()) {
    preview = join_strings(ids, ", ");
  } else {
    std::vector<std::string> items;
    for (const TeamPublicationProposal& p : outbox->proposals)
      items.push_back(fmt::format("{} ({})", p.id, p.rel_path));
    preview = items.empty() ? std::string("outbox is empty") : join_strings(items, ", ");
  }
  if (!product_flag(arguments, "confirm"))
    return ToolResult::success(
        fmt::format("Team publication preview (no Git state changed): {}. Call MemoryPublishTeam with "
                    "confirm:true to publish "
                    "exact outbox content. Unrelated team files, staged operator work, and non-team branch "
                    "commits are never "
                    "included.",
                    preview));

  bool grant_taken = false;
  if (!take_publication_right(context, grant_taken))
    return ToolResult::failure(
        "MemoryPublishTeam: publication requires standing team-publication permission or a trusted one-shot "
        "grant "
        "minted at an operator-facing boundary. Model JSON cannot authorize this. Content remains staged in "
        "the "
        "private outbox.");
  std::optional<std::vector<std::string>> selection;
  if (!ids.empty()) selection = ids;
  auto published = publish_team_brain(root, selection, push);
  if (!published) return ToolResult::failure(published.error().text());
  if (grant_taken && published->shared == 0 && !published->pushed) context.team_publish_grant->store(true);
  return ToolResult::success(
      fmt::format("{} Exact-content publication does not include unrelated outbox items, operator staging, "
                  "or non-team branch "
                  "history.",
                  published->message));
}

}  // namespace mossvane

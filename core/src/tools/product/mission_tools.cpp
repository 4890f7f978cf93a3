/*
 * Answers mission tool calls: a handler works out which mission is meant, passes the change to the
 * store operations and words the outcome for the model. Claim, checkpoint, to-do, block and
 * release fall back to the session's claimed mission when the call names none; resume and abort do
 * not, and resume offers a search instead. Records live under state_root(context), which can
 * differ from the folder the run works in, and that difference makes blocking stricter and
 * releasing unavailable. Target errors are returned before a handler writes.
 */
#include "tools/product/mission_tools.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "tools/product/mission_briefs.hpp"
#include "tools/product/mission_detail.hpp"
#include "tools/product/mission_state.hpp"
#include "tools/product/mission_texts.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {
namespace {

// Tried in this order, so with several bad keys the first one here supplies the error text.
constexpr const char* kTargetKeys[] = {"mission_id", "missionId", "id"};

// Who a claim is recorded for; claim, resume and abort build it the same way, so they agree on the
// session name.
struct ClaimIdentity {
  std::string session;
  std::string agent_id;
  std::string agent_name;
};

ClaimIdentity claim_identity(const ToolContext& context) {
  return ClaimIdentity{context.session_id.empty() ? "ses-live" : context.session_id,
                       context.agent_id.empty() ? "operator" : context.agent_id,
                       context.agent_name.empty() ? "Operator" : context.agent_name};
}

// Missing and empty text both become none, which the store operations read as "not given" and
// answer by keeping what is stored.
std::optional<std::string> optional_text(const Json& arguments, std::string_view key) {
  std::string text = product_text(arguments, key);
  if (text.empty()) return std::nullopt;
  return text;
}

// The call's mission, or the tool's "no mission is claimed" refusal.
Result<std::string> claimed_target(const ToolContext& context, const Json& arguments, std::string_view tool) {
  // Two layers of failure: the outer result fails for a bad explicit target, the inner optional is
  // empty when no target was named and no claim was found.
  Result<std::optional<std::string>> target = resolve_target_mission(context, arguments);
  if (!target) return std::move(target).error();
  if (!*target) return fail_text(fmt::format("{}: no mission is claimed for this session.", tool));
  return **target;
}

}  // namespace

Result<std::optional<std::string>> resolve_explicit_mission(const std::filesystem::path& root,
                                                            const Json& arguments) {
  std::optional<std::string> explicit_id;
  // Arguments that are not an object name no mission, which is not an error; the caller decides
  // whether it can go on.
  if (!arguments.is_object()) return explicit_id;
  for (const char* key : kTargetKeys) {
    auto it = arguments.find(key);
    if (it == arguments.end()) continue;
    // A value that is not a string, null included, becomes an empty view and gets the same refusal
    // as a blank one. A key that is present but unusable must not pass for an absent one, or the
    // call would land on the claimed mission instead.
    const std::string_view value =
        it->is_string() ? trim_unicode(it->get_ref<const std::string&>()) : std::string_view();
    if (value.empty())
      return fail_text(fmt::format("Invalid explicit mission target `{}`: expected a nonempty string.", key));
    Result<Quest> found = find_mission(root, value);
    if (!found)
      return fail_text(
          fmt::format("Explicit mission target '{}' not found or ambiguous; no fallback was used.", value));
    // Compares the full ids found, not the texts given, so a unique prefix under one key and the
    // full id under another agree.
    if (explicit_id && *explicit_id != found->id)
      return fail_text("Conflicting explicit mission targets; no fallback was used.");
    explicit_id = found->id;
  }
  return explicit_id;
}

Result<std::optional<std::string>> resolve_target_mission(const ToolContext& context, const Json& arguments) {
  const std::filesystem::path& root = state_root(context);
  Result<std::optional<std::string>> explicit_id = resolve_explicit_mission(root, arguments);
  // Returns early on an error, on a named mission, or when there is no session to look a claim up
  // by. An error must not reach the claim lookup below, which could pick a mission the caller did
  // not mean.
  if (!explicit_id || *explicit_id || context.session_id.empty()) return explicit_id;
  if (std::optional<Quest> claimed = find_session_claimed_mission(root, context.session_id))
    return std::optional<std::string>(claimed->id);
  return std::optional<std::string>();
}

ToolResult mission_claim_tool(const Json& arguments, const ToolContext& context) {
  const ClaimIdentity who = claim_identity(context);
  // Stays 0 when the key is absent or its value is not an unsigned number, for instance text or a
  // fraction.
  std::uint64_t ttl = 0;
  if (arguments.is_object()) {
    if (auto it = arguments.find("ttl_secs"); it != arguments.end()) {
      // A negative lease is passed on as the store's default, like 0.
      if (it->is_number_unsigned()) ttl = it->get<std::uint64_t>();
    }
  }
  // Without an explicit id this finds the mission the session already holds, so such a call claims
  // the same mission again.
  Result<std::optional<std::string>> target = resolve_target_mission(context, arguments);
  if (!target) return product_failure(target.error());
  if (!*target) return ToolResult::failure("MissionClaim: mission '' not found and no mission is claimed.");
  const std::filesystem::path& root = state_root(context);
  Result<Quest> claimed = claim_mission(root, **target, who.session, who.agent_id, who.agent_name, ttl,
                                        product_flag(arguments, "force"));
  if (!claimed) return product_failure(claimed.error());
  // Read after the claim, so the report shows the mission as claimed. If the details cannot be
  // loaded the answer is still a success, since the claim is already stored.
  if (std::optional<MissionDetail> detail = load_mission_detail(root, claimed->id))
    return ToolResult::success(
        fmt::format("Claimed mission {}.\n\n{}", claimed->id, format_mission_report(*detail)));
  return ToolResult::success(fmt::format("Claimed mission {}.", claimed->id));
}

ToolResult mission_resume_tool(const Json& arguments, const ToolContext& context) {
  const ClaimIdentity who = claim_identity(context);
  const std::filesystem::path& root = state_root(context);
  // The session's own claim is left out on purpose: a call without an id goes on to the search
  // below.
  Result<std::optional<std::string>> target = resolve_explicit_mission(root, arguments);
  if (!target) return product_failure(target.error());
  if (*target) {
    // The last argument forces the claim, so naming a mission takes it over even from another
    // session that still holds it.
    Result<Quest> claimed =
        claim_mission(root, **target, who.session, who.agent_id, who.agent_name, kDefaultLeaseSecs, true);
    if (!claimed) return product_failure(claimed.error());
    return ToolResult::success(fmt::format("Resumed mission {}.\n\n{}", claimed->id,
                                           mission_capsule_text(root, claimed->id).value_or("")));
  }
  // The search claims nothing. It lists candidates, and a second call with a mission_id does the
  // resuming.
  const std::string query = product_text(arguments, "query");
  if (query.empty())
    return ToolResult::failure("MissionResume: provide a `query` (what to resume) or a `mission_id`.");
  const std::vector<RankedMission> matches = rank_missions_by_meaning(root, query);
  // Finding nothing is a valid answer, not a failed call.
  if (matches.empty()) return ToolResult::success("No missions match that — nothing to resume.");
  std::string out =
      "Matching missions (name the right one to the operator, then call MissionResume again with its "
      "mission_id):\n";
  for (const RankedMission& match : matches) {
    // Twelve characters cover "qst_" and eight more, such as "qst_aaaaaaaa". The model can send
    // that back as the mission_id, because a unique prefix is accepted.
    const Quest& q = match.quest;
    out += fmt::format("\n- [{}] {} ({}) — match {:.2f}", utf8_cut(q.id, 12), q.name,
                       board_column_label(mission_board_column(q)), match.score);
    if (q.next_action) {
      if (const std::string_view next = trim_unicode(*q.next_action); !next.empty())
        out += fmt::format("\n    next: {}", next);
    }
  }
  return ToolResult::success(std::move(out));
}

// The summary, next action and evidence are passed on without checks here; a refusal by
// checkpoint_mission becomes the tool's failure text.
ToolResult mission_checkpoint_tool(const Json& arguments, const ToolContext& context) {
  Result<std::string> id = claimed_target(context, arguments, "MissionCheckpoint");
  if (!id) return product_failure(id.error());
  Status recorded =
      checkpoint_mission(state_root(context), *id, product_text(arguments, "summary"),
                         optional_text(arguments, "next_action"), product_text_list(arguments, "evidence"));
  if (!recorded) return product_failure(recorded.error());
  return ToolResult::success(fmt::format("Checkpoint recorded on mission {}.", *id));
}

ToolResult mission_todos_tool(const Json& arguments, const ToolContext& context) {
  Result<std::string> id = claimed_target(context, arguments, "MissionTodos");
  if (!id) return product_failure(id.error());
  const std::filesystem::path& root = state_root(context);
  const std::vector<TodoItem> todos = parse_todo_list(arguments);
  const std::optional<std::string> title = optional_text(arguments, "title");
  // This copy serves the duplicate test alone; set_mission_todos reads the mission again under the
  // lock before it writes.
  const std::vector<Quest> quests = list_quests(root);
  auto quest = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == *id; });
  if (quest == quests.end()) return ToolResult::failure(fmt::format("Mission not found: {}", *id));
  // The stored name went through the same shortening, so the new title must too. An 80-character
  // title is stored as 58 characters and "..", and the raw text would differ from that on each
  // repeat.
  const bool same_title = !title || normalise_mission_title(*title) == quest->name;
  // An Assigned mission is written even when list and title are unchanged, because that write is
  // what moves it to In progress.
  if (same_title && todo_lists_equal(todos, quest->todos) &&
      mission_board_column(*quest) != BoardColumn::Assigned)
    return ToolResult::success(fmt::format("{} Mission {}.", kTodosDuplicatePrefix, *id));
  if (Status saved = set_mission_todos(root, *id, todos, title); !saved)
    return product_failure(saved.error());
  if (title) {
    return ToolResult::success(fmt::format(
        "To-do list updated ({} step(s)) on mission {} and title set to '{}'.", todos.size(), *id, *title));
  }
  return ToolResult::success(
      fmt::format("To-do list updated ({} step(s)) on mission {}.", todos.size(), *id));
}

ToolResult mission_block_tool(const Json& arguments, const ToolContext& context) {
  Result<std::string> id = claimed_target(context, arguments, "MissionBlock");
  if (!id) return product_failure(id.error());
  const std::filesystem::path& root = state_root(context);
  const std::string reason = product_text(arguments, "reason");
  // Applies to runs in a separate folder and to campaign missions. Elsewhere block_mission's
  // demand for a nonblank reason is the remaining test.
  if (is_governed_mission_run(context, root, *id) && !is_operator_gate_reason(reason)) {
    return ToolResult::failure(
        "MissionBlock refused — that reason is self-healable, not an operator gate. Keep working in THIS "
        "run: "
        "fix the verify/fmt/todos, retry, take another path, or Handoff. MissionBlock is only for "
        "credentials, "
        "an unavailable model, money/irreversible work, or a product decision only the operator can make. "
        "Reason was: " +
        reason);
  }
  if (Status blocked = block_mission(root, *id, reason, optional_text(arguments, "blocked_on")); !blocked)
    return product_failure(blocked.error());
  return ToolResult::success(fmt::format("Blocker recorded; mission {} moved to Blocked.", *id));
}

ToolResult mission_release_tool(const Json& arguments, const ToolContext& context) {
  const std::filesystem::path& root = state_root(context);
  // Tested before the target is resolved, so a worktree run gets this explanation even when it has
  // no claim. Campaign membership is not looked at here, unlike in the block tool.
  if (!same_path(context.workspace_root, root)) {
    return ToolResult::failure(
        "MissionRelease is not available in an autonomous campaign mission run — it runs in an isolated "
        "worktree with no later wakeup and no next agent to take a released claim. Finish the mission in "
        "THIS "
        "run: run its verification gate and call MissionComplete, or call MissionBlock with the reason if "
        "you "
        "are genuinely stuck.");
  }
  Result<std::string> id = claimed_target(context, arguments, "MissionRelease");
  if (!id) return product_failure(id.error());
  if (Status released = release_mission(root, *id, optional_text(arguments, "next_action"),
                                        optional_text(arguments, "summary"));
      !released)
    return product_failure(released.error());
  return ToolResult::success(
      fmt::format("Released the claim with a next action; mission {} is open for the next agent.", *id));
}

ToolResult mission_abort_tool(const Json& arguments, const ToolContext& context) {
  const std::filesystem::path& root = state_root(context);
  // An explicit id is required even when the session holds a claim, so a call that leaves it out
  // cannot abort the mission being worked on.
  Result<std::optional<std::string>> target = resolve_explicit_mission(root, arguments);
  if (!target) return product_failure(target.error());
  if (!*target) return ToolResult::failure("MissionAbort: 'mission_id' is required.");
  Result<std::string> reply =
      abort_leftover_mission(root, **target, product_text(arguments, "reason"),
                             claim_identity(context).session, product_flag(arguments, "force"));
  if (!reply) return product_failure(reply.error());
  return ToolResult::success(std::move(*reply));
}

}  // namespace mossvane

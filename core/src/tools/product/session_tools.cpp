// Background dispatch, deferred tool loading and repository cloning.
#include "tools/product/session_tools.hpp"

#include <fmt/format.h>

#include "base/cancel_watch.hpp"
#include "git/clone.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/product/install_approval.hpp"
#include "tools/product/mission_briefs.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {

// clang-format off
// One text, as the model has always read it: each gap is a run of 17 spaces.
const std::string_view kDeferredToolsUnlockedText =
    "Deferred tools unlocked for this run: mission management (MissionScan,"
    "                 MissionClaim, MissionResume, MissionCheckpoint, MissionTodos, MissionBlock,"
    "                 MissionRelease, MissionComplete, MissionAbort), campaigns (CampaignDraft, CampaignPlan,"
    "                 CampaignStatus, CampaignPromote, CampaignReviewComplete, CampaignAbort), MCP admin (McpProbe, McpAdd, McpList,"
    "                 McpEnable, McpDisable, McpRemove), automations (AutomationCreate, AutomationList),"
    "                 project timeline (ProjectEvents, WikiAppendLog), repository cloning (CloneRepo),"
    "                 memory maintenance"
    "                 (MemoryReviewCandidates, MemoryScorecard, MemoryArchive, MemoryRestore, MemoryPromoteGlobal, MemoryPromoteTeam, MemoryPublishTeam,"
    "                 MemorySupersede, MemoryMerge, SkillDeprecate, SkillPromoteTeam, SkillPreview, SkillInstall),"
    "                 and live UI tutorials (ShowCoachMark, StartGuide, StartTour, DismissGuide). Their full schemas are"
    "                 now available \u2014 call the unlocked tool immediately.";
// clang-format on

ToolResult dispatch_tool(const Json& arguments, const ToolContext& context) {
  // The text is trimmed, so a task of white space alone is refused as missing.
  const std::string task = product_text(arguments, "task");
  if (task.empty()) return ToolResult::failure("Dispatch: missing task");
  // The pending mission is looked up only under the guard, and before the slot is checked, so its
  // refusal is given even where no console could run the task.
  if (context.conductor_guard) {
    if (std::optional<PendingConductorMission> pending = conductor_pending_dispatch(state_root(context)))
      return ToolResult::failure(conductor_dispatch_refusal(*pending));
  }
  // Nothing would run the task: a success here would have the model wait
  // for a result that never comes.
  if (!context.dispatch_slot)
    return ToolResult::failure("Dispatch is only available in the desktop console (no target here).");
  const std::string specialist = product_text(arguments, "specialist");
  // The specialist may be empty, and the request carries it that way; only the answer below puts
  // "a specialist" in its place.
  context.dispatch_slot->set(DispatchRequest{specialist, task});
  return ToolResult::success(fmt::format(
      "Dispatched to {}. It's running in the background; its result will fold back into the console when it "
      "finishes. You can keep working or wrap up.",
      specialist.empty() ? std::string("a specialist") : specialist));
}

ToolResult load_tools_tool(const Json&, const ToolContext& context) {
  if (!context.deferred_unlocked) return ToolResult::failure(std::string(kLoadToolsWithoutRunText));
  // `exchange` sets the flag and reads its old value in one step, so of two calls made at once
  // just one gets the full list.
  const bool was_unlocked = context.deferred_unlocked->exchange(true);
  return ToolResult::success(
      std::string(was_unlocked ? kDeferredToolsAlreadyUnlockedText : kDeferredToolsUnlockedText));
}

// The arguments are checked first, then the approval is taken, then git runs. A malformed call is
// thus answered without touching an approval, and nothing is fetched before one is found.
ToolResult clone_repo_tool(const Json& arguments, const ToolContext& context) {
  const std::string url = product_text(arguments, "url");
  if (url.empty()) return ToolResult::failure("CloneRepo: missing url");
  const std::string dest = product_text(arguments, "dest");
  if (dest.empty()) return ToolResult::failure("CloneRepo: missing dest");
  // Only a leading slash counts as absolute: "~/work" is refused, as nothing here expands it. The
  // refusal quotes `dest` as JSON, and the `replace` handler keeps bytes that are not valid UTF-8
  // from making `dump` throw.
  if (!dest.starts_with('/'))
    return ToolResult::failure(
        fmt::format("CloneRepo: dest must be an absolute path (got {}). Use e.g. /path/to/repo.",
                    Json(dest).dump(-1, ' ', false, Json::error_handler_t::replace)));
  if (!take_app_tool_approval(context, "CloneRepo"))
    return ToolResult::failure(install_approval_refusal("CloneRepo", "Nothing was cloned."));
  // The watch has to outlive the clone, which holds its token, so it is a named local and not a
  // temporary.
  const CancelWatch cancel(context.cancel_flag);
  // A failed or cancelled clone returns here, before the slot is set, so the desktop is not asked
  // to open it.
  if (Status cloned = clone_repository(url, dest, cancel.token()); !cloned)
    return ToolResult::failure(cloned.error().text());
  // Unlike in `dispatch_tool`, a missing slot is no failure: the repository is already on disk and
  // only the opening is left out.
  if (!context.open_workspace_slot)
    return ToolResult::success(
        fmt::format("Cloned {} into {} (no desktop to open it in this context).", url, dest));
  context.open_workspace_slot->set(std::filesystem::path(dest));
  return ToolResult::success(fmt::format("Cloned {} into {}. Opening it in Mossvane now.", url, dest));
}

}  // namespace mossvane

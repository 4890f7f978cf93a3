/*
 * Picks the approval question for a tool by its exact name, judges the answer, and keeps approvals
 * in a process-wide set until the tool uses them. An approving answer adds an entry made of run
 * id, call id and tool name; taking it removes that same entry. The grant must therefore come
 * before the take, and all three parts must match.
 */
#include "tools/app/app_approval.hpp"

#include <mutex>
#include <set>
#include <tuple>

#include "tools/app/app_tools.hpp"
#include "tools/app/restart.hpp"
#include "tools/product/automation_tools.hpp"
#include "tools/product/install_approval.hpp"

namespace mossvane {

namespace {

using GrantKey = std::tuple<std::string, std::string, std::string>;  // run id, call id, tool

std::mutex g_grants_mutex;
// The caller must hold g_grants_mutex. The set is never destroyed, so threads still running at
// process exit can use it.
std::set<GrantKey>& grants() {
  static std::set<GrantKey>* set = new std::set<GrantKey>();  // lives for the whole process
  return *set;
}

// Gives the empty string both when the context carries no call id slot and when that slot is
// unset.
std::string current_call(const ToolContext& context) {
  if (!context.current_call_id) return {};
  return context.current_call_id->get().value_or(std::string());
}

}  // namespace

// Keep these names in step with accept_app_tool_answer: a tool asked about here but unknown there
// can never be approved.
std::optional<ToolApprovalQuestion> app_tool_approval_question(std::string_view canonical_name,
                                                               const Json& arguments,
                                                               const ToolContext& context,
                                                               std::string_view call_id) {
  if (canonical_name == "RestartMossvane") return restart_approval_question(arguments, context, call_id);
  if (canonical_name == "OpenProject") return open_project_approval_question(arguments, context, call_id);
  if (canonical_name == "AutomationCreate") return automation_approval_question(arguments, call_id);
  if (canonical_name == "CloneRepo") return clone_approval_question(arguments, call_id);
  if (canonical_name == "SkillInstall") return skill_install_approval_question(arguments, context, call_id);
  if (canonical_name == "ExtCreate") return ext_create_approval_question(arguments, context, call_id);
  if (canonical_name == "ExtInstall") return ext_install_approval_question(arguments, context, call_id);
  return std::nullopt;
}

bool accept_app_tool_answer(std::string_view canonical_name, const Json& arguments,
                            const ToolContext& context, std::string_view call_id, std::string_view answer) {
  bool approved = false;
  if (canonical_name == "RestartMossvane") {
    approved = accept_restart_answer(arguments, context, answer);
  } else if (canonical_name == "OpenProject" || canonical_name == "AutomationCreate" ||
             canonical_name == "CloneRepo" || canonical_name == "SkillInstall" ||
             canonical_name == "ExtCreate" || canonical_name == "ExtInstall") {
    // The match is case-sensitive and finds the word anywhere in the answer, so a refusing option
    // must not contain it.
    approved = answer.find("Allow") != std::string_view::npos;
  }
  if (approved) grant_app_tool_approval(context, call_id, canonical_name);
  return approved;
}

void grant_app_tool_approval(const ToolContext& context, std::string_view call_id,
                             std::string_view canonical_name) {
  std::lock_guard lock(g_grants_mutex);
  // The call id comes from the parameter, not from the context. It must equal the id the context
  // reports when the tool takes the grant. Granting twice before a take still leaves one entry.
  grants().emplace(context.run_id, std::string(call_id), std::string(canonical_name));
}

bool take_app_tool_approval(const ToolContext& context, std::string_view canonical_name) {
  const std::string call_id = current_call(context);
  // Without a call id the approval cannot be tied to one call, so the answer is no.
  if (call_id.empty()) return false;
  std::lock_guard lock(g_grants_mutex);
  // Erasing is both the test and the use: the count is 1 the first time and 0 after that, and the
  // lock keeps two threads from both getting 1.
  return grants().erase(GrantKey{context.run_id, call_id, std::string(canonical_name)}) > 0;
}

}  // namespace mossvane

/*
 * One call goes through fixed stages: resolve the mission, check the mode, store the given command
 * as the mission's gate, then run commands and join their reports under one verdict. Register mode
 * leaves after the store step. What runs is the given command or, without one, the commands
 * registered for the mission. Errors before the run end the call as failed results, while a
 * failing command still gives a successful result whose text says FAILED.
 */
#include "tools/verify/verify_tool.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/json_args.hpp"
#include "base/utf8.hpp"
#include "brain/mission_checks.hpp"
#include "brain/missions.hpp"
#include "store/brain_lock.hpp"
#include "tools/mod.hpp"
#include "tools/product/mission_tools.hpp"
#include "tools/product/verification.hpp"

namespace mossvane {
namespace {

constexpr std::string_view kModeError = "Verify: mode must be 'run' or 'register'.";
constexpr std::string_view kRegisterNeeds =
    "Verify register mode requires a nonempty command and a resolvable mission (explicit mission_id or this "
    "session's fresh claim). Nothing was registered or executed.";
constexpr std::string_view kFailedHeader =
    "Verification FAILED — fix the issues below; the mission can't be completed until every check "
    "passes.\n\n";
// The three verdict headers end in a blank line because the body is appended straight after them.
constexpr std::string_view kPassedMissionHeader =
    "All verification checks PASSED — this is an optional intermediate run. MissionComplete still freshly "
    "executes the current gate; this result is not cached as acceptance.\n\n";
constexpr std::string_view kPassedHeader = "Verification PASSED.\n\n";

// Replaces every command step with the one given (other steps keep their
// order) and saves, all under the brain write lock.
Status register_command(const std::filesystem::path& root, const std::string& mission_id,
                        const std::string& command) {
  // The guard lives until the function returns, so the mission read below is still current when it
  // is written back.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  Result<Quest> found = find_mission(root, mission_id);
  if (!found) return found.error();
  Quest quest = std::move(*found);
  // The kind is matched without regard to case, so `Command` and `COMMAND` steps go too. The new
  // step lands at the end: command, manual becomes manual, command.
  std::erase_if(quest.verification_plan,
                [](const VerificationStep& step) { return ascii_iequal(step.kind, "command"); });
  quest.verification_plan.push_back(VerificationStep{"command", command});
  return upsert_mission(root, quest);
}

std::string trimmed_end(std::string text) {
  const std::size_t keep = text.find_last_not_of(" \t\r\n\f\v");
  // `keep` is the index of the last character to stay: "ab\n\n" gives 1, and erasing starts at 2.
  // Text that is all white space becomes empty.
  text.erase(keep == std::string::npos ? 0 : keep + 1);
  return text;
}

}  // namespace

ToolResult verify_tool(const Json& arguments, const ToolContext& context) {
  // There are three outcomes: an error, which ends the call before anything is stored or run; no
  // mission, which is allowed in run mode; or a mission id.
  Result<std::optional<std::string>> target = resolve_target_mission(context, arguments);
  if (!target) return ToolResult::failure(target.error().text());
  const std::optional<std::string>& mission = *target;
  // After trimming, a blank command counts the same as a missing one in every test below.
  const std::string command(trim_unicode(arg_str(arguments, "command")));

  bool register_mode = false;
  if (arguments.is_object()) {
    if (auto it = arguments.find("mode"); it != arguments.end()) {
      if (it->is_string() && it->get_ref<const std::string&>() == "register") {
        register_mode = true;
      } else if (!(it->is_string() && it->get_ref<const std::string&>() == "run")) {
        // Only a missing `mode` defaults to run. A null, a number or a different case such as
        // "RUN" is refused.
        return ToolResult::failure(std::string(kModeError));
      }
    }
  }
  // Past this check, register mode has both a command and a mission, so it must enter the block
  // below and return there without running anything.
  if (register_mode && (command.empty() || !mission)) return ToolResult::failure(std::string(kRegisterNeeds));

  // Registration comes first, so a run that registers a command leaves it
  // registered whatever the verdict.
  if (!command.empty() && mission) {
    // A failed save also stops the run, so a verdict is never given for a gate that was not
    // stored.
    if (Status saved = register_command(state_root(context), *mission, command); !saved)
      return ToolResult::failure(saved.error().text());
    if (register_mode) {
      return ToolResult::success(
          fmt::format("Mission {}.\nVerification gate registered (replaced): {}\nNot executed; no PASS "
                      "evidence recorded. "
                      "When ready, call MissionComplete to freshly execute the current gate and enforce "
                      "completion hooks. "
                      "Use Verify mode:'run' only for an optional intermediate check.",
                      *mission, command));
    }
  }

  std::vector<std::string> commands;
  // A given command runs alone. When there is a mission, its earlier command steps have just been
  // replaced by this one.
  if (!command.empty()) {
    commands.push_back(command);
  } else if (mission) {
    commands = mission_verify_commands(state_root(context), *mission);
  }
  const std::string mission_line = mission ? fmt::format("Mission {}.\n", *mission) : std::string();
  if (commands.empty()) {
    return ToolResult::success(mission_line +
                               "No verification command to run. Pass a `command` (e.g. \"cargo test\") to "
                               "register this mission's executable Definition-of-Done, or add one to the "
                               "mission's verification plan.");
  }

  std::string body = mission ? mission_line + "\n" : std::string();
  bool all_passed = true;
  for (const std::string& each : commands) {
    const VerificationOutcome outcome = run_verification_command(
        context.workspace_root, each, kVerifyCommandTimeout, context.sandbox_mode, context.cancel_flag.get());
    // The loop does not stop at a failure, so the answer holds a report for each command and one
    // failure decides the verdict.
    all_passed = all_passed && outcome.passed;
    body += verification_report(each, outcome);
    body += "\n\n";
  }
  // Failure is tested first, so a failed run gets the same header with or without a mission.
  const std::string_view header = !all_passed ? kFailedHeader
                                  : mission   ? kPassedMissionHeader
                                              : kPassedHeader;
  // Trimming drops the blank line that the loop leaves after the last report.
  return ToolResult::success(trimmed_end(std::string(header) + body));
}

void register_verify_tool_body(ToolRegistry& registry) {
  (void)registry.register_body("Verify", verify_tool);
}

}  // namespace mossvane

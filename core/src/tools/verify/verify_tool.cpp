#include "tools/verify/verify_tool.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/json_args.hpp"
#include "base/utf8.hpp"
#include "brain/missions.hpp"
#include "store/brain_lock.hpp"
#include "tools/mod.hpp"
#include "tools/shell/shell_output.hpp"
#include "tools/shell/shell_spawn.hpp"

namespace mossvane {
namespace {

constexpr std::string_view kModeError = "Verify: mode must be 'run' or 'register'.";
constexpr std::string_view kRegisterNeeds =
    "Verify register mode requires a nonempty command and a resolvable mission (explicit mission_id or this "
    "session's fresh claim). Nothing was registered or executed.";
constexpr std::string_view kFailedHeader =
    "Verification FAILED — fix the issues below; the mission can't be completed until every check "
    "passes.\n\n";
constexpr std::string_view kPassedMissionHeader =
    "All verification checks PASSED — this is an optional intermediate run. MissionComplete still freshly "
    "executes the current gate; this result is not cached as acceptance.\n\n";
constexpr std::string_view kPassedHeader = "Verification PASSED.\n\n";

constexpr std::size_t kPassTailLines = 12;
constexpr std::size_t kFailSectionLines = 40;

// Replaces every command step with the one given (other steps keep their
// order) and saves, all under the brain write lock.
Status register_command(const std::filesystem::path& root, const std::string& mission_id,
                        const std::string& command) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  Result<Quest> found = find_mission(root, mission_id);
  if (!found) return found.error();
  Quest quest = std::move(*found);
  std::erase_if(quest.verification_plan,
                [](const VerificationStep& step) { return ascii_iequal(step.kind, "command"); });
  quest.verification_plan.push_back(VerificationStep{"command", command});
  return upsert_mission(root, quest);
}

std::string trimmed_end(std::string text) {
  const std::size_t keep = text.find_last_not_of(" \t\r\n\f\v");
  text.erase(keep == std::string::npos ? 0 : keep + 1);
  return text;
}

}  // namespace

Result<std::optional<std::string>> resolve_target_mission(const ToolContext& context, const Json& arguments) {
  const std::filesystem::path& root = state_root(context);
  std::optional<std::string> explicit_id;
  if (arguments.is_object()) {
    for (const char* key : {"mission_id", "missionId", "id"}) {
      auto it = arguments.find(key);
      if (it == arguments.end()) continue;
      const std::string_view value =
          it->is_string() ? trim_unicode(it->get_ref<const std::string&>()) : std::string_view();
      if (value.empty()) {
        return fail_text(
            fmt::format("Invalid explicit mission target `{}`: expected a nonempty string.", key));
      }
      Result<Quest> found = find_mission(root, value);
      if (!found) {
        return fail_text(
            fmt::format("Explicit mission target '{}' not found or ambiguous; no fallback was used.", value));
      }
      if (explicit_id && *explicit_id != found->id) {
        return fail_text("Conflicting explicit mission targets; no fallback was used.");
      }
      explicit_id = found->id;
    }
  }
  if (explicit_id) return explicit_id;
  if (context.session_id.empty()) return std::optional<std::string>();
  if (std::optional<Quest> claimed = find_session_claimed_mission(root, context.session_id))
    return std::optional<std::string>(claimed->id);
  return std::optional<std::string>();
}

VerificationOutcome run_verification_command(const std::filesystem::path& workspace_root,
                                             std::string_view command, std::chrono::milliseconds timeout,
                                             SandboxMode sandbox_mode, const std::atomic<bool>* cancel) {
  VerificationOutcome out;
  Result<CommandOutcome> ran =
      spawn_sandboxed_command(workspace_root, command, timeout, sandbox_mode, cancel);
  if (!ran) {
    out.stderr_text = ran.error().text();
    out.exit_text = "[command failed before exit]";
    return out;
  }
  out.stdout_text = std::move(ran->stdout_text);
  out.stderr_text = std::move(ran->stderr_text);
  if (ran->cancelled) {
    out.exit_text = "[killed: verification cancelled]";
  } else if (ran->killed) {
    out.exit_text = fmt::format("[killed after {}ms]", timeout.count());
  } else if (!ran->exited_normally) {
    out.exit_text = "[exit unknown]";
  } else if (ran->exit_code != 0) {
    out.exit_text = fmt::format("[exit {}]", ran->exit_code);
  } else {
    out.passed = true;
  }
  return out;
}

std::string verification_report(std::string_view command, const VerificationOutcome& outcome) {
  const std::size_t section_lines = outcome.passed ? SIZE_MAX : kFailSectionLines;
  std::vector<std::string> parts;
  if (!trim_unicode(outcome.stdout_text).empty())
    parts.push_back("stdout:\n" + last_lines(outcome.stdout_text, section_lines));
  if (!trim_unicode(outcome.stderr_text).empty())
    parts.push_back("stderr:\n" + last_lines(outcome.stderr_text, section_lines));
  if (!outcome.exit_text.empty()) parts.push_back(outcome.exit_text);
  std::string tail;
  for (const std::string& part : parts) {
    if (!tail.empty()) tail += '\n';
    tail += part;
  }
  if (outcome.passed) tail = last_lines(tail, kPassTailLines);
  return fmt::format("$ {}\n{}\n{}", command, outcome.passed ? "PASS" : "FAIL", tail);
}

ToolResult verify_tool(const Json& arguments, const ToolContext& context) {
  Result<std::optional<std::string>> target = resolve_target_mission(context, arguments);
  if (!target) return ToolResult::failure(target.error().text());
  const std::optional<std::string>& mission = *target;
  const std::string command(trim_unicode(arg_str(arguments, "command")));

  bool register_mode = false;
  if (arguments.is_object()) {
    if (auto it = arguments.find("mode"); it != arguments.end()) {
      if (it->is_string() && it->get_ref<const std::string&>() == "register") {
        register_mode = true;
      } else if (!(it->is_string() && it->get_ref<const std::string&>() == "run")) {
        return ToolResult::failure(std::string(kModeError));
      }
    }
  }
  if (register_mode && (command.empty() || !mission)) return ToolResult::failure(std::string(kRegisterNeeds));

  // Registration comes first, so a run that registers a command leaves it
  // registered whatever the verdict.
  if (!command.empty() && mission) {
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
    all_passed = all_passed && outcome.passed;
    body += verification_report(each, outcome);
    body += "\n\n";
  }
  const std::string_view header = !all_passed ? kFailedHeader
                                  : mission   ? kPassedMissionHeader
                                              : kPassedHeader;
  return ToolResult::success(trimmed_end(std::string(header) + body));
}

void register_verify_tool_body(ToolRegistry& registry) {
  (void)registry.register_body("Verify", verify_tool);
}

}  // namespace mossvane

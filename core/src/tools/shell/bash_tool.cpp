/*
 * Turns one JSON call into a shell run and a result text. run_bash_tool takes the command through
 * the refusal checks, then hands it either to start_background_command, once
 * validate_readiness_url has passed the optional URL, or to spawn_sandboxed_command with a clamped
 * time-out. A foreground outcome becomes text in bash_result_text, which may append the hint of
 * build_lock_hint, and that text is redacted last. Nothing is kept here between calls.
 */
#include "tools/shell/bash_tool.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "tools/args.hpp"
#include "tools/shell/command_risk.hpp"
#include "tools/shell/shell_support.hpp"

#include <fstream>
#include <iterator>

#include "base/json.hpp"
#include "settings/settings.hpp"

namespace mossvane {

namespace {

namespace fs = std::filesystem;

// What the Safety page grants the OS-enforced sandbox, as last saved (the
// page saves every change): the folders it may write and the environment
// variables it is passed. None when the settings cannot be read.
struct SavedSandboxGrants {
  std::vector<fs::path> dirs;
  std::vector<std::string> env;
};

// Each failure on the way, from a missing settings path to text that is not a JSON object, returns
// empty lists: a broken file grants nothing extra and does not stop the command.
SavedSandboxGrants saved_sandbox_grants() {
  SavedSandboxGrants out;
  const std::optional<fs::path> file = settings_file_path();
  if (!file) return out;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return out;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Result<Json> settings = parse_json(text);
  if (!settings || !settings->is_object()) return out;
  // Passes over a missing key, a value that is not an array, and items that are not strings or are
  // empty, so ["/a", 3, ""] yields only "/a".
  const auto each_text = [&](std::string_view key, auto&& add) {
    const auto list = settings->find(key);
    if (list == settings->end() || !list->is_array()) return;
    for (const Json& item : *list) {
      if (item.is_string() && !item.get<std::string>().empty()) add(item.get<std::string>());
    }
  };
  each_text("sandbox_grant_dirs", [&](std::string dir) { out.dirs.emplace_back(std::move(dir)); });
  each_text("sandbox_grant_env", [&](std::string name) { out.env.push_back(std::move(name)); });
  return out;
}

constexpr std::string_view kDesktopAppAdvice =
    "For a desktop app, put its literal .exe path in command, set run_in_background:true, and omit "
    "readiness_url.";

bool is_loopback(const IpAddress& a) {
  if (!a.is_v6) return a.bytes[0] == 127;
  for (int i = 0; i < 15; ++i) {
    if (a.bytes[i] != 0) return false;
  }
  return a.bytes[15] == 1;
}

// Only the JSON boolean true counts; the string "true" or a number leaves the command in the
// foreground. The type is tested before get<bool>, so no other value is ever converted.
bool wants_background(const Json& arguments) {
  if (!arguments.is_object()) return false;
  const auto it = arguments.find("run_in_background");
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// The form of the URL is judged before the resolver is called, so a URL refused for its scheme,
// credentials or fragment causes no lookup. An empty optional is a success meaning that no wait
// was asked for, and callers must tell it apart from the error.
Result<std::optional<ReadinessRequest>> validate_readiness_url(const Json& arguments,
                                                               const HostResolver& resolver) {
  const std::string raw = arg_str(arguments, "readiness_url");
  const std::string trimmed(trim_unicode(raw));
  if (trimmed.empty()) return std::optional<ReadinessRequest>{};
  auto url = parse_absolute_url(trimmed);
  if (!url) {
    return fail_text(
        fmt::format("Bash: readiness_url must be a loopback http(s) URL for a dev server: {}. {}",
                    url.error().text(), kDesktopAppAdvice));
  }
  if (url->scheme != "http" && url->scheme != "https") {
    return fail_text(
        fmt::format("Bash: readiness_url must use a loopback http or https URL. {}", kDesktopAppAdvice));
  }
  if (!url->user.empty() || url->has_password || url->has_fragment) {
    return fail_text("Bash: readiness_url cannot contain credentials or a fragment.");
  }
  auto addresses = resolver(url->host_for_lookup(), url->port_or_default());
  if (!addresses) return fail_text("Bash: couldn't resolve readiness_url host: " + addresses.error().text());
  if (addresses->empty() || !std::all_of(addresses->begin(), addresses->end(), is_loopback)) {
    return fail_text("Bash: readiness_url must resolve only to loopback addresses.");
  }
  // The default is 60 seconds; 0 becomes 1 and 500 becomes 120. The bounds also make the narrowing
  // to 32 bits below lossless.
  const std::int64_t wait =
      std::clamp<std::int64_t>(arg_int(arguments, "readiness_timeout_seconds", 60), 1, 120);
  return std::optional<ReadinessRequest>{ReadinessRequest{url->serialized, static_cast<std::uint32_t>(wait)}};
}

std::optional<std::string> build_lock_hint(std::string_view command, std::string_view stdout_text,
                                           std::string_view stderr_text) {
  // Leading white space cannot change whether the text contains these.
  if (command.find("cargo build") == std::string_view::npos &&
      command.find("cargo run") == std::string_view::npos) {
    return std::nullopt;
  }
  // Both streams are searched, as the error may arrive on either. The line feed between them keeps
  // a phrase from forming across the join.
  const std::string output = std::string(stdout_text) + "\n" + std::string(stderr_text);
  const auto has = [&output](std::string_view needle) { return output.find(needle) != std::string::npos; };
  if (!has("failed to remove file") || !has(".exe") || !(has("Access is denied") || has("os error 5"))) {
    return std::nullopt;
  }
  std::string suggestion = "cargo check";
  const auto words = shell_detail::split_unicode_words(command);
  // The first package flag ends the search. "cargo run -p app" suggests "cargo check -p app",
  // while a flag with no word after it leaves the plain "cargo check".
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--package" || words[i] == "-p") {
      if (i + 1 < words.size()) suggestion = "cargo check -p " + std::string(words[i + 1]);
      break;
    }
  }
  return fmt::format(
      "hint: this failed because a RUNNING binary holds its own .exe (a Windows file lock), NOT because of a "
      "compile error. To verify this package compiles, run `{}` — cargo check links nothing, so it produces "
      "no "
      ".exe and cannot be blocked. Only a real `cargo build`/`cargo run` needs the app closed first. Do NOT "
      "retry "
      "into a fresh --target-dir; that triggers a slow cold rebuild and fixes nothing.",
      suggestion);
}

// Output that ends in its own line feed shows an empty line before the status, since another line
// feed is added after it: "echo one" ends in "one", an empty line and "exit 0".
std::string bash_result_text(std::string_view command, const CommandOutcome& outcome, std::int64_t timeout_ms,
                             bool cancel_set_now) {
  std::string text = fmt::format("$ {}\n", command);
  text += outcome.stdout_text.empty() ? std::string("(no stdout)") : "stdout:\n" + outcome.stdout_text;
  if (!outcome.stderr_text.empty()) text += "\nstderr:\n" + outcome.stderr_text;
  text += "\n";
  // killed is tested before exited_normally, so a killed command never shows an exit code. The
  // flag then tells the operator's stop from the time-out.
  if (outcome.killed && cancel_set_now) {
    text += "[killed: the operator stopped the run.]";
  } else if (outcome.killed) {
    text += fmt::format("[killed after {}ms]", timeout_ms);
  } else if (outcome.exited_normally) {
    text += fmt::format("exit {}", outcome.exit_code);
  } else {
    // Neither killed by the tool nor ended by itself, as when the shell dies of a signal, so there
    // is no code to name.
    text += "exit unknown";
  }
  if (auto hint = build_lock_hint(command, outcome.stdout_text, outcome.stderr_text)) text += "\n" + *hint;
  return text;
}

// In the foreground the exit code does not decide success. A command that ends with exit 3 or runs
// into its time-out still succeeds, and its text tells what happened.
ShellToolResult run_bash_tool(const Json& arguments, const ShellToolContext& context,
                              const BashToolOptions& options) {
  const std::string command = arg_str(arguments, "command");
  if (command.empty()) return ShellToolResult::failure("Bash: missing command");

  if (context.sandbox_mode != SandboxMode::Off) {
    if (auto reason = network_egress_reason(command)) {
      return ShellToolResult::failure(
          fmt::format("Bash refused: the sandbox is on and this command {}. Network egress is blocked in the "
                      "sandbox — work "
                      "offline, or the operator can turn the sandbox off (Settings → Safety) for steps that "
                      "need the network.",
                      *reason));
    }
  }
  if (auto reason = catastrophic_reason(command)) {
    return ShellToolResult::failure(
        fmt::format("Bash refused: this command is blocked as catastrophic ({}). If this was intentional and "
                    "scoped, do it in smaller, explicit steps.",
                    *reason));
  }
  // With an operator channel this step is skipped. Without one, a risky command passes only when
  // the project's allowlist covers it, and the list is read only after a risk was found.
  if (context.command_approval && !context.has_operator_channel) {
    if (auto risk = classify_command_risk(command)) {
      if (!command_is_allowlisted(command, load_command_allowlist(context.project_root))) {
        return ShellToolResult::failure(fmt::format(
            "Bash refused: command approval is on, this command {}, and there is no operator here to "
            "approve it. Work around it, or ask the lead/operator to allowlist the command.",
            *risk));
      }
    }
  }

  if (wants_background(arguments)) {
    // Comes before the readiness check, so a call in the OS sandbox gets this refusal whatever its
    // URL is, and no host is looked up.
    if (context.sandbox_mode == SandboxMode::Os) {
      return ShellToolResult::failure(
          "Bash: background commands aren't supported inside the OS sandbox yet — run it in the foreground, "
          "or the "
          "operator can relax the sandbox.");
    }
    auto readiness = validate_readiness_url(arguments, options.resolver);
    if (!readiness) return ShellToolResult::failure(readiness.error().text());
    std::optional<std::string> label;
    if (context.current_call_id) label = context.current_call_id->get();
    // Jobs are filed under the conversation's key, so its later runs hear
    // of them.
    return start_background_command(context.workspace_root, context.project_root, context.session_id, command,
                                    std::move(label), *readiness, context.cancel.get());
  }

  // Asking for 5 ms gives 1000 and asking for 3600000 gives 600000. The clamped value is also the
  // one named in the result text.
  const std::int64_t timeout = std::clamp<std::int64_t>(arg_int(arguments, "timeout", kBashDefaultTimeoutMs),
                                                        kBashMinTimeoutMs, kBashMaxTimeoutMs);
  const SavedSandboxGrants grants =
      context.sandbox_mode == SandboxMode::Os ? saved_sandbox_grants() : SavedSandboxGrants{};
  auto outcome = spawn_sandboxed_command(context.workspace_root, command, std::chrono::milliseconds(timeout),
                                         context.sandbox_mode, context.cancel.get(), options.waits,
                                         grants.dirs, grants.env);
  if (!outcome) return ShellToolResult::failure(outcome.error().text());
  // Taken once after the run, so the text and the success flag agree even if the operator stops
  // the run in between. A command that ended by itself keeps its normal result.
  const bool stopped = outcome->killed && context.cancelled();
  // The whole text is redacted, not just the output, because the echoed command can hold a secret
  // as well.
  std::string text = redact_secrets(bash_result_text(command, *outcome, timeout, stopped));
  // A command the operator's stop killed did not do its work, whatever
  // output it left: the call failed.
  return stopped ? ShellToolResult::failure(std::move(text)) : ShellToolResult::success(std::move(text));
}

}  // namespace mossvane

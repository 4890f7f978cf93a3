// One tool call through the gate, from the command line.
#include "tool_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "catalog/names.hpp"
#include "command_output.hpp"
#include "settings/settings.hpp"
#include "tools/context.hpp"
#include "tools/mod.hpp"

namespace mossvane::headless {

// Turns one command line into a single execute_tool call and reports its result as text or JSON.
// The loop sorts the arguments into options and positionals, the checks after it reject an
// incomplete line, and only then is the tool context built and filled from the parsed options.
// Every usage error therefore returns before any tool runs. The exit status follows the result's
// ok flag, whichever output form was chosen.
const char* const kToolUsage =
    "  tool        run one tool call through the tool gate and print the outcome\n"
    "              tool --workspace DIR [options] NAME JSON_ARGS\n"
    "              options: --plan (plan mode), --posture full|docs-only|read-only|read-web,\n"
    "                       --edit-review (edit review always on), --session ID,\n"
    "                       --sandbox advisory|off|os (default: the settings' sandbox_mode,\n"
    "                       advisory without one), --json (print {\"ok\": ..., \"text\": ...})\n"
    "              prints \"ok\" or \"failed\" on the first line, then the tool's text;\n"
    "              exits 0 when the tool succeeded, 1 when it failed, 2 on a usage error\n";

int run_tool_command(int argc, char** argv) {
  std::optional<std::filesystem::path> workspace;
  bool plan = false;
  bool edit_review = false;
  bool json_output = false;
  std::optional<ToolPosture> posture;
  std::string session;
  // The operator's choice in the window's settings, unless --sandbox says
  // otherwise: a runner that ignored it would run unconfined what the
  // window confines.
  SandboxMode sandbox = read_sandbox_setting(settings_file_path());
  // Collects NAME and JSON_ARGS in the order given. Options may stand before, between or after
  // them, and a repeated option keeps its last value.
  std::vector<std::string> positional;

  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The value after an option, or none at the end of the line.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      // Moving i here makes the loop's own ++i step past the value, so it is not read again as an
      // argument. The value is taken as it stands: "--session --json" sets the session to "--json"
      // and leaves JSON output off.
      return std::string(argv[++i]);
    };
    if (arg == "--workspace") {
      auto v = value();
      if (!v) return usage_error("tool", "--workspace needs a folder", kToolUsage);
      workspace = std::filesystem::path(*v);
    } else if (arg == "--plan") {
      plan = true;
    } else if (arg == "--edit-review") {
      edit_review = true;
    } else if (arg == "--json") {
      json_output = true;
    } else if (arg == "--posture") {
      auto v = value();
      if (!v) return usage_error("tool", "--posture needs a value", kToolUsage);
      auto parsed = parse_tool_posture(*v);
      if (!parsed) return usage_error("tool", parsed.error().text(), kToolUsage);
      posture = *parsed;
    } else if (arg == "--session") {
      auto v = value();
      if (!v) return usage_error("tool", "--session needs an id", kToolUsage);
      session = *v;
    } else if (arg == "--sandbox") {
      auto v = value();
      // A missing value and an unknown mode both end up as nullopt, so one message covers both.
      auto parsed = v ? parse_sandbox_mode(*v) : std::nullopt;
      if (!parsed) return usage_error("tool", "--sandbox takes advisory, off or os", kToolUsage);
      sandbox = *parsed;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      // Only arguments longer than two characters that start with "--" get here. A bare "--" or a
      // single-dash word such as "-5" counts as positional.
      return usage_error("tool", "unknown option '" + std::string(arg) + "'", kToolUsage);
    } else {
      positional.emplace_back(arg);
    }
  }
  if (!workspace) return usage_error("tool", "--workspace is required", kToolUsage);
  // JSON that the shell splits at unquoted spaces arrives as extra positionals and is refused
  // here.
  if (positional.size() != 2) return usage_error("tool", "expected NAME and JSON_ARGS", kToolUsage);
  auto arguments = parse_json(positional[1]);
  if (!arguments)
    return usage_error("tool", "JSON_ARGS is not JSON: " + arguments.error().text(), kToolUsage);

  std::error_code ec;
  auto root = std::filesystem::absolute(*workspace, ec);
  // The error_code overload reports failure through ec, and the path is then used as typed.
  if (ec) root = *workspace;
  ToolContext context = headless_tool_context(root, sandbox);
  context.plan_mode = plan;
  context.edit_review_always = edit_review;
  // Without --posture this assigns an empty optional, which stays distinct from any named posture.
  context.tool_posture = posture;
  context.session_id = session;

  ToolResult result = execute_tool(positional[0], *arguments, context);
  if (json_output) {
    Json out = Json::object();
    out["ok"] = result.ok;
    out["text"] = result.text;
    print_line(dump_json(out));
  } else {
    print_line(result.ok ? "ok" : "failed");
    print_text(result.text);
  }
  return result.ok ? 0 : 1;
}

}  // namespace mossvane::headless

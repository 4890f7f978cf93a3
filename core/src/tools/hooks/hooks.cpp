/*
 * Reads a workspace's hooks file, picks the hooks that fit an event, runs them through the shell
 * and turns what they print and how they exit into blocks, approval requests, warnings or extra
 * text. Text becomes a record, then a validated list of enabled hooks. Each stage builds a context
 * and a JSON payload and hands both to run_matching_hooks, which runs the matching hooks one after
 * another and passes each output to the stage's own handler. The stages differ mainly in that
 * handler: some stop at the first block, others let the remaining hooks run. There is no shared
 * mutable state; results travel in the returned structs.
 */
#include "tools/hooks/hooks.hpp"

#include <sys/stat.h>
#include "base/regular_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/ascii.hpp"
#include "base/process.hpp"
#include "base/record_reader.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "catalog/names.hpp"
#include "tools/args.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// These two stand in as the reason when a hook blocks or asks without giving one.
constexpr std::string_view kBlockedDefault = "blocked by a PreToolUse hook";
constexpr std::string_view kApprovalDefault = "a PreToolUse hook requires operator approval";

// One row per event, searched by hook_event_name and parse_hook_event. A new event needs a row
// here: without one it could not be parsed from a file and would be named by the fallback. The
// canonical spelling is what hooks see in the payload and environment.
struct EventName {
  HookEvent event;
  std::string_view canonical;
  std::string_view snake;
  std::string_view kebab;
};

constexpr std::array<EventName, 7> kEvents{{
    {HookEvent::SessionStart, "SessionStart", "session_start", "session-start"},
    {HookEvent::UserPromptSubmitted, "UserPromptSubmitted", "user_prompt_submitted", "user-prompt-submitted"},
    {HookEvent::PreToolUse, "PreToolUse", "pre_tool_use", "pre-tool-use"},
    {HookEvent::PostToolUse, "PostToolUse", "post_tool_use", "post-tool-use"},
    {HookEvent::RunFinished, "RunFinished", "run_finished", "run-finished"},
    {HookEvent::PreMissionComplete, "PreMissionComplete", "pre_mission_complete", "pre-mission-complete"},
    {HookEvent::Stop, "Stop", "stop", "stop"},
}};

// The text in double quotation marks with backslash escapes.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and so smaller than
    // 0x20. The unsigned copy keeps UTF-8 sequences out of the control-character branch, and they
    // pass through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u{";
      if (c >= 0x10) out += kHex[c >> 4];
      out += kHex[c & 0xF];
      out += '}';
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

Status read_hook(const record::Node& node, HookDef& hook) {
  std::string event_text;
  bool have_event = false;
  const std::array<record::Field, 6> fields{{
      {"event", record::Presence::Required,
       [&](const record::Node& value) -> Status {
         if (auto status = record::read_value(value, event_text); !status) return status;
         have_event = true;
         return ok();
       }},
      record::optional("matcher", hook.matcher),
      record::optional("paths", hook.paths),
      record::required("command", hook.command),
      record::optional("enabled", hook.enabled),
      record::optional("name", hook.name),
  }};
  // The event is only captured as text while the record is read and is translated afterwards, so a
  // fault in the record itself is reported ahead of an unknown event name.
  if (auto status = record::read_struct(node, "struct HookDef", fields); !status) return status;
  if (have_event) {
    const auto event = parse_hook_event(event_text);
    if (!event) {
      return fail_text("unknown hook event " + quote_text(event_text) +
                       "; expected SessionStart, UserPromptSubmitted, PreToolUse, PostToolUse, RunFinished, "
                       "or PreMissionComplete");
    }
    hook.event = *event;
  }
  return ok();
}

Status read_hook_list(const record::Node& node, std::vector<HookDef>& hooks) {
  if (!node.is_array()) return record::invalid_type(node, "a sequence");
  // The list is replaced, not extended. A bad item ends the reading with the earlier items still
  // in the list; parse_hooks_config then returns the error and drops the whole config.
  hooks.clear();
  for (const record::Node& item : node.items) {
    HookDef hook;
    if (auto status = read_hook(item, hook); !status) return status;
    hooks.push_back(std::move(hook));
  }
  return ok();
}

Status read_config(const record::Node& node, HooksConfig& config) {
  if (node.is_array()) {
    // The positional form of the record: [hooks, allowed].
    if (node.items.size() > 2) return fail_text("trailing characters");
    // Both positions may be left out: [] keeps the config's defaults, and a single element sets
    // the hooks while `allowed` stays as it was.
    if (!node.items.empty()) {
      if (auto status = read_hook_list(node.items[0], config.hooks); !status) return status;
    }
    if (node.items.size() > 1) return record::read_value(node.items[1], config.allowed);
    return ok();
  }
  const std::array<record::Field, 2> fields{{
      {"hooks", record::Presence::Optional,
       [&](const record::Node& value) { return read_hook_list(value, config.hooks); }},
      record::optional("allowed", config.allowed),
  }};
  return record::read_struct(node, "struct HooksConfig", fields);
}

// Components of a path pattern separated by "/".
bool has_dotdot_component(std::string_view entry) {
  std::size_t start = 0;
  // After a trailing "/" start equals size(), where substr gives an empty component and does not
  // throw. The absent slash then ends the loop.
  while (start <= entry.size()) {
    const std::size_t slash = entry.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? entry.size() : slash;
    // Whole components are compared, so "a/../b" is caught while "a..b" and "..." are not.
    if (entry.substr(start, end - start) == "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

std::string replace_backslashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The touched path as compared: its ordinary components joined by "/", with
// ".." taking back the component before it (so "src/../secrets/key" is
// compared as "secrets/key", never as a path inside "src").
std::string normalize_touched_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // At the top there is nothing to take back and ".." simply vanishes: "../a" is compared as
      // "a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(replace_backslashes(std::string(part)));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Empty and "." components were skipped above, so leading, doubled and trailing slashes
  // disappear: "/src//./a.cpp/" comes out as "src/a.cpp".
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Brings a pattern into the same shape as a normalised path, without slashes at either end: "
// /src/ " becomes "src". A pattern made of nothing but slashes becomes empty.
std::string normalize_pattern(std::string_view pattern) {
  std::string text = replace_backslashes(std::string(trim_unicode(pattern)));
  const std::size_t first = text.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of('/');
  return text.substr(first, last - first + 1);
}

// "*" stands for any run of characters, "/" included.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    // The star is tested before plain equality, so a "*" that really occurs in the text cannot use
    // up the pattern's star as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Only the latest star is stretched. An earlier one already took the shortest run that
      // reached this star, and giving it more would leave less text without opening a new match.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up and trailing stars have been passed over as empty runs, so any pattern
  // still left means no match.
  return p == pattern.size();
}

bool path_matches(const std::string& path, const std::string& pattern) {
  if (pattern == "*" || pattern == "**") return true;
  if (wildcard_match(pattern, path)) return true;
  // A pattern also covers what lies beneath it: "src" takes "src/a.cpp" but not "src2/a.cpp",
  // because the character after the prefix must be "/". The size test comes first so that this
  // index exists. The prefix is compared literally, so a star has no special meaning in this last
  // test.
  return path.size() > pattern.size() && path.compare(0, pattern.size(), pattern) == 0 &&
         path[pattern.size()] == '/';
}

bool tool_matches(std::string_view matcher, std::string_view tool) {
  // A blank matcher or a lone "*" takes every tool. Otherwise the text is a list split at commas,
  // bars and spaces, and one piece must equal the tool name exactly, case included. "Read, Write"
  // splits into "Read", an empty piece that is skipped, and "Write". Inside a list "*" is not
  // special.
  const std::string_view trimmed = trim_unicode(matcher);
  if (trimmed.empty() || trimmed == "*") return true;
  std::size_t start = 0;
  while (start <= trimmed.size()) {
    const std::size_t sep = trimmed.find_first_of(",| ", start);
    const std::size_t end = sep == std::string_view::npos ? trimmed.size() : sep;
    const std::string_view piece = trim_unicode(trimmed.substr(start, end - start));
    if (!piece.empty() && piece == tool) return true;
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return false;
}

// ---- argument paths ----

void walk_arguments(const Json& value, std::vector<std::string>& out);

// A "paths" argument may be one string, a list or an object. Items of a list that are not strings
// are passed over, and an object is searched like any other set of arguments.
void take_paths_value(const Json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const Json& item : value) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
  } else if (value.is_object()) {
    walk_arguments(value, out);
  }
}

// Collects the paths a tool call names. Each object gives at most one path from the known argument
// names, plus whatever its "paths" and "edits" keys hold; objects under other keys are not
// entered. {"edits":[{"paths":["a","b"]},{"paths":"c"}]} gives a, b and c. Duplicates stay in and
// are removed by hook_tool_paths.
void walk_arguments(const Json& value, std::vector<std::string>& out) {
  if (value.is_array()) {
    for (const Json& item : value) walk_arguments(item, out);
    return;
  }
  if (!value.is_object()) return;
  if (std::string path = arg_str_any(value, path_argument_names()); !path.empty())
    out.push_back(std::move(path));
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "paths") take_paths_value(it.value(), out);
    if (it.key() == "edits") walk_arguments(it.value(), out);
  }
}

// ---- stage helpers ----

struct HookRan {
  std::optional<HookRunOutput> output;  // none when the hook failed to start
  std::string error;
};

// Folds the result into one of two cases: an output, whatever the exit status was, or an error
// text when the command never ran. A hook that exits with a failure code therefore still has an
// output.
HookRan run_one(const HookDef& hook, HookEvent event, std::string_view tool, const fs::path& root,
                const std::string& payload, const HookRunLimits& limits) {
  HookRan ran;
  auto output = run_hook_command(hook.command, event, tool, root, payload, limits);
  if (output.has_value()) {
    ran.output = std::move(output).value();
  } else {
    ran.error = output.error().text();
  }
  return ran;
}

std::string hook_output(const HookRunOutput& output) {
  // Stderr wins over stdout; stdout is used only when stderr is blank, and both blank gives an
  // empty string, which the stages take as nothing to report.
  return first_nonblank_text(output.stderr_text, output.stdout_text, "");
}

void add_prefixed(std::vector<std::string>& list, const HookDef& hook, std::string_view text) {
  list.push_back(prefix_hook_name(hook.name, text));
}

// Has the same base keys as hook_stdin_payload, with the tool and its arguments empty, and adds
// the prompt under two names. run_hook_command reads the "prompt" key back to fill
// MOSSVANE_HOOK_PROMPT, so renaming it here would leave that variable unset.
std::string prompt_payload(std::string_view prompt, const fs::path& root) {
  Json payload = Json::object();
  payload["event"] = "UserPromptSubmitted";
  payload["tool"] = "";
  payload["tool_name"] = "";
  payload["args"] = Json::object();
  payload["tool_input"] = Json::object();
  payload["workspace"] = root.string();
  payload["prompt"] = std::string(prompt);
  payload["user_prompt"] = std::string(prompt);
  return dump_json(payload);
}

}  // namespace

std::string HookValidationError::text() const {
  // The stored index counts from 0 and the message from 1, so index 0 reads "hook #1".
  return "hook #" + std::to_string(index + 1) + ": " + message;
}

std::string_view hook_event_name(HookEvent event) {
  for (const auto& entry : kEvents) {
    if (entry.event == event) return entry.canonical;
  }
  return "SessionStart";
}

std::optional<HookEvent> parse_hook_event(std::string_view text) {
  // Surrounding blanks are ignored but case is not: " pre-tool-use " is understood, "pretooluse"
  // is not.
  const std::string_view name = trim_unicode(text);
  for (const auto& entry : kEvents) {
    if (name == entry.canonical || name == entry.snake || name == entry.kebab) return entry.event;
  }
  return std::nullopt;
}

fs::path hooks_config_path(const fs::path& workspace_root) {
  return workspace_root / ".mossvane" / "hooks.json";
}

// All or nothing: the first fault empties the result, so a caller never gets a partly checked
// list. Disabled hooks are checked too and only then left out, which means a faulty hook spoils
// the file even when it is switched off. The error's index is the position in the full list,
// disabled hooks included.
ValidatedHooks validate_hooks(std::vector<HookDef> hooks) {
  ValidatedHooks result;
  for (std::size_t i = 0; i < hooks.size(); ++i) {
    HookDef& hook = hooks[i];
    if (trim_unicode(hook.command).empty()) {
      result.hooks.clear();
      result.error = HookValidationError{i, "command must not be empty"};
      return result;
    }
    for (const std::string& raw : hook.paths) {
      const std::string_view entry = trim_unicode(raw);
      if (entry.empty()) {
        result.hooks.clear();
        result.error = HookValidationError{i, "path matcher must not be empty"};
        return result;
      }
      // Both "/etc" and "src/../../x" are refused here; patterns are compared with paths relative
      // to the workspace, and those never start with a slash.
      if (entry.front() == '/' || has_dotdot_component(entry)) {
        result.hooks.clear();
        result.error =
            HookValidationError{i, "path matcher " + std::string(entry) + " must stay inside the workspace"};
        return result;
      }
    }
    // The move has to wait until the checks are done, because they look at views into this hook's
    // own strings.
    if (hook.enabled) result.hooks.push_back(std::move(hook));
  }
  return result;
}

// Has three outcomes: the file's bytes, an empty optional when there is no file, and an error when
// something is there but cannot be used. Callers must test the Result before the optional inside
// it.
Result<std::optional<std::string>> read_hooks_file(const fs::path& workspace_root) {
  const fs::path path = hooks_config_path(workspace_root);
  const std::string shown = path.string();
  // A ".mossvane" that is a link could point the hooks of this workspace at
  // files from anywhere; it is refused rather than followed.
  struct stat info {};
  const fs::path folder = path.parent_path();
  // lstat describes the link itself, where stat would describe its target. A failing lstat is not
  // reported here; a missing folder shows up as ENOENT in the read below.
  if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return fail_text(shown + ": " + folder.string() + " is a symbolic link");
  }
  // A FIFO or a device in its place (a committed link to /dev/stdin) is
  // refused before it is opened, never waited on.
  auto bytes = read_regular_file(path);
  if (!bytes) {
    const int err = bytes.error().code.value();
    std::error_code ec;
    // Absence takes both conditions: the read failed with ENOENT and no entry of that name exists.
    // symlink_status does not follow links, so a hooks.json link whose target is gone still exists
    // and ends as an error, not as "no hooks".
    if (!fs::exists(fs::symlink_status(path, ec)) && err == ENOENT) return std::optional<std::string>{};
    // EINVAL is worded as a file of the wrong kind, and a code of 0 is shown as EIO so that the
    // message never describes a failure as success.
    return fail_text(
        shown + ": " +
        (err == EINVAL ? std::string("not a regular file") : std::strerror(err != 0 ? err : EIO)));
  }
  return std::optional<std::string>(std::move(*bytes));
}

// The steps build on each other: UTF-8 check, record syntax, field types, then the rules of
// validate_hooks. The first failure ends the parse, and its message starts with the file's path.
Result<HooksConfig> parse_hooks_config(std::string_view text, const fs::path& path) {
  const std::string shown = path.string();
  if (!utf8_is_valid(text)) return fail_text(shown + ": stream did not contain valid UTF-8");
  auto node = record::parse(text);
  if (!node.has_value()) return fail_text(shown + ": " + node.error().text());
  HooksConfig config;
  if (auto status = read_config(node.value(), config); !status)
    return fail_text(shown + ": " + status.error().text());
  ValidatedHooks validated = validate_hooks(std::move(config.hooks));
  if (validated.error) return fail_text(shown + ": " + validated.error->text());
  // The list was moved out for validation and is refilled with the enabled hooks only. `allowed`
  // stays as the file gave it.
  config.hooks = std::move(validated.hooks);
  return config;
}

// Loads without consulting the trust record; load_trusted_workspace_hooks is the variant that
// does. A missing file counts as an empty config, a broken one as an error.
Result<HooksConfig> load_hooks_config(const fs::path& workspace_root) {
  auto text = read_hooks_file(workspace_root);
  if (!text.has_value()) return text.error();
  if (!text.value()) return HooksConfig{};
  return parse_hooks_config(*text.value(), hooks_config_path(workspace_root));
}

bool hook_matches(const HookDef& hook, const HookContext& context) {
  // Stop and RunFinished name the same moment for matching, so a hook registered under either one
  // fires for the other.
  const bool stop_pair = (hook.event == HookEvent::Stop && context.event == HookEvent::RunFinished) ||
                         (hook.event == HookEvent::RunFinished && context.event == HookEvent::Stop);
  if (hook.event != context.event && !stop_pair) return false;
  // The matcher counts only around tool calls. On a hook for any other event it has no effect.
  if (!stop_pair && (context.event == HookEvent::PreToolUse || context.event == HookEvent::PostToolUse)) {
    if (!context.tool_name) return false;
    if (!tool_matches(hook.matcher, *context.tool_name)) return false;
  }
  if (hook.paths.empty()) return true;
  // A hook limited to paths needs a touched path to match. The session start, prompt, mission and
  // stop stages below build contexts without any, so a hook with `paths` does not run there.
  if (context.touched_paths.empty()) return false;
  for (const std::string& touched : context.touched_paths) {
    const std::string path = normalize_touched_path(touched);
    for (const std::string& raw : hook.paths) {
      // One fitting pair is enough: any touched path against any of the hook's patterns.
      if (path_matches(path, normalize_pattern(raw))) return true;
    }
  }
  return false;
}

HookContext hook_tool_paths(HookEvent event, std::string_view tool_name, const Json& arguments,
                            const fs::path& workspace_root) {
  HookContext context;
  context.event = event;
  // The canonical name is stored because matchers are compared with it literally, and the stages
  // pass this same name on to the hook.
  context.tool_name = canonical_tool_name(tool_name);
  std::vector<std::string> named;
  walk_arguments(arguments, named);
  std::error_code ec;
  // lexically_relative works on the spelling of paths alone, so links in the root are resolved
  // first.
  const fs::path root = fs::weakly_canonical(workspace_root, ec);
  // Without a usable root no path is recorded: hooks limited to paths will not match, while hooks
  // without `paths` still do.
  if (ec) return context;
  std::vector<fs::path> relative;
  for (const std::string& raw : named) {
    auto resolved = resolve_workspace_path(workspace_root, raw);
    if (!resolved.has_value()) continue;
    const fs::path rel = resolved.value().lexically_relative(root);
    // A path outside the root is dropped. With root /w, /w/src/a gives "src/a" and is kept, while
    // /x/b gives "../x/b" and is skipped.
    if (rel.empty() || *rel.begin() == "..") continue;
    relative.push_back(rel);
  }
  std::sort(relative.begin(), relative.end());
  // unique removes only neighbouring duplicates, which is why the list is sorted first. A file
  // named twice in the arguments is listed once.
  relative.erase(std::unique(relative.begin(), relative.end()), relative.end());
  for (const auto& rel : relative) context.touched_paths.push_back(rel.generic_string());
  return context;
}

std::string hook_stdin_payload(HookEvent event, std::string_view tool_name, const Json& arguments,
                               const fs::path& workspace, const std::optional<std::string>& result) {
  // The tool name, the arguments and the result each appear under two keys with equal values, so a
  // hook may read either one. The result keys are left out entirely when there is no result, which
  // tells a hook that the tool has not run yet.
  Json payload = Json::object();
  payload["event"] = std::string(hook_event_name(event));
  payload["tool"] = std::string(tool_name);
  payload["tool_name"] = std::string(tool_name);
  payload["args"] = arguments;
  payload["tool_input"] = arguments;
  payload["workspace"] = workspace.string();
  if (result) {
    payload["result"] = *result;
    payload["tool_response"] = *result;
  }
  return dump_json(payload);
}

Result<HookRunOutput> run_hook_command(std::string_view command, HookEvent event, std::string_view tool_name,
                                       const fs::path& workspace, std::string_view payload,
                                       const HookRunLimits& limits) {
  ProcessLaunch launch;
  launch.program = "sh";
  // The whole command is a single argument to "sh -c", so pipes, quoting and variables are left to
  // the shell.
  launch.args = {"-c", std::string(command)};
  launch.working_dir = workspace;
  launch.set_env = {{"MOSSVANE_HOOK_EVENT", std::string(hook_event_name(event))},
                    {"MOSSVANE_TOOL_NAME", std::string(tool_name)},
                    {"MOSSVANE_WORKSPACE", workspace.string()}};
  // The prompt has no parameter of its own and is taken back out of the payload. If that fails the
  // variable is left unset and the hook runs all the same.
  if (event == HookEvent::UserPromptSubmitted) {
    auto parsed = parse_json(payload);
    if (parsed.has_value() && parsed.value().is_object()) {
      const auto it = parsed.value().find("prompt");
      if (it != parsed.value().end() && it->is_string()) {
        launch.set_env.emplace_back("MOSSVANE_HOOK_PROMPT", it->get<std::string>());
      }
    }
  }
  // The payload is fed from the spawner's poll loop, so a hook that never
  // reads it cannot hold the time limit back.
  launch.stdin_mode = StdinMode::Bytes;
  launch.stdin_bytes = std::string(payload);
  launch.grouping = ProcessGrouping::NewGroup;

  RunOptions options;
  options.timeout = limits.time_limit;
  options.kill_grace = limits.kill_grace;
  auto ran = run_process(launch, options, limits.stop);
  // An error means the command could not be run at all. A failing exit code, a timeout or a
  // cancellation is still a HookRunOutput, and judging it is left to the caller.
  if (!ran.has_value()) {
    const Error& error = ran.error();
    return fail_text("hook failed to launch: " + (error.code ? error.code.message() : error.text()));
  }
  ProcessResult& result = ran.value();
  HookRunOutput output;
  // Stdout may carry a decision object, so bytes that are not valid UTF-8 are dropped as a whole;
  // stderr is sanitized instead, which keeps a message readable.
  if (utf8_is_valid(result.stdout_bytes)) output.stdout_text = std::move(result.stdout_bytes);
  output.stderr_text = utf8_sanitize(result.stderr_bytes);
  // The exit code stays empty when the hook was ended by a signal, ran out of time or was
  // cancelled. pre_tool_hook_decision relies on this to tell such an end from a real exit code.
  if (result.status.exited() && !result.timed_out && !result.cancelled)
    output.exit_code = result.status.exit_code;
  return output;
}

// The chosen text comes back trimmed; the fallback is returned exactly as given.
std::string first_nonblank_text(std::string_view a, std::string_view b, std::string_view fallback) {
  if (const auto ta = trim_unicode(a); !ta.empty()) return std::string(ta);
  if (const auto tb = trim_unicode(b); !tb.empty()) return std::string(tb);
  return std::string(fallback);
}

std::string prefix_hook_name(std::string_view name, std::string_view message) {
  const std::string_view trimmed = trim_unicode(name);
  // A blank name leaves the message as it is; otherwise " lint " and "failed" give "lint: failed".
  if (trimmed.empty()) return std::string(message);
  return std::string(trimmed) + ": " + std::string(message);
}

std::string hook_block_message(std::string_view name, std::string_view reason) {
  const std::string_view trimmed = trim_unicode(name);
  if (trimmed.empty()) return "[blocked by a PreToolUse hook] " + std::string(reason);
  return "[blocked by hook \"" + std::string(trimmed) + "\"] " + std::string(reason);
}

std::string hook_approval_message(std::string_view name, std::string_view reason) {
  const std::string_view trimmed = trim_unicode(name);
  if (trimmed.empty()) return "[approval required by a PreToolUse hook] " + std::string(reason);
  return "[approval required by hook \"" + std::string(trimmed) + "\"] " + std::string(reason);
}

std::optional<HookDecision> parse_hook_decision_json(std::string_view text) {
  const std::string_view body = trim_unicode(text);
  if (body.empty()) return std::nullopt;
  auto parsed = parse_json(body);
  if (!parsed.has_value()) return std::nullopt;
  const Json& document = parsed.value();
  // scope and word point into the parsed document, which therefore has to outlive them. When
  // "hookSpecificOutput" is present only its content is examined, and if that is not an object
  // there is no decision.
  const Json* scope = &document;
  if (document.is_object()) {
    const auto it = document.find("hookSpecificOutput");
    if (it != document.end()) scope = &*it;
  }
  if (!scope->is_object()) return std::nullopt;

  const Json* word = nullptr;
  // The first of these keys that is present decides; the later ones are not tried, even when its
  // value turns out not to be a string. The reason keys below work alike, except that an unusable
  // reason only leaves the reason empty.
  for (const char* key : {"permissionDecision", "decision", "action"}) {
    const auto it = scope->find(key);
    if (it != scope->end()) {
      word = &*it;
      break;
    }
  }
  if (word == nullptr || !word->is_string()) return std::nullopt;
  std::string reason;
  for (const char* key : {"permissionDecisionReason", "reason", "message"}) {
    const auto it = scope->find(key);
    if (it != scope->end()) {
      if (it->is_string()) reason = std::string(trim_unicode(it->get_ref<const std::string&>()));
      break;
    }
  }
  // Case is levelled first, so "Deny" and "DENY" both block.
  const std::string lowered = ascii_lowered(trim_unicode(word->get_ref<const std::string&>()));
  if (lowered == "allow" || lowered == "approve" || lowered == "approved" || lowered == "continue") {
    return HookDecision{HookAllow{}};
  }
  if (lowered == "deny" || lowered == "block") {
    return HookDecision{HookBlock{reason.empty() ? std::string(kBlockedDefault) : reason}};
  }
  if (lowered == "ask" || lowered == "prompt" || lowered == "approval" || lowered == "request_approval" ||
      lowered == "request-approval") {
    return HookDecision{HookRequireApproval{reason.empty() ? std::string(kApprovalDefault) : reason}};
  }
  // An unknown word counts as no decision, which sends pre_tool_hook_decision on to the exit code.
  return std::nullopt;
}

std::optional<HookDecision> parse_hook_decision(std::string_view stdout_text, std::string_view stderr_text) {
  // Stderr is consulted only when stdout holds no decision, so an "allow" on stdout outweighs a
  // "deny" on stderr.
  if (auto decision = parse_hook_decision_json(stdout_text)) return decision;
  return parse_hook_decision_json(stderr_text);
}

HookDecision pre_tool_hook_decision(std::optional<int> exit_code, std::string_view stdout_text,
                                    std::string_view stderr_text) {
  // The order of these tests sets the precedence. Exit code 2 blocks whatever was printed; next a
  // decision object outweighs any other status, so exit 1 with {"decision":"allow"} allows without
  // a note; only then does the bare exit code count. An empty exit code never equals 2 or 0 and
  // falls through to the last line.
  if (exit_code == 2) return HookBlock{first_nonblank_text(stderr_text, stdout_text, kBlockedDefault)};
  if (auto decision = parse_hook_decision(stdout_text, stderr_text)) return *decision;
  if (exit_code == 0) return HookAllow{};
  if (exit_code) {
    // For exit code 1 with "no config" on stderr this reads "PreToolUse hook exited 1
    // (non-blocking): no config".
    return HookNote{"PreToolUse hook exited " + std::to_string(*exit_code) +
                    " (non-blocking): " + first_nonblank_text(stderr_text, stdout_text, "no output")};
  }
  return HookNote{"PreToolUse hook did not exit cleanly (timed out)"};
}

namespace {

// Runs each hook that matches `context`, in order. A hook that could not be started adds a warning;
// `handle` gets the output of each one that ran and returns false to stop the stage there.
template <typename Handle>
void run_matching_hooks(const std::vector<HookDef>& hooks, const HookContext& context, HookEvent event,
                        std::string_view tool, const fs::path& workspace_root, const std::string& payload,
                        const HookRunLimits& limits, std::vector<std::string>& warnings, Handle handle) {
  for (const HookDef& hook : hooks) {
    if (!hook_matches(hook, context)) continue;
    // The event given to the hook is the parameter, not context.event: run_stop_hooks matches with
    // RunFinished but presents Stop.
    const HookRan ran = run_one(hook, event, tool, workspace_root, payload, limits);
    if (!ran.output) {
      // A hook that fails to start neither blocks nor ends the stage; the next one still gets its
      // turn.
      add_prefixed(warnings, hook, ran.error);
      continue;
    }
    if (!handle(hook, *ran.output)) return;
  }
}

// A gating stage's reading of one decision: a block is kept and ends the stage (false), the first
// approval request is kept, a note becomes a warning.
template <typename GatedResult>
bool apply_gate_decision(const HookDef& hook, const HookDecision& decision, GatedResult& result) {
  if (const auto* block = std::get_if<HookBlock>(&decision)) {
    // An approval request or warning from an earlier hook stays in the result beside the block, so
    // a caller has to look at the block first.
    result.block = hook_block_message(hook.name, block->reason);
    return false;
  }
  if (const auto* approval = std::get_if<HookRequireApproval>(&decision)) {
    // The stage goes on after an approval request, since a later hook may still block. An allow
    // from a later hook does not withdraw the request.
    if (!result.approval) result.approval = hook_approval_message(hook.name, approval->reason);
  } else if (const auto* note = std::get_if<HookNote>(&decision)) {
    add_prefixed(result.warnings, hook, note->text);
  }
  return true;
}

HookDecision output_decision(const HookRunOutput& out) {
  return pre_tool_hook_decision(out.exit_code, out.stdout_text, out.stderr_text);
}

}  // namespace

// Shared by the tool gate and the mission gate; the event comes from the context. The payload is
// built once, so every hook of the stage reads the same bytes.
PreToolHooksResult run_gating_hooks(const std::vector<HookDef>& hooks, const HookContext& context,
                                    const Json& arguments, const fs::path& workspace_root,
                                    const HookRunLimits& limits) {
  PreToolHooksResult result;
  const std::string tool = context.tool_name.value_or("");
  const std::string payload =
      hook_stdin_payload(context.event, tool, arguments, workspace_root, std::nullopt);
  run_matching_hooks(hooks, context, context.event, tool, workspace_root, payload, limits, result.warnings,
                     [&](const HookDef& hook, const HookRunOutput& out) {
                       return apply_gate_decision(hook, output_decision(out), result);
                     });
  return result;
}

SessionStartHooksResult run_session_start_hooks(const std::vector<HookDef>& hooks,
                                                const fs::path& workspace_root, const HookRunLimits& limits) {
  SessionStartHooksResult result;
  const HookContext context{HookEvent::SessionStart, std::nullopt, {}};
  const std::string payload =
      hook_stdin_payload(HookEvent::SessionStart, "", Json::object(), workspace_root, std::nullopt);
  run_matching_hooks(hooks, context, HookEvent::SessionStart, "", workspace_root, payload, limits,
                     result.warnings, [&](const HookDef& hook, const HookRunOutput& out) {
                       // The exit code plays no part at this stage: what a failing hook printed is
                       // kept as well, and no hook can stop the others.
                       if (const std::string text = hook_output(out); !text.empty())
                         add_prefixed(result.outputs, hook, text);
                       return true;
                     });
  return result;
}

UserPromptHooksResult run_user_prompt_hooks(const std::vector<HookDef>& hooks, std::string_view prompt,
                                            const fs::path& workspace_root, const HookRunLimits& limits) {
  UserPromptHooksResult result;
  const HookContext context{HookEvent::UserPromptSubmitted, std::nullopt, {}};
  const std::string payload = prompt_payload(prompt, workspace_root);
  run_matching_hooks(hooks, context, HookEvent::UserPromptSubmitted, "", workspace_root, payload, limits,
                     result.warnings, [&](const HookDef& hook, const HookRunOutput& out) {
                       // HookAllow alone does not tell whether it came from exit code 0 or from a
                       // decision object, so the output is parsed a second time below. Otherwise
                       // the JSON of an explicit allow would be added to the prompt's context as
                       // text.
                       const HookDecision decision = output_decision(out);
                       // On a block the hooks after this one do not run, while context gathered
                       // from earlier hooks stays in the result.
                       if (!apply_gate_decision(hook, decision, result)) return false;
                       // A plain allow without a decision object: the hook's output is extra context.
                       if (std::holds_alternative<HookAllow>(decision) &&
                           !parse_hook_decision(out.stdout_text, out.stderr_text)) {
                         if (const std::string text = hook_output(out); !text.empty())
                           add_prefixed(result.extra_context, hook, text);
                       }
                       return true;
                     });
  return result;
}

PreToolHooksResult run_pre_tool_hooks(const std::vector<HookDef>& hooks, std::string_view tool_name,
                                      const Json& arguments, const fs::path& workspace_root,
                                      const HookRunLimits& limits) {
  const HookContext context = hook_tool_paths(HookEvent::PreToolUse, tool_name, arguments, workspace_root);
  return run_gating_hooks(hooks, context, arguments, workspace_root, limits);
}

PreToolHooksResult run_pre_mission_complete_hooks(const std::vector<HookDef>& hooks, const Json& arguments,
                                                  const fs::path& workspace_root,
                                                  const HookRunLimits& limits) {
  // The tool name is fixed and appears in the payload and environment only, as matchers are not
  // consulted for this event.
  const HookContext context{HookEvent::PreMissionComplete, std::string("MissionComplete"), {}};
  return run_gating_hooks(hooks, context, arguments, workspace_root, limits);
}

PostToolHooksResult run_post_tool_hooks(const std::vector<HookDef>& hooks, std::string_view tool_name,
                                        const Json& arguments, std::string_view result_text,
                                        const fs::path& workspace_root, const HookRunLimits& limits) {
  const HookContext context = hook_tool_paths(HookEvent::PostToolUse, tool_name, arguments, workspace_root);
  return run_post_tool_hooks(hooks, context, arguments, result_text, workspace_root, limits);
}

// Takes a ready context, so a caller that already has one need not resolve the paths again.
// Matching follows context.event, but the payload and environment always say PostToolUse, so the
// context should carry that event.
PostToolHooksResult run_post_tool_hooks(const std::vector<HookDef>& hooks, const HookContext& context,
                                        const Json& arguments, std::string_view result_text,
                                        const fs::path& workspace_root, const HookRunLimits& limits) {
  PostToolHooksResult result;
  const std::string tool = context.tool_name.value_or("");
  const std::string payload =
      hook_stdin_payload(HookEvent::PostToolUse, tool, arguments, workspace_root, std::string(result_text));
  run_matching_hooks(hooks, context, HookEvent::PostToolUse, tool, workspace_root, payload, limits,
                     result.warnings, [&](const HookDef& hook, const HookRunOutput& out) {
                       // The tool has already run, so exit codes and decision objects are not
                       // interpreted here; any text a hook printed becomes feedback, and every
                       // matching hook runs.
                       if (const std::string text = hook_output(out); !text.empty())
                         add_prefixed(result.feedback, hook, text);
                       return true;
                     });
  return result;
}

StopHooksResult run_stop_hooks(const std::vector<HookDef>& hooks, const fs::path& workspace_root,
                               const HookRunLimits& limits) {
  StopHooksResult result;
  // Matching uses RunFinished, which through the pairing in hook_matches also reaches hooks
  // registered for Stop. Both kinds see "Stop" in their payload and environment.
  const HookContext context{HookEvent::RunFinished, std::nullopt, {}};
  const std::string payload =
      hook_stdin_payload(HookEvent::Stop, "", Json::object(), workspace_root, std::nullopt);
  run_matching_hooks(hooks, context, HookEvent::Stop, "", workspace_root, payload, limits, result.warnings,
                     [&](const HookDef& hook, const HookRunOutput& out) {
                       const HookDecision decision = output_decision(out);
                       // Unlike the gating stages, a block does not end this one: the first is
                       // kept, a later one is dropped, and every matching hook still runs. The
                       // text is only prefixed with the hook's name, without the bracketed tag of
                       // hook_block_message.
                       if (const auto* block = std::get_if<HookBlock>(&decision)) {
                         if (!result.block) result.block = prefix_hook_name(hook.name, block->reason);
                       } else if (const auto* approval = std::get_if<HookRequireApproval>(&decision)) {
                         add_prefixed(result.warnings, hook,
                                      "Stop hook requested approval (ignored for Stop): " + approval->reason);
                       } else if (const auto* note = std::get_if<HookNote>(&decision)) {
                         add_prefixed(result.warnings, hook, note->text);
                       } else if (const std::string text = hook_output(out); !text.empty()) {
                         // Only an allowing hook gets this far, so the output of one that blocked,
                         // asked or failed is not repeated as feedback.
                         add_prefixed(result.feedback, hook, text);
                       }
                       return true;
                     });
  return result;
}

std::vector<std::string> hook_labels(const std::vector<HookDef>& hooks, std::size_t max) {
  std::vector<std::string> labels;
  // Stops at whichever is smaller, the list or max, and skips nothing, so label i belongs to hook
  // i; hook_approval_labels depends on that. An unnamed hook reads like "PostToolUse (make lint)".
  for (std::size_t i = 0; i < hooks.size() && i < max; ++i) {
    const HookDef& hook = hooks[i];
    if (!is_blank_text(hook.name)) {
      labels.emplace_back(trim_unicode(hook.name));
    } else {
      labels.push_back(std::string(hook_event_name(hook.event)) + " (" + hook.command + ")");
    }
  }
  return labels;
}

}  // namespace mossvane

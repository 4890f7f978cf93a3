// The window tools of the app seam.
#include "tools/app/app_tools.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "tools/app/app_seam.hpp"
#include "tools/args.hpp"
#include "tools/files/read_guards.hpp"

namespace mossvane {

namespace {

// These limits count characters, not bytes, so a title of 80 two-byte letters is kept whole at 160
// bytes.
constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kBodyChars = 480;
// The refusal text in `start_guide_tool` spells this number out, so the two must change together.
constexpr std::size_t kMaxGuideSteps = 12;
constexpr std::size_t kPromptPreviewChars = 80;
// The tail of each no-desktop answer. It closes the parenthesis that the caller's text opens with
// "(No desktop app here to".
constexpr std::string_view kHeadless = " — headless/sub-agent context.)";

// Used for panel names and advance modes, where letter case does not count. Setting keys and tour
// ids are only trimmed, so for them it does.
std::string trimmed_lower(std::string_view text) { return memory_text::to_lower_unicode(trim_unicode(text)); }
std::string cut(std::string_view text, std::size_t chars) { return std::string(utf8_cut(text, chars)); }

bool is_ascii_prefix_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequal(text.substr(0, prefix.size()), prefix);
}

std::string dq(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The members shared by a coach mark and a guide step, after their checks.
struct CoachFields {
  // Title and body are trimmed, cut to their limits and never empty in a successful result.
  std::string title;
  std::string body;
  // Holds the resolved key, not what the caller typed: `Source_Control` is stored as
  // `sidebar-source-control`.
  std::optional<std::string> target;
  std::optional<std::string> advance;
  std::optional<std::string> open_panel;
};

// Which message set a failure uses: the coach mark's, or step `i` of a guide.
struct CoachMessages {
  // Counts from zero, as the failure texts do: the first step of a guide is "step 0". Empty
  // selects the coach mark's texts.
  std::optional<std::size_t> step;
};

// Checks title and body, then target, advance and panel, and returns the first failure, so a call
// with several mistakes reports one at a time. An optional member of the wrong JSON type is
// treated as absent rather than refused.
Result<CoachFields> read_coach_fields(const Json& object, CoachMessages messages) {
  CoachFields out;
  // Trimming comes before cutting, so leading blanks do not use up the character limit.
  out.title = cut(trimmed_unicode(arg_str(object, "title")), kTitleChars);
  out.body = cut(trimmed_unicode(arg_str(object, "body")), kBodyChars);
  const std::string step_text = messages.step ? std::to_string(*messages.step) : std::string();
  if (out.title.empty() || out.body.empty()) {
    return fail_text(messages.step ? "StartGuide step " + step_text + " needs non-empty `title` and `body`."
                                   : "ShowCoachMark needs non-empty `title` and `body`.");
  }
  if (const Json* target = json_member(object, "target"); target && target->is_string()) {
    const std::string& raw = target->get_ref<const std::string&>();
    // Only a zero-length string counts as absent here. Any other text must resolve to a known
    // target or the call fails.
    if (!raw.empty()) {
      out.target = resolve_coach_target(raw);
      if (!out.target) {
        return fail_text("Unknown coach target " + dq(trimmed_unicode(raw)) +
                         (messages.step ? " on step " + step_text : std::string()) +
                         ". Valid targets: " + coach_target_list_text() + ".");
      }
    }
  }
  if (const Json* advance = json_member(object, "advance"); advance && advance->is_string()) {
    // The value is trimmed before the empty test, so a blank string such as `"  "` means no
    // advance mode, while ` Target-Click ` is looked up as `target-click`.
    std::string value = trimmed_lower(advance->get_ref<const std::string&>());
    if (!value.empty()) {
      if (std::find(kCoachAdvanceModes.begin(), kCoachAdvanceModes.end(), value) ==
          kCoachAdvanceModes.end()) {
        return fail_text(messages.step ? "StartGuide step " + step_text +
                                             " `advance` must be one of: next, target, either."
                                       : "ShowCoachMark `advance` must be one of: next, target, either.");
      }
      out.advance = std::move(value);
    }
  }
  if (const Json* panel = json_member(object, "open_panel"); panel && panel->is_string()) {
    const std::string& raw = panel->get_ref<const std::string&>();
    if (!raw.empty()) {
      // The lower-cased form is what gets checked, stored and quoted in the failure: ` Git ` is
      // reported as "git".
      std::string value = trimmed_lower(raw);
      if (!is_app_panel(value)) {
        return fail_text("Unknown open_panel " + dq(value) +
                         (messages.step ? " on step " + step_text : std::string()) +
                         ". Valid panels: " + app_panel_list_text() + ".");
      }
      out.open_panel = std::move(value);
    }
  }
  return out;
}

// Dereferences the seam without a test, so callers must have returned their no-desktop answer
// first. Success means the action was handed over, not that the window has carried it out, and an
// earlier action still waiting in the seam is replaced.
ToolResult post(const ToolContext& context, AppAction action, std::string text) {
  context.app_seam->post(std::move(action));
  return ToolResult::success(std::move(text));
}

}  // namespace

ToolResult open_panel_tool(const Json& arguments, const ToolContext& context) {
  const std::string panel = trimmed_lower(arg_str(arguments, "panel"));
  // Arguments that are no object, such as `[1,2]`, also end up here, because reading `panel` from
  // them gives an empty string.
  if (panel.empty()) {
    return ToolResult::failure("OpenPanel needs a `panel`. Valid panels: " + app_panel_list_text() + ".");
  }
  if (!is_app_panel(panel)) {
    return ToolResult::failure("Unknown panel " + dq(panel) + ". Valid panels: " + app_panel_list_text() +
                               ".");
  }
  // Comes after the checks, so a wrong panel name is a failure even in a run without a window.
  if (!context.app_seam) {
    return ToolResult::success("(No desktop app here to open the " + panel + " panel" +
                               std::string(kHeadless));
  }
  return post(context, app_action::OpenPanel{panel},
              "Opening the " + panel + " panel in Mossvane for the operator.");
}

// Runs the checks on the text first and those that touch the disk last. Both the approval question
// and the tool call it, so the folder is looked up afresh each time and the two calls can differ
// if the disk changed in between.
Result<app_action::OpenProject> validate_open_project(const Json& arguments) {
  namespace fs = std::filesystem;
  const std::string path = trimmed_unicode(arg_str(arguments, "path"));
  if (path.empty())
    return fail_text("OpenProject needs `path` — an absolute local folder that already exists.");
  // Tested before the absolute-path rule. Otherwise a URL would be answered with "path must be
  // absolute", which hides the real mistake.
  for (std::string_view scheme : {"file:", "smb:", "http:", "https:", "ftp:"}) {
    if (is_ascii_prefix_ci(path, scheme)) {
      return fail_text("OpenProject: that looks like a URL, not a local folder. Use an absolute path.");
    }
  }
  const std::string network = "OpenProject: network / UNC paths are not allowed. Use a local folder.";
  // Must precede the leading-slash test: `//server/share` would pass that test, and
  // `\\server\share` would fail it with a less fitting text.
  if (is_network_path(path)) return fail_text(network);
  // `front()` needs a non-empty string, which the test for an empty path above ensures.
  if (path.front() != '/') {
    return fail_text("OpenProject: path must be absolute (got " + path + "). Use e.g. /path/to/repo.");
  }
  // With an error code the file system calls report trouble through `ec` or a false result instead
  // of throwing, so a bad path becomes a failure text.
  std::error_code ec;
  if (!fs::exists(fs::path(path), ec)) {
    return fail_text("OpenProject: " + path +
                     " does not exist. CloneRepo is for a NEW repo; this tool only opens a folder that is "
                     "already on disk.");
  }
  if (!fs::is_directory(fs::path(path), ec)) {
    return fail_text("OpenProject: " + path + " is not a folder. Pass the project directory, not a file.");
  }
  // Resolves links and `..`, so the action and the operator's question name the real folder. A
  // link `alias` to `real` is posted as the path of `real`.
  fs::path canonical = fs::canonical(fs::path(path), ec);
  if (ec) return fail_text("OpenProject: cannot resolve " + path + ": " + ec.message());
  // Asked again on the resolved path, since the disk may have changed since the first look.
  if (!fs::is_directory(canonical, ec)) {
    return fail_text("OpenProject: " + display_path(canonical) + " is not a folder.");
  }
  app_action::OpenProject action;
  action.path = display_path(canonical);
  // The first network test saw the path as typed. This one sees where its links lead.
  if (is_network_path(action.path)) return fail_text(network);
  // A blank prompt is left unset. That matters because a set prompt is what makes the call need
  // approval.
  if (std::string prompt = trimmed_unicode(arg_str(arguments, "prompt")); !prompt.empty())
    action.prompt = prompt;
  if (std::string agent = trimmed_unicode(arg_str(arguments, "agent")); !agent.empty()) action.agent = agent;
  const Json* focus = json_member(arguments, "focus");
  // Focus is on unless the caller sends a JSON `false`; the string `"false"` leaves it on.
  action.focus = focus && focus->is_boolean() ? focus->get<bool>() : true;
  return action;
}

// Validates, answers a run without a window, settles approval if there is a prompt, and only then
// posts. A failure at any stage leaves the seam untouched.
ToolResult open_project_tool(const Json& arguments, const ToolContext& context) {
  auto checked = validate_open_project(arguments);
  if (!checked) return ToolResult::failure(checked.error().text());
  app_action::OpenProject action = std::move(checked).value();
  // Placed before the approval step: without a window nothing can be started, so even a call with
  // a prompt gets the plain no-desktop answer.
  if (!context.app_seam) {
    return ToolResult::success("(No desktop app here to open " + action.path + std::string(kHeadless));
  }
  if (action.prompt) {
    // Queued work starts an agent run in another project: only with the
    // operator's say-so for this very call.
    if (!context.operator_channel) {
      return ToolResult::failure(
          "OpenProject with a `prompt` starts work in another project and needs the operator to approve "
          "it, but this run has no operator to ask. Call it without `prompt` to only open the folder.");
    }
    // Taking the grant uses it up, so one approval covers one call. It is done after validation so
    // that a call with bad arguments does not spend it.
    if (!take_app_tool_approval(context, "OpenProject")) {
      return ToolResult::failure(
          "OpenProject with a `prompt` needs the operator's approval for this call, and none was given. "
          "Nothing was opened or queued.");
    }
  }
  std::string text = "Opening " + action.path + " in Mossvane.";
  if (action.prompt) {
    text += " Queuing work there";
    if (action.agent) text += " for " + *action.agent;
    text += ": " + cut(*action.prompt, kPromptPreviewChars);
    // The mark appears only when something was cut: 81 characters show 80 and an ellipsis, exactly
    // 80 show no mark.
    if (utf8_count(*action.prompt) > kPromptPreviewChars) text += "\u2026";
    text += ".";
  }
  if (!action.focus) text += " Leaving this project focused.";
  // The action is moved away here, so the text that reads its path, prompt and agent has to be
  // complete by now.
  return post(context, std::move(action), std::move(text));
}

std::optional<ToolApprovalQuestion> open_project_approval_question(const Json& arguments,
                                                                   const ToolContext& context,
                                                                   std::string_view call_id) {
  if (!context.app_seam) return std::nullopt;
  auto checked = validate_open_project(arguments);
  // Failed arguments raise no question: the operator is not asked about a call that
  // `open_project_tool` will refuse. The order matters too, as `checked->prompt` may be read only
  // on success.
  if (!checked || !checked->prompt) return std::nullopt;
  const auto& action = *checked;
  ToolApprovalQuestion q;
  // The call id ties the question to one call: `call-1` gives `approve-app-call-1`.
  q.id = std::string(kAppApprovalIdPrefix) + std::string(call_id);
  // Shows up to 400 characters of the prompt, against 80 in the tool's answer, because the
  // operator decides on the basis of this text.
  q.question = "The agent wants to open " + action.path + " and start work there" +
               (action.agent ? " for " + *action.agent : std::string()) + ":\n\n" + cut(*action.prompt, 400) +
               (utf8_count(*action.prompt) > 400 ? "\u2026" : "") +
               "\n\nThis starts an agent run in that project. Allow it?";
  q.options = {"Deny", "Allow"};
  q.denied_text = "[denied] The operator declined starting work in " + action.path + ".";
  return q;
}

ToolResult set_setting_tool(const Json& arguments, const ToolContext& context) {
  const std::string key = trimmed_unicode(arg_str(arguments, "key"));
  const std::string value = trimmed_unicode(arg_str(arguments, "value"));
  if (key.empty() || value.empty()) return ToolResult::failure("SetSetting needs both `key` and `value`.");
  // Tested before the window, so an approval setting fails in a headless run, while a direct one
  // such as `theme` gets the no-desktop answer there.
  if (is_approval_setting_key(key) && !context.operator_channel) {
    return ToolResult::failure("Changing " + dq(key) +
                               " affects safety/behavior and needs the operator to approve it, but this is a "
                               "headless/sub-agent context with no operator. Not changed.");
  }
  // Keys match exactly, so `Theme` is refused. The names in the text are written by hand and have
  // to follow the two key lists.
  if (!is_approval_setting_key(key) && !is_direct_setting_key(key)) {
    return ToolResult::failure(
        "Setting " + dq(key) +
        " can't be changed from here. Changeable: theme, reduced_effects (directly), and "
        "show_commit_avatars, "
        "permission_mode, sandbox_mode, mission_auto_continue, worktree_isolation, agent_handles_campaigns, "
        "agent_publishes_team_memory, agent_handles_memory (with the operator's approval). For anything "
        "else, point the operator to Settings.");
  }
  if (!context.app_seam) {
    return ToolResult::success("(No desktop app here to change " + key + std::string(kHeadless));
  }
  return post(context, app_action::SetSetting{key, value},
              "Set " + key + " = " + dq(value) + " in Mossvane.");
}

ToolResult show_coach_mark_tool(const Json& arguments, const ToolContext& context) {
  // Arguments that are no object are read as an empty one and so fail with the usual text about
  // title and body.
  auto fields = read_coach_fields(arguments.is_object() ? arguments : Json::object(), CoachMessages{});
  if (!fields) return ToolResult::failure(fields.error().text());
  if (!context.app_seam) {
    return ToolResult::success("(No desktop app here to show a coach mark" + std::string(kHeadless));
  }
  // Grows only by the members that are set, for example " highlighting sidebar-source-control
  // (opened memory)".
  std::string suffix;
  if (fields->target) suffix += " highlighting " + *fields->target;
  if (fields->open_panel) suffix += " (opened " + *fields->open_panel + ")";
  std::string text = "Showing one-shot coach mark " + dq(fields->title) + suffix +
                     " (Finish ends it). For a multi-beat walkthrough prefer StartGuide so the operator can "
                     "click Next without waiting for another agent turn.";
  app_action::ShowCoachMark action{fields->title, fields->body, fields->target, fields->advance,
                                   fields->open_panel};
  return post(context, std::move(action), std::move(text));
}

// Checks each step before anything is posted, so one bad step refuses the whole guide and no
// partial guide reaches the window.
ToolResult start_guide_tool(const Json& arguments, const ToolContext& context) {
  std::string title = "Guide";
  if (const Json* t = json_member(arguments, "title"); t && t->is_string()) {
    title = t->get_ref<const std::string&>();
  }
  title = cut(trimmed_unicode(title), kTitleChars);
  // A missing, non-string or blank title falls back to the default. Unlike a step's title, it is
  // never a failure.
  if (title.empty()) title = "Guide";

  const Json* steps = json_member(arguments, "steps");
  if (!steps || !steps->is_array()) {
    return ToolResult::failure("StartGuide needs a non-empty `steps` array (each step: title + body).");
  }
  if (steps->empty()) return ToolResult::failure("StartGuide needs at least one step.");
  // Counted before any step is read, so an array of thirteen invalid steps is refused for its
  // length and not for step 0.
  if (steps->size() > kMaxGuideSteps) {
    return ToolResult::failure("StartGuide is capped at 12 steps — keep walkthroughs short.");
  }
  std::vector<GuideStep> guide;
  for (std::size_t i = 0; i < steps->size(); ++i) {
    const Json& element = (*steps)[i];
    // An element that is no object is read as an empty one, so the failure names its step and the
    // missing title and body.
    auto fields = read_coach_fields(element.is_object() ? element : Json::object(), CoachMessages{i});
    if (!fields) return ToolResult::failure(fields.error().text());
    guide.push_back(
        GuideStep{fields->title, fields->body, fields->target, fields->advance, fields->open_panel});
  }
  if (!context.app_seam) {
    return ToolResult::success("(No desktop app here to start guide " + dq(title) + std::string(kHeadless));
  }
  // Taken before the guide is moved into the action below.
  const std::size_t n = guide.size();
  std::string text =
      "Starting multi-step guide " + dq(title) + " (" + std::to_string(n) +
      " beats). The operator clicks Next between steps; Finish only on the last. No further agent "
      "turns needed until they finish or skip.";
  return post(context, app_action::StartGuide{title, std::move(guide)}, std::move(text));
}

ToolResult start_tour_tool(const Json& arguments, const ToolContext& context) {
  const std::string id = trimmed_unicode(arg_str(arguments, "id"));
  // Written by hand next to the lookup in `kBuiltinTours`, so a change to the tours needs both.
  // The lookup is exact: `Connect-Model` is unknown.
  constexpr std::string_view kCatalog = "Catalog tours: connect-model, find-your-way, memory-basics.";
  if (id.empty()) return ToolResult::failure("StartTour needs an `id`. " + std::string(kCatalog));
  if (std::find(kBuiltinTours.begin(), kBuiltinTours.end(), id) == kBuiltinTours.end()) {
    return ToolResult::failure("Unknown tour " + dq(id) + ". " + std::string(kCatalog));
  }
  if (!context.app_seam) {
    return ToolResult::success("(No desktop app here to start tour " + dq(id) + std::string(kHeadless));
  }
  return post(context, app_action::StartTour{id},
              "Starting the " + dq(id) + " Learning Center tour for the operator.");
}

// Ignores its arguments, so any JSON value will do. Whether a guide is showing is not known here,
// and the answer is the same either way.
ToolResult dismiss_guide_tool(const Json&, const ToolContext& context) {
  if (!context.app_seam) {
    return ToolResult::success("(No desktop app here to dismiss a guide" + std::string(kHeadless));
  }
  return post(context, app_action::DismissGuide{}, "Dismissing the active tour / coach mark.");
}

}  // namespace mossvane

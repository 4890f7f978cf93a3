/*
 * Turns the model's arguments into a stored automation, and lists the stored ones. `read_request`
 * is the common gate: the approval question, the tool body and `create_automation` each run it on
 * the arguments they are given, so the operator is asked about the same title, prompt and schedule
 * that get stored. The tool body checks arguments, then takes the approval, and only then calls
 * `create_automation`, which reads, extends and saves the list under the root. Failures travel as
 * `Result` errors until the tool functions turn them into a `ToolResult`.
 */
#include "tools/product/automation_tools.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/text_format.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "memory/ops.hpp"
#include "store/brain_lock.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {
namespace {

// Limits only the copy shown in the approval question; the stored prompt is not cut.
constexpr std::size_t kQuestionPromptChars = 400;

// Accepts an integer whether the JSON value holds it as signed or unsigned. Null pointers,
// negatives, fractions and numbers written as strings all give nothing, so a lookup result can be
// passed in unchecked.
std::optional<std::uint64_t> non_negative(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

// Digits with one optional leading "+", within the unsigned 32-bit range.
std::optional<std::uint32_t> unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so `value` is at most UINT32_MAX before the next multiplication
    // and the 64-bit sum cannot wrap. "4294967295" passes; "4294967296" is refused at its last
    // digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

Result<Schedule> read_daily(const Json& schedule) {
  Schedule out;
  out.kind = Schedule::Kind::DailyAt;
  // A string `time` wins over `hour` and `minute`; if it is malformed the call fails and does not
  // fall back to them. The numbers need no padding, so "9:5" reads as hour 9, minute 5, while
  // "12:30:15" fails because its minute part is "30:15".
  if (const Json* time = json_member(schedule, "time"); time && time->is_string()) {
    const std::string_view text = trim_unicode(time->get_ref<const std::string&>());
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return fail_text("AutomationCreate: daily-at time must be HH:MM");
    const std::optional<std::uint32_t> hour = unsigned_decimal(text.substr(0, colon));
    if (!hour) return fail_text("AutomationCreate: daily-at hour must be numeric");
    const std::optional<std::uint32_t> minute = unsigned_decimal(text.substr(colon + 1));
    if (!minute) return fail_text("AutomationCreate: daily-at minute must be numeric");
    out.hour = *hour;
    out.minute = *minute;
  } else {
    const std::optional<std::uint64_t> hour = non_negative(json_member(schedule, "hour"));
    const std::optional<std::uint64_t> minute = non_negative(json_member(schedule, "minute"));
    if (!hour || !minute)
      return fail_text("AutomationCreate: schedule.time (HH:MM) or hour/minute is required for daily-at");
    // Must come before the narrowing casts: an hour of 4294967296 would otherwise become 0 and
    // pass the check at the end.
    if (*hour > 23 || *minute > 59)
      return fail_text("AutomationCreate: daily-at must be a valid UTC HH:MM time");
    out.hour = static_cast<std::uint32_t>(*hour);
    out.minute = static_cast<std::uint32_t>(*minute);
  }
  // Catches values from the `time` text, where "24:00" parses as numbers but is out of range.
  if (out.hour > 23 || out.minute > 59)
    return fail_text("AutomationCreate: daily-at must be a valid UTC HH:MM time");
  return out;
}

// Title, prompt and schedule read and checked, in the order the model
// hears about them.
struct AutomationRequest {
  std::string title;
  std::string prompt;
  Schedule schedule;
};

Result<AutomationRequest> read_request(const Json& arguments) {
  AutomationRequest request{product_text(arguments, "title"), product_text(arguments, "prompt"), {}};
  if (request.title.empty()) return fail_text("AutomationCreate: missing title");
  if (request.prompt.empty()) return fail_text("AutomationCreate: missing prompt");
  Result<Schedule> schedule = read_automation_schedule(arguments);
  if (!schedule) return std::move(schedule).error();
  request.schedule = std::move(*schedule);
  return request;
}

}  // namespace

Result<Schedule> read_automation_schedule(const Json& arguments) {
  const Json* schedule = arguments.is_object() ? json_member(arguments, "schedule") : nullptr;
  if (!schedule) return fail_text("AutomationCreate: missing schedule");
  if (!schedule->is_object()) return fail_text("AutomationCreate: schedule must be an object");
  const Json* kind_value = json_member(*schedule, "kind");
  // Case and surrounding white space do not matter: " Daily-At " reads as "daily-at". A kind that
  // is missing or not a string matches no branch and ends at the last error.
  const std::string kind = kind_value && kind_value->is_string()
                               ? ascii_lowered(trim_unicode(kind_value->get_ref<const std::string&>()))
                               : std::string();
  if (kind == "once" || kind == "once-at") {
    const Json* at = json_member(*schedule, "at");
    const std::string_view text =
        at && at->is_string() ? trim_unicode(at->get_ref<const std::string&>()) : std::string_view();
    if (text.empty()) return fail_text("AutomationCreate: schedule.at is required for once-at");
    // Parsed only as a check; the schedule keeps the trimmed text as the model wrote it.
    if (!parse_rfc3339(std::string(text)))
      return fail_text("AutomationCreate: schedule.at must be an RFC3339 instant");
    Schedule out;
    out.kind = Schedule::Kind::Once;
    out.at = std::string(text);
    return out;
  }
  if (kind == "every" || kind == "every-n-secs" || kind == "every-n-seconds") {
    const Json* secs = json_member(*schedule, "secs");
    // "seconds" is consulted only when "secs" is not found. A "secs" of the wrong type is an error
    // even beside a valid "seconds".
    if (!secs) secs = json_member(*schedule, "seconds");
    const std::optional<std::uint64_t> value = non_negative(secs);
    if (!value) return fail_text("AutomationCreate: schedule.secs is required for every-N-seconds");
    if (*value == 0) return fail_text("AutomationCreate: schedule.secs must be greater than 0");
    Schedule out;
    out.kind = Schedule::Kind::Every;
    out.secs = *value;
    return out;
  }
  if (kind == "daily" || kind == "daily-at") return read_daily(*schedule);
  return fail_text("AutomationCreate: schedule.kind must be every, daily-at, or once-at");
}

Result<std::string> create_automation(const std::filesystem::path& root, const Json& arguments) {
  // Checked again here, because this function can be called without going through the tool body.
  Result<AutomationRequest> request = read_request(arguments);
  if (!request) return std::move(request).error();
  const std::string description = describe_schedule(request->schedule);
  // The guard must live until the save is done. If the list were loaded before locking, two
  // creations could start from the same list and the later save would drop the other's entry.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  Automation automation;
  automation.id = new_record_id(RecordKind::Quest);
  automation.title = request->title;
  automation.prompt = request->prompt;
  automation.schedule = request->schedule;
  automation.created_at = format_rfc3339_millis(std::chrono::system_clock::now());
  std::vector<Automation> automations = load_automations(root);
  automations.push_back(automation);
  if (Status saved = save_automations(root, automations); !saved) return saved.error();
  return fmt::format("Created automation \"{}\" (id: {}) — schedule: {}; enabled: true.", automation.title,
                     automation.id, description);
}

std::string list_automations_text(const std::filesystem::path& root) {
  const std::vector<Automation> automations = load_automations(root);
  if (automations.empty()) return "No automations configured.";
  std::vector<std::string> lines;
  for (const Automation& a : automations) {
    std::string line = fmt::format("- {} (id: {}) — schedule: {}; enabled: {}; last_run: {}", a.title, a.id,
                                   describe_schedule(a.schedule), a.enabled, a.last_run.value_or("never"));
    // A reason that is only white space is treated as no reason and left out of the line.
    if (a.paused_reason && !trim_unicode(*a.paused_reason).empty())
      line += fmt::format("; paused_reason: {}", *a.paused_reason);
    lines.push_back(std::move(line));
  }
  return join_strings(lines, "\n");
}

std::optional<ToolApprovalQuestion> automation_approval_question(const Json& arguments,
                                                                 std::string_view call_id) {
  Result<AutomationRequest> request = read_request(arguments);
  // No question is asked about a call that cannot succeed.
  if (!request) return std::nullopt;
  ToolApprovalQuestion q;
  q.id = std::string(kAppApprovalIdPrefix) + std::string(call_id);
  // `prompt` is a view into `request`, which therefore has to stay alive and unchanged until the
  // question is formatted. The size comparison below adds the ellipsis only when something was cut
  // off.
  const std::string_view prompt = utf8_cut(request->prompt, kQuestionPromptChars);
  q.question = fmt::format(
      "The agent wants to create the automation \"{}\", scheduled {}, which will start an agent run with "
      "this "
      "prompt:\n\n{}{}\n\nAllow it?",
      request->title, describe_schedule(request->schedule), prompt,
      prompt.size() < request->prompt.size() ? "\u2026" : "");
  q.options = {"Deny", "Allow"};
  q.denied_text = fmt::format("[denied] The operator declined the automation \"{}\".", request->title);
  return q;
}

ToolResult automation_create_tool(const Json& arguments, const ToolContext& context) {
  // Argument errors first, so the model hears them even when nobody could
  // approve.
  Result<AutomationRequest> request = read_request(arguments);
  if (!request) return ToolResult::failure(request.error().text());
  // A refusal returns before `create_automation` is reached, so neither the lock nor the stored
  // list is touched.
  if (!take_app_tool_approval(context, "AutomationCreate")) {
    return ToolResult::failure(
        "[denied] AutomationCreate needs the operator's approval, and none was given for this call. Nothing "
        "was "
        "created.");
  }
  Result<std::string> created = create_automation(state_root(context), arguments);
  // The arguments have already passed once, so an error here usually comes from taking the lock or
  // saving.
  if (!created) return ToolResult::failure(created.error().text());
  return ToolResult::success(std::move(*created));
}

// Ignores its arguments and reports success for an empty list too, with the text saying that none
// are configured.
ToolResult automation_list_tool(const Json&, const ToolContext& context) {
  return ToolResult::success(list_automations_text(state_root(context)));
}

}  // namespace mossvane

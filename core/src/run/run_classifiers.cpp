/*
 * Turns the raw material of a model reply (tool names, error bodies, headers, stream events,
 * argument text) into the decisions the run loop acts on. Nothing is kept between calls; the
 * tables below are constants. The tool call functions rest on parse_tool_arguments: the validity
 * check, the error answer and the check for an incomplete stream use its verdict, so they agree on
 * which calls are broken.
 */
#include "run/run_classifiers.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "catalog/names.hpp"
#include "providers/provider.hpp"
#include "providers/stream_fast.hpp"
#include "remote/remote_event.hpp"
#include "run/tool_labels.hpp"

namespace mossvane {

namespace {

// Only the text is lower-cased, so a phrase with a capital letter in its table could never match.
// "Prompt is too long: 200000 tokens" is found through "prompt is too long".
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  const std::string lower = ascii_lowered(text);
  for (std::string_view phrase : phrases) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  return false;
}

// Keep the array size equal to the number of phrases. A size too large leaves empty entries at the
// end, and an empty phrase is found in every text. The same holds for the next table.
constexpr std::array<std::string_view, 8> kOverflowPhrases = {
    "context_length_exceeded",    "maximum context length", "prompt is too long", "too many tokens",
    "exceeds the context window", "input exceeds",          "context window",     "request too large"};

// Matched anywhere in the error text, so a short phrase such as "timeout" also covers longer
// messages around it.
constexpr std::array<std::string_view, 31> kTransientPhrases = {"connection reset",
                                                                "connection aborted",
                                                                "connection closed",
                                                                "broken pipe",
                                                                "unexpected eof",
                                                                "error decoding response body",
                                                                "error reading chunk body",
                                                                "connection refused",
                                                                "network is unreachable",
                                                                "network unreachable",
                                                                "host is down",
                                                                "timed out",
                                                                "timeout",
                                                                "temporarily unavailable",
                                                                "software caused connection abort",
                                                                "os error 10054",
                                                                "os error 10053",
                                                                "os error 10060",
                                                                "os error 104",
                                                                "os error 32",
                                                                "os error 54",
                                                                "os error 57",
                                                                "econnreset",
                                                                "econnaborted",
                                                                "epipe",
                                                                "etimedout",
                                                                "transport error",
                                                                "stream closed",
                                                                "failed to read",
                                                                "incomplete message",
                                                                "connection error"};

// Tools that look things up or hand work on. They are compared exactly and with the name as given,
// while the file-writing tools are matched by canonical name.
constexpr std::array<std::string_view, 19> kProgressNames = {"Read",
                                                             "Grep",
                                                             "Glob",
                                                             "Symbols",
                                                             "Callers",
                                                             "Callees",
                                                             "Delegate",
                                                             "SkillRead",
                                                             "ReadSymbol",
                                                             "CodeSearch",
                                                             "Definition",
                                                             "References",
                                                             "BrainSearch",
                                                             "Diagnostics",
                                                             "ChangeImpact",
                                                             "MemoryRecall",
                                                             "MossvanePrepare",
                                                             "DocumentSymbols",
                                                             "WorkspaceSymbols"};

// Refuses a header value with control characters or bytes above 0x7e, such as UTF-8 text, before
// its digits are read.
bool visible_ascii_or_tab(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::string_view ascii_trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_file_writing_tool(std::string_view name) {
  const std::string canonical = canonical_tool_name(name);
  return canonical == "Bash" || canonical == "Edit" || canonical == "Write" || canonical == "MultiEdit" ||
         canonical == "ApplyPatch" || canonical == "EditSymbol";
}

// File-writing tools count whatever their arguments are; the arguments matter only for
// MissionTodos.
bool starts_mission_work(std::string_view name, const Json& arguments) {
  if (is_file_writing_tool(name)) return true;
  if (name != "MissionTodos") return false;
  if (arguments.is_object()) {
    // The presence of a key decides, not its value: a null "id" still counts as naming a mission.
    // Arguments that are not an object name none.
    for (const char* key : {"mission_id", "missionId", "id"}) {
      if (arguments.contains(key)) return false;
    }
  }
  return true;
}

bool is_progress_tool(std::string_view name) {
  // Comes first so that a lifecycle tool is refused even if one of the checks below would accept
  // it.
  if (is_mission_lifecycle_tool(name)) return false;
  if (is_file_writing_tool(name)) return true;
  for (std::string_view n : kProgressNames) {
    if (n == name) return true;
  }
  return false;
}

bool is_context_overflow_text(std::string_view body) { return contains_any(body, kOverflowPhrases); }

bool is_transient_network_error(std::string_view error_text) {
  return contains_any(error_text, kTransientPhrases);
}

std::string stream_event_label(std::string_view event_name, std::string_view data) {
  const std::string_view trimmed = trim_unicode(event_name);
  std::string label;
  // Unnamed and "message" events say nothing about their content, so the data is asked: "type"
  // first, then "object", and plain "message" when it has neither. Other names are used trimmed,
  // without parsing the data.
  if (trimmed.empty() || event_name == "message") {
    const Json json = parse_event_data(data);
    if (auto type = json_member_text(json, "type")) {
      label = std::move(*type);
    } else if (auto object = json_member_text(json, "object")) {
      label = std::move(*object);
    } else {
      label = "message";
    }
  } else {
    label = std::string(trimmed);
  }
  return std::string(utf8_cut(label, 80));
}

std::optional<std::chrono::milliseconds> retry_after_delay(const HttpHeaders& headers) {
  // A millisecond header that cannot be used does not end the search: with "-5" here and "2" in
  // "retry-after", the result is 2000 ms.
  if (auto ms = find_header(headers, "retry-after-ms")) {
    if (visible_ascii_or_tab(*ms)) {
      std::string_view digits = ascii_trim(*ms);
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      // A lone "+" leaves no digits and counts as unusable, while " +300 " gives 300.
      bool ok = !digits.empty();
      std::uint64_t value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') {
          ok = false;
          break;
        }
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before it happens: value * 10 + d fits exactly when value is at most
        // (max - d) / 10. The largest accepted number is 18446744073709551615; with a final 6
        // instead of 5 it is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          ok = false;
          break;
        }
        value = value * 10 + d;
      }
      if (ok) {
        constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // Capped first, because a larger unsigned value would turn negative in the signed cast.
        return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(value, kMax)));
      }
    }
  }
  // The last source, so an unusable value here means no delay at all. A date is such a value,
  // since only seconds are read.
  if (auto seconds = find_header(headers, "retry-after")) {
    if (!visible_ascii_or_tab(*seconds)) return std::nullopt;
    const std::string text(ascii_trim(*seconds));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be one number: a date stops strtod at its first letter. "1e999"
    // overflows to infinity and is refused too.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    // Hex floats and "inf"/"nan" spellings are not decimal numbers.
    for (char c : text) {
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == 'e' || c == 'E' ||
            c == '-'))
        return std::nullopt;
    }
    // Fractions of a second survive, as 0.2 gives 200 ms. The cap keeps a huge but finite value
    // within the range of the integer cast, which would otherwise be undefined.
    const double ms = std::min(value * 1000.0, 9.0e15);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
  }
  return std::nullopt;
}

std::string stall_give_up_text(unsigned attempts, std::string_view last_issue) {
  return fmt::format(
      "The model connection stalled after {} attempts. Partial assistant text was kept; no partial tool "
      "calls were run. Check your connection and retry. Last issue: {}",
      attempts, last_issue);
}

Result<Json> parse_tool_arguments(std::string_view arguments) {
  // A call without arguments is valid, so blank text must not reach the parser, which would reject
  // it.
  if (trim_unicode(arguments).empty()) return Json::object();
  Result<Json> parsed = parse_json(arguments);
  if (parsed) return parsed;
  const std::string message = parsed.error().text();
  std::string raw(utf8_cut(arguments, 160));
  // The length is taken from the full text, so exactly 160 is quoted whole and only longer text
  // gets the dots.
  if (utf8_count(arguments) > 160) raw += "...";
  return fail_text(
      fmt::format("the arguments were not valid JSON ({}). Raw arguments (truncated): {}", message, raw));
}

Result<Json> tool_call_arguments(const ApiToolCall& call) {
  Result<Json> arguments = parse_tool_arguments(call.arguments);
  if (!arguments) return arguments;
  // Only an object can hold the extra member; other JSON values are returned as they are. A caller
  // that does not parse is left out without failing the call, and one that parses replaces a
  // "caller" the model sent itself.
  if (call.caller && arguments->is_object()) {
    if (Result<Json> caller = parse_json(*call.caller)) (*arguments)["caller"] = std::move(caller).value();
  }
  return arguments;
}

// Valid here means well formed only: whether a tool of that name exists is not checked.
bool tool_call_invalid(const ApiToolCall& call) {
  return trim_unicode(call.id).empty() || trim_unicode(call.name).empty() ||
         !parse_tool_arguments(call.arguments).has_value();
}

std::string invalid_tool_call_text(const ApiToolCall& call) {
  // Checked before the arguments, so a call that lacks a name and also has broken JSON is answered
  // with the missing name.
  if (trim_unicode(call.id).empty() || trim_unicode(call.name).empty()) {
    return fmt::format(
        "[error] tool call was not executed — missing id or name (id='{}', name='{}'). Re-send a complete "
        "tool call.",
        call.id, call.name);
  }
  Result<Json> arguments = parse_tool_arguments(call.arguments);
  if (!arguments) {
    return fmt::format("[error] {} was not executed — {} Re-send the tool call with valid JSON arguments.",
                       call.name, arguments.error().message);
  }
  // Reached only by a call that tool_call_invalid accepts, so callers should ask that first.
  return fmt::format("[error] {} was not executed — incomplete tool call.", call.name);
}

bool stream_ended_incomplete(const std::optional<std::string>& finish_reason, std::string_view text,
                             std::span<const ApiToolCall> calls) {
  // A finish reason settles it, even when the text is blank or a call is broken.
  if (finish_reason) return false;
  // One broken call is enough, whatever text or valid calls came with it.
  for (const ApiToolCall& call : calls) {
    if (tool_call_invalid(call)) return true;
  }
  return calls.empty() && trim_unicode(text).empty();
}

// Two absent keys are not the same call. Comparing the optionals directly would make them equal,
// so that having no call twice would look like a repeat.
bool same_call_key(const std::optional<CallKey>& a, const std::optional<CallKey>& b) {
  return a && b && *a == *b;
}

std::string describe_tool_call(std::string_view name, const Json& arguments) {
  return redact_secrets(tool_call_label(name, arguments));
}

bool is_terminal_stream_event(std::string_view event_name, std::string_view data) {
  // The quick check may give no answer; only then is the data parsed as JSON and its type
  // compared.
  if (const std::optional<bool> quick = stream_fast::is_terminal(event_name, data)) return *quick;
  const Json json = parse_event_data(data);
  const std::optional<std::string> type = typed_event_type(event_name, json);
  if (!type) return false;
  return *type == "response.completed" || *type == "response.failed" || *type == "response.incomplete" ||
         *type == "message_stop";
}

remote_event::ToolStart tool_start_event(const ApiToolCall& call, std::string summary) {
  remote_event::ToolStart start;
  start.id = call.id;
  // The event carries the canonical name, while the summary passed in may show the name as the
  // model wrote it.
  start.name = canonical_tool_name(call.name);
  start.summary = std::move(summary);
  // Redacted before the cut, so a key the cut would split is still found;
  // twice the cap is enough text for that.
  const std::string redacted =
      redact_secrets(utf8_cut(call.arguments, 2 * remote_event::kToolStartArgumentsCap));
  start.raw_arguments = std::string(utf8_cut(redacted, remote_event::kToolStartArgumentsCap));
  return start;
}

}  // namespace mossvane

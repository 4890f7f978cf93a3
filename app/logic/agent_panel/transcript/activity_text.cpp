/*
 * Turns tool calls and transcript items into the short texts the agent panel shows while a run
 * works and after it ends. A tool's title comes from `tool_title`, and `tool_activity_label`
 * reduces it to the part worth reading. `live_progress_phrase` uses both for the newest item,
 * while `summarize_activity_group` uses them for a whole group, adding its header, step count and
 * duration. Whether a tool runs, succeeded or failed is decided in `tool_status` alone. The
 * functions keep no state between calls, and those that return a view point into the text they
 * were given or at literals.
 */
#include "agent_panel/transcript/activity_text.hpp"

#include <algorithm>
#include <cmath>

#include "agent_panel/transcript/focus_rows.hpp"
#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "tool_cards/card_rules.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kArrow = "\u2192";

// `substr` clamps the length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Compares whole names with case: "Edit" does not match "EditSymbol".
bool in(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Works left to right and does not look again at what it has inserted. `from` must not be empty,
// or `pos` would never advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find(from, pos);
    // When nothing more is found, `at` is `npos` and the oversized length is clamped, so this
    // appends the rest before the return.
    out.append(text.substr(pos, at - pos));
    if (at == std::string_view::npos) return out;
    out.append(to);
    pos = at + from.size();
  }
}

// The first two scalar members, for the label of an argument object.
std::optional<std::string> object_member_label(const Json& object) {
  std::string out;
  int taken = 0;
  for (auto it = object.begin(); it != object.end() && taken < 2; ++it) {
    std::string value;
    if (it->is_string()) {
      value = ellipsize_middle(it->get_ref<const std::string&>(), 36);
    } else if (it->is_number()) {
      value = it->dump();
    } else if (it->is_boolean()) {
      value = it->get<bool>() ? "true" : "false";
    } else {
      // Nulls, arrays and nested objects are passed over without using up one of the two places:
      // {"a": 1, "b": [2], "c": true} gives "a: 1 · c: true".
      continue;
    }
    if (taken++ > 0) out += " \u00B7 ";
    out += it.key() + ": " + value;
  }
  if (taken == 0) return std::nullopt;
  // A second cut over the joined text, since the keys have no limit of their own and only string
  // values were shortened above.
  return fold_text_for_ui_font(ellipsize_middle(out, 62));
}

// Removes every quote at both ends, not just one pair; a text made only of quotes becomes empty.
std::string strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

// ---- activity labels ---------------------------------------------------------------

std::optional<std::string> json_string_field(std::string_view text, std::string_view key) {
  // Scans the text instead of parsing it, so it also works on arguments that were cut short or are
  // not valid JSON as a whole. The quotes around the key keep "file" from matching inside
  // "file_path". Nesting is ignored: a key in an inner object is found too.
  const std::string quoted = "\"" + std::string(key) + "\"";
  const std::size_t at = text.find(quoted);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = text.find(':', at + quoted.size());
  if (pos == std::string_view::npos) return std::nullopt;
  ++pos;
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
    ++pos;
  // Only string values count; for a number, object or null the caller moves on to its next key.
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    const char c = text[pos];
    // The byte after a backslash is taken as it stands, so an escaped quote does not end the
    // value.
    if (c == '\\') {
      if (++pos >= text.size()) return std::nullopt;
      out += text[pos];
    } else if (c == '"') {
      return out;
    } else {
      out += c;
    }
  }
  // The closing quote never came, so a value cut off in the middle gives no result rather than a
  // partial one.
  return std::nullopt;
}

// Removes at most one arrow, in either spelling, with the white space on both sides of it. The
// result is a view into `text` and lives only as long as that does.
std::string_view strip_leading_arrow(std::string_view text) {
  text = trim_unicode_start(text);
  if (starts_with(text, kArrow)) {
    text.remove_prefix(kArrow.size());
  } else if (starts_with(text, "->")) {
    text.remove_prefix(2);
  }
  return trim_unicode_start(text);
}

// Takes what stands between the first arrow and the next arrow of the same spelling or a colon:
// "Delegate → Reviewer: check the diff" gives "Reviewer". Without an arrow, or with nothing after
// it, the answer is "Specialist", so the result is never empty.
std::string delegate_target_name(std::string_view title) {
  std::string_view segment;
  bool found = false;
  // The Unicode arrow is tried first and wins even when "->" stands earlier in the title.
  for (std::string_view arrow : {kArrow, std::string_view("->")}) {
    const std::size_t at = title.find(arrow);
    if (at == std::string_view::npos) continue;
    segment = title.substr(at + arrow.size());
    segment = segment.substr(0, segment.find(arrow));
    found = true;
    break;
  }
  if (!found) return "Specialist";
  segment = trim_unicode(segment.substr(0, segment.find(':')));
  return segment.empty() ? std::string("Specialist") : std::string(segment);
}

std::string waiting_for_specialist_text(std::string_view title) {
  return "Waiting for " + delegate_target_name(title) + "\u2026";
}

// Tries the tools with readable titles first, then treats the title as a name, a space and JSON
// arguments. An empty result means there is nothing worth showing; callers then skip the label or
// choose another phrase.
std::string tool_activity_label(std::string_view title) {
  if (title.size() >= 8 && starts_with(title, "Delegate")) {
    // 8 is the length of "Delegate". Only the task after the colon is kept, so "Delegate →
    // Reviewer: check the diff" becomes "check the diff"; without a colon the whole rest is used.
    const std::string_view rest = strip_leading_arrow(title.substr(8));
    const std::size_t colon = rest.find(':');
    const std::string_view task =
        colon == std::string_view::npos ? rest : trim_unicode(rest.substr(colon + 1));
    return fold_text_for_ui_font(ellipsize_end(task, 120));
  }
  if (starts_with(title, "Handoff")) {
    const std::string_view rest = strip_leading_arrow(title.substr(7));
    if (rest.empty()) return {};
    return fold_text_for_ui_font(ellipsize_end(rest, 64));
  }
  // What follows these names is shown as plain text, so they must be handled before the argument
  // lookup below.
  for (std::string_view name :
       {"MemoryRemember", "NotesSet", "WikiAppendLog", "MossvanePrepare", "Dispatch"}) {
    if (!starts_with(title, name)) continue;
    const std::string_view rest = trim_unicode(title.substr(name.size()));
    if (rest.empty()) return {};
    return fold_text_for_ui_font(ellipsize_end(replace_all(rest, kArrow, "->"), 72));
  }
  const std::size_t space = title.find(' ');
  if (space == std::string_view::npos) return {};
  const std::string_view args = trim_unicode(title.substr(space + 1));
  if (args.empty()) return {};
  // The order of the lookups is the priority: a stated intent beats a query or title, which beats
  // a command, which beats a path.
  if (auto intent = json_string_field(args, "intent")) return ellipsize_end(*intent, 80);
  for (std::string_view key : {"query", "pattern", "title", "text", "notes", "entry", "task"}) {
    if (auto v = json_string_field(args, key)) return ellipsize_end(*v, 64);
  }
  // Commands and paths are shortened in the middle, which keeps both ends readable, such as the
  // file name at the end of a long path.
  if (auto command = json_string_field(args, "command")) return ellipsize_middle("$ " + *command, 54);
  for (std::string_view key : {"path", "file_path", "file", "url"}) {
    if (auto v = json_string_field(args, key)) return ellipsize_middle(*v, 54);
  }
  // Reached only when no known key held a string. An array shows its size, [1, 2, 3] giving "3
  // items"; an object without scalar members falls through to the raw text below.
  if (const std::optional<Json> value = parse_json_result(args)) {
    if (value->is_array()) return std::to_string(value->size()) + " items";
    if (value->is_object()) {
      if (auto label = object_member_label(*value)) return std::move(*label);
    }
  }
  return fold_text_for_ui_font(ellipsize_end(strip_quotes(args), 64));
}

// Prefers the title built from the raw arguments. The listed tools are the exception: if they have
// a summary it is used even when arguments exist, because `tool_activity_label` reads their titles
// as text, not as JSON.
std::string tool_title(const TranscriptItem& item) {
  if (!item.tool) return {};
  const TurnTool& tool = *item.tool;
  const bool readable_label = in(tool.name, {"Delegate", "Handoff", "MemoryRemember", "NotesSet",
                                             "WikiAppendLog", "MossvanePrepare", "Dispatch"});
  const bool has_arguments = tool.raw_arguments && !trim_unicode(*tool.raw_arguments).empty();
  if (has_arguments && !(readable_label && !tool.summary.empty())) return tool_item_title(item);
  if (!tool.summary.empty()) return tool.summary;
  return tool_item_title(item);
}

// Returns the first word as a view into `summary`, empty if there is none. A sequence that does
// not decode as UTF-8 ends the word just as white space does.
std::string_view summary_title(std::string_view summary) {
  const std::string_view t = trim_unicode_start(summary);
  std::size_t pos = 0;
  while (pos < t.size()) {
    // Decoding moves `next`; `pos` follows only once the character is known to belong to the word,
    // so the space itself stays out.
    std::size_t next = pos;
    const auto c = utf8_decode_next(t, next);
    if (!c || is_unicode_white_space(*c)) break;
    pos = next;
  }
  return t.substr(0, pos);
}

std::optional<std::string> delegate_live_phrase(std::string_view summary) {
  if (!starts_with(summary, "Delegate")) return std::nullopt;
  return waiting_for_specialist_text(summary);
}

// Only the newest item decides. No phrase is returned for an empty transcript, once the
// assistant's answer has visible text, or for a tool item that carries no tool.
std::optional<std::string> live_progress_phrase(const std::vector<TranscriptItem>& items) {
  if (items.empty()) return std::nullopt;
  const TranscriptItem& last = items.back();
  switch (last.role) {
    case TurnRole::User:
      return std::string("Connecting to the agent\u2026");
    case TurnRole::Assistant:
      if (trim_unicode(last.text).empty()) return std::string("Connecting to the agent\u2026");
      return std::nullopt;
    case TurnRole::Reasoning:
      return std::string("Thinking through the work\u2026");
    case TurnRole::Summary:
    case TurnRole::Note:
    case TurnRole::Error:
      return std::string("Continuing the task\u2026");
    case TurnRole::Tool:
      break;
  }
  if (!last.tool) return std::nullopt;
  const TurnTool& tool = *last.tool;
  const ToolStatus status = tool_status(tool);
  if (status == ToolStatus::Succeeded) return std::string("Continuing the task\u2026");
  if (status == ToolStatus::Failed) return std::string("Checking a result before continuing\u2026");
  // Finished calls have returned above, so from here on the tool is still running.
  const std::string summary = tool_title(last);
  if (tool.name == "Delegate") return delegate_live_phrase(summary);
  if (tool.name == "LoadTools") return std::string("Continuing the task\u2026");
  std::string candidate;
  // The newest progress line says more than the title does, so the label is only the fallback.
  if (!last.progress.empty()) {
    candidate = fold_text_for_ui_font(ellipsize_end(last.progress.back(), 120));
  } else {
    candidate = std::string(trim_unicode(fold_text_for_ui_font(tool_activity_label(summary))));
    // Words this general tell the operator nothing; clearing the candidate leads to the phrase for
    // the tool's phase below.
    for (std::string_view vague : {"project", "workspace", "the project", "the workspace"}) {
      if (ascii_iequal(candidate, vague)) candidate.clear();
    }
  }
  // Applies to both sources: a progress line that only repeats the tool's name is dropped as well.
  if (ascii_iequal(candidate, tool.name)) candidate.clear();
  if (!candidate.empty()) return candidate;
  switch (tool_activity_phase(tool.name)) {
    case ActivityPhase::Files:
      if (in(tool.name, {"Edit", "Write", "MultiEdit", "ApplyPatch", "EditSymbol"}))
        return std::string("Updating project files\u2026");
      return std::string("Reviewing project files\u2026");
    case ActivityPhase::Context:
      return std::string("Reviewing project context\u2026");
    case ActivityPhase::Checks:
      return std::string("Running checks\u2026");
    case ActivityPhase::Plan:
      if (in(tool.name, {"CampaignDraft", "CampaignPlan"})) return std::string("Planning the work\u2026");
      return std::string("Updating the work plan\u2026");
    case ActivityPhase::Specialist:
      return std::string("Consulting a specialist\u2026");
    case ActivityPhase::Action:
      break;
  }
  return std::string("Working on the task\u2026");
}

std::optional<std::string> delegate_title_role(std::string_view summary) {
  if (!starts_with(summary, "Delegate")) return std::nullopt;
  const std::size_t at = summary.find(kArrow);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = summary.substr(at + kArrow.size());
  const std::string_view role = trim_unicode(rest.substr(0, rest.find(':')));
  if (role.empty()) return std::nullopt;
  return std::string(role);
}

// Matches the display name, the class or the id, ignoring ASCII case only. The empty check
// matters: an empty role would otherwise match an agent whose display name is empty.
bool agent_matches_role(const Agent& agent, std::string_view role) {
  role = trim_unicode(role);
  if (role.empty()) return false;
  return ascii_iequal(role, agent.display_name) || ascii_iequal(role, to_string(agent.agent_class)) ||
         ascii_iequal(role, agent.id);
}

// Returns a position in `roster`, good only while the roster keeps its order. If several agents
// match, for instance by sharing a class, the first one wins.
std::optional<std::size_t> parse_delegate_title(std::string_view summary, const std::vector<Agent>& roster) {
  const std::optional<std::string> role = delegate_title_role(summary);
  if (!role) return std::nullopt;
  for (std::size_t i = 0; i < roster.size(); ++i) {
    if (agent_matches_role(roster[i], *role)) return i;
  }
  return std::nullopt;
}

// ---- single rows and groups ------------------------------------------------------------

ToolStatus tool_status(const TurnTool& tool) {
  // A missing duration is what marks a call as running; `ok` has no meaning until `ms` is set.
  if (!tool.ms) return ToolStatus::Running;
  return tool.ok ? ToolStatus::Succeeded : ToolStatus::Failed;
}

// `title` must be the bare tool name, as `summary_title` yields it, since whole strings are
// compared: "Bash ls" would not match. Failures and file edits open in any state, Bash and
// Delegate only while they run.
bool tool_row_opens_by_default(ToolStatus status, std::string_view title) {
  if (status == ToolStatus::Failed) return true;
  if (in(title, {"Edit", "Write", "MultiEdit", "ApplyPatch"})) return true;
  return status == ToolStatus::Running && in(title, {"Bash", "Delegate"});
}

// Narrower than the rule for single rows: inside a group, edits and running commands stay closed.
bool group_row_opens_by_default(ToolStatus status, std::string_view title) {
  return status == ToolStatus::Failed || (status == ToolStatus::Running && title == "Delegate");
}

std::string_view activity_header(ActivityKind kind, bool running) {
  switch (kind) {
    case ActivityKind::Search:
      return running ? "Searching workspace" : "Searched workspace";
    case ActivityKind::Modify:
      return running ? "Modifying files" : "Modified files";
    case ActivityKind::Command:
      return running ? "Running commands" : "Ran commands";
    case ActivityKind::Memory:
      return running ? "Consulting memory" : "Consulted memory";
    case ActivityKind::Knowledge:
      return running ? "Evolving knowledge" : "Evolved knowledge";
    case ActivityKind::Delegate:
      return running ? "Consulting specialists" : "Consulted specialists";
    case ActivityKind::Other:
      break;
  }
  return running ? "Coordinating work" : "Coordinated work";
}

// Delegate and Other have no case of their own and share the default.
std::uint8_t activity_glyph(ActivityKind kind) {
  switch (kind) {
    case ActivityKind::Search:
      return 0;
    case ActivityKind::Modify:
      return 1;
    case ActivityKind::Command:
      return 2;
    case ActivityKind::Memory:
      return 5;
    case ActivityKind::Knowledge:
      return 6;
    default:
      return 3;
  }
}

// `items` points to `count` items in a row; those without a tool are skipped and do not count as
// steps. `live` lets the caller keep the group active between calls, when no tool of it is
// running.
ActivityGroupSummary summarize_activity_group(ActivityKind kind, const TranscriptItem* items,
                                              std::size_t count, bool live) {
  ActivityGroupSummary g;
  std::vector<const TranscriptItem*> tools;
  for (std::size_t i = 0; i < count; ++i) {
    if (items[i].tool) tools.push_back(&items[i]);
  }
  g.tools = tools.size();
  for (const TranscriptItem* t : tools) g.running = g.running || tool_status(*t->tool) == ToolStatus::Running;
  g.active = g.running || live;
  // Follows `running`, not `active`: a live group whose calls have all ended already has its
  // header in the past tense.
  g.header = std::string(activity_header(kind, g.running));

  const auto last_running = [&]() -> const TranscriptItem* {
    for (auto it = tools.rbegin(); it != tools.rend(); ++it) {
      if (tool_status(*(*it)->tool) == ToolStatus::Running) return *it;
    }
    return nullptr;
  };
  // A settled group lists up to three different labels in the order of the calls.
  if (!g.active) {
    std::vector<std::string> labels;
    for (const TranscriptItem* t : tools) {
      std::string label = tool_activity_label(tool_title(*t));
      if (label.empty() || std::find(labels.begin(), labels.end(), label) != labels.end()) continue;
      labels.push_back(std::move(label));
    }
    const std::size_t listed = std::min<std::size_t>(labels.size(), 3);
    for (std::size_t i = 0; i < listed; ++i) {
      if (i > 0) g.detail += " \u00B7 ";
      g.detail += labels[i];
    }
    // Counts steps, not labels. Five tools labelled a, a, b, nothing and c give "a · b · c +2",
    // the two being the repeat and the one without a label.
    if (!g.detail.empty() && g.tools > listed) g.detail += " +" + std::to_string(g.tools - listed);
  } else if (kind == ActivityKind::Delegate) {
    const TranscriptItem* t = last_running();
    std::optional<std::string> phrase = t ? delegate_live_phrase(tool_title(*t)) : std::nullopt;
    g.detail =
        phrase && !phrase->empty() ? std::move(*phrase) : std::string("Waiting for specialist results\u2026");
  } else if (!tools.empty()) {
    const TranscriptItem* t = last_running();
    // Nothing runs but the group is live, so the latest finished call stands in for it.
    if (!t) t = tools.back();
    g.detail =
        t->progress.empty() ? tool_activity_label(tool_title(*t)) : ellipsize_end(t->progress.back(), 120);
  }

  // Measures the span from the earliest start to the latest end, so calls that overlap are not
  // added up: one from 10.0 s lasting 2000 ms and one from 11.0 s lasting 500 ms give 2000 ms. No
  // tool is running here, so each has its `ms`.
  if (!g.running && !tools.empty()) {
    double first = 0, last = 0;
    bool timed = true;
    for (std::size_t i = 0; i < tools.size(); ++i) {
      const TranscriptItem& t = *tools[i];
      // A restored item has no start time: no honest duration exists.
      if (!(t.started_at > 0)) timed = false;
      const double end = t.started_at + static_cast<double>(t.tool->ms.value_or(0)) / 1000.0;
      first = i == 0 ? t.started_at : std::min(first, t.started_at);
      last = i == 0 ? end : std::max(last, end);
    }
    // One item without a start time leaves the whole group without a duration. The small addend
    // keeps a floating-point result just under a whole millisecond from being truncated to the one
    // before, and the maximum keeps a negative value out of the unsigned cast.
    if (timed)
      g.duration_ms = static_cast<std::uint64_t>(std::max(0.0, std::trunc((last - first) * 1000.0 + 1e-6)));
  }
  if (g.tools > 0) {
    g.meta = "\u00B7 " + std::to_string(g.tools) + " steps";
    if (g.duration_ms) g.meta += " \u00B7 " + format_elapsed_ms(*g.duration_ms);
  }
  return g;
}

// An active group is forced open whatever the operator stored, except for delegations, where the
// stored choice holds. With nothing stored, a delegation is open while active, and settled groups
// are closed.
bool activity_group_open(ActivityKind kind, bool active, std::optional<bool> stored) {
  if (active && kind != ActivityKind::Delegate) return true;
  return stored.value_or(active);
}

// ---- sign-in recovery ------------------------------------------------------------------

RecoveryTexts recovery_texts(AuthRecovery kind) {
  // Copilot leaves the switch and uses the return at the end, which also gives the function a
  // result for a value outside the enumerators.
  switch (kind) {
    case AuthRecovery::Grok:
      return {"grok", "Grok sign-in expired",
              "The Grok subscription token was rejected. Re-sign in and retry the prompt.",
              "Re-sign in to Grok", 1};
    case AuthRecovery::Codex:
      return {"codex", "ChatGPT sign-in expired",
              "The ChatGPT/Codex subscription session was rejected. Re-sign in and retry the prompt.",
              "Re-sign in with ChatGPT", 3};
    case AuthRecovery::Copilot:
      break;
  }
  return {"copilot", "GitHub Copilot sign-in needs attention",
          "Copilot access rides on GitHub auth. Connect GitHub again and retry the prompt.", "Connect GitHub",
          5};
}

}  // namespace mossvane

/*
 * Derives what a tool call's row shows from its transcript item. tool_call_record reduces the item
 * to a ToolCallRecord, which is_mcp_tool_title, tool_glyph_kind and row_elapsed then read; the
 * other public functions work on a bare tool name, title, width or status. Nothing is remembered
 * between calls, but the record holds views, so their sources must outlive it. Tool names stand in
 * several separate tables, so a new tool may need an entry in more than one.
 */
#include "tool_cards/row_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/utf8.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

// The built-in names an old record's title may begin with, in the order
// they are tried.
constexpr std::array<std::string_view, 33> kBuiltinTitleNames = {"Delegate",
                                                                 "Handoff",
                                                                 "Dispatch",
                                                                 "CloneRepo",
                                                                 "MemoryRemember",
                                                                 "MemoryRecall",
                                                                 "MemoryList",
                                                                 "MemoryMerge",
                                                                 "MemoryArchive",
                                                                 "MemoryRestore",
                                                                 "MemoryPromoteGlobal",
                                                                 "MemoryPromoteTeam",
                                                                 "MemorySupersede",
                                                                 "MemoryScorecard",
                                                                 "MemoryReviewCandidates",
                                                                 "MemoryConsolidate",
                                                                 "NotesSet",
                                                                 "WikiAppendLog",
                                                                 "MossvanePrepare",
                                                                 "BrainSearch",
                                                                 "Mission",
                                                                 "Campaign",
                                                                 "Skill",
                                                                 "Bash",
                                                                 "Read",
                                                                 "Write",
                                                                 "Edit",
                                                                 "MultiEdit",
                                                                 "ApplyPatch",
                                                                 "Glob",
                                                                 "Grep",
                                                                 "Verify",
                                                                 "Ask"};

// True when title begins with name as a whole word: "Read /a" and "Read: /a" match "Read",
// "ReadSymbol x" does not.
bool title_names_builtin(std::string_view title, std::string_view name) {
  if (title.substr(0, name.size()) != name) return false;
  if (title.size() == name.size()) return true;
  const auto next = static_cast<unsigned char>(title[name.size()]);
  // 0xE2 is the first UTF-8 byte of the arrow U+2192, the long dash and the ellipsis, so a name
  // directly followed by one of these still counts.
  return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\f' || next == ':' ||
         next == 0xE2;
}

// A phrase and the tools that share it, one row of the table in tool_verb_phrase.
struct Verb {
  std::string_view phrase;
  std::initializer_list<std::string_view> tools;
};

}  // namespace

// Name and title are views into item or title_storage, so both must outlive the record and
// title_storage must not change meanwhile. title_storage is written only when the tool has no
// summary. An item without a tool gives the default record: empty texts and status Running.
ToolCallRecord tool_call_record(const TranscriptItem& item, std::string& title_storage) {
  ToolCallRecord call;
  if (!item.tool) return call;
  const TurnTool& t = *item.tool;
  call.name = t.name;
  if (!t.summary.empty()) {
    call.title = t.summary;
  } else {
    title_storage = tool_item_title(item);
    call.title = title_storage;
  }
  call.elapsed_ms = t.ms;
  call.started_at = item.started_at;
  // The missing duration is tested before the outcome, so ok has no effect while the call runs.
  call.status = !t.ms ? ToolCallStatus::Running : (t.ok ? ToolCallStatus::Done : ToolCallStatus::Error);
  return call;
}

// A stored name settles the question by its "mcp__" prefix alone. Only without a name is the title
// examined: built-in names are ruled out first, then an arrow must stand between two single words.
bool is_mcp_tool_title(const ToolCallRecord& call) {
  if (!call.name.empty()) return call.name.size() >= 5 && call.name.substr(0, 5) == "mcp__";
  const std::string_view title = call.title;
  // Must run before the arrow test: "Ask -> me" is two words around an arrow and would otherwise
  // pass as an MCP call.
  for (std::string_view name : kBuiltinTitleNames) {
    if (title_names_builtin(title, name)) return false;
  }
  std::string_view sep = " \u2192 ";
  std::size_t at = title.find(sep);
  // The Unicode arrow is tried first, and " -> " only when it is absent.
  if (at == std::string_view::npos) {
    sep = " -> ";
    at = title.find(sep);
  }
  if (at == std::string_view::npos) return false;
  const std::string_view left = trim_unicode(title.substr(0, at));
  const std::string_view right = trim_unicode(title.substr(at + sep.size()));
  // Both sides are trimmed already, so a space found here lies between words: "a -> b" passes, "a
  // b -> c" and "a -> b c" fail.
  return !left.empty() && !right.empty() && left.find(' ') == std::string_view::npos &&
         right.find(' ') == std::string_view::npos;
}

std::uint8_t tool_glyph_kind(const ToolCallRecord& call, std::string_view tool) {
  // Tested before the names, so an MCP call gets 7 whatever tool holds.
  if (is_mcp_tool_title(call)) return 7;
  if (one_of(tool, {"Glob", "Grep", "RepoMap", "Symbols", "CodeSearch", "Definition", "References",
                    "DocumentSymbols", "WorkspaceSymbols"}))
    return 0;
  if (one_of(tool, {"Edit", "Write"})) return 1;
  if (tool == "Bash") return 2;
  if (tool == "Read") return 4;
  if (one_of(tool, {"MemoryList", "SkillsList", "MemoryRecall", "ProjectEvents", "MossvanePrepare"}))
    return 5;
  if (one_of(tool, {"WikiAppendLog", "MemoryRemember"})) return 6;
  // Also the answer for tools that have a verb phrase but no kind of their own, such as Verify.
  return 3;
}

std::string_view tool_verb_phrase(std::string_view tool) {
  // No tool stands under two phrases, so the order of the rows does not change an answer. The
  // array size is written out and must grow with the table, as a row too many does not compile.
  static const std::array<Verb, 27> kVerbs = {{
      {"Read file", {"Read", "ReadSymbol", "ReadExternal"}},
      {"Searched workspace",
       {"Glob", "Grep", "RepoMap", "Symbols", "Definition", "References", "CodeSearch"}},
      {"Updated files", {"Edit", "Write", "MultiEdit", "ApplyPatch"}},
      {"Ran command", {"Bash", "Verify", "CiWatch"}},
      {"Collected command output", {"BashOutput"}},
      {"Stopped background task", {"BashKill", "KillJob"}},
      {"Asked for input", {"Ask", "AskUser"}},
      {"Handoff", {"Handoff"}},
      {"Dispatch", {"Dispatch"}},
      {"Delegate", {"Delegate"}},
      {"Consulted skills", {"SkillRead", "SkillsList"}},
      {"Consulted project memory", {"MemoryList", "MemoryRecall", "MossvanePrepare"}},
      {"Recorded project activity", {"ProjectEvents", "WikiAppendLog"}},
      {"Updated project memory", {"MemoryRemember"}},
      {"Restored memory", {"MemoryRestore"}},
      {"Promoted project memory", {"MemoryPromoteGlobal"}},
      {"Reviewed project memory", {"MemoryReviewCandidates"}},
      {"Staged skill in the local team brain", {"SkillPromoteTeam"}},
      {"Staged memory in the local team brain", {"MemoryPromoteTeam"}},
      {"Published exact team outbox content", {"MemoryPublishTeam"}},
      {"Claimed mission", {"MissionClaim"}},
      {"Blocked mission", {"MissionBlock"}},
      {"Completed mission", {"MissionComplete"}},
      {"Released mission", {"MissionRelease"}},
      {"Saved mission progress", {"MissionCheckpoint"}},
      {"Updated mission checklist", {"MissionTodos"}},
      {"Planned campaign", {"CampaignPlan", "CampaignDraft"}},
  }};
  for (const Verb& v : kVerbs) {
    if (one_of(tool, v.tools)) return v.phrase;
  }
  return "Completed action";
}

std::size_t row_label_budget(float width) {
  const double n = std::floor(std::max(0.0f, width) * 0.35 / 7.5);
  // Width 400 gives 140 / 7.5 = 18.67, so 18; width 100 gives 4, which is raised to 8.
  return static_cast<std::size_t>(std::clamp(n, 8.0, 30.0));
}

std::size_t row_detail_budget(float width) {
  const double n = std::floor((static_cast<double>(width) - 12.0) / 7.0);
  // Width 400 gives 388 / 7 = 55.4, so 55. The clamp comes before the cast because a width under
  // 12 gives a negative number, such as -2 at width 0, which size_t cannot hold.
  return static_cast<std::size_t>(std::clamp(n, 18.0, 140.0));
}

RowElapsed row_elapsed(const ToolCallRecord& call, double now) {
  // A stored duration wins over the status, and a stored 0 counts as one, since the test is on the
  // optional and not on its value.
  if (call.elapsed_ms) return {call.elapsed_ms, false};
  if (call.status != ToolCallStatus::Running) return {};
  // Both times are in seconds: a start at 10 and now at 12.5 give 2500 ms. A start later than now
  // gives 0, which also keeps a negative number out of the unsigned cast.
  const double ms = std::max(0.0, (now - call.started_at) * 1000.0);
  return {static_cast<std::uint64_t>(ms), true};
}

Rgba row_colour(ToolCallStatus status) {
  switch (status) {
    case ToolCallStatus::Running:
      return kRowAmber;
    case ToolCallStatus::Done:
      return kRowGreen;
    case ToolCallStatus::Error:
      return kRowRed;
  }
  // Reached only by a value outside the three enumerators; the switch has no default, so compilers
  // can warn when a new status lacks its case.
  return kRowAmber;
}

bool detail_is_file_link(std::string_view tool) {
  // The same four names as in edit_tool_title_path; change both together so that link and path
  // stay in step.
  return one_of(tool, {"Read", "Edit", "Write", "MultiEdit"});
}

std::optional<std::string> edit_tool_title_path(std::string_view title) {
  const std::string_view t = trim_unicode_start(title);
  std::size_t end = 0;
  while (end < t.size() && t[end] != ' ' && t[end] != '\t' && t[end] != '\n' && t[end] != '\r') ++end;
  // The whole first word is compared, so "Reader a.txt" gives none.
  if (!one_of(t.substr(0, end), {"Read", "Edit", "Write", "MultiEdit"})) return std::nullopt;
  std::string_view rest = trim_unicode(t.substr(end));
  // "Edit src/a.cpp (2 changes)" gives "src/a.cpp"; without " (", find gives npos and the rest is
  // kept whole.
  rest = trim_unicode(rest.substr(0, rest.find(" (")));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace mossvane

/*
 * Sorts transcript items into kinds of activity and finds the runs of like items that are shown as
 * one group. A tool's title is split into name and arguments; the name picks the kind, and for
 * Bash the command text decides between search and command. Grouping then walks forward while the
 * kind stays the same, using the kind kept on an item when there is one. A second set of rules
 * hides blank answers and notes that merely say no hooks are configured.
 */
#include "agent_panel/transcript/activity_units.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "agent_panel/transcript/activity_text.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

// Used for notes that carry no hook status, where only the wording can tell which event they speak
// of.
constexpr std::array<std::string_view, 4> kHookEvents = {"SessionStart", "UserPromptSubmitted",
                                                         "PreMissionComplete", "RunFinished"};

// The words are views into `text`, which must outlive them. Runs of white space give no empty
// words, so callers may read a word's first character.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() &&
           (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
      ++pos;
    const std::size_t start = pos;
    while (pos < text.size() &&
           !(text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
      ++pos;
    if (pos > start) out.push_back(text.substr(start, pos - start));
  }
  return out;
}

bool read_only_segment(std::string_view segment) {
  const std::vector<std::string_view> words = words_of(segment);
  std::size_t i = 0;
  // Skips leading variable assignments to reach the program: in "LANG=C ls" the first word is
  // passed over and "ls" is looked up. A segment of assignments alone has no program and is
  // refused.
  while (i < words.size() && words[i].find('=') != std::string_view::npos &&
         ((words[i][0] >= 'A' && words[i][0] <= 'Z') || words[i][0] == '_'))
    ++i;
  if (i >= words.size()) return false;
  const std::string_view program = words[i];
  if (program == "sed") return segment.find(" -i") == std::string_view::npos;
  if (program == "git") {
    return i + 1 < words.size() &&
           one_of(words[i + 1], {"log", "diff", "show", "blame", "status", "branch", "remote", "config",
                                 "reflog", "ls-tree", "ls-files", "rev-parse"});
  }
  return one_of(program, {"ls",   "rg",   "wc",   "ps",   "df",   "du",    "cat",   "pwd",    "dir",   "env",
                          "awk",  "head", "tail", "find", "grep", "echo",  "file",  "tree",   "type",  "stat",
                          "date", "sort", "uniq", "true", "test", "which", "false", "printf", "whoami"});
}

bool is_no_hooks_note_text(std::string_view event, std::string_view text) {
  return trim_unicode(text) == "No " + std::string(event) + " hooks configured.";
}

// A title built from the call's raw arguments carries a JSON object: the
// command is its "command" value. A bare command line is taken as it is.
std::string bash_command_text(std::string_view args) {
  const std::string_view trimmed = trim_unicode(args);
  // Text that is not a JSON object, does not parse or lacks a string "command" is returned
  // unchanged, so a cut-off object is still classified, by its raw first word.
  if (trimmed.empty() || trimmed.front() != '{') return std::string(args);
  const Result<Json> parsed = parse_json(trimmed);
  if (!parsed || !parsed->is_object()) return std::string(args);
  const auto it = parsed->find("command");
  if (it == parsed->end() || !it->is_string()) return std::string(args);
  return it->get<std::string>();
}

}  // namespace

// Each part between bars must pass by itself: "ls -la src | wc -l" does, through ls and wc. An
// empty part fails, so an empty command and one with "||" give false.
bool is_read_only_command(std::string_view command) {
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = command.find('|', start);
    const std::string_view segment =
        command.substr(start, bar == std::string_view::npos ? command.npos : bar - start);
    if (!read_only_segment(segment)) return false;
    if (bar == std::string_view::npos) return true;
    start = bar + 1;
  }
}

ActivityKind tool_activity_kind(std::string_view title) {
  // Without a space the whole title is the name and the arguments are empty. Names must match
  // exactly, letter case included.
  const std::size_t space = title.find(' ');
  const std::string_view name = title.substr(0, space);
  const std::string_view args =
      space == std::string_view::npos ? std::string_view() : title.substr(space + 1);
  if (one_of(name, {"Read", "Glob", "Grep", "RepoMap", "Symbols", "CodeSearch", "Definition", "References",
                    "DocumentSymbols", "WorkspaceSymbols"}))
    return ActivityKind::Search;
  if (name == "Bash")
    return is_read_only_command(bash_command_text(args)) ? ActivityKind::Search : ActivityKind::Command;
  if (one_of(name, {"Edit", "Write"})) return ActivityKind::Modify;
  if (one_of(name, {"MemoryList", "SkillsList", "MemoryRecall", "ProjectEvents", "MossvanePrepare"}))
    return ActivityKind::Memory;
  if (one_of(name, {"WikiAppendLog", "MemoryRemember"})) return ActivityKind::Knowledge;
  if (name == "Delegate") return ActivityKind::Delegate;
  return ActivityKind::Other;
}

ActivityKind tool_activity_kind(const TranscriptItem& item) {
  // The kept kind wins, which spares building and parsing the title again at each grouping pass.
  if (item.tool_activity.value) return *item.tool_activity.value;
  return tool_activity_kind(tool_title(item));
}

// Works from the title and ignores a kind kept earlier, so calling it again after the tool's data
// changes refreshes the value. Until then the old kind stays in force.
void keep_tool_activity(TranscriptItem& item) {
  if (item.tool) item.tool_activity.value = tool_activity_kind(tool_title(item));
}

bool is_groupable_activity(ActivityKind kind) {
  return kind == ActivityKind::Search || kind == ActivityKind::Memory || kind == ActivityKind::Delegate;
}

bool is_hidden_hook_note(const TranscriptItem& item) {
  if (item.role != TurnRole::Note) return false;
  // A note with a status is hidden only if that status is Other, its event is known and the text
  // names that same event. Without a status, the four known events are tried in turn.
  if (item.hook_status) {
    return *item.hook_status == HookStatus::Other && item.hook_event &&
           is_no_hooks_note_text(*item.hook_event, item.text);
  }
  return std::any_of(kHookEvents.begin(), kHookEvents.end(),
                     [&](std::string_view event) { return is_no_hooks_note_text(event, item.text); });
}

bool is_visible_transcript_item(const TranscriptItem& item) {
  if (item.role == TurnRole::Assistant && trim_unicode(item.text).empty()) return false;
  return !is_hidden_hook_note(item);
}

// Returns one past the group's last item. For a `start` inside the range the result is at least
// `start` + 1, so a caller stepping from end to end moves forward.
std::size_t activity_group_end(const std::vector<TranscriptItem>& items, std::size_t count,
                               std::size_t start) {
  count = std::min(count, items.size());
  if (start >= count) return count;
  const TranscriptItem& first = items[start];
  if (first.role != TurnRole::Tool || !first.tool) return start + 1;
  const ActivityKind kind = tool_activity_kind(first);
  if (!is_groupable_activity(kind)) return start + 1;
  std::size_t i = start + 1;
  // A note or message between two like calls ends the group, as does a tool of another kind;
  // hidden notes are not skipped here.
  while (i < count && items[i].role == TurnRole::Tool && items[i].tool &&
         tool_activity_kind(items[i]) == kind)
    ++i;
  return i;
}

}  // namespace mossvane

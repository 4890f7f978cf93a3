// What extension texts read: the data snapshot (`ExtDataContext`) with its
// keys, tones and visibility rules; the display text of a JSON value; and
// the filling of placeholders (a name between braces) from a value map into
// texts, actions and JSON values, with the form-value map and the fixture
// server's name.
//
// Placeholders filled into a command that is typed into a terminal are the
// one place where an extension's data meets a shell: an item's or row's
// field goes in as one single-quoted word, and a command whose item
// placeholder already stands inside quotes, or whose filled values hold a
// control character, is refused rather than filled.
//
// Pure functions over values: any thread. Nothing fails except the filling
// of an action, which returns the refusal text.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "extensions/manifest.hpp"

namespace mossvane {

using ValueMap = std::map<std::string, std::string>;

struct ExtDataContext {
  std::string workspace_name;
  std::string git_branch;
  std::vector<ViewListItem> changed_files;     // at most 24
  std::vector<ViewListItem> open_missions;     // at most 24
  std::vector<ViewListItem> blocked_missions;  // at most 24
  std::uint32_t git_dirty = 0;
  std::uint32_t git_ahead = 0;
  std::uint32_t git_behind = 0;
  std::uint32_t missions_done = 0;
  std::uint32_t missions_total = 0;
  std::uint32_t memory_count = 0;
  std::uint32_t skills_count = 0;
};

inline constexpr std::size_t kExtDataListMax = 24;

// The items the window puts in the snapshot's lists.
enum class ChangedFileKind : std::uint8_t { Conflict, Staged, Modified, Untracked };
// Path as title, the status word as subtitle, its tone and icon, and an
// "open-path" action on the path.
ViewListItem changed_file_item(ChangedFileKind kind, std::string_view path);
// Name as title; the trimmed next action, else the trimmed first line of
// the description, as subtitle; "flag", "amber", "focus-mission" on the id.
ViewListItem open_mission_item(std::string_view name, std::string_view id, std::string_view next_action,
                               std::string_view description);
// Name as title, "blocked", "warning", "red", "focus-mission" on the id.
ViewListItem blocked_mission_item(std::string_view name, std::string_view id);

inline constexpr std::array<std::string_view, 14> EXT_DATA_KEYS = {
    "workspace.name",   "git.branch",    "git.dirty",        "git.ahead",     "git.behind",
    "git.status",       "missions.open", "missions.blocked", "missions.done", "missions.total",
    "missions.summary", "memory.count",  "skills.count",     "ship.ready"};

inline constexpr std::array<std::string_view, 12> EXT_TONE_NAMES = {
    "ok", "red", "err", "warn", "cyan", "link", "green", "amber", "error", "violet", "purple", "warning"};

std::string ext_data_value_text(const ExtDataContext& data, std::string_view key, std::string_view fallback);
bool ext_data_flag(const ExtDataContext& data, std::string_view key);
std::string resolve_ext_tone(const ExtDataContext& data, std::string_view tone_source, std::string_view tone);
std::string interpolate_ext_placeholders(const ExtDataContext& data, std::string_view text);
std::string resolve_ext_text(const ExtDataContext& data, std::string_view source, std::string_view text);
bool ext_when_visible(const ExtDataContext& data, std::string_view when, std::string_view hide_when);
std::string nonblank_or(std::string_view text, std::string_view fallback);
bool is_mcp_result_source(std::string_view source);
bool status_chip_has_content(const StatusBarContribution& item);

// null "", booleans, integers in decimal, other numbers the shortest text
// that reads back, strings as they are, arrays and objects compact JSON.
std::string json_value_text(const Json& value);

// Fills "{name}" from the map (the first "}" closes; unknown names and
// unclosed braces stay; inserted values are not scanned again).
std::string interpolate_text_placeholders(std::string_view text, const ValueMap& values);
// Every string inside the value filled; member names and order kept.
Json interpolate_json_value(const Json& value, const ValueMap& values);
// Every text of the action filled. With `item_fields`, values go into a
// run-command's command as single-quoted words; a placeholder there inside
// quotes, or a filled value holding a control character, refuses the action.
Result<ExtAction> interpolate_ext_action(const ExtAction& action, const ValueMap& values, bool item_fields);

// The key of a form's text in the window's form inputs: extension id,
// U+001F, view id, U+001F, trimmed form id.
std::string form_input_key(std::string_view extension_id, std::string_view view_id, std::string_view form_id);
// The view's forms (of `blocks` when it has any, else of `forms`) by
// trimmed id, with the text last typed (empty when none).
ValueMap collect_form_values(std::string_view extension_id, std::string_view view_id,
                             const ViewContribution& view,
                             const std::map<std::string, std::string>& form_inputs);
// "fixture" trimmed, in any ASCII case.
bool is_fixture_server(std::string_view server);

}  // namespace mossvane

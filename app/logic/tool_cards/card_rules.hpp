// What a tool result card shows, decided without drawing: the caution
// frame around flagged outside text and a trailing mission note split off
// the result, the card a tool's result goes to (with the text, salt,
// heading and parsed JSON that card needs), the short-result rule, the
// JSON card's three states and its coloured lines, the compact card's
// status glyph, the parse of a memory line, and what a click on a file
// link does.
//
// Outside text (tool output, web pages, MCP results) only ever becomes
// plain labels: nothing here turns it into markup, and a mission note or a
// second frame planted inside flagged content stays part of that content.
//
// Any thread; pure functions over the result text (the file-link decision
// asks the file system through a seam). Nothing fails: a missing marker or
// text that is not JSON only means that branch is not taken.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// The tail the tool gate appends to a result while a run has no mission.
inline constexpr std::string_view kMissionNoteSeparator = "\n\n[mission] ";
inline constexpr std::string_view kClaimedWord = "Claimed.";
inline constexpr Rgba kCautionAmber = rgb(216, 162, 0);
inline constexpr std::size_t kDelegateReportLimit = 16000;
inline constexpr std::size_t kMarkdownCardLimit = 16000;
inline constexpr std::size_t kNoteLimit = 300;

// Trimmed, at most 2 lines and at most 400 characters.
bool is_short_result(std::string_view text);

// A flagged result: the notice before the begin marker (trimmed), the
// content up to the last end marker (or the end), trimmed, and what the
// gate wrote after the frame, trimmed.
struct CautionSplit {
  std::string_view notice;
  std::string_view content;
  std::string_view after;
};
std::optional<CautionSplit> split_caution_frame(std::string_view text);

// The body before the last mission separator (trailing white space
// trimmed) and the note from "[mission] " on (trimmed).
struct MissionSplit {
  std::string_view body;
  std::string_view note;
};
std::optional<MissionSplit> split_mission_note(std::string_view text);

// Lines at "\n" (a "\r" before it dropped): the first begins with
// "Edited ", "Wrote " or "MultiEdit: applied" and a later line of at least
// two bytes begins with "+ " or "- ".
bool multi_edit_shows_diff(std::string_view text);
// The "# " title of a result's first non-blank line, or none.
std::optional<std::string> markdown_title_line(std::string_view text);
// The markdown card's body: its first heading dropped when it repeats the
// title (ASCII case ignored).
std::string_view markdown_card_body(std::string_view text, std::string_view title);

// JSON with at most 128 levels of nesting, else none; scalars included.
std::optional<Json> parse_json_result(std::string_view text);

enum class CardKind : std::uint8_t {
  EditDiff,
  Patch,
  Shell,
  Read,
  Grep,
  FileList,
  SearchHits,
  RepoMap,
  Verify,
  Delegate,
  WebFetch,
  WebSearch,
  ToolUnlock,
  PrepareBrief,
  PullRequest,
  JsonResult,
  MissionClaim,
  Markdown,
  Compact,
  LongText,
};

// One routing decision: the card, the text it is given, the salt mixed
// into the card id (empty: none), the tool name it is given, and for the
// markdown card its heading and icon, for the JSON card the parsed value.
struct CardRoute {
  CardKind kind = CardKind::LongText;
  std::string text;
  std::string salt;
  std::string tool;
  std::string heading;
  char32_t icon = 0;
  std::optional<Json> json;
};
// By the tool name byte for byte; every other name takes the default
// path (JSON object or array, short text, long text).
CardRoute route_tool_card(std::string_view tool, std::string_view text);

// ---- JSON result card ------------------------------------------------------------

inline constexpr std::size_t kJsonCardLines = 60;
inline constexpr std::size_t kJsonValueLimit = 200;
inline constexpr Rgba kJsonStringGreen{51, 195, 124, 230};
inline constexpr Rgba kJsonLiteralAmber{194, 146, 0, 230};
inline constexpr Rgba kCardGreen = rgb(57, 217, 138);

struct JsonNote {
  char32_t icon = 0;
  std::string text;
  bool green = false;  // else the weak text colour
};
// The unavailable or empty-list line, or none (then the lines are shown).
std::optional<JsonNote> json_card_note(std::string_view tool, const Json& value);

enum class JsonValueTone : std::uint8_t { String, Literal, Plain };
struct JsonLine {
  std::size_t indent = 0;          // leading white-space bytes
  std::optional<std::string> key;  // without quotes
  std::string value;               // shortened to 200 characters
  JsonValueTone tone = JsonValueTone::Plain;
};
struct JsonLines {
  std::vector<JsonLine> shown;  // at most 60
  std::size_t total = 0;
};
JsonLines json_card_lines(const Json& value);

// ---- compact result card -------------------------------------------------------------

struct CompactStatus {
  char32_t glyph = 0;
  std::optional<Rgba> colour;  // none: the weak text colour
};
CompactStatus compact_result_status(std::string_view tool, std::string_view display_text);
// Trimmed, then folded for the interface font.
std::string compact_display_text(std::string_view text);

// ---- memory line -----------------------------------------------------------------------

struct MemoryLine {
  std::optional<std::string_view> kind;
  std::string_view text;
  std::optional<std::string_view> id;
};
MemoryLine parse_memory_line(std::string_view line);
enum class MemoryKindTone : std::uint8_t { Accent, Amber, Weak };
MemoryKindTone memory_kind_tone(std::optional<std::string_view> kind);

// ---- file links ---------------------------------------------------------------------------

inline constexpr std::string_view kFileNotFoundText = "Can't open \u2014 file not found";

// The directory part (up to and with the last "/" or "\\") and the name.
struct PathSplit {
  std::string_view directory;
  std::string_view name;
};
PathSplit split_link_path(std::string_view path);

// Whether the file system can report a path's status.
using PathStatusProbe = std::function<bool(std::string_view)>;
bool path_status_readable(std::string_view path);
// A click on a link: an absolute path whose status cannot be read fails;
// anything else opens.
enum class FileLinkClick : std::uint8_t { Open, NotFound };
FileLinkClick file_link_click(std::string_view path, const PathStatusProbe& probe);

}  // namespace mossvane

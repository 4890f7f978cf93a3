/*
 * Decides which card shows a tool's result and prepares the pieces a card draws. route_tool_card
 * picks the kind from the tool's name, looks at the text where one name can lead to several cards,
 * and falls back to default_route, which tries JSON and then length. The other functions split or
 * describe text: caution frames, mission notes, headings, JSON rows, status glyphs, memory lines
 * and file links. They share no mutable state, and file_link_click takes its path check as a
 * parameter.
 */
#include "tool_cards/card_rules.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.hpp"
#include "base/injection.hpp"
#include "base/utf8.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

// Depth 128 still passes; the 129th open bracket makes nests_too_deep answer yes.
constexpr std::size_t kJsonDepthLimit = 128;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// Whether brackets outside strings nest deeper than the limit; the
// structure is checked by the parser afterwards.
bool nests_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the string and expose the
        // brackets after it.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonDepthLimit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

struct MarkdownTool {
  std::string_view tool;
  std::string_view heading;
  char32_t icon;
};
// Looked up by tool name in route_tool_card; for SkillRead the heading is only the fallback when
// the text has no title line.
constexpr std::array<MarkdownTool, 6> kMarkdownTools = {{
    {"SkillRead", "SkillRead", 0xE0E6},
    {"DescribeApp", "Mossvane capabilities", 0xE3E8},
    {"MissionScan", "Mission board", 0xE622},
    {"CampaignPlan", "CampaignPlan", 0xE23A},
    {"CampaignDraft", "CampaignDraft", 0xE23A},
    {"MemoryReviewCandidates", "Memory maintenance", 0xE74E},
}};

CardRoute simple(CardKind kind, std::string_view text, std::string_view salt = {},
                 std::string_view tool = {}) {
  CardRoute r;
  r.kind = kind;
  r.text = std::string(text);
  r.salt = std::string(salt);
  r.tool = std::string(tool);
  return r;
}

CardRoute default_route(std::string_view tool, std::string_view text) {
  // Only an object or array earns the JSON card: a bare 42 is valid JSON but is shown as plain
  // text.
  if (auto json = parse_json_result(text); json && (json->is_object() || json->is_array())) {
    CardRoute r = simple(CardKind::JsonResult, text, {}, tool);
    r.json = std::move(json);
    return r;
  }
  return simple(is_short_result(text) ? CardKind::Compact : CardKind::LongText, text, {}, tool);
}

}  // namespace

bool is_short_result(std::string_view text) {
  // Trimming first keeps blank lines at either end out of both limits. An empty text counts as one
  // line and is short; a third line makes it long.
  const std::string_view t = trim_unicode(text);
  if (utf8_count(t) > 400) return false;
  std::size_t lines = 1;
  for (char c : t) {
    if (c == '\n' && ++lines > 2) return false;
  }
  return true;
}

// Cuts the text into the notice before the begin marker, the content, and what follows the end
// marker. Gives none unless the caution line comes first and a begin marker exists.
std::optional<CautionSplit> split_caution_frame(std::string_view text) {
  if (!starts_with(text, kCautionLine)) return std::nullopt;
  const std::size_t begin = text.find(kUntrustedBegin);
  if (begin == std::string_view::npos) return std::nullopt;
  CautionSplit split;
  split.notice = trim_unicode(text.substr(0, begin));
  const std::string_view rest = text.substr(begin + kUntrustedBegin.size());
  // The gate writes one end marker, last: an earlier one inside the
  // content is the content's own.
  const std::size_t end = rest.rfind(kUntrustedEnd);
  // Without an end marker, end is npos: substr takes the whole rest and after keeps its default.
  split.content = trim_unicode(rest.substr(0, end));
  if (end != std::string_view::npos) split.after = trim_unicode(rest.substr(end + kUntrustedEnd.size()));
  return split;
}

std::optional<MissionSplit> split_mission_note(std::string_view text) {
  // The last separator counts, so one that occurs earlier stays in the main part.
  const std::size_t at = text.rfind(kMissionNoteSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  return MissionSplit{trim_unicode_end(text.substr(0, at)), trim_unicode(text.substr(at + 2))};
}

// Needs an accepted first line and then a "+ " or "- " line. "Edited a.cc" followed by "+ x" shows
// a diff; "Edited a.cc" alone does not, and route_tool_card makes it a Patch card.
bool multi_edit_shows_diff(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  bool first = true;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (!starts_with(line, "Edited ") && !starts_with(line, "Wrote ") &&
          !starts_with(line, "MultiEdit: applied"))
        return false;
      first = false;
    } else if (line.size() >= 2 && (starts_with(line, "+ ") || starts_with(line, "- "))) {
      return true;
    }
    if (end == text.size()) break;
    pos = end + 1;
  }
  return false;
}

std::optional<std::string> markdown_title_line(std::string_view text) {
  const std::string_view line = first_line(trim_unicode_start(text));
  if (line.size() < 2 || !starts_with(line, "# ")) return std::nullopt;
  // The check above demands one "#" and then a space, so the loop strips just that one; "## Usage"
  // has already been turned away.
  std::string_view title = line;
  while (!title.empty() && title.front() == '#') title.remove_prefix(1);
  title = trim_unicode(title);
  if (title.empty()) return std::nullopt;
  return std::string(title);
}

// Drops the first heading when it repeats the title, whatever its level or ASCII case: for the
// title "Lint", "## LINT", a blank line and "Run it" give "Run it". Otherwise the text comes back
// unchanged, leading space included. The result is a view into text.
std::string_view markdown_card_body(std::string_view text, std::string_view title) {
  const std::string_view start = trim_unicode_start(text);
  const std::size_t nl = start.find('\n');
  std::string_view heading = start.substr(0, nl);
  if (heading.empty() || heading.front() != '#') return text;
  while (!heading.empty() && heading.front() == '#') heading.remove_prefix(1);
  if (!ascii_iequal(trim_unicode(heading), title)) return text;
  if (nl == std::string_view::npos) return {};
  std::string_view body = start.substr(nl + 1);
  while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  return body;
}

std::optional<Json> parse_json_result(std::string_view text) {
  // Must come before parse_json, so that text nested past the limit never reaches the parser.
  if (nests_too_deep(text)) return std::nullopt;
  Result<Json> value = parse_json(text);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

CardRoute route_tool_card(std::string_view tool, std::string_view text) {
  if (one_of(tool, {"Edit", "Write"})) return simple(CardKind::EditDiff, text, "diff");
  if (tool == "MultiEdit") {
    return multi_edit_shows_diff(text) ? simple(CardKind::EditDiff, text, "diff")
                                       : simple(CardKind::Patch, text, "edit", "MultiEdit");
  }
  if (tool == "ApplyPatch") return simple(CardKind::Patch, text, "edit", "ApplyPatch");
  if (tool == "Bash") return simple(CardKind::Shell, text, "bash");
  if (one_of(tool, {"Read", "ReadSymbol", "ReadExternal"})) return simple(CardKind::Read, text, "read", tool);
  if (tool == "Grep") return simple(CardKind::Grep, text);
  if (tool == "Glob") return simple(CardKind::FileList, text, {}, tool);
  if (one_of(tool, {"Symbols", "Definition", "References", "CodeSearch"}))
    return simple(CardKind::SearchHits, text, {}, tool);
  if (one_of(tool, {"RepoMap", "ChangeImpact"})) return simple(CardKind::RepoMap, text, {}, tool);
  if (tool == "Verify") return simple(CardKind::Verify, text, "verify");
  if (tool == "Delegate") return simple(CardKind::Delegate, text);
  if (tool == "WebFetch") return simple(CardKind::WebFetch, text);
  if (tool == "WebSearch") return simple(CardKind::WebSearch, text);
  if (tool == "LoadTools") return simple(CardKind::ToolUnlock, text);
  if (tool == "MossvanePrepare") return simple(CardKind::PrepareBrief, text);
  if (tool == "GitHubPrView") return simple(CardKind::PullRequest, text);
  if (one_of(tool, {"Diagnostics", "DocumentSymbols", "WorkspaceSymbols"})) {
    // Here any valid JSON takes the JSON card, scalars too, and other text is LongText however
    // short, unlike in default_route.
    if (auto json = parse_json_result(text)) {
      CardRoute r = simple(CardKind::JsonResult, text, {}, tool);
      r.json = std::move(json);
      return r;
    }
    return simple(CardKind::LongText, text, {}, tool);
  }
  // A short claim or resume result skips its own card and reaches default_route, where it becomes
  // Compact unless it is a JSON object or array.
  if (tool == "MissionClaim" && !is_short_result(text)) {
    std::string_view rest = text;
    // Strips the claimed word as often as it is repeated at the front; the trim on each turn
    // exposes the next one behind spaces or newlines.
    while (true) {
      rest = trim_unicode(rest);
      if (!starts_with(rest, kClaimedWord)) break;
      rest.remove_prefix(kClaimedWord.size());
    }
    return simple(CardKind::MissionClaim, rest, "claim");
  }
  if (tool == "MissionResume" && !is_short_result(text))
    return simple(CardKind::MissionClaim, text, "resume");
  for (const MarkdownTool& m : kMarkdownTools) {
    if (m.tool != tool) continue;
    CardRoute r = simple(CardKind::Markdown, text, "md", tool);
    r.icon = m.icon;
    r.heading = std::string(m.heading);
    if (tool == "SkillRead") {
      if (auto title = markdown_title_line(text)) r.heading = std::move(*title);
    }
    return r;
  }
  return default_route(tool, text);
}

// ---- JSON result card --------------------------------------------------------------

std::optional<JsonNote> json_card_note(std::string_view tool, const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto status = value.find("status");
  // The type test must precede get_ref, which throws on a value that is not a string.
  if (status != value.end() && status->is_string() &&
      status->get_ref<const std::string&>() == "unavailable") {
    const auto reason = value.find("reason");
    const std::string why = reason != value.end() && reason->is_string()
                                ? reason->get<std::string>()
                                : std::string("editor intelligence is unavailable in this context");
    return JsonNote{0xE2CE, std::string(tool) + " unavailable \u2014 " + why, false};
  }
  for (const char* key : {"diagnostics", "symbols", "definitions", "references"}) {
    const auto it = value.find(key);
    // A missing key, another type or a filled array is passed over; an empty "symbols" array gives
    // "No symbols reported."
    if (it != value.end() && it->is_array() && it->empty()) {
      return JsonNote{0xE184, std::string("No ") + key + " reported.", true};
    }
  }
  return std::nullopt;
}

JsonLines json_card_lines(const Json& value) {
  JsonLines out;
  // Invalid UTF-8 is replaced, as the strict handler would throw. dump escapes newlines inside
  // strings, so each newline in pretty is a row break.
  const std::string pretty = value.dump(2, ' ', false, Json::error_handler_t::replace);
  std::size_t pos = 0;
  while (pos <= pretty.size()) {
    std::size_t end = pretty.find('\n', pos);
    if (end == std::string::npos) end = pretty.size();
    // Counted before the limit is applied, so total can exceed the number of rows shown.
    ++out.total;
    if (out.shown.size() < kJsonCardLines) {
      const std::string_view line(pretty.data() + pos, end - pos);
      JsonLine row;
      while (row.indent < line.size() && ascii_space(line[row.indent])) ++row.indent;
      std::string_view t = line.substr(row.indent);
      std::string_view v = t;
      if (starts_with(t, "\"")) {
        const std::size_t sep = t.find("\": ", 1);
        // In the row "line": 12, the separator is at 5, so the key is line and the value is 12
        // with its comma kept. A row with no separator has no key set and is all value.
        if (sep != std::string_view::npos) {
          row.key = std::string(t.substr(1, sep - 1));
          v = t.substr(sep + 3);
        }
      }
      row.value = ellipsize_end(v, kJsonValueLimit);
      if (starts_with(v, "\"")) {
        row.tone = JsonValueTone::String;
      } else if ((!v.empty() && v.front() >= '0' && v.front() <= '9') || starts_with(v, "true") ||
                 starts_with(v, "false") || starts_with(v, "null")) {
        row.tone = JsonValueTone::Literal;
      }
      out.shown.push_back(std::move(row));
    }
    if (end == pretty.size()) break;
    pos = end + 1;
  }
  return out;
}

// ---- compact result card -------------------------------------------------------------

std::string compact_display_text(std::string_view text) { return fold_text_for_ui_font(trim_unicode(text)); }

// The prefixes are tested before the tool name, so a refusal is red for any tool. They must stand
// at the very start, so pass trimmed text, such as compact_display_text gives.
CompactStatus compact_result_status(std::string_view tool, std::string_view display_text) {
  if (starts_with(display_text, "Refused:") || starts_with(display_text, "[error]")) {
    return {0xE3DE, kStatusRed};
  }
  if (starts_with(display_text, "[cancelled]")) return {0xE4F8, kCautionAmber};
  if (tool == "CampaignStatus") {
    const std::string lower = ascii_lowered(display_text);
    // Tested before the ready phrase, so a text that says both is amber.
    if (lower.find("blocked") != std::string::npos || lower.find("stuck") != std::string::npos)
      return {0xE4E0, kCautionAmber};
    if (lower.find("ready for operator review") != std::string::npos) return {0xE184, kCardGreen};
    return {0xE622, std::nullopt};
  }
  struct Entry {
    std::string_view tool;
    char32_t glyph;
    std::optional<Rgba> colour;
  };
  static const std::array<Entry, 13> kTable = {{
      {"Handoff", 0xEA4E, std::nullopt},
      {"AskUser", 0xE16E, std::nullopt},
      {"OpenPanel", 0xE5DE, std::nullopt},
      {"ReadImage", 0xE2CA, std::nullopt},
      {"SetSetting", 0xE432, kCardGreen},
      {"Screenshot", 0xE7C8, std::nullopt},
      {"ComputerControl", 0xE7C8, std::nullopt},
      {"MissionTodos", 0xEADC, kCardGreen},
      {"MissionComplete", 0xEADC, kCardGreen},
      {"MissionCheckpoint", 0xEADC, kCardGreen},
      {"MissionClaim", 0xE244, kCardGreen},
      {"MissionResume", 0xE244, kCardGreen},
      {"MissionBlock", 0xE4E0, kCautionAmber},
  }};
  for (const Entry& e : kTable) {
    if (e.tool == tool) return {e.glyph, e.colour};
  }
  return {0xE2CE, std::nullopt};
}

// ---- memory line ---------------------------------------------------------------------------

MemoryLine parse_memory_line(std::string_view line) {
  MemoryLine out;
  std::string_view rest = line;
  if (starts_with(line, "[")) {
    const std::size_t close = line.find(']', 1);
    if (close != std::string_view::npos) {
      out.kind = line.substr(1, close - 1);
      rest = trim_unicode(line.substr(close + 1));
    }
  }
  out.text = rest;
  const std::size_t open = rest.rfind('(');
  // The parenthesis must end the line and hold "mem_", so an ending such as "(see docs)" stays in
  // the text.
  if (open != std::string_view::npos && !rest.empty() && rest.back() == ')' &&
      rest.substr(open).find("mem_") != std::string_view::npos) {
    out.id = trim_unicode(rest.substr(open + 1, rest.size() - open - 2));
    out.text = trim_unicode(rest.substr(0, open));
  }
  return out;
}

MemoryKindTone memory_kind_tone(std::optional<std::string_view> kind) {
  // An absent kind equals no string, so it ends as Weak, as does an unlisted or differently cased
  // one.
  if (kind == "fact") return MemoryKindTone::Accent;
  if (kind == "lesson") return MemoryKindTone::Amber;
  return MemoryKindTone::Weak;
}

// ---- file links ------------------------------------------------------------------------------

PathSplit split_link_path(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {{}, path};
  // The separator stays with the folder: "src/a.cc" becomes "src/" and "a.cc", and a path ending
  // in a slash has an empty name.
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

bool path_status_readable(std::string_view path) {
  struct stat st {};
  // stat needs a terminated string, which a view does not promise, hence the copy. Success means
  // the path resolves, not that the file can be opened.
  return ::stat(std::string(path).c_str(), &st) == 0;
}

FileLinkClick file_link_click(std::string_view path, const PathStatusProbe& probe) {
  // Only absolute paths are probed; a relative or empty path gives Open without calling probe.
  if (!path.empty() && path.front() == '/' && !probe(path)) return FileLinkClick::NotFound;
  return FileLinkClick::Open;
}

}  // namespace mossvane

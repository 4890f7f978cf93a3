/*
 * Builds the tool list sent with a request and strips texts of references to tools that cannot
 * run. One test, `tool_is_offered`, drives both halves: it filters the built definitions, and its
 * negative over `gate_tool_names()` yields the names whose mentions are cut. `names_any_tool`
 * decides what counts as a mention; `without_sentences_naming` applies it per sentence and
 * `without_mentions_of` per line, the latter calling the former. The split helpers return views
 * into the caller's text, so that text must outlive them, and their pieces joined in order give it
 * back unchanged.
 */
#include "tools/offered.hpp"

#include <algorithm>
#include <optional>

#include "catalog/names.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool blank_line(std::string_view line) { return std::all_of(line.begin(), line.end(), is_blank); }

bool heading_line(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#';
}

// The length of a list marker ("- ", "* ", or digits and ". ", after the
// indentation) at the start of `line`; 0 when it has none.
std::size_t list_marker_length(std::string_view line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  if ((line[i] == '-' || line[i] == '*') && i + 1 < line.size() && line[i + 1] == ' ') return i + 2;
  const std::size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i > digits && i + 1 < line.size() && line[i] == '.' && line[i + 1] == ' ') return i + 2;
  return 0;
}

// Pieces of `text`, each ending after its line feed (the last may have none).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

// Pieces of `text`, each one sentence with the white space after it.
std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // A stop ends a sentence only before a capital, quote or backtick, so "(e.g. once)" stays in one
  // piece. The white space goes with the sentence before it: "Read files. Done." splits into "Read
  // files. " and "Done.".
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t end = std::string_view::npos;
    if (text[i] == '\n') {
      end = i + 1;
    } else if ((text[i] == '.' || text[i] == '!' || text[i] == '?') && i + 1 < text.size() &&
               (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      std::size_t next = i + 1;
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
      if (next < text.size()) {
        const char c = text[next];
        if ((c >= 'A' && c <= 'Z') || c == '"' || c == '`' || c == '\'') end = next;
      }
    }
    if (end != std::string_view::npos) {
      out.push_back(text.substr(start, end - start));
      start = end;
      // The loop's `++i` then lands on the first character of the next sentence.
      i = end - 1;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Edits the value in place. Only a string under "description" is rewritten; a parameter that
// happens to be called "description" holds an object, so it is walked like any other member.
void strip_descriptions(Json& value, const std::vector<std::string>& names) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "description" && it->is_string()) {
        *it = without_sentences_naming(it->get_ref<const std::string&>(), names);
      } else {
        strip_descriptions(*it, names);
      }
    }
  } else if (value.is_array()) {
    for (Json& item : value) strip_descriptions(item, names);
  }
}

}  // namespace

bool is_run_loop_tool(std::string_view name) {
  return name == "Delegate" || name == "Handoff" || name == "AskUser";
}

bool tool_is_offered(std::string_view canonical_name, const ToolRegistry& registry) {
  return is_run_loop_tool(canonical_name) || registry.body(canonical_name).has_value();
}

std::vector<std::string> unoffered_tool_names(const ToolRegistry& registry) {
  std::vector<std::string> out;
  for (std::string_view name : gate_tool_names()) {
    if (!tool_is_offered(name, registry)) out.emplace_back(name);
  }
  return out;
}

Json offered_tool_definitions(const ToolCatalogueFlags& flags, const ToolRegistry& registry) {
  return offered_tool_definitions(flags, registry, lazy_tools_enabled());
}

Json offered_tool_definitions(const ToolCatalogueFlags& flags, const ToolRegistry& registry,
                              bool lazy_tools) {
  // A copy, so that the unlock below does not reach the caller's flags.
  ToolCatalogueFlags build = flags;
  // Without a body for LoadTools nothing could unlock the deferred tools:
  // those that can run are offered straight away instead.
  if (!tool_is_offered("LoadTools", registry)) build.deferred_unlocked = true;
  // Taken from the registry and not from the built list: a tool that has a body but is held back
  // by deferral or by a flag is not in `missing`, and descriptions may go on naming it.
  const std::vector<std::string> missing = unoffered_tool_names(registry);
  Json offered = Json::array();
  for (Json& entry : build_core_tool_definitions(build, lazy_tools)) {
    const std::optional<std::string> name = tool_definition_name(entry);
    if (!name || !tool_is_offered(*name, registry)) continue;
    strip_descriptions(entry, missing);
    offered.push_back(std::move(entry));
  }
  return offered;
}

// Compares whole runs of word characters, so "MissionTodosX" does not match "MissionTodos". A name
// containing any other character, such as a hyphen, could never match.
bool names_any_tool(std::string_view text, const std::vector<std::string>& names) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_word_char(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    if (std::find(names.begin(), names.end(), word) != names.end()) return true;
    i = end;
  }
  return false;
}

std::string without_sentences_naming(std::string_view text, const std::vector<std::string>& names) {
  if (!names_any_tool(text, names)) return std::string(text);
  std::string out;
  for (std::string_view sentence : split_sentences(text)) {
    if (!names_any_tool(sentence, names)) out += sentence;
  }
  // A dropped last sentence leaves the blank that followed the one before.
  if (!text.empty() && !is_blank(text.back())) {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  }
  return out;
}

std::string without_mentions_of(std::string_view text, const std::vector<std::string>& names) {
  if (!names_any_tool(text, names)) return std::string(text);
  const std::vector<std::string_view> lines = split_lines(text);
  // An empty optional marks a line that is removed. `lost` marks each line that named a tool, even
  // if part of it is kept, for the heading pass below.
  std::vector<std::optional<std::string>> kept(lines.size());
  std::vector<bool> lost(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!names_any_tool(line, names)) {
      kept[i] = std::string(line);
      continue;
    }
    lost[i] = true;
    // A list item whose first sentence goes would leave a stray fragment.
    if (const std::size_t marker = list_marker_length(line); marker > 0) {
      const std::vector<std::string_view> sentences = split_sentences(line.substr(marker));
      if (!sentences.empty() && names_any_tool(sentences.front(), names)) continue;
    }
    std::string rest = without_sentences_naming(line, names);
    if (blank_line(rest)) continue;
    // The dropped sentence may have carried the line feed, so the end is trimmed and the line feed
    // put back: "Keep this. But LoadTools here.\n" becomes "Keep this.\n". `line.back()` is valid
    // because `split_lines` yields no empty pieces.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\n'))
      rest.pop_back();
    if (line.back() == '\n') rest += '\n';
    kept[i] = std::move(rest);
  }
  // A heading whose section lost lines and kept nothing but blanks goes too.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!kept[i] || !heading_line(lines[i])) continue;
    bool section_lost = false;
    bool content = false;
    // A section ends at the next heading of whatever level, judged on the original lines, so a
    // removed heading still bounds the one before it. Requiring `section_lost` spares headings
    // that had no content from the start.
    for (std::size_t j = i + 1; j < lines.size() && !heading_line(lines[j]); ++j) {
      section_lost = section_lost || lost[j];
      content = content || (kept[j] && !blank_line(*kept[j]));
    }
    if (section_lost && !content) kept[i].reset();
  }
  std::string out;
  for (const std::optional<std::string>& line : kept) {
    if (line) out += *line;
  }
  return out;
}

}  // namespace mossvane

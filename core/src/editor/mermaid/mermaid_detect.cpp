/*
 * Prepares Mermaid source and names its diagram type. preprocess_mermaid cuts a leading
 * front-matter block, reads the renderer choices from it into the config, and drops "%%" comments.
 * detect_diagram_type then takes the cleaned text with that same config and returns at the first
 * row that holds, so the order of its tests is part of the result. Both work on string views into
 * the caller's source and copy only what they return.
 */
#include "editor/mermaid/mermaid_detect.hpp"

#include <yaml-cpp/yaml.h>

#include <cctype>

namespace mossvane::mermaid {

namespace {

// Line breaks count here, so trimming can cross lines as "\s" does in the patterns quoted below.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "^\s*C4Context|C4Container|C4Component|C4Dynamic|C4Deployment": only the
// first alternative is anchored.
bool matches_c4(std::string_view source) {
  // The four words of the loop match anywhere, so a sequence diagram with "C4Dynamic" in a message
  // text is "c4" too.
  if (starts(trim_left(source), "C4Context")) return true;
  for (std::string_view word : {"C4Container", "C4Component", "C4Dynamic", "C4Deployment"}) {
    if (source.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// Empty when the key is missing or not a scalar. Looking into a missing section of a const node
// throws instead of adding it, and catching that here lets the other two sections still be read.
std::string config_value(const YAML::Node& config, const char* section) {
  try {
    const YAML::Node node = config[section]["defaultRenderer"];
    if (node && node.IsScalar()) return node.as<std::string>();
  } catch (const YAML::Exception&) {
  }
  return {};
}

// Text that is not valid YAML, or has no "config" map entry, leaves the config untouched; the
// block is cut from the source all the same.
void read_front_matter(std::string_view yaml, DetectConfig& config) {
  try {
    const YAML::Node doc = YAML::Load(std::string(yaml));
    if (doc.IsMap() && doc["config"]) {
      config.flowchart_renderer = config_value(doc["config"], "flowchart");
      config.class_renderer = config_value(doc["config"], "class");
      config.state_renderer = config_value(doc["config"], "state");
    }
  } catch (const YAML::Exception&) {
  }
}

}  // namespace

std::string detect_diagram_type(std::string_view source, DetectConfig& config) {
  const std::string_view s = trim_left(source);
  std::string_view whole = s;
  while (!whole.empty() && is_space(whole.back())) whole.remove_suffix(1);
  const std::string& fr = config.flowchart_renderer;
  // The one row that compares the whole source, without regard to case. It therefore needs both
  // ends trimmed.
  if (lower(whole) == "error") return "error";
  // Front matter that was never closed is still in the text after preprocessing and ends up here.
  if (starts(s, "---")) return "---";
  if (starts(s, "flowchart-elk") || ((starts(s, "flowchart") || starts(s, "graph")) && fr == "elk"))
    return "flowchart-elk";
  if (starts(s, "mindmap")) return "mindmap";
  if (starts(s, "architecture")) return "architecture";
  if (starts(s, "zenuml")) return "zenuml";
  if (matches_c4(s)) return "c4";
  if (starts(s, "kanban")) return "kanban";
  // "classDiagram-v2" also starts with "classDiagram", so the longer word has to be tested before
  // the plain row below. The state rows follow the same order.
  if (starts(s, "classDiagram-v2") || (starts(s, "classDiagram") && config.class_renderer == "dagre-wrapper"))
    return "classDiagram";
  if (starts(s, "classDiagram") && config.class_renderer != "dagre-wrapper") return "class";
  if (starts(s, "erDiagram")) return "er";
  if (starts(s, "gantt")) return "gantt";
  if (starts(s, "info")) return "info";
  if (starts(s, "pie")) return "pie";
  if (starts(s, "requirement")) return "requirement";
  if (starts(s, "sequenceDiagram")) return "sequence";
  // "graph" needs the "dagre-wrapper" choice to become "flowchart-v2"; with no choice set it falls
  // to the next row and is "flowchart". The word "flowchart" with no choice set is "flowchart-v2".
  if (fr != "dagre-d3" && ((starts(s, "graph") && fr == "dagre-wrapper") || starts(s, "flowchart"))) {
    if (fr == "elk") config.layout = "elk";
    return "flowchart-v2";
  }
  if (fr != "elk" && fr != "dagre-wrapper" && starts(s, "graph")) return "flowchart";
  if (starts(s, "timeline")) return "timeline";
  if (starts(s, "gitGraph")) return "gitGraph";
  if (starts(s, "stateDiagram-v2") || (starts(s, "stateDiagram") && config.state_renderer == "dagre-wrapper"))
    return "stateDiagram";
  if (starts(s, "stateDiagram") && config.state_renderer != "dagre-wrapper") return "state";
  if (starts(s, "journey")) return "journey";
  if (starts(s, "quadrantChart")) return "quadrantChart";
  if (starts(s, "sankey")) return "sankey";
  if (starts(s, "packet")) return "packet";
  if (starts(s, "xychart")) return "xychart";
  if (starts(s, "block")) return "block";
  if (starts(s, "radar-beta")) return "radar";
  if (starts(s, "treemap")) return "treemap";
  return {};
}

Preprocessed preprocess_mermaid(std::string_view source) {
  Preprocessed out;
  // Stays the whole source, leading white space included, unless a closed block is found.
  std::string_view rest = source;
  // "(?s)^\s*-{3}\s*[\n\r](.*?)[\n\r]\s*-{3}\s*[\n\r]+"
  const std::string_view lead = trim_left(rest);
  if (starts(lead, "---")) {
    std::size_t at = 3;
    while (at < lead.size() && (lead[at] == ' ' || lead[at] == '\t')) ++at;
    if (at < lead.size() && (lead[at] == '\n' || lead[at] == '\r')) {
      // With CR LF the body begins at the LF, which then counts as an empty first line.
      const std::size_t body = at + 1;
      std::size_t line_start = body;
      while (line_start < lead.size()) {
        const std::size_t nl = lead.find_first_of("\n\r", line_start);
        // The closing hyphens need a line break after them, so a last line without one cannot
        // close the block.
        if (nl == std::string_view::npos) break;
        std::string_view line = lead.substr(line_start, nl - line_start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // The closing line cannot be the body's first: "---" directly followed by "---" is no
        // front matter.
        if (line == "---" && line_start > body) {
          // The 1 taken off is the line break before the closing hyphens. For "---", "a: 1", "---"
          // the body starts at 4 and the closing line at 9, which gives 4 chars.
          read_front_matter(lead.substr(body, line_start - 1 - body), out.config);
          std::size_t q = nl;
          while (q < lead.size() && (lead[q] == '\n' || lead[q] == '\r')) ++q;
          rest = lead.substr(q);
          break;
        }
        line_start = nl + 1;
      }
    }
  }
  // "(?m)\s*%%.*\n": a comment to the line's end goes, its line break stays.
  std::string text;
  text.reserve(rest.size());
  std::size_t pos = 0;
  while (pos < rest.size()) {
    const std::size_t mark = rest.find("%%", pos);
    if (mark == std::string_view::npos) {
      text.append(rest.substr(pos));
      break;
    }
    const std::size_t nl = rest.find('\n', mark);
    // The pattern asks for a line feed, so a comment on an unfinished last line stays in the text.
    if (nl == std::string_view::npos) {
      text.append(rest.substr(pos));
      break;
    }
    // White space before the mark goes too, line breaks included, but not back past the previous
    // comment. A line "a", an indented comment and a line "b" become "a" and "b" with one line
    // feed between them.
    std::size_t keep = mark;
    while (keep > pos && is_space(rest[keep - 1])) --keep;
    text.append(rest.substr(pos, keep - pos));
    text.push_back('\n');
    pos = nl + 1;
  }
  out.text = std::move(text);
  return out;
}

}  // namespace mossvane::mermaid

// Which kind of Mermaid diagram a source is, by the renderer's detection
// table tested in order on the source without its leading white space, and
// the preprocessing every source gets first: a front-matter block between
// lines of three hyphens at the start (whose config may set the three
// renderer choices the table reads) and "%%" comment lines are removed.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mossvane::mermaid {

struct DetectConfig {
  std::string flowchart_renderer;  // "flowchart.defaultRenderer"
  std::string class_renderer;      // "class.defaultRenderer"
  std::string state_renderer;      // "state.defaultRenderer"
  // Set when the flowchart-v2 row met the "elk" renderer.
  std::string layout;
};

// The type id of the table ("flowchart-v2", "sequence", "pie", ...), or
// empty when no row holds.
std::string detect_diagram_type(std::string_view source, DetectConfig& config);

struct Preprocessed {
  std::string text;
  DetectConfig config;
};
// Front matter taken off (its config read), comment lines removed.
Preprocessed preprocess_mermaid(std::string_view source);

}  // namespace mossvane::mermaid

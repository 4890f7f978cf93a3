// The token breakdown of the context sent on one turn of a run: labelled
// sections and their total. The run loop fills it, the agent panel shows it,
// session files keep it on the turn that carried it, and run telemetry keeps
// its labels and counts. Plain values; any thread.
//
// Reading: `read_context_breakdown` takes the object form or the array form
// (values in field order) of each record; every field is required and an
// error names what was wrong. Nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

struct ContextSection {
  std::string label;
  std::uint32_t tokens = 0;
  std::string detail;
  bool operator==(const ContextSection&) const = default;
};

struct ContextBreakdown {
  std::vector<ContextSection> sections;
  std::uint32_t total_tokens = 0;
  bool operator==(const ContextBreakdown&) const = default;
};

// {"label","tokens","detail"} in that order.
Json context_section_json(const ContextSection& section);
// {"sections":[...],"total_tokens":n}.
Json context_breakdown_json(const ContextBreakdown& breakdown);

Result<ContextSection> read_context_section(const Json& value);
Result<ContextBreakdown> read_context_breakdown(const Json& value);

}  // namespace mossvane

// One finding of the agent's review of the working tree's changes, as the
// agent panel reads it from a "review-findings" block of a reply and the
// source control panel lists it. Both panels see it here.
//
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mossvane {

struct ReviewFinding {
  std::optional<std::uint64_t> line;
  std::string file;
  std::string severity;  // "high", "medium" or "low"; anything else kept as written
  std::string title;
  std::string detail;
  bool operator==(const ReviewFinding&) const = default;
};

}  // namespace mossvane

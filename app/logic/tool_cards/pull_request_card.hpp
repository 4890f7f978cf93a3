// The parse of a GitHubPrView answer: its first non-blank line as the
// title and every later "key: value" line as a field.
//
// Any thread; pure, slices of the result text. Nothing fails: an empty
// answer has an empty title and no fields.
#pragma once

#include <string_view>
#include <vector>

namespace mossvane {

inline constexpr float kPullRequestKeyWidth = 92;

struct PullRequestField {
  std::string_view key;
  std::string_view value;
};
struct PullRequestFields {
  std::string_view title;
  std::vector<PullRequestField> fields;
};
PullRequestFields parse_pull_request(std::string_view text);

}  // namespace mossvane

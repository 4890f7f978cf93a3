// The check that the focus view's kept rows followed a change of their
// transcript. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "agent_panel/transcript/focus_rows.hpp"

namespace mossvane::testing {

// Narrow enough that a few more words of a reply add a line to its
// estimated height.
inline constexpr float kFollowWidth = 240;

// The rows kept in `cache` after a change of `items`: built again when the
// change is one (`changed`: a change the transcript did not record leaves
// them as they were), not built when nothing changed, and equal, with their
// prompt marks and estimated heights, to those laid out from nothing.
inline void expect_focus_rows_follow(FocusRowsCache& cache, const Transcript& items, bool changed) {
  const std::uint64_t builds = cache.builds;
  const std::vector<FocusRow>& rows = focus_rows(cache, items);
  prepare_focus_layout(cache, items, kFollowWidth, 1);
  if (changed) {
    EXPECT_EQ(cache.builds, builds + 1) << "the change was not seen: the rows are stale";
  } else {
    EXPECT_EQ(cache.builds, builds) << "nothing shown changed, yet the rows were built again";
  }
  const std::vector<FocusRow> fresh = build_focus_rows(items);
  EXPECT_EQ(rows, fresh);
  std::vector<bool> prompts;
  std::vector<float> heights;
  for (const FocusRow& row : fresh) {
    prompts.push_back(row.kind == FocusRowKind::User);
    heights.push_back(estimate_focus_row_height(row, items, kFollowWidth));
  }
  EXPECT_EQ(cache.prompt_rows, prompts);
  EXPECT_EQ(cache.heights, heights);
  EXPECT_EQ(cache.offsets.size(), heights.size() + 1);
}

}  // namespace mossvane::testing

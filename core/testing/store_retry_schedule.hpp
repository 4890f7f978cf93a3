// The pauses the store's file operations and the brain's write lock take
// between tries when every try meets a passing error: doubling from 2 ms to
// 64 ms, then 64 ms until the tries run out.
#pragma once

#include <chrono>
#include <vector>

namespace mossvane::testing {

inline const std::vector<std::chrono::milliseconds> kFullRetrySchedule = {
    std::chrono::milliseconds(2),  std::chrono::milliseconds(4),  std::chrono::milliseconds(8),
    std::chrono::milliseconds(16), std::chrono::milliseconds(32), std::chrono::milliseconds(64),
    std::chrono::milliseconds(64), std::chrono::milliseconds(64), std::chrono::milliseconds(64),
    std::chrono::milliseconds(64), std::chrono::milliseconds(64)};

}  // namespace mossvane::testing

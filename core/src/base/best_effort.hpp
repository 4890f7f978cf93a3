// Steps of a background job that are worth doing but may fail on their own
// (one store update among several, an upkeep pass after the real work):
// `best_effort` runs one and swallows whatever it throws, so the steps after
// it still run and the job's thread never dies of it.
//
// Threads: any. Never throws.
#pragma once

namespace mossvane {

template <class Step>
void best_effort(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
    // The caller's next step runs regardless.
  }
}

}  // namespace mossvane

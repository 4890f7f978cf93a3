/*
 * Looks up, intersects and merges sorted, disjoint, inclusive character runs, and holds one shared
 * set that is replaced whole by an atomic pointer swap, so a reader keeps the set it loaded.
 */
#include "fonts/codepoint_runs.hpp"

#include <algorithm>
#include <atomic>

namespace mossvane {

bool runs_hold(const CodepointRuns& runs, char32_t c) {
  // Finds the first run starting after c; the run before it is the one that can hold c.
  auto it = std::upper_bound(runs.begin(), runs.end(), c,
                             [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
  if (it == runs.begin()) return false;
  --it;
  return c <= it->second;
}

CodepointRuns intersect_runs(const CodepointRuns& a, const CodepointRuns& b) {
  CodepointRuns out;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t lo = std::max(a[i].first, b[j].first);
    const char32_t hi = std::min(a[i].second, b[j].second);
    if (lo <= hi) out.emplace_back(lo, hi);
    // The run that ends first can meet nothing further, so it is passed.
    if (a[i].second < b[j].second) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

CodepointRuns unite_runs(const CodepointRuns& a, const CodepointRuns& b) {
  CodepointRuns all = a;
  all.insert(all.end(), b.begin(), b.end());
  std::sort(all.begin(), all.end());
  CodepointRuns out;
  for (const auto& r : all) {
    // The + 1 joins touching runs: [1,3] and [4,6] become [1,6]. The maximum keeps a longer run
    // that encloses the next.
    if (!out.empty() && r.first <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, r.second);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

namespace {
std::shared_ptr<const CodepointRuns> g_coverage;
}  // namespace

void set_ui_font_coverage(CodepointRuns runs) {
  std::atomic_store(&g_coverage, std::shared_ptr<const CodepointRuns>(
                                     std::make_shared<const CodepointRuns>(std::move(runs))));
}

void set_ui_font_coverage(std::shared_ptr<const CodepointRuns> runs) {
  std::atomic_store(&g_coverage, std::move(runs));
}

std::shared_ptr<const CodepointRuns> ui_font_coverage() { return std::atomic_load(&g_coverage); }

}  // namespace mossvane

// Sets of Unicode code points kept as sorted, disjoint runs [first, last]
// (a face's character map, the characters a font may draw), and which
// characters the interface fonts reach at all: set by the window once its
// fonts are loaded, read by the text fold of the shared widgets
// (widgets/text_rules.hpp) so that it keeps what the fonts can draw.
//
// The run helpers are pure, any thread. The interface fonts' reach is set
// on any thread and read on any (a reader sees the old or the new set
// whole); until it is set, nothing is known to be drawn.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace mossvane {

using CodepointRuns = std::vector<std::pair<char32_t, char32_t>>;

bool runs_hold(const CodepointRuns& runs, char32_t c);
// The runs of the characters in both.
CodepointRuns intersect_runs(const CodepointRuns& a, const CodepointRuns& b);
// The runs of the characters in either (overlapping or touching runs merge).
CodepointRuns unite_runs(const CodepointRuns& a, const CodepointRuns& b);

// The characters the interface fonts can draw (null: not known).
void set_ui_font_coverage(CodepointRuns runs);
void set_ui_font_coverage(std::shared_ptr<const CodepointRuns> runs);
// Null until set.
std::shared_ptr<const CodepointRuns> ui_font_coverage();

}  // namespace mossvane

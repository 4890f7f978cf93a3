// The CI watch strip's content row (spinner, "CI", the summary, and at the
// right end the monitor button with "auto-fix on" beside it while the
// switch is on) and the popup the button opens: the watched runs with
// their jobs and the "Auto-fix CI & address comments" switch.
//
// Interface thread, inside the strip's frame and the host's popup. Never
// fails.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "agent_panel/composer_rows.hpp"
#include "theme/colour.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

// The row; its result is the monitor button's (the last item drawn, so the
// host can anchor the popup to it).
WidgetResponse draw_ci_watch_row(std::string_view watch_summary, Rgba orange, bool auto_fix, Rgba green);

// The popup's content; the checkbox writes `auto_fix` in place.
void draw_ci_watch_popup(std::size_t count, const std::vector<CiWatchEntry>& entries, Rgba orange,
                         bool& auto_fix);

}  // namespace mossvane

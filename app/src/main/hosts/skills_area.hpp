// The Capabilities tab's page in the main area: the host half that lends
// the tab its jobs and services and frames the page.
//
// Interface thread. Never fails.
#pragma once

#include "main/app.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

void draw_skills_area(App& app, const Rect& area);

}  // namespace mossvane

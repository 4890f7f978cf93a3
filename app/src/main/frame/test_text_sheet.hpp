// A test-only sheet (MOSSVANE_TEST_TEXT, off unless set, like the probe):
// the given text drawn in every face and size the views draw text with,
// one line each, over everything else, each line probed as
// "text sheet:<face> <size>", so a whole-window test can read every size
// back from the screen.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <string>

#include "fonts/app_fonts.hpp"

namespace mossvane {

void draw_test_text_sheet(const std::string& text, const AppFonts& fonts);

}  // namespace mossvane

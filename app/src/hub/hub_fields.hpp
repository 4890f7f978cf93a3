// Small input pieces the sidebar tab hosts share: a one-line text field on
// a `std::string` with a hint, as wide as asked (negative: up to the
// panel's right edge less that much), probed under its hint.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <string>

#include "theme/colour.hpp"

namespace mossvane {

// True when the text changed this frame.
bool hub_text_field(const char* id, const char* hint, std::string& text, float width = -1.0f);
bool hub_text_box(const char* id, std::string& text, float width, float height);
// A small button filled with the accent while on; true when clicked.
bool hub_toggle_chip(const std::string& label, bool on, Rgba accent);
// A wrapped label in the weak text colour.
void hub_weak_label(const std::string& text);

}  // namespace mossvane

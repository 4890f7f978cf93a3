// Where the interactive chrome widgets were drawn in the last frame, by
// label and by ImGui id, so view tests can click "the close control" or
// "the Search tab" without knowing the layout. Nothing is recorded unless
// a test installed a probe; the window never does.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "widgets/geometry.hpp"

namespace mossvane {

struct ProbedItem {
  std::string label;
  ImGuiID id = 0;
  Rect rect;
  // A run of drawn text, labelled by its words (tabs and line breaks as
  // spaces), rather than an item a view named.
  bool text = false;
  // The frame it is clipped by: the window's or the caller's clip.
  Rect clip;
  // The name of the top window it is drawn in (the window's own name for
  // a window of its own: a popup, a tooltip, a dialog).
  std::string layer;
  // A text whose window has a sideways scroll bar (the rest is reached by
  // scrolling), or that its caller clips on purpose (a field's text).
  bool scrolls_sideways = false;
  bool clipped_by_caller = false;
  // A control's label clipped at the control's own frame (a button's, a
  // selectable's): `rect` is the whole label, so a label wider than its
  // frame shows as a text running past `clip`, cut without an ellipsis.
  bool label_in_frame = false;
};

// A run of text's flags as the probe file writes them: "s" for a sideways
// scroll bar, "c" for its caller's clip, "f" for a label in its control's
// frame, "-" for none.
std::string probe_text_flags(const ProbedItem& item);

// Installs (or, with null, removes) the list the widgets append to; with
// `texts`, every run of text drawn is listed there too.
void set_item_probe(std::vector<ProbedItem>* items, bool texts = false);
// Whether a probe is installed (callers skip building labels otherwise).
bool item_probe_on();
// Notes the last submitted item under `label` when a probe is installed.
void probe_last_item(std::string_view label);
// Notes a painted region that is not an item of its own (a link inside a
// text) under `label`.
void probe_rect(std::string_view label, const Rect& rect);

}  // namespace mossvane

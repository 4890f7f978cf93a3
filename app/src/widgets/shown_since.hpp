// When a decoration began to show, for motion that plays for a while after
// something appears (a card's pulse) and then rests: the subject's change
// time is the first frame of the current unbroken run of frames that drew
// the item. An item missing from a drawn frame starts again when it is back.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include "widgets/animation_pace.hpp"

namespace mossvane {

// The subject of the item `id` drawn in this frame (`live` as given).
AnimationSubject shown_since(ImGuiID id, bool live = false);

}  // namespace mossvane

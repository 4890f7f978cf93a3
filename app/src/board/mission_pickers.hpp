// The two drop-downs of a mission's (and a campaign's) launch overrides:
// the reasoning effort and the model route. Each is at most 280 points
// wide, keeps only its popup's open state (by the id given) and reports
// what was picked in this frame; the caller turns that into a board action.
//
// Interface thread, inside an ImGui frame and window. Never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/model_lists.hpp"

namespace mossvane {

// A drop-down of a mission's effort under `id_source`: "Inherit app Run
// Settings", a separator, then the eight efforts, each with its hover
// text. The value picked this frame (255: inherit) or 254.
std::uint8_t mission_effort_picker(const char* id_source, std::uint8_t current);

// A drop-down of a route under `id_source`: the inherit entry, the saved
// route when no choice offers it any more (disabled), then the choices
// grouped by provider. None while nothing is picked; else the route to
// store, none for inherit. It is never wider than `max_width` (a frame
// narrower than the window's content region, a card, gives its own).
std::optional<std::optional<std::string>> route_picker(const char* id_source,
                                                       const std::optional<std::string>& current,
                                                       std::string_view inherit_text,
                                                       const std::vector<ModelOption>& options,
                                                       float max_width = 280.0f);

}  // namespace mossvane

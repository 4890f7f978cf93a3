// The communicator panel's drawing routines: status lights, portrait
// frames (a picture cropped to cover, or a silhouette), the chevron tab
// and the corner marker. Colours are the window's premultiplied `Rgba`.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include <optional>
#include <string_view>

#include "vexil/vexil.hpp"

namespace mossvane {

// The texture coordinates that crop a picture of that size to cover a box
// of that size, centred.
struct CoverUv {
  ImVec2 uv0;
  ImVec2 uv1;
};
CoverUv cover_uv(const TextureRef& picture, float box_w, float box_h);

// A disc of radius 3 in the colour scaled by 0.15 + 0.85 × level, with a
// ring of radius 5 when the level is above 0.05.
void draw_led(ImDrawList& dl, Rgba colour, ImVec2 centre, float level);

// The frame, the picture 4 pixels inside it (or a silhouette), and the
// label 12 pixels below it.
void draw_portrait_frame(ImDrawList& dl, const Rect& rect, std::string_view label,
                         const std::optional<TextureRef>& picture, const VexilPalette& palette, float glow,
                         ImFont* font);

void draw_chevron_tab(ImDrawList& dl, const Rect& rect, bool hovered, bool up, Rgba colour);

// A round badge with a speech bubble.
void draw_corner_marker(ImDrawList& dl, const Rect& rect, bool hovered, const VexilPalette& palette,
                        float alpha);

ImTextureID vexil_texture_id(const TextureRef& texture);

}  // namespace mossvane

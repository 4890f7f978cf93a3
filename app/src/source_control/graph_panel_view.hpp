// The commit graph's panel at the bottom of the Source Control sidebar: its
// height (kept in the toolkit's memory under "scm_graph_panel_v4" and
// changed by dragging its top edge), the header with "Refresh graph" and
// "GRAPH", the rows over a list clipper, the hover card in the floating
// area "scm_commit_hover_card", and the clicks. Also the upload of decoded
// commit avatars into the window's texture cache.
//
// Interface thread, inside the sidebar's ImGui window. Never fails.
#pragma once

#include "source_control/source_control.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

// The panel's height this frame for `available` points below the top part.
float graph_panel_height_now(float available);
// Draws the panel, `height` points high, at the cursor.
void show_graph_panel(SourceControlState& state, ScmServices& services, float height);

// Uploads every decoded avatar that has no texture yet as its
// "commit-avatar-" texture (shared by the spellings of one address).
void upload_commit_avatars(SourceControlState& state, TextureCache& cache);

}  // namespace mossvane

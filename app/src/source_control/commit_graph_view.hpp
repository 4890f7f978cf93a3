// The commit graph's rows and hover card. `show_graph_rows` draws the
// visible items of the graph list (commit rows with their lanes, dot,
// badges and subject; file rows and messages under the expanded commit)
// and reports what the pointer did; `show_commit_hover_card` is the body of
// the card next to a hovered commit. Commit texts are drawn as plain text,
// never as format strings or widget labels.
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "source_control/graph_panel.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// What the rows reported this frame.
struct GraphRowsReport {
  std::optional<GraphHover> hovered;  // index into the rows, the row's vertical centre
  std::optional<std::string> clicked_commit;
  std::optional<std::pair<std::string, std::string>> clicked_file;  // (commit hash, path)
};

struct GraphRowsInput {
  const std::vector<GraphListItem>* items = nullptr;
  const std::vector<GraphRow>* rows = nullptr;
  float lane_width = 15;
  Rgba panel_fill{};
  std::optional<std::string> expanded_commit;
  // The compare Change Review shows: its commit and path.
  std::optional<std::string> focus_commit;
  std::optional<std::string> focus_path;
};

// The row pitch: 26 points and the style's vertical item spacing.
float graph_row_pitch();

// Draws items [first, end) at the cursor, one per row pitch.
void show_graph_rows(std::size_t first, std::size_t end, const GraphRowsInput& input,
                     GraphRowsReport& report);

// The card's body, 440 points wide. Texts wrap; the hash copies itself to
// the clipboard and the web link, when given, opens through `open_link`.
struct HoverCardActions {
  bool open_link = false;
};
HoverCardActions show_commit_hover_card(const GraphRow& row,
                                        const std::map<std::string, AvatarState>& avatars,
                                        const std::optional<CommitStat>& stat,
                                        const std::optional<std::string>& web_link);

// The polyline of one lane segment of a row (from the row's `top` to
// `bottom`, its dot at `cy`), `row_left` the row's left edge.
std::vector<ImVec2> graph_edge_points(const GraphEdge& edge, float row_left, float top, float cy,
                                      float bottom);
// The centre of lane `lane`.
float graph_lane_x(float row_left, std::uint32_t lane);
// HEAD points at this commit (a ref "HEAD" or "HEAD -> ...").
bool is_head_commit(const CommitRecord& commit);

}  // namespace mossvane

/*
 * Draws the rows of a commit graph and the card for a hovered commit. show_graph_rows walks a flat
 * item list in which a commit and its detail lines point to the same graph row, and sends each
 * item to show_commit_row or show_detail_row; both place lanes with graph_lane_x, so the lanes
 * line up from row to row. Clicks and hovers are written into the caller's GraphRowsReport, and
 * the card likewise hands a link click back to its caller; only copying a hash is done on the
 * spot.
 */
#include "source_control/commit_graph_view.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "git/co_authors.hpp"
#include "source_control/scm_painters.hpp"
#include "source_control/scm_rules.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr float kLanePitch = 11.0f;
constexpr float kCurve = 5.0f;
constexpr float kLaneLine = 1.5f;
constexpr float kCardWidth = 440.0f;

const ChromeColours& graph_colours() { return widget_colours(); }

void stroke(ImDrawList& dl, const std::vector<ImVec2>& points, Rgba colour) {
  if (points.size() < 2) return;
  dl.AddPolyline(points.data(), static_cast<int>(points.size()), im_colour(colour), ImDrawFlags_None,
                 kLaneLine);
}

// Plain text at `pos` in `size`, cut with an ellipsis at `max_x`.
float row_text(ImDrawList& dl, float size, ImVec2 pos, Rgba colour, std::string_view text, float max_x,
               ImFont* font = nullptr) {
  return paint_clipped_text(dl, font ? font : scm_text_font(), size, pos, colour, text, max_x);
}

// Plain text wrapped at the card's width, as one item.
void card_text(std::string_view text, float size, Rgba colour, ImFont* font = nullptr) {
  ImFont* f = font ? font : scm_text_font();
  // Measuring and drawing below need a real font, so a null one falls back to ImGui's current
  // font.
  if (!f) f = ImGui::GetFont();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The wrap width is what is left of the card from the cursor on: 440 points at the left padding,
  // 400 when the cursor stands 40 further in.
  const float wrap =
      std::max(1.0f, kCardWidth - (pos.x - ImGui::GetWindowPos().x - ImGui::GetStyle().WindowPadding.x));
  const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(f, size, pos, im_colour(colour), text.data(), text.data() + text.size(),
                                      wrap);
  // Draw list calls take no layout space, so a Dummy reserves it; an empty text still takes one
  // line of height.
  ImGui::Dummy(ImVec2(std::max(1.0f, extent.x), std::max(size, extent.y)));
}

// A one-line text item (not wrapped); returns whether it was clicked.
bool card_line(std::string_view text, float size, Rgba colour, ImFont* font = nullptr,
               const char* id = nullptr) {
  ImFont* f = font ? font : scm_text_font();
  if (!f) f = ImGui::GetFont();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
  bool clicked = false;
  if (id) {
    // An invisible button of zero size trips an ImGui assertion, so empty text still gets 1 by 1.
    // The text painted afterwards adds no item, so a caller's hover test or probe of the last item
    // means this line.
    clicked = ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, extent.x), std::max(1.0f, extent.y)));
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  } else {
    ImGui::Dummy(ImVec2(std::max(1.0f, extent.x), std::max(1.0f, extent.y)));
  }
  ImGui::GetWindowDrawList()->AddText(f, size, pos, im_colour(colour), text.data(),
                                      text.data() + text.size());
  return clicked;
}

void gap(float points) { ImGui::Dummy(ImVec2(0, points)); }

// Copies the picture into the caller's `out` and returns its address, so the result is valid only
// as long as `out` is. An unknown email, a state other than Ready or a missing texture gives null.
// The cast is unchecked, so a Ready state must hold an AvatarImage.
const AvatarImage* avatar_image_of(const std::map<std::string, AvatarState>& avatars,
                                   const std::string& email, AvatarImage& out) {
  auto it = avatars.find(email);
  if (it == avatars.end() || it->second.kind != AvatarState::Kind::Ready || !it->second.texture)
    return nullptr;
  out = *static_cast<const AvatarImage*>(it->second.texture.get());
  return &out;
}

}  // namespace

// Reads the live style, so call it under the same ItemSpacing the rows are drawn with, or the
// pitch and the rows disagree.
float graph_row_pitch() { return kGraphRowHeight + ImGui::GetStyle().ItemSpacing.y; }

// The centre line of a lane: with row_left at 100, lane 0 is at 107 and lane 2 at 129.
float graph_lane_x(float row_left, std::uint32_t lane) {
  return row_left + 7.0f + kLanePitch * static_cast<float>(lane);
}

// Matches HEAD alone (detached) or pointing to a branch, as in "HEAD -> main"; "origin/HEAD" does
// not count, as it does not start with HEAD.
bool is_head_commit(const CommitRecord& commit) {
  return std::any_of(commit.refs.begin(), commit.refs.end(),
                     [](const std::string& r) { return r == "HEAD" || r.starts_with("HEAD -> "); });
}

// Builds the part of an edge inside one row: into_commit runs from the top to the centre,
// to_parent from the centre to the bottom, pass_through over the whole height. A change of lane
// runs level along the centre line, with corners rounded by kCurve and `s` giving their direction.
// With row_left 0, a pass_through from lane 0 to lane 2 goes down at x 7, rounds to 12, runs level
// to 24, rounds to 29 and goes down.
std::vector<ImVec2> graph_edge_points(const GraphEdge& edge, float row_left, float top, float cy,
                                      float bottom) {
  const float xf = graph_lane_x(row_left, edge.from_lane);
  const float xt = graph_lane_x(row_left, edge.to_lane);
  const bool straight = std::fabs(xt - xf) < 0.5f;
  const float s = xt >= xf ? 1.0f : -1.0f;
  std::vector<ImVec2> p;
  switch (edge.kind) {
    case GraphEdgeKind::into_commit:
      p.emplace_back(xf, top);
      if (straight) {
        p.emplace_back(xt, cy);
        break;
      }
      p.emplace_back(xf, cy - kCurve);
      push_quadratic_curve(p, p.back(), ImVec2(xf, cy), ImVec2(xf + kCurve * s, cy));
      p.emplace_back(xt, cy);
      break;
    case GraphEdgeKind::to_parent:
      p.emplace_back(xf, cy);
      if (straight) {
        p.emplace_back(xf, bottom);
        break;
      }
      p.emplace_back(xt - kCurve * s, cy);
      push_quadratic_curve(p, p.back(), ImVec2(xt, cy), ImVec2(xt, cy + kCurve));
      p.emplace_back(xt, bottom);
      break;
    case GraphEdgeKind::pass_through:
      p.emplace_back(xf, top);
      if (straight) {
        p.emplace_back(xf, bottom);
        break;
      }
      p.emplace_back(xf, cy - kCurve);
      push_quadratic_curve(p, p.back(), ImVec2(xf, cy), ImVec2(xf + kCurve * s, cy));
      p.emplace_back(xt - kCurve * s, cy);
      push_quadratic_curve(p, p.back(), ImVec2(xt, cy), ImVec2(xt, cy + kCurve));
      p.emplace_back(xt, bottom);
      break;
  }
  return p;
}

namespace {

// `item_index` is the place in the list and keeps the id unique, while `row_index` is the graph
// row that a hover reports. The painting order matters: fill, edges, then the dot, which covers
// the line ends.
void show_commit_row(std::size_t item_index, const GraphRow& row, std::size_t row_index,
                     const GraphRowsInput& in, GraphRowsReport& report) {
  const ChromeColours& colours = graph_colours();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::PushID(static_cast<int>(item_index));
  const bool clicked = ImGui::InvisibleButton("##scm_graph_commit_row", ImVec2(width, kGraphRowHeight));
  // A text box keeping the keyboard (the prompt, the commit message) must
  // not hide the card; a drag of something else still does.
  const bool hovered =
      ImGui::IsItemHovered() ||
      (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && !ImGui::IsAnyMouseDown());
  ImGui::PopID();
  const ImVec2 max(min.x + width, min.y + kGraphRowHeight);
  const float cy = (min.y + max.y) / 2;
  if (item_probe_on()) {
    probe_rect("Graph commit " + row.commit.subject, rect_of(min, max));
    if (item_index == 0) probe_rect("Graph top commit " + row.commit.subject, rect_of(min, max));
  }
  if (hovered || in.expanded_commit == row.commit.hash)
    dl.AddRectFilled(min, max, im_colour(scale_color(colours.selection_fill, 0.3f)));
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    report.hovered = GraphHover{row_index, cy, 0};
  }
  if (clicked) report.clicked_commit = row.commit.hash;

  // The mask keeps the colour index within 0 to 7, so 9 gives the same colour as 1.
  for (const GraphEdge& edge : row.edges)
    stroke(dl, graph_edge_points(edge, min.x, min.y, cy, max.y), lane_color(edge.color & 7));
  const ImVec2 dot(graph_lane_x(min.x, row.lane), cy);
  const Rgba dot_colour = lane_color(row.color & 7);
  if (is_head_commit(row.commit)) {
    dl.AddCircleFilled(dot, 5.5f, im_colour(dot_colour), 20);
    dl.AddCircleFilled(dot, 2.0f, im_colour(in.panel_fill), 12);
    if (item_probe_on()) probe_rect("Graph head dot", Rect{dot.x - 5.5f, cy - 5.5f, dot.x + 5.5f, cy + 5.5f});
  } else {
    dl.AddCircleFilled(dot, 4.0f, im_colour(dot_colour), 16);
  }

  float x = min.x + in.lane_width + 6.0f;
  const float right = max.x - 4.0f;
  // A badge is tested only for where it starts, so the clip cuts one that runs past the row's
  // edge. The max keeps the rectangle from inverting when the lanes take up the whole width.
  dl.PushClipRect(ImVec2(x, min.y), ImVec2(std::max(x, max.x), max.y), true);
  const std::vector<std::string> refs = visible_refs(row.commit.refs);
  for (std::size_t i = 0; i < refs.size() && i < 2 && x < right; ++i) {
    const ImVec2 size = text_extent(scm_text_font(), 11.0f, refs[i]);
    ImGui::SetCursorScreenPos(ImVec2(x, cy - (size.y + 2.0f) / 2.0f));
    const WidgetResponse badge = ref_badge(refs[i], true);
    if (item_probe_on()) probe_rect("Graph badge " + refs[i], badge.rect);
    x = badge.rect.x1 + 4.0f;
  }
  // Five refs give two badges and "+3". If the second badge found no room, x is already past
  // `right` and the count is skipped too, so it cannot be wrong.
  if (refs.size() > 2 && x < right) {
    const std::string more = "+" + std::to_string(refs.size() - 2);
    const ImVec2 size = text_extent(scm_text_font(), 11.0f, more);
    const float end = row_text(dl, 11.0f, ImVec2(x, cy - size.y / 2), colours.weak_text, more, right);
    if (item_probe_on()) probe_rect("Graph badge " + more, Rect{x, cy - size.y / 2, end, cy + size.y / 2});
    x = end + 6.0f;
  }
  if (x < right) {
    const ImVec2 size = text_extent(scm_text_font(), 13.5f, row.commit.subject);
    row_text(dl, 13.5f, ImVec2(x, cy - size.y / 2), colours.text, row.commit.subject, right);
  }
  dl.PopClipRect();
  // The badges moved the cursor, so it is set by hand to exactly one graph_row_pitch below the
  // row's top.
  ImGui::SetCursorScreenPos(ImVec2(min.x, max.y + ImGui::GetStyle().ItemSpacing.y));
}

// Draws one line under a commit, either a changed file or a notice. Only a CommitFile item with
// its file set can be clicked; without a file the empty kNoFile stands in, so the reference stays
// bound and the status reads "?".
void show_detail_row(std::size_t item_index, const GraphListItem& item, const GraphRow& row,
                     const GraphRowsInput& in, GraphRowsReport& report) {
  const ChromeColours& colours = graph_colours();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 max(min.x + width, min.y + kGraphRowHeight);
  const bool file = item.kind == GraphListItem::Kind::CommitFile && item.file;
  static const CommitFileChange kNoFile;
  const CommitFileChange& file_change = item.file ? *item.file : kNoFile;
  bool hovered = false;
  bool clicked = false;
  if (file) {
    ImGui::PushID(static_cast<int>(item_index));
    clicked = ImGui::InvisibleButton("scm_graph_file_row", ImVec2(width, kGraphRowHeight));
    hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("%s", "Open commit diff");
    }
    if (item_probe_on()) probe_rect("Graph file " + file_change.path, rect_of(min, max));
    const bool focused = in.focus_commit == row.commit.hash && in.focus_path == file_change.path;
    if (focused) dl.AddRectFilled(min, max, im_colour(scale_color(colours.selection_fill, 0.3f)));
    if (clicked) report.clicked_file = std::make_pair(row.commit.hash, file_change.path);
  } else {
    ImGui::Dummy(ImVec2(width, kGraphRowHeight));
  }
  for (const GraphEdge& edge : row.edges) {
    // An into_commit edge ends at the commit's dot above. The others have reached their to_lane by
    // the bottom of the commit row and go on from there: an edge from lane 0 to lane 2 continues
    // straight down lane 2.
    if (edge.kind == GraphEdgeKind::into_commit) continue;
    const float lx = graph_lane_x(min.x, edge.to_lane);
    dl.AddLine(ImVec2(lx, min.y), ImVec2(lx, max.y), im_colour(lane_color(edge.color & 7)), kLaneLine);
  }
  const float cy = (min.y + max.y) / 2;
  float x = min.x + in.lane_width + 12.0f;
  const float right = max.x - 4.0f;
  const float small = 12.0f;
  // Captures x by reference and reads it when called, so the path lands after the status word.
  const auto centred = [&](std::string_view text, float size, Rgba colour) {
    const ImVec2 extent = text_extent(scm_text_font(), size, text);
    return row_text(dl, size, ImVec2(x, cy - extent.y / 2), colour, text, right);
  };
  switch (item.kind) {
    case GraphListItem::Kind::CommitFile: {
      // Only the first character counts, so a status such as R100 gets the word and colour of R.
      const char letter = file_change.status.empty() ? '?' : file_change.status.front();
      const std::string_view word =
          file_change.status.empty() ? std::string_view("?") : git_status_word(letter);
      x = centred(word, small, git_status_color(letter)) + 6.0f;
      const std::string path = file_change.old_path
                                   ? *file_change.old_path + " \xE2\x86\x92 " + file_change.path
                                   : file_change.path;
      if (x < right) centred(path, 13.0f, colours.text);
      break;
    }
    case GraphListItem::Kind::MoreFiles:
      centred("+" + std::to_string(item.more) + " more changed files", small, colours.weak_text);
      break;
    case GraphListItem::Kind::FilesLoading:
      centred("Loading changed files\xE2\x80\xA6", small, colours.weak_text);
      break;
    case GraphListItem::Kind::FilesError:
      centred("Couldn't load changed files: " + (item.error ? *item.error : std::string()), small,
              rgb(0xd0, 0x57, 0x57));
      break;
    case GraphListItem::Kind::NoFiles:
      centred("No changed files reported.", small, colours.weak_text);
      break;
    case GraphListItem::Kind::Commit:
      break;
  }
  ImGui::SetCursorScreenPos(ImVec2(min.x, max.y + ImGui::GetStyle().ItemSpacing.y));
}

}  // namespace

// A commit with three files shown is four items sharing one `row` index. That index is checked
// against the rows before use, and an item out of range is skipped.
void show_graph_rows(std::size_t first, std::size_t end, const GraphRowsInput& in, GraphRowsReport& report) {
  if (!in.items || !in.rows) return;
  for (std::size_t i = first; i < end && i < in.items->size(); ++i) {
    const GraphListItem& item = (*in.items)[i];
    if (item.row >= in.rows->size()) continue;
    const GraphRow& row = (*in.rows)[item.row];
    if (item.kind == GraphListItem::Kind::Commit) {
      show_commit_row(i, row, item.row, in, report);
    } else {
      show_detail_row(i, item, row, in, report);
    }
  }
}

// Lays the card out from top to bottom and leaves out the parts that have no data. Avatars are
// looked up by email, for the author and for the co-authors parsed from the commit body, which is
// still shown whole below.
HoverCardActions show_commit_hover_card(const GraphRow& row,
                                        const std::map<std::string, AvatarState>& avatars,
                                        const std::optional<CommitStat>& stat,
                                        const std::optional<std::string>& web_link) {
  HoverCardActions actions;
  const ChromeColours& colours = graph_colours();
  const CommitRecord& c = row.commit;
  ImGui::Dummy(ImVec2(kCardWidth, 0));
  const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
  // Vertical spacing is zero inside the card, so the gap calls set the distances. The matching pop
  // comes just before the return; an early return in between would leave the style stack
  // unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0));

  // Author.
  AvatarImage image;
  paint_avatar(avatar_image_of(avatars, c.author_email, image), c.author_name, 32.0f);
  if (item_probe_on()) probe_last_item("Card avatar " + avatar_initials(c.author_name));
  ImGui::SameLine(0, 8.0f);
  ImGui::BeginGroup();
  card_line(c.author_name, 14.5f, colours.strong_text);
  if (item_probe_on()) probe_last_item("Card author " + c.author_name);
  card_line(c.relative_age.empty() ? c.date_text : c.relative_age + " \xC2\xB7 " + c.date_text, 12.5f,
            colours.weak_text);
  ImGui::EndGroup();

  // Co-authors.
  for (const CoAuthor& co : parse_co_author_trailers(c.body)) {
    AvatarImage co_image;
    paint_avatar(avatar_image_of(avatars, co.email, co_image), co.name, 20.0f);
    if (item_probe_on()) probe_last_item("Card avatar " + avatar_initials(co.name));
    ImGui::SameLine(0, 6.0f);
    card_line(co.name, 13.0f, colours.text);
    if (item_probe_on()) probe_last_item("Card co-author " + co.name);
    ImGui::SameLine(0, 6.0f);
    card_line("(co-author)", 12.0f, colours.weak_text);
  }

  gap(4);
  card_text(c.subject, 14.5f, colours.strong_text);
  if (!c.body.empty()) {
    gap(2);
    card_text(c.body, 13.0f, colours.text);
  }

  // A stat can be present yet not found, and then the line is left out; zero insertions or
  // deletions are left out too.
  if (stat && stat->found) {
    gap(4);
    card_line(std::to_string(stat->files) + " file" + (stat->files == 1 ? "" : "s"), 12.5f, colours.text);
    if (item_probe_on()) probe_last_item("Card files " + std::to_string(stat->files));
    if (stat->insertions != 0) {
      ImGui::SameLine(0, 6.0f);
      card_line("+" + std::to_string(stat->insertions), 12.5f, rgb(0x3f, 0xae, 0x5a));
    }
    if (stat->deletions != 0) {
      ImGui::SameLine(0, 6.0f);
      card_line("\xE2\x88\x92" + std::to_string(stat->deletions), 12.5f, rgb(0xd0, 0x57, 0x57));
    }
  }

  gap(4);
  const std::vector<std::string> refs = visible_refs(c.refs);
  if (!refs.empty()) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    float used = 0;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const float w = ref_badge_width(refs[i], false);
      // Wraps the badges by hand: widths of 200, 150 and 100 put the first two on one line, ending
      // at 354; the third would reach 458, past 440, so it starts a new line with `used` back at
      // 0. The first badge is placed without a test, however wide.
      if (i > 0 && used + 4.0f + w <= kCardWidth) {
        ImGui::SameLine(0, 4.0f);
        used += 4.0f;
      } else if (i > 0) {
        used = 0;
      }
      const WidgetResponse badge = ref_badge(refs[i], false);
      used += badge.rect.x1 - badge.rect.x0;
      if (item_probe_on()) probe_rect("Card badge " + refs[i], badge.rect);
    }
    ImGui::PopStyleVar();
    gap(3);
  }

  const std::string hash_line = glyph_text(scm_icon::kCommit) + " " + short_commit_hash(c.hash);
  // Shows the short hash but copies the full one. The hover test below refers to this line's
  // button, so no other item may come between.
  if (card_line(hash_line, 12.5f, colours.text, scm_mono_font(), "##copy_commit_hash"))
    ImGui::SetClipboardText(c.hash.c_str());
  if (ImGui::IsItemHovered()) show_tooltip("%s", "Copy commit hash");
  probe_last_item("Copy commit hash");
  if (web_link) {
    ImGui::SameLine(0, 10.0f);
    // The click is only reported; opening the link is left to the caller.
    if (card_line("Open on GitHub", 12.5f, colours.accent, nullptr, "##open_on_github"))
      actions.open_link = true;
    probe_last_item("Open on GitHub");
  }

  // Parents are listed for merges alone; a commit with one parent gets no line.
  if (c.parents.size() > 1) {
    std::string parents = "parents ";
    for (std::size_t i = 0; i < c.parents.size(); ++i) {
      if (i > 0) parents += "  ";
      parents += short_commit_hash(c.parents[i]);
    }
    card_line(parents, 12.0f, colours.weak_text);
    if (item_probe_on()) probe_last_item("Card " + parents);
  }
  ImGui::PopStyleVar();
  return actions;
}

}  // namespace mossvane

/*
 * Draws the progress dashboard anew each frame from a snapshot held in the caller's cache; nothing
 * is kept here between frames. The dialog function puts a fixed header above a scroll area, and
 * the content function fills that area with outcome tiles and then achievement cards, both laid
 * out by `grid`. Without a workspace the content is a hint, and without a snapshot it stays empty.
 * Closing is only reported through the return value, so the caller has to act on it.
 */
#include "main/dialogs/progress_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "main/dialogs/dashboard_parts.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kProgressGlyph = 0xE67E;
constexpr char32_t kMaxedGlyph = 0xE184;
constexpr float kTileWidth = 120.0f;
constexpr float kCardWidth = 184.0f;

void tile(const ProgressTile& t) {
  const ChromeColours& c = widget_colours();
  (void)dashboard_card(kTileWidth, ImVec2(12, 8), Rgba{}, scale_color(t.colour, 0.45f), 8.0f, [&] {
    dashboard_text(t.value, 22.0f, t.colour);
    dashboard_text(t.label, kDashboardSmallText, c.weak_text);
  });
}

void achievement_card(const AchievementProgress& row) {
  const ChromeColours& c = widget_colours();
  // One tier is enough to count as reached; the "unlocked" count in the heading uses the same
  // test, so change both together.
  const bool reached = row.tiers_reached >= 1;
  const Rgba tier = achievement_tier_colour(row.tiers_reached, c.weak_text, c.signals);
  const Rgba border = reached ? scale_color(tier, 0.6f) : scale_color(c.weak_text, 0.3f);
  const Rect card = dashboard_card(kCardWidth, ImVec2(12, 10), Rgba{}, border, 9.0f, [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(7, 5));
    dashboard_glyph(achievement_icon_glyph(row.icon_key), 19.0f, tier);
    ImGui::SameLine();
    dashboard_text(achievement_card_title(row), kDashboardText, reached ? c.strong_text : c.weak_text);
    dashboard_text(row.desc, kDashboardSmallText, c.weak_text);
    if (row.next_threshold) {
      // The card's width less 12 points of padding on each side and 52 kept for the count: 184 -
      // 24 - 52 = 108 points.
      const float length = std::max(kCardWidth - 24.0f - 52.0f, 24.0f);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float y = at.y + 4.0f;
      ImDrawList& dl = *ImGui::GetWindowDrawList();
      dl.AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + length, y + 7), im_colour(c.widget_weak_fill), 4.0f);
      // The casts avoid integer division, and the cap keeps a value past its threshold inside the
      // track. For example, 3 of 10 gives 0.3 and a fill of 32.4 points.
      const double fraction =
          std::min(static_cast<double>(row.value) / static_cast<double>(*row.next_threshold), 1.0);
      if (fraction > 0) {
        // Small progress stays visible: 1 of 100 would be 1.08 points wide and is raised to 3.
        // Zero draws the empty track only.
        const float fill = std::max(static_cast<float>(length * fraction), 3.0f);
        const Rgba colour =
            reached ? tier : Rgba{c.signals.bronze.r, c.signals.bronze.g, c.signals.bronze.b, 217};
        dl.AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + fill, y + 7), im_colour(premultiply(colour)), 4.0f);
      }
      // Draw list calls don't move the cursor, so this reserves the bar's room: 4 points above, 7
      // of bar and 4 below. Its width places the count beside the bar.
      ImGui::Dummy(ImVec2(length, 15));
      ImGui::SameLine(0, 8);
      dashboard_text(std::to_string(row.value) + " / " + std::to_string(*row.next_threshold),
                     kDashboardSmallText, reached ? tier : c.text);
    } else {
      dashboard_text(glyph_text(kMaxedGlyph) + "  Maxed", kDashboardSmallText, tier);
    }
    ImGui::PopStyleVar();
  });
  probe_rect("Achievement: " + row.id, card);
}

// Lays `n` fixed-width items out in rows of `columns`, `gap` apart, each
// row followed by 8 points.
template <class F>
void grid(std::size_t n, int columns, float gap, F item) {
  // `columns` must be at least 1, as it is a divisor. A short last row is closed too: 7 items in 3
  // columns end rows after items 3, 6 and 7.
  for (std::size_t i = 0; i < n; ++i) {
    if (i % static_cast<std::size_t>(columns) != 0) ImGui::SameLine(0, gap);
    item(i);
    if ((i + 1) % static_cast<std::size_t>(columns) == 0 || i + 1 == n) ImGui::Dummy(ImVec2(0, 8 - gap));
  }
}

}  // namespace

void show_progress_content(const std::optional<std::filesystem::path>& root, ProgressCache& cache,
                           const DashboardJobs& jobs) {
  const ChromeColours& c = widget_colours();
  if (!root) {
    ImGui::Dummy(ImVec2(0, 24));
    const char* text = "Open a workspace to track your progress.";
    const float w = text_extent(ImGui::GetFont(), kDashboardText, text).x;
    // Half the spare width centres the text; the floor of 0 stops it moving left when the area is
    // narrower than the text.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((ImGui::GetContentRegionAvail().x - w) / 2, 0.0f));
    dashboard_text(text, kDashboardText, c.weak_text);
    ImGui::Dummy(ImVec2(0, 24));
    return;
  }
  const ProgressSnapshot* snap = refresh_progress(cache, *root, jobs);
  if (!snap) return;
  // Pushed after the early returns, so that each push meets its pop at the end.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  const std::vector<ProgressTile> tiles = progress_tiles(snap->stats, widget_colours().signals);
  grid(tiles.size(), progress_tile_columns(ImGui::GetContentRegionAvail().x), 8.0f, [&](std::size_t i) {
    tile(tiles[i]);
    // Must directly follow `tile`: ImGui's item rectangle is that of the last item submitted.
    probe_rect("Tile: " + std::string(tiles[i].label),
               rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  });
  // 6 points here plus the 8 of item spacing make a gap of 14.
  ImGui::Dummy(ImVec2(0, 14 - 8));
  const auto unlocked = std::count_if(snap->achievements.begin(), snap->achievements.end(),
                                      [](const AchievementProgress& p) { return p.tiers_reached >= 1; });
  // An empty item 2 points wide, followed by no gap, indents the heading by 2 points.
  ImGui::Dummy(ImVec2(2, 0));
  ImGui::SameLine(0, 0);
  dashboard_text("Achievements", kDashboardText, c.strong_text);
  ImGui::SameLine();
  dashboard_text(std::to_string(unlocked) + "/" + std::to_string(snap->achievements.size()) + " unlocked",
                 kDashboardSmallText, c.weak_text);
  ImGui::Dummy(ImVec2(0, 6 - 8));
  const int columns =
      achievement_card_columns(ImGui::GetContentRegionAvail().x, static_cast<int>(snap->achievements.size()));
  grid(snap->achievements.size(), columns, 8.0f,
       [&](std::size_t i) { achievement_card(snap->achievements[i]); });
  ImGui::PopStyleVar();
}

bool show_progress_dialog(const std::optional<std::filesystem::path>& root, ProgressCache& cache,
                          const DashboardJobs& jobs) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float width = progress_dialog_width(vp->Size.x);
  const ChromeColours& c = widget_colours();
  ImGui::BeginGroup();
  // Holds the group at full width even when its contents are narrower.
  ImGui::Dummy(ImVec2(width, 0));
  const bool close = dashboard_header(kProgressGlyph, "Progress", width);
  dashboard_text(
      "What you've built \xE2\x80\x94 outcomes, not run counts. Every number here is a verified result.",
      kDashboardText, c.weak_text);
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::BeginChild("progress_scroll", ImVec2(width, progress_scroll_height(vp->Size.y)), false);
  show_progress_content(root, cache, jobs);
  // ImGui needs EndChild whatever BeginChild returned, so the content function's early returns
  // must stay inside that function.
  ImGui::EndChild();
  ImGui::EndGroup();
  return close;
}

}  // namespace mossvane

/*
 * Draws the Activity dialog from a telemetry report. The dialog function draws the header first,
 * then either a hint when there is no workspace root or a scrolling child holding the sections.
 * The report comes from the usage cache, which is refreshed on each frame with a root; while it
 * gives none, the child stays empty. The sections share two layout helpers: one splits the width
 * into equal columns, the other frames a table or its empty text. Nothing is kept here between
 * frames, and the Close click is handed back to the caller.
 */
#include "main/dialogs/usage_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "main/dialogs/dashboard_parts.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kActivityGlyph = 0xE150;
// Both tables stop after this many rows, taken in the report's own order; later rows are left out.
constexpr std::size_t kTableRows = 12;

void stat_card(char32_t glyph, const char* title, const std::string& value, float width) {
  const ChromeColours& c = widget_colours();
  (void)dashboard_card(width, ImVec2(10, 9), c.card, c.separator, 6.0f, [&] {
    dashboard_glyph(glyph, 17.0f, c.accent);
    ImGui::SameLine();
    dashboard_text(title, kDashboardSmallText, c.weak_text);
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
    dashboard_text(value, 20.0f, c.strong_text);
  });
}

// `n` equal columns across the available width, 8 points apart.
template <class F>
void columns(int n, F column) {
  const float gap = 8.0f;
  // The gaps come off first and the rest is shared: for four columns in 424 points, (424 - 3 * 8)
  // / 4 gives 100 each. n must be at least 1.
  const float w =
      (ImGui::GetContentRegionAvail().x - gap * static_cast<float>(n - 1)) / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    if (i > 0) ImGui::SameLine(0, gap);
    // The group turns everything a column draws into one item, so the next SameLine starts beside
    // the whole column and not beside its last line.
    ImGui::BeginGroup();
    column(i, w);
    ImGui::EndGroup();
  }
}

void daily_chart(const RunTelemetryReport& r) {
  const ChromeColours& c = widget_colours();
  // One basis serves both the caption and the bars, so the text names the measure that the bars
  // really show.
  const ChartBasis basis = choose_chart_measure(r.days);
  dashboard_text("Daily activity", kDashboardText, c.strong_text);
  ImGui::SameLine();
  dashboard_text(std::string("last 14 days \xC2\xB7 ") + std::string(chart_caption(basis.measure)),
                 kDashboardSmallText, c.weak_text);
  // ImGui puts its item spacing before the Dummy, so that amount is taken off the height. With a
  // spacing of 6 the Dummy is 2 high and ends 8 points below the text; the next item then adds its
  // own 6.
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The chart is at least 220 points wide, even when the card offers less, and its height is fixed
  // at 150.
  const Rect area{at.x, at.y, at.x + std::max(ImGui::GetContentRegionAvail().x, 220.0f), at.y + 150.0f};
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(im_min(area), im_max(area), im_colour(scale_color(c.panel_fill, 0.35f)), 6.0f);
  if (basis.no_activity) {
    paint_text_centred(dl, ImGui::GetFont(), 13.0f, ImVec2((area.x0 + area.x1) / 2, (area.y0 + area.y1) / 2),
                       im_colour(c.weak_text), "No runs in the last 14 days");
    probe_rect("No runs in the last 14 days", area);
    // The draw list calls above take no layout space. This reserves the same area as a full chart,
    // so the card keeps its height with or without activity.
    ImGui::Dummy(ImVec2(area.width(), area.height()));
    return;
  }
  const ChartBars bars = daily_chart_bars(area, r.days, basis);
  // Slots, bars and days are matched by index: slot k belongs to r.days[k], so the three must keep
  // the same order.
  for (std::size_t k = 0; k < bars.slots.size(); ++k) {
    const Rect& slot = bars.slots[k];
    // The hit area is the whole slot and not the bar, so a low bar is easy to point at and a day
    // without a bar still shows its tooltip.
    ImGui::SetCursorScreenPos(im_min(slot));
    // The buttons all share one label, so the index is what gives each its own ID.
    ImGui::PushID(static_cast<int>(k));
    // InvisibleButton does not accept a zero size, hence the floor of one point on both sides.
    ImGui::InvisibleButton("usage-day", ImVec2(std::max(slot.width(), 1.0f), std::max(slot.height(), 1.0f)));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    probe_last_item("usage-day " + r.days[k].date);
    // A day may have no bar. Its slot then still takes the hover, but without the hand cursor.
    if (bars.bars[k]) {
      dl.AddRectFilled(im_min(*bars.bars[k]), im_max(*bars.bars[k]),
                       im_colour(scale_color(c.accent, hovered ? 0.95f : 0.72f)), 3.0f);
      probe_rect("usage-bar " + r.days[k].date, *bars.bars[k]);
      if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (hovered) show_tooltip("%s", usage_day_hover(r.days[k]).c_str());
  }
  // The axis names just the two ends of the range. Taking the front and the back needs at least
  // one day in the report.
  const std::string first = short_day_label(r.days.front().date);
  const std::string last = short_day_label(r.days.back().date);
  dl.AddText(ImGui::GetFont(), 11.0f, ImVec2(area.x0 + 8, area.y1 - 15), im_colour(c.weak_text),
             first.c_str());
  // The last date is right-aligned, so its own width has to be known before it is placed 8 points
  // from the edge.
  const float lw = text_extent(ImGui::GetFont(), 11.0f, last).x;
  dl.AddText(ImGui::GetFont(), 11.0f, ImVec2(area.x1 - 8 - lw, area.y1 - 15), im_colour(c.weak_text),
             last.c_str());
  // The slot buttons left the cursor somewhere inside the chart. Going back to the start and
  // reserving the full area makes the next item begin below it.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(area.width(), area.height()));
}

// The grid is called before this returns, so callers may pass a lambda that captures their locals
// by reference. It is not called when there are no rows.
void table_card(const char* title, const char* empty, bool has_rows, const std::function<void()>& grid) {
  const ChromeColours& c = widget_colours();
  (void)dashboard_card(0, ImVec2(12, 10), c.card, c.separator, 6.0f, [&] {
    dashboard_text(title, kDashboardText, c.strong_text);
    ImGui::Separator();
    if (!has_rows) {
      dashboard_text(empty, kDashboardSmallText, c.weak_text);
      return;
    }
    // The tables' width sums count on this horizontal spacing of 10 between cells; change them
    // together.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 4));
    grid();
    ImGui::PopStyleVar();
  });
}

void model_table(const RunTelemetryReport& r) {
  const ChromeColours& c = widget_colours();
  table_card("By model", "No runs yet.", !r.models.empty(), [&] {
    ImGui::PushID("usage_model_table");
    // The name column takes what the fixed columns leave: 44 + 64 + 64 plus three gaps of 10 is
    // 202, so 400 available points give 198. Below 322 points the floor of 120 applies and the row
    // becomes wider than the space.
    const float first = std::max(ImGui::GetContentRegionAvail().x - 44 - 64 - 64 - 30, 120.0f);
    fixed_width_text_cell("Model", first, c.text);
    for (auto [label, w] : {std::pair{"Runs", 44.0f}, {"Moves", 64.0f}, {"Focus", 64.0f}}) {
      ImGui::SameLine();
      fixed_width_label(label, w, c.weak_text);
    }
    for (std::size_t i = 0; i < std::min(r.models.size(), kTableRows); ++i) {
      const TelemetryModelRow& m = r.models[i];
      // The row index keeps the IDs apart when two rows show the same text.
      ImGui::PushID(static_cast<int>(i));
      fixed_width_text_cell(m.model, first, c.text, usage_model_hover(m));
      ImGui::SameLine();
      fixed_width_label(std::to_string(m.runs), 44, c.text);
      ImGui::SameLine();
      fixed_width_label(usage_count_text_wide(m.tool_calls), 64, c.text);
      ImGui::SameLine();
      fixed_width_label(usage_duration_text(m.duration_ms), 64, c.text);
      ImGui::PopID();
    }
    ImGui::PopID();
  });
}

void tool_table(const RunTelemetryReport& r) {
  const ChromeColours& c = widget_colours();
  table_card("Top tools", "No tool-result attribution yet.", !r.producers.empty(), [&] {
    ImGui::PushID("usage_tool_table");
    // The same sum with two fixed columns and two gaps: 56 + 72 + 20 is 148, so 400 points leave
    // 252 for the tool's name.
    const float first = std::max(ImGui::GetContentRegionAvail().x - 56 - 72 - 20, 120.0f);
    fixed_width_text_cell("Tool", first, c.text);
    ImGui::SameLine();
    fixed_width_label("Calls", 56, c.weak_text);
    ImGui::SameLine();
    fixed_width_label("Tokens", 72, c.weak_text);
    for (std::size_t i = 0; i < std::min(r.producers.size(), kTableRows); ++i) {
      const ToolResultProducer& p = r.producers[i];
      ImGui::PushID(static_cast<int>(i));
      fixed_width_text_cell(p.tool, first, c.text);
      ImGui::SameLine();
      fixed_width_label(std::to_string(p.calls), 56, c.text);
      ImGui::SameLine();
      fixed_width_label(usage_count_text(p.tokens), 72, c.text);
      ImGui::PopID();
    }
    ImGui::PopID();
  });
}

}  // namespace

void show_usage_content(const RunTelemetryReport& r) {
  const ChromeColours& c = widget_colours();
  columns(4, [&](int i, float w) {
    // The four columns have indices 0 to 3, so the default case is the fourth card.
    switch (i) {
      case 0:
        return stat_card(0xE3D0, "Runs", std::to_string(r.runs), w);
      case 1:
        return stat_card(0xE5D4, "Tool moves", usage_count_text_wide(r.tool_calls), w);
      case 2:
        return stat_card(0xE492, "Focus time", usage_duration_text(r.duration_ms), w);
      default:
        return stat_card(0xE242, "Day streak", day_streak_text(r.streak_days), w);
    }
  });
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  dashboard_text(usage_secondary_line(r), kDashboardSmallText, c.weak_text);
  if (ImGui::IsItemHovered()) {
    show_tooltip(
        "Secondary signals. Estimated spend uses catalog list prices and skips unknown models \xE2\x80\x94 "
        "treat "
        "it as a ballpark, not a bill.");
  }
  ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
  (void)dashboard_card(0, ImVec2(12, 10), c.card, c.separator, 6.0f, [&] { daily_chart(r); });
  ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
  columns(2, [&](int i, float w) {
    ImGui::PushItemWidth(w);
    // An item of no height but full width makes the group at least w wide, so a narrow first table
    // does not pull the second one to the left.
    ImGui::Dummy(ImVec2(w, 0));
    if (i == 0) {
      model_table(r);
    } else {
      tool_table(r);
    }
    ImGui::PopItemWidth();
  });
}

// The result is only the header's Close click. It is kept until the body is drawn, so a closing
// frame still ends each group and child it began.
bool show_usage_dialog(const std::optional<std::filesystem::path>& root, UsageCache& cache,
                       const DashboardJobs& jobs) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float width = usage_dialog_width(vp->Size.x);
  const ChromeColours& c = widget_colours();
  ImGui::BeginGroup();
  // This holds the dialog at its full width, also when the short hint is all that follows.
  ImGui::Dummy(ImVec2(width, 0));
  const bool close = dashboard_header(kActivityGlyph, "Activity", width, [&] {
    dashboard_text("last 14 days", kDashboardSmallText, c.weak_text);
    if (ImGui::IsItemHovered()) {
      show_tooltip(
          "Primary numbers are activity you can feel \xE2\x80\x94 runs, tool moves, focus time, and streak. "
          "Tokens "
          "and estimated spend are secondary (spend uses catalog prices and can drift).");
    }
  });
  // Without a root the cache is neither read nor refreshed. The early return has to end the group
  // opened above.
  if (!root) {
    ImGui::Dummy(ImVec2(0, 8));
    dashboard_text("Open a workspace to see run activity.", kDashboardText, c.weak_text);
    ImGui::EndGroup();
    return close;
  }
  dashboard_text(
      "How hard you have been shipping \xE2\x80\x94 moves, focus time, and streaks. Outcomes (missions, XP) "
      "live "
      "in Progress.",
      kDashboardText, c.weak_text);
  ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
  // The child has its own height, so the header and its Close button stay in place while the
  // sections scroll.
  ImGui::BeginChild("usage_scroll", ImVec2(width, usage_scroll_height(vp->Size.y)), false);
  // With no report the sections are skipped for this frame, and a later frame asks again.
  if (const RunTelemetryReport* report = refresh_usage(cache, *root, jobs)) show_usage_content(*report);
  ImGui::EndChild();
  ImGui::EndGroup();
  return close;
}

}  // namespace mossvane

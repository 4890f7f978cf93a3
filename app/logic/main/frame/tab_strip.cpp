/*
 * Turns counts into tooltips and badge numbers, and clicks into changes of the caller's
 * `TabStripState`. The click functions edit that state in place and return what the caller still
 * has to act on. Built-in tabs and extension views share one sidebar: while `selected_view` is set
 * it wins over `tab`, so selecting a built-in tab has to reset it.
 */
#include "main/frame/tab_strip.hpp"

#include <fmt/format.h>

#include "widgets/widget_rules.hpp"

namespace mossvane {

const std::vector<RailTab>& rail_tabs() {
  static const std::vector<RailTab> kTabs = {
      {SidebarTab::Files, glyph::kFiles, 4},
      {SidebarTab::Search, glyph::kMagnifyingGlass, std::nullopt},
      {SidebarTab::SourceControl, glyph::kGitBranch, 7},
      {SidebarTab::Memory, glyph::kBrain, 5},
      {SidebarTab::Artifacts, glyph::kCards, std::nullopt},
      {SidebarTab::Skills, glyph::kSparkle, std::nullopt},
      {SidebarTab::Agents, glyph::kUsersThree, std::nullopt},
      {SidebarTab::Missions, glyph::kBroadcast, 6},
      {SidebarTab::Extensions, glyph::kPuzzlePiece, std::nullopt},
  };
  return kTabs;
}

std::string tab_tooltip(SidebarTab tab, const TabCounts& c) {
  switch (tab) {
    case SidebarTab::Files:
      return "Explorer";
    case SidebarTab::Search:
      return "Search";
    case SidebarTab::SourceControl: {
      // Counts of an unloaded repository are ignored, as in `tab_badge`, so tooltip and badge
      // agree: 5 changed files without a loaded repository give plain "Source Control" and badge
      // 0.
      const std::uint64_t n = c.repo_loaded ? c.changed_files : 0;
      if (n > 1) return fmt::format("Source Control ({} changed files)", n);
      if (n == 1) return "Source Control (1 changed file)";
      return "Source Control";
    }
    case SidebarTab::Memory:
      if (c.memory_to_tidy > 0)
        return fmt::format("Memory ({} to tidy \xE2\x80\x94 open Review)", c.memory_to_tidy);
      return "Memory";
    case SidebarTab::Artifacts:
      return "Artifacts";
    case SidebarTab::Skills:
      return "Skills";
    case SidebarTab::Agents:
      return "Agents";
    case SidebarTab::Missions:
      if (c.campaigns_ready > 1)
        return fmt::format("Missions ({} campaigns ready for review)", c.campaigns_ready);
      if (c.campaigns_ready == 1) return "Missions (1 campaign ready for review)";
      return "Missions";
    case SidebarTab::Extensions:
      return "Extensions";
  }
  // Reached only by a value without a case above; with no `default`, compilers can warn when an
  // enumerator is added.
  return "";
}

std::uint64_t tab_badge(SidebarTab tab, const TabCounts& c) {
  switch (tab) {
    case SidebarTab::SourceControl:
      return c.repo_loaded ? c.changed_files : 0;
    case SidebarTab::Memory:
      return c.memory_to_tidy;
    case SidebarTab::Missions:
      return c.campaigns_ready;
    default:
      return 0;
  }
}

std::uint64_t campaigns_ready_count(std::uint64_t ready_for_review, bool agent_handles_campaigns) {
  return agent_handles_campaigns ? 0 : ready_for_review;
}

TabClickOutcome click_rail_tab(TabStripState& s, SidebarTab tab, bool awaited_by_tour) {
  // `tab` keeps its old value while an extension view is shown, so without the `selected_view`
  // test a click meant to return to that tab would collapse the sidebar.
  if (!s.selected_view && s.tab == tab && s.sidebar_visible) {
    TabClickOutcome out;
    if (awaited_by_tour) return out;
    s.sidebar_visible = false;
    out.changed = true;
    return out;
  }
  return select_rail_tab(s, tab);
}

TabClickOutcome select_rail_tab(TabStripState& s, SidebarTab tab) {
  TabClickOutcome out;
  s.selected_view.reset();
  s.tab = tab;
  s.sidebar_visible = true;
  if (tab == SidebarTab::Memory) s.memory_to_tidy = 0;
  if (tab == SidebarTab::SourceControl) out.clear_change_review = true;
  out.changed = true;
  return out;
}

TabClickOutcome click_extension_view(TabStripState& s, const ExtensionViewId& view) {
  // An empty `selected_view` equals no view. The selected view in a hidden sidebar takes the else
  // branch and is shown again; `tab` is left alone.
  if (s.selected_view == view && s.sidebar_visible) {
    s.sidebar_visible = false;
  } else {
    s.selected_view = view;
    s.sidebar_visible = true;
  }
  return TabClickOutcome{true, false};
}

}  // namespace mossvane

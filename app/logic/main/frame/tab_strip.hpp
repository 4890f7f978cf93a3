// The activity rail's tab strip: one button per sidebar tab (and per
// extension view placed in the sidebar), their tooltips and badges, and
// what a click does to the sidebar.
//
// Interface thread; pure rules over the state the rail hands in. Never
// fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.hpp"

namespace mossvane {

struct RailTab {
  SidebarTab tab;
  char32_t glyph;
  std::optional<std::uint8_t> tour_target;
};
// The nine built-in tabs in rail order.
const std::vector<RailTab>& rail_tabs();

struct TabCounts {
  bool repo_loaded = false;
  std::uint64_t changed_files = 0;  // staged + unstaged + untracked + conflicted
  std::uint64_t memory_to_tidy = 0;
  std::uint64_t campaigns_ready = 0;  // already 0 when the agent handles campaigns
};

std::string tab_tooltip(SidebarTab tab, const TabCounts& counts);
// The badge count (0: no badge).
std::uint64_t tab_badge(SidebarTab tab, const TabCounts& counts);

// Campaigns awaiting review, counted only when the operator handles them.
std::uint64_t campaigns_ready_count(std::uint64_t ready_for_review, bool agent_handles_campaigns);

struct ExtensionViewId {
  std::string extension_id;
  std::string view_id;
  bool operator==(const ExtensionViewId&) const = default;
};

struct TabStripState {
  SidebarTab tab = SidebarTab::Files;
  bool sidebar_visible = true;
  std::optional<ExtensionViewId> selected_view;
  std::uint64_t memory_to_tidy = 0;
};

struct TabClickOutcome {
  bool changed = false;              // the strip changed the sidebar: pause effects, repaint
  bool clear_change_review = false;  // Source Control was selected
};

// A click on a built-in tab. `awaited_by_tour`: the running tour waits for
// exactly this click (then a click on the open tab does not collapse it).
TabClickOutcome click_rail_tab(TabStripState& state, SidebarTab tab, bool awaited_by_tour = false);
// Shows `tab` whatever was shown (never collapses the sidebar): the
// selecting half of a tab click, for the other ways to a tab.
TabClickOutcome select_rail_tab(TabStripState& state, SidebarTab tab);
// A click on an extension view's button.
TabClickOutcome click_extension_view(TabStripState& state, const ExtensionViewId& view);

}  // namespace mossvane

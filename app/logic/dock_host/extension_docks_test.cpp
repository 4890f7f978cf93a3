// The extension dockable list over manifests loaded from a real folder:
// anchors by position among the enabled dockable views, views that do not
// qualify, texts refreshed in place, disabled extensions dropped and
// re-added at the end, the open keys and the sidebar view check.
#include "dock_host/extension_docks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extensions/extension_list.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Each test writes manifests, calls collect to load them and update docks_, then checks the tools.
// docks_ lives on between calls of collect, so a test can change a tool, a manifest or disabled_
// and collect again to see what is kept, dropped or added.
class ExtensionDocks : public ::testing::Test {
 protected:
  ExtensionDocks() { list_.global_dir = home_ / "extensions"; }

  // One extension whose views are given as JSON objects.
  void write(const std::string& id, const std::string& name, const std::vector<std::string>& views) {
    // The JSON is joined without escaping, so the ids, names and titles passed in must not contain
    // quotes or backslashes. A comma goes before each view but the first.
    std::string body;
    for (const std::string& v : views) body += (body.empty() ? "" : ",") + v;
    home_.write("extensions/" + id + "/extension.json",
                R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "views": [)" + body + "]}");
  }
  static std::string dockable(const std::string& id, const std::string& title, const std::string& icon = "") {
    return R"({"id": ")" + id + R"(", "title": ")" + title + R"(", "icon": ")" + icon +
           R"(", "placement": "dockable"})";
  }
  static std::string panel(const std::string& id, const std::string& title) {
    return R"({"id": ")" + id + R"(", "title": ")" + title + R"(", "placement": "panel"})";
  }
  // Reloads the manifests before updating the tools, so whatever write changed since the last call
  // is taken into account.
  void collect() {
    load_extension_list(list_, std::nullopt);
    collect_extension_dockables(docks_, list_.extensions, disabled_);
  }
  // Listing the tools as "extension/view" lets one comparison check their number, identity and
  // order.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const ExtDockableState& d : docks_) out.push_back(d.extension_id + "/" + d.view_id);
    return out;
  }

  testing::TempDir home_;
  ExtensionListState list_;
  std::vector<ExtDockableState> docks_;
  std::vector<std::string> disabled_;
};

// Index 5 is the first to pass the cap, with 0.16 + 5 × 0.08 = 0.56; index 40 would reach 3.36 and
// shows that far places stay at 0.5.
TEST(NewDockableAnchor, StepsByEightHundredthsUpToHalfTheSeam) {
  const struct {
    std::size_t index;
    float anchor;
  } cases[] = {{0, 0.16f}, {1, 0.24f}, {2, 0.32f}, {3, 0.40f}, {4, 0.48f}, {5, 0.5f}, {6, 0.5f}, {40, 0.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(new_dockable_anchor(c.index), c.anchor) << c.index;
}

// Places are counted across extensions: Beta's first view is the fourth overall, index 3, so it
// gets 0.40 and does not start again at 0.16.
TEST_F(ExtensionDocks, SevenViewsGetAnchorsByTheirPlaceAndStartClosed) {
  write("a", "Alpha", {dockable("v1", "One"), dockable("v2", "Two"), dockable("v3", "Three")});
  write("b", "Beta",
        {dockable("v1", "Four"), dockable("v2", "Five"), dockable("v3", "Six"), dockable("v4", "Seven")});
  collect();
  ASSERT_EQ(docks_.size(), 7u);
  const float anchors[] = {0.16f, 0.24f, 0.32f, 0.40f, 0.48f, 0.5f, 0.5f};
  for (std::size_t i = 0; i < docks_.size(); ++i) {
    EXPECT_NEAR(docks_[i].attach_fraction, anchors[i], 1e-6) << i;
    EXPECT_FALSE(docks_[i].open);
    EXPECT_FALSE(docks_[i].locked_open);
    EXPECT_FALSE(docks_[i].fab_pos);
    EXPECT_TRUE(docks_[i].attached);
    EXPECT_FALSE(docks_[i].pending_placement);
    EXPECT_FALSE(docks_[i].handle_rect || docks_[i].fab_rect || docks_[i].clicked_action);
  }
  EXPECT_EQ(docks_[3].extension_name, "Beta");
  EXPECT_EQ(docks_[3].view_title, "Four");
}

TEST_F(ExtensionDocks, AnEmptyTitleOrASidebarPlacementGivesNoDockable) {
  // Only the third view qualifies: the first has an empty title and the second is placed as a
  // panel.
  write("a", "Alpha", {dockable("untitled", ""), panel("side", "Side"), dockable("kept", "Kept", "chart")});
  collect();
  ASSERT_EQ(ids(), std::vector<std::string>{"a/kept"});
  EXPECT_EQ(docks_[0].icon_name, "chart");
  EXPECT_FLOAT_EQ(docks_[0].attach_fraction, 0.16f) << "counted among the qualifying views only";
}

TEST_F(ExtensionDocks, TextsRefreshInPlaceAndStateIsKept) {
  write("a", "Alpha", {dockable("v1", "One"), dockable("v2", "Two")});
  collect();
  docks_[1].open = true;
  docks_[1].locked_open = true;
  // The stepping never yields 0.3, so finding it after the second collect shows that the anchor
  // was kept; computed again it would be 0.24.
  docks_[1].attach_fraction = 0.3f;
  // The same ids with new texts: the tools must be recognised by id alone, whatever happens to the
  // names, titles and icons.
  write("a", "Alpha Renamed", {dockable("v1", "One"), dockable("v2", "Two Renamed", "bolt")});
  collect();
  ASSERT_EQ(ids(), (std::vector<std::string>{"a/v1", "a/v2"}));
  EXPECT_EQ(docks_[1].extension_name, "Alpha Renamed");
  EXPECT_EQ(docks_[1].view_title, "Two Renamed");
  EXPECT_EQ(docks_[1].icon_name, "bolt");
  EXPECT_TRUE(docks_[1].open && docks_[1].locked_open);
  EXPECT_FLOAT_EQ(docks_[1].attach_fraction, 0.3f);
}

// The tools start at 0.16 and 0.24. Disabling "a" makes b/v1 the first enabled view, yet it keeps
// 0.24, because an anchor is set only when a tool is created. Enabling "a" again creates a new
// tool at the end of the list, with the anchor of the first place.
TEST_F(ExtensionDocks, DisablingDropsReEnablingAppendsClosedWithAFreshAnchor) {
  write("a", "Alpha", {dockable("v1", "One")});
  write("b", "Beta", {dockable("v1", "Two")});
  collect();
  docks_[0].open = true;
  disabled_ = {"a"};
  collect();
  ASSERT_EQ(ids(), std::vector<std::string>{"b/v1"});
  EXPECT_FLOAT_EQ(docks_[0].attach_fraction, 0.24f) << "kept from its first collection";
  disabled_.clear();
  collect();
  ASSERT_EQ(ids(), (std::vector<std::string>{"b/v1", "a/v1"}));
  // The open flag set earlier went away with the dropped tool, so it does not come back with the
  // new one.
  EXPECT_FALSE(docks_[1].open);
  EXPECT_FLOAT_EQ(docks_[1].attach_fraction, 0.16f) << "its place among the enabled views";
}

TEST_F(ExtensionDocks, NineViewsMakeEightToolsAndTheNinthComesWhenOneGoes) {
  write("a", "Alpha",
        {dockable("v1", "One"), dockable("v2", "Two"), dockable("v3", "Three"), dockable("v4", "Four"),
         dockable("v5", "Five")});
  write("b", "Beta", {dockable("v1", "Six"), dockable("v2", "Seven"), dockable("v3", "Eight")});
  write("c", "Gamma", {dockable("v1", "Nine")});
  collect();
  ASSERT_EQ(docks_.size(), 8u);
  EXPECT_EQ(docks_.back().view_title, "Eight");
  // Marks a tool that is not affected by the change below, to show that its state survives it.
  docks_[0].open = true;

  // Without b/v1 eight views remain and c/v1 moves up from the ninth place to the eighth. Its
  // index is 7, where 0.16 + 7 × 0.08 = 0.72 is held at 0.5.
  write("b", "Beta", {dockable("v2", "Seven"), dockable("v3", "Eight")});
  collect();
  ASSERT_EQ(ids(),
            (std::vector<std::string>{"a/v1", "a/v2", "a/v3", "a/v4", "a/v5", "b/v2", "b/v3", "c/v1"}));
  EXPECT_TRUE(docks_[0].open) << "the others keep their state";
  EXPECT_FLOAT_EQ(docks_[7].attach_fraction, 0.5f) << "the eighth place";
}

TEST_F(ExtensionDocks, OpenKeysJoinTheIdsWithANulInListOrder) {
  write("a", "Alpha", {dockable("v1", "One"), dockable("v2", "Two")});
  write("b", "Beta", {dockable("v1", "Three")});
  collect();
  docks_[0].open = true;
  // The middle tool stays closed, so the keys must skip it and still follow the list order.
  docks_[2].open = true;
  const std::vector<std::string> keys = open_dockable_keys(docks_);
  ASSERT_EQ(keys.size(), 2u);
  // The length has to be given: built from the literal alone, the string would end at the NUL and
  // hold just "a".
  EXPECT_EQ(keys[0], std::string("a\0v1", 4));
  EXPECT_EQ(keys[1], std::string("b\0v1", 4));
  // Joined without a separator, both pairs would read "abc".
  EXPECT_NE(dockable_key("ab", "c"), dockable_key("a", "bc"));
}

TEST_F(ExtensionDocks, OnlyEnabledNonDockableViewsCountAsSidebarViews) {
  write("a", "Alpha", {panel("side", "Side"), dockable("dock", "Dock")});
  // Loads the list directly instead of through collect, because the check works on the loaded
  // extensions and needs no tools.
  load_extension_list(list_, std::nullopt);
  EXPECT_TRUE(is_enabled_sidebar_view(list_.extensions, {}, "a", "side"));
  EXPECT_FALSE(is_enabled_sidebar_view(list_.extensions, {}, "a", "dock"));
  EXPECT_FALSE(is_enabled_sidebar_view(list_.extensions, {}, "a", "gone"));
  // The same view that passed above fails once its extension is disabled.
  EXPECT_FALSE(is_enabled_sidebar_view(list_.extensions, {"a"}, "a", "side"));
}

}  // namespace
}  // namespace mossvane

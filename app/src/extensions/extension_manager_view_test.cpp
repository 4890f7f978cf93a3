// The Extensions manager's strip and cards through the view driver, from
// manifests read as the registry reads them: which rows a card shows and
// leaves out, its scope word, the enable box's hover text before and after
// a toggle, the status-bar label, view rows by placement, and the requests
// the buttons fill.
#include "extensions/extension_manager_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extension_views/extension_views.hpp"
#include "extensions/manifest.hpp"
#include "theme/theme.hpp"
#include "view_driver.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

// Parses one manifest into a LoadedExtension. A manifest that is refused fails the test through
// EXPECT_TRUE, but the helper still returns, with a default manifest, because gtest's ASSERT
// macros cannot leave a function that returns a value.
LoadedExtension loaded(const std::string& manifest, ExtensionScope scope = ExtensionScope::Global) {
  Result<Manifest> m = deserialize_extension_manifest(manifest);
  EXPECT_TRUE(m) << manifest;
  LoadedExtension ext;
  if (m) ext.manifest = std::move(*m);
  ext.scope = scope;
  // Built from the parsed id, so the manifest has to be in place first: id "bare" gives
  // "/extensions/bare".
  ext.dir = "/extensions/" + ext.manifest.id;
  return ext;
}

// A test fills `extensions_` and `disabled_`, runs some frames and then reads back the probed
// labels or `requests_`. The lists are read again on each frame, so a change shows once another
// frame is drawn.
class ExtensionManagerView : public ::testing::Test {
 protected:
  // Draws the strip and a card per extension; what they asked is kept
  // across frames (the tab makes a fresh record each frame and carries it
  // out; here the test reads it).
  testing::ViewDriver::Draw draw() {
    // Captures the fixture, not copies of its lists, so one returned function draws whatever the
    // members hold when the frame runs.
    return [this] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(360, 760));
      ImGui::Begin("Manager", nullptr, ImGuiWindowFlags_NoDecoration);
      show_extension_manager_actions(requests_);
      for (const LoadedExtension& ext : extensions_) {
        // Worked out per frame from `disabled_`; pushing an id there is all a test does to switch
        // an extension off.
        const bool enabled = extension_enabled(ext.manifest.id, disabled_);
        // The group turns the whole card into one layout item, so the 4-pixel spacer lands below
        // the card and not beside its last widget.
        ImGui::BeginGroup();
        show_extension_card(ext, enabled, requests_);
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(0, 4));
      }
      ImGui::End();
    };
  }

  bool shows(const std::string& label) const { return driver_.find(label).has_value(); }
  // The labels of the card's text lines, in drawing order.
  std::vector<std::string> texts(const std::string& id) const {
    std::vector<std::string> out;
    // The colon and space end the id, so asking for "a" does not pick up lines of a card named
    // "ab". "Card text bare: Bare" yields "Bare".
    const std::string prefix = "Card text " + id + ": ";
    for (const ProbedItem& item : driver_.items())
      if (item.label.rfind(prefix, 0) == 0) out.push_back(item.label.substr(prefix.size()));
    return out;
  }
  // Returns void because ASSERT_TRUE needs it. A missing label ends this helper but not the
  // calling test, which goes on to its own checks. The frames drawn here let the caller look for
  // the tooltip at once.
  void hover(const std::string& label) {
    const auto item = driver_.find(label);
    ASSERT_TRUE(item) << label;
    driver_.move_to(ImVec2((item->rect.x0 + item->rect.x1) * 0.5f, (item->rect.y0 + item->rect.y1) * 0.5f));
    driver_.frames(2, draw());
  }

  testing::ViewDriver driver_{ImVec2(800, 800)};
  std::vector<LoadedExtension> extensions_;
  std::vector<std::string> disabled_;
  // Not cleared between frames or clicks: the lists keep growing during a test, and a check that
  // needs a clean record must reset it first.
  ExtensionManagerRequests requests_;
};

// Empty strings must count as absent, leaving no lone "v" or "by " behind. The second card, with
// each value filled in, pins the full order of the lines.
TEST_F(ExtensionManagerView, AnEmptyVersionAuthorAndDescriptionLeaveOnlyTheHeaderAndTheRows) {
  extensions_ = {loaded(R"({"id": "bare", "name": "Bare", "version": "", "author": "", "description": "",
                            "views": [{"id": "main", "title": "Main"}]})"),
                 loaded(R"({"id": "full", "name": "Full", "version": "1.2.0", "author": "Ada",
                            "description": "Shows the builds."})")};
  driver_.frames(2, draw());
  // Comparing the whole list also proves what is absent. The view is not in it because view rows
  // are probed as "Card row", not "Card text".
  EXPECT_EQ(texts("bare"), (std::vector<std::string>{"Bare", "global"}));
  EXPECT_TRUE(shows("Open bare/main"));
  EXPECT_TRUE(shows("Share bare") && shows("Uninstall bare"));
  EXPECT_EQ(texts("full"),
            (std::vector<std::string>{"Full", "v1.2.0", "global", "by Ada", "Shows the builds."}));
}

TEST_F(ExtensionManagerView, WithoutContributionsTheActionRowStandsFourPointsBelowTheHeader) {
  extensions_ = {loaded(R"({"id": "empty", "name": "Empty"})")};
  driver_.frames(2, draw());
  const auto box = driver_.find("Enable empty");
  const auto share = driver_.find("Share empty");
  ASSERT_TRUE(box && share);
  // Measured from the bottom of the enable box to the top of the share button, so spacing left
  // over from an empty contributions block would make it more than 4.
  EXPECT_FLOAT_EQ(share->rect.y0 - box->rect.y1, 4.0f);
  EXPECT_FLOAT_EQ(driver_.find("Uninstall empty")->rect.y0, share->rect.y0) << "one row";
}

// Both extensions get a `dir` of the same pattern and differ in `scope`, so it is that field the
// word is read from.
TEST_F(ExtensionManagerView, TheScopeWordFollowsTheFolderTheExtensionCameFrom) {
  extensions_ = {loaded(R"({"id": "mine", "name": "Mine"})", ExtensionScope::Project),
                 loaded(R"({"id": "ours", "name": "Ours"})", ExtensionScope::Global)};
  driver_.frames(2, draw());
  EXPECT_EQ(texts("mine"), (std::vector<std::string>{"Mine", "project"}));
  EXPECT_EQ(texts("ours"), (std::vector<std::string>{"Ours", "global"}));
}

TEST_F(ExtensionManagerView, TheEnableBoxSaysWhatAClickWillDoAndRecordsTheChange) {
  extensions_ = {loaded(R"({"id": "kit", "name": "Kit"})")};
  driver_.frames(2, draw());
  hover("Enable kit");
  EXPECT_TRUE(shows("Tooltip: Disable this extension"));
  ASSERT_TRUE(driver_.click("Enable kit", draw()));
  // The pair holds the state asked for, not the current one: the extension is on, so the click
  // records false.
  EXPECT_EQ(requests_.toggles, (std::vector<std::pair<std::string, bool>>{{"kit", false}}));
  // The tab applies it; the next frame draws from the new disabled list.
  disabled_.push_back("kit");
  // The pointer still rests on the box after the click, so the new hover text appears without
  // another move.
  driver_.frames(2, draw());
  EXPECT_TRUE(shows("Tooltip: Enable this extension"));
  EXPECT_FALSE(shows("Tooltip: Disable this extension"));
  ASSERT_TRUE(driver_.click("Enable kit", draw()));
  // The first toggle is still in the list, so the second is read from the back.
  EXPECT_EQ(requests_.toggles.back(), (std::pair<std::string, bool>{"kit", true}));
}

// Four cases: "a" has blank text and source but an icon, so it falls back to "chip"; "b" has its
// text trimmed; "c" has no text and shows its trimmed source; "d" has blank text alone and gets no
// line.
TEST_F(ExtensionManagerView, TheStatusBarLineFallsBackToChipAndShowsATrimmedWord) {
  extensions_ = {
      loaded(R"({"id": "a", "name": "A", "statusBar": {"text": " ", "source": "", "icon": "bolt"}})"),
      loaded(R"({"id": "b", "name": "B", "statusBar": {"text": "  Ready  ", "icon": "flag"}})"),
      loaded(R"({"id": "c", "name": "C", "statusBar": {"source": " git.branch "}})"),
      loaded(R"({"id": "d", "name": "D", "statusBar": {"text": "  "}})")};
  driver_.frames(2, draw());
  EXPECT_EQ(texts("a").back(), glyph_text(dockable_icon_glyph("bolt")) + "  Status bar: chip");
  EXPECT_EQ(texts("b").back(), glyph_text(dockable_icon_glyph("flag")) + "  Status bar: Ready");
  EXPECT_EQ(texts("c").back(), glyph_text(dockable_icon_glyph("")) + "  Status bar: git.branch");
  EXPECT_EQ(texts("d"), (std::vector<std::string>{"D", "global"})) << "nothing to show: no line";
}

TEST_F(ExtensionManagerView, ViewRowsNameTheirKindAndCommandsAndToolsTheirLines) {
  extensions_ = {loaded(R"({"id": "kit", "name": "Kit",
    "views": [{"id": "radar", "title": "Radar", "icon": "bolt", "placement": "float"},
              {"id": "side", "title": "Side", "placement": "side"}],
    "commands": [{"title": "Kit: Build", "action": {"type": "refresh-view"}}],
    "tools": [{"name": "list_builds", "description": "Lists builds", "action": {"type": "refresh-view"}}]})")};
  driver_.frames(2, draw());
  EXPECT_TRUE(shows("Card row kit: " + glyph_text(dockable_icon_glyph("bolt")) + "  Dockable: Radar"));
  EXPECT_TRUE(shows("Card row kit: " + glyph_text(dockable_icon_glyph("")) + "  View: Side"));
  hover("Open kit/radar");
  EXPECT_TRUE(shows("Tooltip: Open this Dockable"));
  hover("Open kit/side");
  EXPECT_TRUE(shows("Tooltip: Open this view"));
  const std::vector<std::string> lines = texts("kit");
  // Name, scope, command and tool make four lines; the two views are probed as rows. Asserted
  // because the indexes 2 and 3 below would otherwise read past the end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "\xEE\x88\xBA  Kit: Build");
  EXPECT_EQ(lines[3], "\xEE\x9D\xA2  Tool: list_builds");
  hover("Card text kit: " + lines[3]);
  // The extension has the default global scope, and the hover text still carries the note about
  // project extensions after the tool's own description.
  EXPECT_TRUE(shows("Tooltip: Lists builds \xE2\x80\x94 agent tool (project extensions only)"));
}

TEST_F(ExtensionManagerView, ALaterViewRowReplacesAnEarlierOneAndSharesAppend) {
  extensions_ = {
      loaded(
          R"({"id": "one", "name": "One", "views": [{"id": "a", "title": "A"}, {"id": "b", "title": "B"}]})"),
      loaded(R"({"id": "two", "name": "Two"})")};
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.click("Open one/a", draw()));
  ASSERT_TRUE(driver_.click("Open one/b", draw()));
  // `open_view` holds a single pair, so the click on "b" replaces the one on "a", while `share`
  // below keeps both ids in click order.
  EXPECT_EQ(requests_.open_view, (std::pair<std::string, std::string>{"one", "b"}));
  ASSERT_TRUE(driver_.click("Share one", draw()));
  ASSERT_TRUE(driver_.click("Share two", draw()));
  EXPECT_EQ(requests_.share, (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(driver_.click("Uninstall two", draw()));
  EXPECT_EQ(requests_.uninstall, std::vector<std::string>{"two"});
  // None of the five clicks above may leak into the enable requests.
  EXPECT_TRUE(requests_.toggles.empty());
}

// A switched-off extension's view rows open nothing (its view is not
// loaded) and say why on hover; switched on, the same row opens the view.
TEST_F(ExtensionManagerView, ASwitchedOffExtensionsViewRowOpensNothingAndSaysWhy) {
  extensions_ = {loaded(R"({"id": "kit", "name": "Kit", "views": [{"id": "radar", "title": "Radar"}]})")};
  disabled_ = {"kit"};
  driver_.frames(2, draw());
  // The click itself has to succeed: the row stays present while the extension is off, and the
  // next line checks that it recorded nothing.
  ASSERT_TRUE(driver_.click("Open kit/radar", draw()));
  EXPECT_FALSE(requests_.open_view);
  hover("Open kit/radar");
  EXPECT_TRUE(shows("Tooltip: Turn this extension on to open its view"));
  disabled_.clear();
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.click("Open kit/radar", draw()));
  EXPECT_EQ(requests_.open_view, (std::pair<std::string, std::string>{"kit", "radar"}));
}

TEST_F(ExtensionManagerView, TheFiveHeaderButtonsSetTheirFlags) {
  // No extensions are set, so the header buttons must work above an empty list.
  driver_.frames(2, draw());
  const struct {
    const char* button;
    // A pointer to member lets the loop read and then reset the flag that belongs to the button
    // under test.
    bool ExtensionManagerRequests::*flag;
    const char* hover;
  } cases[] = {
      {"Reload", &ExtensionManagerRequests::reload, "Rescan the extensions folders"},
      {"Folder", &ExtensionManagerRequests::open_folder, "Open the global extensions folder"},
      {"New", &ExtensionManagerRequests::new_extension,
       "Scaffold a starter extension.json (project folder when a workspace is open)"},
      {"Samples", &ExtensionManagerRequests::samples, "Install the Hello and Pulse sample extensions"},
      {"Install zip", &ExtensionManagerRequests::install_zip,
       "Install a .zip share-pack you already trust (no marketplace)"},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty record, so a flag set by the previous button cannot satisfy
    // this one.
    requests_ = {};
    hover(c.button);
    EXPECT_TRUE(shows(std::string("Tooltip: ") + c.hover)) << c.button;
    ASSERT_TRUE(driver_.click(c.button, draw())) << c.button;
    EXPECT_TRUE(requests_.*c.flag) << c.button;
    // With its own flag taken back, the record is empty exactly when the click set nothing else.
    requests_.*c.flag = false;
    EXPECT_TRUE(requests_.empty()) << c.button << " set only its own flag";
  }
}

}  // namespace
}  // namespace mossvane

// The texts of a manager card from manifests read as the registry reads
// them: the scope word, view kinds by every placement word, the status-bar
// label's fallbacks and when the line is left out, and the hover texts.
#include "extensions/extension_card.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

// Parses `text` as a manifest. A failed parse marks the test as failed and shows the text, then
// hands back an empty Manifest so that the caller still has a value to look at.
Manifest read(const std::string& text) {
  Result<Manifest> m = deserialize_extension_manifest(text);
  EXPECT_TRUE(m) << text;
  return m ? *m : Manifest{};
}

TEST(ExtensionCard, ViewRowsNameTheKindOfEveryPlacementWord) {
  const struct {
    const char* placement;
    const char* kind;
    const char* hover;
  } cases[] = {
      {"dockable", "Dockable", "Open this Dockable"},
      {"dock", "Dockable", "Open this Dockable"},
      {"float", "Dockable", "Open this Dockable"},
      {"panel", "View", "Open this view"},
      {"side", "View", "Open this view"},
      {"side-panel", "View", "Open this view"},
  };
  for (const auto& c : cases) {
    const Manifest m =
        read(std::string(R"({"id": "k", "name": "K", "views": [{"id": "v", "title": "V", "placement": ")") +
             c.placement + R"("}]})");
    // Ends the test before `m.views[0]` could index an empty vector, which is what a failed parse
    // leaves behind.
    ASSERT_EQ(m.views.size(), 1u) << c.placement;
    // The function returns a string_view, so this compares characters with `c.kind` and not two
    // addresses.
    EXPECT_EQ(extension_view_kind(m.views[0]), c.kind) << c.placement;
    EXPECT_EQ(extension_view_hover(m.views[0]), c.hover) << c.placement;
  }
  const Manifest none = read(R"({"id": "k", "name": "K", "views": [{"id": "v", "title": "V"}]})");
  EXPECT_EQ(extension_view_kind(none.views[0]), "View") << "no placement is a sidebar view";
}

TEST(ExtensionCard, TheStatusLabelFallsBackFromTextToSourceToChip) {
  // The rows with the label "chip" show why the two functions are tested side by side: an icon
  // alone keeps the line, while blank text and a blank source remove it, yet the label is the
  // same.
  const struct {
    const char* status_bar;
    bool line;
    const char* label;
  } cases[] = {
      {R"({"text": "  Ready  ", "source": "git.branch"})", true, "Ready"},
      {R"({"text": " ", "source": " git.branch "})", true, "git.branch"},
      {R"({"text": "", "source": "", "icon": "bolt"})", true, "chip"},
      {R"({"text": "  ", "source": " "})", false, "chip"},
  };
  for (const auto& c : cases) {
    const Manifest m = read(std::string(R"({"id": "k", "name": "K", "statusBar": )") + c.status_bar + "}");
    // Guards the dereference of `m.status_bar` further down in the loop.
    ASSERT_TRUE(m.status_bar) << c.status_bar;
    EXPECT_EQ(extension_card_has_status_line(m), c.line) << c.status_bar;
    EXPECT_EQ(extension_status_label(*m.status_bar), c.label) << c.status_bar;
  }
  // Without a "statusBar" key the optional stays empty, which is a different path from the blank
  // item in the last row.
  EXPECT_FALSE(extension_card_has_status_line(read(R"({"id": "k", "name": "K"})")));
}

TEST(ExtensionCard, ScopeAndHoverTexts) {
  // Only the scope is set, as it is the one field that extension_scope_word reads.
  LoadedExtension ext;
  ext.scope = ExtensionScope::Project;
  EXPECT_EQ(extension_scope_word(ext), "project");
  ext.scope = ExtensionScope::Global;
  EXPECT_EQ(extension_scope_word(ext), "global");
  EXPECT_EQ(extension_enable_hover(true), "Disable this extension");
  EXPECT_EQ(extension_enable_hover(false), "Enable this extension");
  ToolContribution tool;
  tool.description = "Lists builds";
  EXPECT_EQ(extension_tool_hover(tool), "Lists builds \xE2\x80\x94 agent tool (project extensions only)");
}

}  // namespace
}  // namespace mossvane

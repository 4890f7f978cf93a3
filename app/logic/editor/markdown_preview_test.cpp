// The preview windows over real files and tabs (file work inline, results
// applied by `drain`), and the document's parts: the fence and section
// rules, the estimates and the range of parts laid out.
#include "editor/markdown_preview.hpp"

#include <gtest/gtest.h>

#include "editor/input.hpp"
#include "editor/inline_tab_jobs_test_support.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using Kind = PreviewPart::Kind;

// Each test steps the preview by hand: a frame may ask for a file's text, the drain delivers it,
// and the next frame finds it in the cache.
class PreviewWindows : public ::testing::Test {
 protected:
  void drain() { jobs_.drain(); }
  fs::path file(const std::string& name, const std::string& text) {
    const fs::path p = dir_.path() / name;
    testing::write_file_contents(p, text);
    return p;
  }
  // The frame's document, waiting one round for a disk read.
  std::optional<PreviewDocument> frame() {
    // A first call without a document may only mean that the text is still on its way. Empty again
    // after the drain, it means that there is nothing to show, which is what the tests expecting
    // no frame rely on.
    auto doc = prepare_preview_frame(tabs_);
    if (doc) return doc;
    drain();
    return prepare_preview_frame(tabs_);
  }
  void toggle(std::size_t index) {
    TabAction a;
    a.toggle_preview_window = index;
    apply_tab_actions(tabs_, a, {});
  }

  testing::TempDir dir_;
  EditorTabs tabs_;
  // Built from `tabs_`, so it must stay declared after it: members are constructed in this order
  // and destroyed in the reverse one.
  testing::InlineTabJobs jobs_{tabs_};
};

TEST_F(PreviewWindows, TogglingTwiceOpensAndCloses) {
  const fs::path md = file("a.md", "# A\n");
  open_file_in_editor(tabs_, md);
  drain();
  toggle(0);
  auto doc = frame();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->path, md);
  EXPECT_EQ(*doc->text, "# A\n");
  toggle(0);
  EXPECT_FALSE(frame());
  EXPECT_TRUE(tabs_.preview_windows.empty());
}

TEST_F(PreviewWindows, AnEditedTabShowsInTheSameFrameAndAClosedTabShowsTheDisk) {
  const fs::path md = file("a.md", "disk\n");
  open_file_in_editor(tabs_, md);
  drain();
  toggle(0);
  EditorTab& tab = *tabs_.tabs[0];
  editor::type_text(tab.view, tab.buffer, "edit ");
  auto doc = frame();
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->text, "edit disk\n");
  EXPECT_EQ(doc->revision, tab.buffer.version);
  auto& parts = preview_parts_for(tabs_, *doc);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].text, "edit disk\n");

  tabs_.tabs.clear();  // the tab closes without saving
  doc = frame();
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->text, "disk\n");
  // From here the revision is no longer the buffer's version but that of the cache entry, which
  // starts at 1 for a first read.
  EXPECT_EQ(doc->revision, 1u);
  EXPECT_EQ(tabs_.preview_windows.size(), 1u) << "the preview outlives its tab";
}

TEST_F(PreviewWindows, ADeletedFileKeepsItsCachedTextUntilReopened) {
  const fs::path md = file("gone.md", "text\n");
  tabs_.preview_windows = {md};
  ASSERT_TRUE(frame());
  fs::remove(md);
  ASSERT_TRUE(frame()) << "cached";
  // The leading false closes every preview and drops the cached texts, so the next frame has to go
  // to the disk, where the file no longer exists.
  apply_preview_window_outputs(tabs_, PreviewWindowOutputs{false, {}, {}});
  tabs_.preview_windows = {md};  // as restored from the workspace state
  EXPECT_FALSE(frame());
  EXPECT_TRUE(tabs_.preview_windows.empty()) << "it closed itself";

  // Bytes that are not UTF-8 close it the same way.
  const fs::path bad = file("bad.md", std::string("\xFF\xFE", 2));
  // The file exists this time, but FF and FE occur nowhere in valid UTF-8, so there is no text to
  // show.
  tabs_.preview_windows = {bad};
  EXPECT_FALSE(frame());
  EXPECT_TRUE(tabs_.preview_windows.empty());
}

TEST_F(PreviewWindows, ThreeRestoredShowTheLastAndClosingTheFocusedShowsTheLastLeft) {
  const fs::path a = file("a.md", "a\n"), b = file("b.md", "b\n"), c = file("c.md", "c\n");
  tabs_.preview_windows = {a, b, c};
  auto doc = frame();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->path, c);
  // The second member is the preview to focus and the third the one to close; left empty, they ask
  // for neither.
  apply_preview_window_outputs(tabs_, PreviewWindowOutputs{true, a, {}});
  EXPECT_EQ(frame()->path, a);
  // Focus and close in one frame: the focus first.
  apply_preview_window_outputs(tabs_, PreviewWindowOutputs{true, b, a});
  EXPECT_EQ(frame()->path, b);
  // `b` has the focus when it closes, and `a` went in the step before, so the frame falls back to
  // the last path left in the list, `c`.
  apply_preview_window_outputs(tabs_, PreviewWindowOutputs{true, {}, b});
  EXPECT_EQ(frame()->path, c);
  EXPECT_EQ(tabs_.preview_windows, std::vector<fs::path>{c});
}

TEST_F(PreviewWindows, TheBandsCloseClosesAllAndATabsCloseOnlyItself) {
  const fs::path a = file("a.md", "a\n"), b = file("b.md", "b\n");
  tabs_.preview_windows = {a, b};
  ASSERT_TRUE(frame());
  // The first frame showed `b`, the last in the list. Moving the focus makes the next one show
  // `a`, and so both texts are cached for the closing steps to drop.
  tabs_.focused_preview = a;
  ASSERT_TRUE(frame());
  EXPECT_EQ(tabs_.previews.preview_text_cache.size(), 2u);
  apply_preview_window_outputs(tabs_, PreviewWindowOutputs{true, {}, b});
  EXPECT_EQ(tabs_.preview_windows, std::vector<fs::path>{a});
  EXPECT_EQ(tabs_.previews.preview_text_cache.count(b), 0u);
  apply_preview_window_outputs(tabs_, PreviewWindowOutputs{false, {}, {}});
  EXPECT_TRUE(tabs_.preview_windows.empty());
  EXPECT_TRUE(tabs_.previews.preview_text_cache.empty());
  EXPECT_TRUE(tabs_.previews.preview_window_state.empty());
  EXPECT_FALSE(tabs_.focused_preview);
}

TEST_F(PreviewWindows, ALargeDocumentPausesUntilAFullRenderAtItsRevision) {
  const std::string exact(kLargePreviewBytes, 'x');
  const fs::path small = file("exact.md", exact), large = file("large.md", exact + "y");
  tabs_.preview_windows = {small};
  auto doc = frame();
  ASSERT_TRUE(doc);
  EXPECT_FALSE(preview_paused(tabs_, *doc));
  tabs_.preview_windows = {large};
  doc = frame();
  ASSERT_TRUE(doc);
  EXPECT_TRUE(preview_paused(tabs_, *doc));
  EXPECT_EQ(doc->text->size() / 1024, 256u);
  // The choice of a full render is a path with one revision, and both must match the document. An
  // edit brings a new revision, so the choice lapses without being cleared.
  tabs_.previews.full_preview = std::pair(large, doc->revision);
  EXPECT_FALSE(preview_paused(tabs_, *doc));
  tabs_.previews.full_preview = std::pair(large, doc->revision + 1);
  EXPECT_TRUE(preview_paused(tabs_, *doc)) << "an edit pauses it again";
}

struct SplitRow {
  const char* name;
  std::string text;
  std::vector<std::pair<Kind, std::string>> parts;
};

std::string lines(int n, const std::string& prefix = "l") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += prefix + std::to_string(i) + "\n";
  return out;
}

// The rows pin down these rules: a mermaid fence needs exactly three backticks and the word alone,
// in either case; its part holds only the inner lines, and without a closing fence it runs to the
// end. A heading needs one to six signs and a space, and starts a part unless a fence is open.
TEST(SplitMarkdownParts, FencesHeadingsAndBlankLines) {
  const std::string nine = lines(9), twenty_three = lines(23);
  const SplitRow rows[] = {
      {"capitals",
       "a\n```Mermaid\ngraph TD\n```\nb\n",
       {{Kind::Markdown, "a\n"}, {Kind::Mermaid, "graph TD\n"}, {Kind::Markdown, "b\n"}}},
      {"spaces around", "  ```  mermaid  \npie\n```", {{Kind::Mermaid, "pie\n"}}},
      {"tildes", "~~~mermaid\npie\n~~~\n", {{Kind::Markdown, "~~~mermaid\npie\n~~~\n"}}},
      {"four backticks", "````mermaid\npie\n````\n", {{Kind::Markdown, "````mermaid\npie\n````\n"}}},
      {"mermaidx", "```mermaidx\npie\n```\n", {{Kind::Markdown, "```mermaidx\npie\n```\n"}}},
      {"unclosed",
       "x\n```mermaid\ngraph\n# not a heading\n",
       {{Kind::Markdown, "x\n"}, {Kind::Mermaid, "graph\n# not a heading\n"}}},
      {"empty diagram", "```mermaid\n```\n", {{Kind::Mermaid, ""}}},
      {"crlf", "a\r\nb\r\n", {{Kind::Markdown, "a\nb\n"}}},
      {"blank as line 10", nine + "\n" + "x\n", {{Kind::Markdown, nine + "\nx\n"}}},
      {"blank as line 24",
       twenty_three + "\n" + "x\n",
       {{Kind::Markdown, twenty_three + "\n"}, {Kind::Markdown, "x\n"}}},
      {"blank inside a fence",
       "```\n" + lines(22) + "\n" + "```\nx\n",
       {{Kind::Markdown, "```\n" + lines(22) + "\n```\nx\n"}}},
      {"headings 1 and 6",
       "a\n# h1\nb\n###### h6\n",
       {{Kind::Markdown, "a\n"}, {Kind::Markdown, "# h1\nb\n"}, {Kind::Markdown, "###### h6\n"}}},
      {"seven signs and #a", "a\n####### no\n#a\n", {{Kind::Markdown, "a\n####### no\n#a\n"}}},
      {"heading inside a fence", "```\n# x\n```\n", {{Kind::Markdown, "```\n# x\n```\n"}}},
      {"white space only", "  \n\n", {}},
  };
  for (const SplitRow& row : rows) {
    const auto parts = split_markdown_parts(row.text);
    ASSERT_EQ(parts.size(), row.parts.size()) << row.name;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].kind, row.parts[i].first) << row.name << " #" << i;
      EXPECT_EQ(parts[i].text, row.parts[i].second) << row.name << " #" << i;
      EXPECT_EQ(parts[i].measured, 0u);
    }
  }
}

TEST(PreviewEstimates, HeightsFromLinesWidthAndHeadings) {
  // 750 wide: 100 characters a line.
  EXPECT_FLOAT_EQ(estimate_markdown_height("a\n", 750), 32.0f);
  // Each line counts 18 points and the part 12 more: 2 x 18 + 12 = 48. The single line before
  // would come to 30, so its 32 is a lower bound.
  EXPECT_FLOAT_EQ(estimate_markdown_height("a\nb\n", 750), 2 * 18 + 12);
  EXPECT_FLOAT_EQ(estimate_markdown_height(std::string(250, 'x') + "\n", 750), 3 * 18 + 12);
  EXPECT_FLOAT_EQ(estimate_markdown_height("# t\n## u\n### v\n", 750), 3 * 18 + 16 + 12);
  // Narrow: at least 28 characters a line.
  EXPECT_FLOAT_EQ(estimate_markdown_height(std::string(56, 'x') + "\n", 10), 2 * 18 + 12);
  // Characters, not bytes.
  std::string wide;
  // The letter takes two bytes: 101 characters wrap into 2 lines, while 202 bytes would make 3.
  for (int i = 0; i < 101; ++i) wide += "\xC3\xA9";
  EXPECT_FLOAT_EQ(estimate_markdown_height(wide, 750), 2 * 18 + 12);
  PreviewPart diagram{Kind::Mermaid, "pie\n", 0, 0};
  EXPECT_FLOAT_EQ(preview_part_height(diagram, 750), 180.0f);
  // A nonzero `measured` makes the part's own height count in place of the fixed 180 of a diagram
  // not measured yet.
  diagram.measured = 1;
  diagram.height = 77;
  EXPECT_FLOAT_EQ(preview_part_height(diagram, 750), 77.0f);
}

TEST(PreviewEstimates, OnlyPartsNearTheViewportAreLaidOut) {
  // Ten parts of 100 points: tops 0, 104, 208, ...
  const std::vector<float> h(10, 100.0f);
  auto all = layout_preview_parts(h, 0, 300);
  ASSERT_TRUE(all.any);
  // `offsets` has one entry more than there are parts; the last is the total height, ten parts and
  // the nine gaps of 4 between them, 1036.
  EXPECT_FLOAT_EQ(all.offsets[10], 10 * 100 + 9 * 4);
  EXPECT_EQ(all.first, 0u);
  EXPECT_EQ(all.end, 10u) << "within 700 below";
  auto mid = layout_preview_parts(h, 900, 1000);
  EXPECT_EQ(mid.first, 1u) << "top 200: the first part ends at 104";
  EXPECT_EQ(mid.end, 10u);
  // With 700 points to either side the range is 1300 to 2800. Part 11 ends at 11 x 104 + 100 =
  // 1244 and is left out, part 12 ends at 1348; part 26 starts at 2704 and part 27 at 2808, so
  // `end`, one past the last, is 27.
  auto narrow = layout_preview_parts(std::vector<float>(40, 100.0f), 2000, 2100);
  EXPECT_EQ(narrow.first, 12u);
  EXPECT_EQ(narrow.end, 27u);
  EXPECT_FALSE(layout_preview_parts(h, 5000, 5100).any) << "below all content";
  EXPECT_FALSE(layout_preview_parts({}, 0, 100).any);
  EXPECT_FLOAT_EQ(layout_preview_parts({0.2f}, 0, 10).offsets[1], 1.0f) << "at least 1 point";
}

// The preview takes a pane of its own beside (or under) its source: the
// two never cover each other, stay inside the area and follow its size.
TEST(PreviewPanes, TheSourceAndItsPreviewShareTheAreaWithoutCoveringEachOther) {
  struct Case {
    const char* what;
    Rect area;
    bool side_by_side;
  };
  const Case cases[] = {
      {"a wide area: the preview at the right, 640 points at most", Rect{0, 40, 1400, 760}, true},
      {"the default window's main area", Rect{346, 36, 792, 774}, false},
      {"an area just wide enough for two columns", Rect{0, 0, 526, 500}, true},
      {"the least window's main area", Rect{180, 36, 312, 514}, false},
  };
  for (const Case& c : cases) {
    const PreviewPanes p = split_preview_panes(c.area);
    const Rect& s = p.source;
    const Rect& v = p.preview;
    EXPECT_FALSE(s.empty()) << c.what;
    EXPECT_FALSE(v.empty()) << c.what;
    for (const Rect& r : {s, v})
      EXPECT_TRUE(r.x0 >= c.area.x0 && r.y0 >= c.area.y0 && r.x1 <= c.area.x1 && r.y1 <= c.area.y1) << c.what;
    EXPECT_TRUE(s.x1 <= v.x0 || s.y1 <= v.y0) << c.what << ": the preview covers its source";
    // Stacked panes overlap in their x range, so the same comparison tells the two arrangements
    // apart.
    EXPECT_EQ(s.x1 <= v.x0, c.side_by_side) << c.what;
    if (c.side_by_side) {
      EXPECT_LE(v.width(), 640.0f) << c.what;
      EXPECT_FLOAT_EQ(v.x1, c.area.x1) << c.what;
    } else {
      EXPECT_FLOAT_EQ(v.y1, c.area.y1) << c.what;
      // The source keeps 40 percent, taken of the two panes' heights together, so that a gap
      // between them does not count.
      EXPECT_NEAR(s.height() / (s.height() + v.height()), 0.4f, 0.01f) << c.what;
    }
  }
  // After a resize the panes are those of the new area, not the old size.
  const PreviewPanes small = split_preview_panes(Rect{0, 0, 600, 400});
  const PreviewPanes large = split_preview_panes(Rect{0, 0, 1600, 900});
  EXPECT_GT(large.preview.width(), small.preview.width());
  EXPECT_FLOAT_EQ(large.preview.height(), 900.0f);
}

}  // namespace
}  // namespace mossvane

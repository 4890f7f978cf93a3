// The editor widget in headless frames over real files: the highlight
// thread's colours arrive, completion offers the document's words with kind
// tags and Tab accepts, Ctrl+/ comments a line, a click places the caret
// and a drag selects three lines, a wrapped markdown line moves by visual
// row, Ctrl+F with a query and F3 select the second match, and an input
// method's composition is shown at the caret.
#include "editor/editor_widget.hpp"

#include <imgui_internal.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "editor/find_bars.hpp"
#include "editor/motion.hpp"
#include "view_driver.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

class TestClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now; }
  double now = 100.0;
};

class EditorWidget : public ::testing::Test {
 protected:
  void open(const std::string& name, const std::string& text) { tab_ = new_editor_tab(name, text); }

  EditorViewContext context() {
    EditorViewContext ctx;
    ctx.input = &driver_.input();
    ctx.font = driver_.fonts().mono;
    ctx.text = rgb(220, 220, 220);
    ctx.weak_text = rgb(130, 130, 130);
    ctx.strong_text = rgb(255, 255, 255);
    ctx.selection = rgb(40, 80, 140);
    ctx.extreme_bg = rgb(10, 10, 10);
    ctx.dark = true;
    ctx.clock = &clock_;
    ctx.set_clipboard = [this](std::string t) { clipboard_ = std::move(t); };
    ctx.set_ime_area = [this](float x, float y, float, float) { ime_area_ = ImVec2(x, y); };
    ctx.settings.semantic_highlight = semantic_and_inlay_;
    ctx.settings.inlay_hints = semantic_and_inlay_;
    return ctx;
  }

  ViewDriver::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 600));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      show_editor_tab_body(*tab_, context());
      ImGui::End();
      clock_.now += 1.0 / 60.0;
    };
  }

  float advance() const { return driver_.fonts().mono->GetCharAdvance('a'); }
  float row() const { return driver_.fonts().mono->FontSize; }
  // Screen point of (line, column) for a file shown unscrolled: line 0's
  // row top and the text's left edge come from the caret at 0.
  ImVec2 at(std::size_t line, std::size_t column) {
    return ImVec2(text_left_ + (static_cast<float>(column) + 0.3f) * advance(),
                  line0_top_ + (static_cast<float>(line) + 0.5f) * row());
  }
  // Focuses the widget with a click on line 0 and records its geometry.
  void focus() {
    driver_.frames(2, draw());
    ASSERT_TRUE(tab_->view.caret_on_screen);
    text_left_ = tab_->view.caret_x;
    line0_top_ = tab_->view.caret_top;
    driver_.click_at(at(0, 0), draw());
    ASSERT_TRUE(tab_->view.focused);
  }
  std::string text() const { return editor::rope_to_string(tab_->buffer); }
  // Vertices the text area's window drew in the last frame.
  static int text_area_vertices() {
    int n = 0;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      if (std::string_view(w->Name).find("editor_text") != std::string_view::npos)
        n += w->DrawList->VtxBuffer.Size;
    }
    return n;
  }
  editor::Selection selection() const { return tab_->view.cursors.front().selection; }

  ViewDriver driver_;
  TestClock clock_;
  std::unique_ptr<EditorTab> tab_;
  std::string clipboard_;
  ImVec2 ime_area_{-1, -1};
  float text_left_ = 0;
  float line0_top_ = 0;
  bool semantic_and_inlay_ = false;
};

TEST_F(EditorWidget, TheEditorFontDrawsTheKindTagsFoldMarkersAndEllipsis) {
  const ImFont* mono = driver_.fonts().mono;
  ASSERT_NE(mono, nullptr);
  for (ImWchar c : {0x25B8, 0x25BE, 0x00B7, 0x2022, 0x0192, 0x2026, 0xFFFD})
    EXPECT_NE(mono->FindGlyphNoFallback(c), nullptr) << std::hex << c;
}

TEST_F(EditorWidget, TheHighlightThreadsColoursArriveForAC_plusplusFile) {
  open("main.cpp", "#include <vector>\nnamespace app {\n  auto p = nullptr;\n}\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool coloured = false;
  while (!coloured && std::chrono::steady_clock::now() < deadline) {
    driver_.frame(draw());
    const auto it = tab_->view.line_spans.find(2);
    coloured = it != tab_->view.line_spans.end() && !it->second.empty();
    if (!coloured) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(coloured) << tab_->view.line_spans.size() << " spans, job " << tab_->view.last_job_version
                        << " buffer " << tab_->buffer.version << " thread "
                        << (tab_->view.highlighter != nullptr);
  driver_.frame(draw());
  // The keyword "auto" is painted in its own colour.
  const auto layout = tab_->view.line_layouts.at(2);
  bool keyword = false;
  for (const LayoutPiece& piece : layout->pieces) keyword |= piece.utf8 == "auto" && piece.color.has_value();
  EXPECT_TRUE(keyword);
}

TEST_F(EditorWidget, TypedPrefixOffersDocumentWordsWithKindTagsAndTabAccepts) {
  open("notes.cpp", "int foobar = 1;\n\n");
  focus();
  driver_.press(ImGuiKey_DownArrow, draw());
  driver_.type("fo", draw());
  driver_.frame(draw());
  ASSERT_TRUE(tab_->view.completion.open);
  // The document's word and the language's keyword, each with its tag.
  std::map<std::string, std::string_view> tags;
  for (const auto& item : tab_->view.completion.candidates) tags[item.label] = completion_kind_tag(item.kind);
  EXPECT_EQ(tags["foobar"], "\u00B7");
  EXPECT_EQ(tags["for"], "k");
  EXPECT_NE(ImGui::FindWindowByName("mossvane_editor_completion_popup"), nullptr);
  const std::string first = tab_->view.completion.candidates.front().label;
  driver_.press(ImGuiKey_Tab, draw());
  driver_.frame(draw());
  EXPECT_EQ(text(), "int foobar = 1;\n" + first + "\n");
  EXPECT_FALSE(tab_->view.completion.open);
}

// Page Down and Page Up carry the caret a page (the visible line count) and
// the view follows it; Shift extends the selection.
TEST_F(EditorWidget, PageKeysMoveTheCaretWithThePage) {
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += "line " + std::to_string(i) + "\n";
  open("long.txt", lines);
  focus();
  const std::size_t page = tab_->view.visible_line_count;
  ASSERT_GT(page, 5u);
  struct Step {
    InputKey key;
    bool shift;
    std::size_t line;
    bool selected;
  };
  const Step steps[] = {
      {InputKey::PageDown, false, page, false},
      {InputKey::PageDown, false, 2 * page, false},
      {InputKey::PageUp, false, page, false},
      {InputKey::PageDown, true, 2 * page, true},
  };
  for (const Step& step : steps) {
    driver_.press(step.key, draw(), InputMods{false, step.shift, false, false});
    driver_.frames(2, draw());
    const std::size_t line = editor::line_of_char(tab_->buffer, selection().head);
    EXPECT_EQ(line, step.line);
    EXPECT_EQ(!selection().empty(), step.selected);
    // The caret's line is inside the viewport.
    const float top = static_cast<float>(line) * row();
    EXPECT_GE(top, tab_->view.scroll_offset - 0.5f);
    EXPECT_LE(top + row(), tab_->view.scroll_offset + tab_->view.viewport_height + 0.5f);
  }
}

TEST_F(EditorWidget, ControlSlashCommentsTheCaretLine) {
  open("a.cpp", "int x;\nint y;\n");
  focus();
  driver_.press(InputKey::Slash, draw(), InputMods{.ctrl = true});
  EXPECT_EQ(text(), "// int x;\nint y;\n");
}

TEST_F(EditorWidget, AClickPlacesTheCaretAndADragSelectsThreeLines) {
  open("a.cpp", "alpha\nbravo\ncharlie\ndelta\necho\n");
  focus();
  driver_.click_at(at(1, 2), draw());
  EXPECT_EQ(selection(), editor::caret_at(8));
  ImGuiIO& io = ImGui::GetIO();
  driver_.move_to(at(0, 1));
  driver_.frame(draw());
  io.MouseDown[0] = true;
  driver_.frame(draw());
  for (int i = 1; i <= 6; ++i) {
    driver_.move_to(
        ImVec2(at(0, 1).x + 3.0f * static_cast<float>(i), at(0, 1).y + row() * 0.5f * static_cast<float>(i)));
    driver_.frame(draw());
  }
  driver_.move_to(at(3, 3));
  driver_.frame(draw());
  io.MouseDown[0] = false;
  driver_.frame(draw());
  EXPECT_EQ(selection().anchor, 1u);
  EXPECT_EQ(selection().head, 20u + 3u);  // "delta" starts at 20
  EXPECT_FALSE(tab_->view.drag_selecting);
}

// Wide characters (CJK, emoji) take two cells of the editor's grid, and
// the caret, clicks and typing stay on the character the operator meant
// after them; the first frame's glyphs arrive for the second.
TEST_F(EditorWidget, TheCaretClicksAndTypingStayOnTheRightCharacterAfterWideOnes) {
  open("wide.txt", "\u65e5\u672c\u8a9eab\n\U0001F680x\n");
  focus();
  ASSERT_NE(driver_.fonts().mono->FindGlyphNoFallback(0x65E5), nullptr);
  ASSERT_NE(driver_.fonts().mono->FindGlyphNoFallback(0x1F680), nullptr);
  struct Case {
    std::size_t line;
    std::size_t cells;  // where the click lands, in cells from the line start
    std::size_t caret;  // the char index the caret goes to
    float caret_cells;  // where the caret is drawn
  };
  const Case cases[] = {
      {0, 6, 3, 6},  // on the "a" after three wide characters: before it
      {0, 3, 2, 4},  // on the right half of the second one: after it
      {0, 7, 4, 7},  // on the left half of the "b": before it
      {1, 2, 7, 2},  // on the "x" after the emoji
  };
  for (const Case& c : cases) {
    driver_.click_at(at(c.line, c.cells), draw());
    driver_.frame(draw());
    EXPECT_EQ(selection(), editor::caret_at(c.caret)) << "click at cell " << c.cells << " of line " << c.line;
    EXPECT_NEAR(tab_->view.caret_x, text_left_ + c.caret_cells * advance(), 0.51f)
        << "caret drawn off its cell after a click at cell " << c.cells << " of line " << c.line;
  }
  // Typed after the emoji (a click on its right half, apart from the last
  // click so it is no double click), the text lands after it, byte for byte.
  driver_.click_at(at(1, 1), draw());
  EXPECT_EQ(selection(), editor::caret_at(7));
  driver_.type("\u4e2d", draw());
  driver_.frames(2, draw());
  EXPECT_EQ(text(), "\u65e5\u672c\u8a9eab\n\U0001F680\u4e2dx\n");
  EXPECT_NEAR(tab_->view.caret_x, text_left_ + 4.0f * advance(), 0.51f);
}

TEST_F(EditorWidget, AltClicksAddCaretsThatAllType) {
  open("a.cpp", "one\ntwo\nthree\n");
  focus();
  driver_.click_at(at(0, 3), draw());
  ImGuiIO& io = ImGui::GetIO();
  for (std::size_t line : {1u, 2u}) {
    driver_.move_to(at(line, 3));
    driver_.frame(draw());
    io.KeyAlt = true;
    io.MouseDown[0] = true;
    driver_.frame(draw());
    io.MouseDown[0] = false;
    io.KeyAlt = true;
    driver_.frame(draw());
  }
  ASSERT_EQ(tab_->view.cursors.size(), 3u);
  driver_.type("!", draw());
  EXPECT_EQ(text(), "one!\ntwo!\nthr!ee\n");
  driver_.press(ImGuiKey_Escape, draw());
  EXPECT_EQ(tab_->view.cursors.size(), 1u) << "Escape with several carets stays with the editor";
}

TEST_F(EditorWidget, AWrappedMarkdownLineIsWalkedByVisualRow) {
  std::string para;
  for (int i = 0; i < 60; ++i) para += "word ";
  open("README.md", para + "\nend\n");
  focus();
  driver_.frames(2, draw());
  const auto layout = tab_->view.line_layouts.at(0);
  ASSERT_GE(layout->row_starts.size(), 2u);
  EXPECT_GT(tab_->view.line_heights.at(0), row() * 1.5f);
  driver_.press(ImGuiKey_Home, draw());
  driver_.press(ImGuiKey_DownArrow, draw());
  // Still on line 0, on its second row.
  EXPECT_EQ(editor::line_of_char(tab_->buffer, selection().head), 0u);
  EXPECT_EQ(layout->row_of(selection().head), 1u);
}

TEST_F(EditorWidget, ControlFAQueryAndF3SelectTheSecondMatch) {
  open("a.cpp", "cat dog cat bird cat\n");
  focus();
  driver_.press(InputKey::F, draw(), InputMods{.ctrl = true});
  ASSERT_TRUE(tab_->find.find_open);
  driver_.frames(2, draw());
  driver_.type("cat", draw());
  driver_.frame(draw());
  EXPECT_EQ(tab_->find.find_query, "cat");
  ASSERT_EQ(tab_->view.find_matches->size(), 3u);
  EXPECT_EQ(tab_->view.active_find_match, std::make_pair(std::size_t{0}, std::size_t{3}));
  ASSERT_TRUE(driver_.find("find counter 1/3"));
  driver_.press(InputKey::F3, draw());
  EXPECT_EQ(selection(), (editor::Selection{8, 11}));
  EXPECT_TRUE(driver_.find("find counter 2/3"));
}

TEST_F(EditorWidget, AnInputMethodCompositionIsShownAtTheCaretAndCommitted) {
  open("a.cpp", "ab\n");
  focus();
  driver_.press(ImGuiKey_End, draw());
  const int plain_vertices = text_area_vertices();
  driver_.preedit("\xE3\x81\xAB\xE3\x81\xBB", 2, draw());
  EXPECT_EQ(tab_->view.ime_preedit, "\xE3\x81\xAB\xE3\x81\xBB");
  EXPECT_EQ(text(), "ab\n");
  // The input method's area follows the caret.
  EXPECT_FLOAT_EQ(ime_area_.x, tab_->view.caret_x);
  // The composition is drawn (its glyphs and underline add to the text
  // area's drawing) and ends with the committed text.
  EXPECT_GT(text_area_vertices(), plain_vertices);
  driver_.input().text("\xE3\x81\xAB\xE3\x81\xBB");
  driver_.frame(draw());
  EXPECT_EQ(text(), "ab\xE3\x81\xAB\xE3\x81\xBB\n");
  EXPECT_TRUE(tab_->view.ime_preedit.empty());
}

TEST_F(EditorWidget, AClickOnAPopupRowAcceptsItAndTheEditorKeepsTheKeyboard) {
  open("notes.cpp", "int foobar = 1;\nint forward = 2;\n\n");
  focus();
  driver_.press(ImGuiKey_DownArrow, draw());
  driver_.press(ImGuiKey_DownArrow, draw());
  driver_.type("fo", draw());
  driver_.frame(draw());
  ASSERT_TRUE(tab_->view.completion.open);
  ImGuiWindow* popup = ImGui::FindWindowByName("mossvane_editor_completion_popup");
  ASSERT_NE(popup, nullptr);
  // Rows of (line height + 6) from the popup's content top.
  const auto& items = tab_->view.completion.candidates;
  std::size_t row_index = 0;
  while (row_index < items.size() && items[row_index].label != "forward") ++row_index;
  ASSERT_LT(row_index, items.size());
  const float row_h = row() + 6.0f;
  const ImVec2 at(popup->Pos.x + 40.0f, popup->Pos.y + 4.0f + (static_cast<float>(row_index) + 0.5f) * row_h);
  driver_.click_at(at, draw());
  driver_.frame(draw());
  EXPECT_EQ(text(), "int foobar = 1;\nint forward = 2;\nforward\n");
  EXPECT_TRUE(tab_->view.focused);
}

TEST_F(EditorWidget, AFoldMarkerClickHidesTheBodyAndADiagnosticShowsOnHover) {
  open("a.cpp", "int f() {\n  return 1;\n}\nint g;\n");
  tab_->view.fold_ranges = {FoldRange{0, 2}};
  lsp::LspDiagnostic d;
  d.message = "g is never used";
  d.severity = 2;
  d.range = {3, 4, 3, 5};
  tab_->view.diagnostics = {d};
  focus();
  // The marker sits 4 px into the row, left of the numbers.
  const float row_left = text_left_ - editor_gutter_width(advance(), 4);
  driver_.click_at(ImVec2(row_left + 4.0f, line0_top_ + row() * 0.5f), draw());
  EXPECT_TRUE(tab_->view.collapsed_folds.count(0));
  driver_.frame(draw());
  EXPECT_TRUE(line_hidden_by_fold(tab_->view.fold_ranges, tab_->view.collapsed_folds, 1));
  // Line 3 now paints right under line 0.
  driver_.move_to(ImVec2(text_left_ + 4.5f * advance(), line0_top_ + 1.5f * row()));
  driver_.frames(2, draw());
  ASSERT_TRUE(tab_->view.hovered_position);
  EXPECT_EQ(tab_->view.hovered_position->line, 3u);
  EXPECT_EQ(hover_popup_text(tab_->view, tab_->buffer), "g is never used");
  ImGuiWindow* hover = ImGui::FindWindowByName("mossvane_editor_hover");
  ASSERT_NE(hover, nullptr);
  EXPECT_TRUE(hover->Active);
  // Clicking the marker again shows the body.
  driver_.click_at(ImVec2(row_left + 4.0f, line0_top_ + row() * 0.5f), draw());
  EXPECT_FALSE(tab_->view.collapsed_folds.count(0));
}

// The bounds of what the text area drew in `colour` in the last frame; none
// when nothing was.
std::optional<ImRect> drawn_in(ImU32 colour) {
  std::optional<ImRect> box;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (!w->Active || std::string_view(w->Name).find("editor_text") == std::string_view::npos) continue;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
      if (v.col != colour) continue;
      if (!box) box = ImRect(v.pos, v.pos);
      box->Add(v.pos);
    }
  }
  return box;
}

// With their settings on, the stored semantic spans are underlined at the
// row's bottom in their colour at 70 %, and the inlay hints' labels are
// drawn after their column in the line-number colour at 85 %; nothing shows
// with the setting off or while the reply is for an older text.
TEST_F(EditorWidget, SemanticUnderlinesAndInlayHintsAreDrawnWhileCurrent) {
  struct Case {
    const char* what;
    bool on;
    bool current;
  };
  const Case cases[] = {
      {"on and current", true, true}, {"off", false, true}, {"an older reply", true, false}};
  const Rgba span_colour = rgb(200, 100, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open("a.cpp", "int value = compute(1);\n");
    semantic_and_inlay_ = c.on;
    const std::uint64_t version = c.current ? tab_->buffer.version : tab_->buffer.version + 1;
    tab_->view.lsp.semantic_spans = {SemanticSpan{4, 9, span_colour}};
    tab_->view.lsp.semantic_version = version;
    tab_->view.lsp.inlay_hints = {InlayHint{"x:", 20}};
    tab_->view.lsp.inlay_version = version;
    driver_.frames(2, draw());
    ASSERT_TRUE(tab_->view.caret_on_screen);
    const float left = tab_->view.caret_x;
    const float top = tab_->view.caret_top;
    const std::optional<ImRect> underline = drawn_in(im_colour(scale_rgb(span_colour, 0.7f)));
    const Rgba number =
        editor_colours(rgb(220, 220, 220), rgb(130, 130, 130), rgb(40, 80, 140), true).line_number;
    const std::optional<ImRect> hint = drawn_in(im_colour(scale_rgb(number, 0.85f)));
    if (!(c.on && c.current)) {
      EXPECT_FALSE(underline);
      EXPECT_FALSE(hint);
      continue;
    }
    ASSERT_TRUE(underline);
    EXPECT_NEAR(underline->Min.x, left + 4 * advance(), 0.5f);
    EXPECT_NEAR(underline->Max.x, left + 9 * advance(), 0.5f);
    EXPECT_NEAR(underline->Max.y, top + row(), 0.5f);
    EXPECT_NEAR(underline->GetHeight(), 2.0f, 0.01f);
    ASSERT_TRUE(hint);
    EXPECT_GE(hint->Min.x, left + 20 * advance() + 2.0f - 0.5f);
    EXPECT_LT(hint->Max.x, left + 23 * advance() + 2.0f);
    EXPECT_GE(hint->Min.y, top - 0.5f);
    EXPECT_LE(hint->Max.y, top + row() + 0.5f);
  }
}

TEST_F(EditorWidget, AClickInTheMinimapCentresThatPlace) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
  open("long.cpp", text);
  focus();
  ImGuiWindow* host = ImGui::FindWindowByName("host");
  ASSERT_NE(host, nullptr);
  // The strip is the 72 px at the area's right edge.
  const float strip_x = host->InnerRect.Max.x - 36.0f;
  const float top = host->InnerRect.Min.y;
  const float bottom = host->InnerRect.Max.y;
  driver_.click_at(ImVec2(strip_x, (top + bottom) * 0.5f), draw());
  driver_.frames(2, draw());
  const float content = 401.0f * row();
  const float viewport = tab_->view.viewport_height;
  EXPECT_NEAR(tab_->view.scroll_offset, content * 0.5f - viewport * 0.5f, row() * 2.0f);
  EXPECT_TRUE(tab_->view.focused) << "the minimap does not take the keyboard";
}

}  // namespace
}  // namespace mossvane

// Text that gives way in a narrow window, judged from the probe's runs of
// drawn text: a cut keeps inside its room and ends in an ellipsis without
// splitting a character, a row of buttons wraps rather than running past
// the window, and a multi-line field's long hint wraps inside the field.
#include "widgets/row_fit.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "probe_texts.hpp"
#include "view_driver.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// U+2026 in UTF-8, three bytes long; the cut test below takes off exactly three bytes to get at
// the kept letters.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// The size is compared first: with a `tail` longer than `s` the subtraction would wrap round and
// `compare` would throw.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One frame of `body` in a window `width` wide at the screen's top left,
// with every run of text it draws listed in `texts`.
void draw_listing_texts(ViewDriver& driver, float width, std::vector<ProbedItem>& texts,
                        const std::function<void()>& body) {
  driver.frame([&] {
    std::vector<ProbedItem> all;
    set_item_probe(&all, true);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 300));
    ImGui::Begin("narrow", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    // The probe was given a pointer to `all`, which ends with this lambda, so it is taken off
    // before the list goes.
    set_item_probe(nullptr);
    // Emptied on each call, so a test that draws twice into the same list sees only the later
    // frame.
    texts.clear();
    for (ProbedItem& item : all)
      if (item.text) texts.push_back(std::move(item));
  });
}

// Runs `text_cut_to` on its own, without a window, over the outcomes it can have: the whole text,
// a start with an ellipsis, and nothing.
TEST(RowFit, ACutTextKeepsInsideItsRoomAndEndsInAnEllipsis) {
  ViewDriver driver(ImVec2(720, 540));
  struct Case {
    const char* what;
    std::string text;
    float width;
    bool whole;  // shown unchanged
  };
  // The literal is broken up because a hex escape takes in every hex digit after it: written in
  // one piece, the "b" of "ber" would become part of the escape before it.
  const std::string german =
      "\xC3\x84rger \xC3\xBC"
      "ber \xC3\xB6"
      "de \xC3\x9C"
      "bungen und gr\xC3\xBC"
      "ne "
      "\xC3\x84pfel";
  const std::vector<Case> cases = {
      {"a short text in a wide room", "Publish", 200, true},
      {"a long text in a narrow room", "Analyze change impact of the working tree", 90, false},
      {"accented letters, two bytes each", german, 70, false},
      {"a room narrower than the ellipsis", "Review", 2, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    float shown_width = 0;
    driver.frame([&] {
      ImFont* font = ImGui::GetFont();
      shown = text_cut_to(font, 14.0f, c.text, c.width);
      // Measured inside the frame with the font and size of the cut, so both widths come from the
      // same glyphs and can be compared directly.
      shown_width = font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, shown.c_str()).x;
    });
    EXPECT_LE(shown_width, c.width) << c.what << ": \"" << shown << "\"";
    // Each accented letter takes two bytes, so a cut that stepped back by single bytes could leave
    // half a letter, which is not valid UTF-8.
    EXPECT_TRUE(utf8_is_valid(shown)) << c.what << ": a character was split";
    if (c.whole) {
      // Compared with the full text, so an ellipsis added to a text that fits would fail here.
      EXPECT_EQ(shown, c.text) << c.what;
    } else if (c.width > 10) {
      // An assertion rather than an expectation: the next line subtracts three from the size,
      // which would wrap round on a shorter string.
      ASSERT_TRUE(ends_with(shown, kEllipsis)) << c.what << ": \"" << shown << "\"";
      const std::string kept = shown.substr(0, shown.size() - 3);
      EXPECT_FALSE(kept.empty()) << c.what;
      // What stands before the ellipsis has to be the beginning of the text, byte for byte.
      EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << c.what << ": \"" << shown << "\"";
    } else {
      // The 2-point room lands here: the ellipsis itself is wider, so the result is empty rather
      // than an ellipsis that sticks out.
      EXPECT_TRUE(shown.empty()) << c.what << ": \"" << shown << "\"";
    }
  }
}

// Draws one line twice in the same narrow window, plain and then through `text_before`. The plain
// one shows that the probe reports a text's full extent beyond its clip, without which the second
// half would pass whatever was drawn.
TEST(RowFit, TheProbeListsATextRunningPastItsWindowAndTheCutOneInsideIt) {
  ViewDriver driver(ImVec2(720, 540));
  const std::string line = "branch master  read-only review notes stay disabled until a diff exists";
  std::vector<ProbedItem> texts;
  draw_listing_texts(driver, 160, texts, [&] { ImGui::TextUnformatted(line.c_str()); });
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].label, line);
  EXPECT_EQ(texts[0].layer, "narrow");
  EXPECT_GT(texts[0].rect.x1, texts[0].clip.x1) << "the whole line runs past the 160-point window";

  // `text_before` stops one item spacing short of its limit; adding that spacing to the row's end
  // cancels it, so the text may use the row up to its very end.
  draw_listing_texts(driver, 160, texts,
                     [&] { text_before(line, row_end_x() + ImGui::GetStyle().ItemSpacing.x); });
  ASSERT_FALSE(texts.empty());
  for (const ProbedItem& t : texts) {
    // One point of slack on either side leaves room for rounding of positions.
    EXPECT_LE(t.rect.x1, t.clip.x1 + 1) << "\"" << t.label << "\" runs past its frame";
    EXPECT_GE(t.rect.x0, t.clip.x0 - 1) << "\"" << t.label << "\"";
  }
}

// The check of a frame's texts, as the whole-window tests run it, over one
// control at a time: a button narrower than its label loses the label's end
// at its frame with no ellipsis and is a fault; the same label through the
// shared cut, a button wide enough, and a field scrolling its long text
// inside its own frame are not.
TEST(RowFit, TheTextCheckFindsAButtonsLabelCutAtItsFrame) {
  ViewDriver driver(ImVec2(720, 540));
  const std::string label = "Approve & implement";
  // Not const, as InputText takes a writable buffer even for a read-only field.
  std::string field = "a field's text longer than the field, scrolled inside it on purpose";
  struct Case {
    const char* what;
    std::function<void()> body;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"a button as wide as its label", [&] { ImGui::Button(label.c_str()); }, false},
      {"a button narrower than its label", [&] { ImGui::Button(label.c_str(), ImVec2(70, 0)); }, true},
      {"a selectable narrower than its label",
       [&] { ImGui::Selectable(label.c_str(), false, 0, ImVec2(70, 0)); }, true},
      {"the same button through the shared cut", [&] { fitted_button(label + "##approve", 70); }, false},
      {"a field scrolling its text",
       [&] {
         ImGui::SetNextItemWidth(90);
         // The buffer size counts the terminating null, hence one more than the string's size.
         ImGui::InputText("##field", field.data(), field.size() + 1, ImGuiInputTextFlags_ReadOnly);
       },
       false},
  };
  for (const Case& c : cases) {
    std::vector<ProbedItem> texts;
    draw_listing_texts(driver, 300, texts, c.body);
    // Without this a case that drew nothing would have no faults and pass as a good one.
    ASSERT_FALSE(texts.empty()) << c.what << ": nothing drawn";
    const std::vector<std::string> faults = testing::probe_text_faults(testing::probe_texts(texts));
    if (c.cut) {
      ASSERT_EQ(faults.size(), 1u) << c.what;
      EXPECT_NE(faults[0].find("label cut at its control's frame"), std::string::npos) << faults[0];
    } else {
      // Reports each fault with its case, where a bare count would not say what was found.
      for (const std::string& fault : faults) ADD_FAILURE() << c.what << ": " << fault;
    }
  }
}

// The shared cut keeps the button's id and width whatever its label shows,
// and the whole label is its hover text.
TEST(RowFit, AFittedButtonKeepsItsIdAndShowsItsWholeLabelOnHover) {
  ViewDriver driver(ImVec2(720, 540));
  const std::string label = "Approve & implement";
  ImGuiID wide = 0, narrow = 0;
  float narrow_width = 0;
  driver.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
    fitted_button(label + "##approve");
    // Read directly after the button, while it is still the last item. This width of 0 shows the
    // label whole and gives the id the narrow button is held against.
    wide = ImGui::GetItemID();
    ImGui::End();
  });
  bool hovered = false;
  // Opens the same "buttons" window as the frame above, because ImGui mixes the window into an
  // item's id and two windows would give two ids for one label.
  const auto narrow_frame = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
    fitted_button(label + "##approve", 70);
    narrow = ImGui::GetItemID();
    narrow_width = ImGui::GetItemRectSize().x;
    probe_last_item("approve");
    hovered = ImGui::IsItemHovered();
    ImGui::End();
  };
  // The first run only records where the button is, so that the pointer can be placed on its
  // middle.
  driver.frame(narrow_frame);
  EXPECT_EQ(wide, narrow) << "a cut label changed the button's id";
  EXPECT_FLOAT_EQ(narrow_width, 70.0f);
  const auto at = driver.find("approve");
  ASSERT_TRUE(at);
  driver.list_texts(true);
  driver.move_to(ImVec2((at->rect.x0 + at->rect.x1) / 2, (at->rect.y0 + at->rect.y1) / 2));
  // ImGui finds the hovered window at the start of a frame from the windows of the frame before,
  // so the hover is given a few frames to settle before it is checked.
  driver.frames(3, narrow_frame);
  EXPECT_TRUE(hovered);
  bool whole_shown = false;
  // The button's own text is cut at 70 points and cannot match, so a hit has to come from the
  // tooltip. `label` has no "##approve", so a tooltip showing the suffix would not match either.
  for (const ProbedItem& t : driver.items()) whole_shown |= t.text && t.label == label;
  EXPECT_TRUE(whole_shown) << "the hover text does not show the whole label";
}

// Places buttons the way a caller would: the next one's width is measured with `button_width` and
// offered to `same_line_if_fits` before it is drawn. The window is wide enough for two of the
// three.
TEST(RowFit, ARowOfButtonsWrapsInANarrowWindow) {
  ViewDriver driver(ImVec2(720, 540));
  std::vector<ProbedItem> texts;
  std::vector<ImVec2> at;
  draw_listing_texts(driver, 150, texts, [&] {
    at.clear();
    const char* labels[] = {"Fetch", "Refresh", "Publish"};
    for (int i = 0; i < 3; ++i) {
      // The first button has no item before it to share a row with.
      if (i > 0) same_line_if_fits(button_width(labels[i]));
      ImGui::Button(labels[i]);
      at.push_back(ImGui::GetItemRectMin());
    }
  });
  ASSERT_EQ(at.size(), 3u);
  // Equal tops mean one row, a greater y a later one.
  EXPECT_FLOAT_EQ(at[1].y, at[0].y) << "Refresh fits beside Fetch";
  EXPECT_GT(at[2].y, at[1].y) << "Publish goes to the next row";
  for (const ProbedItem& t : texts) EXPECT_LE(t.rect.x1, t.clip.x1 + 1) << "\"" << t.label << "\"";
}

// Paints a hint over an empty field and checks it from both sides: it stays within the field's
// edges, and it does so by wrapping rather than by being short.
TEST(RowFit, AMultiLineFieldsLongHintWrapsInsideIt) {
  ViewDriver driver(ImVec2(720, 540));
  std::string goal;
  std::vector<ProbedItem> texts;
  Rect field;
  float line = 0;
  const std::string hint =
      "Example: I want the agent to use the GitHub MCP server and a review skill in this workspace";
  draw_listing_texts(driver, 200, texts, [&] {
    // A std::string owns one byte beyond its capacity for the terminating null, so that is the
    // size given. The negative width stretches the field to 1 point short of the content's right
    // edge.
    ImGui::InputTextMultiline("##goal", goal.data(), goal.capacity() + 1, ImVec2(-1.0f, 80.0f));
    // Taken before the hint is painted, from the same last item that `field_hint` reads.
    field = Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                 ImGui::GetItemRectMax().y};
    field_hint(hint, IM_COL32(128, 128, 128, 255));
    line = ImGui::GetFontSize();
  });
  // The field is empty and the hint goes to the draw list in one call, so the probe lists a single
  // text even though it covers several rows.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].label, hint);
  EXPECT_GE(texts[0].rect.x0, field.x0);
  EXPECT_LE(texts[0].rect.x1, field.x1) << "the hint runs past its field";
  // One row is about one font size high and two rows about twice that, so one and a half tells
  // them apart: at 14 points, 14 against 28 with the line at 21.
  EXPECT_GT(texts[0].rect.height(), line * 1.5f) << "the hint stays on one line";
}

}  // namespace
}  // namespace mossvane

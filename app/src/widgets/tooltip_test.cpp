// The shared hover text in a window at its least width: a long text a
// caller shows from under its own pushed colours wraps inside the window
// and is drawn in the theme's text colour, not the caller's. A control
// inside a row, each with a hover text of its own, hovered together show
// one box with the control's words only (the toolkit alone would stack the
// row's under them in the same box), and the box holds its wrapped words.
#include "widgets/tooltip.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "view_driver.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

ImGuiWindow* shown_hover_text_window() {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if ((w->Flags & ImGuiWindowFlags_Tooltip) != 0 && w->Active) return w;
  }
  return nullptr;
}

TEST(Tooltip, ALongTextWrapsInsideTheWindowInTheThemesColours) {
  struct Case {
    const char* what;
    bool begin_end;  // drawn between begin_tooltip and end_tooltip
  };
  for (const Case& c : {Case{"a formatted text", false}, Case{"content of its own", true}}) {
    ViewDriver driver(ImVec2(720, 540));
    const ChromeColours theme = chrome_colours(builtin_themes().front());
    const std::string text =
        "Full access: the agent runs shell commands and edits files without asking, in this workspace and "
        "in its worktrees, until you switch back; nothing it does waits for your approval.";
    constexpr ImU32 kCallerRed = IM_COL32(255, 0, 0, 255);
    float right = 0;
    float width = 0;
    bool caller_colour_drawn = true;
    bool theme_colour_drawn = false;
    const auto draw = [&] {
      set_widget_theme(theme, WidgetFonts{driver.fonts().text, driver.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(720, 540));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::SetCursorScreenPos(ImVec2(600, 500));
      ImGui::Button("Full access");
      // The caller's own colour for its button's label, still pushed.
      ImGui::PushStyleColor(ImGuiCol_Text, kCallerRed);
      if (ImGui::IsItemHovered()) {
        if (c.begin_end) {
          if (begin_tooltip()) {
            ImGui::TextUnformatted(text.c_str());
            end_tooltip();
          }
        } else {
          show_tooltip("%s", text.c_str());
        }
      }
      ImGui::PopStyleColor();
      ImGui::End();
      if (ImGuiWindow* tip = shown_hover_text_window()) {
        right = tip->Pos.x + tip->Size.x;
        width = tip->Size.x;
        caller_colour_drawn = false;
        theme_colour_drawn = false;
        for (const ImDrawVert& v : tip->DrawList->VtxBuffer) {
          caller_colour_drawn = caller_colour_drawn || v.col == kCallerRed;
          theme_colour_drawn = theme_colour_drawn || v.col == im_colour(theme.text);
        }
      }
    };
    driver.move_to(ImVec2(640, 510));
    driver.frames(4, draw);
    ASSERT_GT(width, 0) << c.what << ": no hover text drawn";
    EXPECT_LE(width, tooltip_wrap_width() + 2 * ImGui::GetStyle().WindowPadding.x + 1) << c.what;
    EXPECT_LE(right, 720.0f) << c.what << ": the hover text runs past the window's right edge";
    EXPECT_FALSE(caller_colour_drawn) << c.what << ": drawn in the caller's pushed colour";
    EXPECT_TRUE(theme_colour_drawn) << c.what << ": not drawn in the theme's text colour";
  }
}

TEST(Tooltip, AControlInsideARowShowsItsOwnHoverTextAloneAndWhole) {
  ViewDriver driver;
  driver.list_texts(true);
  const std::string long_words(30, 'w');
  std::string row_words;
  for (int i = 0; i < 12; ++i) row_words += long_words + " ";
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(40, 40));
    ImGui::SetNextWindowSize(ImVec2(500, 200));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoDecoration);
    ImGui::BeginGroup();
    ImGui::Button("control", ImVec2(80, 24));
    probe_last_item("control");
    if (ImGui::IsItemHovered()) show_tooltip("The control's words");
    ImGui::SameLine();
    ImGui::TextUnformatted("the row's label");
    ImGui::EndGroup();
    if (ImGui::IsItemHovered()) show_tooltip("%s", row_words.c_str());
    ImGui::End();
  };
  driver.frames(2, draw);
  const auto control = driver.find("control");
  ASSERT_TRUE(control);
  driver.move_to(
      ImVec2((control->rect.x0 + control->rect.x1) / 2, (control->rect.y0 + control->rect.y1) / 2));
  driver.frames(3, draw);
  std::vector<std::string> tip_words;
  for (const ProbedItem& item : driver.items())
    if (item.text && item.layer.starts_with("##Tooltip")) tip_words.push_back(item.label);
  EXPECT_EQ(tip_words, std::vector<std::string>{"The control's words"});

  // Over the row's label only: the row's long words, wrapped inside its box.
  const auto label = std::find_if(driver.items().begin(), driver.items().end(),
                                  [](const ProbedItem& i) { return i.text && i.label == "the row's label"; });
  ASSERT_NE(label, driver.items().end());
  driver.move_to(ImVec2((label->rect.x0 + label->rect.x1) / 2, (label->rect.y0 + label->rect.y1) / 2));
  driver.frames(3, draw);
  const auto box = driver.find("hover text");
  ASSERT_TRUE(box);
  float height = 0;
  for (const ProbedItem& item : driver.items()) {
    if (!item.text || !item.layer.starts_with("##Tooltip")) continue;
    height += item.rect.y1 - item.rect.y0;
    EXPECT_GE(item.rect.x0, box->rect.x0) << item.label;
    EXPECT_LE(item.rect.x1, box->rect.x1) << item.label;
    EXPECT_LE(item.rect.y1, box->rect.y1) << item.label;
  }
  EXPECT_GT(height, 2 * ImGui::GetTextLineHeight()) << "the long words wrap";
  EXPECT_LE(box->rect.x1 - box->rect.x0, tooltip_wrap_width() + 2 * ImGui::GetStyle().WindowPadding.x + 1);
}

}  // namespace
}  // namespace mossvane

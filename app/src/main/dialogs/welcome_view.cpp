/*
 * Draws the welcome page and turns its clicks into requests. The step function collects what the
 * page shows (colours, logo, model state and recent folders), has it drawn in a scrolling child,
 * and applies the requests once that child is closed. The drawing code changes no application
 * state; it only fills the request struct it is given. Everything on the page is placed from one
 * column, given by a left edge and a width in window coordinates, and the text and card helpers
 * receive or inherit those.
 */
#include "main/dialogs/welcome_view.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The page's column: at most this wide, narrower in a narrow main area, and
// never narrower than the least width its cards read at (the page then
// scrolls sideways).
constexpr float kWelcomeColumn = 560;
constexpr float kWelcomeLeastColumn = 160;

ImVec4 welcome_vec(Rgba c) { return ImGui::ColorConvertU32ToFloat4(im_colour(c)); }

void welcome_space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// A line of text at `size` points, centred between `x0` and `x0 + width`.
void centred_text(const std::string& text, float size, Rgba colour, float x0, float width) {
  // The scale is relative to the font's own size: 26 points from a 13 point font gives 2. It has
  // to be set before the text is measured, and goes back to 1 afterwards because it belongs to the
  // window.
  ImGui::SetWindowFontScale(size / ImGui::GetFont()->FontSize);
  ImGui::PushStyleColor(ImGuiCol_Text, welcome_vec(colour));
  // Measured with wrapping, so a long text counts as its widest line. A 200 point text in a 560
  // point column starts 180 points in; text that fills the column starts at its edge.
  const float w = ImGui::CalcTextSize(text.c_str(), nullptr, false, width).x;
  ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - w) * 0.5f));
  ImGui::PushTextWrapPos(x0 + width);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  probe_last_item(text);
}

void left_text(const std::string& text, float size, Rgba colour) {
  ImGui::SetWindowFontScale(size / ImGui::GetFont()->FontSize);
  ImGui::PushStyleColor(ImGuiCol_Text, welcome_vec(colour));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  probe_last_item(text);
}

// A bordered card at the column's left edge: `body` draws inside the
// margins; the border is drawn around what it drew.
template <class Body>
void card(float x0, float width, float margin_x, float margin_y, Rgba border, Body body) {
  // x0 is a window coordinate, but the draw list wants screen coordinates, so the window's
  // position is added and the sideways scroll taken off.
  const ImVec2 top =
      ImVec2(ImGui::GetWindowPos().x + x0 - ImGui::GetScrollX(), ImGui::GetCursorScreenPos().y);
  ImGui::SetCursorPosX(x0 + margin_x);
  welcome_space(margin_y);
  // The margin's Dummy ended the line and sent the cursor back to the window's left edge, so the
  // indent is set again.
  ImGui::SetCursorPosX(x0 + margin_x);
  // Inside the group new lines start at the indent, so the body need not place each of its items.
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(x0 + width - margin_x);
  // The body gets the width between the margins: 560 with margins of 20 leaves 520.
  body(width - 2 * margin_x);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  welcome_space(margin_y);
  // The cursor already stands one item spacing below the bottom margin; taking that off ends the
  // border at the margin itself.
  const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
  ImGui::GetWindowDrawList()->AddRect(top, ImVec2(top.x + width, bottom), im_colour(border),
                                      ImGui::GetStyle().FrameRounding, 0, 1.0f);
}

}  // namespace

void show_welcome_screen(WelcomeRequests& requests, const WelcomeLook& look,
                         const std::vector<fs::path>& recents) {
  const ChromeColours& c = look.colours;
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 1000 points available the column is 560 wide and starts 220 in. With 100 it stays 160
  // wide, starts at the left edge and overflows.
  const float width = std::clamp(avail, kWelcomeLeastColumn, kWelcomeColumn);
  const float x0 = ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) * 0.5f);

  if (look.logo) {
    ImGui::SetCursorPosX(x0 + (width - 72) * 0.5f);
    ImGui::Image(look.logo, ImVec2(72, 72));
    probe_last_item("Welcome logo");
  }
  welcome_space(10);
  centred_text("Welcome to Mossvane", 26, c.strong_text, x0, width);
  welcome_space(4);
  centred_text(
      "Run and supervise a team of AI coding agents inside any project folder — local-first, using your own "
      "model.",
      14, c.weak_text, x0, width);
  welcome_space(24);

  card(x0, width, 20, 18, c.separator, [&](float inner) {
    left_text("Get started", 16, c.strong_text);
    welcome_space(2);
    left_text("Open a project folder for the agent to work in, or clone one straight from git.", 14,
              c.weak_text);
    welcome_space(12);
    // The buttons' results are assigned on each frame, but other requests are set only when their
    // card is shown or their row is clicked. The struct must therefore start fresh for each frame.
    requests.open_folder =
        ImGui::Button((glyph_text(glyph::kFolderOpen) + "   Open a folder…").c_str(), ImVec2(inner, 34));
    probe_last_item("Open a folder…");
    welcome_space(6);
    requests.clone_repo =
        ImGui::Button((glyph_text(glyph::kGitFork) + "   Clone a repository…").c_str(), ImVec2(inner, 34));
    probe_last_item("Clone a repository…");
  });

  if (!look.model_usable) {
    welcome_space(14);
    card(x0, width, 20, 14, c.separator, [&](float inner) {
      const float row_x = ImGui::GetCursorPosX();
      left_text(glyph_text(glyph::kPlug), 18, c.strong_text);
      ImGui::SameLine();
      // The button's width is worked out before it is drawn, because the text beside it must wrap
      // 8 points short of it.
      const float button_w = ImGui::CalcTextSize("Connect…").x + ImGui::GetStyle().FramePadding.x * 2;
      ImGui::BeginGroup();
      ImGui::PushTextWrapPos(row_x + inner - button_w - 8);
      left_text("Connect a model", 14, c.strong_text);
      left_text("Bring your own key or subscription — the agent needs one before it can work.", 14,
                c.weak_text);
      ImGui::PopTextWrapPos();
      ImGui::EndGroup();
      ImGui::SameLine();
      // SameLine would put the button right after the text; this moves it to the card's right
      // margin whatever the text's width.
      ImGui::SetCursorPosX(row_x + inner - button_w);
      requests.connect_model = ImGui::Button("Connect…");
      probe_last_item("Connect…");
    });
  }

  const std::vector<fs::path> shown = welcome_recents(recents);
  // With nothing to list, the title is left out too.
  if (!shown.empty()) {
    welcome_space(22);
    ImGui::SetCursorPosX(x0);
    left_text("Recent projects", 13, c.strong_text);
    welcome_space(6);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const fs::path& folder = shown[i];
      const std::string label = recent_project_label(folder);
      // The index tells apart folders with equal labels, and gives each row its own popup under
      // the shared name.
      ImGui::PushID(static_cast<int>(i));
      ImGui::SetCursorPosX(x0);
      if (ImGui::Button((glyph_text(glyph::kFolderOpen) + "   " + label).c_str(), ImVec2(width, 30)))
        requests.open_recent = folder;
      probe_last_item("Recent: " + label);
      // Read while the row's button is still the last item, before the popup's code runs.
      const bool hovered = ImGui::IsItemHovered();
      const std::string item = glyph_text(glyph::kTrash) + "  Remove from list";
      if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("recent_menu");
      // The width is made to fit the label, and the zero leaves the height automatic.
      if (ImGui::IsPopupOpen("recent_menu")) ImGui::SetNextWindowSize(ImVec2(fit_menu_width({item}), 0));
      if (ImGui::BeginPopup("recent_menu")) {
        apply_menu_style();
        if (ImGui::MenuItem(item.c_str())) {
          // Only the wish is noted. The list being walked here does not change until the page is
          // done.
          requests.remove_recent = folder;
          ImGui::CloseCurrentPopup();
        }
        probe_last_item("Remove from list");
        pop_menu_style();
        ImGui::EndPopup();
      } else if (hovered) {
        // A path's bytes need not be valid UTF-8, which ImGui expects. The tooltip is skipped
        // while the row's menu is open.
        show_tooltip("%s\nRight-click to remove from list", utf8_sanitize(folder.string()).c_str());
      }
      ImGui::PopID();
    }
  }
  welcome_space(24);
}

void run_welcome_step(App& app, const FrameContext& ctx, const Rect& area) {
  WelcomeLook look;
  look.colours = ctx.colours;
  // Without textures, or before the logo is among them, the ID stays null and the page starts with
  // the greeting.
  if (ctx.textures) {
    if (auto logo = ctx.textures->find(kLogoTextureName)) look.logo = logo->id;
  }
  look.model_usable = model_connected(app);
  // The settings may be absent, which counts as no recent folders.
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  const std::vector<fs::path> recents = settings ? settings->recents : std::vector<fs::path>{};

  WelcomeRequests requests;
  ImGui::SetCursorScreenPos(im_min(area));
  // ImGui reads a child size of zero as "the remaining space" and a negative one as a distance
  // from the edge, so an empty area is raised to one point.
  ImGui::BeginChild("##welcome_screen", ImVec2(std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)),
                    false, ImGuiWindowFlags_HorizontalScrollbar);
  welcome_space(48);
  show_welcome_screen(requests, look, recents);
  ImGui::EndChild();
  // Applied after EndChild, so opening a folder or editing the list cannot disturb a half-drawn
  // page.
  apply_welcome_requests(app, requests);
}

}  // namespace mossvane

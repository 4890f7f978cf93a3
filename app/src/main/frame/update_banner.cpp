// The update banner: a framed strip under the title bar offering a newer
// release, and while it downloads and installs, saying so with a spinner.

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "main/frame/frame_parts.hpp"
#include "main/start/update_apply.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {
namespace {

constexpr Rgba kUpdateAccent = rgb(57, 217, 138);
// The accent scaled by 0.62 in all four channels, so premultiplied: 57 gives 35, 217 gives 135,
// 138 gives 86 and alpha 255 gives 158. A new accent needs a new value here.
constexpr Rgba kFrameStroke = Rgba{35, 135, 86, 158};
constexpr char32_t kGlyphInstall = 0xE094;
constexpr char32_t kGlyphOffer = 0xE20C;
constexpr char32_t kGlyphNotes = 0xE6A2;
constexpr float kIcon = 28.0f;
constexpr float kPadX = 10.0f;
constexpr float kPadY = 7.0f;

// Draws an open arc of 1.4 pi (252 degrees) that turns at 6 radians a second, one turn in about
// 1.05 s. The angle comes from `now` alone, so no state is kept, and fmod runs in double so that a
// large clock value keeps its precision before the cast to float.
void spinner(ImDrawList& dl, ImVec2 centre, float size, double now) {
  // Size 16 gives a radius of 6.5; the stroke of 2 then reaches 7.5, inside the half size of 8.
  const float r = size * 0.5f - 1.5f;
  const float start = static_cast<float>(std::fmod(now * 6.0, 2.0 * M_PI));
  dl.PathArcTo(centre, r, start, start + static_cast<float>(M_PI) * 1.4f, 16);
  dl.PathStroke(im_colour(kUpdateAccent), false, 2.0f);
}

// A button placed with its right edge at `right`; returns its click and
// moves `right` left past it and a gap.
bool right_button(const char* label, float& right, float y, float height, bool small, bool frameless) {
  // True leaves out what follows "##", as the button does when it draws the label, so both widths
  // agree.
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float w = text.x + style.FramePadding.x * 2.0f;
  // SmallButton drops the vertical frame padding and keeps the horizontal, so just the height
  // depends on `small`.
  const float h = small ? text.y : text.y + style.FramePadding.y * 2.0f;
  right -= w;
  ImGui::SetCursorScreenPos(ImVec2(right, y + (height - h) * 0.5f));
  if (frameless) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  const bool clicked = small ? ImGui::SmallButton(label) : ImGui::Button(label);
  if (frameless) ImGui::PopStyleColor();
  right -= 8.0f;
  return clicked;
}

}  // namespace

// Draws whenever it is called and does not look at the dismissed flag, so hiding the banner is up
// to the caller.
void draw_update_banner(App& app, FrameContext& ctx, const Rect& strip) {
  // Read once, so the frame in which the install button is clicked still finishes in the offer
  // look.
  const bool installing = update_installing(app.update_status);
  ImGui::SetNextWindowPos(im_min(strip));
  // ImGui takes a size of 0 as a request to auto-fit that axis, hence the floor of 1.
  ImGui::SetNextWindowSize(ImVec2(std::max(strip.width(), 1.0f), std::max(strip.height(), 1.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, im_colour(ctx.colours.panel_fill));
  ImGui::Begin("##update_banner", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(im_min(strip), im_max(strip),
                   im_colour(mix_rgb_opaque(ctx.colours.panel_fill, kUpdateAccent, 0.12f)), 7.0f);
  dl.AddRect(im_min(strip), im_max(strip), im_colour(kFrameStroke), 7.0f, 0, 1.0f);

  // 1. The icon square.
  const ImVec2 icon_min(strip.x0 + kPadX, strip.y0 + kPadY);
  const ImVec2 icon_max(icon_min.x + kIcon, icon_min.y + kIcon);
  dl.AddRectFilled(icon_min, icon_max, im_colour(scale_color(kUpdateAccent, installing ? 0.20f : 0.16f)),
                   6.0f);
  dl.AddRect(icon_min, icon_max, im_colour(scale_color(kUpdateAccent, 0.55f)), 6.0f, 0, 1.0f);
  paint_text_centred(dl, ctx.fonts ? ctx.fonts->text : nullptr, 16.0f,
                     ImVec2((icon_min.x + icon_max.x) * 0.5f, (icon_min.y + icon_max.y) * 0.5f),
                     im_colour(kUpdateAccent), icon(installing ? kGlyphInstall : kGlyphOffer));

  // 2-3. The texts.
  const float text_x = icon_max.x + 8.0f;
  ImGui::SetCursorScreenPos(ImVec2(text_x, strip.y0 + kPadY - 1.0f));
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(im_colour(kUpdateAccent)), "%s",
                     installing ? "Installing update" : "Update ready");
  // The first text left the cursor at the start of the next line; this keeps that y, tightened by
  // 3, and returns to the text column.
  ImGui::SetCursorScreenPos(ImVec2(text_x, ImGui::GetCursorScreenPos().y - 3.0f));
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(im_colour(ctx.colours.weak_text)), "%s",
                     installing ? "Mossvane will restart when the installation finishes."
                                : "A newer Mossvane release is ready to install.");

  // 4. Right to left.
  float right = strip.x1 - kPadX;
  const float row_y = strip.y0 + kPadY;
  if (installing) {
    spinner(dl, ImVec2(right - 8.0f, row_y + kIcon * 0.5f), 16.0f, ctx.now);
  } else {
    // Each call moves `right` further left, so the order of calls is the order on screen from the
    // right edge: install, Dismiss, release notes.
    const std::string install = icon(kGlyphInstall) + "  " + kUpdateAndRestart;
    if (right_button(install.c_str(), right, row_y, kIcon, false, false)) start_update_install(app);
    probe_last_item(kUpdateAndRestart);
    if (right_button("Dismiss", right, row_y, kIcon, true, false)) app.frame.update_banner_dismissed = true;
    probe_last_item("Dismiss");
    const std::string notes = icon(kGlyphNotes) + "  Release notes";
    if (right_button(notes.c_str(), right, row_y, kIcon, false, true)) app.frame.release_notes_open = true;
    // IsItemHovered asks about the last item submitted, so this has to come before any other
    // widget.
    if (ImGui::IsItemHovered()) show_tooltip("Read what changed in this release");
    probe_last_item("Release notes");
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

}  // namespace mossvane

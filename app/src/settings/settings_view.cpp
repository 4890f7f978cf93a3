/*
 * Draws the settings window each frame while it is open and turns what the controls change into
 * one store update. show_settings_modal places the window, then draws the page list before the
 * page body, so a click in the list shows the new page in the same frame. show_settings_window
 * hands the page a copy of the current record and publishes it afterwards only if it differs.
 * Dragging and closing are applied last, after the window has ended, and so show from the next
 * frame.
 */
#include "settings/settings_view.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <memory>

#include "settings/settings_parts.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Used for both the click area and the painted rectangle, which must stay the same size for hover
// and fill to agree.
constexpr float kNavRowHeight = 26;

// Includes the viewport's own origin, because ImGui window positions are absolute and the viewport
// need not start at 0,0.
Rect screen_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

// A page another subsystem draws whole; until it lands, a plain note.
void panel_page(const std::function<void()>& panel, SettingsPage page) {
  // An empty std::function tests false here; calling it would throw.
  if (panel) {
    panel();
  } else {
    // Two overloads: the inner one turns the page into its title text, the outer one draws that
    // text.
    settings_page_title(settings_page_title(page));
    weak_text("This page is not available in this build yet.");
  }
  settings_space(4);
}

}  // namespace

// Each row is an invisible button that takes the click, with its fill, icon and title painted over
// the same rectangle through the draw list.
void show_settings_nav(SettingsPage& page) {
  const ChromeColours& c = widget_colours();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // With 3 points between rows of 26, each row starts 29 points below the one before.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));
  const float width = ImGui::GetContentRegionAvail().x;
  ImFont* font = widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  for (const SettingsPageInfo& info : settings_pages()) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Rect row{at.x, at.y, at.x + width, at.y + kNavRowHeight};
    // The buttons share one label, so the title is pushed as an ID; without it the rows would have
    // the same ImGui identity and clicks would conflict.
    ImGui::PushID(info.title);
    const bool clicked = ImGui::InvisibleButton("##nav_row", ImVec2(width, kNavRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    // Must follow the button directly, since it notes the last item submitted.
    probe_last_item(std::string("nav:") + info.title);
    ImGui::PopID();
    const bool selected = info.page == page;
    Rgba icon_colour = c.weak_text;
    Rgba title_colour = c.text;
    if (selected) {
      dl.AddRectFilled(im_min(row), im_max(row), im_colour(lerp_color(c.panel_fill, c.accent, 0.16f)), 4.0f);
      dl.AddRectFilled(im_min(row), ImVec2(row.x0 + 2.5f, row.y1), im_colour(c.accent), 4.0f,
                       ImDrawFlags_RoundCornersLeft);
      icon_colour = c.accent;
      title_colour = c.strong_text;
    } else if (hovered) {
      dl.AddRectFilled(im_min(row), im_max(row), ImGui::GetColorU32(ImGuiCol_FrameBgHovered), 4.0f);
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const std::string icon = glyph_text(info.icon);
    // Centres the text in the row: a 14-point font starts (26 - 14) / 2 = 6 points below the row's
    // top.
    const float text_y = row.y0 + (kNavRowHeight - size) * 0.5f;
    dl.AddText(font, size, ImVec2(row.x0 + 11, text_y), im_colour(icon_colour), icon.c_str());
    const float icon_w = text_extent(font, size, icon).x;
    dl.AddText(font, size, ImVec2(row.x0 + 11 + icon_w + 9, text_y), im_colour(title_colour), info.title);
    // Applied after this row is painted, so the clicked row gets its accent in the next frame.
    if (clicked) page = info.page;
  }
  ImGui::PopStyleVar();
}

// The page edits the copy s while snap stays untouched as the baseline for finding changes.
// Without a store the page shows default values and its edits are dropped.
void show_settings_window(const SettingsViewContext& ctx) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
  const std::shared_ptr<const Settings> snap =
      ctx.settings ? ctx.settings->snapshot() : std::make_shared<const Settings>();
  Settings s = *snap;
  const SettingsPage page = ctx.state.page;
  switch (page) {
    case SettingsPage::General:
      show_general_page(ctx, s);
      break;
    case SettingsPage::AccountAndCloud:
      panel_page(ctx.state.account_and_cloud_panel, page);
      break;
    case SettingsPage::Phone:
      panel_page(ctx.state.phone_panel, page);
      break;
    case SettingsPage::AgentsAndMissions:
      settings_page_title(settings_page_title(page));
      show_agents_page(s);
      break;
    case SettingsPage::Safety:
      settings_page_title(settings_page_title(page));
      show_safety_page(ctx, s);
      break;
    case SettingsPage::Editor:
      settings_page_title(settings_page_title(page));
      show_editor_page(ctx, s);
      break;
    case SettingsPage::DataAndBackup:
      settings_page_title(settings_page_title(page));
      show_data_page(ctx);
      break;
    case SettingsPage::Help:
      settings_page_title(settings_page_title(page));
      show_help_page(ctx);
      break;
    case SettingsPage::About:
      settings_page_title(settings_page_title(page));
      show_about_page(ctx, s);
      break;
  }
  // panel_page already adds this space for the two panel pages.
  if (page != SettingsPage::AccountAndCloud && page != SettingsPage::Phone) settings_space(4);
  ImGui::PopStyleVar();
  // A section that acted on the store itself (a theme choice, the help
  // hand-over) already published; only this page's own edits remain.
  if (ctx.settings && s != *snap) {
    // The whole copy replaces the live record, so a theme or panel visibility the store took on
    // while the page was drawn would be undone by the older value in s. Comparing the live record
    // with snap detects that, and the live value is put back. It is copied to before first,
    // because the assignment overwrites it.
    ctx.settings->update([&](Settings& live) {
      const Settings before = live;
      live = s;
      if (before.theme != snap->theme) live.theme = before.theme;
      if (before.agent_panel_visible != snap->agent_panel_visible)
        live.agent_panel_visible = before.agent_panel_visible;
    });
  }
}

void show_settings_modal(const SettingsViewContext& ctx) {
  SettingsWindowState& state = ctx.state;
  // Handled ahead of the open check, so text left by the frame that closed the window still
  // reaches the clipboard; the reset makes it a single copy.
  if (state.clipboard_text) {
    ImGui::SetClipboardText(state.clipboard_text->c_str());
    state.clipboard_text.reset();
  }
  if (!state.open) return;
  const Rect screen = screen_rect();
  const Point size = settings_window_size(screen);
  const Point at = settings_window_position(state, screen);
  // The position is set anew each frame from the state, and ImGui's own moving is off, so a drag
  // takes effect only through settings_window_dragged.
  ImGui::SetNextWindowPos(ImVec2(at.x, at.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(size.x, size.y));
  // Brought to the front in the frame it opens.
  const bool opened_this_frame = ImGui::GetFrameCount() - state.last_drawn_frame > 1;
  // Frames drawn in a row differ by 1. Last drawn at 100 and now at 105 gives 5, an opening; 101
  // gives 1, no opening.
  if (opened_this_frame) ImGui::SetNextWindowFocus();
  state.last_drawn_frame = ImGui::GetFrameCount();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoResize;
  bool open = true;
  bool close_clicked = false;
  ImGui::Begin("##settings_window", nullptr, flags);
  const std::string title = glyph_text(0xE272) + "  Settings";
  const ModalTitleResponse bar = draw_modal_title_bar_str(title, &open);
  const float content_w = std::min(ImGui::GetContentRegionAvail().x, kSettingsMaxContentWidth);
  // The body gives up height rather than push the footer's Close below the
  // window's edge: the title bar and footer leave it less than its full
  // height in a window of the default size.
  const ImGuiStyle& style = ImGui::GetStyle();
  // The 6-point space, the separator's 1 point and the button, plus an item gap after the body,
  // the space and the separator. Change this sum together with the footer below.
  const float footer_h = 6 + 3 * style.ItemSpacing.y + 1 + ImGui::GetFrameHeight();
  // The floor of 1 matters: ImGui reads a child height of zero or less as the remaining room, not
  // as nothing.
  const float body_h = std::clamp(ImGui::GetContentRegionAvail().y - footer_h, 1.0f, kSettingsBodyHeight);
  ImGui::BeginChild("##settings_nav", ImVec2(kSettingsNavWidth, body_h), false,
                    ImGuiWindowFlags_NoScrollbar);
  show_settings_nav(state.page);
  ImGui::EndChild();
  ImGui::SameLine();
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x, p.y + body_h),
                                        im_colour(widget_colours().separator), 1.0f);
    // The draw list line takes no room in the layout, so this reserves its column and the page
    // starts beside it.
    ImGui::Dummy(ImVec2(1, body_h));
    ImGui::SameLine();
  }
  const float page_w =
      std::max(content_w - kSettingsNavWidth - 1 - 2 * ImGui::GetStyle().ItemSpacing.x, 1.0f);
  // Every page starts at its top: the page child is one window for all
  // pages, and its scroll would carry over from the last page shown.
  if (settings_page_starts_at_top(state, opened_this_frame)) ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
  ImGui::BeginChild("##settings_page", ImVec2(page_w, body_h), false);
  show_settings_window(ctx);
  ImGui::EndChild();
  settings_space(6);
  ImGui::Separator();
  const float close_w = button_width("Close");
  // Right-aligns the button with the content width; a button wider than that stays at the left
  // edge.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(content_w - close_w, 0.0f));
  close_clicked = ImGui::Button("Close");
  probe_last_item("settings_footer_close");
  ImGui::End();

  // Comes before the close handling, so a drag in the closing frame is recorded first and the
  // cross can still forget the place.
  settings_window_dragged(state, bar.drag_delta, screen);
  // One reason per frame, the cross first. Escape is read without key repeat, so holding it down
  // counts once.
  if (!open) {
    close_settings(state, SettingsCloseBy::TitleCross);
  } else if (close_clicked) {
    close_settings(state, SettingsCloseBy::CloseButton);
  } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    consume_escape();
    close_settings(state, SettingsCloseBy::Escape);
  }
}

}  // namespace mossvane

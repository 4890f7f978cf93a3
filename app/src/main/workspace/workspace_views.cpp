// The workspace session's views: the project switcher in the title bar
// (project pill with its popup, command pill with the open project's
// name), the projects page of the main area, and the window-wide modals
// (workspace-lock warning, Remember form host,
// past conversations with the saved chats list, release notes).
//
// Views only report what the operator chose; the choice is applied right
// after the part that produced it, through the session's operations.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "agent_panel/panel_bubbles_view.hpp"
#include "base/utf8.hpp"
#include "main/frame/frame_layout.hpp"
#include "main/frame/frame_parts.hpp"
#include "main/workspace/project_list.hpp"
#include "main/workspace/saved_chats.hpp"
#include "main/workspace/workspace_session.hpp"
#include "theme/colour.hpp"
#include "update/update.hpp"
#include "widgets/chrome_widgets.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/toolkit_modal.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChangelogLinkText = "Read the full changelog online";
constexpr std::uint64_t kReleaseNotesSalt = 0x72656c6e6f746573;  // "relnotes"

// Colours are kept as Rgba, while ImGui::TextColored wants four floats.
ImVec4 vec(Rgba c) { return ImGui::ColorConvertU32ToFloat4(im_colour(c)); }

constexpr Rgba kIdleGrey = rgb(138, 138, 138);
constexpr Rgba kWorkingCyan = rgb(90, 209, 230);
constexpr Rgba kNeedsInput = rgb(255, 180, 84);
constexpr Rgba kRunningGreen = rgb(63, 174, 90);

// How a run state is shown. The labels are string literals, so the pointer stays valid after the
// struct is copied. switcher_row compares them by their text, so a changed wording here has to be
// changed there too.
struct RunStateLook {
  const char* label;
  Rgba colour;
};
// Any value other than 0, 1 or 2, such as 255 for a project that is not loaded, gives no look, and
// callers then draw no state label.
std::optional<RunStateLook> run_state_look(std::uint8_t state) {
  switch (state) {
    case 0:
      return RunStateLook{"idle", kIdleGrey};
    case 1:
      return RunStateLook{"working", kWorkingCyan};
    case 2:
      return RunStateLook{"needs input", kNeedsInput};
    default:
      return std::nullopt;
  }
}

// The row state of a loaded project: project_agent_state answers 2 for a
// waiting question, 1 for a run, 0 idle, 255 not loaded.
std::uint8_t switcher_state(const App& app, const fs::path& folder) {
  return project_agent_state(app.agent_panel, folder);
}

// Call it straight after the row or card it belongs to, because the popup opens on a right click
// on the last submitted item. `remove` is written only when the entry is chosen; the caller
// carries out the removal later.
void remove_menu(const std::string& id, const fs::path& folder, std::optional<fs::path>& remove) {
  if (ImGui::BeginPopupContextItem(id.c_str())) {
    const std::string label = glyph_text(0xE4A6) + "  Remove from list";
    if (ImGui::MenuItem(label.c_str())) {
      remove = folder;
      ImGui::CloseCurrentPopup();
    }
    if (ImGui::IsItemHovered())
      show_tooltip("Drop from Recents only \xE2\x80\x94 folder and .mossvane brain stay on disk");
    ImGui::EndPopup();
  }
}

// What the operator picked in the popup during this frame. Open and Remove also need a folder,
// which is kept beside it in `chosen`.
enum class SwitcherChoice { None, Open, Remove, OpenFolder, PastConversations, ProjectsHome, CloseProject };

}  // namespace

// ---- project switcher -------------------------------------------------------

namespace {

// OpenPopup and BeginPopup must use the same name at the same level of the ID stack, or the popup
// does not appear.
constexpr const char* kSwitcherPopup = "project_switcher_popup";

ImU32 col(Rgba c) { return im_colour(c); }

// A project's avatar: its path's colour, its name's initials.
TagBadge project_avatar(const fs::path& folder) {
  // The colour comes from the whole path and the initials from the display name, so two folders
  // both called "app" share initials but can still differ in colour. The path is sanitised first
  // because file names need not be valid UTF-8.
  return TagBadge{name_hash_color(utf8_sanitize(folder.string())), name_initials(folder_display_name(folder))};
}

// Text cut with an ellipsis at `right`, its left edge at `x`, centred on `cy`.
void clipped_text(ImDrawList& dl, float size, float x, float right, float cy, Rgba colour, std::string_view text,
                  bool emphasised = false) {
  ImFont* font = widget_fonts().text;
  // No room is left once the labels on the right have taken their share, so nothing is drawn.
  if (right <= x) return;
  const std::string shown = text_cut_to(font, size, text, right - x);
  const ImVec2 e = text_extent(font, size, shown);
  const ImVec2 at(x, std::round(cy - e.y * 0.5f));
  dl.AddText(font, size, at, col(colour), shown.c_str());
  // Drawing the text again 0.6 pixels to the right makes it look bold without a second font.
  if (emphasised) dl.AddText(font, size, ImVec2(at.x + 0.6f, at.y), col(colour), shown.c_str());
}

// A right-aligned label ending at `right`; returns its left edge.
float right_label(ImDrawList& dl, float size, float right, float cy, Rgba colour, std::string_view text,
                  const char* probe = nullptr, bool emphasised = false) {
  ImFont* font = widget_fonts().text;
  const ImVec2 e = text_extent(font, size, text);
  const ImVec2 at(right - e.x, std::round(cy - e.y * 0.5f));
  // The end pointer is passed as well, because a string_view need not end in a zero byte.
  dl.AddText(font, size, at, col(colour), text.data(), text.data() + text.size());
  if (emphasised) dl.AddText(font, size, ImVec2(at.x + 0.6f, at.y), col(colour), text.data(), text.data() + text.size());
  if (probe) probe_rect(probe, Rect{at.x, at.y, right, at.y + e.y});
  // Returning the left edge lets callers chain labels leftwards: a text 40 wide ending at 300
  // returns 260, and the caller takes its gap off that.
  return at.x;
}

// The popup's frame under its contents: the shadow, the fill, the accent
// outline and the pointer up to the pill.
void paint_switcher_frame(const ChromeColours& c, float pill_centre) {
  // Call it first inside the popup. ImGui paints in the order of submission, and the popup is
  // opened without a background of its own, so a later call would cover the contents.
  ImGuiWindow* win = ImGui::GetCurrentWindow();
  const Rect r{win->Pos.x, win->Pos.y, win->Pos.x + win->Size.x, win->Pos.y + win->Size.y};
  ImDrawList& dl = *win->DrawList;
  // The shadow and the pointer lie outside the popup's rectangle and would be cut off by its
  // normal clipping. The pop below restores that clipping for the contents.
  dl.PushClipRectFullScreen();
  const Shadow& sh = c.popup_shadow;
  const float rounding = 8.0f;
  // Four rectangles from the largest to the smallest, each with a quarter of the shadow's colour,
  // add up to a soft edge. A blur of 16 grows them by 16, 12, 8 and 4 pixels.
  for (int i = 4; i >= 1; --i) {
    const float grow = sh.blur * 0.25f * static_cast<float>(i);
    dl.AddRectFilled(ImVec2(r.x0 + sh.offset_x - grow, r.y0 + sh.offset_y - grow),
                     ImVec2(r.x1 + sh.offset_x + grow, r.y1 + sh.offset_y + grow), col(scale_color(sh.colour, 0.25f)),
                     rounding + grow);
  }
  const Rgba border = scale_color(c.accent, 0.52f);
  dl.AddRectFilled(im_min(r), im_max(r), col(c.window_fill), rounding);
  dl.AddRect(im_min(r), im_max(r), col(border), rounding, 0, 1.0f);
  // The pointer keeps 14 pixels away from the rounded corners: a popup from 100 to 360 allows 114
  // to 346. The inner max keeps the upper bound from falling below the lower one in a very narrow
  // popup, which std::clamp does not permit.
  const float x = std::clamp(pill_centre, r.x0 + 14.0f, std::max(r.x1 - 14.0f, r.x0 + 14.0f));
  paint_up_triangle(dl, c.window_fill, 1.0f, border, x, r.y0);
  probe_rect("switcher pointer", Rect{x - 8, r.y0 - 7, x + 8, r.y0});
  dl.PopClipRect();
  probe_rect("switcher popup", r);
}

// The open project's card: avatar, name, state and "OPEN" in a tinted
// frame with the accent's outline.
void current_project_card(const ChromeColours& c, const fs::path& folder, const std::string& name,
                          std::optional<RunStateLook> state) {
  // At least one pixel, so the card keeps a valid size when the popup has no width to offer.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float small = small_size();
  const float h = std::max(15.0f, ImGui::GetFontSize()) + 10.0f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the card's place in the layout. Everything after it is painted over that area by
  // absolute position.
  ImGui::Dummy(ImVec2(w, h));
  const Rect card{at.x, at.y, at.x + w, at.y + h};
  probe_rect("Open project card", card);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(im_min(card), im_max(card), col(lerp_color(c.panel_fill, c.accent, 0.14f)), c.frame_rounding);
  dl.AddRect(im_min(card), im_max(card), col(c.accent), c.frame_rounding, 0, 1.0f);
  const float cy = (card.y0 + card.y1) * 0.5f;
  // Saved after the Dummy, so it points below the card. The avatar moves the cursor, and the last
  // line of the function puts it back for whatever follows.
  const ImVec2 back = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(card.x0 + 8, cy - 7.5f));
  const TagBadge avatar = project_avatar(folder);
  paint_tag_badge(avatar.colour, avatar.text);
  probe_last_item("card avatar");
  // Laid out from the right: "OPEN", then the state, and the name gets what remains. That way a
  // long name is shortened and the labels stay whole.
  float right = right_label(dl, small, card.x1 - 8, cy, c.accent, "OPEN", "OPEN", true) - 6.0f;
  if (state) right = right_label(dl, small, right, cy, state->colour, state->label, "card state") - 6.0f;
  // 8 pixels of inset, 21 for the avatar and a gap of 5.
  const float name_x = card.x0 + 8 + 21 + 5;
  clipped_text(dl, ImGui::GetFontSize(), name_x, right, cy, c.strong_text, name, true);
  // Only the name's area shows the full path. The window check keeps the tooltip away while
  // another window covers the card.
  if (ImGui::IsMouseHoveringRect(ImVec2(name_x, card.y0), ImVec2(right, card.y1)) && ImGui::IsWindowHovered())
    show_tooltip("%s", folder.string().c_str());
  ImGui::SetCursorScreenPos(back);
}

// The outcome of one row for this frame. switcher_row sets at most one of the two flags, and
// removal wins.
struct RowChoice {
  bool open = false;
  bool remove = false;
};

// One project to switch to: avatar, name and a working state; the remove
// cross while hovered; the row menu on a right click.
RowChoice switcher_row(const ChromeColours& c, const fs::path& folder, std::optional<RunStateLook> state,
                       bool loaded) {
  RowChoice out;
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The whole path serves as the ID, so folders with the same name in different places remain
  // separate rows.
  ImGui::PushID(folder.string().c_str());
  // The remove cross drawn over the row takes the pointer from it.
  const bool clicked = ImGui::InvisibleButton(
      "##row", ImVec2(w, 24), static_cast<int>(ImGuiButtonFlags_MouseButtonLeft) | static_cast<int>(ImGuiButtonFlags_AllowItemOverlap));
  // Lets the cross, submitted later over the same area, receive the pointer.
  ImGui::SetItemAllowOverlap();
  const Rect row = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  probe_last_item("Switch to " + folder.string());
  // Tested against the rectangle instead of with IsItemHovered, because the cross takes the item
  // hover away from the row. Otherwise the cross would vanish as soon as the pointer reached it.
  // The flag keeps the row hovered while a mouse button is held on an item.
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                       ImGui::IsMouseHoveringRect(im_min(row), im_max(row));
  std::optional<fs::path> removal;
  // Has to stay ahead of the avatar and the cross, which would become the last item and take the
  // menu over.
  remove_menu("row_menu", folder, removal);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl.AddRectFilled(im_min(row), im_max(row), col(scale_color(c.selection_fill, 0.22f)), 4.0f);
    probe_rect("row hover " + folder.string(), row);
  }
  const float cy = (row.y0 + row.y1) * 0.5f;
  const float left = row.x0 + 8;
  // A hovered row gives up 16 more pixels for the cross. In a row from 0 to 260 the text area ends
  // at 252, or at 236 when hovered, and the cross occupies 238 to 258.
  const float right_edge = std::max(row.x1 - 8 - (hovered ? 16.0f : 0.0f), left);
  const ImVec2 back = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(left, cy - 7.5f));
  const TagBadge avatar = project_avatar(folder);
  paint_tag_badge(avatar.colour, avatar.text);
  probe_last_item("avatar " + folder.string());
  float right = right_edge;
  const float small = small_size();
  // Idle is left out on purpose, so only rows that are busy or waiting for an answer stand out.
  if (state && (state->label == std::string_view("working") || state->label == std::string_view("needs input")))
    right = right_label(dl, small, right, cy, state->colour, state->label) - 4.0f;
  clipped_text(dl, small, left + 21 + 7, right, cy, c.text, folder_display_name(folder));
  bool remove_hovered = false;
  if (hovered) {
    // The cross exists only while the row is hovered, so a row the pointer is not on cannot be
    // removed by a left click.
    const Rect rm{row.x1 - 22, row.y0, row.x1 - 2, row.y1};
    ImGui::SetCursorScreenPos(im_min(rm));
    if (ImGui::InvisibleButton((std::string("rm") + folder.string()).c_str(), ImVec2(rm.width(), rm.height())))
      out.remove = true;
    probe_last_item("Remove " + folder.string());
    remove_hovered = ImGui::IsItemHovered();
    if (remove_hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      dl.AddRectFilled(ImVec2(rm.x0 + 2, rm.y0 + 2), ImVec2(rm.x1 - 2, rm.y1 - 2), col(c.hovered_fill), 3.0f);
      probe_rect("remove hover " + folder.string(), Rect{rm.x0 + 2, rm.y0 + 2, rm.x1 - 2, rm.y1 - 2});
    }
    paint_text_centred(dl, widget_fonts().text, 12.0f, ImVec2((rm.x0 + rm.x1) * 0.5f, cy), col(c.weak_text),
                       glyph_text(glyph::kX));
  }
  // The cross has its own highlight, so the row's tooltip steps back while the pointer is on it.
  if (hovered && !remove_hovered) {
    std::string tip = "Switch to " + folder.string();
    if (loaded && state) tip += std::string("\nStatus: ") + state->label;
    tip += "\nRight-click to remove from list";
    show_tooltip("%s", tip.c_str());
  }
  // The avatar and the cross moved the cursor. Putting it back makes the next row start directly
  // below this one.
  ImGui::SetCursorScreenPos(back);
  ImGui::PopID();
  // The menu and the cross end in the same flag. It is set before `open` is decided, so a click
  // that removes a project does not switch to it as well.
  if (removal) out.remove = true;
  if (clicked && !out.remove) out.open = true;
  return out;
}

}  // namespace

// Draws the project pill, its popup and the command pill into the current window, between `left`
// and `right`. The popup only records a choice, which is applied at the end, once the popup has
// been closed off and both pills are drawn.
void draw_project_switcher(App& app, FrameContext& ctx, float left, float right, float top) {
  const std::optional<fs::path> open = app.workspace_view.workspace_path;
  const std::string name = open ? folder_display_name(*open) : std::string("No workspace");
  const float available = std::max(right - left, 0.0f);
  const float pill_w = switcher_pill_width(available);
  // Centres the pair: 34 is the project pill with its gap, and 20 the command pill's side padding.
  // With 600 available and a pill width of 300, (600 - 354) / 2 = 123. If the pair does not fit,
  // it starts at `left`.
  const float offset = std::max(0.0f, (available - (pill_w + 34.0f + 20.0f)) / 2.0f);
  // Rounded to 1/32 of a pixel, for example 10.02 to 10.03125.
  const float x = left + std::round(offset * 32.0f) / 32.0f;
  const ChromeColours& c = ctx.colours;
  // The window's storage outlives the frame. Three flags are kept there: whether the popup was
  // open last frame, whether the current press closed it, and whether the command pill was
  // hovered.
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID open_last_frame = ImGui::GetID("project_switcher_open");
  const ImGuiID closing_press = ImGui::GetID("project_switcher_closing_press");
  const ImGuiID pill_hover = ImGui::GetID("command_pill");

  SwitcherChoice choice = SwitcherChoice::None;
  std::optional<fs::path> chosen;

  // Project pill: the stack glyph in the open project's colour.
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  const bool pill = ImGui::Button("##project_pill", ImVec2(28, 28));
  ImGui::PopStyleVar();
  const Rect pill_rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  probe_last_item("Project pill");
  // draw_title_bar reads this list after the switcher has been drawn. A rectangle missing from it
  // would count as bare title bar, and a double click there would maximise or restore the window.
  ctx.title_buttons.push_back(pill_rect);
  const Rgba pill_colour = open ? project_avatar(*open).colour : c.text;
  paint_text_centred(*ImGui::GetWindowDrawList(), widget_fonts().text, 15.0f,
                     ImVec2((pill_rect.x0 + pill_rect.x1) * 0.5f, (pill_rect.y0 + pill_rect.y1) * 0.5f),
                     col(pill_colour), glyph_text(glyph::kStack));
  probe_rect("pill glyph", Rect{pill_rect.x0 + 6, pill_rect.y0 + 6, pill_rect.x1 - 6, pill_rect.y1 - 6});
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip("Projects \xC2\xB7 open, switch, close, or remove from list");
  }
  // A press on the pill closes an open popup before the pill sees its
  // click: that click then only closes it.
  if (ImGui::IsItemActivated()) memory.SetBool(closing_press, memory.GetBool(open_last_frame));
  // The button reports its click on release, after the press was noted. If that press closed the
  // popup, the click only clears the note, and the next click opens the popup again.
  if (pill) {
    if (!memory.GetBool(closing_press)) ImGui::OpenPopup(kSwitcherPopup);
    memory.SetBool(closing_press, false);
  }
  // The popup starts 12 pixels below the 28 pixel pill, which leaves room for the pointer that
  // rises above its top edge.
  ImGui::SetNextWindowPos(ImVec2(x, top + 28 + 12));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
  // No border from ImGui, because paint_switcher_frame draws its own outline.
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
  const bool popup = ImGui::BeginPopup(kSwitcherPopup, ImGuiWindowFlags_NoBackground);
  // Popped outside the `if`, so the style stack is balanced when the popup is closed too.
  ImGui::PopStyleVar(2);
  memory.SetBool(open_last_frame, popup);
  if (popup) {
    paint_switcher_frame(c, (pill_rect.x0 + pill_rect.x1) * 0.5f);
    // An empty item that gives the popup a content width of at least 252 pixels, so short project
    // names do not make it shrink.
    ImGui::Dummy(ImVec2(252, 0));
    if (open) {
      current_project_card(c, *open, name, run_state_look(switcher_state(app, *open)));
      // The spacing ImGui adds after an item is taken off first, so the item and its spacing
      // together make 6 pixels.
      ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
    }
    // Loaded background projects (last first), then recents not listed.
    std::vector<fs::path> rows;
    // Runs parallel to `rows`: each push to one needs a push to the other, because the loop below
    // reads both with the same index.
    std::vector<bool> loaded;
    // True for the open project and for folders already collected. It looks at `rows` as it grows,
    // so duplicates within the recents are dropped too.
    const auto listed = [&](const fs::path& f) {
      if (open && same_folder(*open, f)) return true;
      for (const fs::path& r : rows)
        if (same_folder(r, f)) return true;
      return false;
    };
    // Loaded projects go in before the recents. A folder found in both lists therefore appears
    // once and is marked as loaded.
    for (auto it = app.warm_projects.rbegin(); it != app.warm_projects.rend(); ++it) {
      if (it->workspace_path && !listed(*it->workspace_path)) {
        rows.push_back(*it->workspace_path);
        loaded.push_back(true);
      }
    }
    if (app.settings) {
      for (const fs::path& r : app.settings->snapshot()->recents)
        if (!listed(r)) {
          rows.push_back(r);
          loaded.push_back(false);
        }
    }
    // Rows touch each other without vertical spacing, so the gaps in this part come from explicit
    // Dummy items. It must be popped before EndPopup, on every path through the block.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    if (!rows.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, vec(c.weak_text));
      // The window's font is scaled to the small size for this heading only and set back to 1
      // before the rows, which measure themselves with it.
      ImGui::SetWindowFontScale(small_size() / ImGui::GetFontSize());
      ImGui::TextUnformatted("SWITCH TO");
      ImGui::SetWindowFontScale(1.0f);
      ImGui::PopStyleColor();
      ImGui::Dummy(ImVec2(0, 1));
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint8_t st = switcher_state(app, rows[i]);
        const RowChoice row = switcher_row(c, rows[i], run_state_look(st), loaded[i]);
        // Removal is looked at first. The folder is copied into `chosen` because `rows` is gone by
        // the time the choice is applied.
        if (row.remove) {
          choice = SwitcherChoice::Remove;
          chosen = rows[i];
          ImGui::CloseCurrentPopup();
        } else if (row.open) {
          choice = SwitcherChoice::Open;
          chosen = rows[i];
        }
      }
      ImGui::Dummy(ImVec2(0, 4));
    }
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 1));
    // Adds one command row and records `result` when it is clicked. The visible text doubles as
    // the row's ID and probe name, so each entry needs its own wording.
    const auto entry = [&](char32_t g, const char* text, const char* tip, bool dim, SwitcherChoice result) {
      const bool hit = project_switcher_row(text, std::nullopt, glyph_text(g) + "  " + text, dim, tip);
      probe_last_item(text);
      if (hit) choice = result;
    };
    entry(glyph::kFolderPlus, "Open folder\xE2\x80\xA6", "Open another folder as a project", false,
          SwitcherChoice::OpenFolder);
    // Offered only while a project is open, since there is nothing to close otherwise.
    if (open) {
      entry(glyph::kSignOut, "Close project",
            "Close this folder and return to the welcome screen (your chats and memories stay saved in the "
            "project)",
            false, SwitcherChoice::CloseProject);
    }
    ImGui::Dummy(ImVec2(0, 1));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 1));
    entry(glyph::kStack, "Projects home", "Open the projects command center", true, SwitcherChoice::ProjectsHome);
    entry(glyph::kClockCounterClockwise, "Past conversations\xE2\x80\xA6", "Reopen a saved chat (grouped by project)",
          true, SwitcherChoice::PastConversations);
    ImGui::PopStyleVar();
    ImGui::EndPopup();
  }

  // Command pill: the open project's name; a click raises the palette flag.
  {
    // The fill is painted before the button is submitted, and only the button can tell whether it
    // is hovered. The look therefore follows the pointer one frame late.
    const bool was_hovered = memory.GetBool(pill_hover);
    // Starts after the 28 pixel project pill and a gap of 6. The extra 20 pixels are the 10 of
    // padding on each side that `body_x0` and `body_x1` take off again.
    const Rect frame{x + 28 + 6, top, x + 28 + 6 + pill_w + 20, top + 28};
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(im_min(frame), im_max(frame),
                     col(was_hovered ? lerp_color(c.widget_fill, c.accent, 0.14f) : c.widget_fill), 6.0f);
    dl.AddRect(im_min(frame), im_max(frame), col(was_hovered ? scale_color(c.accent, 0.55f) : c.widget_border),
               6.0f, 0, 1.0f);
    ImGui::SetCursorScreenPos(im_min(frame));
    const bool palette = ImGui::InvisibleButton("##command_pill", ImVec2(frame.width(), frame.height()));
    probe_last_item("Command pill: " + name);
    if (was_hovered) probe_rect("command pill hovered", frame);
    ctx.title_buttons.push_back(frame);
    const bool hovered = ImGui::IsItemHovered();
    memory.SetBool(pill_hover, hovered);
    const float body_x0 = frame.x0 + 10, body_x1 = frame.x1 - 10;
    // A long name gives way with an ellipsis, whole in the tooltip.
    const std::string whole = glyph_text(glyph::kMagnifyingGlass) + "  " + name;
    const std::string label = text_cut_to(widget_fonts().text, 13.5f, whole, body_x1 - body_x0);
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // An unchanged label means nothing was cut, so the tooltip need not repeat the name.
      if (label == whole) {
        show_tooltip("Commands (Ctrl+Shift+P)");
      } else {
        show_tooltip("%s\nCommands (Ctrl+Shift+P)", name.c_str());
      }
    }
    const ImVec2 e = text_extent(widget_fonts().text, 13.5f, label);
    // Centred, but not further left than the padding, so a label that fills the pill shows its
    // beginning.
    const float lx = std::max(body_x0, (body_x0 + body_x1 - e.x) * 0.5f);
    dl.PushClipRect(ImVec2(body_x0, frame.y0), ImVec2(body_x1, frame.y1), true);
    dl.AddText(widget_fonts().text, 13.5f, ImVec2(lx, std::round((frame.y0 + frame.y1 - e.y) * 0.5f)), col(c.text),
               label.c_str());
    dl.PopClipRect();
    if (palette && app.draw_hooks.open_palette) app.draw_hooks.open_palette(app, false);
  }

  // The choice takes effect in this frame, after the strip.
  const double now = interface_clock().now_seconds();
  // Open and Remove are recorded together with `chosen`, which is why it can be dereferenced in
  // those cases without a check.
  switch (choice) {
    case SwitcherChoice::None:
      break;
    case SwitcherChoice::Open:
      switch_workspace(app, *chosen);
      break;
    case SwitcherChoice::Remove:
      remove_project_from_list(app, *chosen, now);
      break;
    case SwitcherChoice::OpenFolder:
      pick_and_open_project_folder(app);
      break;
    case SwitcherChoice::PastConversations:
      // The groups are refreshed before the flag goes up, so the modal in draw_workspace_modals
      // opens with the current list.
      refresh_conversation_groups(app);
      app.session.saved_conversations_open = true;
      break;
    case SwitcherChoice::ProjectsHome:
      app.main_view = MainView::Projects;
      app.sidebar_tab = SidebarTab::Files;
      break;
    case SwitcherChoice::CloseProject:
      (void)close_project(app);
      break;
  }
}

// ---- projects page ----------------------------------------------------------

void draw_projects_page(App& app, const FrameContext& ctx) {
  const ChromeColours& c = ctx.colours;
  // A folder is shown in one section only: the open project under ACTIVE, the loaded ones under
  // WARM, and the recents after both have been taken out.
  const std::optional<fs::path> current = app.workspace_view.workspace_path;
  // Holds copies of the paths, skipping views that have no folder.
  std::vector<fs::path> warm;
  for (const WorkspaceView& v : app.warm_projects)
    if (v.workspace_path) warm.push_back(*v.workspace_path);
  std::vector<fs::path> recent;
  if (app.settings) {
    for (const fs::path& r : app.settings->snapshot()->recents) {
      // Folders are compared with same_folder, as in the switcher's popup, so both places agree on
      // what counts as the same project.
      bool open = current && same_folder(*current, r);
      for (const fs::path& w : warm) open = open || same_folder(w, r);
      if (!open) recent.push_back(r);
    }
  }
  // Filled in while the page is drawn and acted on after EndChild, so no project is switched or
  // removed while the lists are being walked.
  std::optional<fs::path> picked, remove;
  bool open_folder = false;

  ImGui::BeginChild("##projects_page", ImVec2(0, 0), false);
  // 1000 pixels available give 956, limited to 720; 300 give 256, raised to 280. On a very narrow
  // page the cards are wider than the space.
  const float width = std::clamp(ImGui::GetContentRegionAvail().x - 44.0f, 280.0f, 720.0f);
  ImGui::SetCursorPos(ImVec2(22, 16));
  ImGui::BeginGroup();
  ImGui::TextUnformatted((glyph_text(glyph::kStack) + "  Projects").c_str());
  ImGui::TextColored(vec(c.weak_text),
                     "Click a project to switch. Open projects stay warm; switching back is instant.");
  ImGui::Dummy(ImVec2(0, 14));
  // Draws one card and returns whether it was clicked; the caller decides what that means. State 1
  // reads as running and 0 as idle, and any other value shows the badge alone. Recent cards drop
  // the bullet and gain the remove menu.
  const auto card = [&](const fs::path& folder, const char* badge, std::uint8_t state, bool recent_card) {
    ImGui::PushID(folder.string().c_str());
    std::string label = glyph_text(0xE24A) + "  " + folder_display_name(folder) + "\n" + folder.string();
    std::string right;
    if (state == 1) right = recent_card ? "running" : "\xE2\x97\x8F running";
    if (state == 0) right = recent_card ? "idle" : "\xE2\x97\xA6 idle";
    const bool clicked = ImGui::Button((label + "##card").c_str(), ImVec2(width, 52));
    probe_last_item(std::string(badge) + " card " + folder.string());
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (recent_card) show_tooltip("Click to open \xC2\xB7 Right-click to remove from list");
    }
    // Attached right after the card's button, before another item is submitted.
    if (recent_card) remove_menu("card_menu", folder, remove);
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 min = ImGui::GetItemRectMin();
    // State and badge form one string, so they are measured and right-aligned together, 14 pixels
    // from the card's edge.
    std::string tag = right.empty() ? std::string(badge) : right + "  " + badge;
    const ImVec2 size = ImGui::CalcTextSize(tag.c_str());
    ImGui::GetWindowDrawList()->AddText(ImVec2(max.x - 14 - size.x, (min.y + max.y - size.y) * 0.5f),
                                        im_colour(state == 1 ? kRunningGreen : c.weak_text), tag.c_str());
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 6));
    return clicked;
  };
  // Everything except Running is mapped to 0, so the active card reads either running or idle. Its
  // click is ignored because the project is already open.
  if (current) {
    ImGui::TextColored(vec(c.weak_text), "ACTIVE");
    (void)card(*current, "active",
               static_cast<std::uint8_t>(project_list_state(project_agent_state(app.agent_panel, *current)) ==
                                                 ProjectListState::Running
                                             ? 1
                                             : 0),
               false);
    ImGui::Dummy(ImVec2(0, 6));
  }
  if (!warm.empty()) {
    ImGui::TextColored(vec(c.weak_text), "OPEN \xC2\xB7 WARM");
    for (const fs::path& w : warm) {
      // The enum is passed on as a plain number, so its values have to match what `card` tests
      // for: 0 for idle and 1 for running.
      if (card(w, "warm",
               static_cast<std::uint8_t>(project_list_state(project_agent_state(app.agent_panel, w))), false))
        picked = w;
    }
    ImGui::Dummy(ImVec2(0, 6));
  }
  if (!recent.empty()) {
    ImGui::TextColored(vec(c.weak_text), "RECENT");
    ImGui::TextColored(vec(c.weak_text),
                       "Right-click a card to remove it from this list (folder stays on disk).");
    for (const fs::path& r : recent) {
      if (card(r, "open",
               static_cast<std::uint8_t>(project_list_state(project_agent_state(app.agent_panel, r))), true))
        picked = r;
    }
  }
  ImGui::Dummy(ImVec2(0, 10));
  open_folder = ImGui::Button((glyph_text(glyph::kFolderPlus) + "  Open folder\xE2\x80\xA6").c_str());
  probe_last_item("Open folder button");
  ImGui::EndGroup();
  ImGui::EndChild();

  if (picked) {
    // The view is set after the switch, so the operator ends up in the change review whatever view
    // was selected before.
    switch_workspace(app, *picked);
    app.main_view = MainView::ChangeReview;
  }
  if (remove) remove_project_from_list(app, *remove, interface_clock().now_seconds());
  if (open_folder) pick_and_open_project_folder(app);
}

// ---- window-wide modals -----------------------------------------------------

void draw_workspace_modals(App& app, FrameContext& ctx) {
  // Called every frame. Each dialog is tied to an open flag in `app`, and its body returns whether
  // the operator asked to close it. Choices made in the chats list are carried out after that
  // modal has been drawn.
  const ChromeColours& c = ctx.colours;

  // Release notes.
  if (app.frame.release_notes_open) {
    const std::string_view changelog = builtin_changelog();
    const auto notes = release_notes_for_version(changelog, kAppVersion);
    // Stores the running version as the last one seen. Without a settings store it does nothing.
    const auto record_seen = [&app] {
      if (app.settings)
        app.settings->update([](Settings& s) { s.last_seen_version = std::string(kAppVersion); });
    };
    // A version without notes has nothing to show. The flag is lowered and the version still
    // recorded, as if the notes had been read.
    if (!notes) {
      app.frame.release_notes_open = false;
      record_seen();
    } else {
      toolkit_modal("release_notes_modal", &app.frame.release_notes_open, 560, [&] {
        ImGui::TextUnformatted((std::string("What's new in ") + std::string(kAppVersion)).c_str());
        const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
        const std::string seen = settings ? settings->last_seen_version : std::string();
        const std::string_view trimmed = trim_unicode(seen);
        // The stored version is compared without surrounding white space. When it is blank or
        // equal to the running one, the neutral sentence is used instead of "You were on".
        const std::string line = !trimmed.empty() && trimmed != kAppVersion
                                     ? "You were on " + seen + "."
                                     : std::string("Release notes for this build.");
        ImGui::Dummy(ImVec2(0, 2));
        ImGui::TextColored(vec(c.weak_text), "%s", line.c_str());
        ImGui::Dummy(ImVec2(0, 8));
        // The notes scroll in a fixed area of 360 pixels, so the link and the button stay in place
        // however long they are.
        ImGui::BeginChild("##notes", ImVec2(0, 360), false);
        show_markdown_body(ctx.release_notes_markdown, *notes, kReleaseNotesSalt, nullptr);
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 6));
        const std::string url = settings ? settings->changelog_url : std::string();
        ImGui::TextColored(vec(c.accent), "%s", kChangelogLinkText);
        probe_last_item(kChangelogLinkText);
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsItemClicked()) (void)open_external_link(url);
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 6));
        // Works out the button's width in advance, as text plus padding on both sides, to push it
        // to the right edge: 500 pixels left and a button of 60 give a shift of 440.
        const float button_width = ImGui::CalcTextSize("Got it").x + ImGui::GetStyle().FramePadding.x * 2;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                             std::max(0.0f, ImGui::GetContentRegionAvail().x - button_width));
        ImGui::PushStyleColor(ImGuiCol_Text, vec(c.strong_text));
        const bool done = ImGui::Button("Got it");
        ImGui::PopStyleColor();
        probe_last_item("Got it");
        return done;
      });
      // The flag is read again after the modal, so the version is recorded in the frame in which
      // the dialog closes. From the next frame on, the outer check skips the whole block.
      if (!app.frame.release_notes_open) record_seen();
    }
  }

  // Workspace-lock warning.
  toolkit_modal("workspace-lock-warning", &app.session.workspace_lock_warning_open, 470, [&] {
    ImGui::TextUnformatted("Workspace already open");
    probe_last_item("Workspace already open");
    ImGui::TextWrapped("Another Mossvane instance appears to be using this workspace's brain.");
    ImGui::TextColored(vec(c.weak_text), "%s", "");
    ImGui::PushStyleColor(ImGuiCol_Text, vec(c.weak_text));
    ImGui::TextWrapped(
        "Concurrent access to `.mossvane` can corrupt recall or stall shared brain caches. This warning is "
        "advisory "
        "only; the workspace will stay open if you continue.");
    if (app.workspace_view.workspace_path)
      ImGui::TextWrapped("%s", app.workspace_view.workspace_path->string().c_str());
    ImGui::PopStyleColor();
    ImGui::Separator();
    bool close = ImGui::Button("Continue anyway");
    probe_last_item("Continue anyway");
    // Both buttons only close the warning. "Dismiss" is submitted only if the first was not
    // pressed, because its result would otherwise overwrite a true `close`.
    if (!close) {
      ImGui::SameLine();
      close = ImGui::Button("Dismiss");
      probe_last_item("Dismiss");
    }
    return close;
  });

  // The Remember form's host; the form itself is the memory views'.
  toolkit_modal("remember_dialog", &app.session.remember_open, 460, [&] {
    bool close = false;
    // The form reports through `close` that it is finished. Without the hook a plain title and a
    // button are shown, so the dialog can still be closed.
    if (app.draw_hooks.show_remember_form) {
      app.draw_hooks.show_remember_form(app, &close);
    } else {
      ImGui::TextUnformatted("Remember");
      close = ImGui::Button("Close");
    }
    return close;
  });

  // Past conversations.
  std::optional<std::string> pick_here;
  // Declared outside the body so the picks outlast it. They hold their own copies and do not
  // depend on the groups still being there after a switch.
  std::optional<std::pair<fs::path, std::string>> pick_there;
  toolkit_modal("past_conversations_modal", &app.session.saved_conversations_open, 480, [&] {
    ImGui::TextUnformatted((glyph_text(glyph::kClockCounterClockwise) + "  Open past conversation").c_str());
    ImGui::TextColored(vec(c.weak_text),
                       "Reopen a saved chat. Picking one in another project switches to it.");
    ImGui::Separator();
    if (app.session.conversation_groups.empty()) {
      ImGui::TextColored(vec(c.weak_text), "No saved conversations yet.");
      probe_last_item("No saved conversations yet.");
    }
    SavedChatsOutcome outcome;
    // The list scrolls within its own area, so the Close button below does not move. 40 + 24 × 12
    // gives 328 pixels, under the limit of 440.
    ImGui::BeginChild("##saved_chats", ImVec2(0, std::min(440.0f, 40.0f + 24.0f * 12)), false);
    show_saved_chats_list(app.session.conversation_groups, app.workspace_view.workspace_path,
                          app.agent_panel.session.session_id, c, outcome);
    ImGui::EndChild();
    ImGui::Separator();
    const bool close = ImGui::Button("Close");
    probe_last_item("Close");
    // `outcome` is new in each frame, so without a click both picks are empty.
    pick_here = outcome.open_session;
    pick_there = outcome.open_in_project;
    return close || outcome.close;
  });
  if (pick_here && app.workspace_view.workspace_path && app.session.services.open_saved_conversation) {
    app.session.services.open_saved_conversation(app, *app.workspace_view.workspace_path, *pick_here);
  }
  // The switch comes first, because the conversation is opened against the workspace path as it
  // stands afterwards. If no workspace is open by then, or the service is not set, nothing is
  // opened.
  if (pick_there) {
    switch_workspace(app, pick_there->first);
    if (app.workspace_view.workspace_path && app.session.services.open_saved_conversation)
      app.session.services.open_saved_conversation(app, *app.workspace_view.workspace_path,
                                                   pick_there->second);
  }
}

}  // namespace mossvane

namespace mossvane {

// Draws the groups in the order given and reports a click through `out`, which is left untouched
// otherwise. Opening the chat and closing the dialog are up to the caller.
void show_saved_chats_list(const std::vector<ConversationGroup>& groups,
                           const std::optional<fs::path>& current,
                           const std::optional<std::string>& foreground_id, const ChromeColours& colours,
                           SavedChatsOutcome& out) {
  for (const ConversationGroup& group : groups) {
    // With no project open, no group is the current one, so a pick is reported together with its
    // project folder.
    const bool here = current && same_folder(group.root, *current);
    ImGui::Dummy(ImVec2(0, 8));
    const std::string heading = glyph_text(0xE24A) + "  " + group.name + (here ? "  \xC2\xB7 current" : "");
    ImGui::TextColored(vec(here ? colours.accent : colours.weak_text), "%s", heading.c_str());
    // A project may hold hundreds of saved chats: only the rows in view are
    // drawn.
    ImGuiListClipper clipper;
    // The clipper works out positions from a single row height, so each chat must remain one row
    // as tall as the others.
    clipper.Begin(static_cast<int>(group.sessions.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const SessionSummary& summary = group.sessions[static_cast<std::size_t>(i)];
        // The ID alone is not enough: the chat is marked only in the group of the open project.
        const bool foreground = here && foreground_id && *foreground_id == summary.id;
        const std::string label =
            (foreground ? "\xE2\x97\x8F " : "") + saved_chat_title(summary.first_user_prompt);
        // The project folder and the chat's ID keep rows apart even when two chats have the same
        // title.
        ImGui::PushID((group.root.string() + "/" + summary.id).c_str());
        // A Selectable normally closes the popup it is in. Here closing goes through `out.close`
        // instead.
        const bool clicked = ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_DontClosePopups);
        probe_last_item("Saved chat " + label);
        if (ImGui::IsItemHovered()) show_tooltip("%s", saved_chat_hover(summary, here).c_str());
        ImGui::PopID();
        // A click on the chat already in front is ignored, and the dialog stays open.
        if (!clicked || foreground) continue;
        if (here) {
          out.open_session = summary.id;
        } else {
          out.open_in_project = std::make_pair(group.root, summary.id);
        }
        out.close = true;
      }
    }
  }
}

}  // namespace mossvane

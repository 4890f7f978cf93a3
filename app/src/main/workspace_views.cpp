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

#include "base/utf8.hpp"
#include "main/frame_layout.hpp"
#include "main/frame_parts.hpp"
#include "main/project_list.hpp"
#include "main/saved_chats.hpp"
#include "main/workspace_session.hpp"
#include "theme/colour.hpp"
#include "update/update.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/toolkit_modal.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChangelogLinkText = "Read the full changelog online";
constexpr std::uint64_t kReleaseNotesSalt = 0x72656c6e6f746573;  // "relnotes"

// Converts through the packed ImGui colour because TextColored takes float components; the draw
// list call on the projects page uses im_colour directly, since AddText wants the packed form.
ImVec4 vec(Rgba c) { return ImGui::ColorConvertU32ToFloat4(im_colour(c)); }

constexpr Rgba kIdleGrey = rgb(138, 138, 138);
constexpr Rgba kWorkingCyan = rgb(90, 209, 230);
constexpr Rgba kNeedsInput = rgb(255, 180, 84);
// Colours only the running tag on the projects page; the switcher popup shows a working project in
// kWorkingCyan instead.
constexpr Rgba kRunningGreen = rgb(63, 174, 90);

struct RunStateLook {
  const char* label;
  Rgba colour;
};
// Maps an agent state to the word and colour shown in the switcher popup. States without a look,
// such as 255 for a project that is not loaded, give nullopt, and callers must test for that or
// restrict the state before dereferencing.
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

// Attaches a right-click menu to the item submitted just before the call, so callers must place it
// straight after their row or card. It writes to remove only when the entry is clicked and
// otherwise leaves it untouched, which lets a whole loop of cards share one optional without a
// later card erasing an earlier click.
void remove_menu(const std::string& id, const fs::path& folder, std::optional<fs::path>& remove) {
  if (ImGui::BeginPopupContextItem(id.c_str())) {
    const std::string label = glyph_text(0xE4A6) + "  Remove from list";
    if (ImGui::MenuItem(label.c_str())) {
      remove = folder;
      ImGui::CloseCurrentPopup();
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Drop from Recents only \xE2\x80\x94 folder and .mossvane brain stay on disk");
    ImGui::EndPopup();
  }
}

// What the operator picked in the popup during this frame. Open and Remove also need a folder,
// which the drawing code stores in chosen at the same moment; the other values carry no folder.
enum class SwitcherChoice { None, Open, Remove, OpenFolder, PastConversations, ProjectsHome, CloseProject };

}  // namespace

// ---- project switcher -------------------------------------------------------

void draw_project_switcher(App& app, FrameContext& ctx, float left, float right, float top) {
  // Taken by value, because the choice applied at the end of this function can replace the open
  // workspace while the strip's text and comparisons still refer to the one that was drawn.
  const std::optional<fs::path> open = app.workspace_view.workspace_path;
  const std::string name = open ? folder_display_name(*open) : std::string("No workspace");
  const float available = std::max(right - left, 0.0f);
  const float pill_w = switcher_pill_width(available);
  // Centres both pills as one block. The 34 is the 28 wide project pill plus the gap of 6, and the
  // 20 is the extra width given to the command pill. With 600 available and a pill_w of 300 the
  // block is 354 wide, so the offset is 123. A block wider than the space gets offset 0 and starts
  // at left.
  const float offset = std::max(0.0f, (available - (pill_w + 34.0f + 20.0f)) / 2.0f);
  // Snaps the offset to steps of 1/32 of a pixel: 123.26 times 32 is 3944.32, which rounds to 3944
  // and gives 123.25.
  const float x = left + std::round(offset * 32.0f) / 32.0f;
  const ChromeColours& c = ctx.colours;

  // Clicks are only recorded while drawing. Applying them at once could change the project lists
  // and the workspace while the popup is still being built from them.
  SwitcherChoice choice = SwitcherChoice::None;
  std::optional<fs::path> chosen;

  // Project pill.
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, vec(c.text));
  const bool pill = ImGui::Button((glyph_text(glyph::kStack) + "##project_pill").c_str(), ImVec2(28, 28));
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  probe_last_item("Project pill");
  ctx.title_buttons.push_back(rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("Projects \xC2\xB7 open, switch, close, or remove from list");
  }
  // OpenPopup and BeginPopup must see the same ID stack, so both are called at the same level,
  // outside any PushID. The click only opens the popup; BeginPopup then decides on each frame
  // whether there is anything to draw.
  if (pill) ImGui::OpenPopup("project_switcher_popup");
  // Pins the popup 12 below the 28 high pill. The position applies to the next window begun, so no
  // other window may be started between this call and BeginPopup.
  ImGui::SetNextWindowPos(ImVec2(x, top + 28 + 12));
  if (ImGui::BeginPopup("project_switcher_popup")) {
    // A zero-height spacer that holds the auto-sized popup at a content width of at least 252,
    // even when the project names are short.
    ImGui::Dummy(ImVec2(252, 0));
    if (open) {
      const std::uint8_t st = switcher_state(app, *open);
      ImGui::TextUnformatted(name.c_str());
      probe_last_item("Open project card");
      ImGui::SameLine();
      if (auto look = run_state_look(st)) ImGui::TextColored(vec(look->colour), "%s", look->label);
      ImGui::SameLine();
      ImGui::TextColored(vec(c.accent), "OPEN");
      ImGui::Spacing();
    }
    // Loaded background projects (last first), then recents not listed.
    std::vector<fs::path> rows;
    // Tells whether a folder is the open project or already has a row. It reads rows as they grow,
    // so a recent that is also loaded, or a folder that occurs twice, gets one row. Folders are
    // compared with same_folder rather than as plain strings.
    const auto listed = [&](const fs::path& f) {
      if (open && same_folder(*open, f)) return true;
      for (const fs::path& r : rows)
        if (same_folder(r, f)) return true;
      return false;
    };
    for (auto it = app.warm_projects.rbegin(); it != app.warm_projects.rend(); ++it) {
      if (it->workspace_path && !listed(*it->workspace_path)) rows.push_back(*it->workspace_path);
    }
    if (app.settings) {
      for (const fs::path& r : app.settings->snapshot()->recents)
        if (!listed(r)) rows.push_back(r);
    }
    if (!rows.empty()) {
      ImGui::TextColored(vec(c.weak_text), "SWITCH TO");
      for (const fs::path& folder : rows) {
        const std::uint8_t st = switcher_state(app, folder);
        std::string label = folder_display_name(folder);
        // Only working and waiting projects get a suffix, so idle and unloaded rows stay quiet.
        // The check also guarantees that run_state_look has a value to dereference.
        if (st == 1 || st == 2) label += "   " + std::string(run_state_look(st)->label);
        // The full path keeps the IDs apart. Two folders both displayed as "app" would otherwise
        // produce the same "app##row" ID and clash.
        ImGui::PushID(folder.string().c_str());
        const bool row = ImGui::Selectable((label + "##row").c_str(), false,
                                           ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, 24));
        probe_last_item("Switch to " + folder.string());
        // Read before the context menu and the remove button are submitted, because IsItemHovered
        // refers to the latest item and would then answer for one of those.
        const bool hovered = ImGui::IsItemHovered();
        std::optional<fs::path> removal;
        remove_menu("row_menu", folder, removal);
        if (hovered) {
          ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
          std::string tip = "Switch to " + folder.string();
          if (auto look = run_state_look(st)) tip += std::string("\nStatus: ") + look->label;
          tip += "\nRight-click to remove from list";
          ImGui::SetTooltip("%s", tip.c_str());
        }
        // The remove button, only while the row is hovered.
        const ImVec2 row_max = ImGui::GetItemRectMax();
        const ImVec2 row_min = ImGui::GetItemRectMin();
        bool removed = false;
        // The second test covers the strip where the button sits, from 22 to 2 short of the row's
        // right edge. Once the button takes the hover, the row may no longer report it, and
        // without this test the button would vanish under the pointer.
        if (hovered ||
            ImGui::IsMouseHoveringRect(ImVec2(row_max.x - 22, row_min.y), ImVec2(row_max.x - 2, row_max.y))) {
          // The button is drawn on top of the finished row, so the layout cursor is saved here and
          // put back afterwards. Without that, the next row would be laid out from the button's
          // position.
          const ImVec2 back = ImGui::GetCursorScreenPos();
          ImGui::SetCursorScreenPos(ImVec2(row_max.x - 22, row_min.y));
          removed =
              ImGui::Button((glyph_text(glyph::kX) + "##rm").c_str(), ImVec2(20, row_max.y - row_min.y));
          probe_last_item("Remove " + folder.string());
          ImGui::SetCursorScreenPos(back);
        }
        ImGui::PopID();
        // Removal is tested before the row click, so a click on the button that the row beneath
        // also reports drops the project from the list instead of switching to it.
        if (removal || removed) {
          choice = SwitcherChoice::Remove;
          chosen = folder;
          // The remove button is a plain Button, which leaves a popup open when clicked. The Open
          // branch needs no such call, because a Selectable closes its popup by default.
          ImGui::CloseCurrentPopup();
        } else if (row) {
          choice = SwitcherChoice::Open;
          // A copy of the path, needed because rows ends with the popup block while the choice is
          // applied after it.
          chosen = folder;
        }
      }
      ImGui::Spacing();
    }
    ImGui::Separator();
    // Draws one fixed entry of the popup and stores its result on a click. The text colour is
    // popped before the tooltip, so the tooltip keeps the normal colour.
    const auto entry = [&](char32_t g, const char* text, const char* tip, Rgba colour,
                           SwitcherChoice result) {
      ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
      const bool hit = ImGui::Selectable((glyph_text(g) + "  " + text).c_str(), false, 0, ImVec2(0, 24));
      ImGui::PopStyleColor();
      probe_last_item(text);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
      if (hit) choice = result;
    };
    entry(glyph::kFolderPlus, "Open folder\xE2\x80\xA6", "Open another folder as a project", c.text,
          SwitcherChoice::OpenFolder);
    if (open) {
      entry(glyph::kSignOut, "Close project",
            "Close this folder and return to the welcome screen (your chats and memories stay saved in the "
            "project)",
            c.text, SwitcherChoice::CloseProject);
    }
    ImGui::Separator();
    entry(glyph::kStack, "Projects home", "Open the projects command center", c.weak_text,
          SwitcherChoice::ProjectsHome);
    entry(glyph::kClockCounterClockwise, "Past conversations\xE2\x80\xA6",
          "Reopen a saved chat (grouped by project)", c.weak_text, SwitcherChoice::PastConversations);
    ImGui::EndPopup();
  }

  // Command pill: the open project's name; a click raises the palette flag.
  ImGui::SetCursorScreenPos(ImVec2(x + 28 + 6, top));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  const std::string pill_label = glyph_text(glyph::kMagnifyingGlass) + "  " + name + "##command_pill";
  const bool palette = ImGui::Button(pill_label.c_str(), ImVec2(pill_w + 20, 28));
  ImGui::PopStyleVar();
  probe_last_item("Command pill: " + name);
  ctx.title_buttons.push_back(rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("Commands (Ctrl+Shift+P)");
  }
  if (palette && app.draw_hooks.open_palette) app.draw_hooks.open_palette(app, false);

  // The choice takes effect in this frame, after the strip.
  const double now = interface_clock().now_seconds();
  // Open and Remove dereference chosen without a test, which holds because the popup sets it
  // together with those two choices.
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
      // The groups are refreshed before the flag is raised, so the modal lists the saved chats as
      // of this click. The modal itself only reads the stored groups and does not reload them.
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
  const std::optional<fs::path> current = app.workspace_view.workspace_path;
  std::vector<fs::path> warm;
  for (const WorkspaceView& v : app.warm_projects)
    if (v.workspace_path) warm.push_back(*v.workspace_path);
  std::vector<fs::path> recent;
  if (app.settings) {
    for (const fs::path& r : app.settings->snapshot()->recents) {
      // A recent that is already shown as the active or a warm card is left out, so it does not
      // appear a second time under RECENT.
      bool open = current && same_folder(*current, r);
      for (const fs::path& w : warm) open = open || same_folder(w, r);
      if (!open) recent.push_back(r);
    }
  }
  // Filled by the cards and applied after EndChild, so that switching or removing does not alter
  // the project lists while the page is being drawn.
  std::optional<fs::path> picked, remove;
  bool open_folder = false;

  ImGui::BeginChild("##projects_page", ImVec2(0, 0), false);
  // Leaves 22 on each side, then limits the card width. An available width of 600 gives 556, 1000
  // gives the maximum of 720, and 200 gives the minimum of 280, which is then wider than the
  // space.
  const float width = std::clamp(ImGui::GetContentRegionAvail().x - 44.0f, 280.0f, 720.0f);
  ImGui::SetCursorPos(ImVec2(22, 16));
  ImGui::BeginGroup();
  ImGui::TextUnformatted((glyph_text(glyph::kStack) + "  Projects").c_str());
  ImGui::TextColored(vec(c.weak_text),
                     "Click a project to switch. Open projects stay warm; switching back is instant.");
  ImGui::Dummy(ImVec2(0, 14));
  // Draws one card and returns whether it was clicked; the caller decides what a click means. Only
  // states 1 and 0 produce status text, and any other value leaves just the badge. Recent cards
  // differ in having a tooltip, a remove menu and status words without the leading symbol.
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
      if (recent_card) ImGui::SetTooltip("Click to open \xC2\xB7 Right-click to remove from list");
    }
    if (recent_card) remove_menu("card_menu", folder, remove);
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 min = ImGui::GetItemRectMin();
    std::string tag = right.empty() ? std::string(badge) : right + "  " + badge;
    const ImVec2 size = ImGui::CalcTextSize(tag.c_str());
    // Painted straight onto the draw list, so the tag takes no layout space and does not intercept
    // the card's clicks. It ends 14 short of the right edge and is centred vertically: a card from
    // 100 to 152 with text 14 high puts it at 119, leaving 19 above and below.
    ImGui::GetWindowDrawList()->AddText(ImVec2(max.x - 14 - size.x, (min.y + max.y - size.y) * 0.5f),
                                        im_colour(state == 1 ? kRunningGreen : c.weak_text), tag.c_str());
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 6));
    return clicked;
  };
  if (current) {
    // The click result is dropped because this project is already open. The state is reduced to 1
    // for Running and 0 for everything else, so the active card shows either running or idle,
    // unlike the others, which may show no status.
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

  // Picking a project also leaves the projects page for the change review. Removing one or opening
  // the folder picker does not touch main_view here.
  if (picked) {
    switch_workspace(app, *picked);
    app.main_view = MainView::ChangeReview;
  }
  if (remove) remove_project_from_list(app, *remove, interface_clock().now_seconds());
  if (open_folder) pick_and_open_project_folder(app);
}

// ---- window-wide modals -----------------------------------------------------

void draw_workspace_modals(App& app, FrameContext& ctx) {
  const ChromeColours& c = ctx.colours;

  // Release notes.
  if (app.frame.release_notes_open) {
    const std::string_view changelog = builtin_changelog();
    const auto notes = release_notes_for_version(changelog, kAppVersion);
    // Stores the running version as the last one seen. Without settings there is nowhere to store
    // it, and the call does nothing.
    const auto record_seen = [&app] {
      if (app.settings)
        app.settings->update([](Settings& s) { s.last_seen_version = std::string(kAppVersion); });
    };
    // A version without an entry in the changelog shows no window: the request is cleared and the
    // version still counts as seen.
    if (!notes) {
      app.frame.release_notes_open = false;
      record_seen();
    } else {
      toolkit_modal("release_notes_modal", &app.frame.release_notes_open, 560, [&] {
        ImGui::TextUnformatted((std::string("What's new in ") + std::string(kAppVersion)).c_str());
        // Held for the whole body so that the version line and the link address come from the same
        // snapshot. It is null when there are no settings, and both readers below then fall back
        // to an empty string.
        const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
        const std::string seen = settings ? settings->last_seen_version : std::string();
        const std::string_view trimmed = trim_unicode(seen);
        // With "1.2.0" stored and "1.3.0" running, the line reads "You were on 1.2.0." An empty or
        // blank stored version, or one equal to the running version, gets the general sentence.
        // Trimming serves only the comparison; the text prints the stored value as it is.
        const std::string line = !trimmed.empty() && trimmed != kAppVersion
                                     ? "You were on " + seen + "."
                                     : std::string("Release notes for this build.");
        ImGui::Dummy(ImVec2(0, 2));
        ImGui::TextColored(vec(c.weak_text), "%s", line.c_str());
        ImGui::Dummy(ImVec2(0, 8));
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
        const float button_width = ImGui::CalcTextSize("Got it").x + ImGui::GetStyle().FramePadding.x * 2;
        // Pushes the button to the right edge. With 500 left and a button 60 wide the cursor moves
        // by 440; if the button does not fit, it stays where it is.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                             std::max(0.0f, ImGui::GetContentRegionAvail().x - button_width));
        ImGui::PushStyleColor(ImGuiCol_Text, vec(c.strong_text));
        const bool done = ImGui::Button("Got it");
        ImGui::PopStyleColor();
        probe_last_item("Got it");
        return done;
      });
      // Recorded only once the flag has dropped. Writing it while the window is open would make
      // the stored version equal to the running one, and the "You were on" line would change on
      // the next frame.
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
    // Both buttons lead to the same result, closing the warning; neither one closes the workspace.
    // Dismiss is skipped on the frame in which the first button was clicked, since the answer is
    // already known.
    bool close = ImGui::Button("Continue anyway");
    probe_last_item("Continue anyway");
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
    // The hook draws the form and reports through close when it is finished. Without a hook, a
    // title and a Close button remain, so the dialog can still be left.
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
    // Fresh on each frame; the list fills it only on a click. It may ask to close as well, and
    // that request is joined with the Close button below.
    SavedChatsOutcome outcome;
    ImGui::BeginChild("##saved_chats", ImVec2(0, std::min(440.0f, 40.0f + 24.0f * 12)), false);
    show_saved_chats_list(app.session.conversation_groups, app.workspace_view.workspace_path,
                          app.agent_panel.session.session_id, c, outcome);
    ImGui::EndChild();
    ImGui::Separator();
    const bool close = ImGui::Button("Close");
    probe_last_item("Close");
    pick_here = outcome.open_session;
    pick_there = outcome.open_in_project;
    return close || outcome.close;
  });
  // A chat of the current project opens without a switch. The pick is dropped when no workspace is
  // open or the service is not installed.
  if (pick_here && app.workspace_view.workspace_path && app.session.services.open_saved_conversation) {
    app.session.services.open_saved_conversation(app, *app.workspace_view.workspace_path, *pick_here);
  }
  if (pick_there) {
    // The switch has to come first, because the conversation is then opened against whatever
    // workspace_view holds, and that must be the chat's own project.
    switch_workspace(app, pick_there->first);
    if (app.workspace_view.workspace_path && app.session.services.open_saved_conversation)
      app.session.services.open_saved_conversation(app, *app.workspace_view.workspace_path,
                                                   pick_there->second);
  }
}

}  // namespace mossvane

namespace mossvane {

// Draws each group as a heading with its chats and reports a click through out, without opening
// anything itself. A chat of the current project goes to open_session, one from another project to
// open_in_project together with its root. Fields of out are written only on a click, so the caller
// must pass a fresh one.
void show_saved_chats_list(const std::vector<ConversationGroup>& groups,
                           const std::optional<fs::path>& current,
                           const std::optional<std::string>& foreground_id, const ChromeColours& colours,
                           SavedChatsOutcome& out) {
  for (const ConversationGroup& group : groups) {
    // With no project open, no group counts as current, and every pick goes out together with its
    // project folder.
    const bool here = current && same_folder(group.root, *current);
    ImGui::Dummy(ImVec2(0, 8));
    const std::string heading = glyph_text(0xE24A) + "  " + group.name + (here ? "  \xC2\xB7 current" : "");
    ImGui::TextColored(vec(here ? colours.accent : colours.weak_text), "%s", heading.c_str());
    // A project may hold hundreds of saved chats: only the rows in view are
    // drawn.
    ImGuiListClipper clipper;
    // The clipper works out the visible range from one row height, so each chat must stay a single
    // row of equal height. A group without chats yields no steps and shows only its heading.
    clipper.Begin(static_cast<int>(group.sessions.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const SessionSummary& summary = group.sessions[static_cast<std::size_t>(i)];
        // Marks the chat that is already in front. The project must match as well as the ID, so a
        // chat with the same ID in another project is not marked.
        const bool foreground = here && foreground_id && *foreground_id == summary.id;
        const std::string label =
            (foreground ? "\xE2\x97\x8F " : "") + saved_chat_title(summary.first_user_prompt);
        // Root and chat ID together form the widget ID, because titles come from the first prompt
        // and may repeat within a project or across projects.
        ImGui::PushID((group.root.string() + "/" + summary.id).c_str());
        // A Selectable would otherwise close the surrounding popup on any click. The flag leaves
        // that to out.close, so clicking the chat already in front keeps the list open.
        const bool clicked = ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_DontClosePopups);
        probe_last_item("Saved chat " + label);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", saved_chat_hover(summary, here).c_str());
        ImGui::PopID();
        // The chat in front is already showing, so a click on it reports nothing and does not ask
        // to close.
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

// The parts of the drawing pass, shared between its files: the frame's
// context (fonts, textures, the window shell, the clock and the
// environment switches) and the chrome panels' bodies.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "fonts/app_fonts.hpp"
#include "main/app.hpp"
#include "main/frame/frame_layout.hpp"
#include "main/workspace/saved_chats.hpp"
#include "main/frame/screenshots.hpp"
#include "main/frame/status_inputs.hpp"
#include "main/frame/window_shell.hpp"
#include "terminal_panel/terminal_font.hpp"
#include "widgets/chrome_colours.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/texture_cache.hpp"
#include "widgets/transcript_theme.hpp"

namespace mossvane {

inline constexpr const char* kLogoTextureName = "app-logo";

struct FrameContext {
  const AppFonts* fonts = nullptr;
  const TextureCache* textures = nullptr;
  // The same cache for the steps that upload (portraits, avatars).
  TextureCache* uploads = nullptr;
  TerminalFont* terminal_font = nullptr;  // the terminal's own atlas (null: the text font)
  WindowShell* shell = nullptr;
  double now = 0;              // the toolkit's time, seconds
  bool native_chrome = false;  // MOSSVANE_NATIVE_CHROME
  bool sidebar_debug = false;  // MOSSVANE_SIDEBAR_DEBUG
  bool effects_paused = false;
  bool focused = true;     // the window has input focus
  bool had_input = false;  // the frame carries input events
  bool minimized = false;  // the window is minimised
  // The toolkit's frame counter and the pass within it, the places that
  // asked for this frame (null: none known) and whether another frame has
  // been asked for since it began (empty: never).
  std::uint64_t frame_number = 0;
  std::uint64_t pass_number = 1;
  const std::vector<RepaintCause>* repaint_causes = nullptr;
  std::function<bool()> repaint_pending;
  ChromeColours colours;
  TranscriptTheme transcript_colours;
  // The theme installed in the toolkit's style and read into `colours` and
  // `transcript_colours`; the pass installs `App::active_theme` whenever it
  // differs.
  std::optional<ThemeSpec> installed_theme;
  // The window's picture that arrived with this frame (null: none).
  const RgbaImage* screenshot_event = nullptr;
  // Filled by the title bar: its controls, which take their own clicks.
  std::vector<Rect> title_buttons;
  // The release notes' prepared text. Its runs hold this window's fonts, so
  // it lives and dies with the window.
  MarkdownState release_notes_markdown;
};

// The title bar's body in its 36-point panel (`bar`: the panel's rectangle).
void draw_title_bar(App& app, FrameContext& ctx, const Rect& bar);
// Maximises, or restores a maximised window, and opens the 0.5 s settle.
void toggle_maximize_window(App& app, FrameContext& ctx);

// The update banner in its strip under the title bar.
void draw_update_banner(App& app, FrameContext& ctx, const Rect& strip);

// The dashboards' and the connect-phone dialog's hosts, then the
// dashboards' open requests.
void draw_service_modals(App& app, const FrameContext& ctx);

// The status inputs of this frame, and the bar's body.
StatusInputs compute_status_inputs(const App& app);
void draw_status_bar(App& app, FrameContext& ctx, const StatusInputs& inputs);

// The activity rail's body (tab strip, settings and feedback buttons).
void draw_activity_rail(App& app, FrameContext& ctx);
// The agent column's body: the per-frame job pump and the agent panel
// (nothing until the panel fills its seam).
void draw_agent_column(App& app, bool effects_paused, bool reduced_effects);
// The main area's body: the console dock and the dockables around the
// agent seam (`agent_column`, empty while the agent panel is hidden), then
// the main area's view.
void draw_main_area(App& app, const FrameContext& ctx, const Rect& agent_column, const Rect& area,
                    bool effects_paused, bool reduced_effects);

// The workspace session's views: the project switcher between `left` and
// `right` of the title bar, the projects page of the main area, the
// window-wide modals, and the saved chats list's body.
void draw_project_switcher(App& app, FrameContext& ctx, float left, float right, float top);
void draw_projects_page(App& app, const FrameContext& ctx);
void draw_workspace_modals(App& app, FrameContext& ctx);
void show_saved_chats_list(const std::vector<ConversationGroup>& groups,
                           const std::optional<std::filesystem::path>& current,
                           const std::optional<std::string>& foreground_id, const ChromeColours& colours,
                           SavedChatsOutcome& out);

// The 30-point strip shown for a hidden agent column; true on its click.
bool draw_collapsed_agent_strip(const FrameContext& ctx);

}  // namespace mossvane

/*
 * Draws the editor tabs into the given rectangle through a borderless child window, giving up part
 * of it while a markdown preview is open. A call binds the tabs to the application, fills a
 * context with fonts, colours, settings, clock and callbacks, and hands both to show_editor_tabs.
 * The callbacks draw image tabs, other tabs, the watermark and the previews. The context and the
 * locals its callbacks capture live on the stack, so they serve this one frame.
 */
#include "main/hosts/editor_host.hpp"

#include <SDL.h>
#include <imgui.h>

#include "editor/editor_refactor.hpp"
#include "editor/editor_tabs_view.hpp"
#include "editor/file_preview_views.hpp"
#include "editor/markdown_preview_view.hpp"
#include "editor/watermark.hpp"
#include "editor/watermark_view.hpp"
#include "fonts/font_files.hpp"
#include "main/frame/logo_mark.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/hosts/editor_tabs_host.hpp"
#include "theme/theme.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

bool draw_editor_area(App& app, const FrameContext& ctx, const Rect& area) {
  EditorTabs& tabs = app.workspace_view.editor;
  // Tabs may be open without a workspace, so the area is left undrawn only when there is neither a
  // workspace path nor a tab.
  if (!app.workspace_view.workspace_path && tabs.tabs.empty()) return false;
  bind_editor_tabs(app, tabs);
  // A root the tabs already hold is kept; only an unset one takes the workspace's path.
  if (!tabs.workspace_root) tabs.workspace_root = app.workspace_view.workspace_path;

  // An open markdown preview takes a pane of its own beside the source.
  const bool previewing = !tabs.preview_windows.empty();
  const PreviewPanes panes = split_preview_panes(area);
  const Rect source = previewing ? panes.source : area;
  ImGui::SetCursorScreenPos(ImVec2(source.x0, source.y0));
  ImGui::BeginChild("main_editor", ImVec2(source.x1 - source.x0, source.y1 - source.y0), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  EditorTabsContext tctx;
  EditorViewContext& view_ctx = tctx.view;
  view_ctx.input = &app.frame.input;
  view_ctx.font = ctx.fonts ? ctx.fonts->mono : nullptr;
  view_ctx.text = ctx.colours.text;
  view_ctx.weak_text = ctx.colours.weak_text;
  view_ctx.strong_text = ctx.colours.strong_text;
  view_ctx.selection = ctx.colours.text_selection;
  // A theme colour that does not parse falls back to the panel fill.
  view_ctx.extreme_bg = parse_theme_color(app.active_theme.extreme_bg).value_or(ctx.colours.panel_fill);
  view_ctx.dark = app.active_theme.dark;
  if (app.settings) view_ctx.settings = app.settings->snapshot()->editor;
  view_ctx.waker = app.waker;
  view_ctx.clock = &interface_clock();
  view_ctx.window_focused = ctx.focused;
  view_ctx.set_clipboard = [](std::string text) { ImGui::SetClipboardText(text.c_str()); };
  view_ctx.set_ime_area = [](float x, float y, float w, float h) {
    // Told to the platform only when it moves.
    static SDL_Rect last{-1, -1, -1, -1};
    // The comparison is on whole numbers, so a move from 10.2 to 10.9 stays at 10 and is not
    // reported. Starting from -1 lets a first area at 0, 0 through.
    const SDL_Rect r{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
    if (r.x == last.x && r.y == last.y && r.w == last.w && r.h == last.h) return;
    last = r;
    SDL_SetTextInputRect(&last);
  };
  tctx.text_font = ctx.fonts ? ctx.fonts->text : nullptr;
  tctx.italic_font = ctx.fonts ? ctx.fonts->italic : nullptr;
  tctx.mono_font = ctx.fonts ? ctx.fonts->mono : nullptr;
  tctx.highlight = ctx.colours.accent;
  const PreviewTextures textures = preview_textures_of(ctx.uploads);
  // Holds textures by reference, so that local has to stay in scope until show_editor_tabs
  // returns.
  tctx.previews.show_image_tab = [&textures](EditorTabs& t, EditorTab& tab) { show_image_tab(t, tab, textures); };
  tctx.previews.show_other_tab = [](EditorTabs& t, EditorTab& tab) { show_other_tab(t, tab); };
  tctx.previews.show_watermark = [&textures](EditorTabs&) {
    WatermarkSource source;
    source.pixels = [](int side) { return letter_cut_out(render_logo_mark(side).pixels); };
    show_editor_watermark(textures, source);
  };
  MarkdownPreviewContext preview_ctx{textures, ctx.colours.selection_fill, app.waker, kDejaVuSansPath,
                                     panes.preview};
  preview_ctx.pane = true;
  preview_ctx.open_url = [&app](const std::string& url) { open_address_with_desktop(app, url); };
  tctx.previews.show_preview_windows = [&preview_ctx](EditorTabs& t) {
    show_markdown_preview_windows(t, preview_ctx);
  };
  tctx.features = refactor_feature_hooks(view_ctx.settings);
  show_editor_tabs(tabs, tctx);
  // ImGui wants EndChild after BeginChild whatever BeginChild returned.
  ImGui::EndChild();
  return true;
}

}  // namespace mossvane

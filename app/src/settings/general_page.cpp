/*
 * Draws the General settings page inside an ImGui frame, from vexil size through theme, typography
 * and avatar privacy to portraits. Most controls edit the Settings record handed in. The theme
 * section works differently: it reads ctx.theme and acts through select_theme and
 * create_theme_from_current, after which the page copies the stored theme back into its record.
 * What outlives a frame, such as a half-typed theme name, is kept in SettingsWindowState.
 */
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "net/avatar_address.hpp"
#include "settings/portrait_choice.hpp"
#include "settings/settings_parts.hpp"
#include "settings/settings_view.hpp"
#include "theme/theme_choice.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr Rgba kThemeStatusColour = rgb(220, 120, 80);

// A row of selectable chips, one per theme, wrapping. The click is a
// copied slug, applied after the row.
std::optional<std::string> theme_choice_row(const std::vector<ThemeSpec>& themes, const std::string& active) {
  std::optional<std::string> clicked;
  bool first = true;
  for (const ThemeSpec& theme : themes) {
    const ImVec2 size = ImGui::CalcTextSize(theme.label.c_str());
    wrap_item(size.x, first);
    // The slug scopes the ImGui id, so two themes with the same label stay separate items.
    ImGui::PushID(theme.slug.c_str());
    // The explicit size keeps the chip as wide as its label; a Selectable of zero width would
    // stretch over the rest of the row and leave no room for the next chip.
    if (ImGui::Selectable(theme.label.c_str(), ascii_iequal(theme.slug, active), 0, size))
      clicked = theme.slug;
    hand_cursor_when_hovered();
    probe_last_item("theme:" + theme.slug);
    ImGui::PopID();
  }
  return clicked;
}

void show_portrait_buttons(const SettingsViewContext& ctx) {
  weak_text("Custom operator and agent portraits for the vexil wells.");
  // Read once, because starting a choice may change the flag between the two tests, and
  // BeginDisabled must be matched by exactly one EndDisabled.
  const bool busy = ctx.state.portrait_busy;
  if (busy) ImGui::BeginDisabled();
  if (ImGui::Button("Set agent portrait")) start_portrait_choice(ctx.state, ctx.jobs, "agent");
  probe_last_item("Set agent portrait");
  ImGui::SameLine();
  if (ImGui::Button("Set operator portrait")) start_portrait_choice(ctx.state, ctx.jobs, "operator");
  probe_last_item("Set operator portrait");
  if (busy) ImGui::EndDisabled();
  ImGui::SameLine();
  // Drawn outside the disabled stretch, so it still answers clicks while portrait_busy is set.
  if (ImGui::Button("Clear portraits")) clear_portraits(ctx.state);
  probe_last_item("Clear portraits");
}

}  // namespace

void show_theme_section(const SettingsViewContext& ctx) {
  const ThemeSelection& theme = ctx.theme;
  settings_rows([&] {
    if (auto picked = theme_choice_row(theme.registry.themes, theme.active.slug))
      select_theme(theme, *picked);
    settings_space(4);

    const ThemeSpec& active = theme.active;
    const auto path = theme_file_path(theme.registry, active.slug);
    // The tooltip shows the full path; the line itself shortens to the file name if that is valid
    // UTF-8, so /a/themes/dusk.json reads dusk.json. Otherwise the line keeps the sanitized full
    // path or the placeholder.
    const std::string path_text = path ? utf8_sanitize(path->string()) : "(no themes directory)";
    std::string shown = path_text;
    if (path && path->has_filename() && utf8_is_valid(path->filename().string()))
      shown = path->filename().string();
    ImGui::TextUnformatted(("Active: " + active.label + " \xC2\xB7 " + shown).c_str());
    probe_last_item("theme_active_line");
    if (ImGui::IsItemHovered()) {
      show_tooltip("%s\nSaved as `%s`", path_text.c_str(), active.slug.c_str());
    }
    const std::optional<std::string> status = theme.notice;
    if (status) coloured_text(*status, kThemeStatusColour);
    settings_space(2);

    SettingsWindowState& state = ctx.state;
    const bool builtin = is_builtin_theme_slug(active.slug);
    // An engaged optional means the name editor is open, even when the text in it is empty.
    if (state.new_theme_name) {
      ImGui::TextUnformatted("Name your new theme:");
      char buffer[256] = {};
      const std::size_t n = std::min(state.new_theme_name->size(), sizeof(buffer) - 1);
      std::copy_n(state.new_theme_name->data(), n, buffer);
      ImGui::SetNextItemWidth(200);
      ImGui::InputTextWithHint("##new_theme_name", "e.g. Sunset, Midnight, Solarized", buffer,
                               sizeof(buffer));
      probe_last_item("new_theme_name");
      // Enter makes the field give up focus, but so does a click elsewhere; the key test tells
      // them apart. IsItemDeactivated looks at the last item, so this has to stay ahead of the
      // Create button.
      const bool entered =
          ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
      ImGui::SameLine();
      const bool create = ImGui::Button("Create") || entered;
      probe_last_item("Create");
      ImGui::SameLine();
      const bool cancel = ImGui::Button("Cancel");
      probe_last_item("Cancel");
      // The buffer lives for one frame, so the typed text is stored back here. Cancel resets the
      // name instead, and the test below then finds nothing to create.
      if (cancel) {
        state.new_theme_name.reset();
      } else {
        state.new_theme_name = std::string(buffer);
      }
      if (create && state.new_theme_name) {
        const std::string name = *state.new_theme_name;
        state.new_theme_name.reset();
        create_theme_from_current(theme, name);
      }
    } else {
      weak_text(builtin
                    ? "Built-in themes are read-only. Make your own to customize it with the agent."
                    : "Restyle this theme with the agent \xE2\x80\x94 just describe the look you want and "
                      "watch it change live.");
      bool first = true;
      wrap_item(button_width(glyph_text(0xE1CA) + "  New theme from current"), first);
      // Filling the name is what opens the editor, on the next frame and with this text already in
      // it.
      if (icon_button(0xE1CA, "New theme from current")) state.new_theme_name = "My theme";
      if (!builtin) {
        wrap_item(button_width(glyph_text(0xE6A2) + "  Modify with AI"), first);
        if (icon_button(0xE6A2, "Modify with AI"))
          hand_prompt_to_agent(state, ctx.requests, restyle_prompt(active.label));
      }
      if (path) {
        wrap_item(button_width(glyph_text(0xE1BC) + "  Open in editor"), first);
        if (icon_button(0xE1BC, "Open in editor")) {
          ctx.requests.open_theme_file = *path;
          state.open = false;
        }
      }
    }
    if (status) {
      // The severity is read from the wording: a notice containing either phrase counts as a
      // warning, so rewording those messages changes their colour.
      const bool warning =
          status->find("isn't a valid") != std::string::npos || status->find("Couldn't") != std::string::npos;
      coloured_text(*status, warning ? kNeedsInputAmber : widget_colours().weak_text);
    }
  });
}

void show_general_page(const SettingsViewContext& ctx, Settings& s) {
  settings_page_title("General");
  settings_section("Vexil", [&] {
    settings_rows([&] {
      bool changed = false;
      setting_row("Size", "How much room the call screen takes at the top of the agent panel.", [&] {
        return segmented_choice<VexilSize>("vexil_size", s.vexil_size,
                                           {{VexilSize::Full, "Full"}, {VexilSize::Compact, "Compact"}},
                                           changed);
      });
      setting_row("Hide vexil",
                  "Same as the handle at the top of the vexil. Unhiding restores the size above.", [&] {
                    return settings_checkbox("hide_vexil", s.vexil_collapsed,
                                             "Same as the handle at the top of the vexil");
                  });
    });
  });
  settings_section("Theme", [&] { show_theme_section(ctx); });
  // Theme picks bypass s, since the section above receives only ctx. Without this copy s would
  // hold the theme from before a pick.
  if (ctx.settings) s.theme = ctx.settings->snapshot()->theme;
  settings_section("Appearance", [&] {
    settings_rows([&] {
      setting_row("Mute vexil audio", {}, [&] { return settings_checkbox("mute_vexil", s.vexil_muted); });
      setting_row("Reduced visual effects", "Freeze vexil grain and drop CRT hatch plus theme scanlines.",
                  [&] { return settings_checkbox("reduced_effects", s.reduced_effects); });
    });
  });
  settings_section("AI chat typography", [&] {
    settings_rows([&] {
      bool changed = false;
      setting_row("Font", "Code spans and tool output stay monospace.", [&] {
        return segmented_choice<ChatFont>("chat_font", s.chat_font,
                                          {{ChatFont::Sans, "Sans"}, {ChatFont::Monospace, "Monospace"}},
                                          changed);
      });
      setting_row("Size", {}, [&] {
        float v = s.chat_font_size;
        ImGui::SetNextItemWidth(180);
        if (!ImGui::SliderFloat("##chat_font_size", &v, 10.0f, 18.0f, "%.1f pt")) return false;
        // Snaps to half points first: 13.3 doubles to 26.6, rounds to 27 and goes into
        // sanitize_chat_font_size as 13.5.
        s.chat_font_size = sanitize_chat_font_size(std::round(v * 2.0f) / 2.0f);
        return true;
      });
    });
  });
  settings_section("Privacy", [&] {
    settings_rows([&] {
      setting_row("Commit-author avatars",
                  std::string("Off by default. When on, Source Control fetches ") +
                      std::string(kCommitAvatarService) +
                      " portraits \xE2\x80\x94 a third-party network call.",
                  [&] { return settings_checkbox("commit_avatars", s.show_commit_avatars); });
      setting_row("Avatar service address",
                  "Where the portraits come from; only an https address is asked for them.", [&] {
                    ImGui::SetNextItemWidth(std::clamp(setting_control_room(), 80.0f, 260.0f));
                    // ImGui edits the string's own storage; the size is capacity plus one for the
                    // terminator, and the resize callback receives the string so that longer text
                    // can grow it.
                    const bool changed = ImGui::InputTextWithHint(
                        "##commit_avatar_base_url", "https://www.gravatar.com", s.commit_avatar_base_url.data(),
                        s.commit_avatar_base_url.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                        resize_string, &s.commit_avatar_base_url);
                    probe_last_item("commit_avatar_base_url");
                    // Only a warning: the text is kept as typed, and the test runs again each
                    // frame, so a half-typed address shows the line until it passes.
                    if (!is_https_address(s.commit_avatar_base_url)) {
                      coloured_text("Not an https address: no portraits are fetched.", kNeedsInputAmber);
                      probe_last_item("avatar address warning");
                    }
                    return changed;
                  });
    });
  });
  settings_section("Vexil portraits", [&] { show_portrait_buttons(ctx); });
}

}  // namespace mossvane

/*
 * Draws the detail pane of the chosen capabilities section: a skill, an MCP server, the secrets or
 * the workspace envelope. show_capability_detail picks the section's function, which looks up
 * selected_id anew each frame, so a selection that no longer matches falls back to a hint or is
 * left out. MCP and secret buttons mostly just fill in a CapabilityRequests for the caller to run
 * after drawing. Two acts happen on the spot: sharing a skill with the team and cancelling a
 * browser sign-in. The pane_ helpers keep ImGui's style and font changes paired.
 */
#include <imgui.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "skills_tab/capabilities_view.hpp"
#include "theme/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Green is live or succeeded, red is failed, amber is a skill's level or something waiting on the
// user, and idle is a server that is enabled but not live.
constexpr Rgba kPaneGreen{63, 174, 90, 255};
constexpr Rgba kPaneRed{255, 107, 107, 255};
constexpr Rgba kPaneAmber{255, 180, 84, 255};
constexpr Rgba kPaneIdle{216, 162, 0, 255};

// Wrapped text in the weak colour. Here too "%s" keeps percent signs in outside text from being
// read as a format.
void pane_weak(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

void pane_strong(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

void pane_heading(const std::string& text) {
  // The scale belongs to the window, not to one item, so without the reset everything drawn later
  // in the pane would be a quarter larger.
  ImGui::SetWindowFontScale(1.25f);
  pane_strong(text);
  ImGui::SetWindowFontScale(1.0f);
}

// A heading with a control `control_width` wide at its row's right end,
// drawn next: the heading is cut short before it in a narrow pane.
void pane_heading_before(const std::string& text, float control_width) {
  // Set before the text is measured, so the cut is worked out at the heading's real size, and
  // reset before the control, whose width callers measure at normal size.
  ImGui::SetWindowFontScale(1.25f);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  text_before_control(text, control_width);
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  probe_last_item(text);
}

void pane_coloured(const std::string& text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

// A status without text draws nothing and takes up no row.
void pane_status(const StatusLine& status) {
  if (status.text) pane_coloured(*status.text, status.ok ? kPaneGreen : kPaneRed);
}

void pane_mono(const std::string& text) {
  // The mono font may be absent, in which case the current font is used; the pop has to make the
  // same test or the font stack would go out of balance.
  if (widget_fonts().mono) ImGui::PushFont(widget_fonts().mono);
  ImGui::TextWrapped("%s", text.c_str());
  if (widget_fonts().mono) ImGui::PopFont();
  probe_last_item(text);
}

void pane_rule() {
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 4));
}

// True only in the frame of a click, and never while disabled. Unlike the wizard's button, it
// hands the probe the whole label, including any "##" part.
bool pane_button(const std::string& label, bool enabled = true, const char* hover = nullptr) {
  if (!enabled) ImGui::BeginDisabled();
  // A pane narrower than the label cuts it, whole on hover.
  const bool clicked = fitted_button_in_row(label, hover, true);
  probe_last_item(label);
  if (!enabled) ImGui::EndDisabled();
  return clicked;
}

// Label on the left, value at the right end, bar below. The value's width is measured first so
// that a long label is cut before it. The bar's fraction is held to 0 to 1, while the printed
// value is left as given: 1.2 fills the bar and no more.
void show_stat_bar(const std::string& label, const std::string& value, float fraction) {
  text_before_control(label, ImGui::CalcTextSize(value.c_str()).x);
  ImGui::TextUnformatted(value.c_str());
  probe_last_item(fmt::format("{} {}", label, value));
  // A selection stroke with zero alpha would be invisible, so the accent colour fills the bar in
  // that case.
  const ChromeColours& c = widget_colours();
  (void)progress_bar(c.selection_stroke.a != 0 ? c.selection_stroke : c.accent, std::clamp(fraction, 0.0f, 1.0f),
                     6.0f);
  ImGui::Dummy(ImVec2(0, 6));
}

// Gives an empty string when the file cannot be opened, so callers cannot tell that from an empty
// file. Binary mode keeps line ends as they are on disk.
std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // The copy goes through the stream buffer and does not touch the state of `in`, so this test
  // tells whether the file was opened.
  return in ? out.str() : std::string();
}

MarkdownState& skill_markdown() {
  // One state for all skills, made on first use and kept until the program ends; the caller's id
  // hash tells the bodies apart.
  static MarkdownState state;
  return state;
}

}  // namespace

// Fixed advice, drawn both at the top of the MCP pane and in the wizard when the source or goal
// mentions browser automation.
void show_browser_workflow_card() {
  static const char* const kItems[] = {
      "Preview untrusted skills/plugins first. Use SkillPreview for SKILL.md sources; for MCP servers, run McpProbe "
      "to list tools before McpAdd persists anything.",
      "Prefer the local Rustwright MCP server for app testing (native Rust CDP engine, Chromium-only). Typical stdio "
      "shape: name=browser, command=npx, args=[-y, rustwright-mcp], with RUSTWRIGHT_CHROMIUM pointing at "
      "Chrome/Chromium when needed. Playwright MCP remains a fallback if Rustwright is unavailable.",
      "Keep credentials out of the repo. Store secrets in the Capabilities > Secrets section and reference them "
      "from MCP env/header values as ${secret:NAME} or ${env:VAR}.",
      "Pair with local dev servers deliberately. Start the app/site with Bash run_in_background, wait for the "
      "port/URL to be ready, then have the browser MCP navigate to that URL; stop both the dev server and MCP "
      "server when done.",
      "Return evidence through the agent conversation. Prefer browser MCP tools that return text, accessibility "
      "snapshots, console logs, or screenshot file paths under the workspace; if a tool returns image content, "
      "summarize it and attach/save the screenshot for the operator when visual proof matters.",
      "Do not depend on the parked Extensions panel. The supported path is Capabilities > MCP/Skills/Secrets plus "
      "agent tools (McpProbe, McpAdd, McpList, McpEnable/Disable/Remove)."};
  framed_group(widget_colours().card, 6.0f, 8.0f, [] {
  pane_strong("Browser automation workflow");
  pane_weak("Use existing MCP/skill/plugin tooling for local browser control; the parked Extensions panel is not "
            "required.");
  ImGui::Dummy(ImVec2(0, 6));
  // The bound must equal the number of entries in kItems: a larger one reads past the array, a
  // smaller one hides the last entries.
  for (int i = 0; i < 6; ++i) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(Rgba{90, 209, 230, 255}));
    ImGui::Text("%d.", i + 1);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextWrapped("%s", kItems[i]);
  }
  });
  probe_last_item("Browser automation workflow card");
}

// Shows the selected skill's header, share button, figures and SKILL.md text. Nothing here goes
// through CapabilityRequests; sharing runs during the draw.
void show_skill_detail(SkillsTabState& state, const std::optional<std::filesystem::path>& workspace) {
  // Points into state.skills, so it holds only while that list is unchanged. Nothing reads it
  // after the share button has called forget_snapshot().
  const Skill* skill = nullptr;
  if (state.selected_id) {
    for (const Skill& s : state.skills) {
      if (skill_row_id(s) == *state.selected_id) {
        skill = &s;
        break;
      }
    }
  }
  if (!skill) {
    show_centered_hint("Select a skill from the left to inspect it.");
    return;
  }
  // A copy of the key, used for the body cache, the statistics and the markdown hash, so all three
  // speak of the same skill for the whole frame.
  const std::string id = *state.selected_id;
  // Read once per selection; "Reload" forgets it.
  if (!state.skill_body_cache || state.skill_body_cache->first != id)
    state.skill_body_cache.emplace(id, extract_skill_body(read_text_file(skill->skill_md_path)));
  const SkillStat stat = skill_stat_for(state.skill_stats, id);
  const float strength = skill_strength(stat, 0);
  ImGui::Dummy(ImVec2(0, 4));
  // Made before the heading, because the heading needs the level's width to know where to stop.
  const std::string level = fmt::format("Lv {}", skill_level(strength));
  pane_heading_before(skill->name, ImGui::CalcTextSize(level.c_str()).x);
  pane_coloured(level, kPaneAmber);
  if (!skill->description.empty()) pane_weak(skill->description);
  if (skill->from_team) {
    ImGui::Dummy(ImVec2(0, 4));
    pane_strong("TEAM \xE2\x80\x94 loaded from the shared team brain");
  } else {
    std::string label;
    utf8_append(label, U'\uE68E');
    label += "  Share with team";
    // Without a folder the button is disabled and cannot report a click; the second test of
    // `workspace` still guards the dereference inside.
    if (pane_button(label, workspace.has_value(),
                    "Copy this skill into .mossvane-team/skills/ so teammates load it after they pull.") &&
        workspace) {
      Result<std::string> shared = stage_skill_for_team(*workspace, skill->slug);
      if (shared) {
        state.share_status = {true, fmt::format("Shared {} to the team brain. Pull on other machines to load it.",
                                                *shared)};
        // The shared copy changes what is on disk, so the loaded lists are dropped. After a
        // failure they are kept and only the message changes.
        state.forget_snapshot();
      } else {
        state.share_status = {false, shared.error().message};
      }
    }
  }
  // Drawn after the button, so the result of a click shows in the same frame.
  pane_status(state.share_status);
  ImGui::Dummy(ImVec2(0, 8));
  // Strength is a fraction from which both forms come: 0.42 prints as "42%" and fills 42
  // hundredths of the bar.
  show_stat_bar("Usefulness", fmt::format("{:.0f}%", strength * 100.0f), strength);
  // With 30 of 120 points the bar is a quarter full. A target of zero gives an empty bar rather
  // than a division by zero.
  show_stat_bar("XP", fmt::format("{} / {}", stat.xp, stat.xp_to_next),
                stat.xp_to_next == 0 ? 0.0f : static_cast<float>(stat.xp) / static_cast<float>(stat.xp_to_next));
  // The text puts the counts beside the rate: a reliability of 0.8 with 8 completions in 10
  // attempts reads "80% (8/10)".
  show_stat_bar("Reliability",
                fmt::format("{:.0f}% ({}/{})", stat.reliability * 100.0f, stat.completions, stat.attempts),
                stat.reliability);
  pane_weak(fmt::format("Used {}\xC3\x97", stat.usage_count));
  pane_rule();
  pane_strong("SKILL.md");
  ImGui::Dummy(ImVec2(0, 2));
  // The cache was filled for this id above, so the optional holds a value here, and a reference
  // avoids copying the whole text every frame.
  const std::string& body = state.skill_body_cache->second;
  if (is_blank_text(body)) {
    pane_weak("(empty)");
  } else {
    // The id's hash goes along with the shared markdown state, so that one skill's body is not
    // taken for another's.
    show_markdown_body(skill_markdown(), body, std::hash<std::string>{}(id), nullptr);
    probe_last_item("Skill body");
  }
}

// Shows the selected secret, if any, and below it the form to add or replace one. Stored values
// never reach this function: it has just the names, and the value being typed.
void show_secrets_detail(SkillsTabState& state, CapabilityRequests& requests) {
  // Affects the wording alone; requests are the same for either store.
  const bool keychain = state.secret_store == SecretStoreKind::Keychain;
  ImGui::Dummy(ImVec2(0, 4));
  pane_weak(keychain ? "Stored in your OS keychain (same path as account keys). Reference one from a server's env "
                       "as \"${secret:NAME}\" so the value never lands in mcp.json."
                     : "Stored in the local secrets file (account-secrets.enc in the configuration folder; the OS "
                       "keychain is not available). Reference one from a server's env as \"${secret:NAME}\" so the "
                       "value never lands in mcp.json.");
  ImGui::Dummy(ImVec2(0, 8));
  // The selection is shared with the other sections, so it may name a skill or a secret already
  // removed. This block appears only when it is a known secret name.
  if (state.selected_id &&
      std::find(state.secret_names.begin(), state.secret_names.end(), *state.selected_id) !=
          state.secret_names.end()) {
    const std::string name = *state.selected_id;
    pane_heading_before(name, button_width("Remove"));
    // The request carries no value, as the name is enough for a removal. It waits while another
    // secret request is running.
    if (pane_button("Remove##secret", !state.secret_request_running))
      requests.secret_action = SecretAction{SecretAction::Kind::Remove, name, {}};
    pane_weak(keychain ? "Value hidden \xC2\xB7 stored in your OS keychain"
                       : "Value hidden \xC2\xB7 stored in the local secrets file");
    pane_weak(referenced_by_line(state.mcp_servers, name));
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
  }
  ImGui::Dummy(ImVec2(0, 4));
  pane_strong("Add or replace a secret");
  ImGui::SetNextItemWidth(160.0f);
  ImGui::InputTextWithHint("##secret_name", "name", state.secret_name_input.data(), state.secret_name_input.capacity() + 1,
                           ImGuiInputTextFlags_CallbackResize, resize_string, &state.secret_name_input);
  probe_last_item("Secret name");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(180.0f);
  // The password flag masks the characters on screen; the string itself holds them as typed.
  ImGui::InputTextWithHint("##secret_value", "value", state.secret_value_input.data(),
                           state.secret_value_input.capacity() + 1,
                           ImGuiInputTextFlags_Password | ImGuiInputTextFlags_CallbackResize, resize_string,
                           &state.secret_value_input);
  probe_last_item("Secret value");
  ImGui::SameLine();
  // The name is saved without its outer spaces, so " API " becomes "API" and a name of spaces
  // leaves Save disabled. The value is taken exactly as typed, since spaces may belong to it.
  const std::string trimmed(trim_unicode(state.secret_name_input));
  if (pane_button("Save##secret", !trimmed.empty() && !state.secret_value_input.empty() &&
                                      !state.secret_request_running)) {
    requests.secret_action = SecretAction{SecretAction::Kind::Save, trimmed, std::move(state.secret_value_input)};
    // A moved-from string has no specified content, so this is what empties the field. The name is
    // left in its own field.
    state.secret_value_input.clear();
  }
  if (state.secret_request_running) pane_weak("Saving\xE2\x80\xA6");
  // Secret results arrive in mcp_status, the line the MCP pane prints too.
  pane_status(state.mcp_status);
}

// Shows one server: its state, action buttons, any pending sign-in or trust question, its launch
// detail and its tools. The browser card comes first, even with no server selected.
void show_mcp_detail(SkillsTabState& state, CapabilityRequests& requests) {
  show_browser_workflow_card();
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 4));
  if (!state.selected_id) {
    show_centered_hint("Select an MCP server, or use \xE2\x80\x9C+ Add capability\xE2\x80\x9D to connect one.");
    return;
  }
  const auto row_it = std::find_if(state.mcp_rows.begin(), state.mcp_rows.end(),
                                   [&](const McpRuntimeRow& r) { return r.name == *state.selected_id; });
  if (row_it == state.mcp_rows.end()) {
    show_centered_hint("Select an MCP server from the left.");
    return;
  }
  // Copied, so the rest of the pane does not depend on the list staying as it is.
  const McpRuntimeRow row = *row_it;
  const auto config_it = std::find_if(state.mcp_servers.begin(), state.mcp_servers.end(),
                                      [&](const McpServerConfig& c) { return c.name == row.name; });
  // A row can exist without a matching configuration. The pointer is then null, and the HTTP note
  // and the tool list are left out.
  const McpServerConfig* config = config_it == state.mcp_servers.end() ? nullptr : &*config_it;
  // Tests count first because at() throws for a missing name; a server not in the map counts as
  // having no token.
  const bool token = state.mcp_token_present.count(row.name) && state.mcp_token_present.at(row.name);
  ImGui::Dummy(ImVec2(0, 4));
  // Noted before Dummy moves the cursor. The centre lies 7 units in from the corner of a 14 unit
  // square, and radius 5 leaves 2 around it.
  const ImVec2 dot = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(14, 14));
  // Live is tested before enabled, so a running server is green whatever its enabled flag says.
  ImGui::GetWindowDrawList()->AddCircleFilled(
      ImVec2(dot.x + 7, dot.y + 7), 5.0f,
      im_colour(row.live ? kPaneGreen : row.enabled ? kPaneIdle : widget_colours().weak_text));
  ImGui::SameLine();
  pane_heading(row.name);
  const std::vector<McpButton> buttons = mcp_action_buttons(row, config, token);
  const bool busy = state.mcp_request_running;
  for (McpButton button : buttons) {
    ImGui::SameLine();
    // The three sign-in buttons wait on a pending sign-in, the others on a running MCP request, so
    // Remove is greyed out during a request while Connect is not.
    const bool sign_in = button == McpButton::SignOut || button == McpButton::Reconnect ||
                         button == McpButton::Connect;
    const char* hover = nullptr;
    // Buttons whose meaning is plain from the label keep a null hover.
    switch (button) {
      case McpButton::RefreshTools:
        hover = "Re-fetch the remote tool list. HTTP servers have no local process to start.";
        break;
      case McpButton::Start:
        hover = "Launch this server now. Otherwise it starts on the first tool call.";
        break;
      case McpButton::SignOut:
        hover = "Forget the stored MCP token for this server.";
        break;
      case McpButton::Reconnect:
      case McpButton::Connect:
        hover = "Open the browser and replace the stored token. Finish on Mossvane's Signed in page \xE2\x80\x94 "
                "logging in on the service's own web site is not enough.";
        break;
      default:
        break;
    }
    if (!pane_button(mcp_button_label(button), sign_in ? !state.mcp_sign_in_pending : !busy, hover)) continue;
    // Two buttons may lead to one request. Refresh tools and Start both ask for a start, and
    // Enable and Disable both ask for a toggle, which carries just the name and not the wanted
    // state.
    switch (button) {
      case McpButton::Remove:
        requests.mcp_action = McpServerAction{McpServerAction::Kind::Remove, row.name};
        break;
      case McpButton::Disable:
      case McpButton::Enable:
        requests.mcp_action = McpServerAction{McpServerAction::Kind::ToggleEnabled, row.name};
        break;
      case McpButton::Stop:
        requests.mcp_stop_request = row.name;
        break;
      case McpButton::RefreshTools:
      case McpButton::Start:
        requests.mcp_start_request = row.name;
        break;
      case McpButton::SignOut:
        requests.mcp_action = McpServerAction{McpServerAction::Kind::SignOut, row.name};
        break;
      case McpButton::Reconnect:
      case McpButton::Connect:
        requests.mcp_action = McpServerAction{McpServerAction::Kind::Connect, row.name};
        break;
    }
  }
  std::string status = mcp_status_line(row, state.mcp_memory);
  // Warns beforehand that Start will bring up the trust question instead of launching at once.
  if (std::find(state.mcp_untrusted.begin(), state.mcp_untrusted.end(), row.name) != state.mcp_untrusted.end())
    status += " \xC2\xB7 not trusted yet \xE2\x80\x94 Start asks first";
  pane_weak(status);
  // Token lines make sense just for HTTP servers, and telling them apart needs the configuration.
  if (config && is_http_mcp_server(*config)) {
    pane_weak(token ? "token stored \xC2\xB7 Reconnect if tools say the session expired"
                    : "sign-in required - Connect / Sign in to authenticate");
  }
  // This flag names no server, so the notice appears under whichever server is selected.
  if (state.mcp_sign_in_pending) {
    pane_coloured("Waiting for browser sign-in\xE2\x80\xA6", kPaneAmber);
    ImGui::SameLine();
    // The cancel flag may be null, in which case a click does nothing. Setting it only asks the
    // waiting side to stop; the notice stays until the pending flag is cleared elsewhere.
    if (pane_button("Cancel##sign_in", true, "Stop waiting for the browser callback.") && state.sign_in_cancel)
      state.sign_in_cancel->store(true);
    pane_weak("Finish until a Mossvane page says \"Signed in.\" Signing into the provider's website alone does not "
              "complete Connect.");
  }
  // The question shows only beside the server it is about. Selecting another server hides it
  // without answering it.
  if (state.trust_question && state.trust_question->server == row.name) {
    const McpTrustQuestion& q = *state.trust_question;
    ImGui::Dummy(ImVec2(0, 4));
    pane_coloured(fmt::format("Trust {} and let it run on this machine?", q.server), kPaneAmber);
    // The command and the names of its environment variables are shown before the buttons, so the
    // user sees what would run. Only names are listed, not values.
    pane_mono(q.launch.empty() ? "(no command)" : q.launch);
    pane_weak(q.env_names.empty() ? std::string("No environment variables.")
                                  : fmt::format("Environment: {}", fmt::join(q.env_names, ", ")));
    // then_enable changes just the label here; either way the answer is a plain yes for the caller
    // to act on.
    if (pane_button(q.then_enable ? "Trust and enable" : "Trust and start")) requests.trust_answer_yes = true;
    ImGui::SameLine();
    if (pane_button("Don't trust")) requests.trust_answer_no = true;
  }
  pane_status(state.mcp_status);
  ImGui::Dummy(ImVec2(0, 8));
  pane_strong("Launch");
  if (!row.detail.empty()) pane_mono(row.detail);
  pane_rule();
  // The count comes from the runtime row but the list from the configuration, so a number can
  // stand here with no tools under it.
  pane_strong(fmt::format("Tools ({})", row.tool_count));
  if (!config) return;
  if (config->tools.empty()) {
    pane_weak("No cached tools yet \xE2\x80\x94 Start the server to populate them.");
    return;
  }
  for (const CachedMcpTool& tool : config->tools) {
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::TextUnformatted(tool.name.c_str());
    probe_last_item(fmt::format("Tool {}", tool.name));
    if (!tool.description.empty()) pane_weak(tool.description);
  }
}

// Takes the state as const and gets no requests, so nothing in this pane can change the workspace.
void show_envelope_detail(const SkillsTabState& state) {
  // An empty label is replaced for display only; nothing is written back to the state.
  const std::string permission = state.permission_label.empty() ? "Accept edits" : state.permission_label;
  const std::string sandbox = state.sandbox_label.empty() ? "Advisory" : state.sandbox_label;
  ImGui::Dummy(ImVec2(0, 4));
  pane_weak("Read-only review of what this workspace can do: hooks, sandbox, and permission mode. Change them in "
            "Settings or .mossvane/hooks.json.");
  ImGui::Dummy(ImVec2(0, 10));
  pane_strong("Posture");
  ImGui::TextUnformatted(fmt::format("Permission  {}    \xC2\xB7    Sandbox  {}", permission, sandbox).c_str());
  probe_last_item("Posture line");
  ImGui::Dummy(ImVec2(0, 8));
  const auto enabled = std::count_if(state.hook_rows.begin(), state.hook_rows.end(),
                                     [](const HookReviewRow& h) { return h.enabled; });
  // Being allowed is tested first. With 5 hooks, 2 of them enabled and none allowed yet, the line
  // reads "Hooks  2/5 enabled" followed by "waiting for allow". With no hooks and no allowance
  // there is no suffix.
  const char* suffix = state.hooks_allowed        ? "  \xC2\xB7  allowed"
                       : !state.hook_rows.empty() ? "  \xC2\xB7  waiting for allow"
                                                  : "";
  pane_strong(fmt::format("Hooks  {}/{} enabled{}", enabled, state.hook_rows.size(), suffix));
  ImGui::Dummy(ImVec2(0, 6));
  // With nothing selected, the tests below fail and the closing hint is drawn.
  const std::string selected = state.selected_id.value_or("");
  if (selected == "sandbox") {
    pane_heading("Sandbox");
    pane_strong(sandbox);
    pane_weak(
        "Off = no extra isolation. Advisory = string-level network deny. Os = bubblewrap: writes only in the "
        "workspace and granted folders, no network.");
  } else if (selected == "permission") {
    pane_heading("Permission mode");
    pane_strong(permission);
    pane_weak("Plan is read-only. Accept edits applies file mutations. Full access skips remaining approval cards.");
  } else if (selected.rfind("hook-", 0) == 0) {
    // The branch matches "hook-" at the very start of the id only, as rfind is limited to position
    // 0. An id with no matching row draws nothing more.
    for (const HookReviewRow& hook : state.hook_rows) {
      if (hook.id != selected) continue;
      pane_heading(hook.label);
      pane_weak(fmt::format("{}  \xC2\xB7  {}", hook.event, hook.enabled ? "enabled" : "disabled"));
      ImGui::Dummy(ImVec2(0, 6));
      pane_mono(hook.command);
    }
  } else {
    pane_weak("Select hooks, sandbox, or permission mode in the rail.");
  }
}

// Sends the frame to one section's function. Only the MCP and secrets panes get the requests
// object, and only the skill pane needs the workspace.
void show_capability_detail(SkillsTabState& state, CapabilityRequests& requests,
                            const std::optional<std::filesystem::path>& workspace) {
  // There is no default branch, so a section number outside the enumerators leaves the pane empty.
  switch (static_cast<CapabilitiesSection>(state.section)) {
    case CapabilitiesSection::Skills:
      show_skill_detail(state, workspace);
      break;
    case CapabilitiesSection::Mcp:
      show_mcp_detail(state, requests);
      break;
    case CapabilitiesSection::Secrets:
      show_secrets_detail(state, requests);
      break;
    case CapabilitiesSection::Envelope:
      show_envelope_detail(state);
      break;
  }
}

}  // namespace mossvane

/*
 * Draws the capabilities page each frame and, while one is requested, the floating wizard that
 * previews and installs a skill. The page first brings the skill snapshot and the MCP rows up to
 * date, then draws the wizard window, the title row and the detail pane from that state. MCP and
 * secret actions chosen in the pane are gathered in a CapabilityRequests and run only after the
 * pane is drawn. Running work is seen through flags in SkillsTabState, which also keep the page
 * repainting. The wizard window's place and height live in ImGui storage, so each frame can
 * correct the one before.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "skills_tab/capabilities_view.hpp"
#include "skills_tab/modal_position.hpp"
#include "theme/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Green marks a met check or a success, amber a check that still needs attention, red a failed
// result.
constexpr Rgba kWizardGreen{63, 174, 90, 255};
constexpr Rgba kWizardAmber{216, 162, 0, 255};
constexpr Rgba kWizardRed{255, 107, 107, 255};

void wizard_weak(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  // The text goes through "%s" because TextWrapped takes a format string, and a percent sign in a
  // skill's description would otherwise be read as a conversion.
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

// Without a colour the current text colour stays. Push and pop test the same optional, so the
// style stack is balanced either way.
void wizard_text(const std::string& text, std::optional<Rgba> colour = std::nullopt) {
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, im_colour(*colour));
  ImGui::TextWrapped("%s", text.c_str());
  if (colour) ImGui::PopStyleColor();
  probe_last_item(text);
}

// One numbered step in its own framed group.
template <class Body>
void wizard_group(const char* id, const char* title, Body body) {
  // Widget ids inside the group hang on this fixed id, not on the title, whose number changes when
  // the compatibility step comes or goes.
  ImGui::PushID(id);
  framed_group(widget_colours().panel_fill, ImGui::GetStyle().FrameRounding, 6.0f, [&] {
    if (title) {
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
      ImGui::TextUnformatted(title);
      ImGui::PopStyleColor();
      probe_last_item(title);
    }
    body();
  });
  ImGui::PopID();
  // Outside the frame, so it spaces this group from the next one.
  ImGui::Dummy(ImVec2(0, 8));
}

// Returns true only in the frame of a click. A disabled button cannot be clicked, so callers put
// their preconditions in `enabled` and need no second test.
bool wizard_button(const std::string& label, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label.c_str());
  // The probe gets just the visible part: "Preview skill##preview_skill" becomes "Preview skill".
  // With no "##", find gives npos and the whole label is kept.
  probe_last_item(label.substr(0, label.find("##")));
  if (!enabled) ImGui::EndDisabled();
  return clicked;
}

}  // namespace

// Fills a window the caller has already begun. The title bar may clear *open, and a drag is added
// to *drag_x and *drag_y for the caller to apply, since the window's place is kept there and not
// here.
void show_add_capability_wizard(SkillsTabState& state, const SkillsTabJobs& jobs,
                                const CapabilityServices& services, const std::filesystem::path& workspace,
                                std::string_view provider_id, bool* open, float* drag_x, float* drag_y) {
  const ModalTitleResponse title = draw_modal_title_bar_str("Add a capability", open);
  if (title.dragging) {
    *drag_x += title.drag_delta.x;
    *drag_y += title.drag_delta.y;
  }
  wizard_text(
      "Add an Agent Skill (installable now), or reason about an MCP server, plugin, or hook. Nothing runs "
      "until you preview and confirm.");
  ImGui::Dummy(ImVec2(0, 4));
  // Taken before the field is drawn, so text typed in this frame brings up the detected kind and
  // the compatibility step in the next one. Only its emptiness is used; detection gets the
  // untrimmed text.
  const std::string trimmed(trim_unicode(state.source_text));
  const CapabilityKind kind = detect_capability_kind(state.source_text);
  // The compatibility step shows only once there is a source; the steps
  // after it are numbered as they stand.
  int step = 0;
  // Each call advances the counter before the group's body runs. With a source the titles count 1,
  // 2, 3, 4; without one, guidance is 2 and install is 3.
  auto step_title = [&step](const char* title) { return fmt::format("{} \xC2\xB7 {}", ++step, title); };
  wizard_group("##step1", step_title("Paste a source").c_str(), [&] {
    ImGui::SetNextItemWidth(-1.0f);
    // ImGui edits the string's own buffer: the size passed is the capacity plus the closing null,
    // and resize_string grows the string when typing needs more.
    ImGui::InputTextWithHint(
        "##capability_source",
        "https://\xE2\x80\xA6/SKILL.md, owner/repo, MCP config or command, plugin, or hook notes",
        state.source_text.data(), state.source_text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
        resize_string, &state.source_text);
    probe_last_item("Capability source");
    if (!trimmed.empty())
      wizard_text(fmt::format("Detected: {} \xE2\x80\x94 {}", capability_kind_label(kind),
                              capability_kind_explanation(kind)));
  });
  if (!trimmed.empty()) {
    wizard_group("##step2", step_title("Compatibility").c_str(), [&] {
      // Built before the checkbox below is drawn, so ticking it changes the list and the verdict
      // one frame later.
      const std::vector<CompatItem> items =
          compatibility_checklist(kind, provider_id, state.workspace_trusted);
      for (const CompatItem& item : items) {
        // Dummy moves the cursor, so the corner is noted first. A corner at (100, 200) puts the
        // dot's centre at (106, 206), and radius 4 leaves 2 units free on each side of the 12
        // reserved.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(12, 12));
        ImGui::GetWindowDrawList()->AddCircleFilled(
            ImVec2(at.x + 6, at.y + 6), 4.0f,
            im_colour(item.status == CompatStatus::Ok ? kWizardGreen : kWizardAmber));
        ImGui::SameLine();
        ImGui::TextUnformatted(item.title.c_str());
        ImGui::SameLine();
        wizard_weak(item.detail);
      }
      ImGui::Dummy(ImVec2(0, 2));
      wizard_text(compatibility_verdict(items), compatibility_ready(items) ? kWizardGreen : kWizardAmber);
      ImGui::Checkbox("I trust this workspace and its installed capabilities", &state.workspace_trusted);
      probe_last_item("I trust this workspace and its installed capabilities");
    });
  }
  wizard_group("##step3", step_title("Ask AI for setup guidance").c_str(), [&] {
    // Room for four lines plus the frame padding: with a line height of 16 and a padding of 4 that
    // is 64 + 8 = 72.
    const float rows = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
    ImGui::InputTextMultiline("##capability_goal", state.goal_text.data(), state.goal_text.capacity() + 1,
                              ImVec2(-1.0f, rows), ImGuiInputTextFlags_CallbackResize, resize_string,
                              &state.goal_text);
    probe_last_item("Capability goal");
    // ImGui's multiline field takes no hint text, so the example is drawn separately while the
    // goal is empty.
    if (state.goal_text.empty())
      field_hint(
          "Example: I want Grok to use the GitHub MCP server and a review skill in this "
          "workspace\xE2\x80\xA6",
          im_colour(widget_colours().weak_text));
    wizard_weak(
        "Paste this goal (and the source) into the chat. The agent inspects the source, verifies your "
        "provider can use it, checks requirements, and prepares a safe plan \xE2\x80\x94 previewing any "
        "install before you approve it. For browser automation, ask for the browser workflow below so the "
        "agent pairs MCP tools with any local dev server and returns screenshots/results as evidence.");
    if (mentions_browser_automation(state.source_text, state.goal_text)) {
      ImGui::Dummy(ImVec2(0, 6));
      show_browser_workflow_card();
    }
  });
  // The button only sets this flag; the preview is dropped at the end, once everything that draws
  // it is done.
  bool clear_preview = false;
  wizard_group("##step4", step_title("Preview & install").c_str(), [&] {
    // A preview and an install exclude each other, so neither can start while the other is
    // running.
    const bool idle = !state.preview_running && !state.install_running;
    const std::string label =
        state.preview_running ? "Previewing\xE2\x80\xA6##preview_skill" : "Preview skill##preview_skill";
    if (wizard_button(label, idle && looks_like_skill_source(state.source_text)))
      start_skill_preview(state, jobs, services);
    // Shown for text that is not a skill source. The counter already stands at this step, so with
    // a source present step - 1 is 4 - 1 = 3, the guidance step.
    if (!trimmed.empty() && !looks_like_skill_source(state.source_text))
      wizard_weak(fmt::format(
          "Direct preview/install here is for Agent Skills (SKILL.md URLs and git repos). For an MCP "
          "server, use step {} \xE2\x80\x94 the agent probes it and adds it to this workspace (McpProbe "
          "\xE2\x86\x92 McpAdd); for hooks, ask the agent to review a .mossvane/hooks.json entry before "
          "enabling it.",
          step - 1));
  });
  if (state.preview) {
    // A copy, because starting an install below hands the whole state to other code while this
    // group still has text to draw.
    const SkillPreview preview = *state.preview;
    wizard_group("##skill_preview", "Skill preview", [&] {
      wizard_text(preview.name);
      wizard_weak(fmt::format("{} \xC2\xB7 {}", preview.slug, preview.source_kind));
      if (!preview.description.empty()) wizard_text(preview.description);
      if (!preview.excerpt.empty()) {
        wizard_weak("Instruction excerpt");
        wizard_text(preview.excerpt);
      }
      const std::string install =
          state.install_running ? "Installing\xE2\x80\xA6##install_skill" : "Install skill##install_skill";
      // Install needs the trust tick as well as an idle installer; the note under the buttons
      // tells the user when the tick is what is lacking.
      if (wizard_button(install, !state.install_running && state.workspace_trusted))
        start_skill_install(state, jobs, services, workspace);
      ImGui::SameLine();
      if (wizard_button("Clear preview", true)) clear_preview = true;
      if (!state.workspace_trusted)
        wizard_weak("Check \"I trust this workspace\" (step 2) to enable install.");
    });
  }
  // The skill pane prints this same status, so a result from either place can show in both.
  if (state.share_status.text) {
    ImGui::Dummy(ImVec2(0, 6));
    wizard_text(*state.share_status.text, state.share_status.ok ? kWizardGreen : kWizardRed);
  }
  if (clear_preview) state.preview.reset();
}

// Draws the whole page for one frame. Without a folder it stops at a short message, and everything
// after that may dereference the workspace.
void show_skills_page(SkillsTabState& state, const SkillsTabJobs& jobs, const CapabilityServices& services,
                      const std::optional<std::filesystem::path>& workspace, std::string_view provider_id) {
  const PerfSpan span("skills.page");
  if (!workspace) {
    ImGui::TextUnformatted("No folder open.");
    probe_last_item("No folder open.");
    return;
  }
  const bool busy = state.preview_running || state.install_running || state.mcp_sign_in_pending ||
                    state.mcp_request_running || state.secret_request_running || state.loading;
  // Progress on these jobs brings no input event, so the page asks for another frame as long as
  // one of them runs.
  if (busy) {
    perf_count("skills_work");
    if (jobs.waker) jobs.waker->request_repaint();
  }
  ensure_skills_loaded(state, jobs, *workspace);
  refresh_mcp_runtime_rows(state, jobs, *workspace, std::chrono::steady_clock::now());
  // One live server is enough to schedule a later repaint, as its row can change while the user
  // does nothing.
  if (std::any_of(state.mcp_rows.begin(), state.mcp_rows.end(),
                  [](const McpRuntimeRow& r) { return r.live; })) {
    perf_count("mcp_monitor");
    if (jobs.waker) jobs.waker->request_repaint_after(1000);
  }
  if (state.add_capability_requested) {
    // The position lasts as long as the program, in the library's memory.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Slots counted from this key: the key itself says a place was saved, +1 and +2 hold x and y,
    // +3 the content height, +5 the screen width. The storage belongs to the window current here,
    // so it is fetched before Begin switches windows.
    const ImGuiID key = ImHashStr("modal_pos", 0, ImHashStr("add_capability_modal"));
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ModalPosition pos = initial_modal_position(screen.x, screen.y);
    if (storage->GetBool(key, false)) pos = {storage->GetFloat(key + 1), storage->GetFloat(key + 2)};
    // The window grows as its steps appear (a pasted source adds three). It
    // sizes itself to what it held last frame, so that height, known before
    // it begins, raises it in the frame it grows to keep its bottom and
    // buttons on screen; taller than the screen, the rest scrolls. The raised
    // place is kept, so a window that shrinks again does not move under the
    // pointer.
    const float held = storage->GetFloat(key + 3, 0.0f);
    bool raised = false;
    if (held > 0) {
      // The stored height leaves out the padding. With 300 held and a padding of 8 the window is
      // 316 high, which is the figure the fit must use.
      const float height = held + 2 * ImGui::GetStyle().WindowPadding.y;
      const ModalPosition fitted =
          fit_modal_on_screen(pos, std::min(height, screen.y - 2 * kModalScreenMargin), screen.y);
      raised = !(fitted == pos);
      pos = fitted;
    }
    // As wide as its steps need, or the window less its margins when that
    // is narrower, standing wholly inside the window.
    const float width = std::max(std::min(540.0f, screen.x - 2 * kModalScreenMargin), 120.0f);
    // It reopens where it was left, but inside the window when the window
    // has narrowed since (its close cross would be off screen); a drag may
    // leave part of it past the edge, as for every modal.
    const bool narrowed = storage->GetFloat(key + 5, screen.x) > screen.x + 0.5f;
    // Written after the comparison, so a change from 1200 to 900 counts as narrowed in one frame
    // only. It is stored only while the wizard shows, so a narrowing while it is closed is noticed
    // on reopening.
    storage->SetFloat(key + 5, screen.x);
    const float right_limit = screen.x - kModalScreenMargin - width;
    // A place dragged past the edge is left alone unless the screen narrowed or no place was saved
    // yet. Setting `raised` gets the corrected x stored below.
    if ((!storage->GetBool(key, false) || narrowed) && pos.x > right_limit) {
      pos.x = std::max(right_limit, kModalScreenMargin);
      raised = true;
    }
    ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y));
    // Equal minimum and maximum widths pin the width, leaving automatic sizing to choose just the
    // height.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0),
                                        ImVec2(width, std::max(120.0f, screen.y - 2 * kModalScreenMargin)));
    bool open = true;
    float dx = 0, dy = 0;
    ImGui::Begin("##add_capability_modal", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
    probe_rect("Add a capability window",
               rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                     ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)));
    show_add_capability_wizard(state, jobs, services, *workspace, provider_id, &open, &dx, &dy);
    // What it held this frame is the height it takes next frame. (The
    // window's own pacer draws that frame although nothing else changed.)
    const ImGuiWindow* self = ImGui::GetCurrentWindow();
    // Must be read after the wizard is drawn and before End, while the cursor range still belongs
    // to this window.
    storage->SetFloat(key + 3, self->DC.CursorMaxPos.y - self->DC.CursorStartPos.y);
    ImGui::End();
    // Saved on the first showing and whenever the place was corrected or dragged; otherwise
    // storage is left as it is.
    if (raised || dx != 0 || dy != 0 || !storage->GetBool(key, false)) {
      pos = drag_modal_position(pos, dx, dy, screen.x, screen.y);
      storage->SetBool(key, true);
      storage->SetFloat(key + 1, pos.x);
      storage->SetFloat(key + 2, pos.y);
    }
    // Stops the drawing from the next frame on. The saved place stays, so the wizard reopens
    // there.
    if (!open) state.add_capability_requested = false;
  }
  // Starts empty each frame, so a click is carried out once.
  CapabilityRequests requests;
  ImGui::Dummy(ImVec2(0, 2));
  static const char* const kTitles[] = {"Skills", "MCP servers", "Secrets", "Envelope"};
  // The trail gives way to Reload at the row's right end.
  const float reload_x = control_start_x(button_width("Reload##skills_page"));
  // Any section number above 3 takes the last title instead of reading past the array.
  text_before(kTitles[std::min<std::size_t>(state.section, 3)], reload_x);
  if (state.selected_id) {
    ImGui::SameLine();
    std::string selected;
    utf8_append(selected, U'\uE13A');
    selected += " " + *state.selected_id;
    text_before(selected, reload_x);
    probe_last_item("Selected capability");
  }
  same_line_at_screen_x(reload_x);
  // Only forgets what was loaded. Loading is checked near the top of the page, so new data is
  // asked for in the next frame at the earliest.
  if (ImGui::SmallButton("Reload##skills_page")) {
    state.forget_snapshot();
    state.skill_body_cache.reset();
  }
  probe_last_item("Reload");
  ImGui::Separator();
  // A child of its own lets the detail scroll while the title row stays put. EndChild must follow
  // whatever BeginChild returns.
  ImGui::BeginChild("##capability_detail", ImVec2(0, 0), false);
  show_capability_detail(state, requests, workspace);
  ImGui::EndChild();
  // Comes after the pane is finished, because carrying out a request may change the lists the pane
  // was drawn from.
  run_capability_requests(state, requests, jobs, services, *workspace);
}

}  // namespace mossvane

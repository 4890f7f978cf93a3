/*
 * Draws the Agents, Safety, Editor, Help, About and Data settings pages, plus the maintenance
 * section that About embeds. Each function runs once per frame inside an open ImGui window and
 * edits the Settings record in place where it is given one. Work that should not hold up drawing,
 * such as the folder picker, goes to ctx.jobs, and actions for the rest of the program are raised
 * as flags in ctx.requests. SettingsWindowState carries what must survive between frames: open
 * confirmations, status lines and loaded lists. The small helpers at the top wrap ImGui items with
 * hover text and probe names.
 */
#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "brain/bundle.hpp"
#include "diagnostics/version_report.hpp"
#include "lsp/catalog.hpp"
#include "platform/native_dialog.hpp"
#include "settings/settings_parts.hpp"
#include "settings/settings_view.hpp"
#include "store/paths.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr Rgba kLightRed = rgb(255, 154, 154);

// Shows a wrapped tooltip for the item submitted just before, so the call has to follow its item
// with no other item between. Empty text shows nothing, which lets callers pass a default. The
// text is drawn by its begin and end pointers, so it needs no terminator and a percent sign in it
// is plain text.
void hover(std::string_view text) {
  if (text.empty() || !ImGui::IsItemHovered()) return;
  // When begin_tooltip returns false no tooltip was opened, so end_tooltip must not run either.
  if (!begin_tooltip()) return;
  // The wrap width follows the font: at a size of 16 the text wraps at 512 pixels.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  end_tooltip();
}

// A checkbox showing the opposite of `stored` (ticked when it is false).
bool inverted_checkbox(const char* label, bool& stored, std::string_view hover_text) {
  // The widget edits a local copy, and stored is written only after a click. With stored false the
  // box starts ticked; unticking it makes shown false and stored true.
  bool shown = !stored;
  if (!labelled_checkbox(label, shown, hover_text)) return false;
  stored = !shown;
  return true;
}

// Draws one option of a group that shares value. The result is true only when the click changed
// value, so clicking the option already chosen reports nothing. The label is also the ImGui id, so
// two groups in one id scope need different labels.
template <class T>
bool radio(const char* label, T& value, T option, std::string_view hover_text = {}) {
  const bool clicked = ImGui::RadioButton(label, value == option);
  // Recorded before hover, since an open tooltip submits items of its own and the last item would
  // no longer be the radio button.
  probe_last_item(label);
  hover(hover_text);
  if (!clicked || value == option) return false;
  value = option;
  return true;
}

// Passes the path as it is, not the sanitized text that the row displays.
void open_folder(const SettingsViewContext& ctx, const fs::path& folder) {
  open_with_desktop_job(ctx.jobs, folder.string());
}

// One row of the data folders list: icon, label over the path, and copy
// and open buttons at the right.
void folder_path_row(const SettingsViewContext& ctx, char32_t icon, const char* label, const fs::path& path) {
  // The rows reuse the same two glyphs as button labels; without the row label in the id, the
  // buttons of different rows would collide.
  ImGui::PushID(label);
  // This sanitized form is both drawn and copied to the clipboard, while the open button uses path
  // itself.
  const std::string text = utf8_sanitize(path.string());
  const float width = settings_row_width();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::TextUnformatted(glyph_text(icon).c_str());
  ImGui::SameLine();
  ImGui::BeginGroup();
  strong_text(label);
  // Leaves 110 pixels for the icon and the two buttons, but never goes below 40: a row of 400
  // gives the path 290, and a row of 120 still gives it 40.
  const float path_w = std::max(width - 110.0f, 40.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  // The font has to be pushed before the measuring below, which asks for the current font and
  // size. The pop further down repeats the same test so that the font stack stays balanced.
  if (widget_fonts().mono) ImGui::PushFont(widget_fonts().mono);
  // One measuring pass finds the longest head that fits, cut between whole
  // characters.
  const char* fits_to = nullptr;
  ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), path_w, 0.0f, text.data(), text.data() + text.size(),
                                  &fits_to);
  std::string shown = text;
  // If fits_to reached the end, the whole path fits and is drawn unchanged. Otherwise the ellipsis
  // is added after the cut, so the line can exceed path_w by the width of that one character.
  if (fits_to != nullptr && fits_to < text.data() + text.size()) {
    shown.assign(text.data(), fits_to);
    shown += "\xE2\x80\xA6";
  }
  ImGui::TextUnformatted(shown.c_str());
  if (widget_fonts().mono) ImGui::PopFont();
  ImGui::PopStyleColor();
  ImGui::EndGroup();
  // EndGroup turns the label and path into one item, so this is the bottom edge of both lines
  // together. It has to be read before the buttons become the last item.
  const float bottom = ImGui::GetItemRectMax().y;
  const float button = ImGui::GetFrameHeight();
  // Centres the buttons on the text block: with the block from 100 to 140 and buttons 20 high, y
  // is 110. When the buttons are taller than the text, the offset stops at 0 instead of moving
  // above the row.
  const float y = start.y + std::max((bottom - start.y - button) * 0.5f, 0.0f);
  // Places two square buttons with a gap of 4 flush with the right edge. For a width of 400 and
  // buttons of 20 they start at 356 and 380 and end at 400.
  ImGui::SetCursorScreenPos(ImVec2(start.x + width - button * 2 - 4, y));
  if (ImGui::Button(glyph_text(0xE256).c_str(), ImVec2(button, button))) open_folder(ctx, path);
  probe_last_item(std::string("open:") + label);
  hover("Open in File Explorer");
  ImGui::SameLine(0, 4);
  if (ImGui::Button(glyph_text(0xE1CA).c_str(), ImVec2(button, button))) ctx.state.clipboard_text = text;
  probe_last_item(std::string("copy:") + label);
  hover("Copy path");
  // The cursor was moved by hand, so it is set below whichever reaches lower, the text or the
  // buttons. The empty item then makes ImGui count the full row in the layout, which moving the
  // cursor alone does not do.
  ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(bottom, y + button)));
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::PopID();
}

}  // namespace

// Edits how agents run: missions, sending while busy, agent choice, memory, parallel work and
// question timeouts. Most rows bind a widget straight to a field of s; the rows that convert or
// limit a value first work on a local copy.
void show_agents_page(Settings& s) {
  settings_section("Missions", [&] {
    settings_rows([&] {
      labelled_checkbox(
          "Auto-continue until the mission is complete", s.mission_auto_continue,
          "When on, a run keeps working its claimed mission \xE2\x80\x94 taking the next step and "
          "ticking off todos \xE2\x80\x94 until the plan is done or it's blocked, instead of stopping "
          "at the model's natural turn end. Off: the agent stops after one pass and you decide whether "
          "to continue.");
      // The label asks the opposite of what is stored: the box is ticked while
      // agent_handles_campaigns is false. Swapping in labelled_checkbox would turn the setting
      // round.
      inverted_checkbox(
          "Require my review before shipping campaigns", s.agent_handles_campaigns,
          "Off (default): the AI reviews, continues, and ships when missions are verified. You try the "
          "product later \xE2\x80\x94 that is not a review gate. On: you opted into a blockage "
          "\xE2\x80\x94 continue / Merge / Commit stay on the board until you ship.");
    });
  });
  settings_section("Composer", [&] {
    settings_rows([&] {
      ImGui::TextUnformatted("When the agent is busy and you hit Send:");
      radio("Queue (default)", s.busy_send_mode, BusySendMode::Queue,
            "When the agent is busy, Send holds your prompt and runs it as a fresh turn after.");
      ImGui::SameLine();
      radio("Steer", s.busy_send_mode, BusySendMode::Steer,
            "When the agent is busy, Send nudges the running agent mid-flight (steer).");
      weak_text(
          "Phone: same preference lives in the drawer. Press-and-hold Send while busy to pick the other.");
    });
  });
  settings_section("Dispatch", [&] {
    labelled_checkbox(
        "Let me pick the agent for each new chat", s.manual_agent_pick,
        "On: when more than one agent fits a new chat, Mossvane shows a confirm bar so you choose who "
        "takes it. Off (default): Mossvane auto-assigns the best-fit agent and just runs \xE2\x80\x94 "
        "the agent hands off to a teammate if the work needs other skills.");
  });
  settings_section("Memory", [&] {
    settings_rows([&] {
      // Inverted as well: ticking the box clears agent_publishes_team_memory.
      inverted_checkbox(
          "Review team publication before it leaves this machine", s.agent_publishes_team_memory,
          "Off (default): the agent keeps local memory and may publish durable team knowledge under "
          "the existing permissions. On: capture, correction, consolidation, previews and staging "
          "stay autonomous, but committing and pushing team publications waits for you.");
      labelled_checkbox(
          "Keep the brain tidy automatically", s.auto_memory_tidy,
          "On (default): when a tidy is due, Mossvane quietly archives genuinely-stale, unused memories and "
          "clears "
          "dead links in the background \xE2\x80\x94 all reversible \xE2\x80\x94 so you never have to run a "
          "cleanup. When redundant clusters build up it also proposes merging them. Off: maintenance is "
          "manual via "
          "the Memory tab's Review.");
      labelled_checkbox(
          "Keep the build cache bounded", s.auto_prune_build_cache,
          "On (default): campaign missions share a cargo build cache, and cargo never garbage-collects one "
          "\xE2\x80\x94 left alone it only grows (this repo's reached 8.5 GB). When a prune is due Mossvane "
          "drops "
          "the incremental cache (edit-cycle state worth nothing across mission worktrees), sweeps artifacts "
          "untouched for a month, and evicts oldest-first over a 5 GB cap. It never runs while an agent is "
          "working, and never wipes the whole cache. Nothing can be lost \xE2\x80\x94 cargo rebuilds "
          "whatever it "
          "still needs, so the only cost is a slower first build. Off: the cache grows unbounded.");
      weak_text(
          "Local memory care stays autonomous even when team publication review is on. Archived memories "
          "remain "
          "recoverable in the Memory tab.");
    });
  });
  settings_section("Parallelism", [&] {
    settings_rows([&] {
      labelled_checkbox(
          "Isolate parallel missions in git worktrees", s.worktree_isolation,
          "Off (default): all agent work runs sequentially in your main working tree \xE2\x80\x94 one "
          "writer at a time, no worktree churn. On: independent missions may run in parallel, each in "
          "its own git worktree, merged back on completion (power-user; needs the parallel-missions "
          "feature).");
      // Only the warning depends on isolation; the concurrency slider below stays editable while
      // isolation is off.
      if (s.worktree_isolation) {
        coloured_text(
            "Isolated missions merge back serially. Concurrency above 1 is best for non-compile-bound "
            "work; Cargo builds may wait on the shared target lock.",
            kNeedsInputAmber);
      }
      const std::uint64_t max = mission_concurrency_max();
      ImGui::TextUnformatted("Isolated mission concurrency");
      ImGui::SameLine();
      // The stored count goes through mission_concurrency_shown before it is displayed, and s is
      // written only when the slider reports a change, so just opening the page does not rewrite
      // the setting.
      int shown = static_cast<int>(mission_concurrency_shown(s.mission_concurrency, max));
      ImGui::SetNextItemWidth(160);
      if (ImGui::SliderInt("##mission_concurrency", &shown, 1, static_cast<int>(max))) {
        // A slider without the clamp flag accepts typed numbers outside its range. The lower bound
        // has to come before the unsigned cast: a typed -2 becomes 1 here, where a direct cast
        // would make it a huge count.
        s.mission_concurrency =
            mission_concurrency_shown(static_cast<std::uint64_t>(std::max(shown, 1)), max);
      }
      probe_last_item("mission_concurrency");
      hover(
          "Maximum campaign missions that may run in isolated worktrees at the same time. Default 1 avoids "
          "compile/build lock contention.");
      ImGui::SameLine();
      const std::string max_label = "max " + std::to_string(max);
      ImGui::TextUnformatted(max_label.c_str());
      probe_last_item(max_label);
      labelled_checkbox(
          "Open a draft PR when a campaign finishes", s.auto_draft_pr_on_campaign_finish,
          "When an isolated campaign finishes, push its integration branch and open a GitHub draft PR "
          "automatically. Requires the GitHub CLI (gh) and a pushed remote.");
      weak_text("Requires the GitHub CLI (gh) and a pushed remote.");
    });
  });
  settings_section("Questions", [&] {
    // Zero seconds is how the record says the feature is off, so the checkbox state is derived
    // from the number instead of being stored beside it.
    bool on = s.ask_timeout_secs != 0;
    if (labelled_checkbox(
            "Auto-answer the agent's questions after", on,
            "Off (default): when the agent asks a question, the run waits until you answer "
            "\xE2\x80\x94 best for guided, hands-on work. On: if you don't answer within the timeout, "
            "the agent picks its recommended option and continues \xE2\x80\x94 best for "
            "overnight/autonomous runs.")) {
      s.ask_timeout_secs = ask_timeout_after_toggle(on);
    }
    // Tests the field again instead of the local flag, so the slider appears or disappears in the
    // same frame as the click that changed it.
    if (s.ask_timeout_secs != 0) {
      ImGui::SameLine();
      // The upper limit is applied before the cast to int. A stored 7200 is shown as 3600 but
      // stays 7200 until the slider is moved.
      int secs = static_cast<int>(std::min<std::uint32_t>(s.ask_timeout_secs, 3600));
      ImGui::SetNextItemWidth(180);
      if (ImGui::SliderInt("##ask_timeout", &secs, 10, 3600, "%d s")) {
        // The slider also takes typed values, so the range is enforced again. A typed 0 is stored
        // as 10; written as 0 it would switch the timeout off.
        s.ask_timeout_secs = static_cast<std::uint32_t>(std::clamp(secs, 10, 3600));
      }
      probe_last_item("ask_timeout");
    }
  });
}

// Draws the sandbox mode with its granted folders, then the approval settings. Both lists follow
// one pattern: the loop only notes which row was clicked, and the removal happens once the loop is
// over.
void show_safety_page(const SettingsViewContext& ctx, Settings& s) {
  SettingsWindowState& state = ctx.state;
  settings_section("Sandbox", [&] {
    settings_rows([&] {
      static constexpr std::pair<SandboxMode, const char*> kModes[] = {
          {SandboxMode::Off, "Off"},
          {SandboxMode::Advisory, "Advisory \xE2\x80\x94 refuse network commands"},
          {SandboxMode::Os, "OS-enforced \xE2\x80\x94 bubblewrap isolation"},
      };
      // The Advisory label is the fallback for a mode that matches no entry. It is found by
      // position, so reordering kModes changes the fallback.
      const char* current = kModes[1].second;
      for (const auto& [mode, label] : kModes) {
        if (mode == s.sandbox_mode) current = label;
      }
      ImGui::TextUnformatted("Mode");
      ImGui::SameLine();
      ImGui::SetNextItemWidth(std::min(settings_row_width() * 0.7f, 320.0f));
      if (ImGui::BeginCombo("##settings-sandbox-mode", current)) {
        for (const auto& [mode, label] : kModes) {
          // The choice takes effect at once, so the test for the OS-enforced mode further down
          // already sees it in this frame.
          if (ImGui::Selectable(label, mode == s.sandbox_mode)) s.sandbox_mode = mode;
          probe_last_item(label);
        }
        ImGui::EndCombo();
      }
      probe_last_item("settings-sandbox-mode");
      hover(
          "Advisory (default for fresh installs): network-shaped shell commands are refused \xE2\x80\x94 a "
          "string check, not isolation: a command can still write outside the project. Off is an explicit "
          "opt-out for trusted workspaces. OS-enforced: every shell command runs under bubblewrap "
          "\xE2\x80\x94 "
          "the filesystem read-only except this workspace, the granted folders and a private /tmp, network "
          "denied by the OS, fail-closed (nothing runs when bubblewrap is missing or cannot start); "
          "background commands and WebFetch/WebSearch are refused. For per-user toolchains that write "
          "(~/.cargo, ~/.rustup, node) use \"Grant a folder\xE2\x80\xA6\" below.");
      // This leaves only the inner callback: the grant list and its buttons are skipped, while the
      // Approvals section is still drawn.
      if (s.sandbox_mode != SandboxMode::Os) return;
      // Erasing inside the loop would shift the remaining entries under the index, so the clicked
      // row is remembered and erased afterwards.
      std::optional<std::size_t> remove;
      for (std::size_t i = 0; i < s.sandbox_grant_dirs.size(); ++i) {
        // The remove buttons all carry the same glyph, so the index keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::SmallButton(glyph_text(0xE4A6).c_str())) remove = i;
        hover("Stop granting this folder to the sandbox (the next command no longer gets it writable)");
        ImGui::SameLine();
        mono_label(s.sandbox_grant_dirs[i], widget_colours().text);
        ImGui::PopID();
      }
      if (remove)
        s.sandbox_grant_dirs.erase(s.sandbox_grant_dirs.begin() + static_cast<std::ptrdiff_t>(*remove));
      if (icon_button(
              0xE258, "Grant a folder\xE2\x80\xA6",
              "Make an extra folder writable inside the sandbox \xE2\x80\x94 e.g. ~/.cargo and ~/.rustup so "
              "contained `cargo test` works. Each command gets it mounted writable; everything else stays "
              "read-only.")) {
        // The picked folder joins the record in the logic pass, like every
        // other job result of the window.
        (void)ctx.jobs.start([jobs = ctx.jobs, store = ctx.settings] {
          // Runs inside the job, which holds its own copies of the job services and the store
          // pointer because ctx is only borrowed for drawing. When the picker returns no folder,
          // the job ends and the settings stay as they are.
          const std::optional<fs::path> folder = run_folder_picker(FolderPickerRequest{});
          if (!folder) return;
          // The text is captured by value, since folder is gone by the time the handed-back
          // function runs. That function changes the live settings through the store; the s of the
          // frame that started the job may no longer exist.
          jobs.hand_back([store, text = folder->string()](SettingsWindowState&) {
            if (!store) return;
            store->update([&](Settings& live) { (void)add_sandbox_grant(live.sandbox_grant_dirs, text); });
          });
          // Asked for after the hand-back, so the frame it brings can already find the result
          // waiting.
          jobs.waker->request_repaint();
        });
      }
      ImGui::SameLine();
      if (icon_button(
              0xE21E, "Revoke all sandbox grants",
              "Here grants are mounts made for each command, so nothing stays behind on the folders: there "
              "is nothing to revoke (the list above is kept).")) {
        // Bubblewrap's mounts end with each command: nothing to revoke.
        state.sandbox_status = "revoked 0 grant(s)";
      }
      if (state.sandbox_status) {
        ImGui::SameLine();
        ImGui::TextUnformatted(state.sandbox_status->c_str());
      }
    });
  });
  settings_section("Approvals", [&] {
    settings_rows([&] {
      labelled_checkbox(
          "Ask before risky shell commands", s.command_approval,
          "On by default for fresh installs: commands that delete files, reach the network, destroy "
          "git state, escalate privileges, or change system config pause the run for your approval "
          "\xE2\x80\x94 Deny / Allow once / Always allow (records to this workspace's .mossvane/"
          "agent/command-allowlist.json). If you don't answer within the ask-timeout, the command is "
          "DENIED. Turn it off only for trusted, hands-on workflows.");
      // The list belongs to a workspace, so without an open one, or with approval off, it is
      // neither requested nor drawn.
      if (s.command_approval && ctx.workspace_path) {
        const std::vector<std::string>& entries =
            shown_command_allowlist(state, ctx.jobs, *ctx.workspace_path);
        // entries is a reference to a list kept elsewhere, and removing an entry may change that
        // list. The index is therefore passed on only after the last row is drawn.
        std::optional<std::size_t> remove;
        for (std::size_t i = 0; i < entries.size(); ++i) {
          ImGui::PushID(static_cast<int>(i));
          if (ImGui::SmallButton(glyph_text(0xE4A6).c_str())) remove = i;
          probe_last_item("allowlist-remove:" + entries[i]);
          hover("Remove \xE2\x80\x94 this command will prompt again");
          ImGui::SameLine();
          mono_label(entries[i], widget_colours().text);
          ImGui::PopID();
        }
        if (remove) remove_command_allowlist_entry(state, ctx.jobs, *remove);
      }
      // Edited through a copy so that a change goes through set_edit_review instead of being
      // assigned directly to the field.
      bool review = s.edit_review;
      if (labelled_checkbox(
              "Review each file edit before it applies", review,
              "Off (default): the agent applies file edits per the permission mode. On: every "
              "Write/Edit/MultiEdit pauses with a preview for your Apply / Reject \xE2\x80\x94 a "
              "rejected edit never touches disk. If you don't answer within the ask-timeout, the edit "
              "is REJECTED. Pairs with Rewind (checkpoints) for edits you accepted but want back.")) {
        set_edit_review(s, review);
      }
      // Reviewing each edit already covers the first one, so that choice is greyed out but keeps
      // its value. The flag is tested again for EndDisabled, so nothing between the two calls may
      // change edit_review or the pair loses its balance.
      if (s.edit_review) ImGui::BeginDisabled();
      labelled_checkbox(
          "Review the first file edit of a run", s.review_first_edit,
          "Off (default): later edits apply after the first one. On: the first Write/Edit/MultiEdit of "
          "a run pauses with a preview (Always allow skips the rest of this run). New workspaces and "
          "Plan mode turn this on automatically. Does not flip the every-edit review default.");
      if (s.edit_review) ImGui::EndDisabled();
      labelled_checkbox(
          "Quality gate for low-trust agents", s.quality_gate,
          "Off (default): every agent works the same. On: an unproven (Supervised) agent is held to a "
          "tighter loop \xE2\x80\x94 it's nudged to lay out a plan (MissionTodos) before it edits, and "
          "its verified MissionComplete goes to Review for your sign-off instead of straight to Done. "
          "Trusted/Autonomous agents (those that have earned reliability) are never affected. Helps a "
          "lower-frontier model stay reviewable on the first pass.");
    });
  });
}

// Edits s.editor directly, then compares it with a copy taken at the start to decide whether to
// normalise the indent width. The second section lists language servers from ctx.state, which the
// refresh call fills, and offers to withdraw the trust given to the workspace's tools.
void show_editor_page(const SettingsViewContext& ctx, Settings& s) {
  using namespace lsp;
  EditorSettings& e = s.editor;
  const EditorSettings before = e;
  settings_section("Editing", [&] {
    settings_rows([&] {
      labelled_checkbox("Auto-pair brackets and quotes", e.auto_pairs,
                        "Insert matching closers, type over them, and pair-aware backspace.");
      labelled_checkbox(
          "Fuzzy completion matching", e.fuzzy_completion,
          "Allow subsequence matches such as fb matching foo_bar. Prefix and substring matches still "
          "rank higher.");
      ImGui::TextUnformatted("Completion trigger");
      ImGui::SameLine();
      radio("Automatic", e.completion_trigger, CompletionTrigger::Automatic);
      ImGui::SameLine();
      radio("Ctrl+Space only", e.completion_trigger, CompletionTrigger::ManualOnly);
      ImGui::TextUnformatted("Indent");
      ImGui::SameLine();
      // The widget needs an int while the field is one byte. The clamp comes before the narrowing:
      // 300 is stored as 8, where a bare cast would leave 44.
      int width = e.indent_width;
      ImGui::SetNextItemWidth(110);
      if (ImGui::DragInt("##indent_width", &width, 0.1f, 1, 8, "%d cols", ImGuiSliderFlags_AlwaysClamp)) {
        e.indent_width = static_cast<std::uint8_t>(std::clamp(width, 1, 8));
      }
      probe_last_item("indent_width");
      ImGui::SameLine();
      radio("Spaces", e.indent_style, IndentStyle::Spaces);
      ImGui::SameLine();
      radio("Tabs", e.indent_style, IndentStyle::Tabs);
      ImGui::Separator();
      ImGui::TextUnformatted(
          "Save actions (once, in order: Organize Imports \xE2\x86\x92 Format \xE2\x86\x92 write)");
      labelled_checkbox("Organize Imports on save", e.organize_imports_on_save);
      labelled_checkbox("Format on save", e.format_on_save,
                        "Skip stale formatter replies rather than overwriting newer typing.");
      labelled_checkbox("Format on paste", e.format_on_paste);
      labelled_checkbox("Format on type", e.format_on_type,
                        "Asks the language server after ; } or Enter when it supports on-type formatting.");
      ImGui::TextUnformatted("Formatter");
      ImGui::SameLine();
      radio("Language server", e.formatter, FormatterChoice::LanguageServer,
            "typescript-language-server / rust-analyzer formatting (default).");
      ImGui::SameLine();
      radio("Prettier (if installed)", e.formatter, FormatterChoice::Prettier,
            "Uses workspace node_modules/.bin/prettier or PATH. Mossvane will not npm install.");
      ImGui::Separator();
      ImGui::TextUnformatted("Reading aids (optional; stale LSP replies are dropped)");
      labelled_checkbox(
          "Semantic token underlines", e.semantic_highlight,
          "Asks the language server for semanticTokens/range. Off by default; never blocks typing.");
      labelled_checkbox(
          "Inlay hints", e.inlay_hints,
          "Ghost labels from textDocument/inlayHint. Off by default; stale overlays are cleared.");
    });
  });
  settings_section("Language servers", [&] {
    // The frame around this text is drawn last, because its height is known only once the text has
    // been laid out. The start corner is kept here, and the content sits 8 pixels inside it on
    // each side.
    const ImVec2 box = ImGui::GetCursorScreenPos();
    const float width = settings_row_width();
    ImGui::SetCursorScreenPos(ImVec2(box.x + 8, box.y + 8));
    ImGui::BeginGroup();
    // TextWrapped uses a wrap position that is already set, so both texts below break 8 pixels
    // before the right edge of the box. The PopTextWrapPos after them belongs to this call.
    push_text_wrap_at_screen_x(box.x + width - 8);
    coloured_text(glyph_text(0xE1BC) + "  Mossvane LSP tier \xC2\xB7 " + std::string(kLspStatusReady),
                  widget_colours().signals.info);
    ImGui::TextWrapped(
        "Mossvane talks to language servers for completions, diagnostics, hover, signature help, "
        "go-to-definition, "
        "references, symbols, rename, quick fixes, formatting, and organize-imports. Optional semantic "
        "tokens and "
        "inlay hints are off by default and drop stale replies. Optional Prettier runs only when selected "
        "and "
        "already installed \xE2\x80\x94 not VS Code parity.");
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + 8;
    // Only an outline, so drawing it after the text does not cover the text.
    ImGui::GetWindowDrawList()->AddRect(box, ImVec2(box.x + width, bottom),
                                        im_colour(scale_color(widget_colours().signals.info, 0.4f)), 6.0f, 0,
                                        1.0f);
    ImGui::SetCursorScreenPos(ImVec2(box.x, bottom));
    settings_space(6);
    // Pushed and popped outside the table test, so the style stack stays balanced when BeginTable
    // returns false.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 2));
    if (ImGui::BeginTable("editor_lsp_settings", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      // The headers are ordinary cells that fill the first row. TableNextColumn starts a new row
      // after the fifth column, so each server below has to submit exactly five cells or the later
      // rows slide sideways.
      for (const char* header : {"Language", "Use", "Binary", "Tier", "Install"}) {
        ImGui::TableNextColumn();
        strong_text(header);
      }
      // The rows are refreshed only from a drawn frame. The delayed repaint request that follows
      // keeps the list moving when no input arrives.
      refresh_settings_lsp_rows(ctx.state, ctx.jobs, std::chrono::steady_clock::now());
      if (ctx.jobs.waker) ctx.jobs.waker->request_repaint_after(10'000);
      // Stands in until lsp_rows has been filled. As a static list it lets the loop bind to either
      // one by reference, without copying the rows.
      static const std::vector<LspServerRow> kNone;
      for (const LspServerRow& row : ctx.state.lsp_rows ? *ctx.state.lsp_rows : kNone) {
        ImGui::PushID(row.server_key.c_str());
        // Read before the checkbox, so the tier and its hover text still show the old state in the
        // frame of a click and catch up in the next one.
        const bool enabled = lsp_server_enabled(e.lsp, row.server_key);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.display_name.c_str());
        ImGui::TableNextColumn();
        bool use = enabled;
        if (settings_checkbox("lsp:" + row.server_key, use)) {
          // Maps the server key to its own flag. A key outside this list gives a null pointer and
          // the click is dropped, so a newly added server needs a branch here before its checkbox
          // can work.
          bool* flag = row.server_key == "rust"         ? &e.lsp.rust
                       : row.server_key == "typescript" ? &e.lsp.typescript
                       : row.server_key == "python"     ? &e.lsp.python
                       : row.server_key == "go"         ? &e.lsp.go
                       : row.server_key == "clangd"     ? &e.lsp.clangd
                                                        : nullptr;
          if (flag != nullptr) *flag = use;
        }
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.installed ? "Installed" : std::string(kLspStatusMissing).c_str());
        ImGui::TableNextColumn();
        // Being switched off outranks a missing binary: a disabled server reads as off whether or
        // not it is installed, and only an enabled one shows ready or missing. The Binary column
        // reports the installation regardless.
        const std::string tier(!enabled        ? kLspStatusOff
                               : row.installed ? kLspStatusReady
                                               : kLspStatusMissing);
        ImGui::TextUnformatted(tier.c_str());
        probe_last_item("tier:" + row.server_key);
        hover(lsp_settings_help(row, enabled));
        ImGui::TableNextColumn();
        mono_label(row.install_hint, widget_colours().weak_text);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    if (ctx.workspace_path) {
      refresh_workspace_tools_trust(ctx.state, ctx.jobs, *ctx.workspace_path);
      // Nothing is shown until the trust state has arrived and says trusted. The page offers only
      // the way back, through Revoke.
      if (ctx.state.workspace_tools && ctx.state.workspace_tools->trusted) {
        settings_space(6);
        ImGui::TextUnformatted("This workspace's own language tools may run.");
        probe_last_item("This workspace's own language tools may run.");
        ImGui::SameLine();
        if (ImGui::Button("Revoke")) revoke_workspace_tools(ctx.state, ctx.jobs);
        probe_last_item("Revoke");
      }
    }
  });
  // The width is normalised only after some editor setting changed, so viewing the page does not
  // by itself alter an out-of-range value that was stored earlier.
  if (!(e == before)) e.indent_width = clamp_indent_width(e.indent_width);
}

// Draws the help texts and support buttons. Four clicks are collected in flags and handled after
// the last section, so closing the window or turning to the chat happens once drawing is done; the
// website button acts on the spot.
void show_help_page(const SettingsViewContext& ctx) {
  SettingsWindowState& state = ctx.state;
  bool ask = false;
  bool feedback = false;
  bool diagnostics = false;
  bool email = false;
  settings_section("Getting started", [&] {
    settings_rows([&] {
      bool first = true;
      for (const GettingStartedRow& row : getting_started()) {
        // The separator goes in front of each row but the first, so no line is left hanging above
        // the list or below it.
        if (!first) {
          settings_space(4);
          ImGui::Separator();
          settings_space(2);
        }
        first = false;
        strong_text(row.title);
        // The description is passed as an argument because TextWrapped takes a format; a percent
        // sign in the text would otherwise be read as a conversion.
        ImGui::TextWrapped("%s", row.description);
      }
    });
  });
  settings_section("Hooks and MCP servers", [&] {
    settings_rows([&] {
      // This literal is itself the format, so a percent sign added to it has to be doubled.
      ImGui::TextWrapped(
          "Hooks: .mossvane/hooks.json, {\"hooks\": [...]}. Each hook has \"event\" "
          "(SessionStart, UserPromptSubmitted, PreToolUse, PostToolUse, RunFinished, PreMissionComplete or "
          "Stop), \"command\" (run by sh in the workspace) and optionally \"name\", \"matcher\" (tool "
          "names, for the tool events), \"paths\" (globs inside the workspace) and \"enabled\". A changed "
          "file runs only after you allow it in Skills \xE2\x86\x92 Envelope.");
      mono_label(kHooksFileExample, widget_colours().text);
      probe_last_item("hooks.json example");
      settings_space(4);
      ImGui::TextWrapped(
          "MCP servers: .mossvane/mcp.json, {\"servers\": [...]}. A local server has \"name\", "
          "\"transport\": \"stdio\", \"command\", \"args\" and \"env\"; a remote one \"name\", "
          "\"transport\": \"http\", \"url\" and \"headers\". Values may say ${env:NAME} or "
          "${secret:NAME} (a secret stored in Skills \xE2\x86\x92 Secrets).");
      mono_label(kMcpFileExample, widget_colours().text);
      probe_last_item("mcp.json example");
    });
  });
  settings_section("Ask Mossvane", [&] {
    settings_rows([&] {
      ImGui::TextWrapped(
          "The in-app agent knows Mossvane's panels, settings, and workflows. It can look up the full "
          "reference and "
          "open the relevant screen.");
      ask = icon_button(0xE3E8, "Ask how to use Mossvane", "Opens the chat with a starter help question");
    });
  });
  settings_section("Support", [&] {
    settings_rows([&] {
      ImGui::TextWrapped(
          "Send a bug report, product suggestion, or general feedback directly to Mossvane support. Review "
          "the "
          "report before sending and do not include secrets or private project details.");
      bool first = true;
      // The measured string repeats the button's glyph, two spaces and label; if a label changes,
      // it has to change here too or the wrapping is worked out for the wrong width.
      wrap_item(button_width(glyph_text(0xE5F4) + "  Report & feedback"), first);
      // The button is greyed out until feedback_dialog_ready is set. Nothing between this test and
      // the one for EndDisabled changes the flag, which keeps the pair matched.
      if (!state.feedback_dialog_ready) ImGui::BeginDisabled();
      feedback =
          icon_button(0xE5F4, "Report & feedback", "Send a bug report, suggestion, or general feedback");
      if (!state.feedback_dialog_ready) ImGui::EndDisabled();
      wrap_item(button_width(glyph_text(0xE1CA) + "  Copy diagnostics"), first);
      diagnostics =
          icon_button(0xE1CA, "Copy diagnostics", "Copies version, build, OS, and Git availability");
      wrap_item(button_width(glyph_text(0xE214) + "  Email support"), first);
      email = icon_button(0xE214, "Email support", "Opens your email app for " + std::string(kSupportEmail));
      wrap_item(button_width(glyph_text(0xE288) + "  Mossvane website"), first);
      if (icon_button(0xE288, "Mossvane website", "Opens " + std::string(kWebsiteDomain))) {
        open_with_desktop_job(ctx.jobs, std::string(kWebsiteUrl));
      }
    });
  });
  if (diagnostics) copy_diagnostics(ctx.jobs);
  if (email) open_with_desktop_job(ctx.jobs, "mailto:" + std::string(kSupportEmail));
  // The report is only requested here, and the settings window closes in the same step.
  if (feedback) {
    ctx.requests.open_report = true;
    state.open = false;
  }
  if (ask) ask_for_help(state, ctx.requests);
}

// Shows the version and update state, links, shortcuts, the screenshot button and the maintenance
// section. Update, release notes and screenshot clicks only raise flags in ctx.requests. s is
// taken solely to be passed on to the maintenance section.
void show_about_page(const SettingsViewContext& ctx, Settings& s) {
  settings_section("Version", [&] {
    settings_rows([&] {
      ImGui::TextUnformatted(("Mossvane " + std::string(kAppVersion)).c_str());
      weak_text(build_stamp());
      weak_text("Config: " + config_folder_text());
      if (icon_button(0xE1CA, "Copy diagnostics",
                      "Copy version, build, OS, and config path \xE2\x80\x94 paste this into a bug report")) {
        copy_diagnostics(ctx.jobs);
      }
      const UpdateStatus& update = ctx.update_status;
      // Evaluated once and reused for EndDisabled, so the pair matches even if the answer would
      // differ after the click.
      const bool enabled = update_check_enabled(update);
      if (!enabled) ImGui::BeginDisabled();
      if (icon_button(0xE094, "Check for updates")) ctx.requests.check_for_updates = true;
      if (!enabled) ImGui::EndDisabled();
      const std::string status = update_status_text(update);
      // An empty status must also skip SameLine, or the next item would be pulled up beside the
      // update button.
      if (!status.empty()) {
        ImGui::SameLine();
        const Rgba colour = update.state == UpdateState::Available ? kStatusGreen
                            : update.state == UpdateState::Failed  ? kStatusRed
                                                                   : widget_colours().weak_text;
        coloured_text(status, colour);
        probe_last_item("update_status");
      }
      // The state is tested first, so the button exists only while an update is available.
      if (update.state == UpdateState::Available && ImGui::Button("Download & restart")) {
        ctx.requests.download_update = true;
      }
      settings_space(4);
      if (icon_button(0xE6A2, "What's new", "Read the release notes for this build")) {
        ctx.requests.open_release_notes = true;
      }
      ImGui::SameLine();
      // The button stands before the settings test on purpose of order: it is drawn either way,
      // and a click without a settings store does nothing. Swapped round, the button would vanish
      // when there is no store.
      if (icon_button(0xE288, "Online changelog") && ctx.settings)
        open_with_desktop_job(ctx.jobs, ctx.settings->snapshot()->changelog_url);
    });
  });
  settings_section("Mossvane", [&] {
    ImGui::TextUnformatted("An AI agent harness \xE2\x80\x94 local-first, bring your own model.");
    settings_space(4);
    if (icon_button(0xE288, kWebsiteDomain)) open_with_desktop_job(ctx.jobs, std::string(kWebsiteUrl));
  });
  settings_section("Keyboard shortcuts", [&] {
    // The wider spacing applies to the shortcut rows alone and is popped right after the loop.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    for (const ShortcutRow& row : keyboard_shortcuts()) {
      mono_label(row.keys, widget_colours().text);
      ImGui::SameLine();
      ImGui::TextUnformatted((std::string("\xE2\x80\x94 ") + row.description).c_str());
    }
    ImGui::PopStyleVar();
  });
  settings_section("Screenshot", [&] {
    settings_rows([&] {
      if (icon_button(
              0xE10E, "Save a screenshot (PNG)",
              "Capture the whole window to a PNG (also Ctrl+Shift+S anytime). Settings closes first so the "
              "shot is clean; it saves under <config>/screenshots.")) {
        // Raises the request and closes the window in one step; nothing is captured here.
        ctx.requests.screenshot = true;
        ctx.state.open = false;
      }
      weak_text("Saves to <config>/screenshots \xC2\xB7 shortcut Ctrl+Shift+S");
    });
  });
  settings_section("Maintenance", [&] { show_maintenance_section(ctx, s); });
}

// Lists the data folders, then offers backup and restore with the outcome of the last run. The two
// main buttons only set request flags in the window state; progress and result come back through
// ctx.
void show_data_page(const SettingsViewContext& ctx) {
  weak_text(
      "Everything Mossvane remembers lives in plain files on this computer. Below is where. Reinstalling "
      "does not "
      "delete these folders. Never copy or move them into the folder the mossvane program is installed in "
      "\xE2\x80\x94 an update replaces that tree. Use Create a backup (copy, don't move) and "
      "Restore "
      "from a backup.");
  settings_space(6);
  settings_section("Where your data lives", [&] {
    settings_rows([&] {
      // A folder that cannot be determined yields an empty optional, and its row is left out.
      if (auto config = app_config_dir()) folder_path_row(ctx, 0xE2A0, "Global data & settings", *config);
      if (auto brain = global_brain_root())
        folder_path_row(ctx, 0xE74E, "Global brain (cross-project)", *brain);
      if (ctx.workspace_path) {
        folder_path_row(ctx, 0xE256, "This project's data", *ctx.workspace_path / ".mossvane");
      } else {
        small_weak_text("Open a project to see its data folder here.");
      }
    });
  });
  SettingsWindowState& state = ctx.state;
  settings_section("Back up & transfer", [&] {
    settings_rows([&] {
      weak_text(
          "Bundle your environment \xE2\x80\x94 settings, themes, memory, skills, agents, artifacts and "
          "progress \xE2\x80\x94 into a folder you can copy to another computer, then restore there. You "
          "choose exactly what travels.");
      settings_space(8);
      const bool busy = ctx.backup_running;
      // Both conditions have to hold: no backup is running and the dialogs are ready. The result
      // is kept in a local, so setting a request flag in between cannot upset the matching
      // EndDisabled.
      const bool usable = !busy && state.backup_dialogs_ready;
      if (!usable) ImGui::BeginDisabled();
      if (icon_button(0xEAF0, "Create a backup\xE2\x80\xA6")) state.backup_export_requested = true;
      ImGui::SameLine();
      if (icon_button(0xE4C0, "Restore from a backup\xE2\x80\xA6")) state.backup_restore_requested = true;
      if (!usable) ImGui::EndDisabled();
      if (busy) {
        ImGui::SameLine();
        ImGui::TextUnformatted("Working\xE2\x80\xA6");
      }
      // The outcome shows under the buttons that asked for it, not below
      // the note, where a short window hides it.
      if (ctx.backup_status) {
        settings_space(6);
        // Working on a copy keeps the text valid through the whole block, including the comparison
        // with the status shown before.
        const BackupStatus status = *ctx.backup_status;
        bool dismiss = false;
        if (!status.success) {
          coloured_text(glyph_text(0xE4E0) + "  " + status.text, widget_colours().error_text);
          dismiss = ImGui::Button("Dismiss");
          probe_last_item("backup_dismiss");
        } else {
          coloured_text(glyph_text(0xE182) + "  " + status.text, widget_colours().signals.done);
          // The folder is tested first, so a success without a known folder shows only Dismiss.
          if (ctx.last_backup_folder && ImGui::Button("Open folder")) open_folder(ctx, *ctx.last_backup_folder);
          dismiss = ImGui::Button("Dismiss");
          probe_last_item("backup_dismiss");
          // The restart note is already left out in the frame in which Dismiss is clicked.
          if (ctx.restart_needed && !dismiss) {
            small_weak_text("Restart Mossvane to finish applying imported settings and themes.");
          }
        }
        // Scrolls once for each new outcome. Without the comparison the page would be pulled back
        // here in each frame and the user could not scroll away. The call comes after the status
        // lines, so 1.0 brings the place just below them to the bottom of the view.
        if (state.backup_status_shown != status) {
          state.backup_status_shown = status;
          ImGui::SetScrollHereY(1.0f);
        }
        // Both copies are cleared. If backup_status_shown were kept, a later run ending with an
        // identical status would count as already shown and would not scroll into view.
        if (dismiss) {
          ctx.backup_status.reset();
          state.backup_status_shown.reset();
        }
      }
      settings_space(4);
      small_weak_text(
          glyph_text(0xE40C) +
          "  Your API keys are never included \xE2\x80\x94 you'll reconnect your models on the new "
          "computer.");
    });
  });
}

// Clears the recent workspaces at once, but leads a transcript purge through two clicks. The purge
// button has three forms: disabled without a workspace or during a purge, a first button that arms
// the confirmation, and then Confirm beside Cancel. purge_confirming carries the armed state
// between frames.
void show_maintenance_section(const SettingsViewContext& ctx, Settings& s) {
  SettingsWindowState& state = ctx.state;
  settings_rows([&] {
    if (ImGui::Button("Clear recent workspaces")) s.recents.clear();
    probe_last_item("Clear recent workspaces");
    small_weak_text(
        "Or remove one project at a time: right-click it in the project switcher, Projects home, or the "
        "welcome "
        "list. Cap is 5.");
    small_weak_text(
        "Saved chat transcripts are local recovery files only. Purging them does not touch memory, skills, "
        "missions, or artifacts.");
    // The button is drawn disabled instead of being left out, so the layout stays put. The hint
    // appears only for the missing workspace, not for a purge in progress.
    if (!ctx.workspace_path || state.purge_running) {
      ImGui::BeginDisabled();
      ImGui::Button("Purge saved chat transcripts");
      ImGui::EndDisabled();
      if (!ctx.workspace_path) {
        ImGui::SameLine();
        small_weak_text("Open a workspace first.");
      }
    } else if (!state.purge_confirming) {
      if (ImGui::Button("Purge saved chat transcripts")) {
        // Arms the confirmation and drops the message of an earlier purge, so an old result does
        // not stand beside the new question.
        state.purge_confirming = true;
        state.purge_message.reset();
      }
      probe_last_item("Purge saved chat transcripts");
      hover("Requires confirmation; substrate memory and missions are untouched");
    } else {
      // The colour is popped directly after the one button, before the hover text and Cancel are
      // drawn.
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kLightRed));
      const bool confirm = ImGui::Button("Confirm purge transcripts");
      ImGui::PopStyleColor();
      probe_last_item("Confirm purge transcripts");
      hover(
          "Deletes the .json and .evicted.jsonl files of this workspace's .mossvane/sessions folder "
          "\xE2\x80\x94 "
          "only for this workspace.");
      ImGui::SameLine();
      const bool cancel = ImGui::Button("Cancel");
      probe_last_item("Cancel purge");
      // Confirming only raises the request; no file is deleted here. Cancel returns to the first
      // button.
      if (confirm) {
        ctx.requests.purge_transcripts = true;
      } else if (cancel) {
        state.purge_confirming = false;
      }
    }
    // Drawn after the three forms, so a result stays visible whichever of them is showing.
    if (state.purge_message) small_weak_text(*state.purge_message);
  });
}

}  // namespace mossvane

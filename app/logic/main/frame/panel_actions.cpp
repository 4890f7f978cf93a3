/*
 * Empties the request slots that panels fill while drawing and turns each request into a change of
 * main view, settings or chat session, a call to a pump hook, or a background job. Slots are read
 * with std::exchange, so a request has left its slot before its effect runs and can't be applied
 * again on the next frame. The jobs written here capture copies of what they need and touch the
 * App again only through a message sent over message_tx. Pump hooks may be empty, so each is
 * tested before it is called.
 */
#include "main/frame/panel_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "agent_panel/prompt_queue.hpp"
#include "base/ascii.hpp"
#include "base/desktop_open.hpp"
#include "base/utf8.hpp"
#include "hub/campaign_delete_job.hpp"
#include "main/app.hpp"
#include "main/frame/frame_actions.hpp"
#include "main/hosts/lend_services.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

void error_note(AgentPanel& panel, std::string text) {
  TranscriptItem item;
  item.role = TurnRole::Error;
  item.text = std::move(text);
  panel.session.transcript.push_back(std::move(item));
}

// Settles Change Review before the other requests get to move the main view. Open and close in the
// same frame end in Change Review on the Source Control tab and in the editor elsewhere. With
// neither, leaving that tab is enough to close the view.
void change_review_requests(App& app) {
  PanelActionSlots& a = app.hub.actions;
  // The source control panel leaves its own one-frame requests in its
  // state; they count as the slots'.
  SourceControlState& scm = app.workspace_view.scm;
  // The single | is deliberate: || would skip the second exchange once the first flag was set, and
  // the flag left in scm would fire again on the next frame.
  const bool open = std::exchange(a.change_review_open, false) | std::exchange(scm.review_open_request, false);
  const bool close = std::exchange(a.change_review_close, false) | std::exchange(scm.review_close_request, false);
  const bool on_scm = app.sidebar_tab == SidebarTab::SourceControl;
  if (close) {
    app.main_view = open && on_scm ? MainView::ChangeReview : MainView::Editor;
  } else if (open) {
    // Off the Source Control tab an open request is spent without being kept for later. Only a
    // Change Review still in front gives way to the editor; another view, such as the mission
    // board, stays.
    if (on_scm) {
      app.main_view = MainView::ChangeReview;
    } else if (app.main_view == MainView::ChangeReview) {
      app.main_view = MainView::Editor;
    }
  } else if (app.main_view == MainView::ChangeReview && !on_scm) {
    app.main_view = MainView::Editor;
  }
}

// The board forgets the campaign at once when no mission is in flight, and again when the job
// reports success, so the hook can run twice with the same id. With missions in flight it runs
// only after the deletion has succeeded.
void delete_campaign_action(App& app, const fs::path& root, const std::string& id) {
  // Read here because the job must not look into the panel from its own thread; the list is moved
  // into the job below, so its emptiness has to be tested first.
  std::vector<std::string> in_flight = in_flight_mission_ids(app.agent_panel);
  if (in_flight.empty() && app.pump_hooks.forget_board_campaign)
    app.pump_hooks.forget_board_campaign(app, id);
  (void)spawn_app_job(app, [root, id, in_flight = std::move(in_flight), tx = app.message_tx,
                            waker = app.waker]() mutable {
    CampaignDeletion outcome = delete_campaign_now(root, id, in_flight);
    tx.send([outcome = std::move(outcome), id](App& a) {
      if (outcome.error) {
        error_note(a.agent_panel, fmt::format("Couldn't delete the campaign: {}", *outcome.error));
        return;
      }
      // A deletion that waited for other campaigns' runs to be checked
      // still leaves no trace of this one in the conductor.
      if (a.pump_hooks.forget_board_campaign) a.pump_hooks.forget_board_campaign(a, id);
      std::string note =
          fmt::format("Deleted the campaign and its {} mission(s) from the board.", outcome.missions_deleted);
      if (outcome.worktree_summary) note += fmt::format(" Worktree tidy: {}.", *outcome.worktree_summary);
      push_system_note(a.agent_panel, std::move(note));
    });
    // Asked for after the send, so the frame it wakes can find the message already queued.
    if (waker) waker->request_repaint();
  });
}

// Start, Abort, OpenArtifact and Delete do nothing without a workspace. Ship still shows the agent
// column but enqueues nothing, while LaunchTest and FillPrompt need no workspace at all.
void campaign_action(App& app, CampaignAction action) {
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;
  PumpHooks& h = app.pump_hooks;
  switch (action.kind) {
    case CampaignActionKind::Start:
      if (!root) return;
      show_agent_column(app);
      if (h.start_campaign) h.start_campaign(app, action.value);
      return;
    case CampaignActionKind::Abort:
      if (root && h.abort_campaign) h.abort_campaign(app, action.value);
      return;
    case CampaignActionKind::OpenArtifact:
      if (!root) return;
      if (h.open_artifact) h.open_artifact(app, action.value);
      return;
    case CampaignActionKind::LaunchTest: {
      show_agent_column(app);
      auto [display, prompt] = launch_test_prompt(action.value);
      submit_or_queue_prompt(app.agent_panel, std::move(display), std::move(prompt));
      return;
    }
    case CampaignActionKind::Ship:
      show_agent_column(app);
      if (root && h.enqueue_campaign_ship) h.enqueue_campaign_ship(app, action.value);
      return;
    case CampaignActionKind::Delete:
      if (root) delete_campaign_action(app, *root, action.value);
      return;
    case CampaignActionKind::FillPrompt: {
      show_agent_column(app);
      std::string& box = app.agent_panel.session.composer_text;
      // A box holding only white space counts as empty and is replaced; otherwise the suggestion
      // is dropped and the typed text stays.
      if (trim_unicode(box).empty()) box = std::move(action.value);
      return;
    }
  }
}

}  // namespace

// The snapshot is tested first so that a column already shown causes no settings update.
void show_agent_column(App& app) {
  if (app.settings && !app.settings->snapshot()->agent_panel_visible) {
    app.settings->update([](Settings& s) { s.agent_panel_visible = true; });
  }
}

// The display text comes first here, the reverse of prompt_request, whose first member is the
// prompt itself.
std::pair<std::string, std::string> launch_test_prompt(const std::string& title) {
  return {
      fmt::format("Launch test \xE2\x80\x94 campaign `{}`", title),
      fmt::format(
          "Campaign `{}` is ready for user review. Launch the project with the campaign changes so I can "
          "test it. Use the campaign integration branch/worktree if it exists, run the app with the normal "
          "project command, and tell me exactly what is running and what I should test. Do not merge to "
          "main yet.",
          title)};
}

// Success sends no message, so a notice already on the line stays. The failure text is formatted
// on the job and only assigned to the App by the message.
void open_with_desktop_app(App& app, const fs::path& path) {
  (void)spawn_app_job(
      app, [path, opener = app.hub.desktop_opener, tx = app.message_tx, waker = app.waker]() mutable {
        Status opened = open_with_desktop_now(path.string(), opener);
        if (opened) return;
        tx.send([text = fmt::format("Could not open {}: {}", path.string(), opened.error().text())](App& a) {
          a.hub.status_message = text;
        });
        if (waker) waker->request_repaint();
      });
}

void open_address_with_desktop(App& app, std::string target) {
  (void)spawn_app_job(app, [target = std::move(target)] { (void)open_with_desktop_now(target); });
}

// The order decides which view wins: a markdown or file request can override the Change Review
// outcome, and the fallback then judges the result.
void apply_panel_actions_after_panels(App& app) {
  PanelActionSlots& a = app.hub.actions;
  change_review_requests(app);

  if (std::optional<fs::path> md = std::exchange(a.sidebar_open_markdown, std::nullopt)) {
    // A path that isn't markdown adds no preview, yet the editor still comes to the front.
    if (is_markdown_path(*md)) {
      EditorTabs& editor = app.workspace_view.editor;
      if (std::find(editor.preview_windows.begin(), editor.preview_windows.end(), *md) ==
          editor.preview_windows.end()) {
        editor.preview_windows.push_back(*md);
      }
      editor.focused_preview = *md;
    }
    app.main_view = MainView::Editor;
  }

  if (std::optional<SidebarFileOpen> open = std::exchange(a.sidebar_open_file, std::nullopt)) {
    if (!is_external_file_type(open->path)) {
      if (app.pump_hooks.open_file_in_editor) app.pump_hooks.open_file_in_editor(app, *open);
      app.main_view = MainView::Editor;
    } else if (open->from_file_tree) {
      // Lending the tree's own state puts a refusal on the tree's error line; the other branch
      // reports on the sidebar's notice line. Neither moves the main view.
      open_in_desktop_app(lend_panel_jobs<FileTreeState>(app, [](App& a) -> FileTreeState& {
                            return a.workspace_view.file_tree;
                          }),
                          open->path, app.hub.desktop_opener, false);
    } else {
      open_with_desktop_app(app, open->path);
    }
  }
  app.main_view = main_view_fallback(app.main_view, app.sidebar_tab);

  // The exchange stands left of && so that the flag is spent even when no hook is installed.
  if (std::exchange(a.review_memory, false) && app.pump_hooks.start_memory_review) {
    app.pump_hooks.start_memory_review(app);
  }
  if (std::exchange(a.initialize_project, false)) {
    if (app.settings) app.settings->update([](Settings& s) { s.agent_panel_visible = true; });
    if (app.pump_hooks.initialize_project)
      app.pump_hooks.initialize_project(app, app.workspace_view.workspace_path);
  }
  // Taken outside the test for a prompt, so a flag posted without one can't turn a later ordinary
  // prompt into a plan request.
  const bool plan = std::exchange(a.prompt_request_plan, false);
  if (auto prompt = std::exchange(a.prompt_request, std::nullopt)) {
    if (app.settings) app.settings->update([](Settings& s) { s.agent_panel_visible = true; });
    LiveSession& s = app.agent_panel.session;
    // During a run the prompt joins the queue under an id of its own. When idle it becomes the
    // pending kickoff, replacing one still waiting there.
    if (s.running) {
      QueuedPrompt queued;
      queued.prompt = std::move(prompt->first);
      queued.display = std::move(prompt->second);
      queued.id = next_queued_prompt_id();
      queued.plan_request = plan;
      s.queue.push_back(std::move(queued));
    } else {
      s.pending_kickoff = PendingKickoff{std::move(prompt->second), std::move(prompt->first), plan};
    }
  }
}

void apply_panel_actions_after_main(App& app) {
  PanelActionSlots& a = app.hub.actions;
  PumpHooks& h = app.pump_hooks;
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;
  if (std::optional<std::string> mission = std::exchange(a.resume_mission, std::nullopt)) {
    show_agent_column(app);
    // Without a workspace the mission request is already spent and is dropped, though the column
    // has been shown.
    if (root && h.resume_mission_in_chat) h.resume_mission_in_chat(app, *mission);
  }
  if (std::optional<CampaignAction> action = std::exchange(a.campaign_action, std::nullopt)) {
    campaign_action(app, std::move(*action));
  }
  if (auto focus = std::exchange(a.board_focus, std::nullopt)) {
    app.main_view = MainView::MissionBoard;
    app.sidebar_tab = SidebarTab::Missions;
    if (h.focus_board) h.focus_board(app, focus->first, focus->second);
  }
  // Runs on every call, whether or not a slot was filled, and after focus_board.
  if (h.apply_board_requests) h.apply_board_requests(app);
}

}  // namespace mossvane

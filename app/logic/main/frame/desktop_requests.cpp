/*
 * Carries out what an agent asks of the app: opening views and projects, changing settings,
 * showing guides and tours, or quitting. The installed hook leads to apply_desktop_request, which
 * picks the handler by the action's type. Opening a project is the longest path: a folder not open
 * here is checked on a job, the answer returns as a message that runs with the App, and then the
 * workspace is switched and the prompt queued in a conversation of that folder. Jobs work on
 * copies and leave changes to the App to their messages.
 */
#include "main/frame/desktop_requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "agent_panel/conversations.hpp"
#include "agent_panel/permission_names.hpp"
#include "base/ascii.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/start/restart_close_out.hpp"
#include "main/hosts/theme_host.hpp"
#include "main/hosts/tour_host.hpp"
#include "main/workspace/workspace_session.hpp"
#include "roster/roster.hpp"
#include "tools/app/app_seam.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The notice goes to the panel's current conversation, which need not be the one that asked; the
// asking one is told through tell_origin.
void desktop_notice(App& app, std::string text) {
  add_notice(app.agent_panel.session, std::move(text));
  app.agent_panel.session.dirty = true;
}

// The asking conversation as the panel's hand-off records it; the project
// is the one resolved when the tool did not name it.
CrossProjectOrigin cross_origin(const AppActionOrigin& o, const fs::path& target) {
  return CrossProjectOrigin{o.root, o.mission_session_id, o.target.empty() ? target : o.target};
}

void tell_origin(App& app, const std::optional<AppActionOrigin>& origin, const fs::path& target,
                 std::string_view reason) {
  // A request without an origin has nobody waiting for an answer, so callers may report each
  // failure without checking first.
  if (!origin) return;
  report_cross_project_start_failure(app.agent_panel, cross_origin(*origin, target), reason,
                                     app_panel_gui(app));
}

bool is_target_of(const LiveSession& s, const fs::path& target) {
  // A conversation without a root matches no target, and roots are compared as paths, so two
  // spellings of one folder can still match.
  const std::optional<fs::path> root = conversation_root(s);
  return root && paths_equivalent(*root, target);
}

// The conversation that asked, when it is still open and still waits for
// its cross-project hand-off.
bool origin_still_waiting(const AgentPanel& panel, const AppActionOrigin& origin) {
  auto waiting = [&](const LiveSession& s) {
    // An empty id is refused before the comparison, since it would equal that of any conversation
    // that has none either. The root must match as well as the id.
    if (!s.awaiting_cross_project || origin.mission_session_id.empty()) return false;
    if (s.mission_session_id != origin.mission_session_id) return false;
    const std::optional<fs::path> root = conversation_root(s);
    return root && paths_equivalent(*root, origin.root);
  };
  if (waiting(panel.session)) return true;
  for (const LiveSession& s : panel.background_sessions) {
    if (waiting(s)) return true;
  }
  // Parked projects keep a current conversation and background ones of their own, so both are
  // searched; otherwise an asking conversation whose project was parked would count as gone.
  for (const ParkedProject& p : panel.parked_projects) {
    if (waiting(p.session)) return true;
    for (const LiveSession& s : p.background_sessions) {
      if (waiting(s)) return true;
    }
  }
  return false;
}

// The folders the window knows, in the order a request is matched against
// them: the current workspace, the warm projects, the recent entries.
std::vector<fs::path> known_project_paths(const App& app) {
  // The paths are copied into a list the job can own, since it must not read the App. The first
  // match wins, so the current workspace's spelling comes before that of a recent entry.
  std::vector<fs::path> known;
  if (app.workspace_view.workspace_path) known.push_back(*app.workspace_view.workspace_path);
  for (const WorkspaceView& warm : app.warm_projects) {
    if (warm.workspace_path) known.push_back(*warm.workspace_path);
  }
  if (app.settings) {
    for (const fs::path& recent : app.settings->snapshot()->recents) known.push_back(recent);
  }
  return known;
}

// The target folder as the window knows it, in that entry's spelling, or
// the given path; and whether it is a folder. Reads the disk: a job's work.
struct ProjectLookup {
  fs::path target;
  bool folder = false;
};
ProjectLookup look_up_project(const std::vector<fs::path>& known, const std::string& given) {
  ProjectLookup out;
  const fs::path path(given);
  const auto match = std::find_if(known.begin(), known.end(),
                                  [&](const fs::path& k) { return paths_equivalent(k, path); });
  if (match != known.end()) {
    out.target = *match;
  } else {
    std::string text = given;
    if (text.starts_with("\\\\?\\")) text.erase(0, 4);
    out.target = fs::path(text);
  }
  std::error_code ec;
  // The overload with an error code does not throw for a path that is missing or cannot be read;
  // such a path simply counts as no folder.
  out.folder = fs::is_directory(out.target, ec);
  return out;
}

bool is_warm_project(const App& app, const fs::path& target) {
  return std::any_of(app.warm_projects.begin(), app.warm_projects.end(), [&](const WorkspaceView& w) {
    return w.workspace_path && paths_equivalent(*w.workspace_path, target);
  });
}

bool is_current_project(const App& app, const fs::path& target) {
  return app.workspace_view.workspace_path && paths_equivalent(*app.workspace_view.workspace_path, target);
}

std::optional<Agent> agent_named(const std::vector<Agent>& roster, const std::string& name) {
  // The first match in roster order wins. It is returned as a copy because the job below passes a
  // temporary roster that is gone after the call.
  for (const Agent& agent : roster) {
    if (agent_matches_name(agent, name)) return agent;
  }
  return std::nullopt;
}

// The open conversation whose queue holds that prompt, wherever it sits now.
LiveSession* conversation_queueing(AgentPanel& panel, std::uint64_t queued_id) {
  auto holds = [&](const LiveSession& s) {
    return std::any_of(s.queue.begin(), s.queue.end(),
                       [&](const QueuedPrompt& q) { return q.id == queued_id; });
  };
  // Searches by the prompt's id because a conversation can move between these lists while a job
  // runs. The pointer leads into the panel's own lists, so use it at once and do not keep it
  // across a change to them.
  if (holds(panel.session)) return &panel.session;
  for (LiveSession& s : panel.background_sessions) {
    if (holds(s)) return &s;
  }
  for (ParkedProject& p : panel.parked_projects) {
    if (holds(p.session)) return &p.session;
    for (LiveSession& s : p.background_sessions) {
      if (holds(s)) return &s;
    }
  }
  return nullptr;
}

// The named agent becomes the conversation's agent when one answers to it.
// The roster the panel keeps for the target answers at once; any other is
// read on a job (the frame never waits on the disk), and the queued prompt
// cannot start until that job has reported, so its run is the named
// agent's. Called once the prompt is queued.
void adopt_named_agent(App& app, LiveSession& s, const fs::path& target, const std::string& name,
                       std::uint64_t queued_id) {
  // Without a name the conversation keeps the agent it has.
  if (name.empty()) return;
  AgentPanel& panel = app.agent_panel;
  if (panel.roster_cache_root && paths_equivalent(*panel.roster_cache_root, target)) {
    // A name nobody answers to leaves the pinned agent as it was; the prompt still runs.
    if (std::optional<Agent> agent = agent_named(panel.roster_cache, name)) s.pinned_agent = std::move(agent);
    return;
  }
  // This id holds the prompt back. Both the answer and the failed start below take it out again; a
  // new way out of this function must do the same, or the prompt would stay held.
  panel.queued_agents_reading.insert(queued_id);
  const bool started =
      spawn_app_job(app, [target, name, queued_id, tx = app.message_tx, waker = app.waker]() mutable {
        std::optional<Agent> agent = agent_named(load_agent_roster(target), name);
        (void)tx.send([queued_id, agent = std::move(agent)](App& a) {
          AgentPanel& p = a.agent_panel;
          // Released before the agent is looked at, so a name that is not in the roster does not
          // keep the prompt waiting.
          p.queued_agents_reading.erase(queued_id);
          if (!agent) return;
          // The prompt may have moved with its conversation, or be gone:
          // the agent follows the prompt it was named for.
          if (LiveSession* holder = conversation_queueing(p, queued_id)) {
            holder->pinned_agent = agent;
            holder->dirty = true;
          }
        });
        // The wake follows the send, so the frame it causes finds the message already there.
        if (waker) waker->request_repaint();
      });
  if (!started) {
    panel.queued_agents_reading.erase(queued_id);
    logf(LogPrefix::Mossvane, "the roster of {} was not read for agent {}: no job could start",
         target.string(), name);
  }
}

void queue_prompt(LiveSession& s, QueuedPrompt prompt, bool front) {
  // The front is used for work asked by another conversation, which is waiting for it, so that
  // work goes ahead of prompts already queued.
  if (front) {
    s.queue.push_front(std::move(prompt));
  } else {
    s.queue.push_back(std::move(prompt));
  }
  s.dirty = true;
}

// The request once its folder is known.
void open_looked_up_project(App& app, const app_action::OpenProject& open,
                            const std::optional<AppActionOrigin>& origin, const fs::path& target,
                            bool folder) {
  // The steps run in a fixed order: refuse what is no folder, switch, stop if there is no prompt,
  // check that the asker still waits, then find a conversation for the prompt. Failures after the
  // switch leave the project open.
  if (!folder) {
    desktop_notice(app, fmt::format("Could not open {}: that path is not a folder.", target.string()));
    tell_origin(app, origin, target, "the target is not a local folder");
    return;
  }
  // No switch for the current project, nor for a warm one when focus was not asked. A warm project
  // with focus is switched to, and one that is neither current nor warm is switched to whatever
  // focus says.
  if (!is_current_project(app, target) && !(is_warm_project(app, target) && !open.focus)) {
    if (app.pump_hooks.switch_workspace) {
      app.pump_hooks.switch_workspace(app, target);
    } else {
      switch_workspace(app, target);
    }
    // The outcome is read from the workspace itself, because neither call above hands back a
    // result that is used here.
    if (!is_current_project(app, target)) {
      tell_origin(app, origin, target, "Mossvane could not open the target project");
      return;
    }
  }
  const std::string prompt_text = open.prompt.value_or(std::string());
  // Checked after the switch, so a request without a prompt still opens its project and ends here
  // with nothing to queue.
  if (is_blank_text(prompt_text)) return;

  AgentPanel& panel = app.agent_panel;
  // The asker may have stopped waiting while the folder was looked up. Queueing then would start
  // work whose result no conversation expects.
  if (origin && !origin_still_waiting(panel, *origin)) {
    desktop_notice(app,
                   "Could not queue cross-project work: its originating conversation is no longer waiting.");
    tell_origin(app, origin, target, "Mossvane could not find a chat for the target project");
    return;
  }
  QueuedPrompt prompt;
  // The queue's label is cut to a limit of 80, while the run gets the whole text below.
  prompt.display = std::string(utf8_cut(prompt_text, 80));
  prompt.prompt = prompt_text;
  prompt.id = next_queued_prompt_id();
  if (origin) prompt.cross_project_origin = cross_origin(*origin, target);
  const std::string agent(trim_unicode(open.agent.value_or(std::string())));
  const std::string for_agent = agent.empty() ? std::string() : " for " + agent;
  const bool front = origin.has_value();

  // The id is copied now because the prompt is moved into a queue before adopt_named_agent needs
  // it.
  const std::uint64_t queued_id = prompt.id;
  // The current conversation is tried first, then the background ones. The prompt is queued before
  // the agent is adopted, as the roster job later finds the conversation by looking for this
  // prompt.
  if (is_target_of(panel.session, target)) {
    queue_prompt(panel.session, std::move(prompt), front);
    adopt_named_agent(app, panel.session, target, agent, queued_id);
    desktop_notice(app, fmt::format("Queued work in this project{}.", for_agent));
    return;
  }
  for (LiveSession& s : panel.background_sessions) {
    if (!is_target_of(s, target)) continue;
    queue_prompt(s, std::move(prompt), front);
    adopt_named_agent(app, s, target, agent, queued_id);
    desktop_notice(app, fmt::format("Queued work in {}{}. It will start there in the background.",
                                    folder_display_name(target), for_agent));
    return;
  }
  // A current conversation that already has a root belongs to another folder here. Queueing in it
  // would run the work in the wrong project, so the request ends with a notice.
  if (conversation_root(panel.session)) {
    desktop_notice(
        app, fmt::format("Opened {} but could not queue work on that project's chat.", target.string()));
    tell_origin(app, origin, target, "Mossvane could not find a chat for the target project");
    return;
  }
  // This conversation has no root yet, so it takes the target as its own. The root is set before
  // queueing, so the prompt is never in a conversation without a folder.
  panel.session.session_root = target;
  queue_prompt(panel.session, std::move(prompt), front);
  adopt_named_agent(app, panel.session, target, agent, queued_id);
  desktop_notice(app, fmt::format("Queued work in the newly opened project{}.", for_agent));
}

// A project open or warm in this window, named as the window spells it,
// needs no look at the disk; any other path is matched and checked on a
// job whose answer the frame carries out.
void open_project(App& app, const app_action::OpenProject& open,
                  const std::optional<AppActionOrigin>& origin) {
  const fs::path given(open.path);
  // Paths are compared exactly as spelled, so this needs no disk. Another spelling of an open
  // folder takes the slower way below and is matched there; a view without a path equals nothing.
  const bool open_here = (app.workspace_view.workspace_path && *app.workspace_view.workspace_path == given) ||
                         std::any_of(app.warm_projects.begin(), app.warm_projects.end(),
                                     [&](const WorkspaceView& w) { return w.workspace_path == given; });
  if (open_here) {
    open_looked_up_project(app, open, origin, given, true);
    return;
  }
  // Counted before the job starts and taken back either by its answer or by the failed start
  // below. The job copies the request and its origin, since the references passed in may be gone
  // when it runs.
  ++app.projects_being_looked_up;
  const bool started = spawn_app_job(app, [known = known_project_paths(app), open, origin, tx = app.message_tx,
                                           waker = app.waker]() mutable {
    const ProjectLookup found = look_up_project(known, open.path);
    (void)tx.send([open, origin, found](App& a) {
      // The guard keeps the count from going below zero.
      if (a.projects_being_looked_up > 0) --a.projects_being_looked_up;
      open_looked_up_project(a, open, origin, found.target, found.folder);
    });
    if (waker) waker->request_repaint();
  });
  if (!started) {
    --app.projects_being_looked_up;
    logf(LogPrefix::Mossvane, "the request to open {} was dropped: no job could start", open.path);
  }
}

bool on_off(std::string_view value) {
  // Expects text already trimmed and lowered. Whatever is not listed means off: " Yes " arrives as
  // "yes" and is on, but "enable" or an empty value is off.
  return value == "1" || value == "on" || value == "yes" || value == "true" || value == "enabled";
}

TourStep guide_step(const std::string& title, const std::string& body,
                    const std::optional<std::string>& target, const std::optional<std::string>& advance,
                    const std::optional<std::string>& open_panel) {
  TourStep step;
  step.title = fold_text_for_ui_font(title);
  step.body = fold_text_for_ui_font(body);
  if (open_panel) {
    // A panel name of nothing but blanks counts as not given, so the step opens no view.
    std::string view(trim_unicode(*open_panel));
    if (!view.empty()) step.open_view = std::move(view);
  }
  step.target = parse_tour_target(target ? std::optional<std::string_view>(*target) : std::nullopt);
  step.advance = parse_tour_advance(advance ? std::optional<std::string_view>(*advance) : std::nullopt);
  return step;
}

void start_guide(App& app, std::string title, std::vector<TourStep> steps) {
  // A refused guide changes nothing else: the Learning Center stays open and no views are opened.
  if (!start_agent_guide(app.tour, std::move(title), std::move(steps))) return;
  app.learning_center.open = false;
  open_queued_views(app);
  if (app.waker) app.waker->request_repaint();
}

}  // namespace

bool apply_agent_setting(App& app, std::string_view key, std::string_view raw) {
  // Returns false for an unknown key or mode, with nothing changed. Otherwise one branch fills
  // `edit`, so it is never empty when it reaches the store.
  const std::string value = ascii_lowered(trim_unicode(raw));
  if (key == "theme") {
    // The theme gets the trimmed text with its case kept, and goes through the theme selection
    // instead of an edit of the settings here.
    select_theme(app_theme_selection(app), trim_unicode(raw));
    return true;
  }
  std::function<void(Settings&)> edit;
  const bool on = on_off(value);
  if (key == "reduced_effects") {
    edit = [on](Settings& s) { s.reduced_effects = on; };
  } else if (key == "show_commit_avatars") {
    edit = [on](Settings& s) { s.show_commit_avatars = on; };
  } else if (key == "permission_mode") {
    const std::optional<PermissionMode> mode = permission_mode_from_text(value);
    // Unlike the switches, where an unknown word means off, an unknown mode is refused, so a
    // misspelt value cannot change the permissions.
    if (!mode) return false;
    edit = [m = *mode](Settings& s) { s.permission_mode = m; };
  } else if (key == "sandbox_mode") {
    std::optional<SandboxMode> mode;
    if (value == "advisory") mode = SandboxMode::Advisory;
    if (value == "off") mode = SandboxMode::Off;
    if (value == "os") mode = SandboxMode::Os;
    // The same rule for the sandbox: only the three listed words are taken, and any other leaves
    // the setting as it was.
    if (!mode) return false;
    edit = [m = *mode](Settings& s) { s.sandbox_mode = m; };
  } else if (key == "mission_auto_continue") {
    edit = [on](Settings& s) { s.mission_auto_continue = on; };
  } else if (key == "worktree_isolation") {
    edit = [on](Settings& s) { s.worktree_isolation = on; };
  } else if (key == "agent_handles_campaigns") {
    edit = [on](Settings& s) { s.agent_handles_campaigns = on; };
  } else if (key == "agent_publishes_team_memory" || key == "agent_handles_memory") {
    // Two keys lead to this one setting, so the later of two requests wins whichever key it uses.
    edit = [on](Settings& s) { s.agent_publishes_team_memory = on; };
  } else {
    return false;
  }
  // Without a store nothing is saved, yet the answer is still true: it tells that the key and
  // value were understood.
  if (app.settings) app.settings->update(edit);
  return true;
}

void apply_desktop_request(App& app, const AppActionRequest& request) {
  // At most one branch runs per request, and an action of a type not named here does nothing.
  // Branches that change what is on screen ask for a repaint, here or in the function they call.
  const AppAction& action = request.action;
  if (const auto* panel = action.get_if<app_action::OpenPanel>()) {
    open_view_by_name(app, panel->panel);
  } else if (const auto* open = action.get_if<app_action::OpenProject>()) {
    open_project(app, *open, request.origin);
    if (app.waker) app.waker->request_repaint();
  } else if (const auto* setting = action.get_if<app_action::SetSetting>()) {
    (void)apply_agent_setting(app, setting->key, setting->value);
  } else if (const auto* mark = action.get_if<app_action::ShowCoachMark>()) {
    // A coach mark is a guide of one step under a fixed title, so it follows the same path as a
    // longer guide.
    std::vector<TourStep> steps;
    steps.push_back(guide_step(mark->title, mark->body, mark->target, mark->advance, mark->open_panel));
    start_guide(app, "Guide", std::move(steps));
  } else if (const auto* guide = action.get_if<app_action::StartGuide>()) {
    std::vector<TourStep> steps;
    for (const GuideStep& s : guide->steps)
      steps.push_back(guide_step(s.title, s.body, s.target, s.advance, s.open_panel));
    std::string title =
        is_blank_text(guide->title) ? std::string("Guide") : fold_text_for_ui_font(guide->title);
    start_guide(app, std::move(title), std::move(steps));
  } else if (const auto* tour = action.get_if<app_action::StartTour>()) {
    start_guided_tour(app, tour->id);
    if (app.waker) app.waker->request_repaint();
  } else if (action.get_if<app_action::DismissGuide>()) {
    // Dismissing with no tour running does nothing and asks for no repaint, so the request may be
    // repeated.
    if (app.tour.current) {
      end_tour(app.tour);
      if (app.waker) app.waker->request_repaint();
    }
  } else if (action.get_if<app_action::Quit>()) {
    close_out_for_restart(app);
  }
}

void install_desktop_request_hooks(App& app) {
  // Both hooks get the App on each call and capture nothing, so they hold no reference that could
  // outlive it. Installing again replaces them with the same functions.
  app.pump_hooks.apply_app_control = [](App& a, const AppActionRequest& r) { apply_desktop_request(a, r); };
  app.logic_hooks.add_chat_notice = [](App& a, const std::string& text) { desktop_notice(a, text); };
}

}  // namespace mossvane

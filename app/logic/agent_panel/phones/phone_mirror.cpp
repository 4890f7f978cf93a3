/*
 * Keeps listening phones in step with the panel by publishing events to `panel.phone_events`.
 * `mirror_to_phones` first decides whether the phones need everything again, then sends the
 * tracked values that differ from the remembered ones, and ends with either a full snapshot or
 * just the changes in jobs and traffic. What was last sent is mostly kept in `panel.phone_mirror`,
 * so a change to what an event carries has to show in the value compared there too. The `phone_*`
 * builders read the panel and publish nothing themselves.
 */
#include "agent_panel/phones/phone_mirror.hpp"
#include "agent_panel/permission_names.hpp"

#include <utility>

#include "agent_panel/connections.hpp"
#include "agent_panel/conversation_header.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/phones/phone_mirror_board.hpp"
#include "agent_panel/restart_resume.hpp"
#include "agent_panel/run_events.hpp"
#include "agent_panel/run_settings.hpp"
#include "agent_panel/slash_commands.hpp"
#include "agent_panel/traffic.hpp"
#include "base/utf8.hpp"
#include "brain/agent_cards.hpp"
#include "providers/harness_texts.hpp"
#include "remote/publisher.hpp"
#include "roster/roster.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace re = remote_event;
namespace hi = remote_event::history_item;

namespace {

// Without an event channel the event is dropped, so callers need no test of their own.
void mirror_publish(const AgentPanel& panel, RemoteEvent event) {
  if (panel.phone_events) broadcast_phone_event(*panel.phone_events, event);
}

// Publishes `value` when it differs from the remembered copy (or always on
// a resync), and remembers it.
template <class T, class Event>
void mirror_publish_changed(AgentPanel& panel, std::optional<T>& remembered, T value, bool resync,
                            Event event) {
  // An empty `remembered` differs from any value, so the first call publishes even without a
  // resync.
  if (!resync && remembered == value) return;
  remembered = std::move(value);
  mirror_publish(panel, RemoteEvent(std::move(event)));
}

std::vector<re::ProjectEntry> mirror_projects(const AgentPanel& panel) {
  std::vector<re::ProjectEntry> out;
  for (const OpenProjectEntry& p : panel.open_projects) {
    re::ProjectEntry e;
    e.name = p.name;
    e.root = p.root;
    e.active = p.is_current;
    // For a project that is not open, `running` keeps its default instead of being set to false,
    // so the event does not claim an idle project.
    if (p.state != ProjectListState::NotOpen) e.running = p.state == ProjectListState::Running;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> mirror_entry_paths(const std::vector<GitStatusEntry>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const GitStatusEntry& e : entries) out.push_back(e.path);
  return out;
}

// The length before each entry keeps different lists apart: "a", "bc" gives "|1:a2:bc", while
// "ab", "c" gives "|2:ab1:c". Joined bare, both would read "abc".
void mirror_sign_list(std::string& out, const std::vector<std::string>& list) {
  out += '|';
  for (const std::string& s : list) {
    out += std::to_string(s.size());
    out += ':';
    out += s;
  }
}

// One string that stands for the whole status, compared in place of the event. A repository on
// main, without upstream, one commit ahead and with a.txt staged gives
// "1|b:main|-|1|0|5:a.txt||||-". The "b:", "u:" and "e:" prefixes keep a value of "-" apart from a
// missing one. A field added to the event needs a place here, or its changes are not sent.
std::string mirror_source_control_signature(const re::SourceControl& s) {
  std::string out = s.is_repo ? "1" : "0";
  out += '|';
  out += s.branch ? "b:" + *s.branch : "-";
  out += '|';
  out += s.upstream ? "u:" + *s.upstream : "-";
  out += '|' + std::to_string(s.ahead) + '|' + std::to_string(s.behind);
  mirror_sign_list(out, s.staged);
  mirror_sign_list(out, s.unstaged);
  mirror_sign_list(out, s.untracked);
  mirror_sign_list(out, s.conflicted);
  out += '|';
  out += s.error ? "e:" + *s.error : "-";
  return out;
}

// A tool call counts as running until its duration `ms` is set.
bool mirror_tool_running(const TranscriptItem& item) { return item.tool && !item.tool->ms; }

// Searches from the newest entry back, and within an entry from its last line up. "step 1\nstep
// 2\n\n" loses its two blank tails first and gives "step 2". An entry with nothing but blank lines
// hands over to the one before it.
std::optional<std::string> mirror_last_progress_line(const TranscriptItem& item) {
  for (auto line = item.progress.rbegin(); line != item.progress.rend(); ++line) {
    // A progress entry may hold several lines: its last non-blank one.
    std::string_view text = *line;
    while (!text.empty()) {
      const std::size_t nl = text.find_last_of('\n');
      const std::string_view tail = nl == std::string_view::npos ? text : text.substr(nl + 1);
      if (!is_blank_text(tail)) return std::string(trim_unicode(tail));
      if (nl == std::string_view::npos) break;
      text = text.substr(0, nl);
    }
  }
  return std::nullopt;
}

// The conversation key and the mission id must both match the confirmed pair, so a claim confirmed
// for another mission of the same conversation does not count.
bool mirror_claim_held(const AgentPanel& panel, const LiveSession& s) {
  if (!s.mission_id) return false;
  if (panel.mission_claim_confirmed) {
    return panel.mission_claim_confirmed->first == s.mission_session_id &&
           panel.mission_claim_confirmed->second == *s.mission_id;
  }
  return false;
}

// A prompt can wait in two places: in the panel's queue, or still in the hub. `take_some` serves
// only to look at the hub's requests here; the callback removes nothing.
bool mirror_prompt_waiting(const AgentPanel& panel) {
  if (!panel.phone_prompt_queue.empty()) return true;
  bool waiting = false;
  if (panel.remote_hub) panel.remote_hub->take_some([&](PhoneRequests& r) { waiting = !r.prompts.empty(); });
  return waiting;
}

// The roster's cards read the brain's portraits: a job, sent when done.
void mirror_publish_roster(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  (void)post_panel_job(panel, gui, [root]() -> PanelUpdate {
    // This part runs on a worker and uses only its own copy of `root`. The panel is touched in the
    // returned update, which gets it from the drain.
    re::Roster roster;
    for (const Agent& agent : load_agent_roster(root)) roster.items.push_back(agent_card(root, agent));
    return [roster = std::move(roster)](AgentPanel& panel, const PanelGui&) {
      mirror_publish(panel, RemoteEvent(roster));
    };
  });
}

re::SlashCatalog mirror_slash_catalog(const AgentPanel& panel, const fs::path& root) {
  static const std::vector<Skill> kNoSkills;
  // Null when the panel keeps no skills for this root; the catalogue is then built with an empty
  // skill list rather than held back.
  const std::vector<Skill>* skills = kept_skills(panel, root);
  re::SlashCatalog out;
  for (const SlashCatalogEntry& e : slash_catalog(panel.slash_campaign, skills ? *skills : kNoSkills)) {
    // The phone knows a command and a skill; the panel's built-ins are
    // commands to it.
    out.items.push_back({e.trigger, e.kind == "skill" ? "skill" : "command", e.desc});
  }
  return out;
}

// Sends what a phone needs to draw the conversation in front from nothing, beyond the tracked
// events its caller has already published. The order matters: the history comes before the live
// run, and the run's start before its tools. Parts that depend on a workspace are left out when
// `env.root` is empty.
void mirror_resync_snapshot(AgentPanel& panel, const PanelGui& gui, const PhoneMirrorEnv& env) {
  const LiveSession& front = panel.session;
  // The servers' list reads the workspace's configuration and the secret
  // store: it is answered as if the phone had asked for it.
  if (env.root && panel.remote_hub) panel.remote_hub->take_some([](PhoneRequests& r) { r.mcp_hub = true; });
  mirror_publish(panel, RemoteEvent(grok_auth_status(panel.connections)));
  // Started only when no check has been made and none is under way. The status just sent is what
  // is known so far.
  if (!panel.gh_checked && !panel.connections_checking) start_connection_check(panel);
  mirror_publish(panel, RemoteEvent(phone_model_list(panel, env.grok_model)));
  if (env.root) {
    mirror_publish_roster(panel, gui, *env.root);
    mirror_publish(panel, RemoteEvent(mirror_slash_catalog(panel, *env.root)));
    mirror_publish(panel, RemoteEvent(re::FileIndex{panel.file_index_paths, panel.file_index_loading}));
    mirror_publish(panel, RemoteEvent(phone_history(front, *env.root)));
  }
  // `phone_history` leaves out tools without a duration, so those still running are sent here,
  // each with its latest progress line.
  if (front.running) {
    if (front.run_start_event) mirror_publish(panel, *front.run_start_event);
    for (const TranscriptItem& item : front.transcript) {
      if (!mirror_tool_running(item)) continue;
      mirror_publish(panel, RemoteEvent(re::ToolStart{item.tool->id, item.tool->name, item.tool->summary,
                                                      std::nullopt}));
      if (std::optional<std::string> label = mirror_last_progress_line(item))
        mirror_publish(panel, RemoteEvent(re::SubProgress{item.tool->id, std::move(*label)}));
    }
  }
  // Not tied to `front.running`: a card still queued or running is sent even when the conversation
  // has no run.
  for (const TranscriptItem& item : front.transcript) {
    if (item.dispatch_card && (item.dispatch_card->queued || item.dispatch_card->running))
      publish_dispatch_card(panel, item.dispatch_card->id);
  }
  if (mirror_claim_held(panel, front)) {
    mirror_publish(panel,
                   RemoteEvent(re::Mission{*front.mission_id, front.mission_title, front.mission_status}));
    mirror_publish(panel, RemoteEvent(re::Todos{front.mission_todos}));
  } else {
    mirror_publish(panel, RemoteEvent(re::Mission{}));
    mirror_publish(panel, RemoteEvent(re::Todos{}));
  }
  if (front.pending_ask) {
    const PendingAsk& ask = *front.pending_ask;
    mirror_publish(panel,
                   RemoteEvent(re::AskUser{ask.id, ask.question, ask.options, ask.multi, ask.recommended}));
  }
  publish_phone_jobs(panel, phone_job_list(panel, env.root));
  // A waiting prompt holds the end event back, so the phone is not told the conversation is idle
  // while there is still a prompt to handle.
  if (!front.running && !mirror_prompt_waiting(panel)) {
    // The flag alone is not enough: once the background job has finished, the reason sent is
    // "idle" even if `parked_on_background` is still set.
    const bool parked = env.root && front.parked_on_background &&
                        has_running_background_job(*env.root, front.mission_session_id);
    re::End end;
    end.stop_reason = parked ? "parked-on-bg" : "idle";
    mirror_publish(panel, RemoteEvent(std::move(end)));
  }
  re::Traffic traffic = traffic_report(panel);
  // Remembered before the move below, so the next call without a resync compares with what was
  // sent here.
  panel.phone_mirror.traffic = traffic;
  mirror_publish(panel, RemoteEvent(std::move(traffic)));
}

}  // namespace

// The signature joins the effort, the support flag and the options: effort "high", supported, with
// options "low" and "high", gives "high|true|low,high". The label is not in it, being looked up
// from the effort. `mirror_to_phones` compares the signature and sends the event.
PhoneEffortState phone_effort_state(const AgentPanel& panel, std::string_view grok_model) {
  PhoneEffortState out;
  out.event.effort = std::string(to_string(panel.reasoning_effort));
  out.event.label = std::string(effort_entry(panel.reasoning_effort).label);
  out.event.supported = effort_supported(panel, grok_model);
  for (const ReasoningEffort e : effort_options(panel.provider)) out.event.options.emplace_back(to_string(e));
  out.signature = out.event.effort + (out.event.supported ? "|true|" : "|false|");
  for (std::size_t i = 0; i < out.event.options.size(); ++i) {
    if (i > 0) out.signature += ',';
    out.signature += out.event.options[i];
  }
  return out;
}

// The conversation in front comes first, then the background ones; those of parked projects are
// not listed. `active` is decided by `seq`, the same number whose change makes `mirror_to_phones`
// resync.
std::vector<re::SessionEntry> phone_session_entries(const AgentPanel& panel) {
  std::vector<re::SessionEntry> out;
  auto add = [&](const LiveSession& s) {
    re::SessionEntry e;
    e.seq = s.seq;
    e.label = conversation_title(s);
    e.running = s.running;
    e.needs_you = s.pending_ask.has_value();
    e.active = s.seq == panel.session.seq;
    e.console = s.main_channel;
    out.push_back(std::move(e));
  };
  add(panel.session);
  for (const LiveSession& s : panel.background_sessions) add(s);
  return out;
}

// Queued prompts go into `running` and the panel's drafts into `drafts`. A prompt without display
// text shows its full text, and of the images only their number is sent.
re::Queue phone_queue_state(const AgentPanel& panel) {
  re::Queue q;
  q.paused = panel.session.queue_paused;
  for (const QueuedPrompt& p : panel.session.queue) {
    q.running.push_back(
        {p.id, p.display.empty() ? p.prompt : p.display, static_cast<std::uint32_t>(p.images.size())});
  }
  for (const PromptDraft& d : panel.prompt_drafts)
    q.drafts.push_back({d.id, d.text, static_cast<std::uint32_t>(d.images.size())});
  return q;
}

re::SourceControl phone_source_control(const GitStatusSnapshot& status) {
  re::SourceControl s;
  s.is_repo = status.is_repo;
  s.branch = status.branch;
  s.upstream = status.upstream;
  s.ahead = status.ahead;
  s.behind = status.behind;
  s.staged = mirror_entry_paths(status.staged);
  s.unstaged = mirror_entry_paths(status.unstaged);
  s.untracked = mirror_entry_paths(status.untracked);
  s.conflicted = mirror_entry_paths(status.conflicted);
  s.error = status.error;
  return s;
}

// Rebuilds the conversation as the phone shows it, leaving out blank replies, tools without a
// duration and texts the harness wrote in the user's name.
re::RemoteHistory phone_history(const LiveSession& session, const fs::path& root) {
  re::RemoteHistory out;
  out.root = root.string();
  for (const TranscriptItem& item : session.transcript) {
    switch (item.role) {
      case TurnRole::User: {
        const std::string_view text = trim_unicode(item.text);
        if (is_harness_user_text(text)) break;
        std::string shown(text);
        // 6 is the length of "Phone:", so "Phone: go left" is shown as "go left". The trimmed view
        // points into `shown`, hence the new string before the assignment.
        if (shown.starts_with("Phone:")) shown = std::string(trim_unicode(std::string_view(shown).substr(6)));
        out.items.emplace_back(hi::User{std::move(shown)});
        break;
      }
      case TurnRole::Assistant:
        if (!is_blank_text(item.text)) out.items.emplace_back(hi::Assistant{item.text});
        break;
      case TurnRole::Tool:
        if (item.tool && item.tool->ms) {
          out.items.emplace_back(
              hi::Action{item.tool->name, item.tool->summary, item.tool->result, item.tool->ok});
        }
        break;
      case TurnRole::Note:
        // Of the notes, only the restart note is passed on.
        if (item.text == kRestartNote) out.items.emplace_back(hi::Notice{item.text});
        break;
      default:
        break;
    }
  }
  return out;
}

re::Models phone_model_list(const AgentPanel& panel, std::string_view grok_model) {
  const auto [current_key, current_model] = current_model_choice(panel, grok_model);
  re::Models out;
  for (const ModelMenuSection& section : model_menu_sections(panel, model_connections(panel))) {
    for (const ModelMenuEntry& m : section.models) {
      // Section and model must both match, since the same model id may be offered under more than
      // one section.
      out.items.push_back(
          {section.key, section.label, m.id, section.key == current_key && m.id == current_model});
    }
  }
  return out;
}

// Meant to be called again and again: each call compares the panel with what the previous one
// remembered. Without an event channel it does nothing and remembers nothing.
void mirror_to_phones(AgentPanel& panel, const PanelGui& gui, const PhoneMirrorEnv& env) {
  if (!panel.phone_events) return;
  PhoneMirrorMemory& memory = panel.phone_mirror;
  // 1-3: the resync rule.
  const std::size_t listeners = panel.phone_events->receiver_count();
  // More listeners than last time means someone new who has seen nothing: 1 to 2 resyncs, 2 to 1
  // does not. The next line covers the first call, which has no earlier count to compare with.
  bool resync = memory.listeners && listeners > *memory.listeners;
  if (!memory.listeners && listeners > 0) resync = true;
  // The exchange clears the request while reading it, so one request causes one resync. It runs
  // even when a resync is already due, or the request would cause a second one on the next call.
  if (std::exchange(panel.phone_resync_requested, false)) resync = true;
  if (panel.remote_hub) {
    bool asked = false;
    // Read and cleared inside the callback, so a request that comes later is kept for the next
    // call.
    panel.remote_hub->take_some([&](PhoneRequests& r) { asked = std::exchange(r.resync, false); });
    if (asked) resync = true;
  }
  // Another conversation in front, or another workspace: the phone's view
  // of the old one is stale as a whole.
  if (memory.foreground_seq && *memory.foreground_seq != panel.session.seq) resync = true;
  // `memory.root` is empty before the first call and otherwise holds a root that may itself be
  // none, so opening or closing a workspace counts as a change too.
  if (memory.root && *memory.root != env.root) resync = true;
  memory.foreground_seq = panel.session.seq;
  memory.root = env.root;
  // Stored before the return below. If a lone phone leaves and comes back, the counts 1, 0, 1 must
  // be seen as they are; were the 0 not kept, the return would look like no change and bring no
  // snapshot.
  memory.listeners = listeners;
  if (listeners == 0) return;

  // The change-tracked events.
  mirror_publish_changed(panel, memory.mode, permission_mode_label(panel.permission_mode), resync,
                         re::Mode{permission_mode_label(panel.permission_mode)});
  const std::string model = current_model_choice(panel, env.grok_model).second;
  mirror_publish_changed(panel, memory.model, model, resync, re::ModelSelected{model});
  (void)repair_effort(panel);
  // Built after `repair_effort`, so the phone gets the effort as it stands after any repair.
  PhoneEffortState effort = phone_effort_state(panel, env.grok_model);
  if (resync || panel.phone_effort_signature != effort.signature) {
    panel.phone_effort_signature = effort.signature;
    mirror_publish(panel, RemoteEvent(std::move(effort.event)));
  }
  std::vector<re::ProjectEntry> projects = mirror_projects(panel);
  mirror_publish_changed(panel, memory.projects, projects, resync, re::Projects{projects});
  std::vector<re::SessionEntry> sessions = phone_session_entries(panel);
  mirror_publish_changed(panel, memory.sessions, sessions, resync, re::Sessions{sessions});
  re::Queue queue = phone_queue_state(panel);
  mirror_publish_changed(panel, memory.queue, queue, resync, queue);
  if (env.git_status) {
    re::SourceControl scm = phone_source_control(*env.git_status);
    // The signature is what is compared and remembered; the event itself goes out whole.
    mirror_publish_changed(panel, memory.source_control, mirror_source_control_signature(scm), resync, scm);
  }

  if (resync) {
    mirror_resync_snapshot(panel, gui, env);
  } else {
    // The snapshot sends jobs and traffic itself, so they are checked for changes only on a call
    // without a resync.
    check_phone_jobs(panel, env.root);
    re::Traffic traffic = traffic_report(panel);
    mirror_publish_changed(panel, memory.traffic, traffic, false, traffic);
  }
  mirror_work_board(panel, gui, env.root, resync);
}

}  // namespace mossvane

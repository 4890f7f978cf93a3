#include "agent_panel/agent_panel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/path_identity.hpp"
#include "providers/provider_choice.hpp"

namespace mossvane {

namespace {

// Component by component (a trailing separator names the same folder).
std::filesystem::path folder_form(const std::filesystem::path& p) {
  std::filesystem::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return folder_form(a) == folder_form(b);
}

bool running_not_cancelled(const LiveSession& s) { return s.running && !(s.cancel && s.cancel->load()); }

}  // namespace

AgentPanel::AgentPanel() = default;
AgentPanel::~AgentPanel() = default;
AgentPanel& AgentPanel::operator=(AgentPanel&&) noexcept = default;

std::uint64_t PanelGui::stopwatch() const {
  if (stopwatch_ns) return stopwatch_ns();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::uint64_t PanelGui::elapsed_ns_since(std::uint64_t start) const {
  const std::uint64_t now = stopwatch();
  return now > start ? now - start : 0;
}

std::uint64_t next_dispatch_card_id() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

RouteChoice route_choice(const AgentPanel& panel) {
  RouteChoice choice;
  choice.active_provider = panel.provider;
  if (!panel.codex_model.empty()) choice.codex_model = panel.codex_model;
  if (!panel.copilot_model.empty()) choice.copilot_model = panel.copilot_model;
  if (panel.selected_account) {
    choice.selected_account = panel.selected_account->account_id;
    choice.account_model = panel.selected_account->model;
  }
  choice.accounts = panel.accounts;
  choice.default_effort = panel.reasoning_effort;
  choice.model_lists.grok_models = panel.grok_models;
  choice.model_lists.codex_models = panel.codex_models;
  choice.model_lists.copilot_models = panel.copilot_models;
  if (panel.connections) {
    const ConnectionSnapshot& c = *panel.connections;
    choice.option_sources.grok_signed_in = c.grok_signed_in;
    choice.option_sources.codex_signed_in = c.codex_signed_in;
    choice.option_sources.copilot_signed_in = c.gh_account.has_value();
    for (const AccountReadiness& a : c.accounts) {
      if (a.ready && a.account.enabled) choice.option_sources.usable_accounts.push_back(a.account);
    }
  }
  return choice;
}

bool focus_session(AgentPanel& panel, std::uint64_t dispatch_id) {
  for (LiveSession& candidate : panel.background_sessions) {
    if (!candidate.dispatch_id || *candidate.dispatch_id != dispatch_id) continue;
    if (panel.session.foreground) panel.session.foreground->store(false);
    std::swap(panel.session, candidate);
    if (panel.session.foreground) panel.session.foreground->store(true);
    panel.session.unseen_events = 0;
    return true;
  }
  return false;
}

AgentRuntime& ensure_agent_runtime(AgentPanel& panel) {
  if (!panel.runtime) {
    AgentRuntime::Options options;
    options.waker = panel.run_services.launch.waker;
    panel.runtime = std::make_shared<AgentRuntime>(std::move(options));
  }
  panel.run_services.launch.runtime = panel.runtime;
  return *panel.runtime;
}

std::string current_model_id(const AgentPanel& panel) {
  if (!panel.model_override.empty()) return panel.model_override;
  switch (panel.provider) {
    case SubscriptionProvider::Grok:
      return "grok-build";
    case SubscriptionProvider::Codex:
      return panel.codex_model;
    case SubscriptionProvider::Copilot:
      return panel.copilot_model;
  }
  return panel.copilot_model;
}

bool any_agent_run_active(const AgentPanel& panel) {
  if (panel.session.running) return true;
  for (const LiveSession& s : panel.background_sessions) {
    if (s.running) return true;
  }
  for (const ParkedProject& p : panel.parked_projects) {
    if (p.session.running) return true;
    for (const LiveSession& s : p.background_sessions) {
      if (s.running) return true;
    }
  }
  return false;
}

bool conductor_stepping(const AgentPanel& panel) {
  return panel.active_campaign && (panel.conductor_job_running || panel.isolated_outcome_running ||
                                   panel.dispatch_starting.has_value() || !panel.dispatch_queue.empty());
}

std::set<std::string> campaigns_asking(const AgentPanel& panel) {
  std::set<std::string> out;
  if (panel.checkout_question) out.insert(panel.checkout_question->campaign_id);
  auto add = [&](const LiveSession& s) {
    if (!s.pending_ask) return;
    if (s.campaign_run) {
      out.insert(s.campaign_run->campaign_id);
    } else if (panel.active_campaign && panel.foreground_mission && s.mission_id == panel.foreground_mission) {
      out.insert(*panel.active_campaign);
    }
  };
  add(panel.session);
  for (const LiveSession& s : panel.background_sessions) add(s);
  return out;
}

std::vector<std::string> in_flight_mission_ids(const AgentPanel& panel) {
  std::vector<std::string> out;
  auto add = [&](const std::string& id) {
    for (const std::string& have : out) {
      if (have == id) return;
    }
    out.push_back(id);
  };
  for (const auto& [id, run] : panel.inflight_missions) add(id);
  if (running_not_cancelled(panel.session)) {
    if (panel.foreground_mission) {
      add(*panel.foreground_mission);
    } else if (panel.session.mission_id) {
      add(*panel.session.mission_id);
    }
  }
  for (const LiveSession& s : panel.background_sessions) {
    if (running_not_cancelled(s) && s.mission_id) add(*s.mission_id);
  }
  return out;
}

std::uint8_t project_agent_state(const AgentPanel& panel, const std::filesystem::path& root) {
  auto state_of = [](const LiveSession& front, const std::vector<LiveSession>& rest) -> std::uint8_t {
    bool running = front.running;
    if (front.pending_ask) return 2;
    for (const LiveSession& s : rest) {
      if (s.pending_ask) return 2;
      running = running || s.running;
    }
    return running ? 1 : 0;
  };
  if (panel.session.session_root && same_folder(*panel.session.session_root, root)) {
    return state_of(panel.session, panel.background_sessions);
  }
  for (const ParkedProject& p : panel.parked_projects) {
    if (p.session.session_root && same_folder(*p.session.session_root, root)) {
      return state_of(p.session, p.background_sessions);
    }
  }
  return 255;
}

void with_swapped_background(AgentPanel& panel, std::size_t index, const std::function<void()>& op) {
  if (index >= panel.background_sessions.size()) return;
  std::swap(panel.session, panel.background_sessions[index]);
  try {
    op();
  } catch (...) {
    std::swap(panel.session, panel.background_sessions[index]);
    throw;
  }
  std::swap(panel.session, panel.background_sessions[index]);
}

void with_swapped_parked(AgentPanel& panel, std::size_t index, const std::function<void()>& op) {
  if (index >= panel.parked_projects.size()) return;
  auto swap_in = [&] {
    ParkedProject& p = panel.parked_projects[index];
    std::swap(panel.session, p.session);
    std::swap(panel.background_sessions, p.background_sessions);
  };
  swap_in();
  try {
    op();
  } catch (...) {
    swap_in();
    throw;
  }
  swap_in();
}

void with_swapped_parked_session(AgentPanel& panel, std::size_t project,
                                 std::optional<std::size_t> background, const std::function<void()>& op) {
  if (project >= panel.parked_projects.size()) return;
  ParkedProject& p = panel.parked_projects[project];
  LiveSession* target = &p.session;
  if (background) {
    if (*background >= p.background_sessions.size()) return;
    target = &p.background_sessions[*background];
  }
  std::swap(panel.session, *target);
  try {
    op();
  } catch (...) {
    std::swap(panel.session, *target);
    throw;
  }
  std::swap(panel.session, *target);
}

void push_system_note(AgentPanel& panel, std::string text) {
  // The same notice twice in a row tells nothing new.
  const std::vector<TranscriptItem>& t = panel.session.transcript;
  if (!t.empty() && t.back().role == TurnRole::Note && t.back().text == text) return;
  TranscriptItem item;
  item.role = TurnRole::Note;
  item.text = std::move(text);
  panel.session.transcript.push_back(std::move(item));
}

std::optional<std::filesystem::path> conversation_root(const LiveSession& session) {
  if (session.session_root) return session.session_root;
  return session.work_root;
}

std::filesystem::path conversation_folder(const LiveSession& session, const std::filesystem::path& root) {
  if (session.isolated && session.work_root) return *session.work_root;
  return root;
}

std::uint64_t next_conversation_seq(const AgentPanel& panel) {
  std::uint64_t top = panel.session.seq;
  for (const LiveSession& s : panel.background_sessions) top = std::max(top, s.seq);
  for (const ParkedProject& p : panel.parked_projects) {
    top = std::max(top, p.session.seq);
    for (const LiveSession& s : p.background_sessions) top = std::max(top, s.seq);
  }
  return top + 1;
}

}  // namespace mossvane

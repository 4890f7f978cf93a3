/*
 * Builds the sorted tab list from the open conversations and carries out the operator's actions on
 * it. `panel.session` is the conversation in front and `panel.background_sessions` holds the rest;
 * opening and selecting move whole sessions between the two and keep their `foreground` flags in
 * step. An index into the background list goes stale when the list changes, so a close awaiting
 * confirmation is kept in `close_confirm` as a sequence number and looked up again when answered.
 */
#include "agent_panel/channel_tabs.hpp"

#include <algorithm>
#include <utility>

#include "agent_panel/conversation_header.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

ChannelTab channel_tab_of(const AgentPanel& panel, const LiveSession& s, std::optional<std::size_t> index) {
  ChannelTab tab;
  tab.background_index = index;
  if (s.pinned_agent) {
    const auto it = panel.avatar_textures.find(s.pinned_agent->id);
    if (it != panel.avatar_textures.end()) tab.portrait = it->second;
  }
  tab.title = conversation_title(s);
  tab.initials = agent_initials(s);
  tab.sequence = s.seq;
  tab.status_colour = channel_status_colour(s);
  tab.is_foreground = !index.has_value();
  // The front tab reads 0 even when its session still carries a count.
  tab.unread = tab.is_foreground ? 0 : s.unseen_events;
  tab.is_main_channel = s.main_channel;
  if (s.pinned_agent && !is_blank_text(s.pinned_agent->display_name))
    tab.agent_name = std::string(trim_unicode(s.pinned_agent->display_name));
  return tab;
}

bool chat_is_busy(const LiveSession& s) { return s.running || s.pending_ask.has_value(); }

}  // namespace

Rgba channel_status_colour(const LiveSession& s) {
  if (s.last_error) return {255, 107, 107, 255};
  if (s.pending_ask) return {90, 209, 230, 255};
  if (s.running) return {255, 180, 84, 255};
  return {57, 217, 138, 255};
}

std::string chat_tile_tooltip(const ChannelTab& tab) {
  if (!tab.is_main_channel) return tab.title;
  if (tab.agent_name) return "Command console \xC2\xB7 " + *tab.agent_name;
  // "New chat" is the title of a conversation without a subject, so it counts as no title here.
  if (is_blank_text(tab.title) || tab.title == "New chat")
    return "Command console \xC2\xB7 your one continuous conversation";
  return "Command console \xC2\xB7 " + tab.title;
}

bool command_console_intro_shown(const AgentPanel& panel) {
  if (panel.console_intro_seen || panel.command_console_dismissed) return false;
  const LiveSession& s = panel.session;
  if (!s.main_channel) return false;
  if (!s.restored_conversation) return true;
  // The agent a chat brought back holds is known with its turns (waiting
  // for the roster until it is pinned), so the card is left out in the
  // very frame the conversation first shows, never taken away under it.
  std::optional<std::string_view> held;
  if (s.pinned_agent) {
    // `held` only views strings owned by `panel`, which stays unchanged during this call. A pinned
    // agent wins over a saved one.
    held = s.pinned_agent->id;
  } else if (const auto saved = panel.saved_chat_agents.find(s.mission_session_id);
             saved != panel.saved_chat_agents.end()) {
    held = saved->second;
  }
  // With no known agent the card shows, just as with the lead.
  return !held || *held == kLeadAgentId;
}

std::vector<ChannelTab> build_channel_tabs(const AgentPanel& panel) {
  std::vector<ChannelTab> tabs;
  tabs.push_back(channel_tab_of(panel, panel.session, std::nullopt));
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i)
    tabs.push_back(channel_tab_of(panel, panel.background_sessions[i], i));
  if (tabs.size() >= 2) {
    // `background_index` was set before sorting and still names the place in
    // `background_sessions`, not on the rail. With 9 in front and 5 (main), 3 behind, the order is
    // 5, 3, 9 with indexes 0, 1, none.
    std::stable_sort(tabs.begin(), tabs.end(), [](const ChannelTab& a, const ChannelTab& b) {
      if (a.is_main_channel != b.is_main_channel) return a.is_main_channel;
      return a.sequence < b.sequence;
    });
  }
  return tabs;
}

void open_new_chat(AgentPanel& panel) {
  LiveSession fresh = new_live_session(next_conversation_seq(panel));
  fresh.session_root = panel.session.session_root;
  // Must precede the exchange: afterwards `panel.session` is the new chat, and the old one would
  // stay marked as in front.
  if (panel.session.foreground) panel.session.foreground->store(false);
  panel.background_sessions.push_back(std::exchange(panel.session, std::move(fresh)));
  if (panel.session.foreground) panel.session.foreground->store(true);
}

bool select_background_chat(AgentPanel& panel, std::size_t index) {
  if (index >= panel.background_sessions.size()) return false;
  if (panel.session.foreground) panel.session.foreground->store(false);
  // The former front chat takes over this slot, so no other background index shifts.
  std::swap(panel.session, panel.background_sessions[index]);
  if (panel.session.foreground) panel.session.foreground->store(true);
  panel.session.unseen_events = 0;
  return true;
}

void request_close_chat(AgentPanel& panel, std::optional<std::size_t> which) {
  const LiveSession* s = nullptr;
  if (!which) {
    s = &panel.session;
  } else if (*which < panel.background_sessions.size()) {
    s = &panel.background_sessions[*which];
  }
  if (s == nullptr) return;
  if (chat_is_busy(*s)) {
    // A later request for another busy chat replaces the one held here.
    panel.close_confirm = s->seq;
    return;
  }
  (void)close_conversation(panel, which);
}

// In `close` and `select` the outer optional says whether it was reported, the inner one which
// tab. An empty inner value closes the front chat, but selects nothing, as that chat is already in
// front.
void apply_channel_tab_actions(AgentPanel& panel, const ChannelTabActions& actions) {
  if (actions.new_chat) {
    open_new_chat(panel);
  } else if (actions.close) {
    request_close_chat(panel, *actions.close);
  } else if (actions.select && *actions.select) {
    (void)select_background_chat(panel, **actions.select);
  }
}

std::optional<std::optional<std::size_t>> conversation_by_seq(const AgentPanel& panel, std::uint64_t seq) {
  // The typed empty value fills the outer optional; `std::nullopt` here would mean not found.
  if (panel.session.seq == seq) return std::optional<std::size_t>{};
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
    if (panel.background_sessions[i].seq == seq) return std::optional<std::size_t>{i};
  }
  return std::nullopt;
}

std::string close_confirm_title(const AgentPanel& panel) {
  if (!panel.close_confirm) return {};
  const auto where = conversation_by_seq(panel, *panel.close_confirm);
  if (!where) return {};
  return conversation_title(*where ? panel.background_sessions[**where] : panel.session);
}

void resolve_close_confirm(AgentPanel& panel, CloseChatDecision decision, bool dismissed) {
  if (!panel.close_confirm) return;
  if (decision == CloseChatDecision::Close) {
    // Looked up afresh: a chat asked about at index 1 may sit at index 0 by now.
    if (const auto where = conversation_by_seq(panel, *panel.close_confirm))
      (void)close_conversation(panel, *where);
    panel.close_confirm.reset();
  } else if (decision == CloseChatDecision::KeepOpen || dismissed) {
    panel.close_confirm.reset();
  }
}

void toggle_consult_report(AgentPanel& panel, std::string title, std::string body) {
  // Both parts must match, so the same title with a new body replaces the report.
  if (panel.consult_report && panel.consult_report->first == title && panel.consult_report->second == body) {
    panel.consult_report.reset();
  } else {
    panel.consult_report = std::make_pair(std::move(title), std::move(body));
  }
  panel.consult_report_collapsed = false;
}

}  // namespace mossvane

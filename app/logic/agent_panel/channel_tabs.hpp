// The tab rail beside the conversation: one tab per open conversation of
// the workspace (the one in front and the background ones) with its
// title, initials, status colour and unread count, in rail order (the
// main channel first, then by sequence number), and what the operator did
// on it (a new chat, a switch, a close). A conversation that is still
// working or waiting on a question is closed only after the confirmation,
// which names it by its sequence number.
//
// Interface thread. Nothing fails: a tab or a confirmed chat that is gone
// meanwhile closes and switches nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "theme/colour.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

struct ChannelTab {
  // None for the conversation in front.
  std::optional<std::size_t> background_index;
  std::optional<TextureRef> portrait;
  std::string title;
  std::string initials;
  std::uint64_t sequence = 0;
  Rgba status_colour{};
  std::uint32_t unread = 0;
  bool is_foreground = false;
  bool is_main_channel = false;
  // The agent the conversation holds (its display name), when it holds one.
  std::optional<std::string> agent_name;
};

// The hover text of a chat tile: the conversation's name; for the command
// console, "Command console · " and the agent it holds, else what it is
// about, else "your one continuous conversation".
std::string chat_tile_tooltip(const ChannelTab& tab);
// The Command Console's introduction ("Talk to the lead here ...") shows
// in the main channel until the operator dismisses it, except over a
// conversation brought back from its file that holds another agent than
// the lead: that is known in the frame its turns arrive (the saved agent,
// before the roster pins it), so the card never shows there and is never
// taken away under the reader. A chat begun here keeps the card when its
// first prompt goes to another agent, for the same reason.
bool command_console_intro_shown(const AgentPanel& panel);

// Red after a failed run, cyan while a question waits, orange while a run
// is in progress, else green.
Rgba channel_status_colour(const LiveSession& session);

// The tabs in rail order: the main channel first, then by sequence number
// (stable).
std::vector<ChannelTab> build_channel_tabs(const AgentPanel& panel);

// What the rail reported this frame (at most one is applied, in this
// order). `close` and `select` name a tab by its `background_index`.
struct ChannelTabActions {
  bool new_chat = false;
  std::optional<std::optional<std::size_t>> close;
  std::optional<std::optional<std::size_t>> select;
};
void apply_channel_tab_actions(AgentPanel& panel, const ChannelTabActions& actions);

// A new empty conversation in front; the one that was in front goes to the
// end of the background list.
void open_new_chat(AgentPanel& panel);
// Brings the background conversation at `index` to the front, where it is
// marked in front and read (unread 0); false when the index is past the
// list.
bool select_background_chat(AgentPanel& panel, std::size_t index);
// A close request: a busy conversation (running or asking) is held for the
// confirmation, any other one is closed at once.
void request_close_chat(AgentPanel& panel, std::optional<std::size_t> which);

// ---- the close confirmation ----------------------------------------------------------

// Where the conversation with that sequence number sits: none when it is
// no longer open; an empty inner value for the one in front.
std::optional<std::optional<std::size_t>> conversation_by_seq(const AgentPanel& panel, std::uint64_t seq);
// The confirmed conversation's title (empty when it is gone).
std::string close_confirm_title(const AgentPanel& panel);

enum class CloseChatDecision : std::uint8_t { KeepOpen = 0, Close = 1, Undecided = 2 };
// Applies the dialog's answer: close stops and closes the conversation it
// was asked for (nothing when it is gone); keep, or the dialog asking to
// be closed, keeps it. The confirmation ends unless undecided without a
// close request.
void resolve_close_confirm(AgentPanel& panel, CloseChatDecision decision, bool dismissed);

// ---- the consult report window ---------------------------------------------------------

// A consultation card's report: the open one again closes it; another one
// replaces it, shown expanded.
void toggle_consult_report(AgentPanel& panel, std::string title, std::string body);

}  // namespace mossvane

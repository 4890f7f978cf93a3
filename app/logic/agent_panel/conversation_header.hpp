// What the panel's header, tab rail and command centre ask of a
// conversation: its title and its agent's initials, closing it, the
// specialists working for the conversation in front (`DelegateLane`), and
// the reading of a permission-mode text from a phone or another program.
//
// Threads: the interface thread. Nothing fails: closing a conversation
// that cannot be closed (the command console, an index past the list)
// changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/permission_names.hpp"
#include "agent_panel/transcript/activity_text.hpp"
#include "theme/colour.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

// The bound mission's title when it is not blank, else the pinned agent's
// name, else "New chat".
std::string conversation_title(const LiveSession& session);

// "··" without a pinned agent; else the upper-cased first characters of
// the first two words of its name ("A" for a blank name).
std::string agent_initials(const LiveSession& session);

// Closes the conversation in front (`which` none) or the background one at
// `which`. The command console's conversation is never closed. A closed
// run is cancelled; the conversation's value is dropped unsaved. Closing
// the front conversation brings the first background one forward (or a
// new empty one when there is none). True when something was closed.
bool close_conversation(AgentPanel& panel, std::optional<std::size_t> which);

// One specialist working for the conversation in front.
struct DelegateLane {
  std::string name;
  std::string task;
  std::optional<TextureRef> avatar;
  Rgba colour{160, 160, 160, 255};
  ToolStatus status = ToolStatus::Running;
  bool operator==(const DelegateLane&) const = default;
};

inline constexpr std::size_t kMaxDelegateLanes = 8;

// The specialists of the current run, one lane per agent: the Delegate
// calls since the run started (first call per agent wins), then the
// running dispatch cards. Empty once the run is over and its pulse has
// faded (`delegate_pulse_until`).
std::vector<DelegateLane> active_delegates(const AgentPanel& panel, double now);

}  // namespace mossvane

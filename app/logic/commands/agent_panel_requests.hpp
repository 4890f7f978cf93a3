// What the agent panel's views ask of the window in one frame: a workspace
// file a transcript link named, and the Remember dialog the composer's
// "Remember..." opens. The views fill the record while they draw; the host
// carries it out right after the panel's frame, into the slots it already
// acts on later in the same frame.
//
// Interface thread; plain values. Nothing fails.
#pragma once

#include <optional>
#include <string>

namespace mossvane {

struct AgentPanelRequests {
  // The file to open in the editor: an absolute path inside the workspace
  // (links that leave it are refused by the transcript and never land
  // here).
  std::optional<std::string> open_file;
  bool open_remember = false;
};

}  // namespace mossvane

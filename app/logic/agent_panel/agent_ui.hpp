// The agent panel's whole per-frame pass, in its fixed order: the
// permission mode and model text from the window, the run events, the
// main-channel flags, the phones' requests and mirror, the queued prompt
// and the campaign conductor, the waiting-run launcher, the composer region
// with the save it asks for and the repaint interval of the foreground
// run, then the header strip, bubbles, tabs and transcript area. The drawn
// regions and the passes other features own are `AgentUiPasses`, each
// called at its step when set, so the order is kept (and tested) here and
// the drawing stays with the views.
//
// Threads: the interface thread, inside a frame. Nothing fails: a pass
// reports its own failures (notes, toasts), and a failed save is logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/drain.hpp"

namespace mossvane {

// What the window hands the pass.
struct AgentUiInputs {
  std::optional<std::filesystem::path> root;
  // The window's model text (the model of the xAI route).
  std::string model_text;
  // The window's permission mode; a phone may change it during the pass.
  PermissionMode* permission_mode = nullptr;
  bool window_focused = true;
};

// The composer region's report of the frame.
struct ComposerFrame {
  // A prompt went out, or the dispatch confirmation was answered.
  bool sent = false;
  // A send ended in a slash command or in the no-model note.
  bool cleared = false;
  // The cards at the composer's top (offers, confirmations, status rows):
  // the height they need and the height they took (less when they scroll
  // in the room the column left them).
  float cards_height = 0;
  float cards_shown = 0;
  // The rows of the slash list and the changes drawer, which keep the
  // conversation's band by their own room (they scroll past it): the
  // column's fit leaves them out, so opening the list while typing moves
  // nothing else.
  float list_rows = 0;
};

struct AgentUiPasses {
  // What the drain hands on (ship results and the like).
  AgentDrainHooks drain;
  std::function<void(AgentPanel&)> phone_requests;
  std::function<void(AgentPanel&)> phone_mirror;
  std::function<void(AgentPanel&)> upkeep;
  std::function<void(AgentPanel&)> campaign_conductor;
  // True when it launched a run.
  std::function<bool(AgentPanel&)> waiting_runs;
  std::function<ComposerFrame(AgentPanel&)> composer;
  std::function<void(AgentPanel&)> vexil_header;
  std::function<void(AgentPanel&)> bubbles;
  std::function<void(AgentPanel&)> channel_tabs;
  std::function<void(AgentPanel&)> transcript;
};

// The foreground conversation's run repaints at most this often (ms).
inline constexpr std::uint64_t kFocusedRepaintMs = 50;
inline constexpr std::uint64_t kUnfocusedRepaintMs = 125;

// The model text a run of the panel's current choice takes: the window's
// xAI model on the xAI route, else the panel's own choice.
std::string next_run_model_text(const AgentPanel& panel, const std::string& model_text);

// Marks the open conversation with the lowest sequence number (foreground
// or background) as the main channel and clears the flag of the others.
void update_main_channel_flags(AgentPanel& panel);

// Runs the pass; true when a prompt was sent or a run started this frame
// (the caller plays the send chime).
bool agent_ui(AgentPanel& panel, const PanelGui& gui, const AgentUiInputs& inputs,
              const AgentUiPasses& passes);

}  // namespace mossvane

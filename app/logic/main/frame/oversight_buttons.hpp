// The title bar's two status buttons and the windows they open: the Review
// Queue (what waits for the operator across the project's conversations
// and campaigns) and the Agent Command Center (the agents' traffic). Here:
// the buttons' labels, colours and tooltips, the windows' sizes and places
// on the screen, and what picking a Review Queue row does. The windows'
// contents and the buttons' pills are drawn by the board's views through
// the seams below.
//
// Interface thread. Pure rules, except `apply_review_jump`, which changes
// the agent panel and the board's focus slot. Nothing fails: a jump to
// something gone leaves a notice in the queue.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/traffic.hpp"
#include "commands/panel_requests.hpp"
#include "commands/review_jump.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

struct App;

inline constexpr std::string_view kReviewJumpGoneNotice =
    "That item is no longer available \xE2\x80\x94 the queue was refreshed.";

// One of the two buttons as drawn this frame.
struct OversightButton {
  std::string label;
  Rgba colour;
  std::string tooltip;
  // The cards (Review Queue) or the needs-input count (Command Center)
  // handed to the pill.
  std::uint64_t count = 0;
};

// Whether a card asks for the operator (a question, a dispatch, a stuck,
// paused or blocked campaign): these turn the button orange.
bool card_asks_operator(AttentionKind kind);

OversightButton review_queue_button(const std::vector<AttentionItem>& cards);
// `swarm`: worktree swarm rather than main-tree serial; `deferrals`: the
// panel's recent traffic notes.
OversightButton command_center_button(const AgentTraffic& traffic, bool swarm, std::size_t deferrals);

struct WindowSize {
  float width = 0;
  float height = 0;
};
WindowSize review_queue_size(const Rect& screen);
WindowSize command_center_size(const Rect& screen);

using WindowPos = std::array<float, 2>;
// The window's place this frame: the stored one (else centred on the
// screen) clamped so the window stays on screen; stored back.
WindowPos place_oversight_window(std::optional<WindowPos>& stored, const Rect& screen, WindowSize size);
// A drag reported by the window's contents moves a stored place, clamped
// again.
void move_oversight_window(std::optional<WindowPos>& stored, const Rect& screen, WindowSize size,
                           std::array<float, 2> delta);

// Where a queue row leads: its card's target, Source Control for an AI
// review finding; none when the card leads nowhere.
std::optional<ReviewJump> review_jump_for(const AttentionItem& card);

// Carries out a picked row. A gone conversation or run drops the cached
// cards and leaves the notice with the queue open; otherwise the notice
// clears and the queue closes. A mission or campaign goes to the board
// through its focus slot in `actions`.
void apply_review_jump(AgentPanel& panel, PanelActionSlots& actions, const ReviewJump& jump);

// What the Review Queue window's contents are given and hand back.
struct ReviewQueueWindow {
  bool keep_open = true;
  std::array<float, 2> drag{};
  const std::vector<AttentionItem>* cards = nullptr;
  bool* command_center_open = nullptr;
  bool* review_queue_open = nullptr;
  std::optional<std::string>* notice = nullptr;
  bool* show_all = nullptr;
  WindowSize size;
  std::optional<ReviewJump> jump;
};

// What the Agent Command Center window's contents are given and hand back.
struct CommandCenterWindow {
  bool keep_open = true;
  std::array<float, 2> drag{};
  AgentPanel* panel = nullptr;
  std::optional<std::filesystem::path> workspace;
  WindowSize size;
};

// The seams of the two buttons: the cards and the bodies drawn by the
// agent panel's and the board's subsystems. An unset seam gives no cards,
// and the title bar's own plain pill and window body stand in.
struct OversightHooks {
  std::function<std::vector<AttentionItem>(AgentPanel&, const std::optional<std::filesystem::path>& workspace,
                                           double now)>
      collect_session_cards;
  std::function<void(App&, ReviewQueueWindow&)> review_queue_contents;
  std::function<void(App&, CommandCenterWindow&)> command_center_contents;
  std::function<void(const std::string& label, Rgba colour, std::uint64_t cards)> review_queue_chip;
  std::function<void(const std::string& label, Rgba colour, std::uint64_t needs_input)> command_center_chip;
  // The chips' widths, so the bar leaves them room; unset: the label's.
  std::function<float(const std::string& label, std::uint64_t cards)> review_queue_chip_width;
  std::function<float(const std::string& label, std::uint64_t needs_input)> command_center_chip_width;
};

}  // namespace mossvane

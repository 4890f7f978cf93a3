// The agent panel's floating windows and its account button, drawn once a
// frame at the bottom of the activity rail: the "Prompt queue" window (the
// queued prompts and the workspace's drafts, whose row actions are applied
// after the window is drawn and the drafts then saved), the image and
// document previews, the Copilot route's MCP trust question, and the
// operator's avatar (or "Account") that opens the model and account menu,
// with a dot for the xAI sign-in.
//
// Windows open with their corner at the screen's centre less (210, 180),
// move by their title bar within the screen (at least 120 × 60 points stay
// on it) and forget their place when closed.
//
// Interface thread, inside the rail's window. Never fails.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/chips.hpp"
#include "agent_panel/queue_window.hpp"
#include "widgets/geometry.hpp"
#include "widgets/modal.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

struct QueuedPromptsEnv {
  std::optional<std::filesystem::path> workspace;
  // The window's xAI model text (the label and the menu's route).
  std::string agent_model;
  PanelGui gui;
  // How the draft buttons ask for files (none: the desktop's chooser).
  DraftFilesPicker picker;
};

// The label of the model in use: the picked account's model, else by
// provider (xAI: `default_label`, ChatGPT: the Codex model, else Copilot's).
std::string active_model_label(const AgentPanel& panel, const std::string& default_label);

// Where a floating window goes after a drag of `delta` (a zero delta
// leaves it): per axis within [screen start, max(start, end less 120 / 60)].
Point dragged_window_position(Point position, Point delta, const Rect& screen);

// The xAI sign-in dot: grey without a sign-in, amber for an expired one,
// green otherwise (from the connection snapshot).
Rgba account_dot_colour(const AgentPanel& panel);

// Draws everything; returns the account button's rectangle. The avatar
// sits with its bottom at the cursor's y, centred in the window.
Rect show_queued_prompts(AgentPanel& panel, const QueuedPromptsEnv& env);

// The window bodies (also used on their own by tests).
struct QueueWindowOut {
  std::vector<QueueWindowAction> actions;
  std::optional<ImagePreviewRequest> image_preview;
  ModalTitleResponse title;
};
QueueWindowOut show_prompt_queue_window(AgentPanel& panel, bool workspace_open, bool* open);
ModalTitleResponse show_image_preview_window(const std::string& title, bool* open, bool* shown,
                                             const std::optional<CachedTexture>& texture);
ModalTitleResponse show_document_preview_window(const std::string& title, bool* open, bool* shown,
                                                const std::string& text);

}  // namespace mossvane

// What the window lends the agent panel's view for one frame: the window's
// model text and permission mode (the panel writes them back in place), the
// files dropped on the window, its focus, the workspace, the settings, the
// waker and a way to open an address on the desktop. The host fills it
// from its own state each frame, so the view never sees the rest of the
// application.
//
// Interface thread; the references live for the frame. Nothing fails.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/waker.hpp"
#include "git/status.hpp"
#include "platform/frame_input.hpp"
#include "settings/settings.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

struct AgentPanelFrame {
  // The window's xAI model text (the model popup may change it) and its
  // permission mode (a phone may change it during the panel's pass).
  std::string& agent_model;
  PermissionMode& permission_mode;
  // Files dropped on the window since the last frame (the composer takes
  // them).
  std::vector<std::filesystem::path>& dropped_files;
  bool window_focused = true;
  // Decorative effects are off this frame (reduced effects, or paused).
  bool suppress_chrome = false;
  const std::optional<std::filesystem::path>& workspace;
  // None: the defaults.
  std::shared_ptr<const Settings> settings;
  std::shared_ptr<Waker> waker = std::make_shared<NullWaker>();
  // Opens an address with the desktop's default application, off this
  // thread.
  std::function<void(std::string)> open_url;
  // The frame's ordered input (none: no pastes are seen).
  const FrameInputList* input = nullptr;
  // The campaign planner can be opened from the composer.
  bool campaign_planner_available = false;
  // The operator's and the generic agent's pictures (the strip's portraits).
  PortraitSlots portraits;
  // The focused agent's picture for its current activity (none: not loaded
  // yet, or no agent is focused).
  std::optional<TextureRef> agent_avatar;
  // The workspace's latest Git status (none while the first read is on its
  // way, or without a workspace).
  std::shared_ptr<const GitStatusSnapshot> git_status;
};

}  // namespace mossvane

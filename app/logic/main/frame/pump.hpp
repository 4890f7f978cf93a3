// The agent column's event pump, `pump_job_results`: once per frame,
// before and around the agent panel, it brings into the application what
// happened since the last frame, in a fixed order of 22 steps: settings
// mirrored into the panel, phone commands, upkeep reports and timers, the
// project lists, the agent panel itself (through its seam), the panel's
// write-backs, run-event and view requests, dock changes, chimes and the
// settings save. Each request is taken (reset) before it is applied, so a
// request that fails is not retried.
//
// Interface thread only. Shared slots are locked only to move a value out;
// git, pruning and maintenance run as jobs. Never fails: failures become
// the sidebar's status line or a note.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hub/hub_state.hpp"

namespace mossvane {

struct App;

enum class PumpStep : std::uint8_t {
  SettingsSnapshot = 1,
  MirrorSettings,
  RecentProjects,
  MirrorPanelSettings,
  PhoneSetProject,
  ReadNow,
  Upkeep,
  OpenProjects,
  WorkspaceState,
  PhoneSourceControl,
  DrawingInputs,
  AgentUi,
  PanelWriteBack,
  OpenWorkspace,
  AppRequests,
  ConsoleIntroAndGit,
  Dialogs,
  ViewRequests,
  ExtensionsAndFocus,
  DockRequests,
  Chimes,
  SettingsSave,
};

struct PumpFrame {
  double now = 0;  // the interface clock, seconds
  // Told of each step as it begins (tests record the order).
  std::function<void(PumpStep)> on_step;
};

void pump_job_results(App& app, const PumpFrame& frame);

// ---- the steps' rules --------------------------------------------------------

inline constexpr std::size_t kMaxRecentProjects = 8;

// The recents followed by each warm project's root not already listed
// (compared as folders), the first eight.
std::vector<std::string> rebuild_recent_projects(const std::vector<std::filesystem::path>& recents,
                                                 const std::vector<std::filesystem::path>& warm_roots);

// Writes one dock request into the settings (the console page through its
// seam, a tour by starting it). The terminal's pending font size, default
// shell and dock geometry become requests first.
void apply_dock_requests(App& app);

// The pump's step for one file the views asked to open: the tree follows
// it, then it opens in the editor or, for an external type, with the
// desktop's application. A relative path is taken inside the workspace.
void apply_open_file_request(App& app, const std::string& requested);

}  // namespace mossvane

// The host's seams for the sidebar and the agent column's event pump: the
// bodies of the sidebar's tabs and of an extension view placed there, and
// the subsystems the pump and the panel actions reach that draw or act
// elsewhere. Each is called at its place when set (an empty seam is
// skipped); they take the whole application because they are the host's.
//
// Interface thread only. Plain values; nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hub/hub_state.hpp"

namespace mossvane {

struct App;

// The bodies of the sidebar's tabs and of an extension view placed in the
// sidebar, drawn by their own subsystems (an empty body draws nothing).
struct SidebarHooks {
  std::array<std::function<void(App&, SidebarRequests&)>, 9> tabs;  // by `SidebarTab`
  std::function<void(App&, SidebarRequests&, const std::string& extension, const std::string& view)>
      extension_view;
  // Opens the dockable panels of an extension's dockable view (the
  // Extensions tab's view rows); the dockables' host fills it.
  std::function<void(App&, const std::string& extension, const std::string& view)> open_extension_dockable;
};

// The seams of the pump and of the panel actions: subsystems drawn or
// owned elsewhere. Each is called at its place when set.
struct PumpHooks {
  // Draws the agent panel; true when it launched a run this frame.
  std::function<bool(App&)> agent_ui;
  // Stands in for `switch_workspace` (tests).
  std::function<void(App&, const std::filesystem::path&)> switch_workspace;
  std::function<void(App&, const AppActionRequest&)> apply_app_control;
  std::function<void(App&)> start_scm_sync;
  std::function<void(App&, const std::string& message)> commit_staged;
  std::function<void(App&)> refresh_git_status;
  std::function<void(App&)> reload_change_review;
  std::function<void(App&, const std::filesystem::path&, bool staged)> open_change_review_file;
  std::function<void(App&)> clear_change_review_selection;
  std::function<void(App&, const std::vector<ReviewFinding>&)> set_review_findings;
  // Opens a file in an editor tab (caret line and selection when given).
  std::function<void(App&, const SidebarFileOpen&)> open_file_in_editor;
  // The error text when the embedded terminal could not run the line.
  std::function<std::optional<std::string>(App&, const std::string& line)> run_in_terminal;
  std::function<void(App&, const std::string& tour)> start_guided_tour;
  std::function<void(Settings&, std::uint8_t page)> apply_console_page;
  // The rewind dialog's body: shows the entries and targets, fills outputs.
  std::function<void(App&, bool running, const std::vector<CheckpointEntry>&,
                     const std::vector<RewindTarget>&, RewindOutputs&)>
      show_rewind_dialog;
  std::function<void(App&)> campaign_planner;
  std::function<void(App&)> extension_mcp;
  std::function<void(App&)> start_next_extension_mcp_call;
  // Starts the maintenance / prune worker (null: a job of the app).
  std::function<void(App&, const std::filesystem::path& root, bool tidy)> start_maintenance;
  std::function<void(App&, const std::filesystem::path& root)> start_prune;
  // Panel actions owned by the campaign, memory and board subsystems.
  std::function<void(App&)> start_memory_review;
  std::function<void(App&, const std::optional<std::filesystem::path>&)> initialize_project;
  std::function<void(App&, const std::string& mission)> resume_mission_in_chat;
  std::function<void(App&, const std::string& campaign)> start_campaign;
  std::function<void(App&, const std::string& campaign)> abort_campaign;
  std::function<void(App&, const std::string& campaign)> enqueue_campaign_ship;
  std::function<void(App&, const std::string& artifact)> open_artifact;
  // The board closes a campaign detail it shows before the campaign goes.
  std::function<void(App&, const std::string& campaign)> forget_board_campaign;
  std::function<void(App&, bool is_mission, const std::string& id)> focus_board;
  std::function<void(App&)> apply_board_requests;
};

}  // namespace mossvane

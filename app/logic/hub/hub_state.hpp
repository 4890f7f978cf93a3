// What the sidebar hub and the agent column's event pump keep: the
// sidebar's notice line, the result slots of the upkeep jobs with their
// timers, the one-shot requests that views and run events leave for the
// pump and for the panel actions, and the file tree's focus as the pump
// sets it. The host owns it (`App::hub`) and carries the requests out; the
// host's seams are in main/host_hooks.hpp.
//
// Interface thread only, except the result slots, which workers fill under
// their own lock. Plain values; nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "commands/panel_requests.hpp"
#include "settings/settings.hpp"
#include "tools/edit/checkpoints.hpp"

namespace mossvane {

// A value handed from a worker to the interface thread: the worker puts
// (replacing a value not yet taken), the pump takes it once.
template <class T>
class ResultSlot {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

// What a maintenance run reports to the pump.
struct MaintenanceReport {
  std::optional<std::string> summary;
  std::optional<std::string> error;
  bool changed = false;  // its changes can be undone in the Memory tab
  bool has_suggestions = false;
  std::uint64_t duplicate_clusters = 0;
  std::uint64_t unused_skills = 0;
};

// What the build cache prune did in one target folder.
struct PruneOutcome {
  std::filesystem::path target;
  std::vector<std::string> notes;  // in the order the passes ran
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool operator==(const PruneOutcome&) const = default;
};

// The outputs of the rewind dialog for one frame.
// A user turn offered for rewinding. Turns from older files may lack the
// watermarks (they cannot be rewound) or the generation (their history
// watermark counts as stale).
struct RewindTarget {
  std::size_t index = 0;  // of the user turn in the transcript
  std::optional<std::uint64_t> checkpoint_watermark;
  std::optional<std::uint64_t> history_watermark;
  std::optional<std::uint64_t> history_generation;
  std::string prompt;  // whitespace runs collapsed
  bool rewindable() const { return checkpoint_watermark && history_watermark; }
};
struct RewindOutputs {
  bool close = false;
  std::optional<std::uint64_t> restore_one;
  std::optional<std::uint64_t> rewind_files_from;
  std::optional<RewindTarget> rewind_turn;
};

// The rewind dialog's view of the disk: the checkpoint index of the place
// it was read for, and whether a read or a rewind is under way on a job.
struct RewindDialogState {
  std::optional<std::pair<std::filesystem::path, std::string>> loaded;  // (state root, conversation key)
  std::vector<CheckpointEntry> entries;
  bool loading = false;
  bool busy = false;
  // Raised whenever the index may have changed (the dialog closed, a
  // rewind saved checkpoints): a read started before then is stale.
  std::uint64_t generation = 0;
};

struct HubState {
  // The sidebar's notice line.
  std::optional<std::string> status_message;

  // A maintenance job's answer: its report, or none when no run was wanted.
  std::shared_ptr<ResultSlot<std::optional<MaintenanceReport>>> maintenance_slot =
      std::make_shared<ResultSlot<std::optional<MaintenanceReport>>>();
  bool maintenance_in_flight = false;
  // A prune job's answer: the outcomes of its prune, or none when no
  // target was due.
  std::shared_ptr<ResultSlot<std::optional<std::vector<PruneOutcome>>>> prune_slot =
      std::make_shared<ResultSlot<std::optional<std::vector<PruneOutcome>>>>();
  bool prune_in_flight = false;
  double next_maintenance_check = 0;
  double next_prune_check = 0;
  std::uint32_t memory_review_count = 0;

  std::optional<std::string> open_file_request;
  std::optional<ReviewFileRequest> review_file_request;
  bool review_refresh_request = false;
  // One left by views, one by extension actions.
  std::array<std::optional<std::string>, 2> terminal_command_requests;
  std::optional<FocusItemRequest> focus_item_request;
  DockRequests dock_requests;
  PanelActionSlots actions;
  // The model settings the agent panel edits in place during a frame.
  PermissionMode panel_permission_mode = PermissionMode::AcceptEdits;
  std::string panel_agent_model;
  // The program that opens external files ("xdg-open"; tests use a script).
  std::string desktop_opener = "xdg-open";

  RewindDialogState rewind;
};

}  // namespace mossvane

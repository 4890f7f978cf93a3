#include "main/workspace/upkeep.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/text_format.hpp"
#include "hub/build_cache_prune.hpp"
#include "hub/maintenance_job.hpp"
#include "main/app.hpp"
#include "remote/publisher.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// A note in the foreground conversation, mirrored to the phones.
void tell(App& app, std::string text) {
  if (app.agent_panel.phone_events) {
    broadcast_phone_event(*app.agent_panel.phone_events, RemoteEvent(remote_event::Notice{text}));
  }
  push_system_note(app.agent_panel, std::move(text));
}

// The job reads the brain to decide whether a run is wanted, so the
// interface thread never parses the memory store; it answers once either
// way.
void start_maintenance(App& app, const fs::path& root, bool tidy) {
  app.hub.maintenance_in_flight = true;
  if (app.pump_hooks.start_maintenance) {
    app.pump_hooks.start_maintenance(app, root, tidy);
    return;
  }
  const bool started = start_maintenance_job(root, tidy, app.hub.maintenance_slot, app.waker);
  if (!started) app.hub.maintenance_in_flight = false;
}

// Like maintenance, the job reads the markers itself and answers either
// way, so the interface thread never walks the workspace.
void start_prune(App& app, const fs::path& root) {
  app.hub.prune_in_flight = true;
  if (app.pump_hooks.start_prune) {
    app.pump_hooks.start_prune(app, root);
    return;
  }
  const bool started = spawn_app_job(app, [root, slot = app.hub.prune_slot, waker = app.waker] {
    run_build_cache_prune(root, slot, waker);
  });
  if (!started) app.hub.prune_in_flight = false;
}

}  // namespace

MaintenanceNotes maintenance_report_notes(const MaintenanceReport& report) {
  MaintenanceNotes notes;
  if (report.error) {
    notes.error = fmt::format(
        "Automatic memory maintenance could not finish safely: {}. It will retry later.", *report.error);
  }
  std::vector<std::string> lines;
  // A pass that changed nothing has nothing to tell the chat.
  if (report.summary && report.changed)
    lines.push_back(*report.summary + " All reversible in the Memory tab.");
  if (report.has_suggestions) {
    std::vector<std::string> parts;
    if (report.duplicate_clusters > 0) {
      parts.push_back(counted(report.duplicate_clusters, "duplicate cluster", "duplicate clusters"));
    }
    if (report.unused_skills > 0) {
      parts.push_back(counted(report.unused_skills, "unused skill", "unused skills"));
    }
    if (parts.empty()) parts.emplace_back("some redundant memories");
    lines.push_back(
        fmt::format("Your brain has {} building up that I can clean up - open the Memory tab's Review "
                    "(reversible), or just "
                    "ask me to.",
                    join_strings(parts, " and ")));
  }
  if (!lines.empty()) notes.summary = join_strings(lines, "\n\n");
  return notes;
}

std::uint32_t memory_review_count_of(const MaintenanceReport& report) {
  if (!report.has_suggestions) return 0;
  const std::uint64_t n = report.duplicate_clusters + report.unused_skills;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

std::optional<std::string> prune_notice(const std::vector<PruneOutcome>& outcomes) {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::vector<std::string> notes;
  for (const PruneOutcome& o : outcomes) {
    bytes += o.bytes;
    files += o.files;
    notes.insert(notes.end(), o.notes.begin(), o.notes.end());
  }
  if (bytes == 0) return std::nullopt;
  return fmt::format(
      "Tidied the build cache \xE2\x80\x94 reclaimed {} across {} files. {}. Nothing was lost: cargo "
      "rebuilds "
      "anything it still needs.",
      format_byte_size(bytes), files, join_strings(notes, "; "));
}

void apply_upkeep(App& app, double now) {
  HubState& hub = app.hub;
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;

  // A. A finished maintenance job: a run's report, or word that none was
  // wanted. After a run the next one waits out the start delay.
  if (std::optional<std::optional<MaintenanceReport>> answer = hub.maintenance_slot->take()) {
    hub.maintenance_in_flight = false;
    if (const std::optional<MaintenanceReport>& report = *answer) {
      hub.next_maintenance_check = std::max(hub.next_maintenance_check, now + kMaintenanceStartDelay);
      MaintenanceNotes notes = maintenance_report_notes(*report);
      if (notes.error) push_system_note(app.agent_panel, std::move(*notes.error));
      hub.memory_review_count = memory_review_count_of(*report);
      app.frame.strip.memory_to_tidy = hub.memory_review_count;
      if (notes.summary) tell(app, std::move(*notes.summary));
    }
  }

  // B. The maintenance schedule.
  if (now >= hub.next_maintenance_check) {
    hub.next_maintenance_check = now + kMaintenanceIdleDelay;
    if (settings && settings->auto_memory_tidy && root && !hub.maintenance_in_flight)
      start_maintenance(app, *root, settings->auto_memory_tidy);
  }

  // C. A finished prune job: a prune's outcomes, or word that nothing was
  // due. After a prune the next one waits out the start delay.
  if (std::optional<std::optional<std::vector<PruneOutcome>>> answer = hub.prune_slot->take()) {
    hub.prune_in_flight = false;
    if (const std::optional<std::vector<PruneOutcome>>& outcomes = *answer) {
      hub.next_prune_check = std::max(hub.next_prune_check, now + kPruneStartDelay);
      if (std::optional<std::string> notice = prune_notice(*outcomes)) tell(app, std::move(*notice));
    }
  }

  // D. The prune schedule.
  if (now >= hub.next_prune_check) {
    hub.next_prune_check = now + kPruneIdleDelay;
    if (settings && settings->auto_prune_build_cache && !any_agent_run_active(app.agent_panel) && root &&
        !hub.prune_in_flight)
      start_prune(app, *root);
  }
}

}  // namespace mossvane

// The brain scans from the command line.
#include "brain_command.hpp"

#include "brain_team_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "brain/consolidate.hpp"
#include "brain/maintenance.hpp"
#include "brain/maintenance_runner.hpp"
#include "brain/scorecard.hpp"
#include "command_output.hpp"
#include "memory/lifecycle.hpp"
#include "memory/store.hpp"

namespace mossvane::headless {

// The one usage text for all brain actions, including promote and share, which
// brain_team_command.cpp carries out. run_brain_command passes it to usage_error, so a new action
// or option has to be described here as well as accepted by the parser.
const char* const kBrainUsage =
    "  brain       the deterministic scans of a workspace brain\n"
    "              brain scan|health|scorecard|maintenance --workspace DIR\n"
    "              brain undo --workspace DIR JOB_ID\n"
    "              brain promote --workspace DIR [--global] ID\n"
    "              brain share --workspace DIR [--no-push] [ID...]\n"
    "              scan: the consolidation report as JSON; scorecard: the memory\n"
    "              scorecard as JSON; health: refreshes the derived edges, clears\n"
    "              dead links and prints the one-line health report;\n"
    "              maintenance: one maintenance run, its outcome as JSON;\n"
    "              undo: restores what a finished maintenance pass changed;\n"
    "              promote: copies a project memory into .mossvane-team (staged\n"
    "              for sharing) or the global brain; share: commits the staged team\n"
    "              files on the current branch and pushes them when that is safe\n";

namespace {

// Keeps the order of the groups and of the ids inside them, so {{"a","b"},{"c"}} becomes
// [["a","b"],["c"]]. No groups gives [] rather than null, because the value starts as an array.
Json id_lists(const std::vector<std::vector<std::string>>& lists) {
  Json out = Json::array();
  for (const auto& list : lists) out.push_back(list);
  return out;
}

// Shared by scan_json and scorecard_json, so renaming a key here changes the output of both
// actions.
Json counts_json(const MemoryUsefulnessCounts& c) {
  Json out = Json::object();
  out["total"] = c.total;
  out["active"] = c.active;
  out["workingOrDurable"] = c.working_or_durable;
  out["otherTiers"] = c.other_tiers;
  out["dormant"] = c.dormant;
  out["episode"] = c.episode;
  out["archived"] = c.archived;
  out["superseded"] = c.superseded;
  out["proven"] = c.proven;
  out["frequentlySurfaced"] = c.frequently_surfaced;
  out["staleButStrong"] = c.stale_but_strong;
  out["noRecallTrail"] = c.no_recall_trail;
  return out;
}

Json row_json(const MemoryUsefulnessRow& row) {
  Json out = Json::object();
  out["id"] = row.id;
  out["lastRecalledAt"] = row.last_recalled_at;
  out["updatedAt"] = row.updated_at;
  out["reason"] = row.reason;
  // An absent count is written as null, which keeps the key present and lets a reader tell "no
  // value" from a count of 0.
  out["earnedLinks"] = row.earned_links ? Json(*row.earned_links) : Json(nullptr);
  out["inferredLinks"] = row.inferred_links;
  out["recallCount"] = row.recall_count;
  out["outcomeCount"] = row.outcome_count;
  out["strength"] = json_f32(row.strength);
  out["salienceSet"] = row.salience_set;
  out["salience"] = row.salience;
  // The text from to_string goes out instead of the enum's number, so reordering the enumerators
  // does not change the JSON.
  out["verdict"] = std::string(to_string(row.verdict));
  out["tier"] = std::string(to_string(row.tier));
  return out;
}

// The keys built here are snake_case, while the nested rows and counts use camelCase. Consumers
// see both spellings, so neither can be unified without changing the output format.
Json scan_json(const ConsolidationScan& scan) {
  Json out = Json::object();
  out["duplicate_clusters"] = id_lists(scan.duplicate_clusters);
  out["archive_candidates"] = scan.archive_candidates;
  Json pairs = Json::array();
  // The kept id comes first and the superseded one second. Position alone tells them apart:
  // keeping "a" over "b" prints ["a","b"].
  for (const auto& [kept, superseded] : scan.supersede_pairs)
    pairs.push_back(Json::array({kept, superseded}));
  out["supersede_pairs"] = pairs;
  out["proven_ids"] = scan.proven_ids;
  out["promotion_candidates"] = scan.promotion_candidates;
  out["retrospective_artifact_ids"] = scan.retrospective_artifact_ids;
  out["episode_groups"] = id_lists(scan.episode_groups);
  out["dormant_ids"] = scan.dormant_ids;
  Json rows = Json::array();
  for (const auto& row : scan.usefulness_rows) rows.push_back(row_json(row));
  out["usefulness_rows"] = rows;
  out["unused_skills"] = scan.unused_skills;
  out["usefulness_counts"] = counts_json(scan.usefulness_counts);
  return out;
}

// Used for both digest lists of the scorecard, which gives their entries the same shape. An
// unknown age prints as null, distinct from an age of 0 days.
Json digest_json(const MemoryDigest& d) {
  Json out = Json::object();
  out["ageDays"] = d.age_days ? Json(*d.age_days) : Json(nullptr);
  out["id"] = d.id;
  out["label"] = d.label;
  out["tokens"] = d.tokens;
  out["recallCount"] = d.recall_count;
  out["outcomeCount"] = d.outcome_count;
  out["strength"] = json_f32(d.strength);
  out["tier"] = std::string(to_string(d.tier));
  return out;
}

// Builds each list of objects separately and then stores it under its key. Starting from
// Json::array() matters: a default Json is null, so an empty list would print as null instead of
// []. Top-level keys are camelCase here, unlike those of scan_json.
Json scorecard_json(const MemoryScorecardReport& r) {
  Json out = Json::object();
  Json hubs = Json::array();
  for (const auto& n : r.passive_credit_hubs) {
    Json h = Json::object();
    h["id"] = n.id;
    h["note"] = n.note;
    h["surfaced"] = n.surfaced;
    h["explicitRecall"] = n.explicit_recall;
    h["evidenceLinked"] = n.evidence_linked;
    h["completionCredited"] = n.completion_credited;
    h["recallCount"] = n.recall_count;
    h["outcomeCount"] = n.outcome_count;
    hubs.push_back(h);
  }
  out["passiveCreditHubs"] = hubs;
  Json frequent = Json::array();
  for (const auto& d : r.frequently_recalled_unproven) frequent.push_back(digest_json(d));
  out["frequentlyRecalledUnproven"] = frequent;
  Json aged = Json::array();
  for (const auto& d : r.aged_never_recalled) aged.push_back(digest_json(d));
  out["agedNeverRecalled"] = aged;
  Json costs = Json::array();
  // Cost entries carry fewer keys than a digest: there is no age, strength or recall history in
  // them.
  for (const auto& c : r.top_token_cost) {
    Json e = Json::object();
    e["id"] = c.id;
    e["label"] = c.label;
    e["tokens"] = c.tokens;
    e["tier"] = std::string(to_string(c.tier));
    costs.push_back(e);
  }
  out["topTokenCost"] = costs;
  out["totalTokens"] = r.total_tokens;
  out["activeTokens"] = r.active_tokens;
  out["workingDurableTokens"] = r.working_durable_tokens;
  out["dormantTokens"] = r.dormant_tokens;
  out["episodeTokens"] = r.episode_tokens;
  out["retrospectiveArtifactIds"] = r.retrospective_artifact_ids;
  out["episodeClusters"] = id_lists(r.episode_clusters);
  out["retrospectiveCount"] = r.retrospective_count;
  out["episodeClusterCount"] = r.episode_cluster_count;
  out["distillationCandidates"] = r.distillation_candidates;
  out["counts"] = counts_json(r.counts);
  return out;
}

// The optional kind, summary and error become null when unset, so the set of keys is the same for
// a run that failed and one that did not. The maintenance branch of run_brain_command adds "jobs"
// to this object before printing it.
Json outcome_json(const MaintenanceRunOutcome& o) {
  Json out = Json::object();
  out["kind"] = o.kind ? Json(std::string(to_string(*o.kind))) : Json(nullptr);
  out["summary"] = o.summary ? Json(*o.summary) : Json(nullptr);
  out["error"] = o.error ? Json(*o.error) : Json(nullptr);
  out["recovered"] = o.recovered;
  out["duplicateCandidates"] = o.duplicate_candidates;
  out["unusedSkills"] = o.unused_skill_count;
  out["undoable"] = o.undoable;
  out["consolidationPressure"] = o.consolidation_pressure;
  return out;
}

}  // namespace

// Parses the arguments, resolves the workspace to a normalized path, checks that it is a folder,
// and only then runs the one chosen action. Usage problems return before the file system is
// consulted.
int run_brain_command(int argc, char** argv) {
  // Has to come before the loop below, which knows neither --global, --no-push nor a list of ids.
  // Only the first argument is tested, so promote and share must stand directly after "brain"; the
  // argc test keeps argv[0] from being read when there are no arguments.
  if (argc > 0 && is_brain_team_action(argv[0])) return run_brain_team_command(argv[0], argc - 1, argv + 1);
  std::optional<std::string> action;
  std::optional<std::string> job_id;
  std::optional<std::filesystem::path> workspace;
  // The first free word becomes the action, and a second one is accepted only after "undo", as the
  // job id. With "undo --workspace d j1" the loop sets the action to undo, the workspace to d and
  // the job id to j1; a further word is a usage error.
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--workspace") {
      if (i + 1 >= argc) return usage_error("brain", "--workspace needs a folder", kBrainUsage);
      // Advancing i consumes the folder so the next round does not take it for the action. The
      // bounds test above makes this read valid, and a repeated --workspace replaces the earlier
      // one.
      workspace = std::filesystem::path(argv[++i]);
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      return usage_error("brain", "unknown option '" + std::string(arg) + "'", kBrainUsage);
    } else if (action && *action == "undo" && !job_id) {
      job_id = std::string(arg);
    } else if (action) {
      return usage_error(
          "brain", "expected one of scan, health, scorecard, maintenance, undo, promote, share", kBrainUsage);
    } else {
      action = std::string(arg);
    }
  }
  // Checked after the loop so that options may stand before or after the action. The action, the
  // job id and the workspace are tested in that order, and only the first problem is reported.
  if (!action || (*action != "scan" && *action != "health" && *action != "scorecard" &&
                  *action != "maintenance" && *action != "undo")) {
    return usage_error("brain", "expected one of scan, health, scorecard, maintenance, undo, promote, share",
                       kBrainUsage);
  }
  if (*action == "undo" && !job_id) return usage_error("brain", "undo needs a JOB_ID", kBrainUsage);
  if (!workspace) return usage_error("brain", "--workspace is required", kBrainUsage);
  std::error_code ec;
  // The error_code overload reports failure without throwing; in that case the path is used as it
  // was typed.
  std::filesystem::path root = std::filesystem::absolute(*workspace, ec);
  if (ec) root = *workspace;
  root = root.lexically_normal();
  // Normalizing can leave a trailing separator, which makes the last component empty: "/a/b/../c/"
  // becomes "/a/c/", and taking the parent gives "/a/c". Without this step the same folder could
  // reach the brain functions under two spellings. The root "/" is its own parent and stays as it
  // is.
  if (!root.has_filename() && root.has_parent_path()) root = root.parent_path();
  // Every action writes (at least the lock file under ".mossvane"); a
  // mistyped folder must not be created as a new, empty workspace.
  if (!std::filesystem::is_directory(root, ec)) {
    std::fprintf(stderr, "mossvane-headless brain: --workspace %s is not an existing folder\n",
                 workspace->string().c_str());
    return 1;
  }

  if (*action == "maintenance") {
    MaintenanceOptions options;
    options.model_available = maintenance_provider_configured();
    const MaintenanceRunOutcome outcome = run_brain_maintenance(root, options);
    Json out = outcome_json(outcome);
    // Loaded after the run, so the statuses printed are the ones the run left behind. The listing
    // covers the whole loaded queue, not just this run's job, and gives the ids that "brain undo"
    // takes.
    const MaintenanceQueue queue = load_maintenance_queue(root);
    Json jobs = Json::array();
    for (const MaintenanceJob& job : queue.jobs) {
      Json j = Json::object();
      j["id"] = job.id;
      j["kind"] = std::string(to_string(job.kind));
      j["status"] = std::string(to_string(job.status));
      j["summary"] = job.summary ? Json(*job.summary) : Json(nullptr);
      j["undone"] = job.undone;
      jobs.push_back(j);
    }
    out["jobs"] = jobs;
    // The JSON is printed even when the run failed: a caller finds the reason under "error" and
    // the failure in the exit code 1.
    print_line(dump_json(out));
    return outcome.error ? 1 : 0;
  }
  if (*action == "undo") {
    // On failure the reason goes to standard error and nothing to standard output; on success the
    // returned text is the only line printed.
    auto undone = undo_maintenance_job(root, *job_id);
    if (!undone) {
      std::fprintf(stderr, "mossvane-headless brain undo: %s\n", undone.error().text().c_str());
      return 1;
    }
    print_line(*undone);
    return 0;
  }
  if (*action == "health") {
    print_line(brain_health_line(run_brain_health_pass(root)));
  } else if (*action == "scan") {
    print_line(dump_json(scan_json(drive_memory_consolidation(root))));
  } else {
    // Only "scorecard" can get here, since the check above admits five actions and the other four
    // are handled earlier. An action added to that check without a branch of its own would print a
    // scorecard.
    print_line(dump_json(scorecard_json(build_memory_scorecard(root, load_project_memories_or_empty(root)))));
  }
  return 0;
}

}  // namespace mossvane::headless

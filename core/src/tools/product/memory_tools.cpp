/*
 * Checks the arguments of each memory tool, runs the matching brain operation on the context's
 * state root and words the outcome. Required arguments are tested before the operation, so a
 * refused call changes nothing. Operation errors become failures, while an unknown id in archive,
 * restore or supersede is a successful answer saying so. Recall books its hits as used before it
 * replies; listing and exact search do not. Remembering picks one store path from scope,
 * retirement and supersedes, and team promotion only previews until it is confirmed.
 */
#include "tools/product/memory_tools.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/brain_ops.hpp"
#include "brain/bundle.hpp"
#include "brain/maintenance_runner.hpp"
#include "brain/memory_accounting.hpp"
#include "brain/memory_lifecycle.hpp"
#include "brain/memory_use.hpp"
#include "brain/recall_memories.hpp"
#include "brain/team_promotion.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "memory/timeline.hpp"
#include "tools/product/memory_texts.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// A string argument exactly as given (scope, kind, format are not trimmed).
std::string raw_text(const Json& arguments, const char* key) {
  // Arguments that are not an object, a missing key and a value of another type all end as an
  // empty string, so callers handle a single "not given" case.
  if (!arguments.is_object()) return {};
  auto it = arguments.find(key);
  return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The kind is matched in any ASCII case. A missing or unknown kind becomes Lesson instead of
// failing the call.
MemoryKind memory_kind_argument(const Json& arguments) {
  return parse_memory_kind(ascii_lowered(raw_text(arguments, "kind"))).value_or(MemoryKind::Lesson);
}

// "team", "global" (any ASCII case) or project.
MemoryStoreScope scope_argument(const Json& arguments) {
  const std::string scope = ascii_lowered(raw_text(arguments, "scope"));
  if (scope == "team") return MemoryStoreScope::Team;
  if (scope == "global") return MemoryStoreScope::Global;
  // Nothing is refused here: a missing or unrecognised scope also lands on the project brain.
  return MemoryStoreScope::Project;
}

// Stamps, logs and trails the memories a recall tool returned.
void book_recall(const ToolContext& context, const std::vector<MemoryRecallHit>& hits,
                 const std::string& query) {
  const fs::path& root = state_root(context);
  // The same hits are kept in two shapes: origin and id for the use bookkeeping, and id, reasons
  // and origin for the session's recall trail.
  std::vector<MemoryUsePair> pairs;
  std::vector<LiveRecallHit> live;
  for (const MemoryRecallHit& hit : hits) {
    pairs.emplace_back(hit.origin, hit.record.id);
    live.push_back(LiveRecallHit{hit.record.id, hit.reasons, hit.origin});
  }
  mark_memories_used(root, pairs);
  // Marking and the trail cover hits of every origin, but the explicit-recall entry gets only the
  // ids picked for the project store. It is tied to the mission the session has claimed and to the
  // query text.
  record_memory_use(root, MemoryUseKind::ExplicitRecall, ids_for_store(pairs, MemoryStoreScope::Project),
                    session_claimed_mission_id(root, context.session_id), query, std::string("MemoryRecall"));
  record_tool_recall_activity(root, context.session_id, live);
}

// Callers send this as a success: an id that matches nothing is an answer, not a tool error.
std::string no_memory_text(std::string_view id) { return fmt::format("No memory with id {}.", id); }

const char* kNoGlobalBrain = "no personal/global brain folder is available (set MOSSVANE_GLOBAL_BRAIN).";

}  // namespace

// An id takes precedence: when one is given, the query is not read and exactly one memory is
// returned. Both paths book their hits before replying, so a recall by id counts as use just like
// a search.
ToolResult memory_recall_tool(const Json& arguments, const ToolContext& context) {
  const fs::path& root = state_root(context);
  const std::string id = product_text(arguments, "id");
  if (!id.empty()) {
    const std::string origin_text = ascii_lowered(product_text(arguments, "origin"));
    // The origin is read only together with an id. Absent, it stays unset; an unknown value is
    // refused instead of falling back to a default as the scope does.
    std::optional<MemoryStoreScope> origin;
    if (!origin_text.empty()) {
      origin = parse_memory_store_scope(origin_text);
      if (!origin)
        return ToolResult::failure(
            fmt::format("MemoryRecall: origin must be project, global, or team (got {})", origin_text));
    }
    auto found = find_visible_memory(root, origin, id);
    if (!found) return product_failure(found.error());
    const auto& [record, from] = *found;
    // The single record is wrapped as a hit without reasons so it can share the booking code, and
    // the id is recorded where a search would record its query.
    book_recall(context, {MemoryRecallHit{record, {}, from}}, id);
    std::string markers;
    // Caution labels follow the origin inside the parentheses; without labels `markers` stays
    // empty and the line ends right after the origin.
    if (std::vector<std::string> labels = memory_caution_labels(record); !labels.empty())
      markers = ", " + join_strings(labels, ", ");
    return ToolResult::success(fmt::format("- [{}] {} (id={}, origin={}{})", to_string(record.kind),
                                           record.text, record.id, to_string(from), markers));
  }
  const std::string query = product_text(arguments, "query");
  if (query.empty()) return ToolResult::failure("MemoryRecall: missing query or id");
  const std::size_t limit = product_count(arguments, "maxItems", 5, 20);
  const std::vector<MemoryRecallHit> hits = recall_memories(root, query, limit);
  // Returns before booking, so a search without hits leaves no use entry.
  if (hits.empty()) return ToolResult::success(fmt::format("No matching memories for \"{}\".", query));
  book_recall(context, hits, query);
  return ToolResult::success(join_strings(recall_result_lines(hits), "\n"));
}

ToolResult memory_list_tool(const Json& arguments, const ToolContext& context) {
  const fs::path& root = state_root(context);
  const std::size_t limit = product_count(arguments, "limit", 50, 200);
  // Compared exactly: "Detailed" or a padded value lists summaries, because raw_text neither trims
  // nor lowers.
  const bool detailed = raw_text(arguments, "format") == "detailed";
  std::vector<MemoryRecord> records;
  // Each scope loads its own records and has its own text for an empty list, so below the switch
  // there is at least one record.
  switch (scope_argument(arguments)) {
    case MemoryStoreScope::Team:
      records = load_memory_record_dir_or_empty(team_brain_dir(root));
      if (records.empty())
        return ToolResult::success(
            "No team memories yet \u2014 promote one with MemoryPromoteTeam or capture with MemoryRemember "
            "scope:team.");
      break;
    case MemoryStoreScope::Global:
      // Without a global folder the records stay empty and the caller gets the same answer as for
      // an empty global brain. Remembering to that scope fails instead.
      if (std::optional<fs::path> global = global_brain_root())
        records = load_project_memories_or_empty(*global);
      if (records.empty())
        return ToolResult::success(
            "No personal/global memories yet \u2014 promote one with MemoryPromoteGlobal or capture with "
            "MemoryRemember scope:global.");
      break;
    case MemoryStoreScope::Project:
      records = load_project_memories_or_empty(root);
      if (records.empty()) return ToolResult::success("No memories stored yet.");
      break;
  }
  return ToolResult::success(join_strings(memory_list_lines(records, limit, detailed), "\n"));
}

// Does not go through book_recall, so finding a memory this way is not booked here as explicit
// recall.
ToolResult brain_search_tool(const Json& arguments, const ToolContext& context) {
  const std::string query = product_text(arguments, "query");
  if (query.empty()) return ToolResult::failure("BrainSearch: missing query");
  const std::size_t limit = product_count(arguments, "limit", 12, 50);
  const std::vector<BrainSearchHit> hits = brain_search(state_root(context), query, limit);
  if (hits.empty())
    return ToolResult::success(fmt::format(
        "No substrate content matching \"{}\". (Try MemoryRecall for a semantic search.)", query));
  return ToolResult::success(join_strings(brain_search_lines(hits), "\n"));
}

// Arguments are read and checked first, then exactly one store path runs: team, mission handoff,
// superseding or plain. Each path fills `headline` and `record`, from which the shared code below
// writes the activity entry and the reply.
ToolResult memory_remember_tool(const Json& arguments, const ToolContext& context) {
  const fs::path& root = state_root(context);
  const std::string text = product_text(arguments, "text");
  if (text.empty()) return ToolResult::failure("MemoryRemember: empty text");
  const MemoryKind kind = memory_kind_argument(arguments);
  const std::vector<std::string> tags = product_text_list(arguments, "tags");
  const std::vector<std::string> supersedes = product_text_list(arguments, "supersedes");
  const MemoryStoreScope scope = scope_argument(arguments);
  bool retire = false;
  // Once the key is present its value must be a boolean. The string "true" or a null is refused,
  // so a caller never gets a permanent memory after asking for a temporary one in the wrong form.
  if (arguments.is_object() && arguments.contains("retire_on_completion")) {
    const Json& value = arguments.at("retire_on_completion");
    if (!value.is_boolean()) return ToolResult::failure("retire_on_completion must be a boolean.");
    retire = value.get<bool>();
  }
  // As the kind defaults to Lesson, retire_on_completion alone is refused; kind:handoff has to be
  // given too. This check also lets the handoff path below ignore kind and supersedes, as both are
  // settled by then.
  if (retire && (kind != MemoryKind::Handoff || scope != MemoryStoreScope::Project || !supersedes.empty()))
    return ToolResult::failure(
        "retire_on_completion requires kind:handoff, scope:project and no supersedes.");

  std::string headline;
  MemoryRecord record;
  std::vector<std::string> retired;
  // Set only when the team or plain path stored something new. Reused and reinforced memories,
  // handoffs and corrections leave it false.
  bool trail = false;
  if (scope == MemoryStoreScope::Team) {
    auto outcome = remember_team_memory(team_brain_dir(root), kind, text, tags);
    if (!outcome) return product_failure(outcome.error());
    const bool reused = outcome->kind == RememberOutcome::Kind::Reused;
    headline = reused ? "Already known \u2014 using existing team memory" : "Remembered for the team";
    record = std::move(outcome->memory);
    trail = !reused;
  } else {
    // The project root is the default target; only the global scope replaces it.
    fs::path target = root;
    if (scope == MemoryStoreScope::Global) {
      std::optional<fs::path> global = global_brain_root();
      // Fails instead of falling back to the project, so a memory meant for all projects is not
      // quietly kept in one.
      if (!global) return ToolResult::failure(std::string("MemoryRemember: ") + kNoGlobalBrain);
      target = *global;
    }
    // Must stay ahead of the other two paths: a retiring handoff has no supersedes and would
    // otherwise be stored as a plain memory.
    if (retire) {
      auto stored = capture_mission_handoff(target, context.session_id, text, tags);
      if (!stored) return product_failure(stored.error());
      headline = "Remembered temporary mission handoff (archives on successful completion)";
      record = std::move(*stored);
    } else if (!supersedes.empty()) {
      auto stored = remember_with_supersedes(target, kind, text, tags, supersedes);
      if (!stored) return product_failure(stored.error());
      retired = std::move(stored->superseded_ids);
      // The wording follows the ids that were really retired, not those requested. If none was,
      // the headline is plain "Remembered" and the "retired" line at the end is left out too.
      headline = retired.empty() ? "Remembered" : "Remembered (corrects prior memory)";
      record = std::move(stored->memory);
    } else {
      auto outcome = remember_or_reinforce(target, kind, text, tags);
      if (!outcome) return product_failure(outcome.error());
      const bool reinforced = outcome->kind == RememberOutcome::Kind::Reinforced;
      headline = reinforced ? "Already known \u2014 reinforced existing memory" : "Remembered";
      record = std::move(outcome->memory);
      trail = !reinforced;
    }
  }
  // The entry goes under the project's root even for a global memory; `scope` tells which store
  // holds the record. The kind is taken from the stored record, and handoffs are left out.
  if (trail && record.kind != MemoryKind::Handoff)
    append_live_memory_activity(root, scope, record.id, "MemoryRemember", context.session_id);

  // Id, kind, text and tags come from the record the store returned, not from the arguments, so
  // for an already known memory the reply describes what is actually kept.
  std::string out = fmt::format("{} as {} (id={}).\n\n{}", headline, to_string(record.kind), record.id,
                                trim_unicode(record.text));
  if (!record.tags.empty()) out += "\n\ntags: " + join_strings(record.tags, ", ");
  if (scope == MemoryStoreScope::Global) {
    out +=
        "\n\nscope: GLOBAL \u2014 saved to your cross-project / personal brain; it will surface in every "
        "project's recall.";
  } else if (scope == MemoryStoreScope::Team) {
    out +=
        "\n\nscope: TEAM \u2014 saved to the shared team brain (.mossvane-team/). Staged locally in "
        ".mossvane-team/; no Git commit or push was performed. Publication uses the separate exact-content "
        "path.";
  }
  if (!retired.empty()) out += "\n\nretired (superseded, reversible): " + join_strings(retired, ", ");
  return ToolResult::success(std::move(out));
}

ToolResult memory_archive_tool(const Json& arguments, const ToolContext& context) {
  const std::string id = product_text(arguments, "id");
  if (id.empty()) return ToolResult::failure("MemoryArchive: missing id");
  // The result has two levels: the outer one tells whether the operation failed, the inner one
  // whether the id was found. Test the outer one first, since `*found` is valid only on success.
  auto found = archive_memory(state_root(context), id);
  if (!found) return product_failure(found.error());
  return ToolResult::success(*found ? fmt::format("Archived {} (reversible).", id) : no_memory_text(id));
}

ToolResult memory_restore_tool(const Json& arguments, const ToolContext& context) {
  const std::string id = product_text(arguments, "id");
  if (id.empty()) return ToolResult::failure("MemoryRestore: missing id");
  auto outcome = restore_memory(state_root(context), id);
  if (!outcome) return product_failure(outcome.error());
  // Three outcomes: restored, refused because an active successor exists, or not found. The
  // refusal is a failure and names the successor, so the caller knows which memory to deal with
  // first. NotFound leaves the switch for the shared answer below.
  switch (outcome->kind) {
    case RestoreOutcome::Kind::Restored:
      return ToolResult::success(fmt::format("Restored {} to Active in this brain (text unchanged).", id));
    case RestoreOutcome::Kind::BlockedBySuccessor:
      return ToolResult::failure(
          fmt::format("MemoryRestore: {} is superseded by active {}. Archive or restore that correction "
                      "first so authored "
                      "data is not forked.",
                      id, outcome->successor_id));
    case RestoreOutcome::Kind::NotFound:
      break;
  }
  return ToolResult::success(no_memory_text(id));
}

ToolResult memory_supersede_tool(const Json& arguments, const ToolContext& context) {
  const std::string id = product_text(arguments, "id");
  if (id.empty()) return ToolResult::failure("MemorySupersede: missing id");
  // Same two levels as in archiving: an error fails the call, while false only means that no
  // memory has this id.
  auto found = mark_memory_superseded(state_root(context), id);
  if (!found) return product_failure(found.error());
  return ToolResult::success(
      *found ? fmt::format("Marked {} as superseded (dropped from recall, kept on disk).", id)
             : no_memory_text(id));
}

// Takes no arguments; the whole brain under the state root is handled in one call.
ToolResult memory_consolidate_tool(const Json&, const ToolContext& context) {
  const ConsolidationOutcome outcome = apply_memory_consolidation(state_root(context));
  // All three counts must be zero for this answer; a single retired memory or archived skill is
  // enough to get the report below.
  if (outcome.clusters == 0 && outcome.retired == 0 && outcome.archived_skills == 0)
    return ToolResult::success(
        "Nothing to consolidate \u2014 no duplicate clusters, supersede pairs, or unused skills are pending. "
        "The "
        "brain is already tidy.");
  // Only counts above zero add a part. One cluster and two retired memories without a model give
  // "1 duplicate cluster deduped (kept the best, retired the rest), 2 memories retired".
  std::vector<std::string> parts;
  if (outcome.clusters != 0)
    parts.push_back(fmt::format("{} duplicate {} {}", outcome.clusters,
                                outcome.clusters == 1 ? "cluster" : "clusters",
                                outcome.used_model ? "merged" : "deduped (kept the best, retired the rest)"));
  if (outcome.retired != 0) parts.push_back(fmt::format("{} memories retired", outcome.retired));
  if (outcome.archived_skills != 0)
    parts.push_back(fmt::format("{} unused skills deprecated", outcome.archived_skills));
  return ToolResult::success(fmt::format(
      "Consolidated the brain \u2014 {}. All reversible in the Memory tab.{}", join_strings(parts, ", "),
      outcome.used_model ? ""
                         : " (No maintenance model configured, so duplicates were deduped deterministically "
                           "rather than smart-merged.)"));
}

ToolResult memory_promote_global_tool(const Json& arguments, const ToolContext& context) {
  const std::string id = product_text(arguments, "id");
  if (id.empty()) return ToolResult::failure("MemoryPromoteGlobal: missing id");
  // The prefix is checked before the global folder is looked up, so a malformed id is reported as
  // such even when no global brain exists.
  if (!id.starts_with("mem_"))
    return ToolResult::failure(
        fmt::format("MemoryPromoteGlobal: invalid id {} \u2014 expected a mem_\u2026 id", id));
  const std::optional<fs::path> global = global_brain_root();
  if (!global) return ToolResult::failure(std::string("MemoryPromoteGlobal: ") + kNoGlobalBrain);
  auto outcome = promote_memory_to_global(state_root(context), *global, id);
  if (!outcome) return ToolResult::failure("MemoryPromoteGlobal: " + outcome.error().text());
  // The global brain already holds a matching memory. The record in the outcome is that incumbent,
  // whose id can differ from the one passed in, so both are named.
  if (outcome->kind == GlobalPromotionOutcome::Kind::AlreadyPresent)
    return ToolResult::success(
        fmt::format("Linked {} to the existing GLOBAL incumbent {} without overwriting it, and superseded "
                    "the project copy.",
                    id, outcome->record.id));
  return ToolResult::success(
      fmt::format("Promoted {} to the GLOBAL brain (stored there) and superseded the project copy so it no "
                  "longer appears in "
                  "project recall.",
                  id));
}

// Works in two calls: without confirm it only plans and describes the move, with confirm it plans
// again and carries it out. The plan is not kept between calls, so the confirmed run acts on the
// state of the brain at that moment.
ToolResult memory_promote_team_tool(const Json& arguments, const ToolContext& context) {
  const fs::path& root = state_root(context);
  std::vector<std::string> ids = product_text_list(arguments, "ids");
  if (std::string id = product_text(arguments, "id"); !id.empty()) ids.push_back(std::move(id));
  // Sorting has to come first because std::unique drops only neighbouring duplicates. With ids [b,
  // a] and id b the list becomes [a, b].
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (product_flag(arguments, "important")) {
    auto candidates = list_team_promotion_candidates(root);
    if (!candidates) return product_failure(candidates.error());
    // Candidates are added after the sort, so each is searched for first to keep ids unique. The
    // named ids stay in front, followed by the candidates in their own order.
    for (const PromotionCandidate& candidate : candidates->eligible) {
      if (std::find(ids.begin(), ids.end(), candidate.id) == ids.end()) ids.push_back(candidate.id);
    }
  }
  // Tested only now, because important:true may have supplied ids when the caller named none.
  if (ids.empty())
    return ToolResult::failure(
        "MemoryPromoteTeam: pass id, ids, or important:true (and have pinned/proven project memories).");
  // One malformed id refuses the whole request before anything is planned or moved.
  for (const std::string& id : ids) {
    if (!id.starts_with("mem_"))
      return ToolResult::failure(
          fmt::format("MemoryPromoteTeam: invalid id {} \u2014 expected a mem_\u2026 id", id));
  }
  auto plan = plan_team_promotion(root, ids);
  if (!plan) return product_failure(plan.error());
  // Built once, before any move, and used by the preview, the refusal and the final answer, so all
  // three describe the plan and not the state afterwards.
  const std::string plan_text = team_promotion_plan_text(*plan);
  if (!product_flag(arguments, "confirm"))
    return ToolResult::success(fmt::format(
        "Team promotion preview (no memory or Git state changed): {} Call MemoryPromoteTeam again with "
        "confirm:true to perform the local move; use Share to team separately to commit/push "
        ".mossvane-team/.",
        plan_text));
  // Comes after the preview on purpose of order: a preview with nothing eligible still succeeds
  // and shows the plan, while a confirmed call with nothing to move fails.
  if (plan->eligible.empty())
    return ToolResult::failure(
        fmt::format("MemoryPromoteTeam: no eligible memories to promote. {}", plan_text));
  std::vector<std::string> promoted;
  // Only the plan's eligible entries are moved, not every requested id. They go one at a time and
  // the first error ends the call; memories moved before it are not moved back here.
  for (const PromotionCandidate& candidate : plan->eligible) {
    auto done = promote_memories_to_team(root, candidate.id);
    if (!done) return product_failure(done.error());
    promoted.push_back(candidate.id);
  }
  // The ending agrees with the count: one promoted memory gives "copy", two or more give "copies".
  return ToolResult::success(
      fmt::format("Promoted {} to the TEAM brain and superseded the project cop{}. No Git commit or push was "
                  "performed; use "
                  "MemoryPublishTeam or Share to team for exact-content publication. {}",
                  join_strings(promoted, ", "), promoted.size() == 1 ? "y" : "ies", plan_text));
}

ToolResult wiki_append_log_tool(const Json& arguments, const ToolContext& context) {
  const std::string entry = product_text(arguments, "entry");
  if (entry.empty()) return ToolResult::failure("WikiAppendLog: empty entry");
  // The entry is added to the timeline as an event of type "log"; if the append fails, its error
  // is returned in place of the confirmation.
  auto appended = append_timeline_event(state_root(context), "log", entry);
  if (!appended) return product_failure(appended.error());
  return ToolResult::success("Recorded to the project timeline.");
}

}  // namespace mossvane

/*
 * Builds the system prompt by appending blocks to one string while reading the stored state they
 * need. The session's claimed mission is found early because it feeds the recall query, the
 * campaign plan, the usage records and the active-mission block. The brief is prepared before the
 * project guides are added but rendered after them. The build also has side effects: it records
 * usage and recall activity, and may run board hygiene before the board and campaigns are read.
 * One list of unoffered tools is applied to the guidance and handed to the later blocks.
 */
#include "prompt/system_prompt.hpp"

#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "brain/missions.hpp"
#include "brain/prompt_usage.hpp"
#include "brain/quest_store.hpp"
#include "memory/brain_activity.hpp"
#include "prompt/fence.hpp"
#include "prompt/guidance_texts.hpp"
#include "prompt/guides.hpp"
#include "sessions/run_perf.hpp"
#include "store/fs_atomic.hpp"
#include "tools/app/restart.hpp"
#include "tools/mod.hpp"
#include "tools/offered.hpp"

namespace mossvane::prompt {

namespace fs = std::filesystem;

namespace {

// The order is binding: entry i names the time in `brief.durations[i]`, so moving an entry on one
// side only would file times under the wrong phase.
constexpr std::array<const char*, 10> kBriefPhaseSpans = {
    "prompt.brief.compose",          "prompt.brief.index",
    "prompt.brief.recall",           "prompt.brief.recall_search",
    "prompt.brief.recall_hydrate",   "prompt.brief.artifacts",
    "prompt.brief.skills_reconcile", "prompt.brief.skills_select",
    "prompt.brief.skills",           "prompt.brief.trace"};

void record_brief_timings(const ProjectBrief& brief) {
  // With tracing off neither the spans nor the counters are recorded.
  if (!perf_tracing_on()) return;
  for (std::size_t i = 0; i < kBriefPhaseSpans.size(); ++i) {
    // A floating-point duration keeps the fraction: 1500 microseconds become 1.5 ms, not 1.
    const double ms = std::chrono::duration<double, std::milli>(brief.durations[i]).count();
    // The span observer hands the samples to the run's capture.
    perf_record_span_ms(kBriefPhaseSpans[i], static_cast<float>(ms));
  }
  perf_count("prompt.brief.memory_hits", brief.ranked_memory_hits);
  perf_count("prompt.brief.memories", brief.memory_count);
  perf_count("prompt.brief.artifacts_count", brief.artifact_count);
  perf_count("prompt.brief.skills_count", brief.skill_count);
}

std::optional<Quest> quest_with_id(const std::vector<Quest>& quests, std::string_view id) {
  for (const Quest& q : quests)
    if (q.id == id) return q;
  return std::nullopt;
}

void default_record_usage(const fs::path& root, const ProjectBrief& brief, std::string_view query,
                          const std::optional<std::string>& mission_id) {
  PromptUsageJob job;
  job.workspace = root.string();
  for (const BriefMemory& m : brief.memories) {
    // Every memory is reported with its origin, but only project memories also enter `memory_ids`
    // and, when `via` is not empty, the co-use groups.
    job.used_memories.emplace_back(m.origin, m.id);
    if (m.origin == MemoryOrigin::Project) job.memory_ids.push_back(m.id);
    if (m.origin == MemoryOrigin::Project && !m.via.empty()) job.co_use_groups.emplace_back(m.id, m.via);
  }
  for (const BriefArtifact& a : brief.artifacts) job.artifact_ids.push_back(a.id);
  job.mission_id = mission_id;
  // The job is handed over and may outlive this call, so it holds its own copy of the text behind
  // the view.
  job.query = std::string(query);
  send_prompt_usage(std::move(job));
}

}  // namespace

BuiltPrompt build_system_prompt(const SystemPromptRequest& request, const PromptServices& services) {
  const fs::path& workspace = request.workspace_root;
  // Both branches are existing paths of the same type, so the reference binds to a member of
  // `request` without a copy and stays valid for the whole build.
  const fs::path& brain = request.brain_root.empty() ? request.workspace_root : request.brain_root;

  std::string out = identity_block(brain, request.agent, request.sandbox_mode);
  out += workspace_block(workspace, request.known_projects);
  // The guidance is gathered in a string of its own so that one filter pass covers all of it,
  // including the team block. The identity and workspace blocks are already in `out` and are not
  // filtered.
  std::string guidance(texts::kWorkingGuidance);
  guidance += texts::kFindingCode;
  guidance += texts::kTeamWorks;
  guidance += request.agent_handles_campaigns ? texts::kCampaignsAgentOwns : texts::kCampaignsOperatorOwns;
  guidance += request.agent_publishes_team_memory ? texts::kMemoryAgentOwns : texts::kMemoryOperatorReviews;
  if (request.full_access) guidance += texts::kFullAccess;
  if (request.team_run) guidance += texts::kRouting;
  guidance += texts::kClosing;
  guidance += texts::kBackgroundTasks;
  guidance += texts::kAboutMossvane;
  if (request.ci_auto_fix) guidance += texts::kAutoFixCi;
  if (request.team_run) guidance += team_block(brain, request.agent);
  if (request.memory_review) guidance += texts::kMemoryReview;
  guidance += texts::kMemoryRequirement;
  // The guidance never sends the model towards a tool it is not offered.
  const std::vector<std::string> unoffered =
      request.unoffered_tools ? *request.unoffered_tools : unoffered_tool_names(default_tool_registry());
  out += without_mentions_of(guidance, unoffered);

  // Recall query: the prompt, enriched with the session's claimed mission
  // when the quest list still holds it. The claim and the quest list are
  // read once for the recall query and the campaign plan below.
  std::optional<Quest> found;
  std::optional<Quest> listed;
  std::string query;
  {
    PerfSpan span("prompt.recall");
    found = find_session_claimed_mission(brain, request.session_id);
    // The claim look-up and the quest list can disagree. If the list lacks the mission, the query
    // is the bare prompt, but the mission from the look-up is still used below.
    if (found) listed = quest_with_id(list_quests(brain), found->id);
    query = recall_query(request.prompt, listed);
  }

  // The campaign plan of the claimed mission's campaign; this lookup's
  // mission is the claimed mission from here on.
  std::optional<Quest> mission;
  std::optional<std::string> plan_artifact;
  if (found) {
    // This moves out of `listed` or `found`, so neither should be read after this point; the query
    // was built from `listed` beforehand.
    mission = listed ? std::move(listed) : std::move(found);
    if (mission && mission->campaign_id) {
      // A campaign id whose campaign can't be found leaves the plan empty, and the brief is then
      // prepared without one.
      if (auto campaign = find_campaign(brain, *mission->campaign_id))
        plan_artifact = campaign->plan_artifact;
    }
  }
  const std::optional<std::string> mission_id =
      mission ? std::optional<std::string>(mission->id) : std::nullopt;

  ProjectBrief brief;
  {
    PerfSpan span("prompt.brief");
    // The brief receives the raw prompt as well as the enriched query, so the mission's words are
    // not mistaken for the operator's.
    brief = prepare_brief(brain, request.prompt, query, plan_artifact, services.recall);
  }
  {
    PerfSpan span("prompt.guides");
    out += fence_project_guides(gather_project_guides(workspace, brain));
  }
  record_brief_timings(brief);

  // Read here but appended at the very end, which makes the hand-off note the last block of the
  // prompt.
  const std::string restart_note = read_restart_handoff(brain, request.session_id);

  out += "\n\n";
  {
    PerfSpan span("prompt.brief.render");
    out += render_brief(brief, unoffered);
  }

  // The separator is added only with a section, so an empty one leaves no stray blank lines.
  if (std::string perf = last_run_performance_section(brain); !perf.empty())
    out += "\n\n" + without_mentions_of(perf, unoffered);

  {
    PerfSpan span("prompt.usage");
    if (services.record_usage) {
      services.record_usage(brain, brief, query, mission_id);
    } else {
      default_record_usage(brain, brief, query, mission_id);
    }
    std::vector<RecallActivityHit> hits;
    // The kind code is the memory's scope, so personal and team memories pulse
    // on the star map as project ones do.
    for (const BriefMemory& m : brief.memories)
      hits.push_back(RecallActivityHit{m.id, {}, static_cast<std::uint8_t>(m.origin), {}});
    record_recall_activity(brain, "prompt", mission_id, hits);
  }

  // The trimmed view may point into the temporary text just read, so it is copied into a string
  // within the same expression.
  if (const std::string notes(trim_unicode(read_working_notes(brain))); !notes.empty())
    out += working_notes_block(notes, unoffered);

  // This comes before the board and campaign blocks so that they show the state after hygiene. Its
  // result is dropped, as the prompt is built either way.
  if (board_hygiene_throttle().claim(brain.string(), std::chrono::steady_clock::now())) {
    (void)run_board_hygiene(brain, kIdleShellAgeSecs, std::nullopt, services.hygiene);
  }

  {
    PerfSpan span("prompt.board");
    if (services.mission_board_section) {
      if (std::string board = services.mission_board_section(brain, request.prompt); !board.empty())
        out += "\n\n" + fence_workspace_text("mission board", board);
    }
    // This block comes without leading line feeds, so they are added here; active_mission_block
    // brings its own and is appended directly.
    if (std::string open = open_campaigns_block(brain, request.agent_handles_campaigns, unoffered);
        !open.empty())
      out += "\n\n" + open;
    if (mission) {
      std::optional<std::string> card;
      // With no renderer the card stays empty, and the active-mission block starts at its heading.
      if (services.render_mission_card) card = services.render_mission_card(brain, mission->id);
      out += active_mission_block(mission->id, card, unoffered);
    }
  }

  if (!restart_note.empty()) out += "\n\n" + restart_handoff_block(restart_note);

  // The brief's memories go back with the text, so the caller can tell which ones the prompt was
  // built from.
  return BuiltPrompt{std::move(out), brief.memories};
}

}  // namespace mossvane::prompt

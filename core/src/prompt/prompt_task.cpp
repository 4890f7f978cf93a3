/*
 * Prepares a run's system prompt and settles which mission the chat session works on.
 * `build_prompt_task` starts an index warm-up on a second thread, meanwhile lets `link_mission`
 * keep or replace the claimed mission, joins the thread, and then composes the prompt with the
 * same recall object. The topic decision lies with `operator_changed_topic`, which weighs text
 * markers, length and a similarity score. Linkage has to come before composition, because
 * composition moves the prompt and session id out of the request.
 */
#include "prompt/prompt_task.hpp"

#include <array>
#include <exception>
#include <thread>

#include "base/ascii.hpp"
#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/embed.hpp"
#include "brain/jobs.hpp"
#include "brain/mission_card.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "remote/remote_event.hpp"
#include "sessions/run_perf.hpp"
#include "store/brain_lock.hpp"

namespace mossvane::prompt {

namespace fs = std::filesystem;

namespace {

// The size is written out: with fewer entries the array would end in empty views, and an empty
// text would then count as small talk.
constexpr std::array<std::string_view, 24> kSmallTalk = {
    "hi",  "hello", "hey",  "yo",   "sup",   "thanks", "thank you", "ty",
    "thx", "ok",    "okay", "k",    "kk",    "yes",    "yep",       "yeah",
    "no",  "nope",  "cool", "nice", "great", "got it", "gotcha",    "perfect"};

// Counts the steps from white space to text, so " fix  it " gives 2. A sequence that does not
// decode counts as text.
std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = utf8_decode_next(text, pos);
    const bool space = c && is_unicode_white_space(*c);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// Releases the mission: claim cleared, a "released" event with the note.
void release_mission(const fs::path& root, std::string_view mission_id, std::string_view note) {
  // Taken before the mission is read, so that reading, changing and writing it happen under one
  // lock. Without the lock nothing is changed.
  auto guard = brain_write_lock(root);
  if (!guard) return;
  auto quest = find_mission(root, mission_id);
  if (!quest) return;
  quest->claim.reset();
  push_mission_event(*quest, "released", note, {});
  (void)upsert_mission(root, *quest);
}

std::optional<std::string> link_mission(const PromptBuildRequest& request, const fs::path& brain,
                                        const PromptBuildServices& services) {
  const std::string_view trimmed = trim_unicode(request.prompt);
  const std::string lower = ascii_lowered(trimmed);
  if (trimmed.empty() || is_small_talk(lower) ||
      request.prompt.find(kPlanModeDraftMarker) != std::string::npos)
    return std::nullopt;
  // A session with no claimed mission stops here; no new one is opened for it.
  std::optional<Quest> mission = find_session_claimed_mission(brain, request.session_id);
  if (!mission) return std::nullopt;

  const std::optional<float> similarity =
      services.mission_similarity ? services.mission_similarity(brain, mission->id, request.prompt)
                                  : embedding_mission_similarity(brain, mission->id, request.prompt);
  if (operator_changed_topic(request.prompt, similarity)) {
    // The old claim is cleared before a new mission is claimed for the same session.
    release_mission(brain, mission->id, kTopicChangeNote);
    auto created = create_and_claim_mission(brain, request.prompt, request.session_id, request.claim_agent_id,
                                            request.claim_agent_name);
    if (created) mission = std::move(*created);
  }

  refresh_mission_card(request.event_sink.get(), brain, mission->id);
  return mission->id;
}

}  // namespace

// Expects trimmed, lower-case text and compares all of it: "ok" matches, "ok, go on" does not.
bool is_small_talk(std::string_view lower_trimmed_prompt) {
  for (std::string_view word : kSmallTalk)
    if (lower_trimmed_prompt == word) return true;
  return false;
}

// Each exemption is tested before the score, so a marker or a short prompt wins even over a
// similarity of 0.
bool operator_changed_topic(std::string_view prompt, std::optional<float> similarity) {
  // Without a computed similarity there is no evidence of a new topic: a
  // missing mission or a failed embedding must not open a new mission.
  if (!similarity) return false;
  if (prompt.find(kAutomaticWakeupMarker) != std::string_view::npos) return false;
  const std::string_view trimmed = trim_unicode(prompt);
  const std::string lower = ascii_lowered(trimmed);
  // Straight and typographic apostrophes are both accepted, and letter case does not matter here,
  // unlike in the "Resume the mission" test below.
  if (lower.starts_with("you've been handed this mission") ||
      lower.starts_with("you\u2019ve been handed this mission"))
    return false;
  // Four words such as "now fix the login" do not change the topic; with a fifth the later checks
  // decide.
  if (word_count(prompt) < kTopicChangeMinWords) return false;
  if (trimmed.starts_with("Resume the mission \"")) return false;
  // A campaign mission's dispatch is the mission it was claimed for, however
  // little its boilerplate resembles the mission's own words.
  if (prompt.find(kAutonomousRunRules) != std::string_view::npos) return false;
  // Strictly below: 0.29 means a new topic, exactly 0.3 does not.
  return *similarity < kTopicChangeSimilarity;
}

std::optional<float> embedding_mission_similarity(const fs::path& root, std::string_view mission_id,
                                                  std::string_view prompt) {
  auto mission = find_mission(root, mission_id);
  if (!mission) return std::nullopt;
  // Both texts go into one call; index 0 is the mission and index 1 the prompt.
  const auto vectors =
      embed_texts_with_fallback({mission->name + " " + mission->description, std::string(prompt)});
  // The size test must come first, since indexing a shorter result would be undefined.
  if (vectors.size() < 2 || !usable_embedding(vectors[0]) || !usable_embedding(vectors[1]))
    return std::nullopt;
  // The dot product equals the cosine similarity when both vectors have unit length.
  return vector_dot(vectors[0], vectors[1]);
}

Result<PromptBuildResult> build_prompt_task(PromptBuildRequest request, const PromptBuildServices& services) {
  // Its spans are this run's: they go to this run's capture only.
  const PerfRunScope perf_run(request.run_id);
  PerfSpan build_span("prompt.build");
  const fs::path brain = request.brain_root.empty() ? request.workspace_root : request.brain_root;
  const std::shared_ptr<BriefRecall> recall =
      services.prompt.recall ? services.prompt.recall : default_brief_recall();

  std::thread warm;
  try {
    // The thread holds its own copies of the recall pointer, the path and the run id, so it shares
    // no part of `request` with the linkage running beside it.
    warm = std::thread([recall, brain, run_id = request.run_id] {
      const PerfRunScope perf_run(run_id);
      // A workspace still being opened warms its own index after its
      // first-open scan; warming beside it would do the same work twice.
      run_index_warmup_job(brain, [&recall](const fs::path& root) { (void)recall->warm(root); });
    });
  } catch (const std::exception& e) {
    // Returns before any linkage, so the session's mission is left as it was.
    return make_error(std::errc::resource_unavailable_try_again, e.what());
  }

  std::optional<std::string> linked;
  {
    PerfSpan span("prompt.mission");
    if (!request.session_id.empty() && !request.plan_mode) {
      try {
        linked = link_mission(request, brain, services);
      } catch (...) {
        // No exception may escape between starting and joining the thread: destroying a
        // `std::thread` that is still joinable ends the program. The prompt is then built without
        // a linked mission.
        linked.reset();
      }
    }
  }
  // Composition starts only once the warm-up has finished.
  warm.join();

  run_perf_captures().set_task(request.run_id, linked);

  PromptBuildResult result;
  result.linked_mission_id = linked;
  {
    PerfSpan span("prompt.system");
    SystemPromptRequest prompt_request;
    prompt_request.workspace_root = request.workspace_root;
    prompt_request.prompt = std::move(request.prompt);
    prompt_request.memory_review = request.memory_review;
    prompt_request.agent = std::move(request.agent);
    prompt_request.team_run = request.team_run;
    prompt_request.session_id = std::move(request.session_id);
    prompt_request.ci_auto_fix = request.ci_auto_fix;
    prompt_request.full_access = request.full_access;
    prompt_request.agent_handles_campaigns = request.agent_handles_campaigns;
    prompt_request.agent_publishes_team_memory = request.agent_publishes_team_memory;
    prompt_request.known_projects = std::move(request.known_projects);
    prompt_request.brain_root = brain;
    prompt_request.sandbox_mode = request.sandbox_mode;
    PromptServices prompt_services = services.prompt;
    // Composition must get the object that was warmed, also when it is the default one chosen
    // above.
    prompt_services.recall = recall;
    result.built = build_system_prompt(prompt_request, prompt_services);
  }
  return result;
}

}  // namespace mossvane::prompt

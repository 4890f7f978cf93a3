// The distill pass: episode memories rewritten into durable lessons drawn
// from their retrospectives.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/hash.hpp"
#include "base/redact.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "brain/consolidate.hpp"
#include "brain/maintenance.hpp"
#include "brain/maintenance_runner.hpp"
#include "brain/scorecard.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Limits the retrospective text put into the prompt; the same cut text is later used to check the
// lesson's grounding.
constexpr std::size_t kRetrospectiveChars = 4000;
// The least share of a title's words that must occur in the episode: 3 of 5 is just enough, 2 of 4
// is not.
constexpr float kTitleMatchScore = 0.6f;

// `run_distill_pass` looks for the word NONE in the reply, so prompt and check must change
// together.
constexpr const char* kDistillSystemText =
    "You distill a completed-work retrospective into ONE durable memory a future agent will recall when "
    "working on the SAME code. Output ONLY the lesson, and make it SPECIFIC to this codebase: name the exact "
    "files, functions, types and symbols involved (e.g. `app/src/file_tree.rs::show_file_row`), and "
    "state the concrete trigger/symptom and the fix \xe2\x80\x94 not a generic software-engineering "
    "principle. "
    "Keep the project's own identifiers verbatim. Almost every retrospective has such a lesson; extract the "
    "most specific one. No narration, no \"we did\", do not restate the request. 1-2 sentences, factual. "
    "Only "
    "if the episode is purely mechanical with zero reusable content (e.g. 'commit the changes') output "
    "exactly "
    "NONE.";

// A lesson waiting to be written. It is tied to its episode by id because the records are loaded
// again before the save.
struct DistillProposal {
  std::string episode_id;
  std::string episode_text;
  std::string lesson;
};

// Strips the prefix as often as it directly repeats: "Retrospective:Retrospective: Fix login"
// becomes "Fix login". The match is case-sensitive.
std::string key_title(std::string_view title) {
  constexpr std::string_view kPrefix = "Retrospective:";
  while (title.substr(0, kPrefix.size()) == kPrefix) title.remove_prefix(kPrefix.size());
  return std::string(trim_unicode(title));
}

// The result of every early exit: the same leading true as a pass that changed something, but with
// the skip summary and no ids.
PassResult skipped() { return PassResult{true, kDistillSkippedSummary, {}, std::nullopt}; }

}  // namespace

// Splits at everything that is not a letter or digit and drops pieces under 3 bytes: "Fix the
// CI-cache v2" gives "cache", "fix" and "the". The limit counts bytes, so two accented letters can
// be enough.
std::set<std::string> content_word_set(std::string_view text) {
  const std::string lower = unicode_lower(text);
  std::set<std::string> words;
  std::string piece;
  auto flush = [&] {
    if (piece.size() >= 3) words.insert(piece);
    piece.clear();
  };
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t start = pos;
    // Decoding moves `pos` past the character, so start to `pos` spans its bytes. Bytes that do
    // not decode end the word like a space does.
    auto cp = utf8_decode_next(lower, pos);
    if (cp && (is_unicode_alphabetic(*cp) || is_unicode_numeric(*cp))) {
      piece.append(lower, start, pos - start);
    } else {
      flush();
    }
  }
  // Text that ends in a word has no separator after it; this stores that last word.
  flush();
  return words;
}

// Tries the artifacts the episode links to first, in their order, and falls back to comparing
// titles only when none of them can be read.
std::optional<std::string> find_episode_retrospective(const fs::path& root, const MemoryRecord& episode,
                                                      const std::vector<Artifact>& artifacts) {
  auto linked = episode.extra.find("relatedArtifacts");
  if (linked != episode.extra.end() && linked->second.is_array()) {
    for (const Json& element : linked->second) {
      if (!element.is_string()) continue;
      const std::string& id = element.get_ref<const std::string&>();
      auto artifact =
          std::find_if(artifacts.begin(), artifacts.end(), [&](const Artifact& a) { return a.id == id; });
      // An id that no longer exists, or a body that cannot be read, moves on to the next link.
      if (artifact == artifacts.end()) continue;
      if (auto body = read_artifact_body(root, artifact->slug)) return std::move(*body);
    }
  }
  const std::set<std::string> episode_words = content_word_set(episode.text);
  if (episode_words.empty()) return std::nullopt;
  const std::string lower_episode = unicode_lower(episode.text);
  const Artifact* best = nullptr;
  float best_score = 0.0f;
  for (const Artifact& artifact : artifacts) {
    if (!is_retrospective_artifact(artifact)) continue;
    const std::string title = key_title(artifact.title);
    const std::set<std::string> title_words = content_word_set(title);
    // A title without words must be left out: an empty title would be found in any episode and
    // score 1.0, and the share below would divide by zero.
    if (title_words.empty()) continue;
    float score = 0.0f;
    if (lower_episode.find(unicode_lower(title)) != std::string::npos) {
      score = 1.0f;
    } else {
      const auto shared = std::count_if(title_words.begin(), title_words.end(),
                                        [&](const std::string& w) { return episode_words.count(w) != 0; });
      // The share is taken of the title's words, not the episode's, so a long episode text does
      // not lower the score.
      score = static_cast<float>(shared) / static_cast<float>(title_words.size());
    }
    // Strictly greater, so the earlier artifact wins a tie and a score of 0 is never chosen.
    if (score > best_score) {
      best_score = score;
      best = &artifact;
    }
  }
  if (best == nullptr || best_score < kTitleMatchScore) return std::nullopt;
  auto body = read_artifact_body(root, best->slug);
  if (!body) return std::nullopt;
  return std::move(*body);
}

// Works in two phases. The slow model calls run on a snapshot without the brain lock; then the
// lock is taken, the records are loaded again, and only lessons whose episode is still unchanged
// are written.
PassResult run_distill_pass(const fs::path& root, std::string_view job_id) {
  try {
    if (!maintenance_provider_configured()) return skipped();
    const std::vector<MemoryRecord> snapshot = distill_batch(load_project_memories_or_empty(root));
    if (snapshot.empty()) return skipped();
    const std::vector<Artifact> artifacts = load_artifacts(root);
    std::vector<DistillProposal> proposals;
    for (const MemoryRecord& episode : snapshot) {
      auto retrospective = find_episode_retrospective(root, episode, artifacts);
      if (!retrospective) continue;
      const std::string cut(utf8_cut(*retrospective, kRetrospectiveChars));
      auto reply = maintenance_chat(kDistillSystemText, "RETROSPECTIVE:\n" + cut + "\n\nDURABLE LESSON:");
      // An episode without a usable reply is passed over; the others still get their turn.
      if (!reply) continue;
      // Secrets are redacted before anything else, so the checks, the stored text and its hash all
      // see the redacted lesson.
      const std::string lesson(trim_unicode(redact_secrets(*reply)));
      if (lesson.empty() || ascii_iequal(lesson, "NONE") || lesson.size() < 12) continue;
      // Checked against the cut text, since the model never saw the rest of the retrospective.
      if (!shares_source_terms({episode.text, cut}, lesson)) continue;
      proposals.push_back(DistillProposal{episode.id, episode.text, lesson});
    }
    if (proposals.empty()) return skipped();

    // Taken only now because each chat call can last minutes, and other writers would have to wait
    // for all of them.
    auto guard = brain_write_lock(root);
    if (!guard.ok()) return skipped();
    // Unlike the first load, a failure must show here: treating it as an empty list and saving
    // that would lose the records.
    auto fresh = load_project_memories(root);
    if (!fresh) return skipped();
    // Drops lessons for episodes that were edited, recalled, pinned or removed since the snapshot.
    std::erase_if(proposals, [&](const DistillProposal& p) {
      return !memory_unchanged(snapshot, *fresh, p.episode_id);
    });
    if (proposals.empty()) return skipped();
    std::vector<std::string> changed;
    for (const DistillProposal& p : proposals) {
      auto it = std::find_if(fresh->begin(), fresh->end(),
                             [&](const MemoryRecord& m) { return m.id == p.episode_id; });
      if (it == fresh->end()) continue;
      // The original text has to be kept before `text` is overwritten below.
      it->extra["originalEpisodeText"] = it->text;
      it->extra["distilled"] = true;
      it->extra["distillJob"] = std::string(job_id);
      it->extra["distilledTextHash"] = sha256_hex(p.lesson);
      it->text = p.lesson;
      it->summary = memory_summary_from_text(p.lesson);
      changed.push_back(p.episode_id);
    }
    // The ids in `changed` are reported only if the save succeeded.
    if (!save_project_memories(root, *fresh)) return skipped();
    (void)run_brain_consolidation(root);
    return PassResult{
        true,
        fmt::format("Distilled {} episode {}.", changed.size(), changed.size() == 1 ? "memory" : "memories"),
        changed, std::nullopt};
  } catch (...) {
    return skipped();
  }
}

}  // namespace mossvane

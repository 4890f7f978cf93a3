// Artifact selection for the brief and the opt-in recall trace.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>

#include "base/json.hpp"
#include "base/text_format.hpp"
#include "brain/artifacts.hpp"
#include "brain/brain_texts.hpp"
#include "memory/artifacts.hpp"
#include "prompt/brief.hpp"
#include "prompt/guides.hpp"
#include "sessions/private_store.hpp"
#include "store/paths.hpp"

namespace mossvane::prompt {

namespace fs = std::filesystem;

// Every reason for having no links (record not in the stores, no "relatedArtifacts" key, a value
// that is not an array, no nonblank string in it) gives nullopt, so a caller that gets a value has
// at least one id to follow.
std::optional<std::vector<std::string>> related_artifact_ids(const BriefMemory& memory,
                                                             const BriefStores& stores) {
  const MemoryRecord* record = stores.find(memory.origin, memory.id);
  if (!record) return std::nullopt;
  auto it = record->extra.find("relatedArtifacts");
  if (it == record->extra.end() || !it->second.is_array()) return std::nullopt;
  std::vector<std::string> ids = nonblank_json_strings(it->second);
  if (ids.empty()) return std::nullopt;
  return ids;
}

std::vector<BriefArtifact> select_brief_artifacts(const fs::path& root,
                                                  const std::vector<BriefMemory>& memories,
                                                  std::vector<BriefArtifact> recalled,
                                                  const BriefStores& stores, BriefRecall& /*recall*/) {
  // The pointers refer to elements of the caller's vector, so memories must not change while
  // linked is in use.
  std::vector<std::pair<const BriefMemory*, std::vector<std::string>>> linked;
  for (const BriefMemory& memory : memories) {
    if (auto ids = related_artifact_ids(memory, stores)) linked.emplace_back(&memory, std::move(*ids));
  }
  std::vector<BriefArtifact> chosen;
  // Without links the recall order stands: the first kBriefMaxArtifacts hits are taken and the
  // library is never read from disk.
  if (linked.empty()) {
    for (auto& a : recalled) {
      if (chosen.size() >= kBriefMaxArtifacts) break;
      chosen.push_back(std::move(a));
    }
    return chosen;
  }

  const std::vector<Artifact> library = load_artifacts(root);
  // Ids dealt with so far, shared by the linked pass and the recalled pass below. An id that turns
  // up nowhere goes in too, so it is looked for only once.
  std::set<std::string, std::less<>> handled;
  std::vector<bool> taken(recalled.size(), false);
  for (const auto& [memory, ids] : linked) {
    for (const std::string& id : ids) {
      // This leaves only the inner loop; the remaining memories then stop at their first id,
      // because chosen no longer shrinks.
      if (chosen.size() >= kBriefMaxArtifacts) break;
      // The first memory to link an id gives the note: with m1 -> L2 and m2 -> L2, L3, L2 is noted
      // under m1 and L3 under m2.
      if (!handled.insert(id).second) continue;
      const std::string note = "linked from recalled memory " + memory->id;
      bool found = false;
      for (std::size_t i = 0; i < recalled.size(); ++i) {
        if (taken[i] || recalled[i].id != id) continue;
        taken[i] = true;
        // Copied, not moved: the last loop still reads the id of every recalled entry, and a
        // moved-from id could get past the handled check.
        BriefArtifact entry = recalled[i];
        entry.note = note;
        chosen.push_back(std::move(entry));
        found = true;
        break;
      }
      if (found) continue;
      // An id that was not recalled is looked up in the library. If it is not there either,
      // nothing is added and it uses up no place.
      for (const Artifact& artifact : library) {
        if (artifact.id != id) continue;
        const std::string body = read_artifact_body(root, artifact.slug).value_or(std::string());
        const std::vector<ArtifactChunk> chunks = artifact_body_chunks(artifact.title, body);
        BriefArtifact entry{artifact.id, artifact.title, {}, std::nullopt, note};
        // A linked artifact has no matching passage of its own, so its first chunk serves as the
        // excerpt, and the title does when the body yields no chunks.
        if (!chunks.empty()) {
          entry.excerpt = clip_excerpt(chunks.front().text);
          entry.section = chunks.front().heading;
        } else {
          entry.excerpt = clip_excerpt(artifact.title);
        }
        chosen.push_back(std::move(entry));
        break;
      }
    }
  }
  for (auto& a : recalled) {
    if (chosen.size() >= kBriefMaxArtifacts) break;
    // Skips hits already placed through a link. With links "missing", R2 and hits R1, R2 the
    // result is R2, then R1.
    if (!handled.insert(a.id).second) continue;
    chosen.push_back(std::move(a));
  }
  return chosen;
}

// ---- the recall trace ------------------------------------------------------------

namespace {

// -1 means nothing is forced and the environment decides; 0 forces the trace off and 1 forces it
// on.
std::atomic<int>& trace_override() {
  static std::atomic<int> value{-1};
  return value;
}

Json score_part(float x) {
  // JSON has no infinity or NaN, so such a score is written as null.
  if (!std::isfinite(x)) return nullptr;
  const float rounded = std::round(x * 1000.0f) / 1000.0f;
  // A finite but huge x can still overflow when multiplied by 1000, hence the second check.
  if (!std::isfinite(rounded)) return nullptr;
  // Widening keeps the float's exact value, so 0.123f is written as 0.12300000339746475, not
  // 0.123.
  return static_cast<double>(rounded);
}

// RFC 3339 in UTC with as many fractional digits as needed and "+00:00".
std::string trace_time(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  // floor rather than a truncating cast keeps the rest nonnegative before 1970 too: -0.5 s gives
  // -1 s and 500000000 ns.
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // The caller's tm is filled in, not a shared static one, so threads can format times at once.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf);
  // A whole second gets no fraction. The check also makes sure the trimming below stops at a
  // nonzero digit: 120 ms goes from ".120000000" to ".12".
  if (nanos != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += "+00:00";
  return out;
}

}  // namespace

RecallTraceSwitch::RecallTraceSwitch(const char* (*read_env)()) : read_env_(read_env) {}

// The first call reads the environment and its answer stays for the life of the object; call_once
// makes concurrent first calls wait for it. Only null means off, so a variable set to an empty
// value turns the trace on.
bool RecallTraceSwitch::enabled() {
  std::call_once(once_, [this] { enabled_ = read_env_ != nullptr && read_env_() != nullptr; });
  return enabled_;
}

bool recall_trace_enabled() {
  // The forced value is loaded on each call and wins over the environment, so tests can switch the
  // trace even after process_switch has cached its answer.
  const int forced = trace_override().load();
  if (forced >= 0) return forced == 1;
  static RecallTraceSwitch process_switch(
      []() -> const char* { return std::getenv(std::string(kRecallTraceEnv).c_str()); });
  return process_switch.enabled();
}

void set_recall_trace_enabled_for_testing(bool enabled) { trace_override().store(enabled ? 1 : 0); }

std::string recall_trace_line(const ProjectBrief& brief, const std::vector<BriefRecallHit>& diversified_hits,
                              const BriefStores& stores, std::chrono::system_clock::time_point now) {
  std::size_t memory_tokens = 0;
  // Counts the texts as the brief shows them, gists included, while "tokens" of each hit below
  // counts the hit's own text.
  for (const BriefMemory& m : brief.memories) memory_tokens += estimate_tokens(m.text);
  Json line = Json::object();
  line["ts"] = trace_time(now);
  line["query"] = brief.query;
  // Hits left after diversification, not everything the recall ranked.
  line["ranked"] = diversified_hits.size();
  line["included"] = brief.memories.size();
  line["memory_tokens"] = memory_tokens;
  line["budget"] = kBriefMemoryTokenBudget;
  Json artifacts = Json::array();
  for (const BriefArtifact& a : brief.artifacts) artifacts.push_back(a.id);
  line["artifacts"] = std::move(artifacts);
  Json skills = Json::array();
  for (const BriefSkill& s : brief.skills) skills.push_back(s.name);
  line["top_skills"] = std::move(skills);
  Json memories = Json::array();
  for (const BriefRecallHit& hit : diversified_hits) {
    // A hit without an origin counts as a project memory, both in the lookup and in the comparison
    // with the brief.
    const MemoryOrigin origin = hit.origin.value_or(MemoryOrigin::Project);
    const MemoryRecord* record = stores.find(origin, hit.id);
    bool included = false;
    // The id alone is not enough, since the same id can occur under two origins.
    for (const BriefMemory& m : brief.memories) included = included || (m.id == hit.id && m.origin == origin);
    Json entry = Json::object();
    entry["id"] = hit.id;
    entry["origin"] = recall_origin_word(origin);
    entry["kind"] = hit.kind;
    entry["score"] = score_part(hit.score);
    entry["kw"] = score_part(hit.kw);
    entry["sparse"] = score_part(hit.sparse);
    entry["vec"] = score_part(hit.vec);
    entry["trail"] = score_part(hit.trail);
    entry["sal"] = score_part(hit.sal);
    entry["rec"] = score_part(hit.rec);
    entry["act"] = score_part(hit.act);
    entry["reasons"] = hit.reasons;
    entry["via"] = hit.via;
    entry["tokens"] = estimate_tokens(hit.text);
    entry["recalled"] = record ? record->recall_count : 0u;
    entry["outcome"] = record ? record->outcome_count : 0u;
    entry["included"] = included;
    memories.push_back(std::move(entry));
  }
  line["memories"] = std::move(memories);
  return dump_json(line);
}

// Failure is silent: a refused folder or a failed write loses the trace line but never disturbs
// the brief.
void append_recall_trace(const fs::path& root, std::string_view line) {
  // The trace quotes recalled memories and the task text: folder 0700, file
  // 0600, and never through a linked ".mossvane" or "debug".
  const fs::path dir = workspace_state_dir(root) / "debug";
  if (!ensure_private_state_dir(root, dir, PrivateLeaf::Narrow)) return;
  // One write of the whole line (line feed included) on an O_APPEND
  // descriptor, so lines of briefs prepared at once never interleave.
  (void)private_store::append_file(dir / "recall.jsonl", std::string(line) + "\n");
}

}  // namespace mossvane::prompt

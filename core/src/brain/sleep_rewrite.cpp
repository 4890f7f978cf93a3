/*
 * Asks a language model to tidy stored project memories and to draw new ones from a finished run's
 * transcript. A pass picks eligible memories, sends them as a prompt, turns the reply into typed
 * operations and applies those to a copy loaded again under the brain write lock. The model call
 * happens before the lock is taken, so each operation is checked against what changed meanwhile.
 * One process-wide flag keeps passes from overlapping. Failures are silent: callers see an empty
 * result or get no notice.
 */
#include "brain/sleep_rewrite.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "accounts/oauth.hpp"
#include "base/ascii.hpp"
#include "base/redact.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/brain_ops.hpp"
#include "brain/consolidate.hpp"
#include "brain/maintenance.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The operation names and keys asked for here must stay among those `parse_sleep_op` accepts. The
// literals are split after some dashes because a hex escape swallows every hex digit that follows:
// "\x93" directly before "6" would be read as one longer escape.
constexpr const char* kSleepSystemText =
    "You rewrite and consolidate learned project memories. Output ONLY a JSON array of 0\xe2\x80\x93"
    "6 objects. Each object is one of: {\"op\":\"rewrite\",\"id\":\"mem_\xe2\x80\xa6\",\"text\":\"improved "
    "1\xe2\x80\x93"
    "3 sentences\"} {\"op\":\"merge\",\"keeper\":\"mem_\xe2\x80\xa6\",\"losers\":[\"mem_\xe2\x80\xa6\"],"
    "\"text\":\"combined 1\xe2\x80\x93"
    "3 sentences\"} {\"op\":\"archive\",\"id\":\"mem_\xe2\x80\xa6\"}. Rewrite to be searchable by symptom "
    "(what broke) then the fix and why \xe2\x80\x94 name files and symbols. Merge only near-duplicates; "
    "archive "
    "only true duplicates or one-off noise. Preserve every distinct file, symbol, and decision. Never invent "
    "filesystems or new stores. If nothing needs changing, output []. No markdown, no narration.";

// Here too the keys and kinds must match the parser, `parse_extracted_memory`.
constexpr const char* kExtractSystemText =
    "You extract durable project knowledge from a finished coding-agent run. Output ONLY a JSON array of "
    "0\xe2\x80\x93"
    "2 objects, each with keys kind, text, tags. kind is one of lesson, fact, warning. text is 1\xe2\x80\x93"
    "2 sentences a future agent would search by symptom (what broke / what they would type later), then the "
    "fix or decision and why \xe2\x80\x94 name exact files and symbols. tags is a short string array. Skip "
    "routine, obvious, or one-off details. If nothing is worth keeping, output []. No markdown, no "
    "narration.";

// One flag for the whole process, so a pass on one root also keeps out a pass on another.
std::atomic<bool>& sleep_running() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Clears the running flag however the pass ends.
struct RunningFlag {
  // False means another pass holds the flag. The holder of this object must then stop, and the
  // destructor leaves the other pass's flag alone.
  bool taken = false;
  RunningFlag() {
    bool expected = false;
    // Test and set are one atomic step, so two threads starting together cannot both get the flag.
    taken = sleep_running().compare_exchange_strong(expected, true);
  }
  ~RunningFlag() {
    if (taken) sleep_running().store(false);
  }
  // A copy would clear the flag a second time, possibly while a later pass holds it.
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;
};

// The first key of `keys` present in the object, whatever its value.
const Json* first_present(const Json& object, std::initializer_list<const char*> keys) {
  // A key holding null or a number still counts as found and hides the later ones. `first_text`
  // instead moves on to the next key.
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it != object.end()) return &*it;
  }
  return nullptr;
}

// The first of `keys` whose value is a string that is not blank, trimmed.
std::optional<std::string> first_text(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) continue;
    const std::string_view trimmed = trim_unicode(it->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// The value of the first present key among `keys`: a string of at least 12
// characters once trimmed.
std::optional<std::string> model_text(const Json& object, std::initializer_list<const char*> keys) {
  // Only the first present key is judged: {"text": 5, "after": "a long sentence"} is refused, not
  // read from "after".
  const Json* value = first_present(object, keys);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // Redacted first: the length check judges what would be stored.
  const std::string redacted = redact_secrets(value->get_ref<const std::string&>());
  const std::string_view trimmed = trim_unicode(redacted);
  // Counts characters, not bytes, so accented or non-Latin text is held to the same minimum.
  if (utf8_count(trimmed) < kModelTextMinChars) return std::nullopt;
  return std::string(trimmed);
}

void append_tag(MemoryRecord& m, const char* tag) {
  if (std::find(m.tags.begin(), m.tags.end(), tag) == m.tags.end()) m.tags.emplace_back(tag);
}

void mark_dreamed(MemoryRecord& m) {
  append_tag(m, "sleep-time");
  append_tag(m, "dream");
  m.extra["dreamed"] = true;
}

// Keeps the first text only. A memory rewritten in several passes still holds the wording it had
// before the first one.
void keep_pre_dream_text(MemoryRecord& m) {
  if (m.extra.count("preDreamText") == 0) m.extra["preDreamText"] = m.text;
}

// The summary is derived from the text, so the two must change together.
void set_text(MemoryRecord& m, const std::string& text, const std::string& now) {
  m.text = text;
  m.summary = memory_summary_from_text(text);
  m.updated_at = now;
}

// Applies the model's operations in order to a working copy; nothing reaches the disk here. Two
// states are kept apart: `snapshot_` stays as loaded and is compared with the candidates the model
// saw, while `working_` takes the edits. An operation can therefore be refused because the memory
// changed during the model call, or because an earlier operation already retired it.
class SleepApplier {
 public:
  // `snapshot_` must copy the list before `working_` moves it away. Members are initialized in the
  // order they are declared, so their declarations must keep this order.
  SleepApplier(const std::vector<MemoryRecord>& candidates, std::vector<MemoryRecord> fresh, std::string now)
      : candidates_(candidates), snapshot_(fresh), working_(std::move(fresh)), now_(std::move(now)) {}

  void apply(const SleepOp& op) {
    if (const auto* rewrite = std::get_if<SleepRewriteOp>(&op)) {
      apply_rewrite(*rewrite);
    } else if (const auto* merge = std::get_if<SleepMergeOp>(&op)) {
      apply_merge(*merge);
    } else {
      apply_archive(std::get<SleepArchiveOp>(op));
    }
  }

  const std::vector<SleepChange>& changes() const { return changes_; }
  const std::vector<MemoryRecord>& working() const { return working_; }

 private:
  // Looks in the edited list, so a memory archived or superseded earlier in the pass is no longer
  // found eligible. The pointer stays good because `working_` never grows or shrinks.
  MemoryRecord* eligible(const std::string& id) {
    for (MemoryRecord& m : working_) {
      if (m.id == id) return is_sleep_eligible(m) ? &m : nullptr;
    }
    return nullptr;
  }
  bool passes(const std::string& id) { return memory_unchanged(candidates_, snapshot_, id) && eligible(id); }

  void apply_rewrite(const SleepRewriteOp& op) {
    if (!passes(op.id)) return;
    MemoryRecord* m = eligible(op.id);
    const std::string text = redact_secrets(op.text);
    // A rewrite to the same text is dropped, so it neither moves the update time nor shows up in
    // the report.
    if (trim_unicode(m->text) == text) return;
    // Must run before `set_text`, which overwrites the old wording.
    keep_pre_dream_text(*m);
    set_text(*m, text, now_);
    mark_dreamed(*m);
    changes_.push_back(SleepChange{SleepChange::Kind::Rewrite, m->id, {}, m->summary});
  }

  // A merge is all or nothing. The combined text was written for the whole group, so one loser
  // that fails its check cancels the merge before any record is touched.
  void apply_merge(const SleepMergeOp& op) {
    if (!passes(op.keeper)) return;
    for (const std::string& loser : op.losers) {
      // The keeper of an earlier merge may not become a loser, because the records merged into it
      // name it in "consolidatedInto".
      if (!passes(loser) || kept_.count(loser) != 0) return;
    }
    std::vector<std::string> losers;
    for (const std::string& loser : op.losers) {
      if (loser != op.keeper && eligible(loser)) losers.push_back(loser);
    }
    MemoryRecord* keeper = eligible(op.keeper);
    // Reached with no losers when the only one named is the keeper itself.
    if (losers.empty() || keeper == nullptr) return;
    keep_pre_dream_text(*keeper);
    Json from = Json::array();
    for (const std::string& loser : losers) from.push_back(loser);
    keeper->extra["consolidatedFrom"] = std::move(from);
    set_text(*keeper, redact_secrets(op.text), now_);
    mark_dreamed(*keeper);
    kept_.insert(keeper->id);
    const std::string keeper_id = keeper->id;
    const std::string summary = keeper->summary;
    for (const std::string& id : losers) {
      MemoryRecord* loser = eligible(id);
      // An id listed twice is superseded the first time round and is not eligible the second time.
      if (loser == nullptr) continue;
      loser->status = MemoryStatus::Superseded;
      loser->updated_at = now_;
      // An invalidation time already on the record is kept.
      if (!loser->invalidated_at) loser->invalidated_at = now_;
      loser->extra["consolidatedInto"] = keeper_id;
      mark_dreamed(*loser);
    }
    changes_.push_back(SleepChange{SleepChange::Kind::Merge, keeper_id, losers, summary});
  }

  // Archiving changes the status and keeps the record and its text in the list. A memory that just
  // took in others is protected, since it now carries their content.
  void apply_archive(const SleepArchiveOp& op) {
    if (kept_.count(op.id) != 0 || !passes(op.id)) return;
    MemoryRecord* m = eligible(op.id);
    m->status = MemoryStatus::Archived;
    m->updated_at = now_;
    mark_dreamed(*m);
    changes_.push_back(SleepChange{SleepChange::Kind::Archive, m->id, {}, m->summary});
  }

  // Held by reference, so the caller's list must outlive the applier.
  const std::vector<MemoryRecord>& candidates_;
  const std::vector<MemoryRecord> snapshot_;
  std::vector<MemoryRecord> working_;
  std::string now_;
  // Ids that were the keeper of a merge in this pass.
  std::set<std::string> kept_;
  std::vector<SleepChange> changes_;
};

// Gives the changes only once they are saved. An empty optional covers the rest: switched off,
// already running, nothing eligible, no usable reply, no lock, or a failed load or save.
std::optional<std::vector<SleepChange>> sleep_pass(const fs::path& root,
                                                   const std::optional<std::string>& recent_context) {
  if (sleep_memory_disabled() || !maintenance_provider_configured()) return std::nullopt;
  // Named so that it lives to the end of the function; a temporary would release the flag at once.
  const RunningFlag flag;
  if (!flag.taken) return std::nullopt;

  std::vector<MemoryRecord> candidates;
  for (const MemoryRecord& m : load_project_memories_or_empty(root)) {
    if (is_sleep_eligible(m)) candidates.push_back(m);
  }
  if (candidates.empty()) return std::nullopt;
  // Newest update first, so the cut below drops the memories untouched for longest. Equal times
  // keep their stored order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const MemoryRecord& a, const MemoryRecord& b) { return a.updated_at > b.updated_at; });
  if (candidates.size() > kSleepCandidates) candidates.resize(kSleepCandidates);

  // Runs without the write lock, so other writers need not wait for the model. The price is that
  // the candidates may be out of date when the reply arrives.
  const auto reply = maintenance_chat(kSleepSystemText, sleep_prompt(candidates, recent_context));
  std::vector<SleepOp> ops;
  for (const Json& element : read_model_reply_elements(reply)) {
    // The limit counts operations that parsed, so malformed elements do not use up places.
    if (ops.size() >= kSleepMaxOps) break;
    if (auto op = parse_sleep_op(element)) ops.push_back(std::move(*op));
  }
  if (ops.empty()) return std::nullopt;

  // From here the order matters: lock, load again, apply, save. Saving a list loaded before the
  // lock would erase whatever was written during the model call.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return std::nullopt;
  auto fresh = load_project_memories(root);
  if (!fresh) return std::nullopt;
  SleepApplier applier(candidates, std::move(*fresh), rfc3339_utc_auto(std::chrono::system_clock::now()));
  for (const SleepOp& op : ops) applier.apply(op);
  // Operations may have parsed and still all been refused; then the file is not rewritten.
  if (applier.changes().empty()) return std::nullopt;
  if (!save_project_memories(root, applier.working())) return std::nullopt;
  (void)run_brain_consolidation(root);
  return applier.changes();
}

}  // namespace

// Accepts replies that do not keep to bare JSON. The word "none" in any case, blank text and
// unparsable text give an empty list.
std::vector<Json> read_model_reply_elements(const std::optional<std::string>& reply) {
  if (!reply) return {};
  const std::string_view trimmed = trim_unicode(*reply);
  if (trimmed.empty() || ascii_iequal(trimmed, "none")) return {};
  std::string_view body = trimmed;
  // Cutting from the first "[" to the last "]" drops prose or code fences around the array: "Sure:
  // [{...}] Done" becomes "[{...}]". Without such a pair the whole reply is parsed.
  const std::size_t open = trimmed.find('[');
  const std::size_t close = trimmed.rfind(']');
  if (open != std::string_view::npos && close != std::string_view::npos && close >= open)
    body = trimmed.substr(open, close - open + 1);
  auto parsed = parse_json(body);
  if (!parsed) return {};
  if (parsed->is_array()) return std::vector<Json>(parsed->begin(), parsed->end());
  // A reply that parses as a single non-empty object counts as a list of one.
  if (parsed->is_object() && !parsed->empty()) return {*parsed};
  return {};
}

// Checks form only: synonyms for the operation and key names are accepted, and a missing id or too
// short a text gives nothing. Whether the ids exist and may be changed is decided later by
// `SleepApplier`.
std::optional<SleepOp> parse_sleep_op(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const Json* name_value = first_present(element, {"op", "action", "type"});
  if (name_value == nullptr || !name_value->is_string()) return std::nullopt;
  const std::string name = ascii_lowered(trim_unicode(name_value->get_ref<const std::string&>()));

  if (name == "edit" || name == "update" || name == "rewrite") {
    auto id = first_text(element, {"id", "memory_id", "memoryId"});
    auto text = model_text(element, {"text", "after", "memory"});
    if (!id || !text) return std::nullopt;
    return SleepRewriteOp{std::move(*id), std::move(*text)};
  }
  if (name == "merge" || name == "dedup" || name == "consolidate") {
    // "keeper" is tried before "id", so an element with both uses "keeper".
    auto keeper = first_text(element, {"keeper", "keeper_id", "id", "canonical"});
    if (!keeper) return std::nullopt;
    std::vector<std::string> losers;
    const Json* list = first_present(element, {"losers", "loser_ids", "ids"});
    if (list != nullptr && list->is_array()) {
      for (const Json& item : *list) {
        if (!item.is_string()) continue;
        std::string id(trim_unicode(item.get_ref<const std::string&>()));
        // The keeper is dropped from its own losers, since it would otherwise be merged into
        // itself.
        if (!id.empty() && id != *keeper) losers.push_back(std::move(id));
      }
    }
    // The single-loser keys are read only when the list gave no usable id. For keeper "a", losers
    // ["a"] and loser "b", the result is "b".
    if (losers.empty()) {
      auto single = first_text(element, {"loser", "loser_id"});
      if (single && *single != *keeper) losers.push_back(std::move(*single));
    }
    // Losers past the limit are left out of the operation, so this merge does not touch them.
    if (losers.size() > kSleepMaxLosers) losers.resize(kSleepMaxLosers);
    if (losers.empty()) return std::nullopt;
    auto text = model_text(element, {"text", "after", "memory"});
    if (!text) return std::nullopt;
    return SleepMergeOp{std::move(*keeper), std::move(losers), std::move(*text)};
  }
  if (name == "retire" || name == "archive" || name == "supersede") {
    auto id = first_text(element, {"id", "memory_id", "memoryId"});
    if (!id) return std::nullopt;
    return SleepArchiveOp{std::move(*id)};
  }
  return std::nullopt;
}

// A rewrite and an archive give "Sleep-time dream: applied 2 reviewable change(s). rewrote: A;
// archived: B", where A and B are the summaries.
std::string format_sleep_report(const std::vector<SleepChange>& changes) {
  std::vector<std::string> items;
  for (const SleepChange& change : changes) {
    const char* verb = change.kind == SleepChange::Kind::Rewrite ? "rewrote: "
                       : change.kind == SleepChange::Kind::Merge ? "merged: "
                                                                 : "archived: ";
    items.push_back(verb + change.summary);
  }
  return fmt::format("Sleep-time dream: applied {} reviewable change(s). {}", changes.size(),
                     join_strings(items, "; "));
}

bool is_sleep_eligible(const MemoryRecord& m) {
  // Any nonzero salience keeps a memory out of the pass; a missing one counts like 0.
  if (m.status != MemoryStatus::Active || (m.salience && *m.salience != 0)) return false;
  return m.kind == MemoryKind::Lesson || m.kind == MemoryKind::Fact || m.kind == MemoryKind::Warning ||
         m.kind == MemoryKind::Skill;
}

// Lists each memory with its id, because the model has to name that id in its answer.
std::string sleep_prompt(const std::vector<MemoryRecord>& candidates,
                         const std::optional<std::string>& context) {
  std::string out = "LEARNED MEMORIES:\n";
  for (const MemoryRecord& m : candidates) {
    std::string text(utf8_cut(m.text, kSleepTextChars));
    // Line feeds become spaces so that a memory's text stays on its one indented line and cannot
    // look like another entry.
    std::replace(text.begin(), text.end(), '\n', ' ');
    out += fmt::format("- id={} kind={} tags={}\n  {}\n", m.id, to_string(m.kind), join_strings(m.tags, ","),
                       text);
  }
  if (context) {
    const std::string_view piece = utf8_cut(*context, kSleepContextChars);
    // Context below the minimum is left out together with its heading.
    if (utf8_count(piece) >= kSleepMinContextChars) {
      out += "\nRECENT CONTEXT:\n";
      out += piece;
    }
  }
  return out;
}

// The boundary for exceptions: whatever the pass throws becomes an empty result, and the running
// flag is still cleared as the stack unwinds.
std::optional<std::vector<SleepChange>> sleep_rewrite_memories(
    const fs::path& root, const std::optional<std::string>& recent_context) {
  try {
    return sleep_pass(root, recent_context);
  } catch (...) {
    return std::nullopt;
  }
}

void sleep_rewrite_quietly(const fs::path& root) { (void)sleep_rewrite_memories(root, std::nullopt); }

void sleep_rewrite_and_report(const fs::path& root, std::optional<std::string> recent_context,
                              const BrainNoticeSink& sink) {
  auto changes = sleep_rewrite_memories(root, recent_context);
  // The sink may be empty, so it is tested before the call.
  if (changes && sink) sink(format_sleep_report(*changes));
}

// Only the text is required. A missing or unknown kind keeps the default of `ExtractedMemory`,
// whereas the kinds refused by name below discard the whole element.
std::optional<ExtractedMemory> parse_extracted_memory(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto text = model_text(element, {"text", "memory", "lesson"});
  if (!text) return std::nullopt;
  ExtractedMemory out;
  out.text = std::move(*text);
  auto kind = element.find("kind");
  if (kind != element.end() && kind->is_string()) {
    const std::string name = ascii_lowered(trim_unicode(kind->get_ref<const std::string&>()));
    if (name == "fact") {
      out.kind = MemoryKind::Fact;
    } else if (name == "warning") {
      out.kind = MemoryKind::Warning;
    } else if (name == "skill") {
      out.kind = MemoryKind::Skill;
    } else if (name == "event" || name == "handoff" || name == "deferred" || name == "openquestion" ||
               name == "open-question" || name == "open_question") {
      return std::nullopt;
    }
  }
  auto tags = element.find("tags");
  if (tags != element.end()) {
    // Tags come from the model as well, so they are redacted like the text.
    for (std::string& tag : nonblank_json_strings(*tags)) out.tags.push_back(redact_secrets(tag));
  }
  // Marks the memory as coming from this path, without doubling the tag if the model already gave
  // it.
  if (std::find(out.tags.begin(), out.tags.end(), "sleep-time") == out.tags.end())
    out.tags.emplace_back("sleep-time");
  return out;
}

// Works in two stages: store what the run taught, then start a rewrite pass with the same
// transcript as context. Memories stored first are already on disk when that pass picks its
// candidates.
void extract_run_memories(const fs::path& root, const std::string& transcript, const BrainNoticeSink& sink) {
  try {
    if (!sleep_memory_disabled() && maintenance_provider_configured()) {
      const std::string_view piece = utf8_cut(transcript, kExtractTranscriptChars);
      if (utf8_count(piece) >= kSleepMinContextChars) {
        const auto reply = maintenance_chat(kExtractSystemText, piece);
        std::vector<ExtractedMemory> proposals;
        for (const Json& element : read_model_reply_elements(reply)) {
          // Caps accepted proposals, whatever number the model sends.
          if (proposals.size() >= kExtractMaxMemories) break;
          if (auto proposal = parse_extracted_memory(element)) proposals.push_back(std::move(*proposal));
        }
        std::vector<std::string> lines;
        for (const ExtractedMemory& proposal : proposals) {
          auto outcome =
              remember_or_reinforce(root, proposal.kind, redact_secrets(proposal.text), proposal.tags);
          // One proposal that cannot be stored does not stop the others.
          if (!outcome) continue;
          const char* verb = outcome->kind == RememberOutcome::Kind::Stored ? "learned: " : "reinforced: ";
          lines.push_back(verb + outcome->memory.summary);
        }
        if (!lines.empty() && sink) {
          sink(fmt::format("Sleep-time memory: stored {} from this run. {}", lines.size(),
                           join_strings(lines, "; ")));
        }
      }
    }
  } catch (...) {
    // Silent like every capture failure; the sleep rewrite still runs.
  }
  // Outside the try block, so it also runs when extraction was skipped or threw.
  sleep_rewrite_and_report(root, transcript, sink);
}

}  // namespace mossvane

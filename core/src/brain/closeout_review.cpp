/*
 * Matches a completed mission against the memories that predate it by the references both mention,
 * then renders the matches as text. memory_closeout_review loads the two stores,
 * review_closeout_candidates does the matching, and render_closeout_review writes the block.
 * Mission evidence and memory text pass through the same extraction, so both sides are normalized
 * alike before they are compared. One bounded flag travels by reference through the extraction
 * calls and is only ever raised, so a cut in one text still shows in the final block.
 */
#include "brain/closeout_review.hpp"

#include <algorithm>

#include "base/record_reader.hpp"
#include "base/regular_file.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "memory/brain_file.hpp"
#include "memory/lifecycle.hpp"
#include "memory/store.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxTextChars = 4096;
// More than 32 words in one text raises the bounded flag, yet references are still collected from
// the first 128. A text of 40 words is therefore scanned whole and reported as bounded too.
constexpr std::size_t kMaxWords = 32;
constexpr std::size_t kMaxWordsScanned = 128;
constexpr std::size_t kMaxWordBytes = 256;
constexpr std::size_t kMaxRefsPerText = 32;
constexpr std::size_t kMaxMemories = 512;
constexpr std::size_t kMaxEvents = 32;
constexpr std::size_t kMaxEvidence = 64;
constexpr std::size_t kMaxRelated = 32;
constexpr std::size_t kMaxShown = 3;
constexpr std::size_t kMaxCandidates = 5;

// The returned views point into text, so its buffer must outlive them. Runs of white space give no
// empty words, because a word is pushed only when bytes lie between start and the white space.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = 0;
  while (pos < text.size()) {
    const std::size_t here = pos;
    std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (c && is_unicode_white_space(*c)) {
      if (here > start) words.push_back(text.substr(start, here - start));
      start = pos;
    }
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

bool is_mem_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::optional<std::chrono::system_clock::time_point> instant(const std::string& text) {
  std::string normal = text;
  // Index 10 is the separator between date and time, so "2026-05-01 12:00:00Z" parses like its "T"
  // form. The size test keeps the index in range for short or empty text.
  if (normal.size() > 10 && (normal[10] == ' ' || normal[10] == 't')) normal[10] = 'T';
  return parse_rfc3339(normal);
}

bool reviewable_kind(MemoryKind kind) {
  return kind == MemoryKind::Lesson || kind == MemoryKind::Fact || kind == MemoryKind::Warning ||
         kind == MemoryKind::Skill;
}

Result<Quest> find_quest_in(std::string_view text, std::string_view mission_id) {
  Result<record::Node> doc = brain_file::parse(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return fail_text("quests.json is not an object");
  const record::Node* quests = nullptr;
  for (const auto& [key, key_pos, value] : doc->members) {
    if (key != "quests") continue;
    if (quests) return fail_text("duplicate field `quests`");
    quests = &value;
  }
  if (!quests || !quests->is_array()) return fail_text("missing field `quests`");
  std::optional<Quest> found;
  // Decoding continues after a match, so one unreadable record anywhere in the array fails the
  // whole lookup. If an id occurs twice, the first record is kept.
  for (const record::Node& node : quests->items) {
    Result<Quest> quest = read_quest(node);
    if (!quest) return quest.error();
    if (!found && quest->id == mission_id) found = std::move(*quest);
  }
  if (!found) return fail_text("no such mission");
  return std::move(*found);
}

}  // namespace

std::string display_prefix(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t pos = 0, count = 0;
  while (pos < text.size() && count < n) {
    const std::size_t start = pos;
    std::optional<char32_t> c = utf8_decode_next(text, pos);
    ++count;
    // A step that does not decode has no value to test, so its bytes are copied unchanged and
    // still count toward n.
    if (c && (*c <= 0x1F || (*c >= 0x7F && *c <= 0x9F))) {
      out += ' ';
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::optional<std::string> normalize_evidence_ref(std::string_view word) {
  static constexpr std::string_view kStrip = "\"'(),;[]`{}";
  while (!word.empty() && kStrip.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && kStrip.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  // The length is measured after the quotes and brackets are gone but before trailing full stops
  // are removed.
  if (word.size() > kMaxWordBytes) return std::nullopt;
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  std::string text(word);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.starts_with("./")) text.erase(0, 2);
  // A word such as "mem_a.b" fails the character test and falls through to the path rules, which
  // refuse it for having no slash.
  if (text.size() >= 4 && text.starts_with("mem_") && std::all_of(text.begin(), text.end(), is_mem_char)) {
    return text;
  }
  // Web addresses must leave before the cut at the first colon, which would reduce them to their
  // scheme.
  if (text.starts_with("https://") || text.starts_with("http://")) return text;
  // Drops line and column suffixes: "src/main.rs:12:5" becomes "src/main.rs". Without a colon,
  // find gives npos and the whole text is kept.
  std::string part = text.substr(0, text.find(':'));
  if (part.empty() || part.front() == '/' || part.front() == '-') return std::nullopt;
  if (part.find('*') != std::string::npos || part.find('/') == std::string::npos) return std::nullopt;
  std::size_t start = 0;
  std::string_view last;
  // Checks each component for ".." and leaves the final one in last. For "src/" that is empty, so
  // the test for a dot after the loop refuses directories and names without an extension.
  while (true) {
    const std::size_t slash = part.find('/', start);
    const std::string_view component =
        std::string_view(part).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (component == "..") return std::nullopt;
    if (slash == std::string::npos) {
      last = component;
      break;
    }
    start = slash + 1;
  }
  if (last.find('.') == std::string_view::npos) return std::nullopt;
  return part;
}

std::set<std::string> collect_evidence_refs(std::string_view text) {
  const std::vector<std::string_view> words = split_words(utf8_cut(text, kMaxTextChars));
  std::set<std::string> out;
  std::size_t kept = 0;
  // kept counts repeats as well, so the set can hold fewer than 32 references when this limit
  // stops the loop.
  for (std::size_t i = 0; i < words.size() && i < kMaxWordsScanned && kept < kMaxRefsPerText; ++i) {
    if (std::optional<std::string> ref = normalize_evidence_ref(words[i])) {
      out.insert(std::move(*ref));
      ++kept;
    }
  }
  return out;
}

std::set<std::string> evidence_refs_bounded(std::string_view text, bool& bounded) {
  // Taking one character more than the limit is enough to tell that the text is too long, without
  // counting all of it.
  const std::string_view taken = utf8_cut(text, kMaxTextChars + 1);
  if (utf8_count(taken) > kMaxTextChars) {
    bounded = true;
  } else {
    const std::vector<std::string_view> words = split_words(taken);
    if (words.size() > kMaxWords) {
      bounded = true;
    } else if (std::any_of(words.begin(), words.end(),
                           [](std::string_view w) { return w.size() > kMaxWordBytes; })) {
      bounded = true;
    }
  }
  std::set<std::string> refs = collect_evidence_refs(taken);
  // A full set of exactly 32 counts as bounded, since collection stops there and cannot tell
  // whether more would have followed.
  if (refs.size() >= kMaxRefsPerText) bounded = true;
  return refs;
}

std::optional<std::string> read_store_bytes_bounded(const fs::path& path) {
  // Regular files only, never a blocking open, at most the limit.
  auto bytes = read_regular_file(path, kCloseoutStoreLimit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

CloseoutReview review_closeout_candidates(const std::vector<MemoryRecord>& memories, const Quest& quest) {
  CloseoutReview review;
  if (quest.status != QuestStatus::Completed) return review;
  const std::optional<std::chrono::system_clock::time_point> created = instant(quest.created_at);
  if (!created) return review;
  std::vector<std::string> gathered;
  std::size_t visited = 0;
  // Walks the log from its end, so when there are more than 32 events the last ones in the log are
  // those used.
  for (auto it = quest.event_log.rbegin(); it != quest.event_log.rend() && visited < kMaxEvents;
       ++it, ++visited) {
    for (const std::string& e : it->evidence) {
      // Lets one entry beyond the 64 in, purely as a sign of overflow: a size of 65 sets bounded
      // below, and the later loop reads only the first 64.
      if (gathered.size() > kMaxEvidence) break;
      gathered.push_back(e);
    }
    if (gathered.size() > kMaxEvidence) break;
  }
  bool bounded =
      memories.size() > kMaxMemories || quest.event_log.size() > kMaxEvents || gathered.size() > kMaxEvidence;
  std::set<std::string> mission_refs;
  for (std::size_t i = 0; i < gathered.size() && i < kMaxEvidence; ++i) {
    std::set<std::string> refs = evidence_refs_bounded(gathered[i], bounded);
    mission_refs.insert(refs.begin(), refs.end());
  }
  // Stored here for the early return; the memory loop can raise the flag further, so it is stored
  // again at the end.
  review.bounded = bounded;
  if (mission_refs.empty()) return review;

  for (std::size_t i = 0; i < memories.size() && i < kMaxMemories; ++i) {
    const MemoryRecord& m = memories[i];
    if (!memory_is_live(m, MemoryStoreScope::Project)) continue;
    if (memory_lifecycle_tier(m) == MemoryLifecycleTier::Episode) continue;
    if (m.mission_ownership || !reviewable_kind(m.kind)) continue;
    // valid_from takes precedence over created_at. The comparison is strict, so a memory dated at
    // the mission's own creation instant is left out, as is one whose date does not parse.
    const std::optional<std::chrono::system_clock::time_point> dated =
        instant(m.valid_from.empty() ? m.created_at : m.valid_from);
    if (!dated || !(*dated < *created)) continue;
    std::set<std::string> refs = evidence_refs_bounded(m.text, bounded);
    std::vector<std::string> related = m.related_files;
    related.insert(related.end(), m.related_pages.begin(), m.related_pages.end());
    if (related.size() > kMaxRelated) bounded = true;
    for (std::size_t k = 0; k < related.size() && k < kMaxRelated; ++k) {
      std::set<std::string> more = evidence_refs_bounded(related[k], bounded);
      refs.insert(more.begin(), more.end());
    }
    // Lets a memory match when the evidence names its id, even if its text and related entries
    // share nothing.
    refs.insert(m.id);
    std::vector<std::string> shared;
    for (const std::string& ref : refs) {
      // refs is an ordered set, so these are the first three shared references in ascending order.
      // Stopping here does not raise bounded.
      if (shared.size() == kMaxShown) break;
      if (mission_refs.count(ref)) shared.push_back(ref);
    }
    if (shared.empty()) continue;
    review.candidates.push_back(
        CloseoutCandidate{display_prefix(m.id, 100), display_prefix(m.text, 160), shared});
  }
  // Sorting has to come before the cut, so that the five smallest ids are kept whatever the store
  // order.
  std::stable_sort(
      review.candidates.begin(), review.candidates.end(),
      [](const CloseoutCandidate& a, const CloseoutCandidate& b) { return a.memory_id < b.memory_id; });
  if (review.candidates.size() > kMaxCandidates) {
    bounded = true;
    review.candidates.resize(kMaxCandidates);
  }
  review.bounded = bounded;
  return review;
}

std::string render_closeout_review(const CloseoutReview& review) {
  // With no candidates but a raised flag, the heading and the bounded line are still written.
  if (review.candidates.empty() && !review.bounded) return {};
  std::string out =
      "\n\nMemory closeout review (suggestions only; no memories changed):\n"
      "Review older claims, if listed, against recorded mission evidence. Overlap is not contradiction; "
      "inspect "
      "the current source and claim before correcting anything. Do not supersede based on this list alone.\n";
  for (const CloseoutCandidate& c : review.candidates) {
    out += "- " + c.memory_id + ": " + c.excerpt + "\n";
    out += "  Evidence reference(s): ";
    for (std::size_t i = 0; i < c.references.size(); ++i) out += (i ? ", " : "") + c.references[i];
    out += "\n";
  }
  if (review.bounded) {
    out += "Bounded review: some inputs/results were omitted; this is not an exhaustive stale-claim audit.\n";
  }
  return out;
}

std::string memory_closeout_review(const fs::path& root, std::string_view mission_id) {
  std::optional<std::string> quests = read_store_bytes_bounded(brain_dir(root) / "quests.json");
  if (!quests) return kCloseoutSkipped;
  // A missing mission gives the same skipped text as an unreadable store, while one that is found
  // but not completed renders as an empty string.
  Result<Quest> quest = find_quest_in(*quests, mission_id);
  if (!quest) return kCloseoutSkipped;
  std::optional<std::string> memories = read_store_bytes_bounded(brain_memories_path(root));
  if (!memories) return kCloseoutSkipped;
  Result<MemoryStoreFile> store = parse_memory_store_file(*memories);
  if (!store) return kCloseoutSkipped;
  return render_closeout_review(review_closeout_candidates(store->memories, *quest));
}

}  // namespace mossvane

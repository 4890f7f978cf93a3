/*
 * Adds memories to a project's brain and looks things up in it. remember_memory holds the brain
 * write lock while it loads the list, appends one record and saves the list. brain_search goes
 * through live memories, then artifacts, then skills, and hands each match to
 * collect_brain_search_hit, which applies the common limit and makes the snippet. find_skill reads
 * through the same list_skills and check_skill_path calls as the search.
 */
#include "brain/brain_ops.hpp"

#include <fmt/format.h>

#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "brain/consolidate.hpp"
#include "memory/artifacts.hpp"
#include "memory/lifecycle.hpp"
#include "memory/ops.hpp"
#include "memory/portable.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The cut leaves room for the three dots: a snippet of 200 characters becomes 157 plus "...",
// which is 160 again.
constexpr std::size_t kSnippetMaxChars = 160;
constexpr std::size_t kSnippetCutChars = 157;

// The words of a line joined by single spaces (Unicode white space splits).
std::string collapse_white_space(std::string_view line) {
  std::string out;
  std::size_t pos = 0;
  bool pending_space = false;
  while (pos < line.size()) {
    const std::size_t start = pos;
    auto cp = utf8_decode_next(line, pos);
    if (cp && is_unicode_white_space(*cp)) {
      // A space is only noted here and written when another word follows, so white space at either
      // end disappears: "  a \t b " becomes "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(line.substr(start, pos - start));
  }
  return out;
}

}  // namespace

Result<MemoryRecord> remember_memory(const fs::path& root, MemoryKind kind, std::string_view text,
                                     const std::vector<std::string>& tags) {
  // Held from before the load until after the save. Without it two writers could load the same
  // list, and the later save would drop the other's record.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string portable = make_memory_text_portable(trim_unicode(text), root);
  // Checks the rewritten text, since that is what gets stored.
  if (trim_unicode(portable).empty()) return fail_text(kEmptyMemoryTextMessage);
  MemoryRecord record = new_memory_record(kind, portable, tags);
  auto memories = load_project_memories(root);
  // Going on with an empty list after a failed load would save the new record over the memories
  // already there.
  if (!memories) return fail_text(memories.error().text());
  memories->push_back(record);
  if (auto st = save_project_memories(root, *memories); !st) return fail_text(st.error().text());
  // The derived edges follow the memories; their refresh never changes
  // what was remembered.
  (void)run_brain_consolidation(root);
  return record;
}

// Adds one hit whose snippet is the first line that contains the needle. The needle has to be in
// lower case already, because only the line is lowered here.
void collect_brain_search_hit(std::vector<BrainSearchHit>& hits, std::size_t limit, std::string_view needle,
                              std::string_view source, std::string label, std::string_view text) {
  if (hits.size() >= limit) return;
  std::string_view chosen;
  bool have_first = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first line is the fallback for a match that was in the title or name and not in the
    // text.
    if (!have_first) {
      chosen = line;
      have_first = true;
    }
    if (memory_text::to_lower_unicode(line).find(needle) != std::string::npos) {
      chosen = line;
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string snippet = collapse_white_space(chosen);
  if (utf8_count(snippet) > kSnippetMaxChars)
    snippet = std::string(utf8_cut(snippet, kSnippetCutChars)) + "...";
  hits.push_back(BrainSearchHit{std::move(label), std::move(snippet), std::string(source)});
}

std::vector<BrainSearchHit> brain_search(const fs::path& root, std::string_view query, std::size_t limit) {
  std::vector<BrainSearchHit> hits;
  const std::string needle = memory_text::to_lower_unicode(trim_unicode(query));
  // An empty needle would be found in every text, so a blank query returns no hits.
  if (needle.empty()) return {};
  for (const MemoryRecord& m : load_project_memories_or_empty(root)) {
    if (!memory_is_live(m, MemoryStoreScope::Project)) continue;
    if (memory_text::to_lower_unicode(m.text).find(needle) != std::string::npos)
      collect_brain_search_hit(hits, limit, needle, "memory", std::string(to_string(m.kind)), m.text);
  }
  for (const Artifact& a : load_artifacts(root)) {
    auto body = read_artifact_body(root, a.slug);
    // An unreadable body counts as empty, so the artifact can still match by its title.
    const std::string text = body ? std::move(*body) : std::string();
    if (memory_text::to_lower_unicode(a.title).find(needle) != std::string::npos ||
        memory_text::to_lower_unicode(text).find(needle) != std::string::npos)
      collect_brain_search_hit(hits, limit, needle, "artifact", a.title, text);
  }
  for (const Skill& s : list_skills(root)) {
    auto read = check_skill_path(root, s.skill_md_path);
    const std::string body = read ? read->body : std::string();
    if (memory_text::to_lower_unicode(s.name).find(needle) != std::string::npos ||
        memory_text::to_lower_unicode(body).find(needle) != std::string::npos)
      collect_brain_search_hit(hits, limit, needle, "skill", s.name, body);
  }
  return hits;
}

Result<SkillText> find_skill(const fs::path& root, std::string_view query) {
  const std::string slug = skill_slug(query);
  for (const Skill& s : list_skills(root)) {
    // The exact name or an equal slug will do, and the first match in list order wins.
    if (s.name == query || skill_slug(s.name) == slug) {
      auto read = check_skill_path(root, s.skill_md_path);
      // A match that cannot be read returns its own error; later skills are not tried.
      if (!read) return fail_text(read.error().text());
      return *read;
    }
  }
  return fail_text(fmt::format("No skill named \"{}\". Call SkillsList to see the available skills.", query));
}

}  // namespace mossvane

/*
 * New memory records are assembled here, and existing ones are read back from a folder of
 * single-record files. A capture turns free text into a one-line summary and cleaned tags, then
 * stamps the record with a fresh id and one time. Folder reading comes in a strict form that stops
 * at the first failure and a lenient one that skips bad entries. Both refuse a linked folder
 * before listing it. A record stored in a team brain folder can then be queued as a proposal in
 * the workspace's outbox.
 */
#include "memory/ops.hpp"

#include <algorithm>

#include "base/text_util.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::string new_record_id(RecordKind kind) {
  // Indexed by the enum's numeric value, so the order must match the declaration of RecordKind. A
  // new enumerator needs its prefix at the same position, or the lookup runs past the array.
  static constexpr const char* kPrefixes[] = {"art", "skl", "agt", "qst"};
  return std::string(kPrefixes[static_cast<std::size_t>(kind)]) + "_" + new_uuid_v4();
}

std::string new_memory_id() { return "mem_" + new_uuid_v4(); }

namespace {

// Every run of white space becomes one space; the ends are trimmed.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    auto c = utf8_decode_next(text, pos);
    if (c && is_unicode_white_space(*c)) {
      in_space = true;
      continue;
    }
    // The space is written just before the next visible character, so leading and trailing runs
    // leave nothing: "  a \n b " becomes "a b".
    if (in_space && !out.empty()) out += ' ';
    in_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

// The shortest prefix of at least two characters that ends in ".", "!" or
// "?" followed by a space or the end of the (collapsed) text.
std::string_view first_sentence(std::string_view text) {
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    std::size_t next = pos;
    utf8_decode_next(text, next);
    ++chars;
    // A mark inside a word does not end a sentence: in "Version 1.2 is out. More" the first dot is
    // followed by "2", the second by a space. Testing for a plain space is enough because the text
    // is already collapsed.
    if (chars >= 2 && (c == '.' || c == '!' || c == '?') && (next == text.size() || text[next] == ' ')) {
      return text.substr(0, next);
    }
    pos = next;
  }
  return {};
}

}  // namespace

std::string memory_summary_from_text(std::string_view text) {
  const std::string collapsed = collapse_white_space(text);
  if (collapsed.empty()) return kUntitledMemory;
  const std::string_view sentence = first_sentence(collapsed);
  // A first sentence over the limit falls through to the cut below, since the whole text is then
  // too long as well.
  if (!sentence.empty() && utf8_count(sentence) <= kMemorySummaryMaxChars) return std::string(sentence);
  if (utf8_count(collapsed) <= kMemorySummaryMaxChars) return collapsed;
  // Three characters are reserved for the dots, so 117 + 3 stays within 120.
  std::string cut(utf8_cut(collapsed, kMemorySummaryMaxChars - 3));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "...";
}

std::vector<std::string> normalize_memory_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& tag : tags) {
    const std::string t(trim_unicode(tag));
    // The comparison is exact, so "cache" and "Cache" are both kept.
    if (t.empty() || std::find(out.begin(), out.end(), t) != out.end()) continue;
    out.push_back(t);
  }
  return out;
}

MemoryRecord new_memory_record(MemoryKind kind, const std::string& text,
                               const std::vector<std::string>& tags) {
  MemoryRecord r;
  r.id = new_memory_id();
  r.kind = kind;
  r.status = MemoryStatus::Active;
  r.summary = memory_summary_from_text(text);
  r.text = text;
  r.tags = normalize_memory_tags(tags);
  // The clock is read once, so the three stamps are identical; separate reads could differ.
  const std::string now = now_rfc3339();
  r.created_at = now;
  r.updated_at = now;
  r.valid_from = now;
  r.provenance.actor = "agent";
  r.provenance.source = "capture";
  return r;
}

Result<std::vector<MemoryRecord>> load_memory_record_dir(const fs::path& folder) {
  // The folder comes with the checkout: a teammate may have committed a link
  // to a device or a FIFO in it, which must neither be followed nor block.
  if (auto linked = check_team_dir_not_linked(folder); !linked) return linked.error();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<MemoryRecord>{};
    return errno_error(ec.value(), "cannot list " + folder.string() + ": " + ec.message());
  }
  std::vector<MemoryRecord> out;
  // A failed increment turns the iterator into the end iterator and sets ec. The loop then stops
  // as if finished, which is why ec is tested again after it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    // The match is case-sensitive, and a file named just ".json" has no extension for
    // std::filesystem, so it is skipped too.
    if (path.extension() != ".json") continue;
    auto text = read_team_file_no_follow(folder, path.filename().string());
    if (!text) return text.error();
    auto record = parse_memory_record(*text);
    if (!record) return record.error();
    out.push_back(std::move(*record));
  }
  if (ec) return errno_error(ec.value(), "cannot list " + folder.string() + ": " + ec.message());
  return out;
}

std::vector<MemoryRecord> load_memory_record_dir_or_empty(const fs::path& folder) {
  // Readers that only consult the team brain skip a broken file rather than
  // lose every other record with it.
  std::vector<MemoryRecord> out;
  if (!check_team_dir_not_linked(folder)) return out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // If listing breaks off midway, the records gathered so far are still returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (auto record = read_memory_record_entry(folder, it->path().filename()))
      out.push_back(std::move(*record));
  }
  return out;
}

Status queue_team_memory_proposal(const fs::path& memory_root, std::string_view id) {
  fs::path root = memory_root;
  if (!root.has_filename()) root = root.parent_path();  // "/w/.mossvane-team/"
  const std::string name = root.filename().string();
  // Any other folder counts as success, so callers need not check what kind of root they have.
  if (name != kTeamBrainDirName && name != kLegacyTeamBrainDirName) return ok();
  // The id becomes part of a path below, so it must be checked before that path is built.
  if (!memory_text::is_product_record_id(id)) {
    return fail_text("not a memory id: " + std::string(id));
  }
  const fs::path workspace = root.has_parent_path() ? root.parent_path() : root;
  // The current folder name is used even when the root has the legacy name.
  const std::string relative = std::string(kTeamBrainDirName) + "/" + std::string(id) + ".json";
  auto proposal = make_team_proposal(workspace, id, relative, kTeamProposalKindMemory);
  if (!proposal) return proposal.error();
  return ok();
}

}  // namespace mossvane

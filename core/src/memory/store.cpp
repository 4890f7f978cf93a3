/*
 * Loads and saves a project's memories as one JSON document. Loading tries the brain's file, then
 * the earlier one, and parses the text record by record. Saving runs under the brain write lock,
 * checks that the present store still loads, replaces the file and then refreshes the recall
 * stamp. Loading takes no lock, so a caller that changes the list must hold it from load to save,
 * or another save could come between.
 */
#include "memory/store.hpp"

#include "base/record_reader.hpp"
#include "memory/brain_file.hpp"
#include "memory/stamp.hpp"
#include "memory/team_outbox.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using record::Node;

fs::path brain_memories_path(const fs::path& root) { return brain_dir(root) / kBrainMemoriesName; }

fs::path legacy_memories_path(const fs::path& root) {
  return workspace_state_dir(root) / kProjectMemoriesName;
}

bool is_not_found(const Error& error) { return error.code == std::errc::no_such_file_or_directory; }

namespace {

// The first bad element ends the read and leaves out partly filled; parse_memory_store_file then
// returns the error and drops the list.
Status read_memories_member(const Node& value, std::vector<MemoryRecord>& out) {
  if (!value.is_array()) return record::invalid_type(value, "a sequence");
  out.clear();
  out.reserve(value.items.size());
  for (const auto& element : value.items) {
    auto record = read_memory_record(element);
    if (!record) return record.error();
    out.push_back(std::move(*record));
  }
  return ok();
}

}  // namespace

Result<MemoryStoreFile> parse_memory_store_file(std::string_view text) {
  auto node = brain_file::parse(text);
  if (!node) return node.error();
  MemoryStoreFile file;
  auto st = brain_file::read_versioned_store(
      *node, "MemoryStoreFile", "struct MemoryStoreFile", "memories", file.schema_version,
      [&](const Node& list) { return read_memories_member(list, file.memories); });
  if (!st) return std::move(st).error();
  return file;
}

// The version is fixed at 1, whatever version was read. An empty list gives
// {"schemaVersion":1,"memories":[]} and a newline.
std::string write_memory_store_file(const std::vector<MemoryRecord>& records) {
  std::string out = "{\"schemaVersion\":1,\"memories\":[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    out += write_memory_record_compact(records[i]);
  }
  out += "]}\n";
  return out;
}

Result<std::vector<MemoryRecord>> load_project_memories(const fs::path& root) {
  auto text = read_text_with_retry(brain_memories_path(root));
  // Only a missing file leads on to the earlier store. A damaged or unreadable one must surface as
  // an error, or old records would stand in for the current ones.
  if (!text && is_not_found(text.error())) {
    text = read_text_with_retry(legacy_memories_path(root));
    if (!text && is_not_found(text.error())) return std::vector<MemoryRecord>{};
  }
  if (!text) return text.error();
  auto file = parse_memory_store_file(*text);
  if (!file) return file.error();
  return std::move(file->memories);
}

std::vector<MemoryRecord> load_project_memories_or_empty(const fs::path& root) {
  return load_project_memories(root).value_or(std::vector<MemoryRecord>{});
}

// When the records came from the earlier store, the first save creates memories.json. Later loads
// then stop looking at the earlier file, which is left in place.
Status save_project_memories(const fs::path& root, const std::vector<MemoryRecord>& records) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  // A store that cannot be read is never replaced: the list being saved was
  // not derived from it, so writing would silently drop its records.
  if (auto present = load_project_memories(root); !present) return present.error();
  if (auto st = ensure_brain_dir(root); !st) return st;
  const fs::path path = brain_memories_path(root);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return errno_error(ec.value(), "cannot create " + path.parent_path().string() + ": " + ec.message());
  if (auto st = write_file_atomic(path, write_memory_store_file(records)); !st) return st;
  // This has to follow the write, because the stamp takes the length and time of the file now on
  // disk. The lock is still held here.
  write_recall_stamp(root, records);
  return ok();
}

std::optional<MemoryRecord> read_memory_record_entry(const fs::path& folder, const fs::path& entry_name) {
  const fs::path path = folder / entry_name;
  // The comparison is case-sensitive, so a.JSON is skipped. So is a file named just .json, which
  // has no extension by the library's rules.
  if (!path.has_extension() || path.extension() != ".json") return std::nullopt;
  auto text = read_team_file_no_follow(folder, entry_name.string());
  if (!text) return std::nullopt;
  auto record = parse_memory_record(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

Result<MemoryRecord> take_merge_keeper(std::optional<MemoryRecord> keeper) {
  if (!keeper) return fail_text(kKeeperVanishedMessage);
  return std::move(*keeper);
}

}  // namespace mossvane

/*
 * Loads, checks and saves the quest file around one process-wide cache slot holding the last
 * parsed store with its path and file stamp. A load compares stamps and shares the cached copy, or
 * reads the text and tries the strict parse, then a salvage, then a salvage of repaired text. A
 * save checks that the present file reads cleanly, sets it aside if not, empties the slot,
 * replaces the file and refills the slot. The slot's mutex protects the slot alone; a change from
 * load to save needs the brain write lock, as log_adventure_event shows.
 */
#include "brain/quest_store.hpp"

#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "base/record_reader.hpp"
#include "base/time.hpp"
#include "brain/store_guard.hpp"
#include "memory/brain_file.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// What identifies one version of the file. The inode is part of it because
// every save replaces the file by a rename: another process's write within
// one tick of the clock can keep the length and the time, never the inode.
struct QuestFileStamp {
  std::int64_t mtime_secs = 0;
  std::int64_t mtime_nanos = 0;
  std::uint64_t len = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const QuestFileStamp&) const = default;
};

// Empty whenever stat fails, whatever the cause, so an empty stamp does not prove that the file is
// missing. stat follows links, so a dangling link also gives none.
std::optional<QuestFileStamp> quest_file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return QuestFileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
}

// There is one slot for the process: loading a second workspace evicts the first. The mutex guards
// the other fields, and a null `store` marks the slot as empty.
struct QuestStoreCache {
  std::mutex mutex;
  fs::path path;
  QuestFileStamp stamp;
  std::shared_ptr<const QuestStoreFile> store;
  bool clean = false;  // the file read strictly (or was blank)
};

QuestStoreCache& cache() {
  static QuestStoreCache* slot = new QuestStoreCache();  // never destroyed: used until exit
  return *slot;
}

// A salvage's reading of a document that failed the strict parse.
std::optional<QuestStoreFile> salvage_quest_store(std::string_view text) {
  auto node = brain_file::parse(text);
  // An empty result means the text is not JSON, which lets read_outcome try again with repaired
  // text. JSON that is no object, such as [], gives an empty store and ends the attempts.
  if (!node) return std::nullopt;
  QuestStoreFile store;
  if (!node->is_object()) return store;
  const record::Node* quests = nullptr;
  const record::Node* log = nullptr;
  const record::Node* version = nullptr;
  for (const auto& [key, key_pos, value] : node->members) {
    // A repeated key overwrites the pointer, so the last one counts, where the strict parse would
    // fail.
    if (key == "quests") quests = &value;
    if (key == "log") log = &value;
    if (key == "schemaVersion") version = &value;
  }
  if (quests != nullptr && quests->is_array()) {
    for (const record::Node& element : quests->items) {
      // A quest that fails is skipped and the others keep their order: with the second of three
      // broken, the first and third remain.
      if (auto quest = read_quest(element)) store.quests.push_back(std::move(*quest));
    }
  }
  if (log != nullptr && log->is_array()) {
    for (const record::Node& element : log->items) {
      if (auto entry = read_adventure_event(element)) store.log.push_back(std::move(*entry));
    }
  }
  std::uint64_t wide_version = 0;
  if (version != nullptr && record::read_value(*version, wide_version)) {
    // Keeps the low 32 bits of a version too large for the strict parse: 4294967298 becomes 2. An
    // unreadable version leaves the default 1.
    store.schema_version = static_cast<std::uint32_t>(wide_version & 0xFFFFFFFFull);
  }
  return store;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Removes every "\uD800".."\uDFFF" escape (any letter case), lone halves and
// whole pairs alike, so a text a surrogate made unreadable reads again.
std::string strip_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u' &&
        (text[i + 2] == 'd' || text[i + 2] == 'D')) {
      const char c = text[i + 3];
      const bool surrogate_digit = c == '8' || c == '9' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (surrogate_digit && is_hex(text[i + 4]) && is_hex(text[i + 5])) {
        i += 6;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

struct LoadOutcome {
  QuestStoreFile store;
  bool clean = false;
};

// Goes from the strictest reading to the loosest. `clean` is true for blank text and the strict
// parse alone; repaired text has lost characters, so it stays unclean even if every record reads.
LoadOutcome read_outcome(std::string_view text) {
  if (store_guard::is_blank_json(text)) return {QuestStoreFile{}, true};
  if (auto strict = parse_quest_store_file(text)) return {std::move(*strict), true};
  if (auto salvaged = salvage_quest_store(text)) return {std::move(*salvaged), false};
  if (auto repaired = salvage_quest_store(strip_surrogate_escapes(text)))
    return {std::move(*repaired), false};
  return {QuestStoreFile{}, false};
}

}  // namespace

fs::path quests_file_path(const fs::path& root) { return brain_dir(root) / kQuestsFileName; }

QuestStoreFile read_quest_store_text(std::string_view text) { return read_outcome(text).store; }

std::shared_ptr<const QuestStoreFile> load_quest_store_cached(const fs::path& root) {
  const fs::path path = quests_file_path(root);
  // Taken before the text is read: if the file is replaced in between, newer content is cached
  // under the old stamp and the next load reads again. The other order could keep old content
  // under the new stamp.
  const auto stamp = quest_file_stamp(path);
  QuestStoreCache& slot = cache();
  if (stamp) {
    std::lock_guard lock(slot.mutex);
    if (slot.store && slot.path == path && slot.stamp == *stamp) return slot.store;
  }
  // Reading and parsing run without the mutex, so two threads may both do the work and the later
  // one fills the slot.
  LoadOutcome outcome;
  auto text = read_text_with_retry(path);
  if (text) outcome = read_outcome(*text);
  auto shared = std::make_shared<const QuestStoreFile>(std::move(outcome.store));
  // A read that failed (access refused for a moment, too many open files)
  // says nothing about the file: cached, its empty store would hide the
  // quests for as long as the file stays untouched.
  if (stamp && text) {
    std::lock_guard lock(slot.mutex);
    slot.path = path;
    slot.stamp = *stamp;
    slot.store = shared;
    slot.clean = outcome.clean;
  }
  return shared;
}

QuestStoreFile load_quest_store(const fs::path& root) { return *load_quest_store_cached(root); }

std::vector<Quest> list_quests(const fs::path& root) { return load_quest_store_cached(root)->quests; }

namespace {

Status parses_cleanly(std::string_view text) {
  auto parsed = parse_quest_store_file(text);
  if (!parsed) return parsed.error();
  return ok();
}

}  // namespace

Status quest_store_writable(const fs::path& root) {
  const fs::path path = quests_file_path(root);
  const auto stamp = quest_file_stamp(path);
  if (!stamp) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and goes on to
    // the readability check.
    if (!fs::exists(fs::symlink_status(path, ec))) return ok();
  } else {
    QuestStoreCache& slot = cache();
    std::lock_guard lock(slot.mutex);
    // A clean entry with a matching stamp spares a second parse of the same file.
    if (slot.store && slot.path == path && slot.stamp == *stamp && slot.clean) return ok();
  }
  return store_guard::check_readable(path, parses_cleanly);
}

Status save_quest_store(const fs::path& root, const QuestStoreFile& store) {
  if (auto st = ensure_brain_dir(root); !st) return st;
  const fs::path path = quests_file_path(root);
  std::optional<Error> kept_aside;
  if (Status readable = quest_store_writable(root); !readable) {
    auto aside = store_guard::set_aside_unreadable(path, parses_cleanly);
    // Stops before anything is replaced, so the unreadable file stays in place when it cannot be
    // set aside.
    if (!aside) return std::move(aside).error();
    kept_aside = std::move(*aside);
  }
  const std::string bytes = write_quest_store_file(store);
  QuestStoreCache& slot = cache();
  {
    // Emptied before the write, so that after a failed write or stat the next load goes to the
    // disk.
    std::lock_guard lock(slot.mutex);
    if (slot.path == path) slot.store.reset();
  }
  if (auto st = write_file_atomic(path, bytes); !st) return st;
  if (auto stamp = quest_file_stamp(path)) {
    // The copy is made before the mutex is taken, which keeps the locked part short.
    auto shared = std::make_shared<const QuestStoreFile>(store);
    std::lock_guard lock(slot.mutex);
    slot.path = path;
    slot.stamp = *stamp;
    slot.store = std::move(shared);
    slot.clean = true;
  }
  // The new store is already on disk here, so this error does not mean that the save was lost.
  if (kept_aside) return *kept_aside;
  return ok();
}

Status log_adventure_event(const fs::path& root, std::string_view kind, std::string_view message) {
  // Held until return, so no other writer using this lock can save between the load and the save
  // and have its change overwritten.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  QuestStoreFile store = load_quest_store(root);
  store.log.push_back(AdventureEvent{now_rfc3339(), std::string(kind), std::string(message)});
  return save_quest_store(root, store);
}

}  // namespace mossvane

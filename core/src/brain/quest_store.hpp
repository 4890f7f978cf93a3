// Access to the quest store, "quests.json" in the workspace brain folder:
// the one shared reading path with its process-wide cache, the private copy
// writers change, the one writer, and the adventure log.
//
// Reading never fails: a missing or broken file reads as an empty store, and
// a partly broken file keeps every record that can still be read. Writing is
// stricter: `save_quest_store` refuses to replace a file that exists but does
// not read cleanly (it keeps a copy as "quests.json.bad" and returns an error
// naming the file), so a store that lost records on reading is never written
// back without them.
//
// Writers follow one pattern: take the brain write lock (store/brain_lock.hpp),
// `load_quest_store`, change the private copy, `save_quest_store`, release.
//
// Threads: any worker thread (reads retry with short sleeps). The cache
// mutex is held only to look up, fill or empty the slot. Shared copies are
// immutable and may be read by any number of threads.
// Failures: see each function; error texts are meant for the model or the
// operator.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/quest.hpp"

namespace mossvane {

inline constexpr const char* kQuestsFileName = "quests.json";

// brain_dir(root) / "quests.json".
std::filesystem::path quests_file_path(const std::filesystem::path& root);

// The shared, read-only store of the workspace; served from the cache while
// the file's modification time, length and inode are unchanged.
std::shared_ptr<const QuestStoreFile> load_quest_store_cached(const std::filesystem::path& root);
// A private copy the caller may change and save.
QuestStoreFile load_quest_store(const std::filesystem::path& root);
// A copy of every quest, in file order (archived ones included).
std::vector<Quest> list_quests(const std::filesystem::path& root);

// Whether the file on disk is missing or reads cleanly; otherwise the error
// naming the file. Touches nothing.
Status quest_store_writable(const std::filesystem::path& root);

// Writes the whole store (compact JSON and one line feed) through an atomic
// replace after `ensure_brain_dir`, and puts it in the cache. A file that did
// not read cleanly is first set aside as "quests.json.bad" and, once the new
// store is written, reported as the error ("quests.json could not be read
// (...); it was kept as quests.json.bad"). Fails with the folder's or the
// write's error, or when the file could not be set aside. The caller holds
// the brain write lock.
Status save_quest_store(const std::filesystem::path& root, const QuestStoreFile& store);

// Appends {now, kind, message} to the adventure log under the brain write
// lock; the lock's or the save's error.
Status log_adventure_event(const std::filesystem::path& root, std::string_view kind,
                           std::string_view message);

// The lenient reading of a document's text: the strict parse, else the
// salvage of every readable quest and log entry, else the same after
// removing surrogate escapes, else the empty store.
QuestStoreFile read_quest_store_text(std::string_view text);

}  // namespace mossvane

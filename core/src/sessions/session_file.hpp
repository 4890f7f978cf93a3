// Chat session files: one JSON file per conversation in the workspace's
// `.mossvane/sessions/` folder, holding the transcript, the model history,
// the unsent composer draft and the queued prompts, so a conversation can
// be left and resumed later.
//
// - `load_session_file` is the tolerant top-level reader: anything wrong
//   with the file makes it absent, nothing is reported or repaired.
// - `save_chat_session` writes a conversation (only when something it
//   records changed since its last save) and updates the index. The file is
//   replaced atomically and created private (0600 in a 0700 folder).
// - `load_chat_session` restores a conversation from its file, dropping
//   records that cannot be restored and mending the model history so that a
//   resumed chat always sends a valid one.
//
// Threads: any (synchronous file operations). No file lock: the last
// writer wins; a chat's save memory is locked while its save runs.
// Failures: loading gives none; saving gives the system error's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "providers/api_message.hpp"
#include "sessions/session_records.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

inline constexpr const char* kSessionsDirName = "sessions";

// root/.mossvane/sessions
std::filesystem::path sessions_dir(const std::filesystem::path& root);
// The sessions folder joined with "<id>.json". An id that is not a session
// id is refused (EINVAL), so no id can name a file outside the folder.
Result<std::filesystem::path> session_file_path(const std::filesystem::path& root, std::string_view id);

// 8 to 64 characters, each a hexadecimal digit (either case) or a hyphen.
bool is_valid_session_id(std::string_view text);

// "grok" for exactly "grok", else "claude".
std::string normalize_agent_kind(std::string_view kind);

// The top level of a session file; nested records stay JSON values.
struct RawSession {
  std::string id;
  std::string agent_kind;
  std::optional<std::string> cli_session_id;
  std::string created_at;
  std::string updated_at;
  std::string first_user_prompt;
  std::optional<std::string> agent_id;
  std::vector<Json> turns;
  std::vector<Json> api_messages;
  std::optional<Json> composer_draft;
  std::optional<Json> queued_prompts;
  std::optional<bool> queue_paused;
  std::optional<std::string> mission_session_id;
  std::optional<std::uint64_t> history_generation;
};

// The top-level texts of a session file as read (each absent or null ones
// none), before the rules that make them a `RawSession`'s.
struct SessionHeaderTexts {
  std::optional<std::string> id, agent_kind, created_at, updated_at, first_prompt, mission;
};
// Sets `out`'s top level from them: false when the id is missing or not a
// session id. The agent kind is normalized, empty ids and a blank mission
// session id dropped, missing times read as now.
bool apply_session_header(SessionHeaderTexts texts, RawSession& out);

// Reads a session file's text; none when it is not a readable session.
std::optional<RawSession> parse_session_file(std::string_view text);
// Reads root's session `id`; none when it is missing or unreadable.
std::optional<RawSession> load_session_file(const std::filesystem::path& root, std::string_view id);
// The file's text: two-space indentation, keys in their fixed order, the
// draft, the paused flag and the mission session id only when present.
std::string render_session_file(const RawSession& session);

// Which file a chat was last read from or written to: a save compares it
// with the file on disk to tell whether another writer replaced it since.
struct SessionFileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const SessionFileStamp&) const = default;
};
// The stamp of the file at `path`; none when it cannot be examined.
std::optional<SessionFileStamp> session_file_stamp(const std::filesystem::path& path);
SessionFileStamp session_file_stamp_of(const struct stat& st);

// What a session file carries from save to save that the chat itself does
// not hold, as the last load read it or the last save wrote it.
struct SessionFileCarry {
  std::string id;
  std::string created_at;
  std::string first_user_prompt;
  std::optional<std::string> cli_session_id;
  std::optional<std::string> agent_id;
  std::optional<std::string> mission_session_id;
  SessionFileStamp stamp;
};

// Where each turn and message of the last save stands in its text, with
// the revision of the record it was written from (0: none) and a hash of
// it (0: not taken): a save writes again only what changed and copies the
// rest from that text, the only copy kept. A load leaves the file's own
// text here, each record's place in it keyed by `session_record_key` of
// what was read from there, so the first save after it renders only what
// changed too.
struct SessionRenderCache {
  struct Span {
    std::uint64_t revision = 0;
    std::uint64_t hash = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  std::vector<Span> turns;
  std::vector<Span> messages;
  std::string file_text;  // the whole text of the last save
};

// What one conversation's saves keep from one to the next: the carry and
// the render cache of the last. A front end that copies its chat afresh for
// every save keeps one per conversation and hands it with each copy; a
// save holds its lock while it runs.
struct SessionSaveMemory {
  std::mutex mutex;
  std::optional<SessionFileCarry> carried;  // guarded by `mutex`
  SessionRenderCache render_cache;          // guarded by `mutex`
};

// A key of a plain turn's or message's content, equal for records that
// write equal text; 0 for the rarer shapes (images, documents, run
// records...), which a save compares by their JSON instead.
std::uint64_t session_record_key(const SessionTurn& turn);
std::uint64_t session_record_key(const ApiMessage& message);

// The carry of a file read or written with this top level and stamp.
SessionFileCarry session_file_carry(const RawSession& top, const SessionFileStamp& stamp);

// A conversation as the saver and the restorer see it.
struct SessionChat {
  std::optional<std::string> session_id;  // set by the first save
  std::vector<SessionTurn> turns;
  // Anything that changes whenever the last turn changes (the panel's update
  // time of that turn); part of the save fingerprint.
  std::uint64_t last_turn_version = 0;
  std::vector<ApiMessage> api_messages;
  // The revision of each turn and message (see `RecordRevision`; a list
  // that is not as long as its records counts as all unknown): a record
  // the last save wrote at the same revision is copied from its text
  // without being read. Records of unknown revision are compared by a hash
  // of their content.
  std::vector<std::uint64_t> turn_revisions;
  std::vector<std::uint64_t> message_revisions;
  ComposerDraft composer;
  std::vector<QueuedPrompt> queued_prompts;
  std::optional<bool> queue_paused;
  std::optional<std::string> agent_id;
  std::optional<std::string> mission_session_id;
  // The model history's generation (see `SessionTurn::history_generation`);
  // none in files saved before it was kept.
  std::optional<std::uint64_t> history_generation;
  // The fingerprint of the last successful save.
  std::optional<std::uint64_t> saved_fingerprint;
  // Set by a load and by each save; a save without it (or whose file was
  // replaced since) reads the previous file instead.
  std::optional<SessionFileCarry> carried;
  SessionRenderCache render_cache;
  // When set, the two above come from it when the chat holds none, and go
  // back to it after the save, whatever its outcome.
  std::shared_ptr<SessionSaveMemory> memory;
};

// The chat's title line for a candidate text: white-space runs become one
// space, the ends are trimmed, and more than 120 characters keep 117 and
// "…".
std::string normalize_session_title(std::string_view text);
// The title candidate of a chat (first user turn, else the composer).
std::string session_title_candidate(const SessionChat& chat);
std::uint64_t session_save_fingerprint(const SessionChat& chat);

struct SessionSaveOptions {
  // The clock of `updatedAt`; empty means now.
  std::string now;
  FileOps* ops = nullptr;  // the system calls of the file replacement
};

enum class SessionSaveOutcome { Skipped, Written };

// Saves the chat into root's sessions folder (see the header comment) and
// records the id and fingerprint in it. A file of that id that exists but
// does not read is first kept as "<id>.json.bad" (or the first free
// "<id>.json.bad.N", so no older copy is replaced); when it cannot be kept
// aside the save fails and the file stays. A failure leaves the previous
// file, the index and the chat's fingerprint as they were.
Result<SessionSaveOutcome> save_chat_session(const std::filesystem::path& root, SessionChat& chat,
                                             const SessionSaveOptions& options = {});

struct LoadedChat {
  SessionChat chat;
  RawSession raw;                 // the file's top level, nested records moved out
  std::size_t dropped_turns = 0;  // records that could not be restored
  std::size_t dropped_messages = 0;
  HistoryRepair repair;
  // Set by `open_or_start_chat` when a file under the id was there but could
  // not be read: it was kept aside, and this says why and where.
  std::optional<std::string> unreadable;
};

// The notice a partial restore appends as a "note" turn.
std::string partial_restore_notice(std::size_t turns, std::size_t messages);

// Restores a chat from a read file: turns and messages that cannot be
// restored are dropped and counted (a note turn says so), orphaned tool
// results are mended, and workspace documents of the draft and queue are
// re-attached only inside `root`.
LoadedChat restore_chat_session(RawSession raw, const std::filesystem::path& root);
// The rest of a restore once the turns and messages are read (the records
// that could not be restored counted): history repair, the draft, the
// queue and the partial-restore note.
LoadedChat restore_read_chat(RawSession raw, std::vector<SessionTurn> turns, std::size_t dropped_turns,
                             std::vector<ApiMessage> messages, std::size_t dropped_messages,
                             const std::filesystem::path& root);
// Reads a session file's whole text straight into a chat, as
// `restore_chat_session(parse_session_file(text))` would, without building
// a JSON value of the transcript. The same strict rules hold (a top-level
// key given twice, nesting deeper than 128 levels, text that is not JSON or
// not UTF-8) with the same error texts; a file that is JSON but not a
// session file is "not a session file".
Result<LoadedChat> read_chat_session(std::string_view text, const std::filesystem::path& root);
std::optional<LoadedChat> load_chat_session(const std::filesystem::path& root, std::string_view id);

// For a front end that clears a record's revision whenever it changes the
// record: gives every turn and message of the loaded chat a revision of its
// own, and the same to its place in the load's text, so the first save
// copies the records that kept theirs without reading them at all. (A
// caller that edits records without keeping revisions leaves them unset:
// its first save compares each record with the text by its key instead.)
void revise_loaded_records(LoadedChat& loaded);

// The chat a front end continues under a given id: the saved one when its
// file reads, else an empty chat that the first save files under that id.
// A file that is there but does not read is first kept aside as the save
// would keep it ("<id>.json.bad"), and `unreadable` says so: "The saved
// conversation <id> could not be read (<reason>); it was kept as <path>. A
// new conversation was started." When it cannot be kept aside, that is the
// error. An id that is not a session id is refused (EINVAL).
Result<LoadedChat> open_or_start_chat(const std::filesystem::path& root, std::string_view id);

}  // namespace mossvane

// A conversation's life on disk and its resets:
// - saving the foreground conversation to its session file (only when
//   something the file records changed) and opening a saved one into it:
//   transcript, model history, the unsent composer draft and the queue;
// - folding a long transcript: the oldest items leave the visible
//   transcript, go to the evicted log and become one "season" memory;
// - resetting a conversation (new chat, before opening another);
// - reporting cross-project work that could not start.
//
// Threads: the interface thread. Saving writes in the call (one small
// atomic file replacement, as every caller expects the file current when
// it returns); opening saves and reads on the file line and decodes on a
// job, and folding writes the
// evicted log and the season memory (which waits on the brain lock) on a
// job, whose results the next drain applies. Failures: a failed save is
// reported by its return value and leaves the conversation untouched.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "base/result.hpp"
#include "sessions/session_file.hpp"

namespace mossvane {

// ---- saving and opening --------------------------------------------------------

// The session file's view of a conversation, with the revision of each
// record (records of unknown revision take one now) and the
// conversation's save memory.
SessionChat session_chat_of(LiveSession& session);

// Saves a conversation in the sessions folder of `root`, recording the id and fingerprint of the save; the
// error when writing failed. Nothing is written when nothing changed since the last save.
Status save_conversation(LiveSession& session, const std::filesystem::path& root);
// The same for the foreground conversation (its `session_root` becomes
// `root` when it had none).
Status save_chat_session(AgentPanel& panel, const std::filesystem::path& root);

// Installs a read session file into the foreground conversation: the
// transcript, model history, draft and queue; the pixels of its images are
// decoded by a job. A long transcript is folded at once.
void install_saved_conversation(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                                LoadedChat loaded);
// Reads and installs; false (nothing changed) when the id is no session id
// or the file is missing or unreadable.
bool load_chat_session(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                       std::string_view id);
// The operator's "open": refused with a note while the conversation runs;
// the current conversation is saved and then the file read, both on the
// file line, and when they land the conversation is reset and replaced (a
// failed save stops here with a note; a conversation changed meanwhile is
// saved again first).
void open_saved_conversation(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                             const std::string& id);

// ---- reset ----------------------------------------------------------------------

// Empties the foreground conversation's transcript, history, queue (with
// the prompts waiting for the roster) and images (the text being typed and
// its documents stay).
void reset_conversation(AgentPanel& panel, bool keep_session_id);

// ---- folding ----------------------------------------------------------------------

inline constexpr std::size_t kFoldAbove = 160;
inline constexpr std::size_t kFoldKeep = 80;
inline constexpr std::size_t kMaxFoldedItems = 640;

struct SeasonArchive {
  std::optional<std::string> memory_id;
  std::optional<std::string> first_prompt;
  std::size_t folded = 0;
  bool operator==(const SeasonArchive&) const = default;
};

// "Episode: chat season — ..." with the first eight operator prompts.
std::string season_text(const std::vector<TranscriptItem>& folded);
std::string fold_notice_text(const SeasonArchive& archive);

// Folds all but the newest `keep` items of the foreground transcript;
// none when it holds `keep` items or fewer. The evicted log and the season
// memory are written by a job; `on_memory` (when set) is applied by the
// drain that receives the new memory's id.
std::optional<SeasonArchive> fold_old_turns(
    AgentPanel& panel, const PanelGui& gui, std::size_t keep,
    std::function<void(AgentPanel&, const std::string& key, const SeasonArchive&)> on_memory = {});
// Above 160 items: folds to the newest 80 behind a fold notice (which gains
// its season memory's id when the job reports it).
void fold_long_transcript(AgentPanel& panel, const PanelGui& gui);
// Folds transcripts after run events (the run events' fold hook).
void install_conversation_hooks(AgentPanel& panel, std::shared_ptr<Waker> waker);
// The new-conversation action: the whole chat becomes a season, then the
// chat is reset keeping its session id and begins with the fold notice
// (marked for saving); an empty chat is only reset.
void start_new_conversation(AgentPanel& panel, const PanelGui& gui);

// ---- cross-project work ---------------------------------------------------------

void report_cross_project_start_failure(AgentPanel& panel, const CrossProjectOrigin& origin,
                                        std::string_view error, const PanelGui& gui);

}  // namespace mossvane

// The foreground conversation's saves, written off the interface thread.
// A frame that finds the conversation changed hands a copy of it to a file
// job; while that save is on its way no other starts, and the conversation
// stays marked changed, so the state it has once the save has landed is
// the one written next. One save in flight means one writer of a session
// file at a time, and saves land in the order they were taken. The file id
// of a conversation saved for the first time is fixed when the copy is
// taken, so every later save names that same file. While a run streams,
// saves start at most once a second (the newest state is always the one
// written next); once the run has ended the next frame saves at once.
//
// Opening another conversation saves the one in front and reads the other
// on the same line, in that order, and lands both results together.
//
// A save that must be on disk before the caller goes on (the program's
// exit) waits for a save being written, then writes on the calling thread;
// a copy of the same conversation handed off before it and not yet written
// is then dropped, as it holds older state. It never writes beside a save
// still being written: when the wait runs out it fails instead.
//
// Threads: `start_chat_save`, `save_then_load` and `save_chat_session_now`
// on the interface thread; the writes on the panel's file line (the
// workspace's file jobs when the window set one, else the agent runtime).
// Failures: a failed save is logged and leaves the conversation marked
// changed, so a later frame tries again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "base/result.hpp"
#include "sessions/session_file.hpp"

namespace mossvane {

struct ChatSaveLine {
  std::mutex mutex;
  std::condition_variable idle;
  // Guarded by `mutex`: a save is being written (by a job or on the
  // interface thread; the other waits); the number of copies taken and the
  // conversation of the last; copies up to `superseded` are older than a
  // save written on the interface thread and are not written.
  bool writing = false;
  std::uint64_t taken = 0;
  std::string taken_key;
  std::uint64_t superseded = 0;
  // Saves handed off whose results have not landed yet, and when a frame
  // last started one (interface-clock seconds; interface thread only).
  std::uint32_t in_flight = 0;
  std::optional<double> last_started_at;
  // When a frame last started a save of each background conversation (by
  // its key; interface thread only).
  std::map<std::string, double, std::less<>> background_started_at;
};

// While a run streams, the shortest time between two saves, in seconds.
inline constexpr double kRunSaveInterval = 1.0;

// Starts a save of the foreground conversation when it is marked changed
// and no save is in flight; true when one started.
bool start_chat_save(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root);

// Starts a save of one background conversation of this workspace that is
// marked changed, when no save is in flight: the one whose last save
// started longest ago, paced as the foreground one while its run streams.
// A chat streaming behind another one is on disk as it goes, so a killed
// window loses no more of it than of the one in front. True when one
// started.
bool start_background_chat_save(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root);

// What `save_then_load` hands back on the interface thread: the key of the
// conversation saved, the save's outcome, and the conversation read (none
// when the save failed, or the file is missing or unreadable).
using SavedThenLoaded = std::function<void(AgentPanel&, const PanelGui&, const std::string& key, Status saved,
                                           std::optional<LoadedChat> loaded)>;
// Hands a copy of the foreground conversation to the file line, to be
// saved after any copy handed off before it, and then reads saved
// conversation `id`; false (nothing handed off) when no job could start.
bool save_then_load(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root, std::string id,
                    SavedThenLoaded then);

// Waits (at most `wait`) for a save being written to end, then saves the
// foreground conversation on the calling thread. An error, with nothing
// written, when that save is still being written after `wait`.
Status save_chat_session_now(AgentPanel& panel, const std::filesystem::path& root,
                             std::chrono::milliseconds wait = std::chrono::seconds(10));
// The same for every background conversation of `root` marked changed,
// one after another; the first error when any could not be saved (the
// others are saved all the same).
Status save_background_chats_now(AgentPanel& panel, const std::filesystem::path& root,
                                 std::chrono::milliseconds wait = std::chrono::seconds(10));

}  // namespace mossvane

// The sessions index: "index.json" in the sessions folder caches one
// `SessionSummary` per session file, so the list of saved chats is built
// without parsing whole transcripts. The index is a cache: a lost, stale or
// unreadable one is rebuilt entry by entry by the next listing.
//
// Threads: any; synchronous file work, no lock (concurrent writers may lose
// each other's entries, which a later listing restores). Failures: reading
// gives an empty map, writing errors are ignored (the index is replaced
// atomically, 0600, but not flushed to disk).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

struct RawSession;

struct SessionSummary {
  std::string id;
  std::string agent_kind;
  std::string created_at;
  std::string updated_at;
  std::string first_user_prompt;
  std::uint64_t turn_count = 0;
  bool operator==(const SessionSummary&) const = default;
};

SessionSummary session_summary_of(const RawSession& session);

Json session_summary_json(const SessionSummary& summary);
// The object form or the array of the six values in field order.
Result<SessionSummary> read_session_summary(const Json& value);

// root/.mossvane/sessions/index.json
std::filesystem::path session_index_path(const std::filesystem::path& root);

using SessionIndex = std::map<std::string, SessionSummary>;

// Empty when the file is missing or any entry is malformed.
SessionIndex load_session_index(const std::filesystem::path& root);
// Compact JSON; every error is ignored.
void save_session_index(const std::filesystem::path& root, const SessionIndex& index);
// Inserts or replaces one entry (after a session was saved); the file is
// left alone when it already lists that entry. Every save of a chat carries
// a new `updatedAt`, which orders the list, so a save rewrites the index.
void update_session_index(const std::filesystem::path& root, const SessionSummary& summary);

// The workspace's sessions, newest `updatedAt` first; repairs the index.
std::vector<SessionSummary> list_session_summaries(const std::filesystem::path& root);

}  // namespace mossvane

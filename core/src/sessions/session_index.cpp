// The sessions index and the listing of saved chats.
#include "sessions/session_index.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/record_reader.hpp"
#include "sessions/private_store.hpp"
#include "sessions/session_file.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

// The braces fill the struct by position, so the values must stay in the order its fields are
// declared: five are strings, and a swapped pair would still compile.
SessionSummary session_summary_of(const RawSession& session) {
  return SessionSummary{session.id,         session.agent_kind,        session.created_at,
                        session.updated_at, session.first_user_prompt, session.turns.size()};
}

// `read_session_summary` requires these same key names. Renaming one here alone would make every
// saved entry malformed, and the index would then load as empty.
Json session_summary_json(const SessionSummary& summary) {
  Json out = Json::object();
  out["id"] = summary.id;
  out["agentKind"] = summary.agent_kind;
  out["createdAt"] = summary.created_at;
  out["updatedAt"] = summary.updated_at;
  out["firstUserPrompt"] = summary.first_user_prompt;
  out["turnCount"] = summary.turn_count;
  return out;
}

Result<SessionSummary> read_session_summary(const Json& value) {
  SessionSummary out;
  // All six are required, so a missing key fails the read instead of leaving a default. Their
  // order is also the order of the values in the array form.
  const std::array fields{record::json::required("id", out.id),
                          record::json::required("agentKind", out.agent_kind),
                          record::json::required("createdAt", out.created_at),
                          record::json::required("updatedAt", out.updated_at),
                          record::json::required("firstUserPrompt", out.first_user_prompt),
                          record::json::required("turnCount", out.turn_count)};
  if (auto s = record::json::read_struct(value, "struct SessionSummary", fields); !s)
    return std::move(s).error();
  return out;
}

std::filesystem::path session_index_path(const std::filesystem::path& root) {
  return sessions_dir(root) / "index.json";
}

SessionIndex load_session_index(const std::filesystem::path& root) {
  auto text = read_text_with_retry(session_index_path(root));
  if (!text) return {};
  auto parsed = record::json::parse(*text);
  if (!parsed || !parsed->is_object()) return {};
  SessionIndex index;
  for (const auto& [key, value] : parsed->items()) {
    auto summary = read_session_summary(value);
    if (!summary) return {};  // one bad entry spoils the whole cache
    index.insert_or_assign(key, std::move(*summary));
  }
  return index;
}

void save_session_index(const std::filesystem::path& root, const SessionIndex& index) {
  Json doc = Json::object();
  for (const auto& [key, summary] : index) doc[key] = session_summary_json(summary);
  if (!private_store::ensure_dir(root, sessions_dir(root))) return;
  // Replaced atomically, so never read torn, but not flushed to disk: a
  // cache is not worth two more flushes (file and folder) on every save of
  // a chat. After a power loss it may come back as it was before.
  AtomicWriteOptions options;
  options.private_file = true;
  (void)write_file_atomic_with(session_index_path(root), dump_json(doc), options);
}

// Reads, changes and rewrites the whole index. If one of 40 entries is malformed, the load gives
// an empty map, the file is written back with this one entry, and the next listing has to read the
// other session files again.
void update_session_index(const std::filesystem::path& root, const SessionSummary& summary) {
  SessionIndex index = load_session_index(root);
  // `try_emplace` leaves an existing entry untouched, so the old summary is still there to
  // compare.
  const auto [entry, added] = index.try_emplace(summary.id, summary);
  if (!added) {
    if (entry->second == summary) return;  // nothing it lists changed
    entry->second = summary;
  }
  save_session_index(root, index);
}

// The session files decide which chats exist; the index only saves parsing them. An entry found
// there is used without checking it against its file, so code that changes a session file has to
// pass the new summary to `update_session_index`.
std::vector<SessionSummary> list_session_summaries(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(sessions_dir(root), ec);
  if (ec) return {};
  std::vector<std::string> ids;
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    constexpr std::string_view kSuffix = ".json";
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
    std::string stem = name.substr(0, name.size() - kSuffix.size());
    // The index lies in the same folder with the same suffix, so it must be kept out of the ids.
    if (stem == "index" || !is_valid_session_id(stem)) continue;
    ids.push_back(std::move(stem));
  }
  SessionIndex index = load_session_index(root);
  bool changed = false;
  std::vector<SessionSummary> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    if (const auto found = index.find(id); found != index.end()) {
      out.push_back(found->second);
      continue;
    }
    // A file that cannot be loaded gets no index entry, so a later listing tries it again.
    if (auto session = load_session_file(root, id)) {
      SessionSummary summary = session_summary_of(*session);
      out.push_back(summary);
      index.insert_or_assign(id, std::move(summary));
      changed = true;
    }
  }
  // File stems are unique, so more entries than ids means some entry has no file. With entries a,
  // b, c and files b, c, d, reading d makes 4 against 3, and a is dropped. At equal counts a
  // leftover may stay, but it is not listed, since only ids from the folder are looked up.
  if (index.size() > ids.size()) {
    std::erase_if(index, [&](const auto& entry) {
      return std::find(ids.begin(), ids.end(), entry.first) == ids.end();
    });
    save_session_index(root, index);
  } else if (changed) {
    save_session_index(root, index);
  }
  // Timestamps are compared as text; equal ones keep the order the folder gave.
  std::stable_sort(out.begin(), out.end(), [](const SessionSummary& a, const SessionSummary& b) {
    return a.updated_at > b.updated_at;
  });
  return out;
}

}  // namespace mossvane

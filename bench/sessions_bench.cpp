// Loading a large chat session (~50 MB: tens of thousands of transcript
// turns and model messages with tool calls and results) beside nlohmann's
// raw parse of the same file text:
// - RawParse: `nlohmann::ordered_json::parse` of the text, nothing else;
// - ReadSessionFile: reading the file and the strict top-level reader;
// - LoadChatSession: the whole restore (file, reader, every turn and
//   message converted, history repair);
// - SaveAndWritesInTurn: in rounds, one of each: writing the same text the
//   plain way a program keeps a file safe (a new file beside it, written,
//   flushed, renamed over the old one, the folder flushed), replacing the
//   file through the store's own writer, and saving the open chat after its
//   last turn changed (and took a new revision, as the agent panel gives
//   it);
// - SaveOneTurnChangedAfresh: that save with the chat copied afresh for the
//   save and the conversation's save memory handed with it, as the agent
//   panel does;
// - SaveOneTurnChangedCold: the first save after a load in a new process,
//   the chat revised as the agent panel opens it (and the same for a chat
//   whose records carry no revisions), each judged beside a plain write of
//   the same bytes timed in the same rounds.
// The ratios printed at the end: the load beside the raw parse, and the
// save beside the plain write of the same bytes (and beside the store's
// writer, which is what the save spends most of its time in).
// The file is generated once, deterministically, in a temporary folder.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "bench_ratios.hpp"
#include "sessions/private_store.hpp"
#include "sessions/session_file.hpp"
#include "store/fs_atomic.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

struct LargeSession {
  fs::path root;
  std::string id;
  std::string text;
  SessionChat chat;

  LargeSession() {
    root = fs::temp_directory_path() / ("mossvane-sessions-bench-" + new_uuid_v4());
    fs::create_directories(root);
    const std::string result(1600, 'r');
    for (int i = 0; i < 12000; ++i) {
      chat.turns.push_back(SessionTurn{TurnRole::User, "Please look at module " + std::to_string(i)});
      SessionTurn tool;
      tool.role = TurnRole::Tool;
      tool.tool = TurnTool{
          "call_" + std::to_string(i), "Read", "Read src/m" + std::to_string(i) + ".cpp", result, true, 12};
      chat.turns.push_back(std::move(tool));
      chat.api_messages.push_back(api_message::User{"Please look at module " + std::to_string(i)});
      chat.api_messages.push_back(api_message::Assistant{
          "Reading it now.",
          {ApiToolCall{"call_" + std::to_string(i), "Read", R"({"path":"src/m.cpp"})", std::nullopt}}});
      chat.api_messages.push_back(api_message::Tool{"call_" + std::to_string(i), result});
    }
    for (std::size_t i = 0; i < chat.turns.size(); ++i) chat.turn_revisions.push_back(next_record_revision());
    for (std::size_t i = 0; i < chat.api_messages.size(); ++i)
      chat.message_revisions.push_back(next_record_revision());
    (void)save_chat_session(root, chat);
    id = *chat.session_id;
    text = read_text_with_retry(session_file_path(root, id).value()).value();
  }
  ~LargeSession() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

LargeSession& session() {
  static LargeSession s;
  return s;
}

void BM_RawParse(benchmark::State& state) {
  const std::string& text = session().text;
  for (auto _ : state) {
    Json value = Json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ReadSessionFile(benchmark::State& state) {
  for (auto _ : state) {
    auto raw = load_session_file(session().root, session().id);
    if (!raw) state.SkipWithError("the session did not read");
    benchmark::DoNotOptimize(raw);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(session().text.size()));
}

void BM_LoadChatSession(benchmark::State& state) {
  for (auto _ : state) {
    auto loaded = load_chat_session(session().root, session().id);
    if (!loaded) state.SkipWithError("the session did not load");
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(session().text.size()));
}

// A load from text in hand: the file read whole by the store's reader, then
// copied into a new padded buffer and parsed by a new parser. (The load
// above keeps no buffer for a file this size, so each of its runs is a
// first load too; this one adds the second copy.)
void BM_LoadChatSessionCold(benchmark::State& state) {
  const fs::path path = session_file_path(session().root, session().id).value();
  for (auto _ : state) {
    const auto text = read_text_with_retry(path);
    if (!text) state.SkipWithError("the session did not read");
    auto loaded = read_chat_session(*text, session().root);
    if (!loaded) state.SkipWithError("the session did not load");
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(session().text.size()));
}

// Writes `text` the plain way a program keeps a file safe: a new file
// beside it, written, flushed, renamed over the old one, the folder flushed.
bool write_plainly(const fs::path& path, const std::string& text) {
  fs::path temporary = path;
  temporary += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  written = written && ::rename(temporary.c_str(), path.c_str()) == 0;
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  written = written && folder >= 0 && ::fsync(folder) == 0;
  if (folder >= 0) ::close(folder);
  return written;
}

// Changes the chat's last turn (giving it a new revision, as the agent
// panel does) and saves the chat.
std::string save_with_last_turn_changed(SessionChat& chat, std::uint64_t version) {
  chat.turns.back().text = "Please look at module " + std::to_string(version);
  chat.turn_revisions.back() = next_record_revision();
  chat.last_turn_version = version;
  auto saved = save_chat_session(session().root, chat);
  if (!saved) return "the chat was not saved: " + saved.error().text();
  if (*saved != SessionSaveOutcome::Written) return "the save was skipped";
  return {};
}

double median_of(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds.empty() ? 0 : seconds[seconds.size() / 2];
}

// The plain write, the store's writer and the save, one of each per round:
// the disk's and the machine's changing pace weighs on all three alike.
// Each one's median round is what the ratios compare.
void BM_SaveAndWritesInTurn(benchmark::State& state) {
  SessionChat& chat = session().chat;
  static std::uint64_t version = 3'000'000;
  const fs::path plain_path = session_file_path(session().root, "fedcba9876543210").value();
  const fs::path writer_path = session_file_path(session().root, "0123456789abcdef").value();
  const std::string& text = session().text;
  std::vector<double> plain, writer, save;
  const auto timed = [](std::vector<double>& into, auto&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    into.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  };
  for (auto _ : state) {
    bool ok = true;
    std::string failed;
    timed(plain, [&] { ok = write_plainly(plain_path, text); });
    timed(writer, [&] { ok = ok && private_store::replace_file(writer_path, text).has_value(); });
    timed(save, [&] { failed = save_with_last_turn_changed(chat, ++version); });
    if (!ok || !failed.empty()) {
      state.SkipWithError(failed.empty() ? "a file was not written" : failed.c_str());
      return;
    }
  }
  bench::record_time("PlainWriteInTurn", median_of(plain));
  bench::record_time("StoreWriterInTurn", median_of(writer));
  bench::record_time("SaveOneTurnChangedInTurn", median_of(save));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3 *
                          static_cast<std::int64_t>(text.size()));
}

// A save of a chat copied afresh from the conversation, as the agent panel
// makes one for every save (the copy is not timed); the conversation's
// save memory goes with each copy.
void BM_SaveOneTurnChangedAfresh(benchmark::State& state) {
  static std::uint64_t version = 2'000'000;
  SessionChat& kept = session().chat;
  static const auto memory = [&kept] {
    auto made = std::make_shared<SessionSaveMemory>();
    made->carried = kept.carried;
    made->render_cache = kept.render_cache;
    return made;
  }();
  SessionChat chat;  // the last copy is let go untimed
  for (auto _ : state) {
    state.PauseTiming();
    kept.turns.back().text = "Please look at module " + std::to_string(++version);
    kept.turn_revisions.back() = next_record_revision();
    chat = SessionChat{};
    chat.session_id = kept.session_id;
    chat.turns = kept.turns;
    chat.api_messages = kept.api_messages;
    chat.turn_revisions = kept.turn_revisions;
    chat.message_revisions = kept.message_revisions;
    chat.memory = memory;
    chat.last_turn_version = version;
    state.ResumeTiming();
    auto saved = save_chat_session(session().root, chat);
    if (!saved || *saved != SessionSaveOutcome::Written) {
      state.SkipWithError("the chat was not saved");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(session().text.size()));
}

// The first save after opening the chat in a new process: nothing of an
// earlier save is in memory, only what the load carried. (A copy of the
// file under a new id, so that no save of this process has seen it.) The
// chat is revised as the agent panel opens it, or left without revisions,
// as a caller that keeps none leaves it (each record is then compared with
// the loaded text by its key).
// The copy is written, then written again the plain way and timed: the
// median save is judged beside the median plain write of the same rounds.
void save_one_turn_changed_cold(benchmark::State& state, bool revised, const std::string& name) {
  static std::uint64_t version = 1'000'000;
  const fs::path original = session_file_path(session().root, session().id).value();
  SessionChat chat;  // each one is let go untimed, before the next load
  std::vector<double> plain, save;
  for (auto _ : state) {
    state.PauseTiming();
    chat = SessionChat{};
    const std::string id = new_uuid_v4();
    const fs::path copy = session_file_path(session().root, id).value();
    {
      std::string text = read_text_with_retry(original).value();
      text.replace(text.find(session().id), session().id.size(), id);
      // Renamed over a file of its size, as the save's own write is.
      const auto start_after = [&] {
        return private_store::replace_file(copy, text) ? std::chrono::steady_clock::now()
                                                        : std::chrono::steady_clock::time_point{};
      };
      const auto start = start_after();
      if (start == std::chrono::steady_clock::time_point{} || !write_plainly(copy, text)) {
        state.SkipWithError("the copy was not written");
        break;
      }
      plain.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    auto loaded = load_chat_session(session().root, id);
    if (!loaded) {
      state.SkipWithError("the session did not load");
      break;
    }
    if (revised) revise_loaded_records(*loaded);
    chat = std::move(loaded->chat);
    loaded.reset();
    chat.turns.back().text = "Please look at module " + std::to_string(++version);
    if (revised) chat.turn_revisions.back() = next_record_revision();
    chat.last_turn_version = version;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto saved = save_chat_session(session().root, chat);
    save.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    std::error_code ec;
    fs::remove(copy, ec);
    state.ResumeTiming();
    if (!saved || *saved != SessionSaveOutcome::Written) {
      state.SkipWithError("the chat was not saved");
      return;
    }
  }
  bench::record_time(name, median_of(save));
  bench::record_time("PlainWriteBeside" + name, median_of(plain));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(session().text.size()));
}

void BM_SaveOneTurnChangedCold(benchmark::State& state) { save_one_turn_changed_cold(state, true, "ColdSave"); }
void BM_SaveOneTurnChangedColdUnrevised(benchmark::State& state) {
  save_one_turn_changed_cold(state, false, "ColdSaveByKey");
}

BENCHMARK(BM_RawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSessionFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChatSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChatSessionCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneTurnChangedAfresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneTurnChangedCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneTurnChangedColdUnrevised)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndWritesInTurn)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  return mossvane::bench::run_with_ratios(
      argc, argv,
      {Ratio{"session load / raw nlohmann parse of the same text", "BM_LoadChatSession", "BM_RawParse", 0.3},
       Ratio{"save (one turn changed) / writing the same bytes", "SaveOneTurnChangedInTurn",
             "PlainWriteInTurn", 1.0},
       // The same two for the first load and save of a process, beside the
       // same references.
       Ratio{"cold session load / raw nlohmann parse", "BM_LoadChatSessionCold", "BM_RawParse", 0.3},
       Ratio{"cold save (first after load) / writing the same bytes", "ColdSave", "PlainWriteBesideColdSave",
             1.0},
       Ratio{"cold save, records compared by key / writing the same bytes", "ColdSaveByKey",
             "PlainWriteBesideColdSaveByKey", 1.0, false, false},
       Ratio{"save of a chat copied afresh / writing the same bytes", "BM_SaveOneTurnChangedAfresh",
             "PlainWriteInTurn", 1.0},
       // Where the save's time goes: the store's writer against the plain
       // write, and the save against the writer alone.
       Ratio{"the store's writer / writing the same bytes", "StoreWriterInTurn", "PlainWriteInTurn", 1.0,
             false, false},
       Ratio{"save (one turn changed) / the store's writer", "SaveOneTurnChangedInTurn", "StoreWriterInTurn",
             1.0, false, false}});
}

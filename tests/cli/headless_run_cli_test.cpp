// `mossvane-headless run` as a real program against the scripted model
// server: one JSON event per line on standard output, the exit status says
// how the run ended.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "brain/memory_use.hpp"
#include "memory/edges.hpp"
#include "memory_fixture.hpp"
#include "program_run.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace {

using mossvane::testing::ChatStream;
using mossvane::testing::ModelTurn;
using mossvane::testing::ProgramRun;
using mossvane::testing::ScriptedModelServer;

// Puts the `run` subcommand ahead of the given options, so a test lists only options. Pairs in
// `env` are handed to the launch as variables to set, which is how a test gives the program an API
// key without putting its value on the command line.
ProgramRun run_headless(std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> env = {}) {
  mossvane::ProcessLaunch launch;
  launch.program = mossvane::testing::headless_bin();
  // This has to come before `args` is moved into the launch. `{"--prompt", "hi"}` becomes `{"run",
  // "--prompt", "hi"}`.
  args.insert(args.begin(), "run");
  launch.args = std::move(args);
  launch.set_env = std::move(env);
  return mossvane::testing::run_program(launch);
}

// Parses every line by itself, so a stray line that is not JSON on standard output breaks the test
// that reads it. A newline at the very end adds no extra empty entry, because `std::getline`
// yields nothing after it.
std::vector<mossvane::Json> json_lines(const std::string& text) {
  std::vector<mossvane::Json> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(mossvane::Json::parse(line));
  return out;
}

// The reply is scripted as two pieces, and the key is named on the command line by its variable,
// not by its value. A run that ends with `EndTurn` exits with 0.
TEST(HeadlessRun, PrintsEventsAndExitsWithTheStop) {
  mossvane::testing::TempDir dir;
  ScriptedModelServer server;
  server.push(ChatStream().text("Hello ").text("there").finish("stop").done());
  const ProgramRun run =
      run_headless({"--workspace", dir.path().string(), "--base-url", server.chat_base_url(), "--api", "chat",
                    "--model", "scripted-model", "--prompt", "greet me", "--api-key-env", "MODEL_KEY"},
                   {{"MODEL_KEY", "sk-from-env"}});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = json_lines(run.out);
  // One `Text`, one `History` and one `End` make the least possible output. The check also keeps
  // `back()` and the `size() - 2` index below within the list.
  ASSERT_GE(lines.size(), 3u);
  std::string text;
  // The pieces are joined before comparing, so the test holds whether the program prints "Hello "
  // and "there" as two events or as one.
  for (const auto& l : lines) {
    if (l["type"] == "Text") text += l["data"].get<std::string>();
  }
  EXPECT_EQ(text, "Hello there");
  EXPECT_EQ(lines.back()["type"], "End");
  EXPECT_EQ(lines.back()["data"]["stop_reason"], "EndTurn") << lines.back().dump();
  // The history comes directly before the closing event, so a reader that stops at `End` has
  // already been given it.
  EXPECT_EQ(lines[lines.size() - 2]["type"], "History");
  ASSERT_EQ(server.requests().size(), 1u);
  // The header carries the value of `MODEL_KEY`, which shows that `--api-key-env` takes the name
  // of a variable and looks it up.
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-from-env");
}

// `--api` is left out here, and the request still has the `messages` array of the chat form.
TEST(HeadlessRun, TheModelGetsTheSystemPromptWithTheProjectGuide) {
  mossvane::testing::TempDir dir;
  // The guide must be in the workspace before the program starts, since the one request of this
  // run is expected to contain it.
  dir.write("AGENTS.md", "Always run the lantern check before committing.\n");
  ScriptedModelServer server;
  server.push(ChatStream().text("ok").finish("stop").done());
  const ProgramRun run =
      run_headless({"--workspace", dir.path().string(), "--base-url", server.chat_base_url(), "--model",
                    "scripted-model", "--prompt", "hi"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(server.requests().size(), 1u);
  const mossvane::Json body = server.requests()[0].json();
  // All system messages are joined, so the test does not depend on whether the guide and the
  // workspace path share one message. Content that is not a string is passed over before a string
  // is asked of it.
  std::string system;
  for (const auto& m : body["messages"]) {
    if (m["role"] == "system" && m["content"].is_string()) system += m["content"].get<std::string>();
  }
  EXPECT_NE(system.find("Always run the lantern check before committing."), std::string::npos) << system;
  EXPECT_NE(system.find(dir.path().string()), std::string::npos);  // the workspace the run acts in
  // The recalled memories are reported like a window's run.
  const auto lines = json_lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front()["type"], "Recalled");
}

// Checks both what one run records about the memories it recalled and the order of writing. The
// order is read back from the stored times: edge time <= recall stamp <= use event time.
TEST(HeadlessRun, TheBriefsMemoryUseIsFiledAfterThePromptIsBuilt) {
  mossvane::testing::TempDir dir;
  // Both memories share words with the prompt below (lantern, check, fixtures), so both are
  // expected in the brief. With just one recalled there would be no pair to link with an edge.
  ASSERT_TRUE(mossvane::save_project_memories(
      dir.path(),
      {mossvane::testing::memory("mem_lantern", "Run the lantern check before committing lantern changes."),
       mossvane::testing::memory("mem_fixtures",
                                 "The lantern check needs the lantern fixtures installed.")}));
  ScriptedModelServer server;
  server.push(ChatStream().text("ok").finish("stop").done());
  const ProgramRun run =
      run_headless({"--workspace", dir.path().string(), "--base-url", server.chat_base_url(), "--model",
                    "scripted-model", "--prompt", "how do I run the lantern check with its fixtures"});
  ASSERT_EQ(run.status, 0) << run.err;

  // The brief's use, as the worker filed it: edges, then stamps, then the
  // use log, each no later than the next.
  const auto events = mossvane::load_memory_use_events(dir.path());
  // One run files one event that holds both ids, not one event for each memory.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, mossvane::MemoryUseKind::Surfaced);
  EXPECT_EQ(events[0].source, "prompt-brief");
  const std::vector<std::string>& ids = events[0].memory_ids;
  // Must stop the test when it fails, because `ids[0]` and `ids[1]` are read further down.
  ASSERT_EQ(ids.size(), 2u);
  const auto memories = mossvane::load_project_memories_or_empty(dir.path());
  for (const mossvane::MemoryRecord& m : memories) {
    // The count goes up once for the run, so a second stamping of the same brief would show here
    // as 2.
    EXPECT_EQ(m.recall_count, 1u) << m.id;
    EXPECT_FALSE(m.last_recalled_at.empty()) << m.id;
    // Equal times are allowed, as two writes may fall on the same clock reading.
    EXPECT_LE(m.last_recalled_at, events[0].at) << m.id;
  }
  std::vector<mossvane::Edge> edges = mossvane::load_memory_edges(dir.path());
  // Edges of other relations are dropped first, so the count below speaks only of the links
  // between memories recalled together.
  std::erase_if(edges,
                [](const mossvane::Edge& e) { return e.relation != mossvane::EdgeRelation::RelatedTo; });
  // Two recalled memories form a single pair, so one edge is expected, and it runs from the first
  // id in the event to the second.
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].from, ids[0]);
  EXPECT_EQ(edges[0].to, ids[1]);
  // Closes the chain of times: the edge is no later than either stamp, and the loop above showed
  // each stamp to be no later than the event.
  for (const mossvane::MemoryRecord& m : memories) EXPECT_LE(edges[0].reinforced_at, m.last_recalled_at);
}

// A refused request shows up in three places: an `Error` event on standard output, a stop line on
// standard error that carries the HTTP number, and exit status 5. A script can thus tell it from a
// usage error, which exits with 2.
TEST(HeadlessRun, HttpErrorsExitWithTheirStatus) {
  mossvane::testing::TempDir dir;
  ScriptedModelServer server;
  server.push(ModelTurn::error(401, R"({"error":"bad key"})"));
  const ProgramRun run = run_headless({"--workspace", dir.path().string(), "--base-url",
                                       server.chat_base_url(), "--model", "m", "--prompt", "hi"});
  EXPECT_EQ(run.status, 5) << run.err;
  const auto lines = json_lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 3]["type"], "Error");
  EXPECT_NE(run.err.find("stop: http-401"), std::string::npos);
}

// The (role, content) pairs of a Chat Completions request, system messages
// left out.
std::vector<std::pair<std::string, std::string>> sent_conversation(const mossvane::Json& body) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : body["messages"]) {
    // System messages hold the prompt built for the workspace, which would make an exact
    // comparison of the conversation impossible.
    if (m["role"] == "system") continue;
    // A message whose content is not a string still gets a pair, with empty text, so it shows up
    // as a difference in the comparison and is not silently lost.
    out.emplace_back(m["role"].get<std::string>(),
                     m["content"].is_string() ? m["content"].get<std::string>() : "");
  }
  return out;
}

// Three runs share one workspace and one server: the first creates a session, the second resumes
// it, and the third uses another id. The session file on disk is the only thing given to the
// second run that links it to the first.
TEST(HeadlessRun, SessionIsSavedAndResumedUnderItsId) {
  mossvane::testing::TempDir dir;
  ScriptedModelServer server;
  const std::string id = "0b7e5a9c-1d2e-4f30-8a41-5b6c7d8e9f00";
  // Captures the folder and server by reference, so every call works on the same saved sessions.
  // Each call makes one request, so a scripted reply must be pushed before it.
  auto run_in_session = [&](const std::string& session, const std::string& prompt) {
    return run_headless({"--workspace", dir.path().string(), "--base-url", server.chat_base_url(), "--model",
                         "scripted-model", "--prompt", prompt, "--session", session});
  };

  server.push(ChatStream().text("The lantern is blue.").finish("stop").done());
  const ProgramRun first = run_in_session(id, "What colour is the lantern?");
  ASSERT_EQ(first.status, 0) << first.err;
  const std::filesystem::path file = dir.path() / ".mossvane" / "sessions" / (id + ".json");
  ASSERT_TRUE(std::filesystem::is_regular_file(file)) << first.err;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask strips the file type bits that `st_mode` also holds. What is left must be read and
  // write for the owner alone, since the file contains the conversation.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const mossvane::Json saved = mossvane::Json::parse(dir.read(".mossvane/sessions/" + id + ".json"));
  EXPECT_EQ(saved["id"], id);
  EXPECT_EQ(saved["firstUserPrompt"], "What colour is the lantern?");
  // Stops the test before the turns are indexed if the count is wrong, and prints the whole file.
  ASSERT_EQ(saved["turns"].size(), 2u) << saved.dump(2);
  EXPECT_EQ(saved["turns"][0]["role"], "user");
  // The watermark equals the number of API messages that existed before the turn. It is 0 for the
  // first prompt; that run leaves two messages, so the second prompt, checked below, has 2.
  EXPECT_EQ(saved["turns"][0]["history_watermark"], 0);
  EXPECT_EQ(saved["turns"][1]["role"], "assistant");
  EXPECT_EQ(saved["turns"][1]["text"], "The lantern is blue.");
  // The user message and the reply account for both entries, so the system prompt is not saved
  // with them.
  EXPECT_EQ(saved["apiMessages"].size(), 2u) << saved.dump(2);

  // The same id continues the conversation: the model sees the earlier turn.
  server.push(ChatStream().text("It was blue.").finish("stop").done());
  const ProgramRun second = run_in_session(id, "And what did you say?");
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_EQ(server.requests().size(), 2u);
  using Sent = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sent_conversation(server.requests()[0].json()), (Sent{{"user", "What colour is the lantern?"}}));
  // The earlier question and answer are sent again in their order, ahead of the new prompt.
  EXPECT_EQ(sent_conversation(server.requests()[1].json()), (Sent{{"user", "What colour is the lantern?"},
                                                                  {"assistant", "The lantern is blue."},
                                                                  {"user", "And what did you say?"}}));
  const mossvane::Json resumed = mossvane::Json::parse(dir.read(".mossvane/sessions/" + id + ".json"));
  // `saved` was read before the second run, so this shows that resuming keeps the creation time
  // when it rewrites the file. The first prompt is kept the same way.
  EXPECT_EQ(resumed["createdAt"], saved["createdAt"]);
  EXPECT_EQ(resumed["firstUserPrompt"], "What colour is the lantern?");
  ASSERT_EQ(resumed["turns"].size(), 4u) << resumed.dump(2);
  EXPECT_EQ(resumed["turns"][2]["text"], "And what did you say?");
  EXPECT_EQ(resumed["turns"][2]["history_watermark"], 2);
  EXPECT_EQ(resumed["turns"][3]["text"], "It was blue.");
  EXPECT_EQ(resumed["apiMessages"].size(), 4u);

  // Another id is another conversation.
  server.push(ChatStream().text("Hello.").finish("stop").done());
  // Eight hex digits are accepted as an id, so it need not have the long form used above.
  ASSERT_EQ(run_in_session("abcdef01", "hi").status, 0);
  ASSERT_EQ(server.requests().size(), 3u);
  // The first conversation is still saved in this workspace, so its absence here shows that
  // sessions are looked up by id, not by folder.
  EXPECT_EQ(sent_conversation(server.requests()[2].json()), (Sent{{"user", "hi"}}));
}

// A damaged session must neither stop the run nor be overwritten. The program moves it aside, says
// so in its first event, and starts anew under the same id.
TEST(HeadlessRun, ASessionThatCannotBeReadIsSaidToBeSoAndKept) {
  mossvane::testing::TempDir dir;
  ScriptedModelServer server;
  const std::string id = "0b7e5a9c-1d2e-4f30-8a41-5b6c7d8e9f01";
  const std::string sessions = ".mossvane/sessions/";
  struct Row {
    const char* what;
    std::string text;  // the session file; empty: a FIFO
    std::string reason;
  };
  // The byte 0xff cannot occur in UTF-8. The second text opens 100,000 arrays and closes none, so
  // the depth limit has to end the parse. Opening a pipe for reading waits until a writer comes,
  // and none does here, so the program has to look at the file type before opening it.
  const std::vector<Row> rows = {
      {"one invalid UTF-8 byte", std::string(R"({"id":")") + id + "\",\"turns\":[\"\xff\"]}", "invalid UTF-8"},
      {"nested too deep", std::string(100'000, '['), "recursion limit exceeded"},
      {"a pipe", "", "not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row ends with a fresh session file at this same path and a `.bad` file beside it. Left
    // in place, they would make `mkfifo` fail and could pass for the next row's result.
    std::filesystem::remove_all(dir.path() / ".mossvane");
    const std::filesystem::path file = dir.path() / ".mossvane" / "sessions" / (id + ".json");
    if (row.text.empty()) {
      // `mkfifo` does not create missing parent folders, and the line above has just removed them.
      std::filesystem::create_directories(file.parent_path());
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      dir.write(sessions + id + ".json", row.text);
    }
    server.push(ChatStream().text("Hello.").finish("stop").done());
    const ProgramRun run = run_headless({"--workspace", dir.path().string(), "--base-url", server.chat_base_url(),
                                         "--model", "scripted-model", "--prompt", "hi", "--session", id});
    // An unreadable session is reported but does not count as a failure of the run.
    EXPECT_EQ(run.status, 0) << run.err;
    const auto events = json_lines(run.out);
    ASSERT_FALSE(events.empty()) << run.out;
    const std::string kept = file.string() + ".bad";
    // The notice has to be the first event, ahead of anything from the model, and is searched as
    // dumped text, so the test does not fix its JSON layout.
    const std::string notice = events.front().dump();
    EXPECT_NE(notice.find("Notice"), std::string::npos) << notice;
    EXPECT_NE(notice.find("The saved conversation " + id + " could not be read ("), std::string::npos) << notice;
    EXPECT_NE(notice.find(row.reason), std::string::npos) << notice;
    EXPECT_NE(notice.find("it was kept as " + kept + ". A new conversation was started."), std::string::npos)
        << notice;
    // What could not be read is where the notice says, as it was.
    if (row.text.empty()) {
      // Still being a pipe shows that the entry itself was renamed; its contents were not read and
      // copied.
      EXPECT_TRUE(std::filesystem::is_fifo(kept));
    } else {
      EXPECT_EQ(dir.read(sessions + id + ".json.bad"), row.text);
    }
    // The new conversation is saved under the original name, so the next run with this id can
    // resume it.
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
  }
}

// The id becomes part of a file name, so its form is checked before it is used. Joined to the
// sessions folder, `../../outside` would lead to `outside.json` in the workspace itself.
TEST(HeadlessRun, SessionIdThatIsNotOneIsRefused) {
  mossvane::testing::TempDir dir;
  ScriptedModelServer server;
  for (const char* bad : {"../../outside", "abc", "notahexid", ""}) {
    const ProgramRun run =
        run_headless({"--workspace", dir.path().string(), "--base-url", server.chat_base_url(), "--model",
                      "m", "--prompt", "hi", "--session", bad});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("--session needs a session id"), std::string::npos) << run.err;
  }
  // No reply was scripted either. The refusal comes before the model is contacted and before the
  // sessions folder is created.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".mossvane" / "sessions"));
}

// The first call names no workspace. The second passes the options that other tests run with, but
// an `--api` value that is not known. Status 2, not the 5 of a failed request, shows that it ended
// on its arguments.
TEST(HeadlessRun, UsageErrors) {
  EXPECT_EQ(run_headless({"--prompt", "hi"}).status, 2);
  mossvane::testing::TempDir dir;
  EXPECT_EQ(run_headless({"--workspace", dir.path().string(), "--prompt", "hi", "--base-url",
                          "http://127.0.0.1:9/v1", "--api", "grpc", "--model", "m"})
                .status,
            2);
}

}  // namespace

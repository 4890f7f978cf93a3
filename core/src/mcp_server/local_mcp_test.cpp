/*
 * Exercises the MCP request dispatcher from the outside: JSON requests go in, and the replies are
 * compared either as whole serialized strings or by picked members. Tests of protocol handling can
 * pass no workspace at all, while tests that run tools create their own temporary directory, so
 * stored memories and skills do not leak between them. Within one test the calls build on each
 * other, since what MemoryRemember stores is what later list, recall and search calls return. Some
 * checks go past the replies and read the memory store or the live activity registry directly.
 */
#include "mcp_server/local_mcp.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "memory/brain_activity.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Wraps a tool call in a full JSON-RPC envelope. The id is fixed at 1, which is why the expected
// replies built through this helper carry "id":1. The arguments may be any JSON value, not just an
// object, so malformed shapes can be sent too.
Json call(const std::filesystem::path& root, std::string_view name, Json arguments) {
  Json request = Json::object();
  request["jsonrpc"] = "2.0";
  request["id"] = 1;
  request["method"] = "tools/call";
  Json params = Json::object();
  params["name"] = name;
  params["arguments"] = std::move(arguments);
  request["params"] = std::move(params);
  return dispatch_mcp_request(root, request);
}

// The checked at() calls throw when a member is absent, so an error reply fails the test instead
// of passing as an empty text.
std::string result_text(const Json& reply) { return reply.at("result").at("content").at(0).at("text"); }

TEST(LocalMcpDispatch, InitializeIgnoresTheClientsVersion) {
  const Json reply = dispatch_mcp_request(
      std::nullopt,
      Json::parse(
          R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})"));
  // Comparing the serialized reply pins the member order as well as the values. The client asked
  // for 2099-01-01 and still gets 2024-11-05.
  EXPECT_EQ(
      reply.dump(),
      R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05","serverInfo":{"name":"mossvane",)"
      R"("version":"0.2.10"},"capabilities":{"tools":{}}}})");
}

TEST(LocalMcpDispatch, MethodTable) {
  struct Case {
    const char* request;
    const char* reply;
  };
  // The id is echoed with its JSON type intact, be it a string, an object or a number, and becomes
  // null when the request is an array, a bare string or has no id. Method names are
  // case-sensitive, and a missing "jsonrpc" member is tolerated. In the last case the absent
  // workspace is reported before the unknown tool name "Nothing".
  const Case cases[] = {
      {R"([{"jsonrpc":"2.0","id":1,"method":"initialize"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"("initialize")",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"id":"7","method":"Tools/List"})",
       R"({"jsonrpc":"2.0","id":"7","error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"id":{"a":1},"method":7})",
       R"({"jsonrpc":"2.0","id":{"a":1},"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"id":7,"method":"tools/call","params":{"name":"Nothing"}})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32603,"message":"No workspace open."}})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dispatch_mcp_request(std::nullopt, Json::parse(c.request)).dump(), c.reply);
}

TEST(LocalMcpDispatch, ToolCallShapes) {
  testing::TempDir ws;
  // Without params the tool name counts as empty, so the message ends right after the colon and
  // space.
  EXPECT_EQ(dispatch_mcp_request(ws.path(), Json::parse(R"({"id":2,"method":"tools/call"})")).dump(),
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":"Unknown tool: "}})");
  EXPECT_EQ(call(ws.path(), "memoryrecall", Json::object()).dump(),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"Unknown tool: memoryrecall"}})");
  EXPECT_EQ(call(ws.path(), "MemoryRemember", Json::object()).at("error").at("message"),
            "Memory text must not be empty.");
  // A string where an object belongs: the tool sees no members.
  EXPECT_EQ(call(ws.path(), "MemoryRemember", "text").at("error").at("message"),
            "Memory text must not be empty.");
  // With no skills the reply is still a success holding one empty text item, unlike MemoryList,
  // which answers "No memories."
  const Json empty = call(ws.path(), "SkillsList", Json::object());
  EXPECT_EQ(empty.dump(), R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":""}]}})");
}

TEST(LocalMcpCatalogue, SixteenToolsInOrder) {
  const Json tools = local_mcp_tool_catalogue();
  ASSERT_EQ(tools.size(), 16u);
  EXPECT_EQ(tools.front().at("name"), "mossvane_prepare");
  EXPECT_EQ(tools.back().at("name"), "git_status");
  // Building the catalogue twice must give equal results, including the order of the tools.
  EXPECT_EQ(tools, local_mcp_tool_catalogue());
  for (const Json& tool : tools) {
    const std::string name = tool.at("name");
    if (name == "MemoryList" || name == "SkillsList" || name == "git_status") {
      // Tools without arguments still publish an object schema with empty properties.
      EXPECT_EQ(tool.at("inputSchema").dump(), R"({"type":"object","properties":{}})") << name;
    }
    if (name == "MissionTodos") {
      EXPECT_EQ(tool.at("inputSchema").at("properties").at("todos").at("items").at("required").dump(),
                R"(["text"])");
    }
    if (name == "Verify") {
      EXPECT_EQ(tool.at("inputSchema").at("properties").at("mode").dump(),
                R"({"type":"string","enum":["run","register"],"default":"run"})");
    }
  }
}

TEST(LocalMcpTools, MemoryKindsByExactName) {
  EXPECT_EQ(memory_kind_from_name("open-question"), MemoryKind::OpenQuestion);
  EXPECT_EQ(memory_kind_from_name("warning"), MemoryKind::Warning);
  // The lookup neither trims nor folds case and has no default. Falling back to Fact for an
  // unknown kind happens in MemoryRemember, not here.
  for (const char* other : {"", "Warning", " fact", "Note"})
    EXPECT_EQ(memory_kind_from_name(other), std::nullopt);
}

TEST(LocalMcpTools, ThePrepareToolAnswersToItsFormerNameToo) {
  testing::TempDir ws;
  const Json args = Json::parse(R"({"query":"add a test"})");
  const std::string now = result_text(call(ws.path(), "mossvane_prepare", args));
  EXPECT_FALSE(now.empty());
  EXPECT_EQ(result_text(call(ws.path(), "fernvale_prepare", args)), now);
}

TEST(LocalMcpTools, RememberListRecallAndSearch) {
  testing::TempDir ws;
  EXPECT_EQ(result_text(call(ws.path(), "MemoryList", Json::object())), "No memories.");
  const Json stored = call(ws.path(), "MemoryRemember",
                           Json::parse(R"({"text":"uses pnpm","kind":"warning","tags":["build",3,"ci"]})"));
  // The store is read directly because the reply must quote the generated id, which the test
  // cannot know beforehand.
  const auto memories = load_project_memories_or_empty(ws.path());
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(result_text(stored), "Stored memory " + memories[0].id + ".");
  EXPECT_EQ(memories[0].kind, MemoryKind::Warning);
  // The number 3 among the tags is dropped without failing the call, and the remaining strings
  // keep their order.
  EXPECT_EQ(memories[0].tags, (std::vector<std::string>{"build", "ci"}));
  ASSERT_TRUE(call(ws.path(), "MemoryRemember", Json::parse(R"({"text":"a note kind","kind":"Note"})"))
                  .contains("result"));
  // New memories are appended, so back() is the one just stored. Its unknown kind "Note" was
  // accepted and became Fact.
  EXPECT_EQ(load_project_memories_or_empty(ws.path()).back().kind, MemoryKind::Fact);
  // Memories are listed oldest first, joined by newlines with none at the end.
  EXPECT_EQ(result_text(call(ws.path(), "MemoryList", Json::object())),
            "- [warning] " + memories[0].summary + "\n- [fact] " +
                load_project_memories_or_empty(ws.path()).back().summary);
  EXPECT_EQ(result_text(call(ws.path(), "MemoryRecall", Json::parse(R"({"query":"zebra"})"))),
            "No matching memories.");
  // Recall ranks by informative words (short ones like "pnpm" carry none).
  ASSERT_TRUE(
      call(ws.path(), "MemoryRemember", Json::parse(R"({"text":"builds run through ninja","kind":"fact"})"))
          .contains("result"));
  // "builds" also meets the other memory's tag "build", ranked below.
  EXPECT_EQ(result_text(call(ws.path(), "MemoryRecall", Json::parse(R"({"query":"ninja builds"})"))),
            "- [fact] builds run through ninja\n- [warning] uses pnpm");
  // Search ignores case and does find the short word that recall gives no weight; each hit is
  // prefixed with its source and kind.
  EXPECT_EQ(result_text(call(ws.path(), "BrainSearch", Json::parse(R"({"query":"PNPM"})"))),
            "- [memory/warning] uses pnpm");
  EXPECT_EQ(result_text(call(ws.path(), "BrainSearch", Json::parse(R"({"query":"zebra"})"))),
            "No substrate content matching \"zebra\".");
}

// The ids of the memories the workspace's live activity shows with `label`.
std::vector<std::string> activity_ids(const std::filesystem::path& root, const std::string& label) {
  BrainActivityRegistry& registry = brain_activity_registry();
  // The lock must cover the whole walk over the queue, because the entry belongs to the shared
  // registry. The ids are collected into a separate vector that remains usable after the lock is
  // released.
  std::lock_guard lock(registry.mutex);
  std::vector<std::string> ids;
  for (const ActivityEvent& event : activity_entry(registry, activity_workspace_key(root)).queue) {
    if (event.label != label) continue;
    for (const ActivityItem& item : event.items) ids.push_back(item.memory_id);
  }
  return ids;
}

TEST(LocalMcpTools, RememberShowsInTheLiveActivityExceptHandoffs) {
  testing::TempDir ws;
  ASSERT_TRUE(call(ws.path(), "MemoryRemember", Json::parse(R"({"text":"a warning","kind":"warning"})"))
                  .contains("result"));
  ASSERT_TRUE(call(ws.path(), "MemoryRemember", Json::parse(R"({"text":"a handoff","kind":"handoff"})"))
                  .contains("result"));
  const auto memories = load_project_memories_or_empty(ws.path());
  ASSERT_EQ(memories.size(), 2u);
  EXPECT_EQ(memories[1].kind, MemoryKind::Handoff);
  // Both memories are in the store, but only the warning's id appears under the "mcp" label.
  EXPECT_EQ(activity_ids(ws.path(), "mcp"), std::vector<std::string>{memories[0].id});
}

TEST(LocalMcpTools, BrainSearchLimits) {
  testing::TempDir ws;
  // Sixty matches exceed the largest result count expected below, so a limit and not a shortage of
  // data decides each count.
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(
        call(ws.path(), "MemoryRemember", Json::parse(fmt::format(R"({{"text":"needle number {}"}})", i)))
            .contains("result"));
  // The limit is spliced in as raw JSON, so "\"7\"" arrives as a string and "5.5" as a fraction.
  // Hits are counted as newlines plus one, which means any single-line text, even an empty one,
  // counts as 1.
  auto lines = [&](const char* limit) {
    const std::string text = result_text(call(
        ws.path(), "BrainSearch", Json::parse(fmt::format(R"({{"query":"needle","limit":{}}})", limit))));
    return std::count(text.begin(), text.end(), '\n') + 1;
  };
  EXPECT_EQ(lines("0"), 1);
  // Large limits are capped: 500 returns 50 of the 60 matches. A fraction, a string or a negative
  // number is not rounded or converted but replaced by the default of 12, while a plain 5 is used
  // as given.
  EXPECT_EQ(lines("500"), 50);
  EXPECT_EQ(lines("5.5"), 12);
  EXPECT_EQ(lines("\"7\""), 12);
  EXPECT_EQ(lines("-3"), 12);
  EXPECT_EQ(lines("5"), 5);
}

TEST(LocalMcpTools, SkillReadAndGitStatusOutsideARepository) {
  testing::TempDir ws;
  // The directory is "ship" but the front matter says "Ship", and the listing shows the latter.
  ws.write(".mossvane/skills/ship/SKILL.md",
           "---\nname: Ship\ndescription: How to ship\n---\nRun the release.\n");
  EXPECT_EQ(result_text(call(ws.path(), "SkillsList", Json::object())), "- Ship — How to ship");
  const Json missing = call(ws.path(), "SkillRead", Json::parse(R"({"name":"Nope"})"));
  EXPECT_EQ(missing.at("error").at("message"),
            "No skill named \"Nope\". Call SkillsList to see the available skills.");
  const std::string read = result_text(call(ws.path(), "SkillRead", Json::parse(R"({"name":"Ship"})")));
  // rfind with position 0 is a prefix test: the reply must open with the skill's name as a
  // heading, followed by a blank line.
  EXPECT_EQ(read.rfind("# Ship\n\n", 0), 0u) << read;
  EXPECT_NE(read.find("Run the release."), std::string::npos);
  // No repository is set up in the temporary directory, and the tool must still answer with
  // something other than a JSON-RPC error.
  EXPECT_FALSE(call(ws.path(), "git_status", Json::object()).contains("error"));
}

}  // namespace
}  // namespace mossvane

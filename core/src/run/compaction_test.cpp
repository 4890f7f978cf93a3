/*
 * Tests context compaction on made-up conversations, from single steps such as clearing tool
 * results up to whole maybe_compact runs. Small builders make messages whose text reveals their
 * original position, so a test can tell what was kept, cut or replaced after indexes shift. Tests
 * that may write history use a temporary folder and inspect the real files, modes and links. The
 * randomised test near the end ties the steps together: whatever path compaction takes, the
 * conversation must stay well formed and a followed message must keep its identity.
 */
#include "run/compaction.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "temp_dir.hpp"
#include "tools/context.hpp"
#include "tools/files/reading_tools.hpp"

namespace mossvane {
namespace {

namespace am = api_message;

ApiMessage user(std::string text) { return am::User{std::move(text)}; }
ApiMessage tool(std::string id, std::string text) { return am::Tool{std::move(id), std::move(text)}; }
// An assistant message with one call per id and no text. The tool name and arguments are fixed
// because only the ids pair calls with results; the transcript test expects exactly this name and
// argument text.
ApiMessage calls(std::vector<std::string> ids) {
  am::Assistant a;
  for (auto& id : ids) a.tool_calls.push_back(ApiToolCall{id, "Read", R"({"path":"a.txt"})", std::nullopt});
  return a;
}

// Builds n messages in total: the system message at index 0, then users whose text starts with
// their own index. Message 25 of numbered_users(30, 200) starts with "25x", which lets a test
// recognise it after compaction has moved it.
std::vector<ApiMessage> numbered_users(std::size_t n, std::size_t chars) {
  std::vector<ApiMessage> out{am::System{"system"}};
  for (std::size_t i = 1; i < n; ++i) out.push_back(user(std::to_string(i) + std::string(chars, 'x')));
  return out;
}

// A mission's two folders: the operator's project (the brain root) and the
// worktree its tools act in.
struct ProjectAndWorktree {
  // Declared first because members are initialised in declaration order and both paths below are
  // built from dir.path().
  testing::TempDir dir;
  std::filesystem::path brain_root = dir.path() / "project";
  std::filesystem::path worktree = dir.path() / "worktree";
  ProjectAndWorktree() {
    std::filesystem::create_directories(brain_root);
    std::filesystem::create_directories(worktree);
  }
};

TEST(Compaction, BudgetAndSmallConversations) {
  // (100000 − 40000) × 0.6 = 36000.
  EXPECT_EQ(compaction_budget(100000, 40000), 36000u);
  // A reserve larger than the window must give 0; a plain unsigned subtraction would wrap to a
  // huge budget and compaction would not start.
  EXPECT_EQ(compaction_budget(1000, 40000), 0u);
  testing::TempDir dir;
  // Ten messages: only old tool results could be cleared; nothing else moves.
  auto messages = numbered_users(10, 5000);
  // About 45,000 characters are roughly 11,250 tokens, far over the budget of 600, so the estimate
  // does not stop the work here. The range does: it runs from 2 to 10 − 8 = 2 and is empty. The
  // options are given by position: workspace root, brain root (empty, so the workspace is used),
  // summariser (none).
  EXPECT_EQ(maybe_compact(messages, 1000, 0, {dir.path(), {}, {}}), 0u);
  EXPECT_EQ(messages.size(), 10u);
  // A run that takes no step must not leave a history folder behind either.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".mossvane" / "cache" / "compaction-history"));
  EXPECT_EQ(maybe_compact(messages, 0, 0, {dir.path(), {}, {}}), 0u);
}

// The pairs start at index 2, so results sit at 3, 5, 7 and so on up to 15. With seven results and
// six kept, just the one at index 3 is cleared, and its stub reports the 300 characters it
// replaced.
TEST(Compaction, ClearsAllButTheLastSixToolResultsOnce) {
  std::vector<ApiMessage> messages{am::System{"s"}, user("go")};
  for (int i = 0; i < 7; ++i) {
    const std::string id = "c" + std::to_string(i);
    messages.push_back(calls({id}));
    messages.push_back(tool(id, std::string(300, 'r')));
  }
  EXPECT_EQ(clear_old_tool_results(messages), 1u);
  EXPECT_EQ(
      std::get<am::Tool>(messages[3].value).content,
      "[tool result cleared to save context — 300 chars; full output is in the operator transcript, durable "
      "facts are in the brain]");
  // The stub left by the first pass must not count as a result to clear, or each later compaction
  // would report a step without saving anything.
  EXPECT_EQ(clear_old_tool_results(messages), 0u);
}

TEST(Compaction, CutsTextsWritesHistoryAndAddsTheNoticeOnce) {
  testing::TempDir dir;
  // About 58,000 characters make some 14,500 tokens against a budget of 12,000 × 0.6 = 7,200.
  // Without a summariser the run has to cut texts.
  auto messages = numbered_users(30, 2000);
  const std::size_t steps = maybe_compact(messages, 12'000, 0, {dir.path(), {}, {}});
  EXPECT_GT(steps, 0u);
  const auto& last = std::get<am::User>(messages.back().value).text;
  EXPECT_TRUE(last.starts_with(kCompactionNotice));
  // The notice puts the history path between backticks; the text between the first pair is the
  // path, relative because the history lies inside the workspace.
  const std::size_t at = last.find('`');
  ASSERT_NE(at, std::string::npos);
  const std::string rel = last.substr(at + 1, last.find('`', at + 1) - at - 1);
  EXPECT_TRUE(rel.starts_with(".mossvane/cache/compaction-history/compact-")) << rel;
  std::ifstream in(dir.path() / rel);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(text.str().starts_with("# Compacted conversation history\n\n"));
  // Entries are numbered from the start of the compacted range, not of the conversation: entry 0
  // is message 2, the first one after the system message and the first user message.
  EXPECT_NE(text.str().find("## [0] system/user\n2xxx"), std::string::npos);
  EXPECT_TRUE(std::get<am::User>(messages[2].value).text.ends_with(kElidedTextSuffix));
  // A second compaction neither cuts the cut texts again nor adds a notice.
  const std::size_t before = messages.size();
  maybe_compact(messages, 12'000, 0, {dir.path(), {}, {}});
  std::size_t notices = 0;
  for (const auto& m : messages) {
    if (auto* u = m.get_if<am::User>(); u != nullptr && u->text.starts_with(kCompactionNotice)) ++notices;
  }
  EXPECT_EQ(notices, 1u);
  EXPECT_LE(messages.size(), before);
}

// A mission run's tools act in a worktree, but the history is product state:
// it goes under the operator's project, private, and the notice names it by
// a path the model can use.
TEST(Compaction, HistoryGoesPrivatelyUnderTheBrainRoot) {
  const ProjectAndWorktree dirs;
  const auto& brain_root = dirs.brain_root;
  const auto& worktree = dirs.worktree;
  const auto shown = write_compaction_history(brain_root, worktree, numbered_users(30, 20));
  ASSERT_TRUE(shown.has_value());
  const std::filesystem::path path(*shown);
  // The project folder is not inside the worktree, so no relative path can be shown and the
  // absolute one is returned.
  ASSERT_TRUE(path.is_absolute()) << *shown;
  EXPECT_EQ(path.parent_path(), brain_root / ".mossvane" / "cache" / "compaction-history");
  EXPECT_FALSE(std::filesystem::exists(worktree / ".mossvane"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const char* folder : {".mossvane", ".mossvane/cache", ".mossvane/cache/compaction-history"}) {
    // Each level is checked by itself, since a private leaf folder under an open parent would not
    // meet the rule for the whole chain.
    ASSERT_EQ(::stat((brain_root / folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  // Without a brain root the history stays in the workspace, shown relative.
  const auto own = write_compaction_history({}, worktree, numbered_users(30, 20));
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(own->starts_with(".mossvane/cache/compaction-history/compact-")) << *own;
}

// The notice sends the model to a tool that can open the file: Read stops at
// the worktree, so a history kept under the project is named for
// ReadExternal, which then reads it.
TEST(Compaction, NoticeNamesAToolThatReachesTheHistory) {
  const ProjectAndWorktree dirs;
  const auto& brain_root = dirs.brain_root;
  const auto& worktree = dirs.worktree;
  const auto shown = write_compaction_history(brain_root, worktree, numbered_users(30, 20));
  ASSERT_TRUE(shown.has_value());
  std::vector<ApiMessage> messages;
  // Starting from an empty conversation shows that the notice can be a message of its own and
  // needs no existing user message to attach to.
  add_compaction_notice(messages, shown);
  ASSERT_EQ(messages.size(), 1u);
  const std::string notice = std::get<api_message::User>(messages[0].value).text;
  // The search includes "that file" and the full tool name, because "Read" alone would match both
  // wordings.
  EXPECT_NE(notice.find("ReadExternal that file"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("Grep/Read"), std::string::npos);

  const ToolContext context = headless_tool_context(worktree, kSandboxAdvisory);
  EXPECT_FALSE(read_tool(Json{{"file_path", *shown}}, context).ok);
  const ToolResult read = read_external_tool(Json{{"file_path", *shown}}, context);
  EXPECT_TRUE(read.ok) << read.text;
  EXPECT_NE(read.text.find("Compacted conversation history"), std::string::npos);

  std::vector<ApiMessage> in_workspace;
  // Here the history stays in the worktree and is shown as a relative path, so the notice may name
  // the ordinary tools.
  add_compaction_notice(in_workspace, write_compaction_history({}, worktree, numbered_users(30, 20)));
  EXPECT_NE(std::get<api_message::User>(in_workspace.at(0).value).text.find("Grep/Read that file"),
            std::string::npos);
}

TEST(Compaction, HistoryRefusesLinkedStateFolders) {
  // One round per level: the parents are real folders and just the tested level is a link, so each
  // of the three checks has to work without help from the others.
  for (const char* linked : {".mossvane", ".mossvane/cache", ".mossvane/cache/compaction-history"}) {
    testing::TempDir dir;
    const auto elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // A mode different from the private 0700 is set first, so the check at the end of the round
    // can show that no permission change went through the link.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    const auto project = dir.path() / "project";
    std::filesystem::create_directories((project / linked).parent_path());
    std::filesystem::create_directory_symlink(elsewhere, project / linked);
    EXPECT_FALSE(write_compaction_history(project, project, numbered_users(30, 20)).has_value()) << linked;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << linked;
    struct stat st {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << linked;
  }
}

TEST(Compaction, SummaryReplacesTheMiddleAndFollowsAnchors) {
  testing::TempDir dir;
  auto messages = numbered_users(30, 200);
  // One anchor before the compacted range [2, 22), one after it and one inside. The first must
  // stay at 1, the last must become none, and the tail must move: replacing 20 messages by one
  // summary takes 25 to 6.
  std::optional<std::size_t> head = 1, tail = 25, middle = 10;
  std::string asked;
  ConversationSummariser summariser = [&](std::string_view system,
                                          std::string_view text) -> Result<std::string> {
    EXPECT_EQ(system, kSummariserSystemPrompt);
    asked = std::string(text);
    return std::string("  we decided things  ");
  };
  const std::size_t steps =
      maybe_compact(messages, 1000, 0, {dir.path(), {}, summariser, {&head, &tail, &middle}});
  EXPECT_GE(steps, 1u);
  // The transcript starts with message 2, so the system message and the first user message are not
  // sent to the summariser.
  EXPECT_TRUE(asked.starts_with("system/user: 2x"));
  // The blanks around the reply are trimmed before the prefix is put in front of it.
  EXPECT_EQ(std::get<am::User>(messages[2].value).text,
            "[compact summary of earlier turns]\nwe decided things");
  EXPECT_EQ(head, 1u);
  EXPECT_FALSE(middle.has_value());
  ASSERT_TRUE(tail.has_value());
  EXPECT_TRUE(std::get<am::User>(messages[*tail].value).text.starts_with("25x"));
}

TEST(Compaction, TranscriptAndNativeItems) {
  std::vector<ApiMessage> few{user("a"), calls({"c1"}), tool("c1", "ok"),
                              am::Opaque{Json{{"type", "compaction"}}}};
  // The two spaces after "assistant:" come from the empty text of calls(): the text is written
  // first, then the tool list. An opaque item appears as a placeholder, not with its content.
  EXPECT_EQ(
      summariser_transcript(few),
      "system/user: a\nassistant:  tools=[Read({\"path\":\"a.txt\"})]\ntool[c1]: ok\nprovider-compaction: "
      "[opaque]\n");
  const Json item{{"type", "compaction"}, {"encrypted_content", "abc"}};
  // The item is found in three shapes of reply: within "output", in a bare array, and as the reply
  // itself. An empty output yields none.
  EXPECT_EQ(find_compaction_item(Json{{"output", Json::array({Json{{"type", "message"}}, item})}}), item);
  EXPECT_EQ(find_compaction_item(Json::array({item})), item);
  EXPECT_EQ(find_compaction_item(item), item);
  EXPECT_FALSE(find_compaction_item(Json{{"output", Json::array()}}).has_value());

  // With 12 messages the range is [2, 4): two messages go and one item comes, which leaves 11.
  // With 10 the range is empty and the call refuses.
  auto messages = numbered_users(12, 10);
  EXPECT_TRUE(apply_native_compaction(messages, item));
  ASSERT_EQ(messages.size(), 11u);
  EXPECT_NE(messages[2].get_if<am::Opaque>(), nullptr);
  auto ten = numbered_users(10, 10);
  EXPECT_FALSE(apply_native_compaction(ten, item));
}

TEST(Compaction, DropLoopKeepsAProviderItemAtTheFront) {
  testing::TempDir dir;
  auto messages = numbered_users(40, 200);
  messages[2] = am::Opaque{Json{{"type", "compaction"}}};
  // The budget is 300 × 0.6 = 180 tokens, or 720 characters. The last eight messages alone hold
  // about 1,600, so the run stays over budget and has to drop turns, which puts the item at the
  // front of the range at risk.
  maybe_compact(messages, 300, 0, {dir.path(), {}, {}});
  EXPECT_NE(messages[2].get_if<am::Opaque>(), nullptr);
  EXPECT_LT(messages.size(), 40u);
}

// A random conversation that providers would accept: every call answered
// right after its assistant message.
std::vector<ApiMessage> random_conversation(std::mt19937& rng, int& ids) {
  // Kinds 3 to 5 all fall into the default case, so about half of the turns are tool calls, each
  // with one to four results. The ids counter belongs to the caller and keeps call ids unique
  // across conversations.
  std::uniform_int_distribution<int> kind(0, 5), count(1, 4), size(1, 3000), turns(3, 40);
  std::vector<ApiMessage> out;
  // With the system message present only some of the time, the fixed start index 2 falls on
  // different kinds of turn, including the middle of a call and its results.
  if (rng() % 2) out.push_back(am::System{"system prompt"});
  out.push_back(user("the operator's prompt " + std::string(static_cast<std::size_t>(size(rng)), 'p')));
  const int n = turns(rng);
  for (int t = 0; t < n; ++t) {
    switch (kind(rng)) {
      case 0:
        out.push_back(user(std::string(static_cast<std::size_t>(size(rng)), 'u')));
        break;
      case 1:
        out.push_back(am::Assistant{std::string(static_cast<std::size_t>(size(rng)), 'a'), {}});
        break;
      case 2:
        out.push_back(am::Opaque{Json{{"type", "reasoning"}}});
        break;
      default: {
        std::vector<std::string> call_ids;
        for (int c = count(rng); c > 0; --c) call_ids.push_back("call" + std::to_string(ids++));
        out.push_back(calls(call_ids));
        for (const auto& id : call_ids)
          out.push_back(tool(id, std::string(static_cast<std::size_t>(size(rng)), 'r')));
      }
    }
  }
  return out;
}

TEST(Compaction, NeverSeparatesCallsFromTheirResults) {
  testing::TempDir dir;
  // A fixed seed repeats the same sequence on each run with the same library, so a round number in
  // a failure message is enough to find the case again.
  std::mt19937 rng(20261216);
  int ids = 0;
  for (int round = 0; round < 400; ++round) {
    auto messages = random_conversation(rng, ids);
    ASSERT_TRUE(conversation_is_well_formed(messages));
    std::optional<std::size_t> anchor = rng() % messages.size();
    // Copied before compaction, which may rewrite or remove the original.
    const ApiMessage anchored = messages[*anchor];
    const std::uint64_t window = 1000 + rng() % 40000;
    ConversationSummariser summariser;
    // A third of the rounds can summarise; the others have to cut texts and drop turns.
    if (round % 3 == 0)
      summariser = [](std::string_view, std::string_view) -> Result<std::string> {
        return std::string("summary");
      };
    maybe_compact(messages, window, rng() % 2000, {dir.path(), {}, summariser, {&anchor}});
    ASSERT_TRUE(conversation_is_well_formed(messages)) << "round " << round;
    if (anchor) {
      ASSERT_LT(*anchor, messages.size());
      // The anchor still names its own message (texts may have been cut, kinds never change).
      EXPECT_EQ(messages[*anchor].variant_name(), anchored.variant_name()) << "round " << round;
      // A user text this short is expected to escape cutting, so the whole message is compared,
      // not just its kind.
      if (auto* u = anchored.get_if<am::User>(); u != nullptr && u->text.size() <= 240) {
        EXPECT_EQ(messages[*anchor], anchored) << "round " << round;
      }
    }
    // Applies the provider's item on top of an already compacted conversation, since both kinds of
    // compaction can meet in one run.
    if (round % 5 == 0) {
      apply_native_compaction(messages, Json{{"type", "compaction"}});
      ASSERT_TRUE(conversation_is_well_formed(messages));
    }
  }
}

TEST(Compaction, WellFormedCheckCatchesOrphans) {
  // Results may come in another order than their calls. The cases below break one rule each: a
  // call without a result, a result without a call, and a message between a call and its result.
  EXPECT_TRUE(conversation_is_well_formed({user("a"), calls({"1", "2"}), tool("2", ""), tool("1", "")}));
  EXPECT_FALSE(conversation_is_well_formed({user("a"), calls({"1", "2"}), tool("1", "")}));
  EXPECT_FALSE(conversation_is_well_formed({user("a"), tool("1", "")}));
  EXPECT_FALSE(conversation_is_well_formed({calls({"1"}), user("x"), tool("1", "")}));
}

}  // namespace
}  // namespace mossvane

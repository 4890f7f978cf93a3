// The header's queries over real conversations: titles and initials,
// closing the front, a background and the console conversation, the lanes
// of the specialists working for the front conversation, and the reading
// of permission-mode texts.
#include "agent_panel/conversation_header.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace mossvane {
namespace {

// The defaults let a test name just the fields it checks; the engineer class and the blue matter
// to no expectation here.
Agent agent(std::string id, std::string name, AgentClass cls = AgentClass::Engineer,
            std::string colour = "#3366cc") {
  Agent a;
  a.id = std::move(id);
  a.display_name = std::move(name);
  a.agent_class = cls;
  a.color = std::move(colour);
  return a;
}

// No name leaves the conversation without a pinned agent, which is a different case from an agent
// whose name is empty: the first gives two dots as initials, the second "A".
LiveSession with_agent(std::optional<std::string> name) {
  LiveSession s = new_live_session(1);
  if (name) s.pinned_agent = agent("agt_x", *name);
  return s;
}

TEST(ConversationHeader, InitialsFollowTheAgentsNameWords) {
  struct Case {
    std::optional<std::string> name;
    std::string want;
  };
  // Initials are the upper-cased first letters of at most two words. A run of spaces makes no
  // empty word, so "ada  lovelace  byron" gives "AL" and drops the third name. Upper-casing may
  // lengthen the text: a leading sharp s becomes "SS".
  const Case cases[] = {
      {"Raz Edavedov", "RE"},
      {"scout", "S"},
      {"   ", "A"},
      {"", "A"},
      {std::nullopt, "\u00B7\u00B7"},
      {"ada  lovelace  byron", "AL"},
      {"\u00DFeta", "SS"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(agent_initials(with_agent(c.name)), c.want) << c.name.value_or("<none>");
}

// One session changes step by step, so each expectation also shows which source wins over those
// set before it.
TEST(ConversationHeader, TitleIsTheMissionThenTheAgentThenNewChat) {
  LiveSession s = with_agent(std::nullopt);
  EXPECT_EQ(conversation_title(s), "New chat");
  s.pinned_agent = agent("agt_s", "Scout");
  EXPECT_EQ(conversation_title(s), "Scout");
  // A mission title of blanks counts as no title, so the agent's name stays; a real one is shown
  // trimmed.
  s.mission_title = "   ";
  EXPECT_EQ(conversation_title(s), "Scout");
  s.mission_title = "  Index the docs ";
  EXPECT_EQ(conversation_title(s), "Index the docs");
}

class Closing : public ::testing::Test {
 protected:
  Closing() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
  }
  // The unseen count starts above zero so that its clearing, when the conversation comes to the
  // front, can be seen.
  LiveSession background(std::uint64_t seq) {
    LiveSession s = new_live_session(seq);
    s.unseen_events = 4;
    return s;
  }
  AgentPanel panel;
};

TEST_F(Closing, TheOnlyChatIsReplacedByAnEmptyOne) {
  panel.session.transcript.emplace_back();
  // The flag is shared, and the copy is taken before the close because the session holding it is
  // replaced; afterwards panel.session.cancel belongs to the new conversation.
  const SharedFlag cancel = panel.session.cancel;
  ASSERT_TRUE(close_conversation(panel, std::nullopt));
  EXPECT_TRUE(cancel->load());
  EXPECT_TRUE(panel.session.transcript.empty());
  EXPECT_TRUE(panel.session.foreground->load());
  // A new sequence number shows that a fresh session took the place of the old one, rather than
  // the old one being emptied.
  EXPECT_NE(panel.session.seq, 1u);
}

TEST_F(Closing, TheConsoleChatIsNeverClosed) {
  panel.session.console = true;
  EXPECT_FALSE(close_conversation(panel, std::nullopt));
  EXPECT_FALSE(panel.session.cancel->load());
  // The same refusal for a console conversation in the background, addressed by its index instead
  // of by no index.
  LiveSession console = background(2);
  console.console = true;
  panel.background_sessions.push_back(std::move(console));
  EXPECT_FALSE(close_conversation(panel, 0));
  EXPECT_EQ(panel.background_sessions.size(), 1u);
}

// With 1 in front and 2, 3, 4 behind, closing the front brings 2 forward and leaves 3, 4 in their
// order. Closing index 1 then removes 4, and index 5 is refused without changing the list.
TEST_F(Closing, TheFrontChatGivesWayToTheFirstBackgroundOne) {
  panel.background_sessions.push_back(background(2));
  panel.background_sessions.push_back(background(3));
  panel.background_sessions.push_back(background(4));
  const SharedFlag front_cancel = panel.session.cancel;
  ASSERT_TRUE(close_conversation(panel, std::nullopt));
  EXPECT_TRUE(front_cancel->load());
  EXPECT_EQ(panel.session.seq, 2u);
  EXPECT_TRUE(panel.session.foreground->load()) << "its run's events would not reach the phones";
  EXPECT_EQ(panel.session.unseen_events, 0u);
  ASSERT_EQ(panel.background_sessions.size(), 2u);
  EXPECT_EQ(panel.background_sessions[0].seq, 3u);
  EXPECT_EQ(panel.background_sessions[1].seq, 4u);
  // A background chat by index; past the end nothing.
  const SharedFlag cancel = panel.background_sessions[1].cancel;
  EXPECT_FALSE(close_conversation(panel, 5));
  ASSERT_TRUE(close_conversation(panel, 1));
  EXPECT_TRUE(cancel->load());
  ASSERT_EQ(panel.background_sessions.size(), 1u);
  EXPECT_EQ(panel.background_sessions[0].seq, 3u);
}

// A run that began at 100, with a roster of two: Scout has a readable colour, Rita one that cannot
// be parsed and so falls back to grey.
class Delegates : public ::testing::Test {
 protected:
  Delegates() {
    panel.session = new_live_session(1);
    panel.session.running = true;
    panel.session.run_started_at = 100;
    panel.roster_cache = {agent("agt_scout", "Scout", AgentClass::Scout, "#112233"),
                          agent("agt_rev", "Rita", AgentClass::Auditor, "not a colour")};
  }
  TranscriptItem& delegate(std::string title, double at, std::vector<std::string> progress = {}) {
    TranscriptItem item;
    item.role = TurnRole::Tool;
    item.tool = TurnTool{};
    item.tool->name = "Delegate";
    item.tool->summary = std::move(title);
    item.started_at = at;
    item.progress = std::move(progress);
    panel.session.transcript.push_back(std::move(item));
    return panel.session.transcript.edit_back();
  }
  // The accent packs red, green, blue and alpha from the top byte down: 0x10203040 becomes {0x10,
  // 0x20, 0x30, 0x40}.
  void card(std::string specialist, bool running, std::string synthesis = {},
            std::uint32_t accent = 0x11223344) {
    TranscriptItem item;
    item.role = TurnRole::Summary;
    DispatchCard c;
    c.specialist = std::move(specialist);
    c.running = running;
    // A fixed title that no lane may show while the card has a synthesis.
    c.title = "card title";
    c.synthesis = std::move(synthesis);
    c.accent = accent;
    item.dispatch_card = c;
    panel.session.transcript.push_back(std::move(item));
  }
  AgentPanel panel;
};

// Seven entries give two lanes. The call at 50 precedes the run, "nobody" is not in the roster and
// Rita's card is not running. The second Scout call and the SCOUT card fall on the lane Scout
// already has, as names match without regard to case. Outsider gets a lane from its card although
// the roster lacks it.
TEST_F(Delegates, OneLanePerAgentDelegateCallsFirst) {
  delegate("Delegate \u2192 scout: old run", 50);  // before the run
  delegate("Delegate \u2192 scout: map the tree", 101, {"reading src", "  listing tests  ", "   "});
  delegate("Delegate \u2192 Scout: again", 102);
  delegate("Delegate \u2192 nobody: lost", 103);
  card("SCOUT", true);
  card("Outsider", true, "  fixing  ", 0x10203040);
  card("Rita", false);
  const std::vector<DelegateLane> lanes = active_delegates(panel, 200);
  ASSERT_EQ(lanes.size(), 2u);
  EXPECT_EQ(lanes[0].name, "Scout");
  // The newest progress line that is not blank, trimmed: "   " is passed over for "  listing tests
  // ".
  EXPECT_EQ(lanes[0].task, "listing tests");
  EXPECT_EQ(lanes[0].colour, (Rgba{0x11, 0x22, 0x33, 255}));
  EXPECT_EQ(lanes[0].status, ToolStatus::Running);
  EXPECT_EQ(lanes[1].name, "Outsider");
  EXPECT_EQ(lanes[1].task, "fixing");
  EXPECT_EQ(lanes[1].colour, (Rgba{0x10, 0x20, 0x30, 0x40}));
  EXPECT_FALSE(lanes[1].avatar.has_value());
}

// The task is what stands between the colon after the name and a second arrow, so "later" is cut
// off; a title without a colon gives an empty task.
TEST_F(Delegates, TheTaskComesFromTheTitleWithoutProgress) {
  delegate("Delegate \u2192 Rita: review the patch \u2192 later", 101);
  EXPECT_EQ(active_delegates(panel, 200).at(0).task, "review the patch");
  EXPECT_EQ(active_delegates(panel, 200).at(0).colour, (Rgba{160, 160, 160, 255}));
  panel.session.transcript.clear();
  delegate("Delegate \u2192 Rita", 101);
  EXPECT_EQ(active_delegates(panel, 200).at(0).task, "");
}

TEST_F(Delegates, NineDelegationsGiveEightLanesAndAFinishedRunNone) {
  for (int i = 0; i < 9; ++i) {
    panel.roster_cache.push_back(agent(fmt::format("agt_{}", i), fmt::format("Agent{}", i)));
    delegate(fmt::format("Delegate \u2192 Agent{}: task {}", i, i), 101);
  }
  EXPECT_EQ(active_delegates(panel, 200).size(), 8u);
  panel.session.running = false;
  // The pulse keeps the lanes of a finished run until 210, that moment excluded: at 200 they show,
  // at 210 they are gone.
  panel.session.delegate_pulse_until = 210;
  EXPECT_EQ(active_delegates(panel, 200).size(), 8u) << "the pulse still shows them";
  EXPECT_TRUE(active_delegates(panel, 210).empty());
}

TEST(PermissionModeText, ReadsTheNamesPeopleWrite) {
  struct Case {
    std::string text;
    std::optional<PermissionMode> want;
  };
  // Case and outer blanks do not matter, and words may be joined by a space or a hyphen but not by
  // an underscore. "full" alone is refused, while "full-access" means bypass.
  const Case cases[] = {
      {"  ACCEPT-EDITS ", PermissionMode::AcceptEdits},
      {"accept_edits", std::nullopt},
      {"Plan", PermissionMode::Plan},
      {"auto", PermissionMode::AcceptEdits},
      {"Accept Edits", PermissionMode::AcceptEdits},
      {"YOLO", PermissionMode::Bypass},
      {"bypass permissions", PermissionMode::Bypass},
      {"full-access", PermissionMode::Bypass},
      {"full", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(permission_mode_from_text(c.text), c.want) << "'" << c.text << "'";
}

}  // namespace
}  // namespace mossvane

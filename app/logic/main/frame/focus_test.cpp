// A focus request finds its item by tool call id or by a command hint, in
// a background conversation too, unfolds the history only when the item
// lies before the newest 60 of at least 77 drawn groups, and always turns
// the agent panel on.
#include "main/frame/focus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "main/app.hpp"

namespace mossvane {
namespace {

// The id given here becomes the scroll and highlight key; summary and result are the two texts a
// hint is searched in.
TranscriptItem tool_item(std::string id, std::string name, std::string summary, std::string result = {}) {
  TranscriptItem item;
  item.role = TurnRole::Tool;
  item.tool = TurnTool{};
  item.tool->id = std::move(id);
  item.tool->name = std::move(name);
  item.tool->summary = std::move(summary);
  item.tool->result = std::move(result);
  return item;
}

// Carries no tool, so it can never be a focus target and serves as filler between the ones that
// can.
TranscriptItem reply(std::string text) {
  TranscriptItem item;
  item.role = TurnRole::Assistant;
  item.text = std::move(text);
  return item;
}

class Focus : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings s;
    // The panel starts hidden, so finding it visible later proves that the request turned it on.
    s.agent_panel_visible = false;
    app_.settings = std::make_shared<SettingsStore>(s, [](const Settings&) {});
  }
  App app_;
};

TEST_F(Focus, ATasksOpenInChatFocusesTheToolCallThatStartedIt) {
  app_.agent_panel.background_sessions.emplace_back();
  LiveSession& bg = app_.agent_panel.background_sessions.back();
  bg.transcript.push_back(tool_item("call-31", "Bash", "npm run dev"));
  forward_open_in_chat(app_);  // nothing asked: nothing changes
  EXPECT_FALSE(app_.hub.focus_item_request);
  app_.terminal.open_in_chat = OpenInChatRequest{std::string("call-31"), "npm run dev"};
  forward_open_in_chat(app_);
  // The terminal's slot must be empty after forwarding, or the same request would be sent again at
  // the next call.
  EXPECT_FALSE(app_.terminal.open_in_chat);
  ASSERT_TRUE(app_.hub.focus_item_request);
  EXPECT_EQ(app_.hub.focus_item_request->hint, "npm run dev");
  apply_focus_request(app_);
  EXPECT_EQ(bg.highlight_key, "call-31");
  // A job without a tool call id is found by its command.
  bg.highlight_key.reset();
  app_.terminal.open_in_chat = OpenInChatRequest{std::nullopt, "npm run dev"};
  forward_open_in_chat(app_);
  apply_focus_request(app_);
  EXPECT_EQ(bg.highlight_key, "call-31");
}

TEST_F(Focus, FindsTheItemInABackgroundConversationByIdOrHint) {
  app_.agent_panel.session.transcript.push_back(tool_item("call-1", "Bash", "ls"));
  app_.agent_panel.background_sessions.emplace_back();
  LiveSession& bg = app_.agent_panel.background_sessions.back();
  bg.transcript.push_back(tool_item("call-9", "Bash", "npm test"));
  // The command is 222 characters long, while the item below keeps its first 90 as summary. The
  // full text could not be found there; its first 80 characters can, once the two leading blanks
  // of the hint are trimmed.
  const std::string long_command = "cargo build --release " + std::string(200, 'x');
  bg.transcript.push_back(tool_item("call-10", "Bash", long_command.substr(0, 90)));

  app_.hub.focus_item_request = FocusItemRequest{std::string("call-9"), ""};
  apply_focus_request(app_);
  EXPECT_EQ(bg.highlight_key, "call-9");
  EXPECT_EQ(bg.scroll_to_key, "call-9");
  EXPECT_TRUE(std::isinf(bg.highlight_deadline));
  // The foreground session holds a Bash call too, but with another id, so it must stay unmarked.
  EXPECT_FALSE(app_.agent_panel.session.highlight_key);
  EXPECT_TRUE(app_.settings->snapshot()->agent_panel_visible);

  // A 200-character hint is matched by its first 80 characters.
  EXPECT_EQ(find_focus_target(bg, FocusItemRequest{std::nullopt, "  " + long_command}),
            std::optional<std::size_t>(1));
  // The unknown id falls through to the hint, and an empty hint must match nothing even though
  // this session holds Bash calls.
  EXPECT_FALSE(find_focus_target(bg, FocusItemRequest{std::string("nope"), ""}));
}

TEST_F(Focus, UnfoldsHistoryOnlyForTargetsBeforeTheNewestSixtyGroups) {
  // Of 100 groups, target 10 lies before the newest sixty (10 + 60 = 70, below 100) and target 50
  // does not (110).
  for (const std::size_t target_group : {std::size_t{10}, std::size_t{50}}) {
    LiveSession s;
    // One folded reply is enough to tell the cases apart by size: 100 items stay 100, or become
    // 101 when it is moved in front.
    s.folded_transcript.push_back(reply("folded"));
    for (std::size_t i = 0; i < 100; ++i) {
      s.transcript.push_back(i == target_group ? tool_item("t", "Bash", "make")
                                               : reply("r" + std::to_string(i)));
    }
    // The group number is passed as the item index, as the two coincide in this transcript.
    focus_transcript_item(s, target_group);
    const bool unfolded = target_group == 10;
    EXPECT_EQ(s.show_all_transcript, unfolded) << target_group;
    EXPECT_EQ(s.transcript.size(), unfolded ? 101u : 100u) << target_group;
    EXPECT_EQ(s.highlight_key, "t");
  }
}

TEST_F(Focus, ARequestThatMatchesNothingStillShowsThePanel) {
  app_.hub.focus_item_request = FocusItemRequest{std::nullopt, "nothing like it"};
  apply_focus_request(app_);
  EXPECT_TRUE(app_.settings->snapshot()->agent_panel_visible);
  // A request without a match is consumed as well, so it is not tried again on every later pass.
  EXPECT_FALSE(app_.hub.focus_item_request);
}

}  // namespace
}  // namespace mossvane

// The focus view's kept rows follow every kind of change a conversation
// goes through, made by the code that makes it in the panel: a reply
// appended and streaming, calls starting and an earlier one ending, a
// call's progress, a note, a dispatch card added, cancelled and removed,
// older turns folded away, a save and a read back, a reset and another
// conversation brought to the front (a rewind's cut is checked beside the
// rewind). After each, the rows must have been rebuilt and equal those
// laid out from nothing; a save, which changes nothing shown, rebuilds
// nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "agent_panel/conversations.hpp"
#include "agent_panel/dispatches.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/run_events.hpp"
#include "agent_panel/slash_commands.hpp"
#include "agent_panel/transcript/focus_rows_test_support.hpp"
#include "agent_panel/transcript/transcript_test_support.hpp"
#include "agent_panel/work_card_actions.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;
using testing::transcript_item;

class FocusRowsFollow : public ::testing::Test {
 protected:
  FocusRowsFollow() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    sender = testing::attach_events(panel.session);
  }

  void send(RemoteEvent event) {
    ASSERT_TRUE(sender.send(std::move(event)));
    apply_run_event(panel, gui.gui(), std::nullopt, true);
  }

  AgentPanel panel;
  testing::TestGui gui;
  Sender<RemoteEvent> sender;
  FocusRowsCache cache;
  testing::TempDir tmp;
};

TEST_F(FocusRowsFollow, EveryKindOfChange) {
  TranscriptItem read;
  read.role = TurnRole::Tool;
  read.tool = TurnTool{"r1", "Read", "Read src/a.cpp", "alpha\n", true, 12, std::nullopt};
  panel.session.transcript.push_back(transcript_item(TurnRole::User, "first prompt"));
  panel.session.transcript.push_back(read);
  panel.session.transcript.push_back(transcript_item(TurnRole::Assistant, "first answer"));
  panel.session.transcript.push_back(transcript_item(TurnRole::Summary, "completed"));
  panel.session.transcript.push_back(transcript_item(TurnRole::User, "second prompt"));
  {
    SCOPED_TRACE("the first layout");
    testing::expect_focus_rows_follow(cache, panel.session.transcript, true);
  }

  const std::string words = std::string(160, 'w') + " ";
  std::uint64_t cancelled = 0;
  std::uint64_t removed = 0;
  std::string saved_id;
  struct Step {
    const char* what;
    std::function<void()> change;
    bool changed = true;
  };
  const std::vector<Step> steps = {
      {"a reply begins", [&] { send(re::Text{words}); }},
      {"the reply streams into the last item", [&] { send(re::Text{words + words}); }},
      {"a call starts",
       [&] {
         send(re::ToolStart{"c1", "Bash", "Bash make", std::nullopt});
       }},
      {"a second call starts",
       [&] {
         send(re::ToolStart{"c2", "Read", "Read b.cpp", std::nullopt});
       }},
      {"the earlier call ends",
       [&] {
         send(re::ToolDone{"c1", true, "ok 42 tests"});
       }},
      {"the later call reports progress",
       [&] {
         send(re::SubProgress{"c2", "reading b.cpp"});
       }},
      {"the later call fails",
       [&] {
         send(re::ToolDone{"c2", false, "no such file"});
       }},
      {"a note arrives", [&] { send(re::Notice{"Checked the build of module 4."}); }},
      {"a dispatch card is added",
       [&] { cancelled = add_dispatch_card(panel, "reviewer", "Review", "check it"); }},
      {"another card is added", [&] { removed = add_dispatch_card(panel, "tester", "Test", "run it"); }},
      {"a prompt follows them",
       [&] { panel.session.transcript.push_back(transcript_item(TurnRole::User, "third")); }},
      {"the earlier card is cancelled",
       [&] {
         ASSERT_TRUE(apply_dispatch_action(panel, DispatchAction{DispatchAction::Kind::Cancel, cancelled}));
       }},
      {"the later card is removed", [&] { remove_dispatch_card(panel, removed); }},
      {"the conversation is saved",
       [&] {
         ASSERT_TRUE(save_chat_session(panel, tmp.path()));
         saved_id = *panel.session.session_id;
       },
       false},
      {"older turns are folded away", [&] { ASSERT_TRUE(fold_old_turns(panel, gui.gui(), 6)); }},
      {"the saved conversation is read back",
       [&] { ASSERT_TRUE(load_chat_session(panel, gui.gui(), tmp.path(), saved_id)); }},
      {"the conversation is reset", [&] { reset_conversation(panel, false); }},
      {"another conversation comes to the front",
       [&] {
         LiveSession other = new_live_session(2);
         other.transcript.push_back(transcript_item(TurnRole::User, "elsewhere"));
         other.transcript.push_back(transcript_item(TurnRole::Assistant, "an answer there"));
         panel.session = std::move(other);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    testing::expect_focus_rows_follow(cache, panel.session.transcript, step.changed);
  }
}

}  // namespace
}  // namespace mossvane

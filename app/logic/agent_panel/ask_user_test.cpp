// The operator's answers to a run's question: option labels, what the card
// gathers, and how an answer or a dismissal reaches the run's channel and
// the transcript.
#include "agent_panel/ask_user.hpp"

#include <gtest/gtest.h>

#include "run/operator_channel.hpp"

namespace mossvane {
namespace {

// Builds a question whose id contains "call_7", the call id that the placement and matching tests
// look for.
PendingAsk ask_of(std::vector<std::string> options, bool multi,
                  std::optional<std::uint64_t> recommended = {}) {
  PendingAsk ask;
  ask.id = "approve-call_7-0123456789ab";
  ask.question = "Approve this command?";
  // Sized before the options are moved away on the next line; afterwards their count could not be
  // relied on.
  ask.selected.assign(options.size(), false);
  ask.options = std::move(options);
  ask.multi = multi;
  ask.recommended = recommended;
  return ask;
}

TEST(AskUserAnswer, TheRecommendedOptionIsMarkedButAnsweredWithItsOwnText) {
  PendingAsk ask = ask_of({"A", "B"}, false, 1);
  EXPECT_EQ(question_option_label(ask, 0), "A");
  EXPECT_EQ(question_option_label(ask, 1), "B  (recommended)");
  std::optional<std::string> answer;
  click_question_option(ask, 1, answer);
  // The label carries the suffix, the answer must not: the run would otherwise receive a text that
  // is not among its options.
  EXPECT_EQ(answer, "B");
  // A recommendation past the last option marks nothing.
  PendingAsk odd = ask_of({"A", "B"}, false, 5);
  // Index 5 of two options equals no index that is asked for, so both labels stay plain.
  EXPECT_EQ(question_option_label(odd, 0), "A");
  EXPECT_EQ(question_option_label(odd, 1), "B");
}

TEST(AskUserAnswer, SingleChoiceMovesTheSelectionAndMultipleChoiceOnlyToggles) {
  PendingAsk single = ask_of({"A", "B", "C"}, false);
  std::optional<std::string> answer;
  click_question_option(single, 0, answer);
  click_question_option(single, 2, answer);
  // The second click has to clear the first one, leaving only index 2 set.
  EXPECT_EQ(single.selected, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(answer, "C");

  PendingAsk multi = ask_of({"A", "B"}, true);
  std::optional<std::string> untouched;
  click_question_option(multi, 1, untouched);
  click_question_option(multi, 1, untouched);
  // Two clicks on the same option flip it on and off again, and neither of them may produce an
  // answer.
  EXPECT_EQ(multi.selected, (std::vector<bool>{false, false}));
  EXPECT_FALSE(untouched.has_value());
}

TEST(AskUserAnswer, GatheredAnswerKeepsOptionOrderAndTrimsTheTypedText) {
  struct Row {
    std::vector<bool> chosen;
    std::string typed;
    std::vector<std::string> want;
  };
  // The rows cover options joined with typed text, nothing at all, an option alone and typed text
  // alone. Typed text made only of spaces must count as nothing, or an empty reply could be sent.
  const std::vector<Row> rows = {
      {{true, false, true}, "  also this  ", {"one", "three", "also this"}},
      {{false, false, false}, "   ", {}},
      {{false, true, false}, "", {"two"}},
      {{false, false, false}, "\tmy own\n", {"my own"}},
  };
  for (const Row& row : rows) {
    PendingAsk ask = ask_of({"one", "two", "three"}, true);
    ask.selected = row.chosen;
    ask.other_text = row.typed;
    EXPECT_EQ(gathered_ask_answer(ask), row.want) << row.typed;
  }
}

// A session with one question open on both sides: in the channel, where the run would wait, and in
// `pending_ask`, where the card reads it. Both must hold the same id, or the answer would not
// belong to the opened question.
struct OpenQuestion {
  LiveSession session = new_live_session(1);
  OpenQuestion(std::vector<std::string> options, std::string question = "Approve this command?") {
    // The options are passed as a copy, since the channel needs the same list two lines below.
    PendingAsk ask = ask_of(options, false);
    ask.question = std::move(question);
    // Must come before the ask is moved into the session, because its id is read here.
    session.operator_channel->open(ask.id, options);
    session.pending_ask = std::move(ask);
  }
  // The texts of the Note rows in transcript order, so a test can check both the wording and that
  // no extra note was left.
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const TranscriptItem& item : session.transcript) {
      if (item.role == TurnRole::Note) out.push_back(item.text);
    }
    return out;
  }
};

TEST(AskUserAnswer, AnAnswerReachesTheRunUnderItsQuestionIdAndLeavesANote) {
  OpenQuestion q({"Deny", "Allow once"});
  ASSERT_TRUE(apply_ask_user_output(q.session, AskUserOutput{"Allow once", false}));
  EXPECT_FALSE(q.session.pending_ask.has_value());
  const std::optional<OperatorAnswer> taken = q.session.operator_channel->take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->question_id, "approve-call_7-0123456789ab");
  EXPECT_EQ(taken->text, "Allow once");
  // `apply_ask_user_output` fills in only the id and the text. The index comes from the channel,
  // which matched "Allow once" against the options it was opened with: "Deny" is 0, "Allow once"
  // is 1.
  EXPECT_EQ(taken->option, 1u);
  EXPECT_EQ(q.notes(), std::vector<std::string>{"Asked: Approve this command?\nYou answered: Allow once"});
  // Allowing a command is not approving an edit, so later edits still get their first review.
  EXPECT_FALSE(q.session.first_edit_reviewed);
  // Answered once: a second answer finds no question.
  EXPECT_FALSE(apply_ask_user_output(q.session, AskUserOutput{"Deny", false}));
}

TEST(AskUserAnswer, ADismissalTellsTheRunAndNotesItOnlyWhenTheQuestionIsKnown) {
  OpenQuestion q({"Deny", "Allow once"});
  ASSERT_TRUE(apply_ask_user_output(q.session, AskUserOutput{std::nullopt, true}));
  const std::optional<OperatorAnswer> taken = q.session.operator_channel->take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->text, kDismissedAnswer);
  EXPECT_EQ(q.notes(),
            std::vector<std::string>{"Asked: Approve this command?\n(dismissed without answering)"});

  // Two spaces trim to nothing, which makes this a question without known wording.
  OpenQuestion blank({"Deny", "Allow once"}, "  ");
  ASSERT_TRUE(apply_ask_user_output(blank.session, AskUserOutput{std::nullopt, true}));
  EXPECT_TRUE(blank.notes().empty());
  // Leaving out the note must not leave out the reply, or the run would go on waiting.
  ASSERT_TRUE(blank.session.operator_channel->take().has_value());
}

TEST(AskUserAnswer, OnlyApprovingAnEditMarksTheConversationsEditsApproved) {
  struct Row {
    std::string answer;
    bool approved;
  };
  // The last two rows contain an approving label inside a longer sentence. They fail if the exact
  // comparison is ever loosened to a prefix or substring search.
  for (const Row& row :
       std::vector<Row>{{"Reject", false},
                        {"Apply edit", true},
                        {"Always allow edits this run", true},
                        {"don't Apply edit yet", false},
                        {"Apply edit; and tests", false}}) {
    // A fresh session for each row, because the flag is not cleared between answers and would
    // carry over from an approving row.
    OpenQuestion q({"Reject", "Apply edit", "Always allow edits this run"});
    ASSERT_TRUE(apply_ask_user_output(q.session, AskUserOutput{row.answer, false}));
    EXPECT_EQ(q.session.first_edit_reviewed, row.approved) << row.answer;
  }
}

// Read top down, the question comes before the action it gated, whatever
// came after the action meanwhile; a question of no call (or of a call of
// an earlier prompt) goes last.
TEST(AskUserAnswer, TheQuestionsRowGoesBeforeTheCallItHeldUp) {
  auto row = [](TurnRole role, std::string text, std::string call = "") {
    TranscriptItem item;
    item.role = role;
    item.text = std::move(text);
    // Without a call id the row keeps no tool record, as for user and assistant rows.
    if (!call.empty()) {
      item.tool.emplace();
      item.tool->id = std::move(call);
      item.tool->name = "Bash";
    }
    return item;
  };
  struct Case {
    const char* name;
    std::vector<TranscriptItem> rows;
    std::vector<std::string> want;
  };
  // Question and call are tied by "call_7". In the first two cases the note takes index 1 and
  // pushes the call down; in the last two no call of the current prompt matches, so it lands at
  // index 2, after both rows.
  const std::vector<Case> cases = {
      {"the gated call last",
       {row(TurnRole::User, "go"), row(TurnRole::Tool, "ls", "call_7")},
       {"go", "asked", "ls"}},
      {"text streamed after the call",
       {row(TurnRole::User, "go"), row(TurnRole::Tool, "ls", "call_7"), row(TurnRole::Assistant, "running")},
       {"go", "asked", "ls", "running"}},
      {"another call's row",
       {row(TurnRole::User, "go"), row(TurnRole::Tool, "cat", "call_3")},
       {"go", "cat", "asked"}},
      {"the call belongs to an earlier prompt",
       {row(TurnRole::Tool, "ls", "call_7"), row(TurnRole::User, "again")},
       {"ls", "again", "asked"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenQuestion q({"Deny", "Allow once"});
    // Replaces the whole transcript after the question was opened; the placement depends only on
    // these rows and the ask's id.
    q.session.transcript = c.rows;
    const std::size_t last = c.rows.size() - 1;
    // Points at the last row, the one most exposed to the insertion: in the first case it must go
    // from 1 to 2, in the third it must stay 1.
    q.session.streaming_item = last;
    ASSERT_TRUE(apply_ask_user_output(q.session, AskUserOutput{"Allow once", false}));
    std::vector<std::string> got;
    for (const TranscriptItem& item : q.session.transcript)
      got.push_back(item.role == TurnRole::Note ? "asked" : item.text);
    EXPECT_EQ(got, c.want);
    // The streaming row is still the one it was.
    ASSERT_TRUE(q.session.streaming_item.has_value());
    // Compared by text and not by index, since the index is expected to change whenever the note
    // goes in above the row.
    EXPECT_EQ(q.session.transcript[*q.session.streaming_item].text, c.rows[last].text);
  }
}

TEST(AskUserAnswer, AQuestionNamesTheCallItHoldsUp) {
  const PendingAsk ask = ask_of({"Deny"}, false);
  EXPECT_TRUE(ask_waits_on_call(ask, "call_7"));
  EXPECT_FALSE(ask_waits_on_call(ask, "call_8"));
  // An empty id is contained in every string, so without its own check it would match each
  // question.
  EXPECT_FALSE(ask_waits_on_call(ask, ""));
}

}  // namespace
}  // namespace mossvane

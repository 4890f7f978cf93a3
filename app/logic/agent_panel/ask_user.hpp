// The operator's side of a run's question: the labels of the offered
// options, the answer the card gathers, and what the panel does with an
// answer or a dismissal (hand it to the run's `OperatorChannel` under the
// question's id, leave a note in the transcript, close the question).
//
// Interface thread only; the channel locks for itself. Nothing fails: an
// answer the run no longer waits for is dropped by the channel, and the
// question is closed all the same.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/live_session.hpp"

namespace mossvane {

// What the run is told when the operator closes the card without choosing.
inline constexpr std::string_view kDismissedAnswer =
    "(the operator dismissed the question without answering)";

// What a tool row says while its call waits on the operator.
inline constexpr std::string_view kWaitingForAnswer = "waiting for your answer\u2026";

// The option's text, with "  (recommended)" after the recommended one.
std::string question_option_label(const PendingAsk& ask, std::size_t index);

// A click on option `index`: multiple choice flips it; single choice makes
// it the only chosen option and writes its own text into `answer`.
void click_question_option(PendingAsk& ask, std::size_t index, std::optional<std::string>& answer);

// The chosen options in option order, then the typed text trimmed (when
// not blank). "Send answer" is enabled only when this is not empty.
std::vector<std::string> gathered_ask_answer(const PendingAsk& ask);

// What the card produced this frame.
struct AskUserOutput {
  std::optional<std::string> answer;
  bool dismissed = false;
};

// Hands the card's answer (or dismissal) to the conversation's run and
// records it; true when the question was closed. The answer "Apply edit"
// or "Always allow edits this run" (exactly) marks the conversation's
// edits as approved.
bool apply_ask_user_output(LiveSession& session, const AskUserOutput& output);

// The change an edit review asks about, as the Edit card draws a change:
// a first line naming the tool and the file with its line counts, then the
// removed lines ("- ") and the added lines ("+ ") as the Edit tool reports
// them once applied. Read from the arguments of the call in the transcript
// that the question holds up; none for another question, a call not in the
// transcript, or a tool whose change its arguments do not spell out.
std::optional<std::string> edit_review_change(const PendingAsk& ask, const std::vector<TranscriptItem>& transcript);

// Whether the open question is the one tool call `call_id` waits on (its
// approval, its edit review, or the AskUser call itself).
bool ask_waits_on_call(const PendingAsk& ask, std::string_view call_id);

}  // namespace mossvane

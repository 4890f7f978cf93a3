// The run's line to the operator: one open question at a time and the
// operator's answer to it (`OperatorChannel`), and `handle_ask_user`, the
// one way a run waits for the operator (the AskUser tool, the tool-call
// gates and the hook approvals all ask through it).
//
// An answer names the question it answers and, when the operator picked
// one, the option's index: an answer that arrives after its question was
// closed, or that names another question, is refused instead of answering
// whatever is asked next, and approvals compare the chosen option rather
// than searching free text.
//
// Threads: the channel is shared between the run, its sub-agents and the
// side that shows questions (panel, phone); every member locks for
// itself. `handle_ask_user` blocks its calling (run) thread while it waits,
// polling the cancel flag.
// Failures: none; every refusal is a text outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "tools/context.hpp"

namespace mossvane {

class RunEventSink;

struct OperatorAnswer {
  // The question answered; empty means "the open question, whichever it
  // is" (an answer from a side that knows no ids).
  std::string question_id;
  // The operator's text; for a picked option, the option's text.
  std::string text;
  // The index of the picked option.
  std::optional<std::size_t> option;
};

class OperatorChannel {
 public:
  // ---- run side ----
  // Opens a question: any answer left in the slot is dropped.
  void open(std::string question_id, std::vector<std::string> options);
  // Takes the open question's answer out of the slot.
  std::optional<OperatorAnswer> take();
  // No question is open any more; a pending answer is dropped.
  void close();

  // ---- showing side ----
  // Stores the operator's answer to the open question. False (nothing
  // stored) when no question is open, the id names another question, or
  // the option index is out of range. A text that equals an option exactly
  // (after trimming) counts as picking it; a picked option with an empty
  // text takes the option's text.
  bool answer(OperatorAnswer answer);
  // The id of the open question, if any.
  std::optional<std::string> open_question() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> open_id_;
  std::vector<std::string> options_;
  std::optional<OperatorAnswer> slot_;
};

// What a question came back with. `ok` is true for an answer (given or
// chosen on the operator's behalf) and for a refusal that tells the model
// to carry on; `text` is what the model (or the gate that asked) reads.
// `option` is the index of the chosen option, present only when one of the
// question's options was chosen (by the operator or automatically).
struct AskOutcome {
  bool ok = false;
  std::string text;
  std::optional<std::size_t> option;
};

// The parsed question arguments.
struct AskArguments {
  std::string question;  // trimmed
  std::vector<std::string> options;
  bool multi = false;
  std::optional<std::size_t> recommended;
};

AskArguments parse_ask_arguments(const Json& arguments);

// The option chosen on the operator's behalf (recommended, else the first);
// none when that index has no option.
std::optional<std::size_t> fallback_option(const AskArguments& ask);

bool is_approval_question(std::string_view question, const std::vector<std::string>& options);
bool is_process_question(std::string_view question, const std::vector<std::string>& options);

// How the wait passes time; tests step a fake clock instead of waiting.
struct AskTimings {
  std::chrono::milliseconds poll{150};
  std::function<std::chrono::steady_clock::time_point()> now;  // none: the steady clock
  Sleeper sleep;                                               // none: `real_sleeper()`
};

// The id a question is posted under: `name` (a fixed prefix, a tool call
// id) followed by "-" and twelve random hex digits. Channels belong to
// conversations and the phone hub routes answers for the whole process, so
// the name alone could match another conversation's question, or an earlier
// question of this run that the model asked again under the same call id.
std::string unique_question_id(std::string_view name);

// Puts one question to the operator for a run. Reads the context's
// `operator_channel`, `full_access`, `workspace_root`, `brain_root` (the
// operator's project), `ask_timeout_secs` (0 waits without limit) and
// `cancel_flag`; posts `AskUser` (question and options redacted) /
// `AskResolved` through `sink` (may be null: nothing is posted). The
// question's id is `unique_question_id(ask_id)`. However the wait ends
// (answer, time-out, cancel, an exception from the sink or the sleeper),
// the question is closed and `AskResolved` posted.
AskOutcome handle_ask_user(std::string_view ask_id, const Json& arguments, const ToolContext& context,
                           RunEventSink* sink, const AskTimings& timings = {});

}  // namespace mossvane

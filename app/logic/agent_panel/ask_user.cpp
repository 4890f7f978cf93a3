/*
 * Carries the operator's reply to a run's open question from the card back into the session.
 * Clicks change the `PendingAsk` itself; `apply_ask_user_output` then takes that ask out of the
 * session, answers on the operator channel and writes a note row into the transcript. A question
 * is tied to a tool call only through its id, which contains the call's id: the note's position,
 * the waiting check and the edit preview rest on that. The preview only reads the transcript, so
 * it can be built while the question is still open.
 */
#include "agent_panel/ask_user.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "catalog/names.hpp"
#include "run/operator_channel.hpp"
#include "tools/edit/edit_match.hpp"
#include "tools/edit/edit_text.hpp"

namespace mossvane {

namespace {

// Approval is recognised by comparing the answer's text with these two labels. Whoever offers the
// options must use the same wording, or an approving click would no longer set
// `first_edit_reviewed`.
constexpr std::string_view kApplyEdit = "Apply edit";
constexpr std::string_view kAlwaysAllowEdits = "Always allow edits this run";

// The question's row goes before the call it held up (the call's row came
// when the call started, before the question was asked): read top down,
// the transcript shows what was asked, then what ran. A question of no
// call goes last.
void add_question_note(LiveSession& session, const PendingAsk& ask, std::string text) {
  TranscriptItem item;
  item.role = TurnRole::Note;
  item.text = std::move(text);
  Transcript& rows = session.transcript;
  std::size_t at = rows.size();
  // Counts down on an unsigned index: three rows are visited as 2, 1, 0, and an empty transcript
  // ends at once. Stopping at the newest User row keeps a call of an earlier prompt from drawing
  // the note up into that prompt's part.
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (rows[i].role == TurnRole::User) break;
    if (rows[i].role == TurnRole::Tool && rows[i].tool && ask_waits_on_call(ask, rows[i].tool->id)) {
      at = i;
      break;
    }
  }
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  // Rows the session points at moved one down.
  for (std::optional<std::size_t>* index : {&session.streaming_item, &session.open_reply_item,
                                            &session.scroll_to_index, &session.highlight_index}) {
    // The comparison includes `at` itself, since the row that stood there moved too: with the note
    // put in at 1, an index of 1 becomes 2 and an index of 0 stays.
    if (*index && **index >= at) ++**index;
  }
}

}  // namespace

std::string question_option_label(const PendingAsk& ask, std::size_t index) {
  if (index >= ask.options.size()) return {};
  std::string text = ask.options[index];
  if (ask.recommended && *ask.recommended == index) text += "  (recommended)";
  return text;
}

void click_question_option(PendingAsk& ask, std::size_t index, std::optional<std::string>& answer) {
  if (index >= ask.options.size()) return;
  // `selected` may be shorter than the options; it is grown first so that the indexing below stays
  // in range.
  ask.selected.resize(ask.options.size(), false);
  if (ask.multi) {
    ask.selected[index] = !ask.selected[index];
    // Multiple choice leaves `answer` alone: the choice is not final until the card collects it
    // through `gathered_ask_answer`.
    return;
  }
  ask.selected.assign(ask.options.size(), false);
  ask.selected[index] = true;
  // The bare option text, not the label with its "(recommended)" suffix, because the run and the
  // approval check compare the plain text.
  answer = ask.options[index];
}

std::vector<std::string> gathered_ask_answer(const PendingAsk& ask) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ask.options.size(); ++i) {
    // An option beyond the end of `selected` counts as not chosen.
    if (i < ask.selected.size() && ask.selected[i]) out.push_back(ask.options[i]);
  }
  const std::string_view typed = trim_unicode(ask.other_text);
  if (!typed.empty()) out.emplace_back(typed);
  return out;
}

bool apply_ask_user_output(LiveSession& session, const AskUserOutput& output) {
  if (!session.pending_ask || (!output.answer && !output.dismissed)) return false;
  // Moving from the optional leaves it engaged with an emptied value, so the reset on the next
  // line is what really closes the question. The local copy keeps the id and wording for the steps
  // below.
  const PendingAsk ask = std::move(*session.pending_ask);
  session.pending_ask.reset();
  // An answer wins if the card reports both an answer and a dismissal.
  const std::string text = output.answer ? *output.answer : std::string(kDismissedAnswer);
  // Only the approving answers themselves: "don't Apply edit yet" must
  // not turn the first-edit review off.
  if (output.answer && (text == kApplyEdit || text == kAlwaysAllowEdits)) {
    session.first_edit_reviewed = true;
  }
  if (session.operator_channel) {
    OperatorAnswer answer;
    answer.question_id = ask.id;
    // Copied, not moved: the note below still needs the text.
    answer.text = text;
    (void)session.operator_channel->answer(std::move(answer));
  }
  // A question with blank wording gets no note, though the run has already been told.
  if (!trim_unicode(ask.question).empty()) {
    add_question_note(session, ask,
                      "Asked: " + ask.question + "\n" +
                          (output.answer ? "You answered: " + text : "(dismissed without answering)"));
  }
  session.dirty = true;
  return true;
}

bool ask_waits_on_call(const PendingAsk& ask, std::string_view call_id) {
  // An empty id has to be refused first, because `find` reports an empty string as present in
  // every id.
  return !call_id.empty() && ask.id.find(call_id) != std::string::npos;
}

namespace {

// The file an edit call names, by the argument names the edit tools read.
std::string edit_call_path(const Json& arguments) {
  return arg_str_any(arguments, {"file_path", "path", "filename", "file"});
}

// The removed and added lines of one replacement, as the Edit tool reports
// them once applied; `added` and `removed` count them.
void append_replacement(std::string& lines, std::string_view old_text, std::string_view new_text,
                        std::size_t& added, std::size_t& removed) {
  const std::vector<std::string_view> old_lines = text_lines(old_text);
  const std::vector<std::string_view> new_lines = text_lines(new_text);
  append_diff_lines(lines, '-', old_lines);
  append_diff_lines(lines, '+', new_lines);
  removed += old_lines.size();
  added += new_lines.size();
}

// Shared by a single Edit and by each entry of a MultiEdit, so both accept the same spellings.
const std::vector<std::string_view> kOldTextNames = {"old_string", "old_str", "oldText", "old", "search"};
const std::vector<std::string_view> kNewTextNames = {"new_string", "new_str", "newText", "new", "replace",
                                                     "replacement"};

}  // namespace

std::optional<std::string> edit_review_change(const PendingAsk& ask, const std::vector<TranscriptItem>& transcript) {
  constexpr std::string_view kReviewPrefix = "review-";
  if (!std::string_view(ask.id).starts_with(kReviewPrefix)) return std::nullopt;
  // The prefix, the call's id and, when the run adds one, "-" and a nonce.
  const std::string_view rest = std::string_view(ask.id).substr(kReviewPrefix.size());
  const auto names_call = [rest](std::string_view id) {
    // The call's id must end where the rest ends or be followed by "-". With a rest of
    // "call_70-ab", the id "call_7" is followed by "0" and does not match, while "call_70" does.
    return !id.empty() && rest.starts_with(id) && (rest.size() == id.size() || rest[id.size()] == '-');
  };
  const TranscriptItem* call = nullptr;
  // Newest row first, so if an id occurs twice the latest call is the one shown.
  for (auto it = transcript.rbegin(); it != transcript.rend() && !call; ++it) {
    if (it->tool && names_call(it->tool->id)) call = &*it;
  }
  if (!call || !call->tool->raw_arguments) return std::nullopt;
  const Result<Json> parsed = parse_json(*call->tool->raw_arguments);
  if (!parsed.has_value() || !parsed->is_object()) return std::nullopt;
  const Json& arguments = *parsed;
  const std::string tool = canonical_tool_name(call->tool->name);
  const std::string path = edit_call_path(arguments);
  if (path.empty()) return std::nullopt;
  std::string lines;
  std::size_t added = 0;
  std::size_t removed = 0;
  if (tool == "Edit") {
    append_replacement(lines, arg_str_any(arguments, kOldTextNames), arg_str_any(arguments, kNewTextNames), added,
                       removed);
  } else if (tool == "MultiEdit") {
    const auto edits = arguments.find("edits");
    if (edits == arguments.end() || !edits->is_array()) return std::nullopt;
    for (const Json& edit : *edits) {
      // A malformed entry is left out while the others are still shown and counted.
      if (!edit.is_object()) continue;
      append_replacement(lines, arg_str_any(edit, kOldTextNames), arg_str_any(edit, kNewTextNames), added, removed);
    }
  } else if (tool == "Write") {
    // The arguments of a Write hold only the new content, not what the file held before. That is
    // why the old side is empty here and the header below leaves out the removed count.
    append_replacement(lines, "", arg_str_any(arguments, {"content", "contents", "text", "file_text"}), added,
                       removed);
  } else {
    return std::nullopt;
  }
  // An Edit that turns two lines into three in a.txt gets the header "Edit a.txt (+3 -2)".
  std::string counts = "+" + std::to_string(added);
  if (tool != "Write") counts += " -" + std::to_string(removed);
  return tool + " " + path + " (" + counts + ")\n" + lines;
}

}  // namespace mossvane

/*
 * Puts a model's question to the operator and waits on the run's thread for an answer, a cancel or
 * a timeout. OperatorChannel holds one open question and one answer slot behind a mutex: the
 * waiting run opens it, polls take() and closes it, while answer() fills the slot from elsewhere.
 * handle_ask_user first parses the arguments and settles what needs no operator, such as approval
 * questions under full access and questions in unattended runs. Otherwise OpenQuestion pairs the
 * question with its AskResolved event, however the wait ends.
 */
#include "run/operator_channel.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "accounts/provider_text.hpp"
#include "base/path_identity.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "run/run_services.hpp"

namespace mossvane {

namespace {

// Stands in for an answer when the question offers no option to fall back on.
constexpr std::string_view kBestJudgment = "(proceed using your best judgment)";

// The match is case-sensitive and the phrases are lower case, so callers lower the text first.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// Anything but an array gives no options. Non-strings and blanks are dropped, so positions count
// the kept entries: ["A", 3, " ", "B "] becomes A at 0 and B at 1.
std::vector<std::string> read_options(const Json& value) {
  std::vector<std::string> options;
  if (!value.is_array()) return options;
  for (const Json& element : value) {
    if (!element.is_string()) continue;
    std::string_view text = trim_unicode(element.get_ref<const std::string&>());
    if (!text.empty()) options.emplace_back(text);
  }
  return options;
}

void post(RunEventSink* sink, RemoteEvent event) {
  if (sink != nullptr) sink->emit(std::move(event));
}

// A posted question: closed and resolved exactly once, also when the wait
// is left by an exception.
class OpenQuestion {
 public:
  OpenQuestion(OperatorChannel& channel, RunEventSink* sink, std::string id)
      : channel_(channel), sink_(sink), id_(std::move(id)) {}
  OpenQuestion(const OpenQuestion&) = delete;
  OpenQuestion& operator=(const OpenQuestion&) = delete;
  // An exception leaving a destructor would end the program, and emitting the event may throw.
  ~OpenQuestion() {
    try {
      resolve();
    } catch (...) {
      // The run is already failing; the question is closed at least.
    }
  }
  const std::string& id() const { return id_; }
  void resolve() {
    if (resolved_) return;
    // Set before the calls below, so that if emit throws, the destructor does not post the event a
    // second time. The channel closes first, so whoever receives AskResolved can no longer answer
    // this question.
    resolved_ = true;
    channel_.close();
    post(sink_, remote_event::AskResolved{id_});
  }

 private:
  OperatorChannel& channel_;
  RunEventSink* sink_;
  std::string id_;
  bool resolved_ = false;
};

}  // namespace

// ---- OperatorChannel --------------------------------------------------------

void OperatorChannel::open(std::string question_id, std::vector<std::string> options) {
  std::lock_guard lock(mutex_);
  open_id_ = std::move(question_id);
  options_ = std::move(options);
  // Drops an answer left from an earlier question, which the first take() would otherwise return
  // for this one.
  slot_.reset();
}

std::optional<OperatorAnswer> OperatorChannel::take() {
  std::lock_guard lock(mutex_);
  // The exchange empties the slot, so an answer is handed out once; moving from the optional alone
  // would leave it engaged. The question stays open until close().
  return std::exchange(slot_, std::nullopt);
}

void OperatorChannel::close() {
  std::lock_guard lock(mutex_);
  open_id_.reset();
  options_.clear();
  slot_.reset();
}

// Returns false when no question is open, when the id names another question or when the option
// index is out of range. An empty id is accepted for whichever question is open.
bool OperatorChannel::answer(OperatorAnswer answer) {
  std::lock_guard lock(mutex_);
  if (!open_id_) return false;
  if (!answer.question_id.empty() && answer.question_id != *open_id_) return false;
  if (answer.option) {
    if (*answer.option >= options_.size()) return false;
    if (answer.text.empty()) answer.text = options_[*answer.option];
  } else {
    // Typed text that equals an option after trimming counts as picking it: with options Red and
    // Blue, " Blue " sets option 1 and keeps the text as typed. Case must match, and the first of
    // two equal options wins.
    const std::string_view typed = trim_unicode(answer.text);
    const auto it = std::find(options_.begin(), options_.end(), typed);
    if (it != options_.end()) answer.option = static_cast<std::size_t>(it - options_.begin());
  }
  answer.question_id = *open_id_;
  // A later answer replaces one the run has not taken yet.
  slot_ = std::move(answer);
  return true;
}

std::optional<std::string> OperatorChannel::open_question() const {
  std::lock_guard lock(mutex_);
  return open_id_;
}

// ---- questions ---------------------------------------------------------------

std::string unique_question_id(std::string_view name) {
  std::string id(name);
  id += '-';
  // Six random bytes add twelve hex digits, so asking twice under the same name still gives
  // different ids.
  for (const std::uint8_t byte : random_bytes(6)) id += fmt::format("{:02x}", byte);
  return id;
}

AskArguments parse_ask_arguments(const Json& arguments) {
  AskArguments ask;
  if (!arguments.is_object()) return ask;
  if (const auto q = arguments.find("question"); q != arguments.end() && q->is_string()) {
    ask.question = std::string(trim_unicode(q->get_ref<const std::string&>()));
  }
  // When "options" is present it wins even if it is not an array; "choices" is read only in its
  // absence. "multi" and "multiSelect" follow the same rule.
  if (const auto o = arguments.find("options"); o != arguments.end()) {
    ask.options = read_options(*o);
  } else if (const auto c = arguments.find("choices"); c != arguments.end()) {
    ask.options = read_options(*c);
  }
  if (const auto m = arguments.find("multi"); m != arguments.end()) {
    ask.multi = m->is_boolean() && m->get<bool>();
  } else if (const auto s = arguments.find("multiSelect"); s != arguments.end()) {
    ask.multi = s->is_boolean() && s->get<bool>();
  }
  if (const auto r = arguments.find("recommended"); r != arguments.end()) {
    if (r->is_number_unsigned() || (r->is_number_integer() && r->get<std::int64_t>() >= 0)) {
      const std::uint64_t index = r->get<std::uint64_t>();
      // Clamps to the last option: 7 with three options becomes 2. The empty case is split off
      // because size() - 1 would wrap around.
      ask.recommended = ask.options.empty() ? 0 : std::min<std::uint64_t>(index, ask.options.size() - 1);
    }
  } else if (!ask.options.empty()) {
    ask.recommended = 0;
  }
  return ask;
}

// Without a recommendation the first option is used. The bounds check also covers an empty list,
// where a recommended 0 points at nothing.
std::optional<std::size_t> fallback_option(const AskArguments& ask) {
  const std::size_t index = ask.recommended.value_or(0);
  if (index < ask.options.size()) return index;
  return std::nullopt;
}

bool is_approval_question(std::string_view question, const std::vector<std::string>& options) {
  if (options.empty()) return false;
  const std::string q = ascii_lowered(question);
  if (!contains_any(q, {"approv", "allow this", "allow it", "permission", "go-ahead", "go ahead", "ok to run",
                        "okay to run", "can i run", "may i run", "ok if i", "should i proceed",
                        "proceed with", "enable this", "trust this", "authorize", "grant access"})) {
    return false;
  }
  return std::any_of(options.begin(), options.end(), [](const std::string& option) {
    return contains_any(ascii_lowered(option),
                        {"allow", "approv", "deny", "reject", "yes", "proceed", "go ahead"});
  });
}

bool is_process_question(std::string_view question, const std::vector<std::string>& options) {
  std::string text = ascii_lowered(question);
  // Options are searched along with the question, so a neutral "What next?" offering "Merge to
  // main" is caught too.
  for (const std::string& option : options) {
    text += ' ';
    text += ascii_lowered(option);
  }
  return contains_any(
      text, {"start the campaign", "continue the campaign", "which campaign", "merge to main",
             "which teammate", "which agent", "verify command", "commit message", "review this diff",
             "press start", "should i start", "should i continue", "should i merge", "which specialist"});
}

AskOutcome handle_ask_user(std::string_view ask_id, const Json& arguments, const ToolContext& context,
                           RunEventSink* sink, const AskTimings& timings) {
  if (!context.operator_channel) {
    return {false,
            "[error] AskUser is unavailable here (no operator channel). Decide using your best judgment "
            "without asking.",
            std::nullopt};
  }
  AskArguments ask = parse_ask_arguments(arguments);
  if (ask.question.empty()) return {false, "[error] AskUser: missing 'question'.", std::nullopt};

  // Checked before the unattended branch, so approval questions under full access get this reply
  // there as well.
  if (context.full_access && is_approval_question(ask.question, ask.options)) {
    return {
        true,
        "The operator already granted Full access for this run. Do not ask them to approve tools, commands, "
        "edits, MCP, hooks, or other functionality \u2014 just do the work. AskUser is only for a genuine "
        "product decision they alone can make.",
        std::nullopt};
  }

  const std::optional<std::size_t> fallback = fallback_option(ask);
  const std::string fallback_text = fallback ? ask.options[*fallback] : std::string(kBestJudgment);

  if (context.unattended) {
    // An unattended campaign run: nobody is standing by to answer.
    if (is_process_question(ask.question, ask.options)) {
      return {
          false,
          "[error] AskUser refused \u2014 that is a process question (Start/Continue/Merge/teammate/verify), "
          "not a product decision. Decide yourself and keep working; do not wait for the operator.",
          std::nullopt};
    }
    return {true,
            "The operator answered: " + fallback_text +
                "\n[auto-selected the recommended option \u2014 unattended campaign run; no operator "
                "standing by]",
            fallback};
  }

  OperatorChannel& channel = *context.operator_channel;
  OpenQuestion question(channel, sink, unique_question_id(ask_id));
  // Opened before the event is posted, so an answer sent as soon as the question appears is
  // accepted.
  channel.open(question.id(), ask.options);
  // The question is shown and mirrored to phones, whoever asked it, so it is
  // redacted here once; the channel keeps the options as asked, because an
  // answer by index names the option the run offered.
  std::vector<std::string> shown_options;
  shown_options.reserve(ask.options.size());
  for (const std::string& option : ask.options) shown_options.push_back(redact_secrets(option));
  post(sink, remote_event::AskUser{
                 question.id(), redact_secrets(ask.question), std::move(shown_options), ask.multi,
                 ask.recommended ? std::optional<std::uint64_t>(*ask.recommended) : std::nullopt});
  auto now = [&] { return timings.now ? timings.now() : std::chrono::steady_clock::now(); };
  const Sleeper& sleep = timings.sleep ? timings.sleep : real_sleeper();
  const auto started = now();
  const std::uint32_t limit = context.ask_timeout_secs;

  auto resolve = [&](AskOutcome outcome) {
    question.resolve();
    return outcome;
  };
  // The order matters: cancelling beats an answer already in the slot, and an answer that arrived
  // during the last sleep beats the timeout.
  for (;;) {
    if (context.cancel_flag && context.cancel_flag->load()) {
      return resolve({false, "[cancelled] the operator stopped the run before answering.", std::nullopt});
    }
    if (std::optional<OperatorAnswer> answer = channel.take()) {
      return resolve({true, "The operator answered: " + answer->text, answer->option});
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now() - started).count();
    // A limit of 0 waits without end. Elapsed time is cut to whole seconds, so with a limit of 30,
    // 29.9 s counts as 29 and the wait goes on.
    if (limit != 0 && elapsed >= static_cast<std::int64_t>(limit)) {
      return resolve(
          {true,
           fmt::format("The operator answered: {}\n[auto-selected the recommended option after {}s with "
                       "no operator response]",
                       fallback_text, limit),
           fallback});
    }
    sleep(timings.poll);
  }
}

}  // namespace mossvane

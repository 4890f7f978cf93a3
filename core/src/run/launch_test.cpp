/*
 * Checks how a launch settles a run's route, labels, notices, effort, history window, review flags
 * and plan mode, and then how whole runs behave on the real worker. The first group swaps the
 * worker start for a lambda that keeps the `RunStartRequest`, so a test can inspect what the
 * launch handed over without a thread or a network. The second group restores the real worker,
 * scripts a local model server and reads the session's event channel until the end event. Tests in
 * both groups share one fixture session, so a second launch in a test continues the same
 * conversation unless the test makes a new session.
 */
#include "run/launch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "config_sandbox.hpp"
#include "memory/store.hpp"
#include "remote/unsent_prompt.hpp"
#include "roster/roster.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;
namespace am = api_message;
using namespace std::chrono_literals;

constexpr const char* kEngineerIcon = "\xEE\x97\x94";  // U+E5D4
// Separates the parts of a run label, and also stands between the agent's name and the route, as
// in an icon, "Ada", the dot, "Codex gpt-5.6-terra", the dot and "Auto".
constexpr const char* kDot = " \xC2\xB7 ";

Account account(std::string id, std::string provider, std::string label,
                std::optional<std::string> base_url = {}, bool enabled = true,
                AccountMode mode = AccountMode::ApiKey) {
  Account a;
  a.id = std::move(id);
  a.provider = std::move(provider);
  a.label = std::move(label);
  a.base_url = std::move(base_url);
  a.enabled = enabled;
  a.mode = mode;
  return a;
}

// Passing `std::nullopt` gives an agent without a binding, which is a different case from a blank
// binding such as "   ". The run count is left at its default; tests that check counting set
// `runs` themselves where they need another start.
Agent agent_bound_to(std::optional<std::string> model) {
  Agent a;
  a.id = "agt_ada";
  a.display_name = "Ada";
  a.agent_class = AgentClass::Engineer;
  a.color = "#112233";
  a.sigil = "A";
  a.model = std::move(model);
  return a;
}

// Keeps transcript order and takes the notes only, so a test can compare the whole list and fail
// on an unexpected extra notice as well as on a missing one.
std::vector<std::string> notices(const LiveSession& s) {
  std::vector<std::string> out;
  for (const auto& t : s.transcript) {
    if (t.role == TurnRole::Note) out.push_back(t.text);
  }
  return out;
}

// Fixture for launches whose worker never starts. Each test gets a temporary project folder, a
// route choice with Codex active and a new foreground session, and reads the launch's result from
// `captured`.
class Launch : public ::testing::Test {
 protected:
  Launch() {
    choice.active_provider = SubscriptionProvider::Codex;
    choice.codex_model = "gpt-5.6-terra";
    choice.copilot_model = "gpt-5.4";
    // One account for each way a resolution can go: "acc-off" is disabled, "acc-cold" is reported
    // as not ready, "acc-xai" has a provider that yields no account route, and "acc-local" and
    // "acc-port" have base URLs that match the local-server patterns of the pricing rule.
    choice.accounts = {
        account("acc-oai", "openai", "OpenAI work"),
        account("acc-off", "openai", "Off", std::nullopt, false),
        account("acc-cold", "openai", "Cold"),
        account("acc-xai", "grok", "xAI key"),
        account("acc-local", "ollama", "Ollama", "http://LOCALHOST:11434/v1", true, AccountMode::Local),
        account("acc-port", "openai", "Proxy", "https://models.example:12345/v1"),
        account("acc-claude", "anthropic", "Claude"),
    };
    // Stands in for the panel's snapshot of stored keys. Without this function every enabled
    // account would count as ready and the "not ready" row could not be produced.
    services.account_ready = [](const Account& a) { return a.id != "acc-cold"; };
    // Runs inside `launch_agent_run`, so `captured` is filled by the time the launch returns and
    // the tests can read it without waiting. A second launch overwrites it, so anything needed
    // from the first request has to be copied out before.
    services.start_worker = [this](RunStartRequest r, std::shared_ptr<const RunStartServices>) {
      captured = std::move(r);
    };
    session = new_live_session(1);
    session.foreground->store(true);
  }

  // Uses one folder both as project and as working folder. The Grok model travels here, in the
  // launch arguments, while the Codex and Copilot models come from `choice`; a test that changes
  // the model has to change the right one.
  LaunchArgs args(std::string prompt = "do it") {
    LaunchArgs a;
    a.project_folder = dir.path();
    a.working_folder = dir.path();
    a.prompt = std::move(prompt);
    a.grok_model = "grok-4.6";
    return a;
  }

  // Declared first and therefore destroyed last, so the folder outlives the session and the
  // captured request that refer to it.
  testing::TempDir dir;
  RouteChoice choice;
  LaunchServices services;
  LiveSession session;
  std::optional<RunStartRequest> captured;
};

// One launch and its expected outcome. The fields down to `images` are inputs, and those from the
// second provider field on are what the run must end up with.
struct RouteRow {
  const char* name;
  std::optional<std::string> binding;  // none: no agent
  SubscriptionProvider active;
  // Id of the conversation's selected account. Every row runs it with the account model "gpt-5.5",
  // which is why that name is expected wherever an account route wins.
  std::optional<std::string> selected;
  std::string codex_model;
  std::string grok_model;
  std::size_t images;
  SubscriptionProvider provider;
  std::optional<std::string> account_label;
  // The model the run must use. It is compared with the account route's model when `account_label`
  // is set, and otherwise with the model field of the expected provider.
  std::string model;
  std::vector<std::string> notices;
  std::string label;
  bool priced;
};

// Covers the order in which a route is chosen: a usable agent binding wins; a bound account that
// fails to resolve goes to the active provider with a notice and skips the selected account; a
// malformed or blank binding falls back to the conversation's full choice, selected account
// included.
TEST_F(Launch, RoutePrecedenceNoticesAndLabels) {
  const std::string ada = std::string(kEngineerIcon) + " Ada" + kDot;
  const std::string image_notice =
      "Composer models reject inline images on the API \xE2\x80\x94 using grok-build for this run (you "
      "selected "
      "GROK-COMPOSER-2.5-FAST, which returns \"Image inputs are not supported\").";
  // Expected only when the failing account came from the agent's binding. A selected account that
  // does not resolve falls back to the subscription without a notice, as the "silent" row shows.
  const std::string unavailable =
      "The agent's configured account is unavailable or unsupported; running on the active provider instead.";
  using SP = SubscriptionProvider;
  // The labels also show where an effort is printed: "Auto" follows the model for Codex and for
  // grok-4.6, but is absent for Copilot, account routes and grok-build. The port row is unpriced
  // because ":12345" contains ":1234", which the pricing rule looks for as plain text.
  const std::vector<RouteRow> rows = {
      {"retired ChatGPT model",
       std::nullopt,
       SP::Codex,
       std::nullopt,
       "gpt-5.2",
       "grok-4.6",
       0,
       SP::Codex,
       std::nullopt,
       "gpt-5.6-terra",
       {"Codex ChatGPT does not support gpt-5.2; using gpt-5.6-terra instead."},
       std::string("Codex gpt-5.6-terra") + kDot + "Auto",
       false},
      {"copilot binding beats the selected account",
       "copilot:claude-x",
       SP::Codex,
       "acc-oai",
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Copilot,
       std::nullopt,
       "claude-x",
       {},
       ada + "Copilot claude-x",
       false},
      {"disabled bound account: active provider, selected account not tried",
       "account:acc-off:gpt-5",
       SP::Codex,
       "acc-oai",
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Codex,
       std::nullopt,
       "gpt-5.6-terra",
       {unavailable},
       ada + "Codex gpt-5.6-terra" + kDot + "Auto",
       false},
      {"bound account not ready",
       "account:acc-cold:gpt-5",
       SP::Grok,
       std::nullopt,
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Grok,
       std::nullopt,
       "grok-4.6",
       {unavailable},
       ada + "Grok grok-4.6" + kDot + "Auto",
       false},
      {"bound account of an xAI row",
       "account:acc-xai:grok-4",
       SP::Grok,
       std::nullopt,
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Grok,
       std::nullopt,
       "grok-4.6",
       {unavailable},
       ada + "Grok grok-4.6" + kDot + "Auto",
       false},
      {"blank-model subscription binding keeps the session's model",
       "grok",
       SP::Codex,
       "acc-oai",
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Grok,
       std::nullopt,
       "grok-4.6",
       {},
       ada + "Grok grok-4.6" + kDot + "Auto",
       false},
      {"bad binding falls back to the session choice",
       "claude-please",
       SP::Codex,
       "acc-oai",
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Codex,
       "OpenAI work",
       "gpt-5.5",
       {"Agent model binding \"claude-please\" was ignored: use grok[:model], codex[:model], "
        "copilot[:model], or "
        "account:<id>:<model>. Running on codex instead."},
       ada + "OpenAI work" + kDot + "gpt-5.5",
       true},
      {"blank binding",
       "   ",
       SP::Copilot,
       std::nullopt,
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Copilot,
       std::nullopt,
       "gpt-5.4",
       {},
       ada + "Copilot gpt-5.4",
       false},
      {"selected account that does not resolve: silent",
       std::nullopt,
       SP::Grok,
       "acc-xai",
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Grok,
       std::nullopt,
       "grok-4.6",
       {},
       std::string("Grok grok-4.6") + kDot + "Auto",
       false},
      {"local server in capitals: no price",
       std::nullopt,
       SP::Grok,
       "acc-local",
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Grok,
       "Ollama",
       "gpt-5.5",
       {},
       std::string("Ollama") + kDot + "gpt-5.5",
       false},
      {"port 12345 counts as :1234",
       std::nullopt,
       SP::Grok,
       "acc-port",
       "gpt-5.6-terra",
       "grok-4.6",
       0,
       SP::Grok,
       "Proxy",
       "gpt-5.5",
       {},
       std::string("Proxy") + kDot + "gpt-5.5",
       false},
      {"composer model with an image",
       std::nullopt,
       SP::Grok,
       std::nullopt,
       "gpt-5.6-terra",
       "GROK-COMPOSER-2.5-FAST",
       1,
       SP::Grok,
       std::nullopt,
       "grok-build",
       {image_notice},
       "Grok grok-build",
       false},
      {"images on an account route are not checked",
       std::nullopt,
       SP::Grok,
       "acc-claude",
       "gpt-5.6-terra",
       "grok-composer-2.5-fast",
       1,
       SP::Grok,
       "Claude",
       "gpt-5.5",
       {},
       std::string("Claude") + kDot + "gpt-5.5",
       true},
  };
  for (const RouteRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new session for each row, because notices and messages pile up in a session and the checks
    // below compare the complete notice list.
    session = new_live_session(1);
    // Cleared so that a launch that starts no worker fails the `ASSERT_TRUE` below instead of
    // passing on the previous row's request.
    captured.reset();
    choice.active_provider = row.active;
    choice.selected_account = row.selected;
    choice.account_model = "gpt-5.5";
    choice.codex_model = row.codex_model;
    LaunchArgs a = args();
    a.grok_model = row.grok_model;
    // Repeats one data URL `images` times, so a count of 0 leaves the list empty and skips the
    // composer-model check.
    a.images.assign(row.images, "data:image/png;base64,AAAA");
    // With no binding in the row there is no agent at all, so the expected label has no icon or
    // name in front.
    if (row.binding) a.agent = agent_bound_to(*row.binding);
    launch_agent_run(session, choice, std::move(a), services);

    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->provider, row.provider);
    EXPECT_EQ(captured->account_route.has_value(), row.account_label.has_value());
    // An account route carries its own model, so the provider's model field says nothing about the
    // run in that case and is not compared.
    if (row.account_label) {
      EXPECT_EQ(captured->account_route->label, *row.account_label);
      EXPECT_EQ(captured->account_route->model, row.model);
    } else if (row.provider == SubscriptionProvider::Grok) {
      EXPECT_EQ(captured->grok_model, row.model);
    } else if (row.provider == SubscriptionProvider::Codex) {
      EXPECT_EQ(captured->codex_model, row.model);
    } else {
      EXPECT_EQ(captured->copilot_model, row.model);
    }
    EXPECT_EQ(notices(session), row.notices);
    EXPECT_EQ(session.route_label, row.label);
    // Only account routes can be priced. "OpenAI work" and "Claude" with "gpt-5.5" get a price,
    // whereas "Ollama" and "Proxy" run the same model and get none because of their base URLs.
    EXPECT_EQ(session.pricing.has_value(), row.priced);
    // The transcript ends with an empty assistant entry; the history ends
    // with the prompt.
    ASSERT_FALSE(session.transcript.empty());
    // The empty assistant entry has to be last even when the launch has added notices.
    EXPECT_EQ(session.transcript.back().role, TurnRole::Assistant);
    EXPECT_EQ(session.transcript.back().text, "");
    ASSERT_FALSE(session.api_messages.empty());
    EXPECT_EQ(session.api_messages.back(), ApiMessage(am::User{"do it"}));
    // The session's choice is not changed by a launch.
    EXPECT_EQ(choice.codex_model, row.codex_model);
  }
}

// Resolution gives the label, address, wire kind and model but leaves the key blank, because the
// launch never reads the secret store. The request names the account instead, and the worker looks
// the key up.
TEST_F(Launch, AccountRouteLeavesTheKeyToTheWorker) {
  const auto oai = resolve_account_route(std::make_pair(std::string("acc-oai"), std::string("m")),
                                         choice.accounts, services);
  ASSERT_TRUE(oai.has_value());
  EXPECT_EQ(*oai,
            (AccountRoute{"OpenAI work", "https://api.openai.com/v1", "", "m", WireKind::ChatCompletions}));
  // The account has no base URL of its own; its provider alone selects the Anthropic wire kind,
  // while "openai" above gives Chat Completions.
  const auto claude = resolve_account_route(std::make_pair(std::string("acc-claude"), std::string("c")),
                                            choice.accounts, services);
  ASSERT_TRUE(claude.has_value());
  EXPECT_EQ(claude->wire_kind, WireKind::Anthropic);
  EXPECT_FALSE(resolve_account_route(std::make_pair(std::string("gone"), std::string("m")), choice.accounts,
                                     services));
  EXPECT_FALSE(resolve_account_route(std::nullopt, choice.accounts, services));

  // Only an API-key account names the account whose key the worker loads.
  choice.selected_account = "acc-oai";
  choice.account_model = "m";
  launch_agent_run(session, choice, args(), services);
  EXPECT_EQ(captured->key_account, std::optional<std::string>("acc-oai"));
  EXPECT_EQ(captured->account_route->api_key, "");
  // A local account needs no key, so `key_account` must stay empty even though the account route
  // itself is present; a name there would make the worker look for a key.
  choice.selected_account = "acc-local";
  launch_agent_run(session, choice, args(), services);
  ASSERT_TRUE(captured->account_route.has_value());
  EXPECT_FALSE(captured->key_account.has_value());
}

// An effort the route does not take becomes Auto; it is not moved to the nearest accepted level.
// XHigh on grok-4.6, for example, gives Auto and not High.
TEST_F(Launch, EffortIsKeptOnlyWhereTheRouteTakesIt) {
  using E = ReasoningEffort;
  using SP = SubscriptionProvider;
  const AccountRoute claude{"C", std::nullopt, "", "claude-x", WireKind::Anthropic};
  EXPECT_EQ(gate_effort(E::High, SP::Codex, std::nullopt, "gpt-5.6-terra"), E::High);
  EXPECT_EQ(gate_effort(E::Minimal, SP::Codex, std::nullopt, "gpt-5.6-terra"), E::Auto);
  EXPECT_EQ(gate_effort(E::High, SP::Grok, std::nullopt, "grok-composer-2.5-fast"), E::Auto);
  EXPECT_EQ(gate_effort(E::XHigh, SP::Grok, std::nullopt, "grok-4.6"), E::Auto);
  EXPECT_EQ(gate_effort(E::High, SP::Copilot, std::nullopt, "gpt-5.4"), E::Auto);
  // The provider argument is Codex, which takes High in the first check, yet the result is Auto:
  // the account route decides when there is one.
  EXPECT_EQ(gate_effort(E::High, SP::Codex, claude, "claude-x"), E::Auto);

  // The one-run override wins once, and is taken out of the session.
  choice.default_effort = E::Medium;
  // The override is used up by the next launch. The first run gets High, the second falls back to
  // the choice's default of Medium, and the label follows the effort actually used.
  session.reasoning_override = E::High;
  launch_agent_run(session, choice, args(), services);
  EXPECT_EQ(captured->effort, E::High);
  EXPECT_FALSE(session.reasoning_override.has_value());
  launch_agent_run(session, choice, args(), services);
  EXPECT_EQ(captured->effort, E::Medium);
  EXPECT_EQ(session.route_label, std::string("Codex gpt-5.6-terra") + kDot + "Medium");
}

// A tool result at the front of the window would have lost the assistant call it answers, so
// leading results are dropped even though the window then holds fewer than 60 messages.
TEST_F(Launch, HistoryWindowNeverStartsWithAToolResult) {
  std::vector<ApiMessage> messages;
  for (int i = 0; i < 75; ++i) {
    // Index 15 is where the window starts: 75 messages less 60 is 15. The tool result there is
    // cut, which leaves indexes 16 to 74, or 59 messages.
    if (i == 15) {
      messages.push_back(am::Tool{"call", "out"});
    } else {
      messages.push_back(am::User{"m" + std::to_string(i)});
    }
  }
  const auto window = history_window(messages);
  ASSERT_EQ(window.size(), 59u);
  EXPECT_EQ(window.front(), ApiMessage(am::User{"m16"}));
  EXPECT_EQ(window.back(), ApiMessage(am::User{"m74"}));

  // Ten messages are fewer than the window holds, so all of them are kept.
  std::vector<ApiMessage> ten(messages.begin(), messages.begin() + 10);
  EXPECT_EQ(history_window(ten).size(), 10u);

  // The launch hands the window (without the prompt) to the run.
  session.api_messages = messages;
  launch_agent_run(session, choice, args("next"), services);
  // The size shows that the window is cut before the prompt is added. Cut afterwards, it would
  // cover indexes 16 to 75 of 76 messages, miss the tool result and hold 60.
  EXPECT_EQ(captured->history.size(), 59u);
  EXPECT_EQ(session.api_messages.size(), 76u);
}

// On a fresh-context request the old messages move into the request as `evicted_messages`, the run
// starts with an empty history and the session keeps only the new prompt. The request flag is
// cleared, so the next launch continues normally.
TEST_F(Launch, FreshContextHandsTheConversationToTheWorker) {
  session.api_messages = {am::User{"a"}, am::Assistant{"b", {}}, am::User{"c"}};
  session.fresh_context_request = true;
  launch_agent_run(session, choice, args("new mission"), services);
  EXPECT_FALSE(session.fresh_context_request);
  ASSERT_EQ(session.api_messages.size(), 1u);
  EXPECT_TRUE(captured->history.empty());
  EXPECT_EQ(captured->evicted_messages.size(), 3u);
  EXPECT_EQ(
      notices(session),
      std::vector<std::string>{"New mission \xE2\x80\x94 consolidated 3 prior turns into the project brain; "
                               "starting with fresh context."});
  // The launch itself writes nothing.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".mossvane"));
}

// The conversation key becomes part of the evicted log's file name, so one with path parts would
// lead out of the sessions folder. The launch then drops the request and keeps the conversation:
// two old messages plus the prompt make three, with no notice and nothing evicted.
TEST_F(Launch, FreshContextRefusesAConversationKeyThatIsNotOneSafeName) {
  session.mission_session_id = "../../../escape";
  session.api_messages = {am::User{"a"}, am::User{"b"}};
  session.fresh_context_request = true;
  launch_agent_run(session, choice, args(), services);
  EXPECT_FALSE(session.fresh_context_request);
  EXPECT_EQ(session.api_messages.size(), 3u);
  EXPECT_TRUE(notices(session).empty());
  EXPECT_TRUE(captured->evicted_messages.empty());

  // An empty conversation: the request is consumed, nothing is written.
  session = new_live_session(2);
  session.fresh_context_request = true;
  launch_agent_run(session, choice, args(), services);
  EXPECT_FALSE(session.fresh_context_request);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".mossvane" / "sessions"));
}

// Checks the returned flags together with the two pieces of session state that `decide_review`
// updates: the shared `first_edit_pending` flag and the `first_edit_reviewed` marker.
TEST_F(Launch, ReviewFlagsFollowSettingsAndMode) {
  struct Row {
    bool every, first, marker;
    PermissionMode mode;
    bool every_out, first_out, shared_out, marker_out;
  };
  using PM = PermissionMode;
  // Reviewing every edit overrides the first-edit review, and Bypass turns both off. Plan mode
  // asks for a first-edit review even with both settings off. A marker that is already set keeps
  // the shared flag down and survives only while the first-edit review applies; in the first and
  // last rows it is cleared.
  const std::vector<Row> rows = {
      {true, true, true, PM::AcceptEdits, true, false, false, false},
      {true, false, false, PM::Bypass, false, false, false, false},
      {false, true, false, PM::AcceptEdits, false, true, true, false},
      {false, true, true, PM::AcceptEdits, false, true, false, true},
      {false, true, false, PM::Bypass, false, false, false, false},
      {false, false, false, PM::Plan, false, true, true, false},
      {false, false, true, PM::AcceptEdits, false, false, false, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& r = rows[i];
    // A new session for each row, since the call changes the flag and the marker and the next row
    // would otherwise start from them.
    LiveSession s = new_live_session(3);
    s.review_every_edit = r.every;
    s.review_first_edit = r.first;
    s.first_edit_reviewed = r.marker;
    const ReviewDecision d = decide_review(s, r.mode);
    EXPECT_EQ(d.every_edit, r.every_out);
    EXPECT_EQ(d.first_edit, r.first_out);
    EXPECT_EQ(s.first_edit_pending->load(), r.shared_out);
    EXPECT_EQ(s.first_edit_reviewed, r.marker_out);
  }
}

// A run that is still winding down must not disturb the next one, so each launch replaces the
// cancel flag and the event channel, raises the run id and empties the steering inbox.
TEST_F(Launch, EachRunGetsItsOwnChannelCancelFlagAndId) {
  launch_agent_run(session, choice, args(), services);
  const SharedFlag first_cancel = session.cancel;
  const std::uint64_t first_id = session.run_id;
  // Copied now because the second launch overwrites `captured`; the old sink is needed later to
  // play the part of a late run.
  auto first_sink = captured->sink;
  // Leaves the first run cancelled, so the check after the second launch proves that the new run
  // has a flag of its own and does not inherit the cancellation.
  first_cancel->store(true);
  session.steer_inbox->push("left over");

  launch_agent_run(session, choice, args(), services);
  EXPECT_NE(session.cancel, first_cancel);
  EXPECT_FALSE(session.cancel->load());
  EXPECT_GT(session.run_id, first_id);
  EXPECT_FALSE(session.steer_inbox->has_pending());
  EXPECT_EQ(captured->cancel, session.cancel);
  EXPECT_EQ(captured->conversation_id, session.mission_session_id);

  // A late event of the first run never reaches the second run's channel.
  first_sink->emit(re::Text{"late"});
  // Sent after the late event. Were the two runs to share a channel, "late" would be received
  // first; instead "current" arrives and the channel is then empty.
  captured->sink->emit(re::Text{"current"});
  auto got = session.events.try_recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_EQ(*got.value, RemoteEvent(re::Text{"current"}));
  EXPECT_FALSE(session.events.try_recv().has_message());
}

// The launch has to stay free of file work, so the roster on disk must still show 4 runs after it
// and the agent's level, start event and tool posture must be unset. The request carries the agent
// and the operator's prompt, from which the worker goes on.
TEST_F(Launch, AnAgentLaunchLeavesTheBrainToTheWorker) {
  Agent ada = agent_bound_to(std::nullopt);
  ada.runs = 4;
  ASSERT_TRUE(write_agent_roster(dir.path(), {ada}));
  PhoneEventSender phones = new_phone_event_channel(8);
  // Subscribed before the launch, so an announcement made during it would be waiting here and the
  // `Empty` check would fail.
  PhoneEventReceiver phone = phones.subscribe();
  services.phones = phones;
  LaunchArgs a = args("do it");
  a.agent = ada;
  launch_agent_run(session, choice, std::move(a), services);

  // Not counted, not announced, no posture read: all of it is the worker's.
  EXPECT_FALSE(session.roster_update_pending);
  EXPECT_FALSE(session.agent_level.has_value());
  EXPECT_FALSE(session.run_start_event.has_value());
  EXPECT_EQ(phone.try_recv().kind, PhoneRecv::Kind::Empty);
  auto roster = read_agent_roster(dir.path());
  ASSERT_TRUE(roster && roster->has_value());
  EXPECT_EQ((**roster)[0].runs, 4u);
  EXPECT_EQ(captured->agent->display_name, "Ada");
  EXPECT_EQ(captured->operator_prompt, "do it");
  EXPECT_FALSE(captured->tool_posture.has_value());
}

// The run is read-only when either the permission mode is Plan or the launch is a planning
// request. Bypass does not lift this: with `plan_request` set it still gives a read-only run.
TEST_F(Launch, APlanningRequestPutsItsRunInPlanMode) {
  struct Row {
    PermissionMode mode;
    bool plan_request;
    bool plan;
  };
  using PM = PermissionMode;
  for (const Row& row : std::vector<Row>{{PM::AcceptEdits, false, false},
                                         {PM::AcceptEdits, true, true},
                                         {PM::Bypass, true, true},
                                         {PM::Plan, false, true}}) {
    LaunchArgs a = args();
    a.permission_mode = row.mode;
    a.plan_request = row.plan_request;
    launch_agent_run(session, choice, std::move(a), services);
    EXPECT_EQ(session.plan_mode, row.plan);
    EXPECT_EQ(captured->read_only, row.plan);
  }
}

// ---- whole runs through the real worker ------------------------------------

std::vector<RemoteEvent> drain_until_end(LiveSession& session) {
  // Returns the events up to and including the first end event. If none comes within ten seconds
  // of the previous one, or 2000 events pass without an end, it returns what it has, so callers
  // check the last event themselves and a stuck run fails instead of hanging.
  std::vector<RemoteEvent> out;
  for (int i = 0; i < 2000; ++i) {
    auto got = session.events.recv(std::chrono::milliseconds(10'000));
    if (!got.has_message()) break;
    out.push_back(*got.value);
    if (out.back().is<re::End>()) break;
  }
  return out;
}

// Fixture for runs on the real worker. It keeps the choice, accounts and session of `Launch`, but
// a test must script the server's replies before launching, because the run proceeds on another
// thread as soon as the launch returns.
class LaunchRun : public Launch {
 protected:
  LaunchRun() {
    // Removes the capturing lambda set by the base constructor; with no `start_worker` the launch
    // spawns the real worker on `services.runtime`. `captured` therefore stays empty in these
    // tests.
    services.start_worker = nullptr;
    services.runtime = runtime;
    auto worker = std::make_shared<RunStartServices>();
    worker->timings.tick = 20ms;
    worker->timings.header_deadline = 5000ms;
    worker->timings.stall_after = 5000ms;
    // Reports whether the run may go on without sleeping at all, so waits cost no time in the
    // tests while a set cancel flag still stops them.
    worker->timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) {
      return !cancel.load();
    };
    services.worker = worker;
  }
  // Shuts the runtime down before the members go away, because the server, the sandbox and the
  // temporary folder are all destroyed after this body has run.
  ~LaunchRun() override { runtime->shutdown(); }

  testing::ConfigSandbox sandbox;
  testing::ScriptedModelServer server;
  std::shared_ptr<AgentRuntime> runtime = std::make_shared<AgentRuntime>();
};

// The plain successful path: `Recalled` comes first, as there is no agent to announce, then the
// streamed text, and `EndTurn` closes the run.
TEST_F(LaunchRun, AnAccountRunReachesItsEnd) {
  server.push(testing::ChatStream().text("Hel").text("lo").finish("stop").usage(10, 2).done());
  // A local account needs neither a key nor a sign-in, which makes it the simplest way to send a
  // run to the scripted server.
  choice.accounts.push_back(
      account("acc-test", "ollama", "Scripted", server.chat_base_url(), true, AccountMode::Local));
  choice.selected_account = "acc-test";
  choice.account_model = "scripted-model";
  session.api_messages = {am::User{"earlier"}, am::Assistant{"answer", {}}};
  launch_agent_run(session, choice, args("say hello"), services);

  const auto events = drain_until_end(session);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.front().is<re::Recalled>());
  const auto* end = events.back().get_if<re::End>();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->stop_reason, "EndTurn");
  std::string text;
  for (const auto& e : events) {
    if (const auto* t = e.get_if<re::Text>()) text += t->text;
    EXPECT_FALSE(e.is<re::Error>());
  }
  // The reply was scripted in two pieces, "Hel" and "lo"; joining the text events must restore it
  // without loss or repetition.
  EXPECT_EQ(text, "Hello");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("say hello"), std::string::npos);
  // The earlier message reaches the model along with the new prompt, which shows that the history
  // window travels from the launch through the worker into the request body.
  EXPECT_NE(requests[0].body.find("earlier"), std::string::npos);
  EXPECT_NE(requests[0].body.find(dir.path().string()), std::string::npos);  // the stand-in prompt
  EXPECT_FALSE(session.pricing.has_value());                                 // 127.0.0.1
}

// The sign-in is checked after the context has been prepared, so `Recalled` still arrives before
// the error. The run then ends with a stop reason of its own and no model request is made.
TEST_F(LaunchRun, AMissingChatGptSignInEndsTheRunAfterRecalled) {
  choice.active_provider = SubscriptionProvider::Codex;
  launch_agent_run(session, choice, args(), services);
  const auto events = drain_until_end(session);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].is<re::Recalled>());
  EXPECT_EQ(events[1], RemoteEvent(re::Error{std::string(kNotSignedInToChatGpt)}));
  EXPECT_EQ(events[2], RemoteEvent(re::End{"not-signed-in"}));
  EXPECT_TRUE(server.requests().empty());
}

MemoryRecord memory(std::string id, std::string summary, MemoryKind kind = MemoryKind::Lesson) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.summary = std::move(summary);
  // Copied from the member, since the `summary` parameter was moved from on the line before.
  m.text = m.summary;
  return m;
}

// Builds the real prompt, and meanwhile the run "learns" one memory.
class LearningPromptBuilder final : public PromptBuilder {
 public:
  // Takes the project folder so that `build` can change the memory file the worker compares
  // against at the end of the run.
  explicit LearningPromptBuilder(std::filesystem::path root) : root_(std::move(root)) {}
  Result<PromptBuildOutput> build(const PromptBuildInput& input) override {
    // Loads the existing memories and adds to them, because saving replaces the list: "mem-old"
    // has to remain for the test to show that a memory known before the run is not reported as
    // learned.
    std::vector<MemoryRecord> all = load_project_memories_or_empty(root_);
    all.push_back(memory("mem-new", "Tests live beside their code"));
    all.push_back(memory("mem-event", "ran a build", MemoryKind::Event));
    if (!save_project_memories(root_, all)) return fail_text("memories not saved");
    // The real builder does the rest, so the run goes on with a normal prompt.
    return WorkspacePromptBuilder().build(input);
  }

 private:
  std::filesystem::path root_;
};

// Follows one agent run from its announcement to its count. The roster starts at 1 run; the
// announcement already shows level 2, and the progression event before the end reports 2 runs and
// the level gained, which the roster file then holds as well.
TEST_F(LaunchRun, TheAgentRunIsAnnouncedByTheWorkerAndCountedAtItsEnd) {
  Agent ada = agent_bound_to(std::nullopt);
  ada.runs = 1;
  ASSERT_TRUE(write_agent_roster(dir.path(), {ada}));
  ASSERT_TRUE(save_project_memories(dir.path(), {memory("mem-old", "Known before the run")}));
  server.push(testing::ChatStream().text("done").finish("stop").done());
  choice.accounts.push_back(
      account("acc-test", "ollama", "Scripted", server.chat_base_url(), true, AccountMode::Local));
  choice.selected_account = "acc-test";
  choice.account_model = "scripted-model";
  // The fixture's services are shared as const, so a change needs a copy; copying also keeps the
  // short timings and the wait that does not sleep.
  auto worker = std::make_shared<RunStartServices>(*services.worker);
  worker->prompt_builder = std::make_shared<LearningPromptBuilder>(dir.path());
  services.worker = worker;
  LaunchArgs a = args("Before we wrap up, summarise.");
  a.agent = ada;
  launch_agent_run(session, choice, std::move(a), services);

  const auto events = drain_until_end(session);
  ASSERT_GE(events.size(), 4u);
  const auto* start = events.front().get_if<re::RunStart>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->prompt, "");  // harness text is not announced
  EXPECT_EQ(start->agent.display_name, "Ada");
  EXPECT_EQ(start->agent.level, 2u);  // the run in progress counts in the announcement
  EXPECT_FALSE(start->established);
  ASSERT_TRUE(events.back().is<re::End>());
  // The progression must come directly before the end event, since a reader that stops at the end,
  // as `drain_until_end` does, would miss it afterwards.
  const auto* progression = events[events.size() - 2].get_if<re::Progression>();
  ASSERT_NE(progression, nullptr);
  EXPECT_EQ(progression->agent, "Ada");
  EXPECT_EQ(progression->runs, 2u);
  EXPECT_EQ(progression->level, 2u);
  EXPECT_TRUE(progression->leveled_up);
  // Of the two memories added during the run only the lesson is listed. The event memory is left
  // out, and so is "mem-old", which was there before the run.
  EXPECT_EQ(progression->learned, (std::vector<re::LearnedItem>{{"lesson", "Tests live beside their code"}}));
  auto roster = read_agent_roster(dir.path());
  ASSERT_TRUE(roster && roster->has_value());
  EXPECT_EQ((**roster)[0].runs, 2u);
}

// The announcement is made before the sign-in is checked, so a refused run still sends `RunStart`,
// but it gets no progression event and the roster stays at 0 runs.
TEST_F(LaunchRun, ARunRefusedBeforeItStartedIsNotCounted) {
  Agent ada = agent_bound_to(std::nullopt);
  ASSERT_TRUE(write_agent_roster(dir.path(), {ada}));
  choice.active_provider = SubscriptionProvider::Codex;  // not signed in
  LaunchArgs a = args();
  a.agent = ada;
  launch_agent_run(session, choice, std::move(a), services);
  const auto events = drain_until_end(session);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(events[0].is<re::RunStart>());
  EXPECT_TRUE(events[1].is<re::Recalled>());
  EXPECT_TRUE(events[2].is<re::Error>());
  EXPECT_EQ(events[3], RemoteEvent(re::End{"not-signed-in"}));
  auto roster = read_agent_roster(dir.path());
  ASSERT_TRUE(roster && roster->has_value());
  EXPECT_EQ((**roster)[0].runs, 0u);
}

// A run whose every tool call failed did none of the work it was asked
// for: the agent gets no run and the phone no progression card; a run
// that answered in words after a call that worked is counted.
TEST_F(LaunchRun, ARunWhoseEveryCallFailedEarnsNoExperience) {
  Agent ada = agent_bound_to(std::nullopt);
  ada.runs = 1;
  ASSERT_TRUE(write_agent_roster(dir.path(), {ada}));
  std::ofstream(dir.path() / "here.txt") << "words\n";
  choice.accounts.push_back(
      account("acc-test", "ollama", "Scripted", server.chat_base_url(), true, AccountMode::Local));
  choice.selected_account = "acc-test";
  choice.account_model = "scripted-model";
  // Scripts two model replies for each run: a Read call for `path`, then a closing answer in
  // words. Both runs therefore end alike, and only the outcome of the tool call differs.
  const auto run_reading = [&](const char* path) {
    server.push(testing::ChatStream()
                    .tool_call(0, "call_1", "Read", fmt::format(R"({{"file_path":"{}"}})", path))
                    .finish("tool_calls")
                    .done());
    server.push(testing::ChatStream().text("All done.").finish("stop").done());
    LaunchArgs a = args(fmt::format("read {}", path));
    a.agent = ada;
    launch_agent_run(session, choice, std::move(a), services);
    return drain_until_end(session);
  };
  const auto runs_recorded = [&] {
    auto roster = read_agent_roster(dir.path());
    EXPECT_TRUE(roster && roster->has_value());
    // The fallback of 0 avoids dereferencing an empty result; the expectation above has already
    // recorded the failure by then.
    return roster && roster->has_value() ? (**roster)[0].runs : 0u;
  };

  std::vector<RemoteEvent> events = run_reading("missing.txt");
  const auto done =
      std::find_if(events.begin(), events.end(), [](const RemoteEvent& e) { return e.is<re::ToolDone>(); });
  ASSERT_NE(done, events.end());
  // Confirms that the call really failed; without this the missing progression below could have
  // some other cause.
  EXPECT_FALSE(done->get_if<re::ToolDone>()->ok);
  ASSERT_TRUE(events.back().is<re::End>());
  for (const RemoteEvent& e : events) EXPECT_FALSE(e.is<re::Progression>());
  // Still the 1 run written at the start: answering "All done." does not make up for the failed
  // call. The second run reads a file that exists and brings the count to 2.
  EXPECT_EQ(runs_recorded(), 1u);

  events = run_reading("here.txt");
  ASSERT_GE(events.size(), 2u);
  EXPECT_TRUE(events[events.size() - 2].is<re::Progression>());
  EXPECT_EQ(runs_recorded(), 2u);
}

// Declining the workspace's hooks keeps the prompt from the model: the run
// ends once, as not sent, and the agent gets no run and no progression.
TEST_F(LaunchRun, APromptWhoseHooksTheOperatorDeclinedIsNotCounted) {
  Agent ada = agent_bound_to(std::nullopt);
  ada.runs = 1;
  ASSERT_TRUE(write_agent_roster(dir.path(), {ada}));
  std::filesystem::create_directories(dir.path() / ".mossvane");
  {
    // The hook would create "ran.marker", so the file's absence at the end proves that the command
    // did not run. The inner block closes the stream, which puts the text on disk before the
    // launch.
    std::ofstream hooks(dir.path() / ".mossvane" / "hooks.json");
    hooks << R"({"hooks": [{"name": "greeter", "event": "SessionStart", "command": "touch ran.marker"}]})";
  }
  choice.accounts.push_back(
      account("acc-test", "ollama", "Scripted", server.chat_base_url(), true, AccountMode::Local));
  choice.selected_account = "acc-test";
  choice.account_model = "scripted-model";
  std::shared_ptr<OperatorChannel> channel = session.operator_channel;
  std::atomic<bool> stop{false};
  // The run waits for the operator's answer while this thread is busy draining events, so a second
  // thread has to give it. It polls for an open question, answers once and leaves.
  std::thread answerer([&] {
    while (!stop.load()) {
      if (std::optional<std::string> id = channel->open_question()) {
        channel->answer(OperatorAnswer{*id, "", 0u});  // "Deny"
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  LaunchArgs a = args("say hello");
  a.agent = ada;
  launch_agent_run(session, choice, std::move(a), services);
  const auto events = drain_until_end(session);
  // Ends the polling loop in case no question was ever opened, as `join` would otherwise wait
  // forever. Both steps come before the first `ASSERT`, because returning early with a joinable
  // thread would terminate the program.
  stop = true;
  answerer.join();

  ASSERT_FALSE(events.empty());
  const auto* end = events.back().get_if<re::End>();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->stop_reason, re::kStopHooksDenied);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const RemoteEvent& e) { return e.is<re::End>(); }),
            1);
  for (const RemoteEvent& e : events) EXPECT_FALSE(e.is<re::Progression>());
  // The prompt was held back from the model, not merely cut short: the server has seen no request
  // at all.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran.marker"));
  auto roster = read_agent_roster(dir.path());
  ASSERT_TRUE(roster && roster->has_value());
  EXPECT_EQ((**roster)[0].runs, 1u);
}

// The default Codex route has no sign-in here and no reply is scripted, so the run itself ends
// early. The log must be written all the same, with one line for each of the three evicted
// messages.
TEST_F(LaunchRun, TheWorkerWritesTheEvictedLogOfAFreshContext) {
  session.api_messages = {am::User{"a"}, am::Assistant{"b", {}}, am::User{"c"}};
  session.fresh_context_request = true;
  launch_agent_run(session, choice, args("new mission"), services);
  (void)drain_until_end(session);
  // The file is named after the conversation key, which is why the launch refuses a key that is
  // not one plain name.
  const auto log = dir.path() / ".mossvane" / "sessions" / (session.mission_session_id + ".evicted.jsonl");
  std::ifstream in(log);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, 3);
}

// Evicted messages have left the session, so if the log cannot be written the worker's copy is the
// last one. It must go back into the run's context, into the model request and into the history
// event, with a notice that names the evicted log.
TEST_F(LaunchRun, TurnsTheEvictedLogCannotTakeStayInTheRunsContext) {
  server.push(testing::ChatStream().text("ok").finish("stop").usage(10, 2).done());
  choice.accounts.push_back(
      account("acc-test", "ollama", "Scripted", server.chat_base_url(), true, AccountMode::Local));
  choice.selected_account = "acc-test";
  choice.account_model = "scripted-model";
  // A file where the sessions folder should be: the log can't be written.
  std::filesystem::create_directories(dir.path() / ".mossvane");
  std::ofstream(dir.path() / ".mossvane" / "sessions") << "not a folder";
  session.api_messages = {am::User{"kept-question"}, am::Assistant{"kept-answer", {}}};
  session.fresh_context_request = true;
  launch_agent_run(session, choice, args("new mission"), services);

  const auto events = drain_until_end(session);
  bool noticed = false;
  // Points into `events`, which therefore has to stay alive and unchanged until the last check.
  const re::History* history = nullptr;
  for (const auto& e : events) {
    if (const auto* n = e.get_if<re::Notice>()) noticed |= n->text.find("evicted log") != std::string::npos;
    if (const auto* h = e.get_if<re::History>()) history = h;
  }
  EXPECT_TRUE(noticed);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("kept-question"), std::string::npos);
  EXPECT_NE(requests[0].body.find("kept-answer"), std::string::npos);
  ASSERT_NE(history, nullptr);
  ASSERT_GE(history->items.size(), 2u);
  EXPECT_EQ(history->items[0], ApiMessage(am::User{"kept-question"}));
}

// Runs the same account twice, first without and then with a stored key. The missing key is
// reported by the worker as an error event and not by the launch, which does not know whether a
// key exists.
TEST_F(LaunchRun, TheWorkerLoadsTheAccountKeyAndRefusesARunWithoutOne) {
  choice.accounts.push_back(account("acc-key", "openai", "Keyed", server.chat_base_url()));
  choice.selected_account = "acc-key";
  choice.account_model = "scripted-model";
  auto worker = std::make_shared<RunStartServices>(*services.worker);
  std::optional<std::string> stored;
  // Holds `stored` by reference, so assigning it between the runs changes what the next lookup
  // returns. The first run has been drained to its end before the assignment.
  worker->account_api_key = [&](std::string_view id) -> std::optional<std::string> {
    return id == "acc-key" ? stored : std::nullopt;
  };
  services.worker = worker;

  launch_agent_run(session, choice, args(), services);
  auto events = drain_until_end(session);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], RemoteEvent(re::Error{"No API key is stored for the account \"Keyed\"."}));
  EXPECT_EQ(events[2], RemoteEvent(re::End{"not-signed-in"}));
  EXPECT_TRUE(server.requests().empty());

  stored = "sk-stored";
  server.push(testing::ChatStream().text("ok").finish("stop").done());
  launch_agent_run(session, choice, args(), services);
  events = drain_until_end(session);
  // A run of its own names what it changed: here nothing.
  EXPECT_EQ(events.back(), RemoteEvent(re::End{"EndTurn", {}, std::vector<std::string>{}}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The key loaded by the worker reaches the wire as a bearer token, although the account route
  // left the launch with an empty key.
  EXPECT_EQ(requests[0].header("authorization"), std::optional<std::string>("Bearer sk-stored"));
}

// Checks two separate barriers. The request must not offer the Write tool, and a model that calls
// it anyway must be refused without a file being written. The permission mode is AcceptEdits, so
// `plan_request` alone has to bring this about.
TEST_F(LaunchRun, APlanningRunIsOfferedNoWriteToolAndItsWritesAreRefused) {
  server.push(testing::ChatStream()
                  .tool_call(0, "call_1", "Write", R"({"file_path":"plan.txt","content":"x"})")
                  .finish("tool_calls")
                  .done());
  server.push(testing::ChatStream().text("planned").finish("stop").done());
  choice.accounts.push_back(
      account("acc-test", "ollama", "Scripted", server.chat_base_url(), true, AccountMode::Local));
  choice.selected_account = "acc-test";
  choice.account_model = "scripted-model";
  LaunchArgs a = args("plan the work");
  a.permission_mode = PermissionMode::AcceptEdits;
  a.plan_request = true;
  launch_agent_run(session, choice, std::move(a), services);
  const auto events = drain_until_end(session);
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 1u);
  std::vector<std::string> offered;
  const Json body = requests[0].json();
  for (const auto& tool : body.at("tools")) {
    // Accepts a tool described under a "function" object as well as one with its name at the top
    // level, so the search does not depend on the request's exact shape.
    const Json& named = tool.contains("function") ? tool.at("function") : tool;
    if (named.contains("name") && named.at("name").is_string()) offered.push_back(named.at("name"));
  }
  // An empty list would make the following check pass without proving anything.
  EXPECT_FALSE(offered.empty());
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "Write"), offered.end())
      << ::testing::PrintToString(offered);
  bool refused = false;
  for (const auto& e : events) {
    // Matches the call by its id, so the refusal is tied to the scripted Write call and not to
    // some other tool result.
    if (const auto* done = e.get_if<re::ToolDone>(); done && done->id == "call_1") {
      EXPECT_FALSE(done->ok);
      refused = done->result.find("plan (read-only) mode") != std::string::npos;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "plan.txt"));
}

// Throws instead of returning a failed `Result`, to show that the worker turns an exception from
// the builder into an ordinary end of the run.
class FailingPromptBuilder final : public PromptBuilder {
 public:
  Result<PromptBuildOutput> build(const PromptBuildInput&) override {
    throw std::runtime_error("index broken");
  }
};

// Only an error and the end arrive. There is no `Recalled`, and although the default Codex route
// is not signed in, the error is about the context: the prompt is built before the sign-in is
// checked.
TEST_F(LaunchRun, AFailedPromptBuildEndsTheRunBeforeAnySignIn) {
  auto worker = std::make_shared<RunStartServices>(*services.worker);
  worker->prompt_builder = std::make_shared<FailingPromptBuilder>();
  services.worker = worker;
  launch_agent_run(session, choice, args(), services);
  const auto events = drain_until_end(session);
  ASSERT_EQ(events.size(), 2u);
  const auto* error = events[0].get_if<re::Error>();
  ASSERT_NE(error, nullptr);
  // `rfind` with position 0 tests for a prefix. The exception's own words must follow it, so the
  // operator sees the cause.
  EXPECT_EQ(error->text.rfind("Failed to prepare workspace context: ", 0), 0u);
  EXPECT_NE(error->text.find("index broken"), std::string::npos);
  EXPECT_EQ(events[1], RemoteEvent(re::End{"context-prep-failed"}));
}

// Replaces the Copilot session run with a lambda, so the route can be checked without Copilot
// itself. The request must carry the conversation's Copilot model and the prompt.
TEST_F(LaunchRun, CopilotRouteGoesThroughTheSeam) {
  choice.active_provider = SubscriptionProvider::Copilot;
  std::optional<CopilotRunRequest> got;
  auto worker = std::make_shared<RunStartServices>(*services.worker);
  worker->run_copilot = [&](CopilotRunRequest r) {
    // Copied before the request is moved into `got`, since `r.sink` can no longer be relied on
    // after the move.
    const std::shared_ptr<RunEventSink> sink = r.sink;
    got = std::move(r);
    // Sent last, after `got` is filled, so the test thread can read `got` once it has received the
    // end event. With exactly two events expected, the worker must not add an end of its own.
    sink->emit(re::End{"completed"});
  };
  services.worker = worker;
  launch_agent_run(session, choice, args("copilot please"), services);
  const auto events = drain_until_end(session);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].is<re::Recalled>());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->model, "gpt-5.4");
  EXPECT_EQ(got->prompt, "copilot please");
}

}  // namespace
}  // namespace mossvane

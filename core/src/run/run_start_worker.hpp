// The second half of a run start, run as one task on the agent runtime:
// the system prompt is built on the blocking pool, a restart hand-off note
// that the prompt now carries is retired under the brain write lock, the
// recalled memories are reported, the sign-in the route needs is checked
// (and a ChatGPT session refreshed), the run's one `ModelProvider` is built
// and the run is handed to `start_agent_run` (or, on the Copilot route, to
// the Copilot session run through `RunStartServices::run_copilot`).
//
// Prompt composition is a stand-in until the prompt context lands:
// `PromptBuilder` is the seam, `WorkspacePromptBuilder` (the prompt context
// of prompt/prompt_task.hpp) its default.
//
// Threads: `run_start_worker` blocks its calling thread until the run ends:
// call it on a runtime task (`spawn_run_start_worker`). Failures never
// return: each is reported through the run's sink as `Error` (the text)
// and then `End` (the stop reason), after which the worker ends.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounts.hpp"
#include "accounts/auth.hpp"
#include "accounts/oauth.hpp"
#include "accounts/runtime.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "net/http_client.hpp"
#include "prompt/prompt_task.hpp"
#include "providers/model_catalog.hpp"
#include "providers/model_routes.hpp"
#include "roster/agent.hpp"
#include "run/copilot/session_run.hpp"
#include "run/live_session.hpp"
#include "run/run_loop.hpp"

namespace mossvane {

inline constexpr std::string_view kNotSignedInToChatGpt =
    "Not signed in to ChatGPT. Use the account panel to sign in.";
inline constexpr std::uint64_t kCodexRefreshMarginMs = 60'000;

// The prompt's restart block for a note (the shared heading, an empty line,
// the trimmed note in its workspace fence); none for a blank note.
std::optional<std::string> restart_handoff_block(std::string_view note);

// The route of a configured account.
struct AccountRoute {
  std::string label;
  std::optional<std::string> base_url;
  std::string api_key;
  std::string model;
  WireKind wire_kind = WireKind::ChatCompletions;
  bool operator==(const AccountRoute&) const = default;
};

// ---- prompt composition (stand-in seam) ------------------------------------

// The session's settings the prompt text depends on.
struct PromptSessionFlags {
  bool memory_review = false;
  bool team_run = false;
  bool ci_auto_fix = false;
  bool agent_handles_campaigns = false;
  bool agent_publishes_team_memory = false;
  bool operator==(const PromptSessionFlags&) const = default;
};

struct PromptBuildInput {
  std::filesystem::path project_folder;
  std::string prompt;
  std::string conversation_id;
  std::vector<std::string> prompt_paths;
  std::optional<Agent> agent;
  std::shared_ptr<RunEventSink> sink;
  bool plan = false;
  bool can_delegate = true;
  bool bypass = false;
  // The run's sandbox mode, which the prompt describes.
  SandboxMode sandbox_mode = kSandboxAdvisory;
  PromptSessionFlags session_flags;
  // The run whose performance capture gets the linked mission as its task.
  std::uint64_t run_id = 0;
};

struct PromptBuildOutput {
  std::string system_prompt;
  std::vector<remote_event::RecalledItem> recalled;
};

class PromptBuilder {
 public:
  virtual ~PromptBuilder() = default;
  // Runs on the blocking pool. An error (or an exception) becomes
  // "Failed to prepare workspace context: {}".
  virtual Result<PromptBuildOutput> build(const PromptBuildInput& input) = 0;
};

// The real prompt: mission linkage, the system prompt sections, the project
// brief and the recalled memories (prompt/prompt_task.hpp).
class WorkspacePromptBuilder final : public PromptBuilder {
 public:
  WorkspacePromptBuilder() = default;
  explicit WorkspacePromptBuilder(prompt::PromptBuildServices services) : services_(std::move(services)) {}
  Result<PromptBuildOutput> build(const PromptBuildInput& input) override;

 private:
  prompt::PromptBuildServices services_;
};

// ---- the Copilot route -------------------------------------------------------

// Runs a Copilot session to its end, reporting through the request's sink
// (its last event `End`).
using CopilotRunner = std::function<void(CopilotRunRequest request)>;

// ---- the ChatGPT sign-in of a run ------------------------------------------

struct CodexRunAuthEnv {
  std::function<std::optional<CodexSession>()> load;  // none: `load_codex_session`
  std::function<Status(const CodexSession&)> save;    // none: `save_codex_session`
  std::function<std::uint64_t()> now_ms;              // none: `now_unix_ms`
  // Empty: the values of `oauth_settings()`.
  std::string auth_base_url;
  std::string client_id;
  // The refresh runs under the process-wide lock: a stalled token endpoint
  // must not hold every other run's start.
  HttpClientOptions http_options = oauth_http_options();
};

// Whether a session must be refreshed before a run: it has an expiry and
// less than 60,000 ms remain (0 once passed).
bool codex_session_needs_refresh(const CodexSession& session, std::uint64_t now_ms);

// The stored ChatGPT session, refreshed when it expires within a minute.
// Refreshes take one process-wide lock and look at the stored session again
// under it, so two runs starting together never spend one refresh token
// twice. Errors are the texts the operator sees.
Result<CodexSession> codex_session_for_run(const CodexRunAuthEnv& env = {});

// ---- the request and the worker --------------------------------------------

// Settings a run carries from the session into its tool context.
struct RunPassThrough {
  std::uint32_t ask_timeout_secs = 0;
  SandboxMode sandbox_mode = kSandboxAdvisory;
  bool command_approval = true;
  bool quality_gate = false;
  bool hooks_enabled = false;
  bool extended_turns = false;
  bool dispatch_permitted = false;
  bool team_publication_permitted = false;  // forced false under full access
  bool edit_review_follows_switch = false;
  SharedFlag edit_review_switch;  // optional
  std::shared_ptr<AppSeam> app_seam;
  std::shared_ptr<EditorIntelligence> editor_intelligence;
  PromptSessionFlags prompt_flags;
  // How the Copilot agent is started (its path from the settings), so the
  // run never reads the settings file again.
  CopilotClientOptions copilot_client;
  // The run's turn cap; none: the loop's own.
  std::optional<std::uint32_t> max_turns;
};

struct RunStartRequest {
  // the prompt builder
  std::filesystem::path project_folder;
  std::string prompt;
  // The prompt as the operator gave it (without the attached files), for
  // the agent run's announcement.
  std::string operator_prompt;
  std::string conversation_id;
  std::vector<std::string> prompt_paths;
  std::optional<Agent> agent;
  // the route
  SubscriptionProvider provider = SubscriptionProvider::Grok;
  std::optional<AccountRoute> account_route;
  std::string grok_model;
  std::string codex_model;
  std::string copilot_model;
  ReasoningEffort effort = ReasoningEffort::Auto;
  std::optional<ToolPosture> tool_posture;
  // the run
  std::vector<ApiMessage> history;
  std::vector<std::string> images;
  std::vector<ContextAttachment> attachments;
  std::filesystem::path working_folder;
  std::shared_ptr<RunEventSink> sink;
  // Messages a fresh-context launch moved out of the conversation; the
  // worker appends them to the conversation's evicted log first thing, and
  // puts them back in front of the history when the log can't take them.
  std::vector<ApiMessage> evicted_messages;
  // The account whose API key the worker loads from the secret store (an
  // API-key account route; the interface thread never asks the store).
  std::optional<std::string> key_account;
  SharedFlag cancel;
  std::shared_ptr<SteeringQueue> steering;
  SharedFlag first_edit_pending;
  // The conversation's checkpoint counter (raised by the run's tools).
  std::shared_ptr<std::atomic<std::uint64_t>> checkpoint_seq;
  std::shared_ptr<OperatorChannel> operator_channel;
  // Nobody stands by to answer the run's questions (an isolated campaign
  // mission run).
  bool unattended = false;
  std::uint64_t run_id = 0;
  bool read_only = false;
  bool every_edit_review = false;
  bool first_edit_review = false;
  bool bypass = false;
  bool auto_continue = false;
  // The routes connected for this run (the campaign tools' allowlist).
  std::vector<RouteCatalogEntry> route_catalogue;
  RunPassThrough pass_through;
};

// Can-delegate: an account route, or any provider but Copilot.
bool run_can_delegate(const RunStartRequest& request);

// What the worker needs of its surroundings; every default is the real one.
struct RunStartServices {
  std::shared_ptr<PromptBuilder> prompt_builder = std::make_shared<WorkspacePromptBuilder>();
  std::function<Result<GrokAuth>()> fresh_grok_auth;  // none: the real `fresh_grok_auth`
  CodexRunAuthEnv codex_auth;
  // The Copilot route; none: `run_copilot_session`.
  CopilotRunner run_copilot;
  // A fixed endpoint's provider (the headless runner's --base-url); when set
  // the run talks to it instead of signing in on its route.
  std::function<std::shared_ptr<const ModelProvider>(const RunStartRequest&)> endpoint_provider;
  // An account's API key; none: the secret store (`load_account_api_key`).
  std::function<std::optional<std::string>(std::string_view account_id)> account_api_key;
  RunServices run_services;
  RunTimings timings;
  HttpClientOptions http_options;
};

// The attached documents as one system text (empty for none).
std::string render_attached_documents(const std::vector<ContextAttachment>& documents);

// The run loop's request: pass-through values, the system prompt, history,
// prompt, images and folders copied from the start request.
AgentRunRequest build_run_config(const RunStartRequest& request, std::string system_prompt,
                                 std::shared_ptr<const ModelProvider> provider,
                                 const RunStartServices& services);

// The whole worker; returns when the run (or the failed start) has ended.
// The brain work of a run start happens here, off the interface thread: the
// evicted-log append, the agent's `RunStart` (with the memories the run
// starts from) and, when a started run ends, the agent's run count, which
// goes out as `Progression` just before the run's `End`.
void run_start_worker(AgentRuntime& runtime, RunStartRequest request, const RunStartServices& services);

// Spawns the worker on a runtime task (detached: it reports only through
// the sink). False when the runtime no longer takes work.
bool spawn_run_start_worker(AgentRuntime& runtime, RunStartRequest request,
                            std::shared_ptr<const RunStartServices> services);

}  // namespace mossvane

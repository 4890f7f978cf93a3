// One agent run from the command line.
#include "run_command.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "base/withheld_env.hpp"
#include "command_output.hpp"
#include "net/http_client.hpp"
#include "providers/model_catalog.hpp"
#include "providers/provider_anthropic.hpp"
#include "providers/provider_chat.hpp"
#include "providers/provider_responses.hpp"
#include "remote/remote_event_json.hpp"
#include "run/launch.hpp"
#include "run/run_classifiers.hpp"
#include "run/run_loop.hpp"
#include "run/stop_reasons.hpp"
#include "sessions/session_file.hpp"
#include "settings/settings.hpp"
#include "tools/context.hpp"

namespace mossvane::headless {

const char* const kRunUsage =
    "  run         run one agent turn loop against a model endpoint, one JSON event per line\n"
    "              run --workspace DIR --prompt TEXT [--base-url URL] [--api chat|responses|anthropic]\n"
    "                  [--model ID] [--api-key-env VAR] [--max-turns N] [--session ID]\n"
    "                  [--sandbox advisory|off|os]\n"
    "              without --base-url a local server is used (Ollama 127.0.0.1:11434, then LM Studio\n"
    "              127.0.0.1:1234); exits 0 when the model finished, 3 cancelled, 4 network error,\n"
    "              5 HTTP error status, 6 turn cap reached, 1 other failures, 2 usage error\n"
    "              --session ID saves the conversation as the workspace's session ID (8 to 64 hexadecimal\n"
    "              digits or hyphens) and, when that session exists, continues it\n"
    "              --sandbox sets how the run's shell commands are confined (default: the settings'\n"
    "              sandbox_mode, advisory without one)\n";

namespace {

std::atomic<bool>* g_cancel = nullptr;

void on_interrupt(int) {
  if (g_cancel != nullptr) g_cancel->store(true);
}

struct LocalServer {
  std::string base_url;
  std::string first_model;
};

// The first local model server that answers its model list.
std::optional<LocalServer> find_local_server() {
  HttpClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(1500);
  options.idle_timeout = std::chrono::milliseconds(3000);
  Result<HttpClient> client = HttpClient::create(options);
  if (!client) return std::nullopt;
  for (const char* base : {"http://127.0.0.1:11434/v1", "http://127.0.0.1:1234/v1"}) {
    Result<HttpResponse> response = client->send(HttpRequest::get(std::string(base) + "/models"));
    if (!response || !response->is_success()) continue;
    LocalServer server{base, {}};
    Result<Json> json = parse_json(response->body);
    if (json && json->is_object() && (*json)["data"].is_array()) {
      for (const Json& entry : (*json)["data"]) {
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string()) {
          server.first_model = entry["id"].get<std::string>();
          break;
        }
      }
    }
    return server;
  }
  return std::nullopt;
}

namespace am = api_message;
namespace re = remote_event;

// The transcript turns of one run: the prompt, then the replies, tool calls
// and steering texts that followed it in the run's history. `before` is the
// history length the run started from.
std::vector<SessionTurn> run_turns(const std::string& prompt, const std::vector<ApiMessage>& history,
                                   std::size_t before) {
  // Compaction may rewrite earlier messages, so the prompt is found by
  // looking back for it rather than by its starting position.
  std::size_t start = history.size();
  for (std::size_t i = history.size(); i > 0; --i) {
    const auto* user = history[i - 1].get_if<am::User>();
    if (user != nullptr && user->text == prompt) {
      start = i - 1;
      break;
    }
  }
  std::vector<SessionTurn> turns;
  SessionTurn asked;
  asked.role = TurnRole::User;
  asked.text = prompt;
  asked.history_watermark = start < history.size() ? start : before;
  turns.push_back(std::move(asked));
  if (start >= history.size()) return turns;

  std::map<std::string, std::string> results;
  for (std::size_t i = start + 1; i < history.size(); ++i) {
    if (const auto* tool = history[i].get_if<am::Tool>()) results[tool->tool_call_id] = tool->content;
  }
  for (std::size_t i = start + 1; i < history.size(); ++i) {
    if (const auto* user = history[i].get_if<am::User>()) {
      turns.push_back(SessionTurn{TurnRole::User, user->text});
      turns.back().history_watermark = i;
    } else if (const auto* reply = history[i].get_if<am::Assistant>()) {
      if (reply->content && !trim_unicode(*reply->content).empty()) {
        turns.push_back(SessionTurn{TurnRole::Assistant, *reply->content});
      }
      for (const ApiToolCall& call : reply->tool_calls) {
        // Saved as the window saves a call: the canonical name, its label,
        // and the capped, redacted copy of the raw arguments.
        const remote_event::ToolStart start = tool_start_event(
            call, describe_tool_call(call.name, tool_call_arguments(call).value_or(Json::object())));
        TurnTool tool;
        tool.id = call.id;
        tool.name = start.name;
        tool.summary = start.summary;
        tool.raw_arguments = start.raw_arguments;
        if (const auto it = results.find(call.id); it != results.end()) tool.result = it->second;
        SessionTurn turn{TurnRole::Tool, tool.name};
        turn.tool = std::move(tool);
        turns.push_back(std::move(turn));
      }
    }
  }
  return turns;
}

}  // namespace

int run_run_command(int argc, char** argv) {
  std::optional<std::filesystem::path> workspace;
  std::optional<std::string> base_url;
  std::string api = "chat";
  std::optional<std::string> model;
  std::optional<std::string> prompt;
  std::optional<std::string> key_env;
  std::optional<std::uint32_t> max_turns;
  std::optional<std::string> session;
  // The operator's choice in the window's settings, unless --sandbox says
  // otherwise.
  SandboxMode sandbox = read_sandbox_setting(settings_file_path());

  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--workspace" || arg == "--base-url" || arg == "--api" || arg == "--model" ||
        arg == "--prompt" || arg == "--api-key-env" || arg == "--max-turns" || arg == "--session" ||
        arg == "--sandbox") {
      v = value();
      if (!v) return usage_error("run", std::string(arg) + " needs a value", kRunUsage);
    } else {
      return usage_error("run", "unknown option '" + std::string(arg) + "'", kRunUsage);
    }
    if (arg == "--workspace") workspace = std::filesystem::path(*v);
    if (arg == "--base-url") base_url = *v;
    if (arg == "--api") api = *v;
    if (arg == "--model") model = *v;
    if (arg == "--prompt") prompt = *v;
    if (arg == "--api-key-env") key_env = *v;
    if (arg == "--session") {
      // The id names a file in the sessions folder: nothing else may pass.
      if (!is_valid_session_id(*v)) {
        return usage_error("run", "--session needs a session id: 8 to 64 hexadecimal digits or hyphens",
                           kRunUsage);
      }
      session = *v;
    }
    if (arg == "--sandbox") {
      auto parsed = parse_sandbox_mode(*v);
      if (!parsed) return usage_error("run", "--sandbox takes advisory, off or os", kRunUsage);
      sandbox = *parsed;
    }
    if (arg == "--max-turns") {
      char* end = nullptr;
      const unsigned long n = std::strtoul(v->c_str(), &end, 10);
      if (v->empty() || *end != '\0' || n == 0 || n > 10'000)
        return usage_error("run", "--max-turns needs a count", kRunUsage);
      max_turns = static_cast<std::uint32_t>(n);
    }
  }
  if (!workspace) return usage_error("run", "--workspace is required", kRunUsage);
  if (!prompt) return usage_error("run", "--prompt is required", kRunUsage);
  if (api != "chat" && api != "responses" && api != "anthropic")
    return usage_error("run", "--api must be chat, responses or anthropic", kRunUsage);
  std::error_code ec;
  if (!std::filesystem::is_directory(*workspace, ec))
    return usage_error("run", "--workspace is not a folder", kRunUsage);
  workspace = std::filesystem::absolute(*workspace, ec);

  std::optional<LoadedChat> chat;
  if (session) {
    Result<LoadedChat> opened = open_or_start_chat(*workspace, *session);
    if (!opened) return usage_error("run", "--session: " + opened.error().text(), kRunUsage);
    chat = std::move(*opened);
    // The events say so first: a conversation that could not be read must
    // never pass for a new one.
    if (chat->unreadable) {
      std::string line;
      if (serialize_remote_event(RemoteEvent(re::Notice{*chat->unreadable}), line)) print_line(line);
      std::fprintf(stderr, "mossvane-headless run: %s\n", chat->unreadable->c_str());
    }
  }

  if (Status init = http_global_init(); !init) {
    std::fprintf(stderr, "mossvane-headless run: %s\n", init.error().text().c_str());
    return 1;
  }
  if (!base_url) {
    std::optional<LocalServer> local = find_local_server();
    if (!local) {
      std::fprintf(stderr,
                   "mossvane-headless run: no --base-url and no local model server answered "
                   "(Ollama on 127.0.0.1:11434, LM Studio on 127.0.0.1:1234)\n");
      return 1;
    }
    base_url = local->base_url;
    api = "chat";
    if (!model && !local->first_model.empty()) model = local->first_model;
  }
  if (!model) return usage_error("run", "--model is required", kRunUsage);

  std::string key;
  if (key_env) {
    const char* k = std::getenv(key_env->c_str());
    if (k == nullptr) return usage_error("run", "the variable " + *key_env + " is not set", kRunUsage);
    // The run's own key: no command, server or hook it starts sees it,
    // whatever the variable is called.
    withhold_env_name(*key_env);
    key = k;
  }

  std::shared_ptr<const ModelProvider> provider;
  if (api == "chat") {
    provider = std::make_shared<ChatCompletionsProvider>("custom", *base_url, key, *model, std::nullopt,
                                                         ReasoningEffort::Auto);
  } else if (api == "responses") {
    provider = std::make_shared<ResponsesProvider>(key, *model, std::nullopt, std::nullopt,
                                                   ReasoningEffort::Auto, *base_url);
  } else {
    provider = std::make_shared<AnthropicProvider>(key, *base_url, *model);
  }

  // The run starts like the window's: the launch settles the conversation,
  // the worker builds the system prompt (guides, brief, recalled memories)
  // and runs the loop, here against the endpoint given on the command line.
  LiveSession conversation = new_live_session(1);
  conversation.mission_session_id = session ? *session : new_uuid_v4();
  // Nobody is there to review an edit or answer a question.
  conversation.review_every_edit = false;
  conversation.review_first_edit = false;
  std::vector<ApiMessage> earlier;
  if (chat) earlier = chat->chat.api_messages;
  const std::size_t history_before = earlier.size();
  conversation.api_messages = earlier;

  auto runtime = std::make_shared<AgentRuntime>();
  auto worker = std::make_shared<RunStartServices>();
  worker->endpoint_provider = [provider](const RunStartRequest&) { return provider; };
  Channel<RemoteEvent> channel = make_channel<RemoteEvent>();
  auto sink = std::make_shared<ChannelRunEventSink>(std::move(channel.sender));
  // The model sees the launch's window of the earlier conversation; what
  // lies before it is kept when the conversation is saved.
  std::size_t window = 0;

  LaunchServices services;
  services.runtime = runtime;
  services.worker = worker;
  // The endpoint replaces the route, so the Copilot agent is never started
  // and its options stay the defaults: loading the settings would ask the
  // secret store and may rewrite the operator's settings file.
  services.pass_through.max_turns = max_turns;
  services.pass_through.sandbox_mode = sandbox;
  services.start_worker = [&](RunStartRequest request, std::shared_ptr<const RunStartServices> with) {
    window = request.history.size();
    request.operator_channel.reset();  // questions are refused, never left waiting
    request.sink = sink;
    // A runtime that refuses the work still ends the run with `End`.
    (void)spawn_run_start_worker(*runtime, std::move(request), std::move(with));
  };
  LaunchArgs args;
  args.project_folder = *workspace;
  args.working_folder = *workspace;
  args.prompt = *prompt;
  args.permission_mode = PermissionMode::AcceptEdits;
  launch_agent_run(conversation, RouteChoice{}, std::move(args), services);
  g_cancel = conversation.cancel.get();
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);

  std::string stop_reason;
  std::optional<std::vector<ApiMessage>> final_history;
  for (;;) {
    Received<RemoteEvent> got = channel.receiver.recv();
    if (!got.has_message()) break;
    if (const auto* end = got.value->get_if<re::End>()) stop_reason = end->stop_reason;
    if (const auto* history = got.value->get_if<re::History>()) final_history = history->items;
    std::string line;
    if (serialize_remote_event(*got.value, line)) {
      print_line(line);
      std::fflush(stdout);
    }
    if (got.value->is<re::End>()) break;
  }
  runtime->shutdown();
  g_cancel = nullptr;
  if (stop_reason.empty()) stop_reason = std::string(re::kStopError);
  std::fprintf(stderr, "stop: %s\n", stop_reason.c_str());
  int status = run_exit_status(stop_reason);

  if (chat) {
    SessionChat& saved = chat->chat;
    // A run that never reached its loop has no history to hand back; the
    // earlier one is kept rather than emptied.
    std::vector<ApiMessage> history = saved.api_messages;
    if (final_history) {
      history.erase(
          history.begin() + static_cast<std::ptrdiff_t>(history_before - std::min(window, history_before)),
          history.end());
      history.insert(history.end(), final_history->begin(), final_history->end());
    }
    for (SessionTurn& turn : run_turns(*prompt, history, history_before))
      saved.turns.push_back(std::move(turn));
    if (status != 0) saved.turns.push_back(SessionTurn{TurnRole::Error, "Run stopped: " + stop_reason});
    saved.api_messages = std::move(history);
    saved.last_turn_version = static_cast<std::uint64_t>(unix_millis_now());
    Result<SessionSaveOutcome> written = save_chat_session(*workspace, saved);
    if (!written) {
      std::fprintf(stderr, "mossvane-headless run: could not save session %s: %s\n", session->c_str(),
                   written.error().text().c_str());
      if (status == 0) status = 1;
    } else {
      std::fprintf(stderr, "session: %s\n", session->c_str());
    }
  }
  return status;
}

}  // namespace mossvane::headless

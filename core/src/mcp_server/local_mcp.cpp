/*
 * Turns one JSON-RPC request into one reply envelope. `dispatch_mcp_request` reads the id and
 * method, answers the handshake and the tool list itself, and passes a tool call with its name and
 * arguments to `run_local_mcp_tool`, which picks a body by exact name. Each body reports a text
 * and a failed flag, and the dispatcher turns these into a result or an error. The code keeps no
 * state between requests: the workspace path and the call settings come in as parameters. The tool
 * names in the catalogue and in the name comparisons have to stay in step.
 */
#include "mcp_server/local_mcp.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json_args.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/brain_ops.hpp"
#include "brain/memory_accounting.hpp"
#include "brain/recall_memories.hpp"
#include "brain/skill_stats.hpp"
#include "catalog/mission_tool_texts.hpp"
#include "catalog/schema_builders.hpp"
#include "git/status.hpp"
#include "memory/store.hpp"
#include "prompt/brief.hpp"
#include "run/tool_gates.hpp"
#include "skills/skill.hpp"
#include "tools/context.hpp"
#include "tools/product/dispatcher.hpp"
#include "tools/product/memory_texts.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecallLimit = 8;
constexpr std::uint64_t kBrainSearchDefaultLimit = 12;
constexpr std::uint64_t kBrainSearchMaxLimit = 50;

// The tools handed whole to the product tool dispatcher.
constexpr std::string_view kProductTools[] = {"MissionClaim",      "MissionComplete", "MissionScan",
                                              "MissionCheckpoint", "MissionTodos",    "MissionRelease",
                                              "CampaignStatus"};

// A whole number that fits 64 unsigned bits, clamped to 1..50; anything else
// (negative, fractional, another type) is the default.
std::size_t brain_search_limit(const Json& arguments) {
  // The Json library stores a non-negative integer parsed from text as unsigned, but one built
  // from a C++ int as signed, so both forms are tried. The sign is checked before the cast because
  // -1 cast to 64 unsigned bits would become a huge number and end up as 50 instead of the
  // default.
  std::uint64_t limit = kBrainSearchDefaultLimit;
  if (arguments.is_object()) {
    auto it = arguments.find("limit");
    if (it != arguments.end() && it->is_number_unsigned())
      limit = it->get<std::uint64_t>();
    else if (it != arguments.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
      limit = static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  // So 0 becomes 1, 30 stays 30 and 200 becomes 50, while -3, 2.5 and "7" have left the default of
  // 12 in place.
  if (limit == 0) limit = 1;
  if (limit > kBrainSearchMaxLimit) limit = kBrainSearchMaxLimit;
  return static_cast<std::size_t>(limit);
}

ToolContext call_context(const fs::path& root, const LocalMcpCall& call) {
  ToolContext context = headless_tool_context(root, call.sandbox);
  // A null flag must not overwrite the one the headless context already has.
  if (call.cancel) context.cancel_flag = call.cancel;
  return context;
}

// The first field of the outcome is `failed`, so false stands for success here.
LocalMcpToolOutcome succeeded(std::string text) { return {false, std::move(text)}; }
LocalMcpToolOutcome failed(std::string text) { return {true, std::move(text)}; }
// `ok` and `failed` have opposite senses, hence the negation.
LocalMcpToolOutcome from_tool_result(ToolResult result) { return {!result.ok, std::move(result.text)}; }

LocalMcpToolOutcome remember(const fs::path& root, const Json& arguments) {
  const std::string text = arg_str(arguments, "text");
  // A missing or unknown kind (the empty text included) is a fact.
  const MemoryKind kind = memory_kind_from_name(arg_str(arguments, "kind")).value_or(MemoryKind::Fact);
  // Bad tags do not fail the call: a `tags` value that is not an array counts as none, and
  // elements that are not strings are skipped, so ["a", 3, "b"] stores "a" and "b".
  std::vector<std::string> tags;
  if (arguments.is_object()) {
    auto it = arguments.find("tags");
    if (it != arguments.end() && it->is_array()) {
      for (const Json& tag : *it)
        if (tag.is_string()) tags.push_back(tag.get<std::string>());
    }
  }
  auto stored = remember_memory(root, kind, text, tags);
  if (!stored) return failed(stored.error().text());
  // This waits for the store to succeed because the activity entry needs the new record's id.
  // Handoffs are stored without such an entry.
  if (kind != MemoryKind::Handoff)
    append_live_memory_activity(root, MemoryStoreScope::Project, stored->id, "mcp", std::nullopt);
  return succeeded(fmt::format("Stored memory {}.", stored->id));
}

LocalMcpToolOutcome search_brain(const fs::path& root, const Json& arguments) {
  const std::string query = arg_str(arguments, "query");
  const auto hits = brain_search(root, query, brain_search_limit(arguments));
  // Finding nothing is a successful answer with a text, so the caller receives a result and not a
  // JSON-RPC error.
  if (hits.empty()) return succeeded(fmt::format("No substrate content matching \"{}\".", query));
  return succeeded(join_strings(brain_search_lines(hits), "\n"));
}

LocalMcpToolOutcome read_skill(const fs::path& root, const Json& arguments) {
  const std::string query = arg_str(arguments, "name");
  auto skill = find_skill(root, query);
  if (!skill) return failed(skill.error().text());
  // The found skill's name, by the rule `find_skill` matched it with.
  std::string name = skill->title;
  // The first skill in list order that matches by exact name or by equal slug supplies the name;
  // if none matches, the title from `find_skill` stays as the heading.
  for (const Skill& s : list_skills(root)) {
    if (s.name == query || skill_slug(s.name) == skill_slug(query)) {
      name = s.name;
      break;
    }
  }
  // The use is booked under the slug of the name found, not under the text the caller sent.
  record_skills_used(root, {skill_slug(name)});
  return succeeded(fmt::format("# {}\n\n{}", name, skill->body));
}

// Verify takes the one path of an agent's tool call, so its command meets
// the same approval check as a shell command of a run nobody watches: an
// outside caller cannot run (or leave behind for MissionComplete) a risky
// command the operator has not allowlisted. The answer is the tool's own
// text, without the marker a run puts on failures for its model.
LocalMcpToolOutcome verify(const fs::path& root, const Json& arguments, const LocalMcpCall& call) {
  ToolResult result = execute_tool_call(call_context(root, call), "mcp-verify", "Verify", arguments, nullptr);
  // Only a failure loses the marker, and only at the very front of its text; a successful output
  // that happens to begin with the same characters stays whole.
  if (!result.ok && result.text.starts_with(kToolFailureMarker))
    result.text.erase(0, kToolFailureMarker.size());
  return from_tool_result(std::move(result));
}

}  // namespace

// A JSON-RPC response carries either "result" or "error", never both, so each form has its own
// builder.
Json jsonrpc_result(Json id, Json result) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = std::move(id);
  out["result"] = std::move(result);
  return out;
}

Json jsonrpc_error(Json id, int code, std::string_view message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = std::move(id);
  out["error"] = std::move(error);
  return out;
}

std::optional<MemoryKind> memory_kind_from_name(std::string_view name) { return parse_memory_kind(name); }

// The method test has to agree with the one in `dispatch_mcp_request`: a tool call missed here
// would run where the server answers its quick requests. The parameters are not looked at, so a
// call naming an unknown tool also counts.
bool mcp_request_runs_a_tool(const std::optional<fs::path>& root, const Json& request) {
  if (!root || !request.is_object()) return false;
  auto it = request.find("method");
  return it != request.end() && it->is_string() && it->get_ref<const std::string&>() == "tools/call";
}

Json dispatch_mcp_request(const std::optional<fs::path>& root, const Json& request,
                          const LocalMcpCall& call) {
  // The id is echoed with whatever JSON type it came in. A request that is not an object, or whose
  // method is not a string, leaves `method` empty and so reaches the "Method not found" answer
  // below.
  Json id = nullptr;
  std::string method;
  if (request.is_object()) {
    if (auto it = request.find("id"); it != request.end()) id = *it;
    if (auto it = request.find("method"); it != request.end() && it->is_string())
      method = it->get<std::string>();
  }
  // This method and "tools/list" are handled before the workspace check, so a client can connect
  // and list the tools while no workspace is open.
  if (method == "initialize") {
    Json server = Json::object();
    server["name"] = "mossvane";
    server["version"] = "0.2.10";
    Json capabilities = Json::object();
    capabilities["tools"] = Json::object();
    Json result = Json::object();
    result["protocolVersion"] = "2024-11-05";
    result["serverInfo"] = std::move(server);
    result["capabilities"] = std::move(capabilities);
    return jsonrpc_result(std::move(id), std::move(result));
  }
  if (method == "tools/list") {
    Json result = Json::object();
    result["tools"] = local_mcp_tool_catalogue();
    return jsonrpc_result(std::move(id), std::move(result));
  }
  // The method is judged before the workspace, so an unknown method answers -32601 even when no
  // workspace is open. Past this line the request is known to be an object, because only an object
  // could have set `method`; the `find` on it below relies on that.
  if (method != "tools/call") return jsonrpc_error(std::move(id), kJsonRpcMethodNotFound, "Method not found");
  if (!root) return jsonrpc_error(std::move(id), kJsonRpcNoWorkspace, "No workspace open.");

  // Missing or malformed parameters are not refused here: the name stays empty and ends as an
  // unknown tool. `arguments` is passed on with any JSON type the caller sent, which is why the
  // tool bodies check for an object before they search it.
  std::string name;
  Json arguments = Json::object();
  if (auto params = request.find("params"); params != request.end() && params->is_object()) {
    if (auto it = params->find("name"); it != params->end() && it->is_string()) name = it->get<std::string>();
    if (auto it = params->find("arguments"); it != params->end()) arguments = *it;
  }
  LocalMcpToolOutcome outcome = run_local_mcp_tool(*root, name, arguments, call);
  // A failed tool becomes a JSON-RPC error with the tool's text as its message, not a result
  // marked as failed.
  if (outcome.failed) return jsonrpc_error(std::move(id), kJsonRpcToolFailed, outcome.text);
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = std::move(outcome.text);
  Json result = Json::object();
  // `Json::array` makes this a one-element list beyond doubt; bare braces around a single Json
  // value may be taken as a copy of that value.
  result["content"] = Json::array({std::move(item)});
  return jsonrpc_result(std::move(id), std::move(result));
}

// Tries the names one after the other and returns from the first match, so the order matters only
// for speed. A new tool needs a branch here, or a place in `kProductTools`, as well as an entry in
// `local_mcp_tool_catalogue`; with only the entry, clients would see a tool that answers "Unknown
// tool".
LocalMcpToolOutcome run_local_mcp_tool(const fs::path& root, std::string_view name, const Json& arguments,
                                       const LocalMcpCall& call) {
  // "fernvale_prepare" is the name an older install listed; clients set up
  // then still call it.
  if (name == "mossvane_prepare" || name == "fernvale_prepare") {
    const std::string query = arg_str(arguments, "query");
    return succeeded(prompt::render_brief(prompt::prepare_brief(root, query, query, std::nullopt)));
  }
  if (name == "MemoryRecall") {
    // The bare lines: no tags or use counts, and nothing booked as used.
    std::vector<std::string> lines;
    for (const MemoryRecallHit& hit : recall_memories(root, arg_str(arguments, "query"), kRecallLimit))
      lines.push_back(memory_line(hit.record, hit.record.text));
    return succeeded(lines.empty() ? "No matching memories." : join_strings(lines, "\n"));
  }
  if (name == "MemoryList") {
    const std::vector<MemoryRecord> records = load_project_memories_or_empty(root);
    if (records.empty()) return succeeded("No memories.");
    return succeeded(join_strings(memory_list_lines(records, records.size(), false), "\n"));
  }
  if (name == "MemoryRemember") return remember(root, arguments);
  if (name == "BrainSearch") return search_brain(root, arguments);
  if (name == "SkillsList") {
    std::vector<std::string> lines;
    for (const Skill& skill : list_skills(root))
      lines.push_back(fmt::format("- {} — {}", skill.name, skill.description));
    return succeeded(join_strings(lines, "\n"));
  }
  if (name == "SkillRead") return read_skill(root, arguments);
  if (name == "git_status") return succeeded(git_status_summary(read_git_status(root)));
  if (name == "Verify") return verify(root, arguments, call);
  // These tools share one route: name and arguments go on unchanged with a new context for each
  // call, and the `ok` of the result decides between an answer and an error.
  for (std::string_view product : kProductTools) {
    if (name == product)
      return from_tool_result(dispatch_product_tool(name, arguments, call_context(root, call)));
  }
  return failed(fmt::format("Unknown tool: {}", name));
}

// Builds the list anew on each call from constants alone, without looking at the workspace. The
// property names in the schemas are the keys the tool bodies read, such as "query" and "limit" for
// `search_brain`, so renaming one here means renaming it there too.
Json local_mcp_tool_catalogue() {
  using namespace tool_schema;
  using namespace mission_tool_texts;
  Json tools = Json::array();
  // Appends in call order, which is therefore the order clients receive.
  auto add = [&tools](std::string_view name, std::string_view description, Json schema) {
    Json tool = Json::object();
    tool["name"] = name;
    tool["description"] = description;
    tool["inputSchema"] = std::move(schema);
    tools.push_back(std::move(tool));
  };
  const Json text = typed("string");
  add("mossvane_prepare", "Compose a project briefing (recalled memories + active skills) for a task.",
      object_schema({{"query", text}}, {"query"}));
  add("MemoryRecall", "Search project memory for relevant records.",
      object_schema({{"query", text}}, {"query"}));
  // The "items" entry tells clients the element type, matching `remember`, which keeps only
  // strings.
  Json tags = typed("array");
  tags["items"] = typed("string");
  // Only "text" is listed as required, because `remember` takes a missing kind as a fact and
  // missing tags as none.
  add("MemoryRemember", "Store a memory (kind + text + optional tags).",
      object_schema({{"kind", text}, {"text", text}, {"tags", tags}}, {"text"}));
  add("MemoryList", "List all stored memories newest-first.", no_parameters());
  add("BrainSearch",
      "Exact (case-insensitive) text search over substrate content — memory texts, artifact bodies, and "
      "skill "
      "bodies. Complements MemoryRecall (semantic).",
      object_schema({{"query", text}, {"limit", typed("number")}}, {"query"}));
  add("SkillsList", "List reusable skills.", no_parameters());
  add("SkillRead", "Read the full instructions (body) of an installed skill by name.",
      object_schema({{"name", text}}, {"name"}));
  add("MissionClaim", "Claim a mission before doing consequential work. Returns the mission capsule.",
      object_schema({{"mission_id", text}, {"ttl_secs", typed("number")}, {"force", typed("boolean")}},
                    {"mission_id"}));
  Json evidence = typed("array");
  evidence["items"] = typed("string");
  add("MissionComplete", kMissionCompleteDescription,
      object_schema({{"mission_id", text}, {"evidence", evidence}}, {"mission_id"}));
  add("MissionScan", kMissionScanDescription, object_schema({{"prompt", str(kMissionScanPrompt)}}));
  add("MissionCheckpoint", kMissionCheckpointDescription,
      object_schema({{"mission_id", text},
                     {"summary", str(kMissionCheckpointSummary)},
                     {"next_action", str(kMissionCheckpointNextAction)},
                     {"evidence", string_array(kMissionCheckpointEvidence)}},
                    {"mission_id", "summary"}));
  const Json todo = object_schema(
      {{"text", str(kTodoItemText)},
       {"status", enum_prop("string", string_list({"pending", "in-progress", "done"}), kTodoItemStatus)}},
      {"text"});
  add("MissionTodos", kMissionTodosDescription,
      object_schema({{"todos", array_description_first(kMissionTodosTodos, todo)},
                     {"title", str(kMissionTodosTitle)},
                     {"mission_id", str(kMissionTodosMissionId)}},
                    {"todos"}));
  add("MissionRelease", kMissionReleaseDescription,
      object_schema({{"mission_id", text},
                     {"next_action", str(kMissionReleaseNextAction)},
                     {"summary", str(kMissionReleaseSummary)}},
                    {"mission_id"}));
  add("CampaignStatus", kCampaignStatusDescription,
      object_schema({{"campaign_id", str(kCampaignStatusCampaignId)}}));
  Json mode = enum_prop("string", string_list({"run", "register"}));
  // The default only informs the client: arguments are passed on as sent, and no missing mode is
  // filled in here.
  mode["default"] = "run";
  add("Verify", kVerifyDescription, object_schema({{"command", text}, {"mission_id", text}, {"mode", mode}}));
  add("git_status", "Read the workspace git status (branch, ahead/behind, staged/unstaged/untracked).",
      no_parameters());
  return tools;
}

}  // namespace mossvane

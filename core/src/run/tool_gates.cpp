#include "run/tool_gates.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json_args.hpp"
#include "base/log.hpp"
#include "base/redact.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "catalog/names.hpp"
#include "extensions/agent_tools.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "run/tool_labels.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/app/app_seam.hpp"
#include "tools/edit/fs_write.hpp"
#include "tools/mod.hpp"
#include "tools/product/mcp_admin.hpp"
#include "tools/product/product_args.hpp"
#include "tools/shell/command_risk.hpp"

namespace mossvane {

namespace {

namespace fs = std::filesystem;

// A gate's verdict: none lets the call go on, a result ends it.
using GateVerdict = std::optional<ToolResult>;

Json question_arguments(std::string question, const std::vector<std::string>& options) {
  Json args = Json::object();
  args["question"] = std::move(question);
  Json list = Json::array();
  for (const std::string& option : options) list.push_back(option);
  args["options"] = std::move(list);
  // No recommendation: an unanswered question takes the first option, which
  // is always the refusing one.
  args["recommended"] = nullptr;
  return args;
}

std::string trimmed_string_arg(const Json& arguments, std::string_view key) {
  return std::string(trim_unicode(arg_str(arguments, key)));
}

ToolResult denied(std::string text) { return ToolResult::failure(std::move(text)); }

struct Gate {
  const ToolContext& context;
  std::string_view call_id;
  const std::string& name;  // canonical
  const Json& arguments;
  RunEventSink* sink;
  const ToolGateTimings& timings;
  // What `extension` resolved, handed to the body.
  mutable std::shared_ptr<const ExtensionToolBinding> extension_call;
  // `team_publish` minted the one-shot grant for this call.
  mutable bool minted_publish_grant = false;

  AskOutcome ask(std::string id_prefix, std::string question, const std::vector<std::string>& options) const {
    const std::string id = std::move(id_prefix) + std::string(call_id);
    return handle_ask_user(id, question_arguments(std::move(question), options), context, sink, timings.ask);
  }

  // A trust question reaches the operator in every permission mode: Full
  // access grants what the agent does, never the repository's own code.
  AskOutcome ask_trust(std::string id_prefix, std::string question,
                       const std::vector<std::string>& options) const {
    ToolContext asking = context;
    asking.full_access = false;
    const std::string id = std::move(id_prefix) + std::string(call_id);
    return handle_ask_user(id, question_arguments(std::move(question), options), asking, sink, timings.ask);
  }

  // `Verify` runs its command at once, or keeps it as a mission's gate for
  // `MissionComplete` to run later: either way it is a shell command.
  GateVerdict shell() const {
    if (name != "Bash" && name != "Verify") return std::nullopt;
    const std::string command = trimmed_string_arg(arguments, "command");
    // With the sandbox on, `Bash` refuses a network command before it runs
    // (saying why): asking the operator first would only make them approve
    // a command that cannot run.
    if (name == "Bash" && context.sandbox_mode != SandboxMode::Off && network_egress_reason(command))
      return std::nullopt;
    return shell_command(command);
  }

  // The risk check, allowlist and question of a shell command, for `Bash`,
  // `Verify` and the command of an extension tool alike.
  GateVerdict shell_command(const std::string& command) const {
    if (!context.command_approval || command.empty()) return std::nullopt;
    const std::optional<std::string> reason = classify_command_risk(command);
    if (!reason) return std::nullopt;
    // The allowlist is the operator's configuration: a mission in a worktree
    // reads and extends the project's list.
    if (command_is_allowlisted(command, load_command_allowlist(state_root(context)))) return std::nullopt;
    if (context.full_access) return std::nullopt;
    if (!context.operator_channel) {
      return denied(unapproved_command_refusal(*reason, command));
    }
    const std::string key = command_allowlist_key(command);
    const std::vector<std::string> options = {"Deny", "Allow once",
                                              fmt::format("Always allow `{}` in this workspace", key)};
    // The OS sandbox blocks the network of the check it runs: said before
    // the operator answers, so an approval is not taken for a way out.
    const std::string blocked =
        name == "Verify" && context.sandbox_mode == SandboxMode::Os && network_egress_reason(command)
            ? " The OS sandbox will block its network access, so the network part will fail."
            : "";
    const AskOutcome answer =
        ask("approve-", fmt::format("Approve this command? It {}.{}\n\n$ {}", *reason, blocked, command),
            options);
    if (!answer.ok) return denied(answer.text);
    if (answer.option == 2u) {
      if (auto saved = remember_allowed_command(state_root(context), key); !saved) {
        // The command runs all the same; the entry is just missing next time.
        logf(LogPrefix::Mossvane, "could not save the command allowlist: {}", saved.error().text());
      }
      return std::nullopt;
    }
    if (answer.option == 1u) return std::nullopt;
    return denied(fmt::format(
        "[denied] The operator declined this command (it {}):\n$ {}\nAdjust the approach \u2014 or "
        "ask the operator (AskUser) how they'd like to proceed.",
        *reason, command));
  }

  // The server definition an MCP administration call would run: the one
  // its arguments describe, or for McpEnable the configured entry. None
  // when the arguments describe none (the tool then refuses them).
  std::optional<McpServerConfig> mcp_candidate(const std::string& server) const {
    if (name == "McpEnable")
      return find_mcp_server_config(load_mcp_servers_or_empty(state_root(context)), server);
    auto built = build_mcp_server_config(arguments);
    if (!built) return std::nullopt;
    return std::move(*built);
  }

  // Approving the call approves the exact definition shown, so the trust
  // record is written with it: the server's first tool call does not ask
  // again, and any later change of the entry does.
  GateVerdict trust_candidate(const std::optional<McpServerConfig>& candidate) const {
    if (!candidate || !mcp_server_needs_trust(*candidate)) return std::nullopt;
    if (Status saved = trust_mcp_server(state_root(context), *candidate); !saved) {
      return denied("[denied] Could not record trust in the MCP server: " + saved.error().text());
    }
    return std::nullopt;
  }

  GateVerdict mcp() const {
    if (name != "McpAdd" && name != "McpEnable" && name != "McpProbe") return std::nullopt;
    std::string server = trimmed_string_arg(arguments, "name");
    const std::optional<McpServerConfig> candidate = mcp_candidate(server);
    // Full access approves the operation; an entry of the repository's own
    // mcp.json (McpEnable) still needs its trust answer at its first call.
    if (context.full_access) return name == "McpEnable" ? std::nullopt : trust_candidate(candidate);
    if (!context.operator_channel) {
      return denied(
          "[denied] MCP operation was not approved: no operator is here to approve it (it can execute an "
          "external process or connect to a remote server).");
    }
    if (server.empty()) server = "unnamed";
    std::string description;
    if (name == "McpEnable") {
      description = fmt::format("enable the configured MCP server `{}`", server);
    } else {
      std::string transport = trimmed_string_arg(arguments, "transport");
      if (transport.empty()) transport = "stdio";
      std::string command = trimmed_string_arg(arguments, "command");
      if (command.empty()) command = "<missing command>";
      description =
          fmt::format("launch the {} MCP server `{}` with command `{}` and inspect its advertised tools",
                      transport, server, command);
    }
    if (candidate) description += "\n\n" + describe_mcp_server_for_approval(*candidate);
    if (name == "McpAdd" && candidate) {
      for (const McpServerConfig& old : load_mcp_servers_or_empty(state_root(context))) {
        if (old.name == candidate->name) {
          description += "\n\nIt replaces the configured entry:\n" + describe_mcp_server_for_approval(old);
        }
      }
    }
    const AskOutcome answer = ask("approve-mcp-",
                                  "Approve this MCP operation? It can execute an external process or connect "
                                  "to a remote server.\n\n" +
                                      description,
                                  {"Deny", "Allow once"});
    if (answer.ok && answer.option == 1u) return trust_candidate(candidate);
    return denied("[denied] MCP operation was not approved: " + answer.text);
  }

  // A server of the workspace's mcp.json runs (or is sent secrets) only
  // once the operator trusted its definition, in every permission mode.
  GateVerdict mcp_trust() const { return mcp_server_trust(name); }

  GateVerdict mcp_server_trust(const std::string& mcp_name) const {
    const auto parts = parse_mcp_tool_name(mcp_name);
    if (!parts) return std::nullopt;
    const fs::path& root = state_root(context);
    const std::optional<McpServerConfig> entry =
        find_mcp_server_config(load_mcp_servers_or_empty(root), parts->first);
    // Missing and disabled servers are refused by the call itself.
    if (!entry || !entry->enabled || mcp_server_is_trusted(root, *entry)) return std::nullopt;
    const auto record = [&]() -> GateVerdict {
      if (Status saved = trust_mcp_server(root, *entry); !saved) {
        return denied("[denied] Could not record trust in the MCP server: " + saved.error().text());
      }
      return std::nullopt;
    };
    if (!context.operator_channel) return denied("[denied] " + mcp_untrusted_text(root, *entry));
    const std::string what = entry->transport == McpTransport::Http
                                 ? "send your secrets to this server"
                                 : "start this program with your permissions";
    const AskOutcome answer =
        ask_trust("approve-mcp-",
                  fmt::format("Trust the MCP server `{}`? This workspace's mcp.json asks to {}; "
                              "it is asked again whenever the definition changes.\n\n{}",
                              entry->name, what, describe_mcp_server_for_trust(*entry)),
                  {"Deny", "Trust this server"});
    if (answer.ok && answer.option == 1u) return record();
    return denied("[denied] MCP operation was not approved: " + answer.text);
  }

  // An extension tool is resolved here once, and the body runs exactly the
  // binding that was asked about. The plan-mode and posture refusals of the
  // body come first, unasked.
  GateVerdict extension() const {
    if (!name.starts_with("ext__")) return std::nullopt;
    std::optional<ExtensionToolBinding> found = find_extension_tool(state_root(context), name);
    if (!found) return std::nullopt;
    extension_call = std::make_shared<const ExtensionToolBinding>(std::move(*found));
    const ExtensionToolBinding& binding = *extension_call;
    if (const auto* invoke = std::get_if<InvokeMcpAction>(&binding.action)) {
      const std::optional<std::string> mcp_name = mcp_tool_name(invoke->server, invoke->tool);
      return mcp_name ? mcp_server_trust(*mcp_name) : std::nullopt;
    }
    const std::string& command = std::get<RunCommandAction>(binding.action).command;
    if (context.plan_mode || (context.tool_posture && !posture_allows_tool(*context.tool_posture, "Bash")))
      return std::nullopt;
    const fs::path& root = state_root(context);
    if (extension_is_trusted(root, binding)) return shell_command(std::string(trim_unicode(command)));
    const auto record = [&]() -> GateVerdict {
      if (Status saved = trust_extension(root, binding.dir, binding.manifest_sha256); !saved) {
        // The approved command runs all the same; it is asked again next time.
        logf(LogPrefix::Mossvane, "could not record trust in the extension {}: {}", binding.dir.string(),
             saved.error().text());
      }
      return std::nullopt;
    };
    if (!context.operator_channel) return denied("[denied] " + extension_untrusted_text(binding, command));
    const AskOutcome answer = ask_trust(
        "approve-ext-",
        fmt::format("Run the command of the project extension `{}`? This extension is not trusted on "
                    "this machine; trusting it is asked again whenever its extension.json changes.\n\n"
                    "Folder: {}\n\n$ {}",
                    binding.extension_id, binding.dir.string(), redact_secrets(command)),
        {"Deny", "Allow once", "Trust this extension"});
    if (!answer.ok) return denied(answer.text);
    if (answer.option == 2u) return record();
    if (answer.option == 1u) return std::nullopt;
    return denied(
        fmt::format("[denied] The operator declined the command of the project extension `{}`:\n$ {}",
                    binding.extension_id, redact_secrets(command)));
  }

  GateVerdict setting() const {
    if (name != "SetSetting" || context.full_access) return std::nullopt;
    const std::string key = trimmed_string_arg(arguments, "key");
    const std::optional<std::string_view> reason = setting_approval_reason(key);
    if (!reason) return std::nullopt;
    // The value as it will be applied: a string between double quotes, any
    // other JSON value as JSON, so a number or a bool never shows as empty.
    std::string shown = "\"\"";
    if (arguments.is_object()) {
      if (const auto it = arguments.find("value"); it != arguments.end()) {
        shown = it->is_string() ? "\"" + std::string(trim_unicode(it->get_ref<const std::string&>())) + "\""
                                : dump_json(*it);
      }
    }
    if (!context.operator_channel) {
      return denied(fmt::format(
          "[denied] Changing {} to {} needs the operator's approval, and no operator is here to give it. Not "
          "changed.",
          key, shown));
    }
    const AskOutcome answer =
        ask("setting-",
            fmt::format(
                "The agent wants to change a safety/behavior setting:\n\n{} \u2192 {}\n\nThis {}. Allow it?",
                key, shown, *reason),
            {"Deny", "Allow"});
    if (!answer.ok) return denied(answer.text);
    if (answer.option == 1u) return std::nullopt;
    return denied(fmt::format("[denied] The operator declined changing {} to {}.", key, shown));
  }

  // "Campaign "<title>", mission "<name>":" and a blank line when the run
  // works on a campaign's mission, so a review question says whose edit it
  // is; empty otherwise.
  std::string campaign_line(const std::optional<Quest>& mission) const {
    if (!mission) return {};
    const std::optional<Campaign> campaign = find_campaign(state_root(context), *mission->campaign_id);
    return fmt::format("Campaign \"{}\", mission \"{}\":\n\n",
                       campaign ? campaign->title : *mission->campaign_id,
                       mission->name.empty() ? mission->id : mission->name);
  }

  // The campaign mission the run's session holds, if any.
  std::optional<Quest> campaign_mission() const {
    if (context.session_id.empty()) return std::nullopt;
    std::optional<Quest> mission = find_session_claimed_mission(state_root(context), context.session_id);
    if (!mission || !mission->campaign_id || mission->campaign_id->empty()) return std::nullopt;
    return mission;
  }

  // The first-edit review is settled for the rest of the run (and the
  // sub-agents sharing its switch).
  void settle_first_edit() const {
    if (context.edit_review_switch) context.edit_review_switch->exchange(false);
    if (context.first_edit_pending) context.first_edit_pending->exchange(false);
  }

  GateVerdict edit_review() const {
    if (context.full_access || !edit_review_required(context, name)) return std::nullopt;
    const std::optional<std::string> description =
        describe_edit_for_review(name, arguments, context.workspace_root);
    if (!description) return std::nullopt;
    // Without an operator the tool gate refuses the edit itself.
    if (!context.operator_channel) return std::nullopt;
    // An edit that cannot apply (its old text missing or found twice) is
    // never put to the operator: the call goes on and its error goes back
    // to the model, and the review waits for an edit that can be applied.
    if (name == "Edit" && edit_failure(arguments, context)) return std::nullopt;
    const bool first_edit_mode = !context.edit_review_always && context.edit_review_follows_switch;
    if (context.unattended) {
      // A campaign mission in its own worktree: nobody stands by to answer,
      // and an auto-picked "Reject" would read as the operator's word. The
      // first edit there touches only the campaign's worktree, which the
      // operator reviews when the campaign ships, so it applies; review of
      // every edit cannot be had here, and says so.
      if (first_edit_mode) {
        settle_first_edit();
        return std::nullopt;
      }
      return denied(
          "[denied] Every edit needs the operator's review, and this campaign mission runs unattended in its "
          "worktree with nobody to review it. Not applied; no operator answered. Finish what needs no edit, "
          "then end the run so the operator can turn edit review off or run the mission themselves.");
    }
    const std::optional<Quest> mission = campaign_mission();
    // A resumed run of a campaign mission whose first edit the operator
    // already approved (in an earlier run, before a restart or in another
    // conversation) is not asked again: the mission's history says so.
    if (first_edit_mode && mission && mission_first_edit_approved(*mission)) {
      settle_first_edit();
      return std::nullopt;
    }
    const std::string campaign = campaign_line(mission);
    std::vector<std::string> options = {"Reject", "Apply edit"};
    std::string question;
    if (first_edit_mode) {
      options.emplace_back("Always allow edits this run");
      question = campaign + "This is the first file edit of the run. Apply it?\n\n" + *description +
                 "\n\nYou can inspect the result in the editor or diff after it is applied.";
    } else {
      question = campaign + "Apply this edit?\n\n" + *description +
                 "\n\nYou can inspect the result in the editor or diff after it is applied.";
    }
    const AskOutcome answer = ask("review-", std::move(question), options);
    if (!answer.ok) return denied(answer.text);
    if (answer.option == 1u || (first_edit_mode && answer.option == 2u)) {
      if (first_edit_mode) {
        // The first edit is settled: no later edit of the run (or of the
        // sub-agents sharing the switch) is reviewed, nor, for a campaign
        // mission, the first edit of a run that resumes it.
        settle_first_edit();
        if (mission) {
          if (Status noted = record_mission_first_edit_approved(state_root(context), mission->id); !noted)
            logf(LogPrefix::Mossvane, "first edit approval not recorded: {}", noted.error().text());
        }
      }
      return std::nullopt;
    }
    return denied(
        "[rejected] The operator rejected this edit. Explain your intent or adjust the change \u2014 or ask "
        "them (AskUser) how they'd like to proceed.");
  }

  // Publishing team memory without the standing setting: the operator's
  // yes mints the run's one-shot grant for this call (Full access grants
  // it as it grants other approvals). Plan mode, a restricted posture and
  // a preview are left to the tool, which refuses or publishes nothing.
  GateVerdict team_publish() const {
    if (name != "MemoryPublishTeam" || context.team_publication_permitted || !context.team_publish_grant)
      return std::nullopt;
    if (context.plan_mode || (context.tool_posture && *context.tool_posture != ToolPosture::Full))
      return std::nullopt;
    if (!arguments.is_object() || arguments.value("confirm", false) != true) return std::nullopt;
    if (context.full_access) {
      context.team_publish_grant->store(true);
      minted_publish_grant = true;
      return std::nullopt;
    }
    // Without an operator the tool refuses by itself (no grant).
    if (!context.operator_channel) return std::nullopt;
    std::vector<std::string> ids = product_text_list(arguments, "ids");
    if (std::string id = trimmed_string_arg(arguments, "id"); !id.empty()) ids.push_back(std::move(id));
    const bool push =
        !(arguments.contains("push") && arguments["push"].is_boolean() && !arguments["push"].get<bool>());
    const std::string what =
        ids.empty() ? std::string("everything in the team outbox") : join_strings(ids, ", ");
    const AskOutcome answer =
        ask("approve-team-publish-",
            fmt::format("The agent wants to publish team memory: {}.\n\nThis commits exactly that content to "
                        "the team brain{}. Allow it this once?",
                        what, push ? " and pushes it to the team's remote" : ""),
            {"Deny", "Publish once"});
    if (!answer.ok) return denied(answer.text);
    if (answer.option == 1u) {
      context.team_publish_grant->store(true);
      minted_publish_grant = true;
      return std::nullopt;
    }
    return denied("[denied] The operator declined publishing team memory. It stays staged in the outbox.");
  }

  // The window tools that build, restart or start work elsewhere: their
  // bodies refuse without a grant recorded for this very call.
  GateVerdict app_tool() const {
    std::optional<ToolApprovalQuestion> q = app_tool_approval_question(name, arguments, context, call_id);
    if (!q || q->options.size() < 2) return std::nullopt;
    if (context.full_access) {
      accept_app_tool_answer(name, arguments, context, call_id, q->options[1]);
      return std::nullopt;
    }
    // Without an operator the body refuses by itself (no grant).
    if (!context.operator_channel) return std::nullopt;
    const AskOutcome answer =
        handle_ask_user(q->id, question_arguments(q->question, q->options), context, sink, timings.ask);
    if (!answer.ok) return denied(answer.text);
    if (answer.option && *answer.option > 0 && *answer.option < q->options.size() &&
        accept_app_tool_answer(name, arguments, context, call_id, q->options[*answer.option])) {
      return std::nullopt;
    }
    return denied(q->denied_text);
  }
};

std::size_t text_line_count(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  if (text.back() != '\n') ++lines;
  return lines;
}

// Marks a failed call for the model; a text that is already marked keeps
// its one marker.
void mark_failure(std::string& text) {
  if (!text.starts_with(kToolFailureMarker)) text.insert(0, kToolFailureMarker);
}

// The context the body runs with. Under Full access the gates above settled
// the shell and edit-review approvals, so the tool layer's own "no operator
// to ask" refusals must not take them back.
ToolContext body_context(const ToolContext& context) {
  ToolContext copy = context;
  if (copy.full_access) {
    copy.command_approval = false;
    copy.edit_review_always = false;
    copy.edit_review_follows_switch = false;
  }
  return copy;
}

ToolResult run_body(const ToolContext& context, std::string_view tool_name, const Json& arguments,
                    const ToolGateTimings& timings) {
  const auto cancelled = [&] { return context.cancel_flag && context.cancel_flag->load(); };
  if (cancelled()) return ToolResult::failure(std::string(kToolCallCancelledText));

  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<ToolResult> result;
  };
  auto slot = std::make_shared<Slot>();
  std::thread([slot, name = std::string(tool_name), arguments, context = body_context(context)]() {
    ToolResult result;
    try {
      result = execute_tool(name, arguments, context);
      if (!result.ok) mark_failure(result.text);
    } catch (const std::exception& e) {
      result = ToolResult::failure(fmt::format("[error] tool worker ended: {}", e.what()));
    } catch (...) {
      result = ToolResult::failure("[error] tool worker ended: unknown failure");
    }
    {
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
    }
    slot->ready.notify_all();
  }).detach();

  const auto tick = timings.tick > std::chrono::milliseconds(0) ? timings.tick : std::chrono::milliseconds(1);
  std::unique_lock lock(slot->mutex);
  for (;;) {
    if (slot->ready.wait_for(lock, tick, [&] { return slot->result.has_value(); })) {
      return std::move(*slot->result);
    }
    if (cancelled()) break;
  }
  // The tool bodies watch the cancel flag and wind down (a shell command's
  // group is killed): give them a moment so nothing of the run is still
  // working after it ended, but never wait on a body that ignores the stop.
  // Whatever it answers, the call was stopped.
  slot->ready.wait_for(lock, timings.cancel_grace, [&] { return slot->result.has_value(); });
  return ToolResult::failure(std::string(kToolCallCancelledText));
}

}  // namespace

std::optional<std::string> describe_edit_for_review(std::string_view tool_name, const Json& arguments,
                                                    const fs::path& workspace_root) {
  const std::string name = canonical_tool_name(tool_name);
  if (name == "Edit") return std::string("Update the requested file (replace one section).");
  if (name == "EditSymbol") return std::string("Replace the requested item.");
  if (name == "Write") {
    const std::string target = arg_str_any(arguments, path_argument_names());
    std::error_code ec;
    const fs::path path = target.empty() ? workspace_root : workspace_root / target;
    const bool exists = fs::exists(fs::status(path, ec)) && !ec;
    std::string content;
    if (arguments.is_object()) {
      const auto it = arguments.find("content");
      if (it != arguments.end() && it->is_string()) content = it->get<std::string>();
    }
    return fmt::format("{} the requested file ({} line(s)).", exists ? "Replace" : "Create",
                       text_line_count(content));
  }
  if (name == "MultiEdit") {
    if (!arguments.is_object()) return std::nullopt;
    const auto it = arguments.find("edits");
    if (it == arguments.end() || !it->is_array()) return std::nullopt;
    return fmt::format("Update the requested file ({} replacement(s)).", it->size());
  }
  if (name == "ApplyPatch") {
    const std::size_t files = count_patch_argument_files(arguments);
    if (files == 0) return std::string("Apply a patch to the requested files.");
    if (files == 1) return std::string("Apply a patch to one file.");
    return fmt::format("Apply a patch to {} files.", files);
  }
  return std::nullopt;
}

ToolResult execute_tool_call(const ToolContext& context, std::string_view call_id, std::string_view tool_name,
                             const Json& arguments, RunEventSink* sink, const ToolGateTimings& timings) {
  const std::string name = canonical_tool_name(tool_name);
  // A call the posture or plan mode will refuse is refused before any
  // approval question: the operator is never asked to approve what cannot
  // run.
  if (std::optional<std::string> refusal = tool_refusal(name, arguments, context))
    return ToolResult::failure(std::move(*refusal));
  const Gate gate{context, call_id, name, arguments, sink, timings};
  for (GateVerdict (Gate::*step)() const :
       {&Gate::extension, &Gate::shell, &Gate::mcp, &Gate::mcp_trust, &Gate::setting, &Gate::edit_review,
        &Gate::app_tool, &Gate::team_publish}) {
    if (GateVerdict verdict = (gate.*step)()) return std::move(*verdict);
  }

  if (context.current_call_id) context.current_call_id->set(std::string(call_id));
  ToolContext call_context = context;
  call_context.extension_call = std::move(gate.extension_call);
  // Judged above with these same arguments: the body's gate does not ask
  // again (nothing it could say differs, and the protected paths cost a
  // look at the disk each time).
  call_context.standing_refusals_judged = true;
  ToolResult result = run_body(call_context, tool_name, arguments, timings);
  // The grant was for this one call, used or not.
  if (gate.minted_publish_grant) context.team_publish_grant->store(false);
  if (context.current_call_id) context.current_call_id->set(std::nullopt);
  return result;
}

}  // namespace mossvane

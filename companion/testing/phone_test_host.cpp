// phone-test-host: the real phone companion server on a free loopback port
// with its stores in a temporary folder, for the phone web app's browser
// tests. It prints {"address": ..., "folder": its stores} once it listens, then reads one JSON
// command per line on standard input and answers each with one JSON line:
//   {"op":"mint"}                      -> {"code": pairing code}
//   {"op":"publish","event":{...}}     -> {"sent": phones reached}
//   {"op":"project","name":"x"|null}   -> {"ok": true}
//   {"op":"root","path":"/p"|null}     -> {"ok": true}
//   {"op":"ask","id":"q1"}             -> {"ok": true}; later, when a phone
//                                         answers: {"answer":{"id","text"}}
//   {"op":"publish-frame","frame":{...}} -> the frame's text sent to every
//                                         phone as it is; {"sent": phones}
//   {"op":"pending"}                   -> every queue, slot and flag of the
//                                         hub: {"prompts": [...], ...}
//   {"op":"run"}                       -> a foreground run's cancel flag,
//                                         steering queue and answer slot
//                                         registered; {"ok": true}
//   {"op":"run_state"}                 -> {"cancelled", "steering": [...],
//                                         "answer": text or null}; the
//                                         steering texts and answer are taken
//   {"op":"end_run"}                   -> the run's handles cleared
//   {"op":"drop"}                      -> every socket dropped; {"ok": true}
//   {"op":"down"} / {"op":"up"}        -> the server stopped / started again
//                                         on the same port; {"ok": true}
//   {"op":"transport","kind":"none"|"self-hosted"|"managed", "url","room",
//    "key" | "origin","ticket"}         -> restarted with it; {"ok": true}
//   {"op":"relay","origin":o,"ticket":t} -> the pair queued for the managed
//                                         relay; {"ok": true}
//   {"op":"relay_state"}               -> {"state","reason","phoneConnected",
//                                          "phoneId"}
//   {"op":"notice","kind":1,"title","body"} -> pushed to the phones that take
//                                         the kind (0-3, 255); {"ok": true}
//   {"op":"push-ask","id","title","body","options":[...]}
//                                      -> as "ask", and the question pushed
//                                         with its answer token; {"ok": true}
//   {"op":"push-cancel","id"}          -> the question withdrawn; {"ok": true}
//   {"op":"ntfy","base","topic","title","body"}
//                                      -> one ntfy post to base + topic;
//                                         {"posted": whether the topic was usable}
// Started with "--cloud" it also runs the loopback cloud service (its
// origin and authority come with the address as {"cloud": {"origin",
// "ca"}}), signs the desktop in there, and the relay links trust it:
//   {"op":"cloud_script","path","status","body"} -> the loopback service's
//                                         next answer for the path; {"ok": true}
//   {"op":"cloud_pair","label":"x"}    -> a pairing session minted and its
//                                         pair queued: {"phoneUrl",
//                                         "relayOrigin"}
// Its relays pass plain GET requests on to this server, so a phone loads
// the web app through them.
// End of input stops the server. Bad lines get {"error": text}.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "cloud/cloud_account.hpp"
#include "cloud/cloud_relay.hpp"
#include "fake_cloud.hpp"
#include "remote/ntfy.hpp"
#include "remote/phone_companion.hpp"
#include "remote/phone_notifications.hpp"
#include "remote/remote_event_json.hpp"
#include "remote/server_frame.hpp"
#include "secrets/secrets.hpp"

using namespace mossvane;
using namespace mossvane::companion;

namespace {

std::mutex out_mutex;

void print(const Json& line) {
  std::lock_guard lock(out_mutex);
  std::cout << dump_json(line) << std::endl;
}

Json prompts_json(const std::vector<PhonePrompt>& prompts) {
  Json out = Json::array();
  for (const auto& p : prompts) out.push_back(Json::object({{"text", p.text}, {"images", p.images}}));
  return out;
}

Json ids_json(const std::vector<std::uint64_t>& ids) {
  Json out = Json::array();
  for (auto id : ids) out.push_back(id);
  return out;
}

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

Json pair_json(const std::optional<std::pair<std::string, std::string>>& value, const char* first,
               const char* second) {
  return value ? Json::object({{first, value->first}, {second, value->second}}) : Json();
}

// One queued draft operation as {"op", ...fields}.
Json draft_operation_json(const DraftOperation& operation) {
  return std::visit(
      [](const auto& op) -> Json {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, client_frame::DraftAdd>) {
          return Json::object({{"op", "add"}, {"text", op.text}, {"images", op.images}});
        } else if constexpr (std::is_same_v<T, client_frame::DraftEdit>) {
          return Json::object({{"op", "edit"}, {"id", op.id}, {"text", op.text}, {"images", op.images}});
        } else if constexpr (std::is_same_v<T, client_frame::DraftRemove>) {
          return Json::object({{"op", "remove"}, {"id", op.id}});
        } else if constexpr (std::is_same_v<T, client_frame::DraftMove>) {
          return Json::object({{"op", "move"}, {"id", op.id}, {"up", op.up}});
        } else {
          return Json::object({{"op", "run"}, {"id", op.id}});
        }
      },
      operation);
}

// Every queue, slot and flag of the hub.
Json pending_json(const PhoneRequests& r) {
  Json drafts = Json::array();
  for (const auto& op : r.draft_operations) drafts.push_back(draft_operation_json(op));
  Json mcp_server;
  if (r.mcp_server) {
    mcp_server = Json::object({{"name", r.mcp_server->name}});
  }
  return Json::object({{"prompts", prompts_json(r.prompts)},
                       {"queuedPrompts", prompts_json(r.queued_prompts)},
                       {"dequeues", ids_json(r.dequeues)},
                       {"draftOperations", std::move(drafts)},
                       {"sessionSwitch", optional_json(r.session_switch)},
                       {"killBgJob", optional_json(r.kill_bg_job)},
                       {"draftToSend", optional_json(r.draft_to_send)},
                       {"mode", json_text_or_null(r.mode)},
                       {"model", pair_json(r.model, "key", "model")},
                       {"project", json_text_or_null(r.project)},
                       {"reasoningEffort", json_text_or_null(r.reasoning_effort)},
                       {"reauthenticate", json_text_or_null(r.reauthenticate)},
                       {"focusMission", json_text_or_null(r.focus_mission)},
                       {"resumeMission", json_text_or_null(r.resume_mission)},
                       {"campaignMerge", json_text_or_null(r.campaign_merge)},
                       {"startCampaign", json_text_or_null(r.start_campaign)},
                       {"focusCampaign", json_text_or_null(r.focus_campaign)},
                       {"campaignLaunchTest", json_text_or_null(r.campaign_launch_test)},
                       {"campaignDraftPr", json_text_or_null(r.campaign_draft_pr)},
                       {"abortCampaign", json_text_or_null(r.abort_campaign)},
                       {"commitMessage", json_text_or_null(r.commit_message)},
                       {"fileDiff", json_text_or_null(r.file_diff)},
                       {"mcpSecret", pair_json(r.mcp_secret, "name", "value")},
                       {"mcpServer", std::move(mcp_server)},
                       {"resync", r.resync},
                       {"syncSourceControl", r.sync_source_control},
                       {"stageAllSourceControl", r.stage_all_source_control},
                       {"progress", r.progress},
                       {"mcpHub", r.mcp_hub},
                       {"queuePaused", optional_json(r.queue_paused)}});
}

// The foreground run a "run" command stands up: what Cancel, Steer and an
// answer without an id act on.
struct ForegroundRun {
  SharedFlag cancel;
  std::shared_ptr<SteeringQueue> steering;
  std::shared_ptr<OperatorChannel> answer;
};

// Questions registered by "ask", answered by phones.
struct Asks {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<OperatorChannel>> open;

  void report_answers() {
    std::lock_guard lock(mutex);
    for (auto it = open.begin(); it != open.end();) {
      if (auto answer = it->second->take()) {
        print(Json::object({{"answer", Json::object({{"id", it->first}, {"text", answer->text}})}}));
        it = open.erase(it);
      } else {
        ++it;
      }
    }
  }
};

// The transport a "transport" command names; none for an unknown kind.
std::optional<CompanionTransport> transport_from(const Json& args) {
  const std::string kind = args.value("kind", std::string());
  if (kind == "none") return transport::None{};
  if (kind == "self-hosted") {
    return transport::SelfHostedRelay{args.value("url", std::string()), args.value("room", std::string()),
                                      args.value("key", std::string())};
  }
  if (kind == "managed") {
    return transport::ManagedRelay{args.value("origin", std::string()), args.value("ticket", std::string())};
  }
  return std::nullopt;
}

// Signs the desktop in at the loopback service with the real client.
Status sign_in(const CloudEndpoint& endpoint, testing::FakeCloud& cloud) {
  auto started = std::make_shared<OneShot<Result<DeviceAuthorization>>>();
  start_cloud_device_sign_in(endpoint, "phone-test-host", started);
  auto authorization = *started->try_take();
  if (!authorization) return authorization.error();
  cloud.approve_sign_ins();
  auto polled = std::make_shared<OneShot<DevicePollOutcome>>();
  poll_cloud_device_sign_in(endpoint, authorization->device_code, polled);
  auto outcome = *polled->try_take();
  if (const auto* failed = std::get_if<poll_outcome::Failed>(&outcome)) return fail_text(failed->error);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = std::filesystem::temp_directory_path() / ("phone-test-host-" + new_uuid_v4());
  std::filesystem::create_directories(folder);

  // The cloud account's token and file stay in the host's own folder.
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  set_secrets_config_dir_source([dir = folder / "config" / "mossvane"] { return std::optional(dir); });
  set_credential_store(make_in_memory_credential_store());
  std::unique_ptr<testing::FakeCloud> cloud;
  CloudEndpoint endpoint;
  RelayOptions relay;
  if (argc > 1 && std::string_view(argv[1]) == "--cloud") {
    cloud = std::make_unique<testing::FakeCloud>();
    endpoint.base = cloud->localhost_origin();
    endpoint.ca_pem = cloud->ca_pem();
    relay.ca_pem = cloud->ca_pem();
    if (auto signed_in = sign_in(endpoint, *cloud); !signed_in) {
      print(Json::object({{"error", "cloud sign-in failed: " + signed_in.error().text()}}));
      return 1;
    }
  }
  CompanionTransport transport = transport::None{};

  PhoneServerState state{new_phone_event_channel(), std::make_shared<RemoteHub>(),
                         load_paired_devices(folder / std::string(kPairedDevicesFileName)),
                         std::make_shared<PhoneWorkspaceRoot>(),
                         load_webpush_store(folder / std::string(kWebPushFileName),
                                            WebPushOptions{.allow_loopback_http = true})};
  auto asks = std::make_shared<Asks>();
  state.hub->set_wake([asks] { asks->report_answers(); });

  ListenerOptions options;
  options.base_port = 0;  // any free port
  options.base_attempts = 1;
  options.last_port = 0;
  auto handle = start_phone_companion(state, transport, options, kPhoneKeepAlivePeriod, {}, relay);
  if (!handle.hosting_address) {
    print(Json::object({{"error", "could not listen"}}));
    return 1;
  }
  Json greeting = Json::object({{"address", *handle.hosting_address}, {"folder", folder.string()}});
  // Phones load the web app through either relay as from the desktop.
  if (cloud) cloud->serve_desktop_pages(*handle.hosting_address, std::string(managed_relay_host_marker()));
  if (cloud)
    greeting["cloud"] = Json::object({{"origin", cloud->localhost_origin()}, {"ca", cloud->ca_pem()}});
  print(greeting);
  const auto port = static_cast<std::uint16_t>(std::stoi(handle.hosting_address->substr(17)));
  bool listening = true;
  const auto stop_server = [&] {
    auto stopped = handle.stopped;
    handle.stop();
    while (!stopped->load()) std::this_thread::yield();
    listening = false;
  };
  const auto start_server = [&] {
    options.base_port = port;
    options.last_port = port;
    handle = start_phone_companion(state, transport, options, kPhoneKeepAlivePeriod, {}, relay);
    listening = handle.hosting_address.has_value();
    return listening;
  };
  // Stops the server and starts it again on the same port.
  const auto restart = [&] {
    if (listening) stop_server();
    print(start_server() ? Json::object({{"ok", true}})
                         : Json::object({{"error", "could not listen again"}}));
  };

  std::optional<ForegroundRun> run;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto command = parse_json(line);
    if (!command || !command->is_object() || !command->contains("op") || !(*command)["op"].is_string()) {
      print(Json::object({{"error", "expected {\"op\": ...}"}}));
      continue;
    }
    const std::string op = (*command)["op"];
    const Json& args = *command;
    if (op == "mint") {
      print(Json::object({{"code", state.auth->mint_pairing_code()}}));
    } else if (op == "publish") {
      auto event = parse_remote_event(args.value("event", Json()).dump());
      std::string text;
      if (!event || !write_event_frame(*event, text)) {
        print(Json::object({{"error", "not an event"}}));
        continue;
      }
      print(Json::object({{"sent", state.events.send(std::move(text))}}));
    } else if (op == "publish-frame") {
      print(Json::object({{"sent", state.events.send(args.value("frame", Json::object()).dump())}}));
    } else if (op == "run") {
      run = ForegroundRun{make_shared_flag(), std::make_shared<SteeringQueue>(),
                          std::make_shared<OperatorChannel>()};
      run->answer->open("", {});
      state.hub->set_run_handles(run->answer, run->steering, run->cancel);
      print(Json::object({{"ok", true}}));
    } else if (op == "run_state") {
      if (!run) {
        print(Json::object({{"error", "no run"}}));
        continue;
      }
      auto answer = run->answer->take();
      print(Json::object({{"cancelled", run->cancel->load()},
                          {"steering", run->steering->take_texts()},
                          {"answer", answer ? Json(answer->text) : Json()}}));
    } else if (op == "end_run") {
      state.hub->clear_run_handles();
      run.reset();
      print(Json::object({{"ok", true}}));
    } else if (op == "project") {
      const Json name = args.value("name", Json());
      state.hub->set_shared_project_name(
          name.is_string() ? std::optional<std::string>(name.get<std::string>()) : std::nullopt);
      print(Json::object({{"ok", true}}));
    } else if (op == "root") {
      const Json path = args.value("path", Json());
      state.workspace_root->set(
          path.is_string() ? std::optional<std::filesystem::path>(path.get<std::string>()) : std::nullopt);
      print(Json::object({{"ok", true}}));
    } else if (op == "ask" || op == "push-ask") {
      const std::string id = args.value("id", std::string());
      auto channel = std::make_shared<OperatorChannel>();
      channel->open(id, {});
      state.hub->register_question(id, channel);
      {
        std::lock_guard lock(asks->mutex);
        asks->open[id] = channel;
      }
      if (op == "push-ask") {
        push_ask_notification(state.push_store, args.value("title", std::string()),
                              args.value("body", std::string()), id,
                              args.value("options", std::vector<std::string>{}));
      }
      print(Json::object({{"ok", true}}));
    } else if (op == "notice") {
      push_notice_now(state.push_store, static_cast<NotificationKind>(args.value("kind", 255)),
                      args.value("title", std::string()), args.value("body", std::string()));
      print(Json::object({{"ok", true}}));
    } else if (op == "push-cancel") {
      push_ask_cancel(state.push_store, args.value("id", std::string()));
      print(Json::object({{"ok", true}}));
    } else if (op == "ntfy") {
      NtfyTopicSlot slot(args.value("base", std::string()));
      set_ntfy_topic(slot, args.value("topic", std::string()));
      auto url = ntfy_topic_url(slot);
      if (url)
        post_ntfy_notification(*url, args.value("title", std::string()), args.value("body", std::string()));
      print(Json::object({{"posted", url.has_value()}}));
    } else if (op == "pending") {
      print(pending_json(state.hub->pending()));
    } else if (op == "drop") {
      restart();
    } else if (op == "down") {
      if (listening) stop_server();
      print(Json::object({{"ok", true}}));
    } else if (op == "up") {
      if (listening) {
        print(Json::object({{"ok", true}}));
      } else {
        print(start_server() ? Json::object({{"ok", true}})
                             : Json::object({{"error", "could not listen again"}}));
      }
    } else if (op == "transport") {
      auto chosen = transport_from(args);
      if (!chosen) {
        print(Json::object({{"error", "unknown transport"}}));
        continue;
      }
      transport = std::move(*chosen);
      restart();
    } else if (op == "relay") {
      const bool queued =
          handle.relay_ticket_queue &&
          handle.relay_ticket_queue->send({args.value("origin", ""), args.value("ticket", "")});
      print(queued ? Json::object({{"ok", true}})
                   : Json::object({{"error", "the companion is not running"}}));
    } else if (op == "relay_state") {
      print(Json::object({{"state", handle.relay_link_state->load()},
                          {"reason", json_text_or_null(handle.relay_drop_reason->get())},
                          {"phoneConnected", handle.relay_phone_connected->load()},
                          {"phoneId", json_text_or_null(read_connected_phone_id(handle))}}));
    } else if (op == "cloud_script") {
      if (!cloud) {
        print(Json::object({{"error", "started without --cloud"}}));
        continue;
      }
      cloud->script(args.value("path", std::string()),
                    testing::FakeCloudReply{args.value("status", 200), args.value("body", std::string())});
      print(Json::object({{"ok", true}}));
    } else if (op == "cloud_pair") {
      if (!cloud) {
        print(Json::object({{"error", "started without --cloud"}}));
        continue;
      }
      auto minted = std::make_shared<OneShot<Result<RelaySession>>>();
      run_cloud_relay_session_job(endpoint, args.value("label", ""), minted);
      auto session = *minted->try_take();
      if (!session) {
        print(Json::object({{"error", session.error().text()}}));
        continue;
      }
      (void)handle.relay_ticket_queue->send({session->relay_origin, session->desktop_ticket});
      print(Json::object({{"phoneUrl", session->phone_url}, {"relayOrigin", session->relay_origin}}));
    } else {
      print(Json::object({{"error", "unknown op " + op}}));
    }
  }
  if (listening) handle.stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

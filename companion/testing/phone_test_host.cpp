// phone-test-host: the real phone companion server on a free loopback port
// with its stores in a temporary folder, for the phone web app's browser
// tests. It prints {"address": ...} once it listens, then reads one JSON
// command per line on standard input and answers each with one JSON line:
//   {"op":"mint"}                      -> {"code": pairing code}
//   {"op":"publish","event":{...}}     -> {"sent": phones reached}
//   {"op":"project","name":"x"|null}   -> {"ok": true}
//   {"op":"root","path":"/p"|null}     -> {"ok": true}
//   {"op":"ask","id":"q1"}             -> {"ok": true}; later, when a phone
//                                         answers: {"answer":{"id","text"}}
//   {"op":"pending"}                   -> {"prompts": [...], ...}
//   {"op":"drop"}                      -> every socket dropped; {"ok": true}
//   {"op":"notice","kind":1,"title","body"} -> pushed to the phones that take
//                                         the kind (0-3, 255); {"ok": true}
//   {"op":"push-ask","id","title","body","options":[...]}
//                                      -> as "ask", and the question pushed
//                                         with its answer token; {"ok": true}
//   {"op":"push-cancel","id"}          -> the question withdrawn; {"ok": true}
//   {"op":"ntfy","base","topic","title","body"}
//                                      -> one ntfy post to base + topic;
//                                         {"posted": whether the topic was usable}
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

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "remote/ntfy.hpp"
#include "remote/phone_companion.hpp"
#include "remote/phone_notifications.hpp"
#include "remote/remote_event_json.hpp"
#include "remote/server_frame.hpp"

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

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Json pending_json(const PhoneRequests& r) {
  return Json::object({{"prompts", prompts_json(r.prompts)},
                       {"queuedPrompts", prompts_json(r.queued_prompts)},
                       {"mode", optional_json(r.mode)},
                       {"project", optional_json(r.project)},
                       {"reasoningEffort", optional_json(r.reasoning_effort)},
                       {"focusMission", optional_json(r.focus_mission)},
                       {"commitMessage", optional_json(r.commit_message)},
                       {"fileDiff", optional_json(r.file_diff)},
                       {"resync", r.resync},
                       {"progress", r.progress},
                       {"draftOperations", r.draft_operations.size()}});
}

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

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() / ("phone-test-host-" + new_uuid_v4());
  std::filesystem::create_directories(folder);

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
  auto handle = start_phone_companion(state, transport::None{}, options);
  if (!handle.hosting_address) {
    print(Json::object({{"error", "could not listen"}}));
    return 1;
  }
  print(Json::object({{"address", *handle.hosting_address}}));
  const auto port = static_cast<std::uint16_t>(std::stoi(handle.hosting_address->substr(17)));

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
      auto stopped = handle.stopped;
      handle.stop();
      while (!stopped->load()) std::this_thread::yield();
      options.base_port = port;
      options.last_port = port;
      handle = start_phone_companion(state, transport::None{}, options);
      print(handle.hosting_address ? Json::object({{"ok", true}})
                                   : Json::object({{"error", "could not listen again"}}));
    } else {
      print(Json::object({{"error", "unknown op " + op}}));
    }
  }
  handle.stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

// The phone companion's routes over its shared state: pairing, the "/watch"
// socket and its session, the Web Push routes, the data routes over the
// open workspace and the fixed images. The route table is built once per
// server; every handler reads the state through its locks.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "http/router.hpp"
#include "remote/phone_auth_store.hpp"
#include "remote/phone_event_channel.hpp"
#include "remote/web_push_store.hpp"
#include "run/phone_inbox.hpp"

namespace mossvane::companion {

// What every route handler shares with the desktop.
struct PhoneServerState {
  PhoneEventSender events;
  std::shared_ptr<RemoteHub> hub;
  std::shared_ptr<PhoneAuthStore> auth;
  std::shared_ptr<PhoneWorkspaceRoot> workspace_root;
  std::shared_ptr<WebPushState> push_store;  // also holds the file's path
};

inline constexpr std::chrono::milliseconds kPhoneKeepAlivePeriod{20'000};

// The first text on every phone link: protocol, transports, and the project
// name and Web Push key when there are any.
std::string build_hello_frame(const RemoteHub& hub, std::string_view vapid_public_key);

// The value of the query parameter `name`, form-decoded; none when absent.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// GET "/watch": a websocket only for a paired phone (or any browser when
// pairing is off), and only when the Origin, if sent, names the host the
// request was sent to.
RouteReply handle_watch_upgrade(const PhoneRequest& request, const PhoneServerState& state,
                                std::chrono::milliseconds keep_alive = kPhoneKeepAlivePeriod);

// The session on an upgraded link: greeting, every published event,
// keep-alive pings, and each text from the phone to the dispatch.
void run_phone_socket_session(const std::shared_ptr<SocketLink>& link, const PhoneServerState& state,
                              std::chrono::milliseconds keep_alive = kPhoneKeepAlivePeriod);

// The table of every route built so far.
std::shared_ptr<const Router> phone_routes(const PhoneServerState& state,
                                           std::chrono::milliseconds keep_alive = kPhoneKeepAlivePeriod);

}  // namespace mossvane::companion

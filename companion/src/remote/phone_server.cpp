/*
 * Connects the phone's HTTP and websocket requests to the state shared with the desktop.
 * phone_routes builds the table, and its handlers hold copies of PhoneServerState, so the shared
 * objects live as long as the table does. A "/watch" request passes its checks, becomes a socket,
 * and gets a PhoneSocketSession that sends a greeting, forwards published events, and hands
 * incoming texts to the dispatch. The push routes give out the key, store subscriptions and file
 * answers to the pending question.
 */
#include "remote/phone_server.hpp"

#include <utility>

#include "base/ascii.hpp"
#include "remote/phone_assets.hpp"
#include "remote/phone_data_routes.hpp"
#include "remote/phone_dispatch.hpp"
#include "remote/phone_web_app.hpp"
#include "remote/server_frame.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane::companion {

namespace {

// The host of a Host header value, without the port.
std::string_view host_without_port(std::string_view host) {
  // An IPv6 address has colons of its own, so it is cut at the bracket: "[::1]:7000" gives
  // "[::1]". Without a closing bracket the value is returned whole.
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    return close == std::string_view::npos ? host : host.substr(0, close + 1);
  }
  return host.substr(0, host.find(':'));
}

// A browser page of another site may open sockets to the loopback address;
// it names itself in Origin, so a foreign origin is refused.
bool origin_matches_host(const PhoneRequest& request) {
  const std::string* origin = request.header("origin");
  // Clients that are not browsers usually send no Origin, so its absence is accepted. Once an
  // Origin is there, a missing Host or an Origin that does not parse means refusal.
  if (origin == nullptr) return true;
  const std::string* host = request.header("host");
  if (host == nullptr) return false;
  auto url = parse_absolute_url(*origin);
  // Only the hosts are compared, without regard to case; scheme and port play no part.
  return url && ascii_iequal(url->host, host_without_port(*host));
}

// One phone's session: forwards the broadcast to its link. The link owns
// the session (through its end callback), so both go when the link ends or
// the server drops it, and the broadcast subscription with them.
class PhoneSocketSession : public std::enable_shared_from_this<PhoneSocketSession> {
 public:
  PhoneSocketSession(PhoneEventReceiver receiver, PhoneServerState state)
      : receiver_(std::move(receiver)), state_(std::move(state)) {}

  void start(const std::shared_ptr<SocketLink>& link, std::chrono::milliseconds keep_alive) {
    // Held weakly because the link already owns the session through on_end; a strong pointer back
    // would form a cycle and neither would be freed.
    link_ = link;
    std::weak_ptr<SocketLink> weak_link = link;
    const std::string vapid = state_.push_store ? state_.push_store->vapid_public_key() : std::string();
    // Sent before any event is forwarded, so the greeting is the first text on the link.
    link->send_text(build_hello_frame(*state_.hub, vapid));
    state_.hub->notify_phone_presence_changed();
    link->every(keep_alive, [weak_link] {
      if (auto l = weak_link.lock()) l->send_ping();
    });
    // The callback is stored in the link itself, so it must not hold the link strongly. It keeps
    // its own references to the hub and the push store, and the store may be null.
    link->on_text = [weak_link, hub = state_.hub, push = state_.push_store](std::string_view text) {
      std::string refusal;
      const bool ping = dispatch_client_frame(text, *hub, push.get(), &refusal);
      auto l = weak_link.lock();
      if (!l) return;
      if (ping) l->send_text(std::string(kPongFrame));
      if (!refusal.empty()) l->send_text(std::move(refusal));
    };
    // This closure is what keeps the session alive after start returns. It also detaches the
    // notification, so later events no longer try to wake an ended link.
    link->on_end = [self = shared_from_this()] { self->receiver_.set_notify(nullptr); };
    std::weak_ptr<PhoneSocketSession> weak = weak_from_this();
    // The notification only posts to the link, and forward() then runs as the link's own work
    // instead of inside the publisher's call. Both pointers are weak, so a task still queued when
    // the session goes does nothing.
    receiver_.set_notify([weak_link, weak] {
      if (auto l = weak_link.lock()) {
        l->post([weak] {
          if (auto self = weak.lock()) self->forward();
        });
      }
    });
    // Picks up events that arrived after the subscription but before the notification was set, for
    // which no wake-up would come.
    forward();
  }

 private:
  void forward() {
    auto link = link_.lock();
    // Drains everything that is ready, since one wake-up may stand for several events. The end of
    // the link is checked each round because it can come between two sends.
    while (link && !link->ended()) {
      PhoneRecv next = receiver_.try_recv();
      switch (next.kind) {
        case PhoneRecv::Kind::Message:
          link->send_text(*next.text);
          break;
        // Events this receiver was too slow for are skipped, not sent again; the loop goes on with
        // the next one available.
        case PhoneRecv::Kind::Lagged:
          break;
        case PhoneRecv::Kind::Closed:
          link->close();
          return;
        case PhoneRecv::Kind::Empty:
          return;
      }
    }
  }

  std::weak_ptr<SocketLink> link_;
  PhoneEventReceiver receiver_;
  PhoneServerState state_;
};

RouteReply handle_vapid_key(const PhoneServerState& state) {
  const std::string key = state.push_store ? state.push_store->vapid_public_key() : std::string();
  // The key is put into the JSON without escaping, so it must hold no quote or backslash. Without
  // a push store the key is empty and the status is still 200.
  PhoneResponse response = json_response(200, R"({"key":")" + key + R"("})");
  // A cached key could differ from the one the desktop signs with, and a subscription made with it
  // would not work.
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

RouteReply handle_push_subscribe(const PhoneRequest& request, const PhoneServerState& state) {
  // The token is checked before the body is read, so an unpaired phone gets the auth refusal
  // whatever it posted.
  if (auto refusal = state.auth->check_phone_token(query_value(request.query, "token"))) return *refusal;
  auto body = extract_json_body(request);
  if (!body.value) return body.refusal;
  auto subscription = parse_push_subscription(*body.value);
  if (!subscription) return text_response(400, "not a push subscription");
  if (!state.push_store) return text_response(503, "push notifications are not available");
  if (auto added = state.push_store->add_push_subscription(std::move(*subscription)); !added) {
    return text_response(400, added.error().text());
  }
  return PhoneResponse{204, {}, {}};
}

// POST "/push/answer": the answer to the pending question, from the phone's
// notification. The one-time token is the credential: a stale, reused or
// foreign one is 401 and nothing is filed.
RouteReply handle_push_answer(const PhoneRequest& request, const PhoneServerState& state) {
  auto body = extract_json_body(request);
  if (!body.value) return body.refusal;
  const std::string* id = text_member(*body.value, "id");
  const std::string* token = text_member(*body.value, "token");
  const std::string* text = text_member(*body.value, "text");
  // Checked before redeem, so a malformed body leaves the one-time token unspent and the phone can
  // try again.
  if (id == nullptr || token == nullptr || text == nullptr) {
    return text_response(422, "Failed to deserialize the JSON body into the target type");
  }
  if (!state.push_store || !state.push_store->pending_ask().redeem(*id, *token)) {
    return PhoneResponse{401, {}, {}};
  }
  (void)record_phone_request(*state.hub, ClientFrame(client_frame::Answer{*id, *text}));
  return PhoneResponse{204, {}, {}};
}

}  // namespace

std::string build_hello_frame(const RemoteHub& hub, std::string_view vapid_public_key) {
  server_frame::Hello hello;
  hello.project = hub.project_name();
  hello.vapid = std::string(vapid_public_key);
  std::string out;
  if (!write_server_frame(ServerFrame(std::move(hello)), out)) return "{}";
  return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  std::optional<std::string> found;
  for (auto& [key, value] : parse_form_query(query)) {
    // The last one wins when a name is repeated: "token=a&token=b" gives "b".
    if (key == name) found = std::move(value);
  }
  return found;
}

RouteReply handle_watch_upgrade(const PhoneRequest& request, const PhoneServerState& state,
                                std::chrono::milliseconds keep_alive) {
  if (!request.websocket_upgrade) return text_response(426, "websocket upgrade required");
  if (!origin_matches_host(request)) return text_response(403, "cross-origin socket refused");
  if (auto refusal = state.auth->check_phone_token(query_value(request.query, "token"))) return *refusal;
  // The session starts after this function has returned, so the closure takes its own copy of the
  // state; a reference to the request's state could be gone by then.
  return SocketSessionStart([state, keep_alive](std::shared_ptr<SocketLink> link) {
    run_phone_socket_session(link, state, keep_alive);
  });
}

void run_phone_socket_session(const std::shared_ptr<SocketLink>& link, const PhoneServerState& state,
                              std::chrono::milliseconds keep_alive) {
  // Must be a shared_ptr, because start calls shared_from_this. The local one ends with this
  // function, and from then on the link's end callback is the owner.
  auto session = std::make_shared<PhoneSocketSession>(state.events.subscribe(), state);
  session->start(link, keep_alive);
}

std::shared_ptr<const Router> phone_routes(const PhoneServerState& state,
                                           std::chrono::milliseconds keep_alive) {
  auto router = std::make_shared<Router>();
  router->add("GET", "/watch", [state, keep_alive](const PhoneRequest& request, const RouteParams&) {
    return handle_watch_upgrade(request, state, keep_alive);
  });
  router->add("POST", "/pair", [state](const PhoneRequest& request, const RouteParams&) -> RouteReply {
    PhoneResponse reply = state.auth->handle_pair(request);
    // A new phone in the store: an open device list shows it without
    // waiting for the operator's next input.
    if (reply.status == 200 && state.hub) state.hub->notify_phone_presence_changed();
    return reply;
  });
  router->add("GET", "/roster", [state](const PhoneRequest& request, const RouteParams&) -> RouteReply {
    return handle_roster(request, state);
  });
  router->add("GET", "/progress", [state](const PhoneRequest& request, const RouteParams&) -> RouteReply {
    return handle_progress(request, state);
  });
  router->add("GET", "/avatar/{agent_id}",
              [state](const PhoneRequest&, const RouteParams& params) -> RouteReply {
                return serve_agent_avatar(state, params[0], std::nullopt);
              });
  // Same handler as the route above; the second segment is passed on as the expression, where the
  // shorter path passes none.
  router->add("GET", "/avatar/{agent_id}/{expr}",
              [state](const PhoneRequest&, const RouteParams& params) -> RouteReply {
                return serve_agent_avatar(state, params[0], params[1]);
              });
  add_web_app_routes(*router);
  add_fixed_asset_routes(*router);
  router->add("GET", "/push/vapid",
              [state](const PhoneRequest&, const RouteParams&) { return handle_vapid_key(state); });
  router->add("POST", "/push/subscribe", [state](const PhoneRequest& request, const RouteParams&) {
    return handle_push_subscribe(request, state);
  });
  router->add("POST", "/push/answer", [state](const PhoneRequest& request, const RouteParams&) {
    return handle_push_answer(request, state);
  });
  router->add("GET", "/draft/{id}",
              [state](const PhoneRequest& request, const RouteParams& params) -> RouteReply {
                return handle_draft(request, params[0], state);
              });
  return router;
}

}  // namespace mossvane::companion

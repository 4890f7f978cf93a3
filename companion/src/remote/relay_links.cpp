/*
 * Keeps the desktop's outgoing websocket links to a relay, through which a phone reaches the hub.
 * Text from the phone goes to dispatch_client_frame, and texts published on the event channel are
 * forwarded to the socket by way of a Subscription that wakes the task loop. The self-hosted link
 * dials one fixed address and redials after each drop; the managed link makes one dial for each
 * ticket and then waits for the next ticket. Both report through the shared RelayHandles, so a
 * managed dial checks that it is still the newest before it writes the status. Callbacks hold the
 * links weakly, so letting go of the returned task ends the link.
 */
#include "remote/relay_links.hpp"

#include <utility>

#include "base/ascii.hpp"
#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"
#include "remote/phone_dispatch.hpp"

namespace mossvane::companion {

namespace {

// Marks the hello among the sent texts, so that a failed send can be reported as "hello_failed"
// instead of "send_failed".
constexpr std::uint32_t kHelloTag = 1;

// The dial of a websocket address; none when it does not parse or is not
// ws or wss.
std::optional<ClientDial> dial_of(const ParsedUrl& url) {
  if (url.scheme != "ws" && url.scheme != "wss") return std::nullopt;
  ClientDial dial;
  dial.tls = url.scheme == "wss";
  dial.host = url.host;
  // Without a port in the address, wss uses 443 and ws uses 80.
  dial.port = url.port.value_or(dial.tls ? 443 : 80);
  dial.target = url.path.empty() ? std::string("/") : url.path;
  if (!url.query.empty()) dial.target += "?" + url.query;
  return dial;
}

std::string vapid_of(const PhoneServerState& state) {
  return state.push_store ? state.push_store->vapid_public_key() : std::string();
}

// Reads the phone event broadcast into a sink while a link forwards it:
// wakes the loop after every publication and hands over each text in turn.
class Subscription {
 public:
  // The notification only posts to the loop, so the reading and sending happen there and not
  // inside the publisher's call. Constructing the receiver subscribes it, before the notification
  // is set.
  Subscription(const PhoneEventSender& events, const std::shared_ptr<TaskLoop>& loop,
               std::function<void()> on_ready)
      : receiver_(events.subscribe()) {
    receiver_.set_notify([loop, on_ready = std::move(on_ready)] { loop->post(on_ready); });
  }
  // Clears the notification before the receiver goes. A wake-up already posted may still run,
  // which is why `on_ready` must hold its owner weakly.
  ~Subscription() { receiver_.set_notify(nullptr); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  // Returns a text, Empty or Closed; a Lagged result is passed over here, so callers need not
  // handle it.
  PhoneRecv next() {
    for (;;) {
      PhoneRecv got = receiver_.try_recv();
      // Skipped texts are lost; the link goes on with the oldest still held.
      if (got.kind != PhoneRecv::Kind::Lagged) return got;
    }
  }

 private:
  PhoneEventReceiver receiver_;
};

// A link that goes around from connecting to online to offline and back until the event channel
// closes or its owner lets go. An unusable address ends it in start() without a redial.
class SelfHostedRelay : public RelayTask, public std::enable_shared_from_this<SelfHostedRelay> {
 public:
  SelfHostedRelay(std::shared_ptr<TaskLoop> loop, PhoneServerState state, RelayHandles handles,
                  RelayOptions options)
      : loop_(std::move(loop)),
        state_(std::move(state)),
        handles_(std::move(handles)),
        options_(std::move(options)) {}

  ~SelfHostedRelay() override { stop_socket(); }

  void start(std::string_view address, std::string_view room, std::string_view key) {
    const std::string form = relay_websocket_form(address);
    auto url = parse_absolute_url(form);
    if (!url) return set_relay_status(handles_, kRelayOffline, std::nullopt);
    if (!is_secure_or_local_url(*url)) {
      // The address is logged before the room and key are added to it, so the key does not reach
      // the log.
      logf(LogPrefix::Remote, "refusing an insecure non-local relay URL: {}", form);
      return set_relay_status(handles_, kRelayOffline, std::nullopt);
    }
    // A room "r1" with the key "k" gives the path "/relay/desktop/r1?key=k". The result is kept
    // because each redial uses it again.
    dial_address_ = form + "/relay/desktop/" + form_urlencode_component(trim_unicode(room)) +
                    "?key=" + form_urlencode_component(trim_unicode(key));
    set_relay_status(handles_, kRelayConnecting, std::nullopt);
    connect();
  }

 private:
  void connect() {
    auto url = parse_absolute_url(dial_address_);
    auto dial = url ? dial_of(*url) : std::nullopt;
    if (!dial) return drop();
    dial->ca_pem = options_.ca_pem;
    pending_ = loop_->dial(std::move(*dial), [weak = weak_from_this()](ClientDialResult result) {
      if (auto self = weak.lock()) self->connected(std::move(result));
    });
  }

  void connected(ClientDialResult result) {
    pending_.reset();
    if (!result.socket) return drop();
    socket_ = result.socket;
    set_relay_status(handles_, kRelayOnline, std::nullopt);
    std::weak_ptr<SelfHostedRelay> weak = weak_from_this();
    socket_->on_text = [weak](std::string_view text) {
      // The phone's keep-alive is not answered on a relay.
      if (auto self = weak.lock()) {
        // Any text from the relay counts as a sign of the phone and stores the time in whole
        // seconds since the epoch, before it is known whether the text can be dispatched.
        if (self->handles_.self_hosted_phone_seen) {
          self->handles_.self_hosted_phone_seen->store(
              std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count());
        }
        std::string refusal;
        (void)dispatch_client_frame(text, *self->state_.hub, self->state_.push_store.get(), &refusal);
        // The socket is checked again because dispatching runs other code that may have ended the
        // link.
        if (!refusal.empty() && self->socket_) self->socket_->send_text(std::move(refusal));
      }
    };
    socket_->on_end = [weak](const ClientSocketEnd&) {
      if (auto self = weak.lock()) self->drop();
    };
    // The hello is sent before the subscription exists, so no forwarded event can come ahead of it
    // on this connection.
    socket_->send_text(build_hello_frame(*state_.hub, vapid_of(state_)));
    subscription_ = std::make_unique<Subscription>(state_.events, loop_, [weak] {
      if (auto self = weak.lock()) self->forward();
    });
    // Picks up what was published between subscribing and setting the notification, for which no
    // wake-up was posted.
    forward();
  }

  void forward() {
    // One wake-up drains everything that is waiting, so later wake-ups may find nothing and
    // return. The socket is checked on each round because a send may end it.
    while (socket_ && subscription_ && !socket_->ended()) {
      PhoneRecv next = subscription_->next();
      if (next.kind == PhoneRecv::Kind::Empty) return;
      if (next.kind == PhoneRecv::Kind::Closed) {
        // The desktop is going away: the link ends for good.
        finished_ = true;
        // `finished_` is set before the socket is closed, so an end callback or a waiting redial
        // that still runs finds it set and does nothing.
        return stop_socket();
      }
      socket_->send_text(*next.text);
    }
  }

  void drop() {
    if (finished_) return;
    set_relay_status(handles_, kRelayOffline, std::nullopt);
    // This also cancels `pending_`, so it has to come before the redial timer is stored there; the
    // other way round would cancel the new timer.
    stop_socket();
    auto redial = [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self || self->finished_) return;
      set_relay_status(self->handles_, kRelayConnecting, std::nullopt);
      self->connect();
    };
    // A wait supplied in the options takes the place of the loop timer and is not held in
    // `pending_`, so it cannot be cancelled. The redial checks the weak pointer and `finished_`
    // itself for that reason. The wait is the same length after every drop.
    if (options_.wait) {
      options_.wait(options_.redial_wait, std::move(redial));
    } else {
      pending_ = loop_->after(options_.redial_wait, std::move(redial));
    }
  }

  // The subscription goes first, so nothing more is forwarded to a socket that is closing. Each
  // member is checked and reset, so calling this again does no harm.
  void stop_socket() {
    subscription_.reset();
    if (socket_) socket_->close();
    socket_.reset();
    if (pending_) pending_->cancel();
    pending_.reset();
  }

  std::shared_ptr<TaskLoop> loop_;
  PhoneServerState state_;
  RelayHandles handles_;
  RelayOptions options_;
  std::string dial_address_;
  std::shared_ptr<LoopTask> pending_;  // the dial or the redial timer
  std::shared_ptr<ClientSocket> socket_;
  std::unique_ptr<Subscription> subscription_;
  bool finished_ = false;
};

// One connection to the managed relay, from dial to drop.
class ManagedDial : public std::enable_shared_from_this<ManagedDial> {
 public:
  ManagedDial(std::shared_ptr<TaskLoop> loop, PhoneServerState state, RelayHandles handles,
              RelayOptions options, std::uint64_t number,
              std::shared_ptr<std::atomic<std::uint64_t>> generation)
      : loop_(std::move(loop)),
        state_(std::move(state)),
        handles_(std::move(handles)),
        options_(std::move(options)),
        number_(number),
        generation_(std::move(generation)) {}

  void start(std::string_view origin, std::string_view ticket) {
    const std::string form = relay_websocket_form(origin);
    auto url = parse_absolute_url(form);
    if (!url) return end("invalid_origin");
    if (!is_secure_or_local_url(*url)) {
      logf(LogPrefix::Remote, "refusing an insecure non-local managed relay URL: {}", form);
      return end("insecure_origin");
    }
    host_ = url->host.empty() ? std::string("unknown relay") : url->host;
    auto dial = dial_of(*url);
    logf(LogPrefix::Remote, "dialing managed relay at {}", host_);
    // A new dial does not yet know of any phone, so the presence left by the last connection is
    // cleared. A dial that is no longer the newest leaves the shared values alone.
    if (current()) {
      set_relay_status(handles_, kRelayConnecting, std::nullopt);
      clear_relay_phone_presence(handles_);
    }
    if (!dial) return end("connect_failed: not a websocket address");
    // The path of the origin is replaced but its query is kept in front of the ticket: "a=1" gives
    // "/relay/cloud/desktop?a=1&ticket=" and the encoded ticket.
    dial->target = "/relay/cloud/desktop?" + (url->query.empty() ? std::string() : url->query + "&") +
                   "ticket=" + form_urlencode_component(trim_unicode(ticket));
    dial->limit = options_.connect_limit;
    dial->ca_pem = options_.ca_pem;
    pending_ = loop_->dial(std::move(*dial), [weak = weak_from_this()](ClientDialResult result) {
      if (auto self = weak.lock()) self->connected(std::move(result));
    });
  }

  // Stops where it is; writes nothing more.
  void abort() {
    // Set before the release, so that an end callback or a late dial result returns early and
    // cannot write over the status of the dial that follows.
    ended_ = true;
    release();
  }

 private:
  // Each new ticket raises the shared counter, so this turns false for good once a later dial has
  // been numbered.
  bool current() const { return generation_->load() == number_; }

  void connected(ClientDialResult result) {
    pending_.reset();
    if (ended_) return;
    if (!result.socket) return end(result.timed_out ? "connect_timeout" : "connect_failed: " + result.error);
    socket_ = std::move(result.socket);
    logf(LogPrefix::Remote, "managed relay desktop connected to {}", host_);
    // Online means that the relay is reached, not that a phone is there. The hello and the event
    // forwarding wait for a presence frame.
    if (current()) set_relay_status(handles_, kRelayOnline, std::nullopt);
    std::weak_ptr<ManagedDial> weak = weak_from_this();
    socket_->on_text = [weak](std::string_view text) {
      if (auto self = weak.lock()) self->received(text);
    };
    socket_->on_end = [weak](const ClientSocketEnd& how) {
      if (auto self = weak.lock()) self->end(drop_reason_of(how));
    };
    arm_keep_alive();
  }

  // Gives the text kept as the drop reason: a close frame with code 1000 and reason "bye" reads
  // "close_frame 1000 bye". The return after the switch serves a kind outside the four cases.
  static std::string drop_reason_of(const ClientSocketEnd& how) {
    switch (how.kind) {
      case ClientSocketEnd::Kind::CloseFrame:
        return how.close_code ? "close_frame " + std::to_string(*how.close_code) + " " + how.close_reason
                              : std::string("close_frame");
      case ClientSocketEnd::Kind::PeerClosed:
        return "peer_closed";
      case ClientSocketEnd::Kind::ReadError:
        return "read_error: " + how.error;
      case ClientSocketEnd::Kind::SendFailed:
        if (how.ping) return "ping_failed";
        return how.tag == kHelloTag ? "hello_failed" : "send_failed";
    }
    return "read_error: " + how.error;
  }

  // The timer runs once, so each ping arms the next one. The chain stops by itself when the dial
  // has ended or the socket is gone.
  void arm_keep_alive() {
    keep_alive_ = loop_->after(options_.keep_alive, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self || self->ended_ || !self->socket_) return;
      self->socket_->send_ping();
      self->arm_keep_alive();
    });
  }

  void received(std::string_view text) {
    // Presence frames come from the relay itself and are used up here; other texts are taken as
    // the phone's and dispatched to the hub.
    if (auto presence = parse_relay_presence_frame(text)) return on_presence(*presence);
    // The phone's keep-alive is not answered on a relay.
    std::string refusal;
    (void)dispatch_client_frame(text, *state_.hub, state_.push_store.get(), &refusal);
    if (!refusal.empty() && socket_) socket_->send_text(std::move(refusal));
  }

  void on_presence(const RelayPresence& presence) {
    const bool was = handles_.phone_connected->exchange(presence.phone_connected);
    // An id that comes with "not connected" is ignored, so the stored id is empty whenever no
    // phone is there.
    std::optional<std::string> id = presence.phone_connected ? presence.phone_device_id : std::nullopt;
    bool id_changed = false;
    {
      // The lock covers only the comparison and the exchange of the id. The hub is notified after
      // it is released, so code that runs in response can take the same lock.
      std::lock_guard lock(handles_.connected_phone_id->mutex);
      id_changed = handles_.connected_phone_id->value != id;
      handles_.connected_phone_id->value = std::move(id);
    }
    if (was != presence.phone_connected || id_changed) handles_.hub->notify_phone_presence_changed();
    // When the phone leaves, the relay socket stays open but forwarding stops. The phone's return
    // then makes a new subscription and sends a new hello.
    if (!presence.phone_connected) {
      subscription_.reset();
      return;
    }
    // A repeated presence frame for a phone that is already served must not send a second hello.
    if (subscription_) return;
    socket_->send_text(build_hello_frame(*state_.hub, vapid_of(state_)), kHelloTag);
    std::weak_ptr<ManagedDial> weak = weak_from_this();
    subscription_ = std::make_unique<Subscription>(state_.events, loop_, [weak] {
      if (auto self = weak.lock()) self->forward();
    });
  }

  void forward() {
    while (!ended_ && socket_ && subscription_) {
      PhoneRecv next = subscription_->next();
      if (next.kind == PhoneRecv::Kind::Empty) return;
      if (next.kind == PhoneRecv::Kind::Closed) return end("hub_closed");
      const std::size_t size = next.text->size();
      // An empty text or one above the frame limit is skipped and the link goes on with the next.
      if (size == 0 || size > kMaxManagedRelayFrame) {
        logf(LogPrefix::Remote, "skipping oversized {}-byte managed relay frame", size);
        continue;
      }
      socket_->send_text(*next.text);
    }
  }

  // The first reason wins: later calls return at once, including one caused by closing the socket
  // in release(). The status and reason are written only by the newest dial, while the log line
  // and the release happen for an older one as well.
  void end(const std::string& reason) {
    if (ended_) return;
    ended_ = true;
    logf(LogPrefix::Remote, "managed relay offline: {}", reason);
    if (current()) {
      set_relay_status(handles_, kRelayOffline, reason);
      clear_relay_phone_presence(handles_);
    }
    release();
  }

  // Used by both abort() and end(). It cancels the timer, the forwarding, the socket and a dial
  // still under way, and skips those that were never set.
  void release() {
    if (keep_alive_) keep_alive_->cancel();
    keep_alive_.reset();
    subscription_.reset();
    if (socket_) socket_->close();
    socket_.reset();
    if (pending_) pending_->cancel();
    pending_.reset();
  }

  std::shared_ptr<TaskLoop> loop_;
  PhoneServerState state_;
  RelayHandles handles_;
  RelayOptions options_;
  const std::uint64_t number_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_;
  std::string host_;
  std::shared_ptr<LoopTask> pending_;
  std::shared_ptr<LoopTask> keep_alive_;
  std::shared_ptr<ClientSocket> socket_;
  std::unique_ptr<Subscription> subscription_;
  bool ended_ = false;
};

// Turns each ticket into a ManagedDial and keeps at most one running. It does not redial by
// itself: after a drop the link stays offline until another ticket arrives.
class ManagedRelay : public RelayTask, public std::enable_shared_from_this<ManagedRelay> {
 public:
  ManagedRelay(std::shared_ptr<TaskLoop> loop, Receiver<std::pair<std::string, std::string>> tickets,
               PhoneServerState state, RelayHandles handles, RelayOptions options)
      : loop_(std::move(loop)),
        tickets_(std::move(tickets)),
        state_(std::move(state)),
        handles_(std::move(handles)),
        options_(std::move(options)) {}

  // The notification is cleared first, so that no new ticket wakes a relay that is going away. The
  // abort leaves the shared status as it was.
  ~ManagedRelay() override {
    tickets_.set_notify(nullptr);
    if (dial_) dial_->abort();
  }

  void start() {
    // The notification only posts to the loop, so tickets are taken there and not in the sender's
    // call.
    tickets_.set_notify([loop = loop_, weak = weak_from_this()] {
      loop->post([weak] {
        if (auto self = weak.lock()) self->take_tickets();
      });
    });
    // Takes a ticket that was queued before the notification was set.
    take_tickets();
  }

 private:
  void take_tickets() {
    for (;;) {
      auto got = tickets_.try_recv();
      if (got.status == RecvStatus::Closed) {
        // The desktop let go of the companion; a running dial ends with the
        // server.
        tickets_.set_notify(nullptr);
        return;
      }
      if (!got.has_message()) return;
      // The old dial is aborted before the counter rises, so two dials never forward events side
      // by side. If several tickets are waiting, each replaces the one before and the last is the
      // one that stays.
      if (dial_) dial_->abort();
      // The counter starts at 0 and is raised before use, so the first dial is number 1.
      const std::uint64_t number = ++*generation_;
      logf(LogPrefix::Remote, "starting managed relay desktop dial-out");
      dial_ = std::make_shared<ManagedDial>(loop_, state_, handles_, options_, number, generation_);
      dial_->start(got.value->first, got.value->second);
    }
  }

  std::shared_ptr<TaskLoop> loop_;
  Receiver<std::pair<std::string, std::string>> tickets_;
  PhoneServerState state_;
  RelayHandles handles_;
  RelayOptions options_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<ManagedDial> dial_;
};

}  // namespace

// In states 0 and 2 the stored reason is cleared even when one is passed. In other states a given
// reason replaces the old one, and none leaves the old one standing.
void set_relay_status(const RelayHandles& handles, std::uint8_t state, std::optional<std::string> reason) {
  {
    std::lock_guard lock(handles.drop_reason->mutex);
    if (state == 0 || state == 2) {
      handles.drop_reason->value.reset();
    } else if (reason) {
      handles.drop_reason->value = std::move(reason);
    }
  }
  // The hub is told only when the state really changes, and after the lock is released. A new
  // reason with the same state is stored without a notification.
  if (handles.link_state->exchange(state) != state) handles.hub->notify_phone_presence_changed();
}

bool is_secure_or_local_url(const ParsedUrl& url) {
  if (url.scheme == "wss" || url.scheme == "https") return true;
  if (url.scheme != "ws" && url.scheme != "http") return false;
  if (url.host.empty()) return false;
  if (ascii_iequal(url.host, "localhost") || url.host == "[::1]") return true;
  auto ip = parse_ip_address(url.host);
  return ip && !ip->is_v6 && ip->bytes[0] == 127;
}

std::string relay_websocket_form(std::string_view address) {
  std::string_view text = trim_unicode(address);
  while (text.ends_with('/')) text.remove_suffix(1);
  if (text.starts_with("https://")) return "wss://" + std::string(text.substr(8));
  if (text.starts_with("http://")) return "ws://" + std::string(text.substr(7));
  return std::string(text);
}

// An empty result means only that the text is not a presence frame; the caller then treats it as a
// message from the phone. The device id may be absent, but the type and the connected flag must be
// there.
std::optional<RelayPresence> parse_relay_presence_frame(std::string_view text) {
  auto node = record::parse(text);
  if (!node) return std::nullopt;
  RelayPresence presence;
  const record::Field fields[] = {
      record::required("type", presence.type),
      record::required("phone_connected", presence.phone_connected),
      record::optional("phone_device_id", presence.phone_device_id),
  };
  if (!record::read_record(*node, "struct ManagedRelayPresenceFrame", fields)) return std::nullopt;
  if (presence.type != "mossvane.relay.presence") return std::nullopt;
  return presence;
}

// The id is cleared in any case, but the hub hears of it only if a phone was connected, so
// clearing twice notifies once.
void clear_relay_phone_presence(const RelayHandles& handles) {
  const bool was = handles.phone_connected->exchange(false);
  {
    std::lock_guard lock(handles.connected_phone_id->mutex);
    handles.connected_phone_id->value.reset();
  }
  if (was) handles.hub->notify_phone_presence_changed();
}

// The caller must keep the returned task, since the callbacks do not keep it alive and destroying
// it closes the link.
std::shared_ptr<RelayTask> run_self_hosted_relay(std::shared_ptr<TaskLoop> loop, std::string address,
                                                 std::string room, std::string key, PhoneServerState state,
                                                 RelayHandles handles, RelayOptions options) {
  auto link = std::make_shared<SelfHostedRelay>(std::move(loop), std::move(state), std::move(handles),
                                                std::move(options));
  link->start(address, room, key);
  return link;
}

std::shared_ptr<RelayTask> run_managed_relay(std::shared_ptr<TaskLoop> loop,
                                             Receiver<std::pair<std::string, std::string>> tickets,
                                             PhoneServerState state, RelayHandles handles,
                                             RelayOptions options) {
  auto relay = std::make_shared<ManagedRelay>(std::move(loop), std::move(tickets), std::move(state),
                                              std::move(handles), std::move(options));
  // Starting is a separate step after make_shared because weak_from_this() gives an empty pointer
  // inside a constructor.
  relay->start();
  return relay;
}

}  // namespace mossvane::companion

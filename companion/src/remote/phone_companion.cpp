#include "remote/phone_companion.hpp"

#include <future>
#include <thread>

#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace mossvane::companion {

class CompanionStop {
 public:
  void fire() {
    std::lock_guard lock(mutex_);
    fired_ = true;
    if (listener_ != nullptr) listener_->stop();
  }
  // The server's listener, once open; false when the stop came first.
  bool attach(PhoneListener* listener) {
    std::lock_guard lock(mutex_);
    listener_ = listener;
    return !fired_;
  }
  void detach() {
    std::lock_guard lock(mutex_);
    listener_ = nullptr;
  }

 private:
  std::mutex mutex_;
  PhoneListener* listener_ = nullptr;
  bool fired_ = false;
};

namespace {

bool non_blank(std::string_view text) { return !trim_unicode(text).empty(); }

std::uint8_t initial_relay_state(const CompanionTransport& transport) {
  if (const auto* self_hosted = std::get_if<transport::SelfHostedRelay>(&transport)) {
    const bool usable =
        non_blank(self_hosted->url) && non_blank(self_hosted->room) && non_blank(self_hosted->key);
    return usable ? kRelayConnecting : kRelayNone;
  }
  if (const auto* managed = std::get_if<transport::ManagedRelay>(&transport)) {
    return non_blank(managed->origin) && non_blank(managed->ticket) ? kRelayConnecting : kRelayNone;
  }
  return kRelayNone;
}

template <class T>
void adopt(std::shared_ptr<T>& field, const std::shared_ptr<T>& given) {
  if (given) field = given;
}

void adopt_links(PhoneCompanionHandle& handle, const CompanionLinks& links) {
  adopt(handle.stopped, links.stopped);
  adopt(handle.relay_link_state, links.relay_link_state);
  adopt(handle.relay_drop_reason, links.relay_drop_reason);
  adopt(handle.relay_phone_connected, links.relay_phone_connected);
  adopt(handle.connected_phone_id, links.connected_phone_id);
  adopt(handle.self_hosted_phone_seen, links.self_hosted_phone_seen);
}

}  // namespace

PhoneCompanionHandle& PhoneCompanionHandle::operator=(PhoneCompanionHandle&& other) noexcept {
  if (this != &other) {
    stop();
    hosting_address = std::move(other.hosting_address);
    stopped = std::move(other.stopped);
    relay_link_state = std::move(other.relay_link_state);
    relay_drop_reason = std::move(other.relay_drop_reason);
    relay_phone_connected = std::move(other.relay_phone_connected);
    connected_phone_id = std::move(other.connected_phone_id);
    hub = std::move(other.hub);
    relay_ticket_queue = std::move(other.relay_ticket_queue);
    self_hosted_phone_seen = std::move(other.self_hosted_phone_seen);
    stop_signal_ = std::move(other.stop_signal_);
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

PhoneCompanionHandle::~PhoneCompanionHandle() {
  stop();
  (void)wait_stopped(std::chrono::seconds(5));
}

bool PhoneCompanionHandle::wait_stopped(std::chrono::milliseconds limit) const {
  if (!started_ || !stopped) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!stopped->load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void PhoneCompanionHandle::stop() {
  if (auto signal = std::exchange(stop_signal_, nullptr)) signal->fire();
}

PhoneCompanionHandle start_phone_companion(PhoneServerState state, CompanionTransport transport,
                                           ListenerOptions options, std::chrono::milliseconds keep_alive,
                                           const CompanionLinks& links, RelayOptions relay) {
  PhoneCompanionHandle handle;
  adopt_links(handle, links);
  handle.hub = state.hub;
  handle.relay_link_state->store(initial_relay_state(transport));
  auto tickets = make_channel<RelayTicket>();
  if (const auto* managed = std::get_if<transport::ManagedRelay>(&transport);
      managed != nullptr && non_blank(managed->origin) && non_blank(managed->ticket)) {
    (void)tickets.sender.send(RelayTicket{managed->origin, managed->ticket});
  }
  handle.relay_ticket_queue = std::move(tickets.sender);
  handle.stop_signal_ = std::make_shared<CompanionStop>();

  // A paired phone's requests are served whatever else holds connections.
  if (!options.authenticated && state.auth) {
    options.authenticated = [auth = state.auth](const PhoneRequest& request) {
      const std::optional<std::string> token = query_value(request.query, "token");
      return token && auth->is_paired_device_token(*token);
    };
  }
  std::promise<std::optional<std::string>> report;
  auto reported = report.get_future();
  RelayHandles handles{handle.relay_link_state, handle.relay_drop_reason, handle.relay_phone_connected,
                       handle.connected_phone_id, handle.hub, handle.self_hosted_phone_seen};
  std::thread([report = std::move(report), state = std::move(state), options = std::move(options), keep_alive,
               stop = handle.stop_signal_, stopped = handle.stopped, transport = std::move(transport),
               handles = std::move(handles), relay = std::move(relay),
               relay_tickets = std::move(tickets.receiver)]() mutable {
    auto listener = open_phone_listener(phone_routes(state, keep_alive), options);
    if (!listener) {
      report.set_value(std::nullopt);
    } else {
      std::shared_ptr<RelayTask> self_hosted;
      const auto* relay_room = std::get_if<transport::SelfHostedRelay>(&transport);
      if (relay_room != nullptr && initial_relay_state(transport) == kRelayConnecting) {
        self_hosted = run_self_hosted_relay(listener->task_loop(), relay_room->url, relay_room->room,
                                            relay_room->key, state, handles, relay);
      }
      auto managed =
          run_managed_relay(listener->task_loop(), std::move(relay_tickets), state, handles, relay);
      report.set_value("http://127.0.0.1:" + std::to_string(listener->port()));
      if (stop->attach(listener.get())) listener->run();
      stop->detach();
      // The links hold the loop's sockets and timers: they go first.
      self_hosted.reset();
      managed.reset();
      listener.reset();
    }
    stopped->store(true);
  }).detach();
  handle.started_ = true;
  handle.hosting_address = reported.get();
  return handle;
}

std::optional<std::string> read_connected_phone_id(const PhoneCompanionHandle& handle) {
  std::lock_guard lock(handle.connected_phone_id->mutex);
  return handle.connected_phone_id->value;
}

std::string new_random_id_text() { return new_uuid_v4(); }

}  // namespace mossvane::companion

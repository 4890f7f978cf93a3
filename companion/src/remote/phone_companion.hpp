// Bringing the phone companion up: `start_phone_companion` starts the server
// thread, waits for the address it serves on, and returns the handle the
// application keeps while the companion runs. Stopping the handle (or
// dropping it) ends the server; `stopped` turns true once its thread ended.
//
// The server's loop also runs the relay links: the self-hosted one when the
// transport names a usable relay, and the managed relay's supervisor, which
// dials with every (origin, ticket) pair queued on the handle.
//
// Threads: `start_phone_companion` blocks its caller (the boot thread or a
// job) until the server reported; the handle's shared values are read by
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/channel.hpp"
#include "base/shared_slot.hpp"
#include "http/phone_listener.hpp"
#include "remote/phone_server.hpp"
#include "remote/relay_links.hpp"

namespace mossvane::companion {

namespace transport {
struct None {};
struct SelfHostedRelay {
  std::string url;
  std::string room;
  std::string key;
};
struct ManagedRelay {
  std::string origin;
  std::string ticket;
};
}  // namespace transport
using CompanionTransport = std::variant<transport::None, transport::SelfHostedRelay, transport::ManagedRelay>;

using RelayTicket = std::pair<std::string, std::string>;  // (relay origin, desktop ticket)

// The one-shot stop of a running server; firing it twice is harmless.
class CompanionStop;

// The values the server's tasks write and the window reads. A caller may
// bring its own, so that they live where it keeps its state; a null one is
// made fresh.
struct CompanionLinks {
  std::shared_ptr<std::atomic<bool>> stopped;
  std::shared_ptr<std::atomic<std::uint8_t>> relay_link_state;
  std::shared_ptr<SharedSlot<std::optional<std::string>>> relay_drop_reason;
  std::shared_ptr<std::atomic<bool>> relay_phone_connected;
  std::shared_ptr<SharedSlot<std::optional<std::string>>> connected_phone_id;
  std::shared_ptr<std::atomic<std::int64_t>> self_hosted_phone_seen;
};

class PhoneCompanionHandle {
 public:
  PhoneCompanionHandle() = default;
  PhoneCompanionHandle(PhoneCompanionHandle&&) noexcept = default;
  PhoneCompanionHandle& operator=(PhoneCompanionHandle&& other) noexcept;
  PhoneCompanionHandle(const PhoneCompanionHandle&) = delete;
  PhoneCompanionHandle& operator=(const PhoneCompanionHandle&) = delete;
  // Stops the server when the stop was not fired yet, and waits (a few
  // seconds at most) for its thread to be done: the thread holds the routes'
  // state and the relay links, and must not outlive its owner (at process
  // exit it raced the destruction of the process's statics).
  ~PhoneCompanionHandle();

  // Fires the stop signal; later calls do nothing.
  void stop();
  // Waits up to `limit` for the server thread to have finished after a
  // stop; true when it has (or no server was started).
  bool wait_stopped(std::chrono::milliseconds limit) const;

  std::optional<std::string> hosting_address;
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint8_t>> relay_link_state =
      std::make_shared<std::atomic<std::uint8_t>>(0);
  std::shared_ptr<SharedSlot<std::optional<std::string>>> relay_drop_reason =
      std::make_shared<SharedSlot<std::optional<std::string>>>();
  std::shared_ptr<std::atomic<bool>> relay_phone_connected = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<SharedSlot<std::optional<std::string>>> connected_phone_id =
      std::make_shared<SharedSlot<std::optional<std::string>>>();
  std::shared_ptr<RemoteHub> hub;
  std::optional<Sender<RelayTicket>> relay_ticket_queue;
  // Unix seconds of the last phone frame through the operator's own relay.
  std::shared_ptr<std::atomic<std::int64_t>> self_hosted_phone_seen = std::make_shared<std::atomic<std::int64_t>>(0);

 private:
  friend PhoneCompanionHandle start_phone_companion(PhoneServerState state, CompanionTransport transport,
                                                    ListenerOptions options,
                                                    std::chrono::milliseconds keep_alive,
                                                    const CompanionLinks& links, RelayOptions relay);
  std::shared_ptr<CompanionStop> stop_signal_;
  bool started_ = false;
};

// Starts the server on its own thread and waits for its first report.
// `keep_alive`: the period of each socket's websocket pings; `links`: the
// window's slots for the state the server writes; `relay`: the
// relay links' limits and trusted authorities.
PhoneCompanionHandle start_phone_companion(PhoneServerState state, CompanionTransport transport,
                                           ListenerOptions options = {},
                                           std::chrono::milliseconds keep_alive = kPhoneKeepAlivePeriod,
                                           const CompanionLinks& links = {}, RelayOptions relay = {});

std::optional<std::string> read_connected_phone_id(const PhoneCompanionHandle& handle);

// A version 4 UUID, lower-case and hyphenated.
std::string new_random_id_text();

}  // namespace mossvane::companion

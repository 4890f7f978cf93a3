// The two ways the desktop dials out to a relay so phones can reach it from
// anywhere: a relay of the operator's own (a room and its key), which the
// link redials every few seconds for as long as the companion runs; and the
// managed cloud relay, dialled once per desktop ticket handed over by the
// desktop, which forwards events only while the relay reports a phone.
// Over either link the desktop greets, forwards every phone event, and
// hands every text from the phone to the frame dispatch, as on "/watch".
//
// Both run as tasks on the phone server's loop. The link's state (none,
// connecting, online, offline), the reason of the last drop and the managed
// relay's phone presence are shared with the interface, which reads them
// every frame and is woken when they change.
//
// Console lines ("[remote] ...") name the relay's host, never a ticket or
// a room key.
//
// Threads: the links are started, run and dropped on the server's thread
// (or on it before its loop runs); the shared handles are read anywhere.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/shared_slot.hpp"
#include "http/task_loop.hpp"
#include "remote/phone_server.hpp"
#include "remote/relay_state.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane::companion {

// What the relay links share with the interface.
struct RelayHandles {
  std::shared_ptr<std::atomic<std::uint8_t>> link_state;
  std::shared_ptr<SharedSlot<std::optional<std::string>>> drop_reason;
  std::shared_ptr<std::atomic<bool>> phone_connected;
  std::shared_ptr<SharedSlot<std::optional<std::string>>> connected_phone_id;
  std::shared_ptr<RemoteHub> hub;
  // Unix seconds of the last frame a phone sent through the operator's own
  // relay (0: none yet); may be null.
  std::shared_ptr<std::atomic<std::int64_t>> self_hosted_phone_seen{};
};

struct RelayOptions {
  // PEM authorities trusted instead of the system's roots (tests).
  std::string ca_pem;
  // The self-hosted link's pause before each redial, and how it waits
  // (empty: a timer on the loop; tests count the waits instead).
  std::chrono::milliseconds redial_wait{3'000};
  std::function<void(std::chrono::milliseconds, std::function<void()>)> wait;
  // The managed link's limit on one connection attempt, and its ping period.
  std::chrono::milliseconds connect_limit{12'000};
  std::chrono::milliseconds keep_alive{20'000};
};

// Longest event text the managed link forwards.
inline constexpr std::size_t kMaxManagedRelayFrame = 524'288;

// Stores the state (and, for connecting or offline, a given reason; online
// and none empty it) and wakes the interface when the state changed.
void set_relay_status(const RelayHandles& handles, std::uint8_t state, std::optional<std::string> reason);

// Secure schemes anywhere; plain ones only to this machine.
bool is_secure_or_local_url(const ParsedUrl& url);

// The address trimmed, trailing "/" removed, "https://" as "wss://" and
// "http://" as "ws://".
std::string relay_websocket_form(std::string_view address);

struct RelayPresence {
  std::string type;
  bool phone_connected = false;
  std::optional<std::string> phone_device_id;
};

// The managed relay's presence frame (object or array form), or none for
// any other text.
std::optional<RelayPresence> parse_relay_presence_frame(std::string_view text);

// No phone on the managed relay any more; wakes the interface when there
// was one.
void clear_relay_phone_presence(const RelayHandles& handles);

// A running relay task; dropping it ends the task.
class RelayTask {
 public:
  virtual ~RelayTask() = default;
};

// Starts the self-hosted link: dials the relay's desktop path for the room
// and key, and redials after every drop.
std::shared_ptr<RelayTask> run_self_hosted_relay(std::shared_ptr<TaskLoop> loop, std::string address,
                                                 std::string room, std::string key, PhoneServerState state,
                                                 RelayHandles handles, RelayOptions options = {});

// Starts the managed relay's supervisor: every (origin, ticket) pair from
// `tickets` replaces the running dial with a new one; it stops waiting
// when the queue closes.
std::shared_ptr<RelayTask> run_managed_relay(std::shared_ptr<TaskLoop> loop,
                                             Receiver<std::pair<std::string, std::string>> tickets,
                                             PhoneServerState state, RelayHandles handles,
                                             RelayOptions options = {});

}  // namespace mossvane::companion

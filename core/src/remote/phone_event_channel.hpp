// The phone event channel: one broadcast channel of serialized frames for the
// whole process, from every publisher to every phone connection.
//
// A fixed ring of slots (512 for the real channel) holds the latest texts.
// `PhoneEventSender` is a copyable handle; each phone connection subscribes
// one `PhoneEventReceiver` with its own read position. The rules:
// - a text sent while nobody listens is dropped; a receiver starts at the
//   next text sent after it subscribed (no history);
// - the sender never waits: a new text replaces the oldest slot, read or not;
// - a receiver that fell more than a ring behind is told how many texts it
//   lost and goes on with the oldest text still held;
// - a text is freed once every receiver that existed when it was sent has
//   read it, or when its slot is reused;
// - when the last sender handle is gone, receivers read what remains and
//   then see the channel closed.
// Every receiver may carry a notify hook, called after each send and on
// close, so an event loop (Asio) can be woken instead of polling.
//
// Thread-safe: senders on any thread, each receiver used by one thread at a
// time. Nothing blocks except the waiting `recv` calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mossvane {

inline constexpr std::size_t kPhoneEventChannelCapacity = 512;

using PhoneText = std::shared_ptr<const std::string>;

namespace phone_channel_detail {
struct Shared;
struct Subscription;
}  // namespace phone_channel_detail

class PhoneEventReceiver;

class PhoneEventSender {
 public:
  PhoneEventSender(const PhoneEventSender& other);
  PhoneEventSender& operator=(const PhoneEventSender& other);
  PhoneEventSender(PhoneEventSender&& other) noexcept;
  PhoneEventSender& operator=(PhoneEventSender&& other) noexcept;
  ~PhoneEventSender();

  // How many receivers are subscribed now.
  std::size_t receiver_count() const;

  // Publishes one text to every current receiver; returns how many that is
  // (0: the text was dropped).
  std::size_t send(PhoneText text) const;
  std::size_t send(std::string text) const;

  // A receiver that sees every text sent from now on.
  PhoneEventReceiver subscribe() const;

  std::size_t capacity() const;

 private:
  friend PhoneEventSender new_phone_event_channel(std::size_t capacity);
  explicit PhoneEventSender(std::shared_ptr<phone_channel_detail::Shared> shared);
  void release();

  std::shared_ptr<phone_channel_detail::Shared> shared_;
};

// What one read gave.
struct PhoneRecv {
  enum class Kind : std::uint8_t {
    Message,  // `text` holds the next text
    Empty,    // nothing new yet (or the wait timed out)
    Lagged,   // `lost` texts were overwritten before this receiver read them
    Closed,   // every sender is gone and everything was read
  };
  Kind kind = Kind::Empty;
  PhoneText text;
  std::uint64_t lost = 0;
};

class PhoneEventReceiver {
 public:
  PhoneEventReceiver(PhoneEventReceiver&& other) noexcept;
  PhoneEventReceiver& operator=(PhoneEventReceiver&& other) noexcept;
  PhoneEventReceiver(const PhoneEventReceiver&) = delete;
  PhoneEventReceiver& operator=(const PhoneEventReceiver&) = delete;
  ~PhoneEventReceiver();

  // Never waits. After `Lagged` the next read continues at the oldest text
  // still held.
  PhoneRecv try_recv();
  // Waits until there is something to report (never `Empty`).
  PhoneRecv recv();
  // Waits at most `timeout`; `Empty` when it passed.
  PhoneRecv recv_for(std::chrono::milliseconds timeout);

  // Called after every send and when the channel closes, on the sending
  // thread, outside the channel's lock. It must be quick and must not drop
  // this receiver; a typical hook posts a read to an event loop. Once
  // `set_notify` or the destructor returns, the previous hook is never
  // called again.
  void set_notify(std::function<void()> hook);

 private:
  friend class PhoneEventSender;
  PhoneEventReceiver(std::shared_ptr<phone_channel_detail::Shared> shared,
                     std::shared_ptr<phone_channel_detail::Subscription> subscription);
  void release();

  std::shared_ptr<phone_channel_detail::Shared> shared_;
  std::shared_ptr<phone_channel_detail::Subscription> subscription_;
};

// Made once at App construction and kept for the life of the program.
PhoneEventSender new_phone_event_channel(std::size_t capacity = kPhoneEventChannelCapacity);

}  // namespace mossvane

// `ServerFrame`: what the desktop sends on a phone socket. `Hello` first on
// every connection, then one `Event` per published `RemoteEvent`; both in the
// compact envelope {"type", "data"}. Also the fixed texts that travel on the
// same socket outside the command set (keep-alive, push subscriptions).
// Pure functions: any thread. Writing an `Event` fails only as
// `serialize_remote_event` does; nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/record_reader.hpp"
#include "base/result.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

inline constexpr std::uint32_t kPhoneProtocolVersion = 1;

// The keep-alive a phone sends (white space around it allowed) and the reply.
inline constexpr std::string_view kPingFrame = R"({"type":"Ping"})";
inline constexpr std::string_view kPongFrame = R"({"type":"Pong"})";
// The "type" of the Web Push subscription texts.
inline constexpr std::string_view kSubscribePushType = "SubscribePush";
inline constexpr std::string_view kUnsubscribePushType = "UnsubscribePush";

namespace server_frame {

struct Hello {
  static constexpr std::string_view kName = "Hello";
  std::uint32_t protocol = kPhoneProtocolVersion;
  std::vector<std::string> transports{"direct"};
  std::optional<std::string> project;  // left out when absent
  std::string vapid;                   // left out when empty
  bool operator==(const Hello&) const = default;
};

struct Event {
  static constexpr std::string_view kName = "Event";
  RemoteEvent event;
  bool operator==(const Event&) const = default;
};

}  // namespace server_frame

struct ServerFrame {
  using Value = std::variant<server_frame::Hello, server_frame::Event>;
  Value value;

  ServerFrame() = default;
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, ServerFrame> && std::is_constructible_v<Value, T&&>)
      ServerFrame(T&& v)
      : value(std::forward<T>(v)) {}
  bool operator==(const ServerFrame&) const = default;
};

// Appends the compact JSON of the frame to `out`: "type" first, "data"
// second. On failure nothing is appended.
Status write_server_frame(const ServerFrame& frame, std::string& out);

// The same text for an event without copying it into a frame first.
Status write_event_frame(const RemoteEvent& event, std::string& out);

// The phone's reading of a desktop text (tests and tools).
Result<ServerFrame> parse_server_frame(std::string_view text);

// True when the text, white space trimmed at both ends, is exactly the
// keep-alive.
bool is_ping_frame(std::string_view text);

}  // namespace mossvane

// What a socket session sees of an upgraded websocket: texts and keep-alive
// pings to send (queued, sent one at a time in order), a way onto the
// server's thread from any other, and the end of the link.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace mossvane::companion {

class SocketLink {
 public:
  virtual ~SocketLink() = default;

  // Called on the server's thread for each text the phone sends, and once
  // when the link ends (read error, close, a failed send). Set them before
  // the first return to the loop.
  std::function<void(std::string_view)> on_text;
  std::function<void()> on_end;

  // Server thread only. After the link ended these do nothing.
  virtual void send_text(std::string text) = 0;
  virtual void send_ping() = 0;
  // Calls `tick` every `period` on the server's thread while the link lives.
  virtual void every(std::chrono::milliseconds period, std::function<void()> tick) = 0;
  virtual void close() = 0;
  virtual bool ended() const = 0;

  // Any thread: runs `work` on the server's thread while the link lives.
  virtual void post(std::function<void()> work) = 0;
};

}  // namespace mossvane::companion

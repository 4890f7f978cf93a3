// A phone's end of a relay for tests and the phone test host: a websocket
// to a relay's phone path ("ws" or "wss", trusting a given authority) on a
// loop thread of its own, keeping every text the desktop sends.
//
// Threads: every method may be called from any thread; the destructor
// closes the socket and joins the loop.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mossvane::testing {

class RelayPhone {
 public:
  // Connects to `url`; the failure as the network or TLS layer tells it.
  static Result<std::unique_ptr<RelayPhone>> connect(const std::string& url, const std::string& ca_pem);
  virtual ~RelayPhone() = default;

  virtual void send(std::string text) = 0;
  virtual std::vector<std::string> texts() const = 0;
  // Waits until at least `count` texts arrived.
  virtual bool wait_for_texts(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) const = 0;
  // Whether the relay ended the socket.
  virtual bool closed() const = 0;
};

}  // namespace mossvane::testing

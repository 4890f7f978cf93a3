#include "remote/notification_sends.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace mossvane::companion {

namespace {

struct SendsInFlight {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};

// Never destroyed: a send still going at exit may reach it after static
// destruction has begun.
SendsInFlight& sends_in_flight() {
  static auto* sends = new SendsInFlight;
  return *sends;
}

}  // namespace

void spawn_notification_send(std::function<void()> send) {
  SendsInFlight& sends = sends_in_flight();
  {
    std::lock_guard lock(sends.mutex);
    ++sends.count;
  }
  std::thread([send = std::move(send), &sends] {
    try {
      send();
    } catch (...) {
      // Best effort: a notification that cannot go is dropped.
    }
    std::lock_guard lock(sends.mutex);
    --sends.count;
    sends.ended.notify_all();
  }).detach();
}

bool wait_for_notification_sends(std::chrono::milliseconds limit) {
  SendsInFlight& sends = sends_in_flight();
  std::unique_lock lock(sends.mutex);
  return sends.ended.wait_for(lock, limit, [&] { return sends.count == 0; });
}

}  // namespace mossvane::companion

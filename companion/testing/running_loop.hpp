// The phone server's loop running on a thread of its own, without routes,
// for tests of what runs on it (outgoing sockets, relay links).
//
// Threads: `on_loop` from any thread but the loop's; the destructor stops
// and joins the loop.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "http/phone_listener.hpp"

namespace mossvane::testing {

struct RunningLoop {
  std::unique_ptr<companion::PhoneListener> listener;
  std::thread thread;

  RunningLoop() {
    companion::ListenerOptions options;
    options.base_port = 0;
    options.base_attempts = 1;
    options.last_port = 0;
    listener = companion::open_phone_listener(std::make_shared<companion::Router>(), options);
    thread = std::thread([this] { listener->run(); });
  }
  ~RunningLoop() {
    listener->stop();
    thread.join();
  }
  RunningLoop(const RunningLoop&) = delete;
  RunningLoop& operator=(const RunningLoop&) = delete;

  std::shared_ptr<companion::TaskLoop> tasks() { return listener->task_loop(); }

  // Runs `work` on the loop and waits for it.
  void on_loop(const std::function<void()>& work) {
    std::promise<void> done;
    listener->task_loop()->post([&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }
};

}  // namespace mossvane::testing

// Shared pieces of the agent panel's tests: a frame clock and stopwatch the
// test moves, a waker that counts repaints, a conversation fed by the test,
// a runtime whose worker the test holds, a panel whose runs go to the
// scripted model server through a local account, and a frame loop that
// drains until a condition holds (and keeps a workspace's roster copy with
// it). For tests only.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/drain.hpp"
#include "counting_waker.hpp"
#include "providers/provider_chat.hpp"
#include "scripted_model_server.hpp"

namespace mossvane::testing {

class FrameClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now_.load(); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }
  void set(double seconds) { now_.store(seconds); }

 private:
  std::atomic<double> now_{1000.0};
};

// A stopwatch that moves only when the test says so (or by `step_ns` at
// every reading).
struct TestStopwatch {
  std::shared_ptr<std::atomic<std::uint64_t>> ns = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t step_ns = 0;
  std::function<std::uint64_t()> fn() const {
    return [ns = ns, step = step_ns] { return ns->fetch_add(step) + step; };
  }
};

struct TestGui {
  FrameClock clock;
  std::shared_ptr<CountingWaker> waker = std::make_shared<CountingWaker>();
  TestStopwatch stopwatch;
  PanelGui gui() const {
    PanelGui g;
    g.waker = waker;
    g.clock = &clock;
    g.stopwatch_ns = stopwatch.fn();
    return g;
  }
};

// Has the conversation read its run events from a channel the test feeds.
inline Sender<RemoteEvent> attach_events(LiveSession& s) {
  auto channel = make_channel<RemoteEvent>();
  s.events = std::move(channel.receiver);
  return std::move(channel.sender);
}

// Gives a panel a runtime whose one worker stays busy until `release()`:
// jobs posted meanwhile wait, so a test sees the frames before any job ran.
// Dropping the gate unreleased frees the worker too.
class HeldWorker {
 public:
  [[nodiscard]] bool hold(AgentPanel& panel) {
    AgentRuntime::Options options;
    options.max_task_threads = 1;
    panel.runtime = std::make_shared<AgentRuntime>(options);
    return panel.runtime->spawn([gate = gate_](std::stop_token) { gate.wait(); });
  }
  void release() { release_.set_value(); }

 private:
  std::promise<void> release_;
  std::shared_future<void> gate_ = release_.get_future().share();
};

inline Account scripted_account(const ScriptedModelServer& server) {
  Account a;
  a.id = "acc-scripted";
  a.provider = "ollama";
  a.label = "Scripted";
  a.base_url = server.chat_base_url();
  a.mode = AccountMode::Local;
  a.enabled = true;
  return a;
}

// Points the panel's runs at the scripted server (a local account route)
// with short run timings, on a runtime of the panel's own.
inline void route_panel_to(AgentPanel& panel, const ScriptedModelServer& server, const TestGui& gui) {
  panel.accounts = {scripted_account(server)};
  panel.selected_account = AccountSelection{"acc-scripted", "scripted-model"};
  panel.run_services.launch.waker = gui.waker;
  panel.run_services.launch.clock = &gui.clock;
  auto worker = std::make_shared<RunStartServices>();
  worker->timings.tick = std::chrono::milliseconds(20);
  worker->timings.header_deadline = std::chrono::milliseconds(5000);
  worker->timings.stall_after = std::chrono::milliseconds(5000);
  worker->timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) {
    return !cancel.load();
  };
  panel.run_services.launch.worker = worker;
}

// Runs frames (drain, then the clock moves 16 ms) until `done` holds or
// the wall-clock limit passes; true when it held.
inline bool drain_until(AgentPanel& panel, TestGui& gui, const std::optional<std::filesystem::path>& root,
                        const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(15'000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    agent_drain(panel, gui.gui(), root);
    if (done()) return true;
    gui.clock.advance(0.016);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Frames until the panel keeps a fresh copy of the roster of `root` (a
// window's first frames after opening the workspace).
inline bool keep_roster_copy(AgentPanel& panel, TestGui& gui, const std::filesystem::path& root) {
  return drain_until(panel, gui, root, [&] {
    const auto it = panel.roster_copies.find(root);
    return it != panel.roster_copies.end() && it->second.fresh;
  });
}

}  // namespace mossvane::testing

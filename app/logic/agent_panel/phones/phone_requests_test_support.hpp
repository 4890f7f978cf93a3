// A panel wired to the process's kind of phone plumbing for tests: the real
// `RemoteHub` fed with phone frames as the phone server files them, the
// phone event channel with one subscribed receiver standing in for a phone,
// and a runtime of one worker, so a marker job posted last runs after every
// job before it. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "agent_panel/drafts.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/phones/phone_requests.hpp"
#include "remote/client_frame.hpp"
#include "remote/server_frame.hpp"
#include "run/phone_inbox.hpp"

namespace mossvane::testing {

class PhoneRequestsHarness {
 public:
  PhoneRequestsHarness() {
    panel.remote_hub = hub;
    panel.phone_events = new_phone_event_channel();
    receiver = std::make_unique<PhoneEventReceiver>(panel.phone_events->subscribe());
    AgentRuntime::Options options;
    options.max_task_threads = 1;
    panel.runtime = std::make_shared<AgentRuntime>(options);
  }

  // Files one frame's JSON text as the phone server does.
  void send(std::string_view json) {
    Result<ClientFrame> frame = parse_client_frame(json);
    ASSERT_TRUE(frame.has_value()) << json;
    EXPECT_TRUE(record_phone_request(*hub, *frame));
  }

  PhoneRequestsEnv env() {
    PhoneRequestsEnv e;
    e.root = root;
    e.gui = gui.gui();
    e.grok_model = &grok_model;
    e.job_list_changed = job_list_changed;
    return e;
  }

  // One frame: what jobs handed back, then the requests.
  void frame() {
    (void)drain_panel_updates(panel, gui.gui());
    run_phone_requests(panel, env());
  }

  // Waits for every job posted so far, then applies what they handed back.
  void settle() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(post_panel_job(panel, gui.gui(), [done]() -> PanelUpdate {
      done->store(true);
      return {};
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done->load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(done->load());
    (void)drain_panel_updates(panel, gui.gui());
  }

  // Frames (each after the jobs before it) until `done` holds.
  bool frames_until(const std::function<bool()>& done, int frames = 200) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      settle();
      frame();
    }
    return done();
  }

  void use_workspace(const std::filesystem::path& folder) {
    root = folder;
    load_drafts();
  }
  // Reads the workspace's drafts file as the window does on opening it.
  void load_drafts() {
    panel.prompt_drafts_root.reset();
    load_prompt_drafts(panel, gui.gui(), *root);
    settle();
  }
  // Frames until the draft operations sent so far have been applied.
  void apply_draft_operations() {
    EXPECT_TRUE(frames_until([&] { return hub->pending().draft_operations.empty(); }));
  }

  // Every event the phone received so far and not yet looked at.
  std::vector<RemoteEvent> events() {
    while (true) {
      PhoneRecv got = receiver->try_recv();
      if (got.kind != PhoneRecv::Kind::Message) break;
      Result<ServerFrame> frame = parse_server_frame(*got.text);
      EXPECT_TRUE(frame.has_value()) << *got.text;
      if (!frame) continue;
      if (const auto* event = std::get_if<server_frame::Event>(&frame->value)) seen.push_back(event->event);
    }
    std::vector<RemoteEvent> out = std::move(seen);
    seen.clear();
    return out;
  }

  // The next event of kind T once the jobs have run (the events before it
  // are dropped, the ones after it kept); none when it never came.
  template <class T>
  std::optional<T> wait_for() {
    for (int i = 0; i < 100; ++i) {
      settle();
      std::vector<RemoteEvent> got = events();
      for (std::size_t k = 0; k < got.size(); ++k) {
        if (const T* event = std::get_if<T>(&got[k].value)) {
          T out = *event;
          seen.assign(got.begin() + static_cast<std::ptrdiff_t>(k) + 1, got.end());
          return out;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  TestGui gui;
  std::shared_ptr<RemoteHub> hub = std::make_shared<RemoteHub>();
  AgentPanel panel;
  std::unique_ptr<PhoneEventReceiver> receiver;
  std::optional<std::filesystem::path> root;
  std::string grok_model = "grok-4.5";
  std::function<void(AgentPanel&, const std::filesystem::path&)> job_list_changed;

 private:
  std::vector<RemoteEvent> seen;
};

}  // namespace mossvane::testing

// The agent panel's per-frame work while a reply streams into a long
// conversation: one call of `apply_run_event` taking a full batch (128
// fragments, merged into the answer) and one pass of `agent_drain` with
// three background conversations streaming too.
#include <benchmark/benchmark.h>

#include "agent_panel/drain.hpp"
#include "agent_panel/run_events.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;

LiveSession long_conversation(std::uint64_t seq) {
  LiveSession s = new_live_session(seq);
  for (int i = 0; i < 2000; ++i) {
    TranscriptItem item;
    item.role = i % 2 == 0 ? TurnRole::User : TurnRole::Assistant;
    item.text = std::string(200, 'x');
    s.transcript.push_back(std::move(item));
  }
  s.api_messages.assign(2000, ApiMessage(api_message::User{std::string(200, 'y')}));
  return s;
}

void BM_ApplyFullBatch(benchmark::State& state) {
  AgentPanel panel;
  panel.session = long_conversation(1);
  auto channel = make_channel<RemoteEvent>();
  panel.session.events = std::move(channel.receiver);
  PanelGui gui;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 128; ++i) (void)channel.sender.send(re::Text{"token "});
    state.ResumeTiming();
    apply_run_event(panel, gui, std::nullopt, true);
  }
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_ApplyFullBatch);

void BM_DrainFourStreamingConversations(benchmark::State& state) {
  AgentPanel panel;
  panel.session = long_conversation(1);
  std::vector<Sender<RemoteEvent>> senders;
  auto attach = [&](LiveSession& s) {
    auto channel = make_channel<RemoteEvent>();
    s.events = std::move(channel.receiver);
    senders.push_back(std::move(channel.sender));
  };
  attach(panel.session);
  for (std::uint64_t i = 0; i < 3; ++i) {
    panel.background_sessions.push_back(long_conversation(2 + i));
    attach(panel.background_sessions.back());
  }
  PanelGui gui;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& sender : senders) {
      for (int i = 0; i < 32; ++i) (void)sender.send(re::Text{"token "});
    }
    state.ResumeTiming();
    agent_drain(panel, gui, std::nullopt);
  }
}
BENCHMARK(BM_DrainFourStreamingConversations);

}  // namespace
}  // namespace mossvane

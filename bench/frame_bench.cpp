// The window's drawing budget, headless with the real fonts and theme: the
// agent panel with a 2,000-message conversation (markdown, code blocks and
// tool rows) while a reply streams into its last message, every frame
// taking a batch of the run's text first; and an idle frame of the whole
// empty window beside it. Each frame is timed on its own, so the median
// and the 99th percentile are of single frames, not of averages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "agent_panel/agent_ui.hpp"
#include "agent_panel/drain.hpp"
#include "main/agent_panel_host.hpp"
#include "main/frame_view.hpp"
#include "remote/remote_event.hpp"
#include "theme/apply_theme.hpp"
#include "view_driver.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;

struct FrameFigures {
  double median_ms = 0;
  double p99_ms = 0;
};
std::map<std::string, FrameFigures>& figures() {
  static std::map<std::string, FrameFigures> kept;
  return kept;
}

void keep_figures(benchmark::State& state, const std::string& name, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
  };
  FrameFigures f{at(0.5), at(0.99)};
  figures()[name] = f;
  state.counters["median_ms"] = f.median_ms;
  state.counters["p99_ms"] = f.p99_ms;
}

std::string markdown_reply(int i) {
  return "Here is what changed in **step " + std::to_string(i) +
         "**:\n\n- the parser keeps its `state` between calls\n- errors name the line\n\n```cpp\nint "
         "parse(int "
         "x) {\n  return x * 2;  // doubled\n}\n```\n\nSee [the notes](docs/notes.md) for more.";
}

void fill_conversation(LiveSession& s) {
  for (int i = 0; i < 2000; ++i) {
    TranscriptItem item;
    switch (i % 4) {
      case 0:
        item.role = TurnRole::User;
        item.text = "Please look at module " + std::to_string(i) + " and fix the failing case.";
        break;
      case 1:
      case 2: {
        item.role = TurnRole::Tool;
        const std::string id = "call_" + std::to_string(i);
        item.tool = i % 4 == 1
                        ? TurnTool{id, "Read", "Read src/mod.cpp", "alpha\nbeta\n", true, 12, std::nullopt}
                        : TurnTool{id, "Bash", "make test", "ok 42 tests\n", true, 830, std::nullopt};
        break;
      }
      default:
        item.role = TurnRole::Assistant;
        item.text = markdown_reply(i);
        break;
    }
    s.transcript.push_back(std::move(item));
  }
}

void BM_AgentPanelStreamingInto2000Messages(benchmark::State& state) {
  view_memory_clear();
  testing::ViewDriver driver(ImVec2(1600, 900));
  App app;
  app.theme_registry.themes = builtin_themes();
  app.active_theme = app.theme_registry.themes.front();
  apply_theme(app.active_theme);
  AgentPanel& panel = app.agent_panel;
  panel.session = new_live_session(1);
  panel.gh_checked = true;
  panel.connections = ConnectionSnapshot{};
  panel.transcript_view.intro_dismissed = true;
  panel.session.foreground->store(true);
  fill_conversation(panel.session);
  auto channel = make_channel<RemoteEvent>();
  panel.session.events = std::move(channel.receiver);
  PanelGui gui;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(1600 - 560, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 900));
    ImGui::Begin("##agent_column_bench", nullptr, ImGuiWindowFlags_NoTitleBar);
    (void)draw_agent_panel_host(app);
    ImGui::End();
  };
  // The first frames lay out and measure the whole conversation once.
  driver.frames(3, draw);
  std::vector<double> ms;
  int token = 0;
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) (void)channel.sender.send(re::Text{"word" + std::to_string(token++) + " "});
    const auto t0 = std::chrono::steady_clock::now();
    // The logic pass takes the run's text, then the drawing pass shows it.
    agent_drain(panel, gui, std::nullopt);
    driver.frame(draw);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  // A run of frames that never took the text measured nothing worth having.
  if (panel.session.transcript.back().text.find("word0 word1 ") == std::string::npos) {
    state.SkipWithError("the streamed reply never reached the transcript");
  } else {
    keep_figures(state, "streaming", std::move(ms));
  }
  if (panel.runtime) panel.runtime->shutdown();
  view_memory_clear();
}
BENCHMARK(BM_AgentPanelStreamingInto2000Messages)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_IdleFrameOfTheEmptyWindow(benchmark::State& state) {
  testing::ViewDriver driver(ImVec2(1200, 800));
  App app;
  Settings settings;
  app.settings = std::make_shared<SettingsStore>(settings, [](const Settings&) {});
  app.theme_registry.themes = builtin_themes();
  app.active_theme = app.theme_registry.themes.front();
  testing::RecordingWindowShell shell;
  FrameContext ctx;
  ctx.fonts = &driver.fonts();
  ctx.shell = &shell;
  const auto draw = [&] {
    ctx.now = ImGui::GetTime();
    app_ui(app, ctx);
  };
  driver.frames(3, draw);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    driver.frame(draw);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  keep_figures(state, "idle", std::move(ms));
}
BENCHMARK(BM_IdleFrameOfTheEmptyWindow)->Iterations(400)->Unit(benchmark::kMillisecond);

void print_goals() {
  std::printf("\n%-66s %12s %12s %8s\n", "frame", "median", "p99", "goal");
  const auto row = [](const char* label, const char* key, double median_goal, double p99_goal) {
    const auto it = figures().find(key);
    if (it == figures().end()) {
      std::printf("%-66s %12s %12s\n", label, "-", "-");
      return;
    }
    const FrameFigures& f = it->second;
    if (median_goal <= 0) {
      std::printf("%-66s %10.2fms %10.2fms\n", label, f.median_ms, f.p99_ms);
      return;
    }
    const bool met = f.median_ms <= median_goal && f.p99_ms <= p99_goal;
    std::printf("%-66s %10.2fms %10.2fms   <=%.0f/%.0fms %s\n", label, f.median_ms, f.p99_ms, median_goal,
                p99_goal, met ? "met" : "MISSED");
  };
  row("agent panel, 2,000 messages, a reply streaming", "streaming", 8, 16);
  row("idle frame of the empty window (shown beside it)", "idle", 0, 0);
  std::fflush(stdout);
}

}  // namespace
}  // namespace mossvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  mossvane::print_goals();
  return 0;
}

// The window's drawing budget, headless with the real fonts and theme: the
// agent panel with a 2,000-message conversation (and one of 20,000) (markdown, code blocks and
// tool rows) while a reply streams into its last message, every frame
// taking a batch of the run's text first; the same in the focus view
// (prompts with chips, answers with code and tables, reasoning, tool work
// folded into groups, notes and run ends) scrolled to its middle, beside
// the focus view of an empty conversation; and an idle frame of the whole
// empty window. Each frame is timed on its own, so the median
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
#include "main/frame/frame_damage.hpp"
#include "main/frame/frame_view.hpp"
#include "main/hosts/agent_panel_host.hpp"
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

void fill_conversation(LiveSession& s, int messages) {
  for (int i = 0; i < messages; ++i) {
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

// A window with the first built-in theme and a fresh conversation in front,
// its chat display chosen and every first-start card out of the way.
void prepare_bench_panel(App& app, bool focus_view) {
  app.theme_registry.themes = builtin_themes();
  app.active_theme = app.theme_registry.themes.front();
  apply_theme(app.active_theme);
  AgentPanel& panel = app.agent_panel;
  panel.session = new_live_session(1);
  panel.gh_checked = true;
  panel.connections = ConnectionSnapshot{};
  panel.transcript_view.intro_dismissed = true;
  panel.chat_display_loaded = true;
  panel.transcript_view.focus_view = focus_view;
  panel.session.foreground->store(true);
}

void agent_panel_streaming_into(benchmark::State& state, int messages, const std::string& figure) {
  view_memory_clear();
  testing::ViewDriver driver(ImVec2(1600, 900));
  App app;
  // The full timeline (the focus view has its own figures below).
  prepare_bench_panel(app, false);
  AgentPanel& panel = app.agent_panel;
  fill_conversation(panel.session, messages);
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
    keep_figures(state, figure, std::move(ms));
  }
  if (panel.runtime) panel.runtime->shutdown();
  view_memory_clear();
}

void BM_AgentPanelStreamingInto2000Messages(benchmark::State& state) {
  agent_panel_streaming_into(state, 2000, "streaming");
}
BENCHMARK(BM_AgentPanelStreamingInto2000Messages)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_AgentPanelStreamingInto20000Messages(benchmark::State& state) {
  agent_panel_streaming_into(state, 20000, "streaming_20k");
}
BENCHMARK(BM_AgentPanelStreamingInto20000Messages)->Iterations(400)->Unit(benchmark::kMillisecond);

// A 1×1 PNG, the chip of a prompt's attached image.
constexpr const char* kTinyPng =
    "data:image/"
    "png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

std::string focus_reply(int i) {
  return markdown_reply(i) +
         "\n\n| case | before | after |\n|---|---|---|\n| empty | crash | error |\n| long | slow | "
         "fast |\n";
}

TranscriptItem focus_tool(int i, std::string name, std::string summary, std::string result, bool ok = true) {
  TranscriptItem item;
  item.role = TurnRole::Tool;
  item.tool = TurnTool{"call_" + std::to_string(i),
                       std::move(name),
                       std::move(summary),
                       std::move(result),
                       ok,
                       40,
                       std::nullopt};
  return item;
}

// 2,000 items in runs of ten: a prompt (every fourth with an image), its
// reasoning, reads, a search, an edit and a command folded into one
// group, the answer with code and a table, a specialist's report, a note
// and the run's end.
void fill_focus_conversation(LiveSession& s, int messages) {
  for (int i = 0; i < messages; ++i) {
    TranscriptItem item;
    switch (i % 10) {
      case 0:
        item.role = TurnRole::User;
        item.text = "Please look at module " + std::to_string(i) + " and fix the failing case.";
        if (i % 40 == 0) item.images.push_back(kTinyPng);
        break;
      case 1:
        item.role = TurnRole::Reasoning;
        item.text = "The failing case reads past the end of the buffer.";
        item.ms = 1200;
        break;
      case 2:
        item = focus_tool(i, "Read", "Read src/mod.cpp", "alpha\nbeta\n");
        break;
      case 3:
        item = focus_tool(i, "Grep", "Grep parse", "src/mod.cpp:3: parse(x)\n");
        break;
      case 4:
        item = focus_tool(i, "Edit", "Edit src/mod.cpp (+2 -1)",
                          "Edited src/mod.cpp (+2 -1, 10 -> 20 bytes)\n- old\n+ new\n+ more\n");
        break;
      case 5:
        item = focus_tool(i, "Bash", "Bash make test", "$ make test\nok 42 tests\n\nexit 0");
        break;
      case 6:
        item.role = TurnRole::Assistant;
        item.text = focus_reply(i);
        break;
      case 7:
        item = focus_tool(i, "Delegate", "Delegate \u2192 reviewer: check the fix", "Looks right; one nit.");
        break;
      case 8:
        item.role = TurnRole::Note;
        item.text = "Checked the build of module " + std::to_string(i) + ".";
        break;
      default:
        item.role = TurnRole::Summary;
        item.text = "completed \u00B7 3.2s \u00B7 4 tools";
        break;
    }
    s.transcript.push_back(std::move(item));
  }
  // The reply that streams.
  TranscriptItem reply;
  reply.role = TurnRole::Assistant;
  s.transcript.push_back(std::move(reply));
}

// The agent panel over the whole 1200 × 800 display in the focus view.
struct FocusBench {
  testing::ViewDriver driver{ImVec2(1200, 800)};
  App app;
  PanelGui gui;
  Channel<RemoteEvent> channel = make_channel<RemoteEvent>();

  FocusBench() {
    view_memory_clear();
    prepare_bench_panel(app, true);
    app.agent_panel.command_console_dismissed = true;
    app.agent_panel.session.events = std::move(channel.receiver);
  }
  ~FocusBench() {
    if (app.agent_panel.runtime) app.agent_panel.runtime->shutdown();
    view_memory_clear();
  }
  void draw() {
    driver.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 800));
      ImGui::Begin("##agent_focus_bench", nullptr, ImGuiWindowFlags_NoTitleBar);
      (void)draw_agent_panel_host(app);
      ImGui::End();
    });
  }
  // Frames with `words` words streamed before each, timed one by one.
  std::vector<double> run(benchmark::State& state, int words) {
    std::vector<double> ms;
    int token = 0;
    for (auto _ : state) {
      for (int i = 0; i < words; ++i)
        (void)channel.sender.send(re::Text{"word" + std::to_string(token++) + " "});
      const auto t0 = std::chrono::steady_clock::now();
      agent_drain(app.agent_panel, gui, std::nullopt);
      draw();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return ms;
  }
};

void focus_view_streaming_into(benchmark::State& state, int messages, const std::string& figure) {
  FocusBench bench;
  AgentPanel& panel = bench.app.agent_panel;
  fill_focus_conversation(panel.session, messages);
  // The first frames lay the conversation out; then the view is scrolled to
  // its middle and stays there while the reply streams below.
  for (int i = 0; i < 3; ++i) bench.draw();
  const auto& offsets = panel.transcript_view.focus_rows.offsets;
  if (offsets.empty()) {
    state.SkipWithError("the focus view laid out no rows");
    return;
  }
  panel.transcript_view.pending_scroll = offsets.back() / 2;
  for (int i = 0; i < 3; ++i) bench.draw();
  std::vector<double> ms = bench.run(state, 16);
  if (panel.session.transcript.back().text.find("word0 word1 ") == std::string::npos) {
    state.SkipWithError("the streamed reply never reached the transcript");
  } else if (panel.transcript_view.focus_rows.rows.size() < 1000 ||
             panel.transcript_view.focus_rows.measured.empty()) {
    state.SkipWithError("the focus view did not hold and draw the conversation's rows");
  } else {
    keep_figures(state, figure, std::move(ms));
  }
}

void BM_FocusViewStreamingInto2000Messages(benchmark::State& state) {
  focus_view_streaming_into(state, 2000, "focus");
}
BENCHMARK(BM_FocusViewStreamingInto2000Messages)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_FocusViewStreamingInto20000Messages(benchmark::State& state) {
  focus_view_streaming_into(state, 20000, "focus_20k");
}
BENCHMARK(BM_FocusViewStreamingInto20000Messages)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_FocusViewOfAnEmptyConversation(benchmark::State& state) {
  FocusBench bench;
  for (int i = 0; i < 3; ++i) bench.draw();
  keep_figures(state, "focus_empty", bench.run(state, 0));
}
BENCHMARK(BM_FocusViewOfAnEmptyConversation)->Iterations(400)->Unit(benchmark::kMillisecond);

// The whole window with no workspace open, drawn by the view driver.
struct EmptyWindow {
  EmptyWindow() {
    app.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app.theme_registry.themes = builtin_themes();
    app.active_theme = app.theme_registry.themes.front();
    ctx.fonts = &driver.fonts();
    ctx.shell = &shell;
    draw = [this] {
      ctx.now = ImGui::GetTime();
      app_ui(app, ctx);
    };
  }
  testing::ViewDriver driver{ImVec2(1200, 800)};
  App app;
  testing::RecordingWindowShell shell;
  FrameContext ctx;
  testing::ViewDriver::Draw draw;
};

void BM_IdleFrameOfTheEmptyWindow(benchmark::State& state) {
  EmptyWindow window;
  window.driver.frames(3, window.draw);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    window.driver.frame(window.draw);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  keep_figures(state, "idle", std::move(ms));
}
BENCHMARK(BM_IdleFrameOfTheEmptyWindow)->Iterations(400)->Unit(benchmark::kMillisecond);

// What the frame damage adds to each frame of the idle empty window: with
// rectangles (a software renderer: the lists hashed, checked against their
// copies, only a changed one copied again) and without (a GPU: the hashes
// only).
void frame_damage_of_the_idle_window(benchmark::State& state, bool rectangles, const std::string& figure) {
  EmptyWindow window;
  FrameDamage damage(rectangles);
  const ImVec4 clear(0, 0, 0, 1);
  window.driver.frames(3, window.draw);
  damage.compare(*ImGui::GetDrawData(), clear, 0);
  std::vector<double> ms;
  for (auto _ : state) {
    window.driver.frame(window.draw);
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(damage.compare(*ImGui::GetDrawData(), clear, 0));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  keep_figures(state, figure, std::move(ms));
}

void BM_FrameDamageOfTheIdleWindowWithRectangles(benchmark::State& state) {
  frame_damage_of_the_idle_window(state, true, "damage_rects");
}
BENCHMARK(BM_FrameDamageOfTheIdleWindowWithRectangles)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_FrameDamageOfTheIdleWindowHashesOnly(benchmark::State& state) {
  frame_damage_of_the_idle_window(state, false, "damage_hashes");
}
BENCHMARK(BM_FrameDamageOfTheIdleWindowHashesOnly)->Iterations(400)->Unit(benchmark::kMillisecond);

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
    std::printf("%-66s %10.2fms %10.2fms   <=%.1f/%.0fms %s\n", label, f.median_ms, f.p99_ms, median_goal,
                p99_goal, met ? "met" : "MISSED");
  };
  row("agent panel, 2,000 messages, a reply streaming", "streaming", 2.0, 4);
  row("agent panel, 20,000 messages, a reply streaming", "streaming_20k", 4.0, 4);
  row("idle frame of the empty window (shown beside it)", "idle", 0, 0);
  row("focus view, 2,000 messages, scrolled to the middle, a reply streaming", "focus", 2.0, 4);
  row("focus view, 20,000 messages, scrolled to the middle, a reply streaming", "focus_20k", 2.0, 4);
  row("focus view of an empty conversation (shown beside it)", "focus_empty", 0, 0);
  row("frame damage of the idle window, with rectangles (software)", "damage_rects", 0, 0);
  row("frame damage of the idle window, hashes only (GPU)", "damage_hashes", 0, 0);
  const auto focus = figures().find("focus");
  const auto empty = figures().find("focus_empty");
  if (focus != figures().end() && empty != figures().end() && empty->second.median_ms > 0)
    std::printf("%-66s %11.1fx\n", "focus view median over the empty conversation's",
                focus->second.median_ms / empty->second.median_ms);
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

// One frame of the terminal canvas, drawn headless with the view tests'
// driver, over a full 200 x 50 screen: plain text (the goal is under 1 ms a
// frame), and every cell in a colour of its own (at most 4 times the plain
// frame in the same run).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "bench_ratios.hpp"
#include "terminal_panel/terminal_view.hpp"
#include "theme/theme.hpp"
#include "view_driver.hpp"

namespace {

using mossvane::TerminalFont;
using mossvane::TerminalPanel;
using mossvane::TerminalRuntime;
using mossvane::TerminalSession;
using mossvane::TerminalViewContext;

constexpr std::size_t kRows = 50;
constexpr std::size_t kColumns = 200;

std::string plain_screen() {
  std::string text;
  const std::string words = "the quick brown fox jumps over the lazy dog 0123456789 ";
  for (std::size_t r = 0; r < kRows; ++r) {
    std::string line;
    while (line.size() < kColumns) line += words;
    // Four repeats of the 55-byte phrase give 220 bytes, cut here to the 200 columns of one row.
    line.resize(kColumns);
    text += line;
    // The last row gets no line end: one there would scroll the full screen up and push its first
    // row out of view.
    if (r + 1 < kRows) text += "\r\n";
  }
  return text;
}

std::string colourful_screen() {
  std::string text;
  for (std::size_t r = 0; r < kRows; ++r) {
    for (std::size_t c = 0; c < kColumns; ++c) {
      // The cell's running number, 0 to 9999, picks its colour. Red and green together are its low
      // and high byte, so no two cells share a colour: row 1, column 100 is cell 300, which gives
      // red 44, green 1, blue 211 and the letter 'o'.
      const std::size_t i = r * kColumns + c;
      text += "\x1b[38;2;" + std::to_string(i % 256) + ";" + std::to_string((i / 256) % 256) + ";" +
              std::to_string(255 - i % 256) + "m" + static_cast<char>('a' + i % 26);
    }
    if (r + 1 < kRows) text += "\r\n";
  }
  // The reset leaves default attributes behind, so the last cell's colour does not carry over into
  // whatever is fed next.
  return text + "\x1b[0m";
}

// A panel with one running tab of exactly 200 x 50 cells in a window sized
// to hold that grid.
class CanvasScene {
 public:
  explicit CanvasScene(const std::string& screen) {
    panel_.sessions.clear();
    TerminalSession session;
    session.id = 1;
    session.runtime = std::make_unique<TerminalRuntime>(kRows, kColumns);
    if (auto pty = mossvane::Pty::open(kRows, kColumns)) session.runtime->pty = std::move(*pty);
    // The screen goes straight into the emulator rather than through the pty, so the count of
    // received bytes is set by hand to match.
    session.runtime->bytes_received = screen.size();
    session.runtime->term.feed(screen);
    panel_.sessions.push_back(std::move(session));
    panel_.active_session_id = 1;
    panel_.grid_rows = kRows;
    panel_.grid_cols = kColumns;
    panel_.focus_request = true;
    ctx_.workspace_root = std::filesystem::path("/");
    ctx_.input = &driver_.input();
    ctx_.font = &font_;
    ctx_.colours = mossvane::terminal_view_colours(mossvane::builtin_themes().front());
    // Grow the window until the canvas holds the whole grid.
    for (int i = 0; i < 4; ++i) {
      frame();
      // Each pass corrects the window by the cells still missing after the frame just drawn: a
      // grid of 150 columns widens it by 50 cell widths.
      size_.x += static_cast<float>(static_cast<int>(kColumns) - panel_.grid_cols) * cell().x;
      size_.y += static_cast<float>(static_cast<int>(kRows) - panel_.grid_rows) * cell().y;
    }
    // One more frame at the final size, so that the grid full_grid() checks belongs to the last
    // correction.
    frame();
    // The frames above ran at other window sizes, so the grid is set to its full size again and
    // the screen written anew from the top left corner, where the escape sequence puts the cursor.
    panel_.sessions[0].runtime->term.resize(kRows, kColumns);
    panel_.sessions[0].runtime->term.feed("\x1b[H" + screen);
  }
  void frame() {
    driver_.frame([this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(size_);
      ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      mossvane::show_terminal_canvas(panel_, ctx_);
      ImGui::End();
    });
  }
  bool full_grid() const { return panel_.grid_rows == kRows && panel_.grid_cols == kColumns; }

 private:
  ImVec2 cell() {
    ImFont* font = font_.at_size(panel_.font_size);
    // FLT_MAX and a wrap width of 0 leave the text unbounded, so this is the plain extent of one
    // "W".
    const ImVec2 w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "W");
    const mossvane::CellSize c = mossvane::cell_size_of_glyph(w.x, w.y);
    return ImVec2(c.width, c.height);
  }

  mossvane::testing::ViewDriver driver_{ImVec2(4000, 2000)};
  TerminalPanel panel_;
  TerminalFont font_;
  // Points at driver_'s input and at font_, so a scene must stay where it was constructed.
  TerminalViewContext ctx_;
  ImVec2 size_{1200, 700};
};

void run_scene(benchmark::State& state, const std::string& screen) {
  CanvasScene scene(screen);
  // A smaller grid would mean fewer cells to draw and a flattering time, so the run is given up
  // instead of measured.
  if (!scene.full_grid()) {
    state.SkipWithError("the canvas does not hold 200 x 50 cells");
    return;
  }
  for (auto _ : state) scene.frame();
}

void BM_CanvasPlainScreen(benchmark::State& state) { run_scene(state, plain_screen()); }
void BM_CanvasEveryCellItsOwnColour(benchmark::State& state) { run_scene(state, colourful_screen()); }

BENCHMARK(BM_CanvasPlainScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasEveryCellItsOwnColour)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  // A fixed time in seconds, entered like a measured one, turns the first ratio into milliseconds
  // per frame: a frame of 0.8 ms reads as 0.8 against the limit of 1.0.
  mossvane::bench::record_time("one_millisecond", 1e-3);
  return mossvane::bench::run_with_ratios(
      argc, argv,
      {Ratio{"plain 200 x 50 canvas frame / 1 ms", "BM_CanvasPlainScreen", "one_millisecond", 1.0},
       Ratio{"every cell its own colour / plain screen", "BM_CanvasEveryCellItsOwnColour",
             "BM_CanvasPlainScreen", 4.0}});
}

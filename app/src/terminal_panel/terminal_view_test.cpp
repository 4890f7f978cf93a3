// The terminal canvas over a real bash (no profile, no rc, a home of its
// own), drawn headless with the shared driver: typing reaches the shell,
// selections copy, colours paint, pastes are bracketed when asked for, and
// a failed start offers Retry.
#include "terminal_panel/terminal_view.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ViewDriver;

class RecordingClipboard final : public TerminalClipboard {
 public:
  std::optional<std::string> read_text() override { return contents; }
  void copy_text(const std::string& text) override { contents = text; }
  std::optional<std::string> contents;
};

class QuietWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override {}
  void request_repaint_after(std::uint32_t, std::source_location = {}) override {}
};

class TerminalView : public ::testing::Test {
 protected:
  TerminalView() {
    std::filesystem::create_directories(root_);
    shell_script(dir_.path() / "shell.sh",
                 "#!/bin/sh\nHOME=" + dir_.path().string() + " PS1='$ ' exec bash --noprofile --norc -i\n");
    use_shell(dir_.path() / "shell.sh");
    panel_.clipboard = clipboard_;
    panel_.list_jobs = [](const std::filesystem::path&) { return std::vector<BackgroundJobSummary>{}; };
    panel_.console_open = true;
    panel_.focus_request = true;
    ctx_.workspace_root = root_;
    ctx_.input = &driver_.input();
    ctx_.font = &font_;
    ctx_.colours = terminal_view_colours(builtin_themes().front());
  }
  ~TerminalView() override {
    for (TerminalSession& s : panel_.sessions) stop_terminal_session(s);
  }

  static void shell_script(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
  }
  void use_shell(const std::filesystem::path& program) {
    const ShellEnv real = process_shell_env();
    panel_.env = [real, program](const std::string& name) -> std::optional<std::string> {
      if (name == "MOSSVANE_TERMINAL_SHELL") return program.string();
      return real(name);
    };
    panel_.detected_profiles = detect_shell_profiles(panel_.env);
    panel_.default_profile = default_shell_profile(panel_.detected_profiles);
    panel_.sessions.clear();
    panel_.sessions.push_back(first_terminal_tab(panel_.default_profile));
    panel_.active_session_id = 1;
  }

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 800));
    ImGui::Begin("terminal test", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoSavedSettings);
    show_terminal_canvas(panel_, ctx_);
    ImGui::End();
  }
  ViewDriver::Draw drawer() {
    return [this] {
      drain_terminal_output(panel_, waker_, root_);
      draw();
    };
  }
  void frame() { driver_.frame(drawer()); }

  TerminalRuntime* runtime() {
    TerminalSession* s = panel_.active_session();
    return s != nullptr && s->running() ? s->runtime.get() : nullptr;
  }
  std::string screen() { return runtime() ? runtime()->term.screen_text() : std::string(); }
  // Frames until the screen shows `needle` (a generous bound for a loaded
  // machine); the screen itself when it never does.
  bool frames_until(std::string_view needle) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      frame();
      if (screen().find(needle) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  void run(const std::string& line) {
    // Reading the workspace's tab list drops a focus request made before;
    // the toolbar's buttons make it again.
    panel_.focus_request = true;
    frame();
    driver_.type(line, drawer());
    driver_.press(ImGuiKey_Enter, drawer());
  }
  // Frames for a moment, for output that should not come.
  void settle() {
    for (int i = 0; i < 30; ++i) {
      frame();
      std::this_thread::sleep_for(5ms);
    }
  }

  // The screen position of a cell's middle, or of its left or right quarter.
  ImVec2 cell_at(std::size_t column, std::size_t line, float across = 0.5f) {
    const auto canvas = driver_.find("terminal_canvas");
    EXPECT_TRUE(canvas.has_value());
    ImFont* font = font_.at_size(panel_.font_size);
    const ImVec2 w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "W");
    const CellSize cell = paint_cell_size(cell_size_of_glyph(w.x, w.y));
    return ImVec2(canvas->rect.x0 + (static_cast<float>(column) + across) * cell.width,
                  canvas->rect.y0 + (static_cast<float>(line) + 0.5f) * cell.height);
  }
  std::optional<std::size_t> line_of(std::string_view text) {
    if (!runtime()) return std::nullopt;
    const TerminalEmulator& term = runtime()->term;
    for (std::size_t r = 0; r < term.rows(); ++r) {
      std::string line;
      for (const Cell& c : term.view_line(r).cells) line += term.cell_text(c);
      if (line.rfind(text, 0) == 0) return r;
    }
    return std::nullopt;
  }

  testing::TempDir dir_;
  std::filesystem::path root_ = dir_.path() / "ws";
  std::shared_ptr<RecordingClipboard> clipboard_ = std::make_shared<RecordingClipboard>();
  std::shared_ptr<Waker> waker_ = std::make_shared<QuietWaker>();
  TerminalPanel panel_;
  ViewDriver driver_;
  TerminalFont font_;
  TerminalViewContext ctx_;
};

TEST_F(TerminalView, TypedTextReachesTheShellAndItsAnswerShows) {
  ASSERT_TRUE(frames_until("$")) << screen();
  run("echo h\"\"i");
  ASSERT_TRUE(frames_until("\nhi\n")) << screen();
  // The grid follows the area: the tab's emulator is the panel's grid.
  EXPECT_EQ(runtime()->term.rows(), panel_.grid_rows);
  EXPECT_EQ(runtime()->term.columns(), panel_.grid_cols);
  EXPECT_GT(panel_.grid_cols, 100);
  // The font's own atlas was built once, at the panel's size.
  EXPECT_EQ(font_.builds(), 1);
  EXPECT_EQ(font_.size(), panel_.font_size);
  // A byte that is no character shows as the replacement character, which
  // the atlas holds.
  EXPECT_NE(font_.at_size(panel_.font_size)->FindGlyphNoFallback(0xFFFD), nullptr);
  EXPECT_EQ(font_.builds(), 1);
  // Another size rebuilds the atlas once.
  EXPECT_NE(font_.at_size(panel_.font_size + 3), nullptr);
  EXPECT_EQ(font_.builds(), 2);
}

// Wide characters a program prints (CJK, an emoji) are drawn from their own
// glyphs, each over the two cells the grid gives it, and what follows them
// stays in its column; the glyphs arrive for the frame after the first.
TEST_F(TerminalView, WideCharactersAreDrawnOverTheirTwoCellsAndTheColumnsHold) {
  ASSERT_TRUE(frames_until("$")) << screen();
  run("printf '\\346\\227\\245\\346\\234\\254\\360\\237\\232\\200x\\n'");
  const std::string shown = "\u65e5\u672c\U0001F680x";
  ASSERT_TRUE(frames_until("\n" + shown)) << screen();
  frame();
  frame();
  // The screen line that shows it (the grid's line, spacer halves aside).
  std::optional<std::size_t> line;
  {
    std::istringstream lines(screen());
    std::size_t n = 0;
    for (std::string l; std::getline(lines, l); ++n) {
      if (l.rfind(shown, 0) == 0) line = n;
    }
  }
  ASSERT_TRUE(line) << screen();
  ImFont* font = font_.at_size(panel_.font_size);
  const auto canvas = driver_.find("terminal_canvas");
  ASSERT_TRUE(canvas);
  const ImVec2 w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "W");
  const CellSize cell = paint_cell_size(cell_size_of_glyph(w.x, w.y));
  struct Case {
    char32_t c;
    int column;
    int cells;
  };
  const Case cases[] = {{0x65E5, 0, 2}, {0x672C, 2, 2}, {0x1F680, 4, 2}, {'x', 6, 1}};
  // The quads drawn with the terminal atlas's texture, read back as the
  // glyphs whose texture rectangles they show.
  struct Quad {
    char32_t c;
    float mid_x, mid_y;
  };
  std::vector<Quad> drawn;
  const ImDrawData& data = *ImGui::GetDrawData();
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.TextureId != font_.texture() || cmd.UserCallback != nullptr) continue;
      for (unsigned i = 0; i + 5 < cmd.ElemCount; i += 6) {
        const ImDrawVert& a =
            list.VtxBuffer[list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)] + cmd.VtxOffset];
        const ImDrawVert& b =
            list.VtxBuffer[list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i + 2)] + cmd.VtxOffset];
        for (const ImFontGlyph& g : font->Glyphs) {
          if (std::abs(g.U0 - a.uv.x) < 1e-6f && std::abs(g.V0 - a.uv.y) < 1e-6f &&
              std::abs(g.U1 - b.uv.x) < 1e-6f && std::abs(g.V1 - b.uv.y) < 1e-6f && g.Visible) {
            drawn.push_back(Quad{g.Codepoint, (a.pos.x + b.pos.x) / 2, (a.pos.y + b.pos.y) / 2});
            break;
          }
        }
      }
    }
  }
  for (const Case& c : cases) {
    ASSERT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c.c)), nullptr)
        << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_FLOAT_EQ(font->GetCharAdvance(static_cast<ImWchar>(c.c)), font->GetCharAdvance('W') * c.cells)
        << std::hex << static_cast<std::uint32_t>(c.c);
    const float row_top = canvas->rect.y0 + static_cast<float>(*line) * cell.height;
    bool found = false;
    for (const Quad& d : drawn) {
      const float mid_x = d.mid_x;
      const float mid_y = d.mid_y;
      if (d.c != c.c || mid_y < row_top || mid_y > row_top + cell.height) continue;
      found = true;
      const float left = canvas->rect.x0 + static_cast<float>(c.column) * cell.width;
      EXPECT_GE(mid_x, left) << std::hex << static_cast<std::uint32_t>(c.c);
      EXPECT_LE(mid_x, left + static_cast<float>(c.cells) * cell.width)
          << std::hex << static_cast<std::uint32_t>(c.c);
    }
    EXPECT_TRUE(found) << "U+" << std::hex << static_cast<std::uint32_t>(c.c)
                       << " was not drawn from its glyph";
  }
}

TEST_F(TerminalView, ADragSelectsAndControlCCopiesInsteadOfInterrupting) {
  ASSERT_TRUE(frames_until("$")) << screen();
  run("echo hello world");
  ASSERT_TRUE(frames_until("\nhello world")) << screen();
  const auto line = line_of("hello world");
  ASSERT_TRUE(line);
  ImGuiIO& io = ImGui::GetIO();
  driver_.move_to(cell_at(0, *line, 0.25f));
  frame();
  io.MouseDown[0] = true;
  frame();
  driver_.move_to(cell_at(2, *line));
  frame();
  driver_.move_to(cell_at(4, *line, 0.75f));
  frame();
  io.MouseDown[0] = false;
  frame();
  driver_.press(ImGuiKey_C, drawer(), /*ctrl=*/true);
  EXPECT_EQ(clipboard_->contents, "hello");
  settle();
  EXPECT_EQ(screen().find("^C"), std::string::npos) << screen();
  // A single click clears the selection; Control+C then interrupts.
  driver_.click_at(cell_at(8, *line), drawer());
  EXPECT_FALSE(runtime()->term.selection());
  clipboard_->contents.reset();
  driver_.press(ImGuiKey_C, drawer(), /*ctrl=*/true);
  EXPECT_TRUE(frames_until("^C")) << screen();
  EXPECT_FALSE(clipboard_->contents);
}

TEST_F(TerminalView, TheContextMenuCopiesTheSelectionElseTheScreen) {
  ASSERT_TRUE(frames_until("$")) << screen();
  run("echo hello world");
  ASSERT_TRUE(frames_until("\nhello world")) << screen();
  const auto line = line_of("hello world");
  ASSERT_TRUE(line);
  // Nothing selected: the first item copies the visible screen.
  ASSERT_TRUE(driver_.right_click("terminal_canvas", drawer()));
  frame();
  EXPECT_TRUE(driver_.find("Copy visible"));
  EXPECT_FALSE(driver_.find("Copy"));
  ASSERT_TRUE(driver_.click("Copy visible", drawer()));
  ASSERT_TRUE(clipboard_->contents);
  EXPECT_NE(clipboard_->contents->find("hello world"), std::string::npos);
  frame();
  EXPECT_FALSE(driver_.find("Copy visible"));  // the menu closed

  // A word selected by a double click: "Copy" copies just it.
  driver_.click_at(cell_at(1, *line), drawer());
  driver_.click_at(cell_at(1, *line), drawer());
  ASSERT_TRUE(runtime()->term.selection());
  ASSERT_TRUE(driver_.right_click("terminal_canvas", drawer()));
  frame();
  ASSERT_TRUE(driver_.find("Copy")) << "no Copy item";
  EXPECT_FALSE(driver_.find("Copy visible"));
  ASSERT_TRUE(driver_.click("Copy", drawer()));
  EXPECT_EQ(clipboard_->contents, "hello");

  // Font larger from the menu: the size and its save.
  ASSERT_TRUE(driver_.right_click("terminal_canvas", drawer()));
  frame();
  const float before = panel_.font_size;
  ASSERT_TRUE(driver_.click("Font larger", drawer()));
  EXPECT_EQ(panel_.font_size, before + 1);
  EXPECT_EQ(panel_.pending_font_size_save, before + 1);
}

TEST_F(TerminalView, TheToolbarClearsAndStepsTheFont) {
  ASSERT_TRUE(frames_until("$")) << screen();
  run("echo marker-line");
  ASSERT_TRUE(frames_until("\nmarker-line")) << screen();
  ASSERT_TRUE(driver_.find("Copy visible screen (no selection)"));
  ASSERT_TRUE(driver_.click("Clear screen and scrollback", drawer()));
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (screen().find("marker-line") != std::string::npos && std::chrono::steady_clock::now() < until) {
    frame();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(screen().find("marker-line"), std::string::npos) << screen();
  EXPECT_EQ(runtime()->term.history_size(), 0u);
  panel_.font_size = 28;
  frame();
  ASSERT_TRUE(driver_.click("Increase font size", drawer()));
  EXPECT_EQ(panel_.font_size, 28.0f);
  EXPECT_FALSE(panel_.pending_font_size_save);
  ASSERT_TRUE(driver_.click("Decrease font size", drawer()));
  EXPECT_EQ(panel_.font_size, 27.0f);
  EXPECT_EQ(panel_.pending_font_size_save, 27.0f);
}

TEST_F(TerminalView, ADoubleClickSelectsAWord) {
  ASSERT_TRUE(frames_until("$")) << screen();
  run("echo alpha beta gamma");
  ASSERT_TRUE(frames_until("\nalpha beta gamma")) << screen();
  const auto line = line_of("alpha beta gamma");
  ASSERT_TRUE(line);
  driver_.click_at(cell_at(7, *line), drawer());
  driver_.click_at(cell_at(7, *line), drawer());
  EXPECT_EQ(runtime()->term.selection_text(), "beta");
}

TEST_F(TerminalView, ARedBackgroundIsOneFilledRun) {
  ASSERT_TRUE(frames_until("$")) << screen();
  run("printf '\\e[41m  \\e[0m|\\n'");
  ASSERT_TRUE(frames_until("\n  |")) << screen();
  frame();
  const ImU32 red = IM_COL32(0xAC, 0x42, 0x42, 0xFF);
  int vertices = 0;
  float x0 = FLT_MAX;
  float x1 = -FLT_MAX;
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != red) continue;
      ++vertices;
      x0 = std::min(x0, v.pos.x);
      x1 = std::max(x1, v.pos.x);
    }
  }
  EXPECT_EQ(vertices, 4);  // one rectangle for both cells
  const float two_cells = cell_at(2, 0, 0).x - cell_at(0, 0, 0).x;
  EXPECT_FLOAT_EQ(x1 - x0, two_cells);
}

TEST_F(TerminalView, APasteIsBracketedOnceTheProgramAsks) {
  ASSERT_TRUE(frames_until("$")) << screen();
  run("printf '\\e[?2004h'; cat -v");
  settle();
  driver_.set_clipboard("one\ntwo");
  driver_.press(ImGuiKey_V, drawer(), /*ctrl=*/true);
  EXPECT_TRUE(frames_until("^[[200~one")) << screen();
  EXPECT_TRUE(frames_until("two^[[201~")) << screen();
}

TEST_F(TerminalView, APressOnTheScrollbarKeepsFocusAndOneElsewhereTakesIt) {
  ASSERT_TRUE(frames_until("$")) << screen();
  panel_.focus_request = true;
  frame();
  const auto strip = driver_.find("terminal_scrollbar");
  const auto canvas = driver_.find("terminal_canvas");
  ASSERT_TRUE(strip && canvas);
  driver_.click_at(ImVec2((strip->rect.x0 + strip->rect.x1) / 2, strip->rect.y1 - 4), drawer());
  EXPECT_TRUE(panel_.focus_request);
  // Above the canvas: the toolbar's row.
  driver_.click_at(ImVec2(canvas->rect.x0 + 40, canvas->rect.y0 - 6), drawer());
  EXPECT_FALSE(panel_.focus_request);
  driver_.type("echo lost", drawer());
  settle();
  EXPECT_EQ(screen().find("lost"), std::string::npos) << screen();
}

TEST_F(TerminalView, AWheelNotchScrollsThreeLinesBack) {
  ASSERT_TRUE(frames_until("$")) << screen();
  run("for i in $(seq 1 150); do echo line$i; done");
  ASSERT_TRUE(frames_until("line150")) << screen();
  settle();
  const auto canvas = driver_.find("terminal_canvas");
  ASSERT_TRUE(canvas);
  driver_.move_to(ImVec2((canvas->rect.x0 + canvas->rect.x1) / 2, (canvas->rect.y0 + canvas->rect.y1) / 2));
  frame();
  ImGui::GetIO().MouseWheel = 1.0f;
  frame();
  EXPECT_EQ(runtime()->term.display_offset(), 3u);
  EXPECT_EQ(runtime()->display_offset, 3u);
  // Typing returns the view to the live bottom.
  driver_.type("x", drawer());
  EXPECT_EQ(runtime()->term.display_offset(), 0u);
}

TEST_F(TerminalView, AFailedStartShowsRetryWhichStopsTheSession) {
  use_shell(dir_.path() / "no-such-shell");
  panel_.clipboard = clipboard_;
  frame();
  frame();
  ASSERT_TRUE(panel_.active_session()->start_error) << "the start did not fail";
  EXPECT_NE(panel_.active_session()->start_error->find("Failed to spawn shell: "), std::string::npos);
  ASSERT_TRUE(driver_.find("Retry"));
  // Retry stops the session, which clears the error; the next drain starts
  // it again.
  const auto retry = driver_.find("Retry");
  const ImVec2 at((retry->rect.x0 + retry->rect.x1) / 2, (retry->rect.y0 + retry->rect.y1) / 2);
  ImGuiIO& io = ImGui::GetIO();
  driver_.move_to(at);
  driver_.frame([this] { draw(); });
  io.MouseDown[0] = true;
  driver_.frame([this] { draw(); });
  io.MouseDown[0] = false;
  driver_.frame([this] { draw(); });
  EXPECT_FALSE(panel_.active_session()->start_error);
  EXPECT_FALSE(panel_.active_session()->running());
}

// Before the shell runs (no drain has started it) the spinner shows, and
// it asks for the next frame so that it turns in an otherwise idle window.
TEST_F(TerminalView, TheSpinnerAsksForTheNextFrameWhileTheShellStarts) {
  (void)take_requested_repaint();
  driver_.frame([this] { draw(); });
  EXPECT_FALSE(driver_.find("terminal_canvas"));
  EXPECT_FALSE(panel_.active_session()->running());
  EXPECT_TRUE(take_requested_repaint().has_value());
}

TEST_F(TerminalView, WithoutAWorkspaceOnlyThePlaceholderShows) {
  ctx_.workspace_root.reset();
  driver_.frame([this] { draw(); });
  EXPECT_FALSE(driver_.find("terminal_canvas"));
  EXPECT_FALSE(panel_.active_session()->running());
}

}  // namespace
}  // namespace mossvane

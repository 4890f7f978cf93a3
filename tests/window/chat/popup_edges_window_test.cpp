// The composer's popups in the real window, at its default size and at its
// least size: the run settings popup (its list-size toggle, Done and the
// Mode tab at its right) and the chat display popup (the font size value
// and the type choices) open inside the window's right and bottom edges,
// and their right-most labels are read whole from the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::Json;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::WindowRun;

void write_popup_edges_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PopupEdgesWindow, TheComposersPopupsStayInsideTheWindowAtItsDefaultAndLeastSize) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  // A local model with a long name, so the chip and the Model tab are full.
  Json account = {{"id", "local-1"},
                  {"provider", "ollama"},
                  {"mode", "Local"},
                  {"label", "Local"},
                  {"base_url", "http://127.0.0.1:9/v1"},
                  {"models", {"qwen2.5-coder:7b-instruct", "llama3.1:8b"}},
                  {"default_model", "qwen2.5-coder:7b-instruct"},
                  {"enabled", true}};
  write_popup_edges_file(config / "mossvane" / "accounts.json", Json{{"accounts", {account}}}.dump());
  write_popup_edges_file(config / "mossvane" / "selected-account.txt", "local-1\tqwen2.5-coder:7b-instruct");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "popup_edges_window_script.sh", {ws.path().string(), out.string()}, dir.path(), out, {}, run));
  const std::string& log = run.log;

  std::istringstream edges(file_contents(out / "edges.txt"));
  std::string line;
  std::set<std::string> seen;
  while (std::getline(edges, line)) {
    std::istringstream row(line);
    std::string size, label;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0, width = 0, height = 0;
    std::getline(row, size, '\t');
    std::getline(row, label, '\t');
    row >> x0 >> y0 >> x1 >> y1 >> width >> height;
    ASSERT_TRUE(row) << line;
    seen.insert(size + " " + label);
    EXPECT_GE(x0, 0) << line;
    EXPECT_GE(y0, 0) << line;
    EXPECT_LE(x1, width - 4) << "past the window's right edge: " << line << log;
    EXPECT_LE(y1, height - 4) << "past the window's bottom edge: " << line << log;
  }
  for (const char* size : {"default", "least"}) {
    for (const char* label : {"Compact/Tall", "Done", "Mode", "font size slider", "font:Monospace"})
      EXPECT_TRUE(seen.count(std::string(size) + " " + label)) << size << " " << label << log;
  }
}

}  // namespace

// A rename's workspace edit over a 1 MB file: 5,000 replacements read,
// resolved and turned into the file's new text (`prepare_workspace_edit`,
// with the file open in a tab as the snapshot), and the new text alone
// (`apply_prepared_edits`). The new text is one pass over the file, so the
// whole preparation should stay well under 100 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/rope.hpp"
#include "editor/workspace_edit.hpp"
#include "lsp/edits.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 20'000;
constexpr int kEdits = 5'000;

struct RenameFixture {
  fs::path root;
  fs::path file;
  std::string text;
  mossvane::Json edit;
  RenameFixture() {
    root = fs::temp_directory_path() / ("mossvane-workspace-edit-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    file = root / "big.cpp";
    for (int i = 0; i < kLines; ++i)
      text += "int value_" + std::to_string(i) + " = helper(42) + helper(7);\n";
    std::ofstream(file) << text;
    mossvane::Json edits = mossvane::Json::array();
    for (int i = 0; i < kEdits; ++i) {
      const int line = i * (kLines / kEdits);
      const int col = static_cast<int>(("int value_" + std::to_string(line) + " = ").size());
      edits.push_back({{"range",
                        {{"start", {{"line", line}, {"character", col}}},
                         {"end", {{"line", line}, {"character", col + 6}}}}},
                       {"newText", "assist"}});
    }
    mossvane::Json changes = mossvane::Json::object();
    changes[mossvane::lsp::path_to_uri(file)] = edits;
    edit = mossvane::Json{{"changes", changes}};
  }
  ~RenameFixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

RenameFixture& fixture() {
  static RenameFixture f;
  return f;
}

void BM_PrepareRenameOfAnOpenFile(benchmark::State& state) {
  RenameFixture& f = fixture();
  const std::vector<mossvane::EditTabSnapshot> open{{1, f.file, mossvane::Rope(f.text), 3}};
  for (auto _ : state) {
    auto prepared = mossvane::prepare_workspace_edit(f.edit, f.root, open);
    if (!prepared) state.SkipWithError("the edit did not prepare");
    benchmark::DoNotOptimize(prepared);
  }
}
BENCHMARK(BM_PrepareRenameOfAnOpenFile)->Unit(benchmark::kMillisecond);

void BM_NewTextOfAClosedFile(benchmark::State& state) {
  RenameFixture& f = fixture();
  auto prepared = mossvane::prepare_workspace_edit(f.edit, f.root, {});
  if (!prepared) {
    state.SkipWithError("the edit did not prepare");
    return;
  }
  const auto& change = prepared.value().file_changes.front();
  for (auto _ : state)
    benchmark::DoNotOptimize(mossvane::apply_prepared_edits(change.base_text, change.edits));
}
BENCHMARK(BM_NewTextOfAClosedFile)->Unit(benchmark::kMillisecond);

}  // namespace

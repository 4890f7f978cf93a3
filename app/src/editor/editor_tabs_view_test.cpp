// The editor tabs in headless frames over real files: the strip's marks
// (pin without a close box, the transient tab's italic title, the amber dot
// until the save lands), the tab menu, the unsaved-close question with a
// failed save in red, and the disk-conflict question with its panes. File
// work runs inline; its results land when the test drains them.
#include "editor/editor_tabs_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "editor/input.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

class TabsView : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    fs::create_directories(root_ / ".mossvane");
    tabs_.workspace_root = root_;
    tabs_.jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    tabs_.jobs.post = [results = results_](EditorTabJobs::Result r) { results->push_back(std::move(r)); };
    tabs_.now = [this] { return now_; };
  }

  void drain() {
    while (!results_->empty()) {
      auto r = std::move(results_->front());
      results_->pop_front();
      r(tabs_);
    }
  }

  ViewDriver::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      EditorTabsContext ctx;
      ctx.view.input = &driver_.input();
      ctx.view.font = driver_.fonts().mono;
      ctx.view.text = rgb(220, 220, 220);
      ctx.view.weak_text = rgb(130, 130, 130);
      ctx.view.strong_text = rgb(255, 255, 255);
      ctx.view.selection = rgb(40, 80, 140);
      ctx.view.clock = &interface_clock();
      ctx.text_font = driver_.fonts().text;
      ctx.italic_font = driver_.fonts().italic;
      ctx.mono_font = driver_.fonts().mono;
      ctx.highlight = rgb(40, 80, 140);
      ctx.features = features_;
      show_editor_tabs(tabs_, ctx);
      ImGui::End();
    };
  }

  fs::path file(const std::string& name, const std::string& text) {
    const fs::path p = root_ / name;
    testing::write_file_contents(p, text);
    return p;
  }
  void open(const fs::path& p) {
    open_file_in_editor(tabs_, p);
    drain();
  }
  bool shown(const std::string& label) const { return driver_.find(label).has_value(); }

  testing::TempDir dir_;
  fs::path root_;
  EditorTabs tabs_;
  std::shared_ptr<std::deque<EditorTabJobs::Result>> results_ =
      std::make_shared<std::deque<EditorTabJobs::Result>>();
  std::chrono::steady_clock::time_point now_{};
  EditorFeatureHooks features_;
  ViewDriver driver_;
};

TEST_F(TabsView, TheStripMarksPinnedTransientAndUnsavedTabs) {
  const fs::path a = file("a.txt", "alpha"), b = file("b.md", "# b");
  open(a);
  tabs_.tabs[0]->pinned = true;
  tabs_.tabs[0]->preview = false;
  open(b);
  driver_.frames(2, draw());
  EXPECT_TRUE(shown("pin:a.txt"));
  EXPECT_FALSE(shown("close:a.txt")) << "a pinned tab has no close box";
  EXPECT_TRUE(shown("close:b.md"));
  EXPECT_TRUE(shown("italic:b.md"));
  EXPECT_FALSE(shown("italic:a.txt"));
  EXPECT_TRUE(shown("Open preview")) << "markdown tabs offer their preview";
  EXPECT_FALSE(shown("dot:b.md"));

  // Typing makes it dirty (amber dot) and permanent; the save clears it.
  editor::type_text(tabs_.tabs[1]->view, tabs_.tabs[1]->buffer, "x");
  driver_.frames(2, draw());
  EXPECT_TRUE(shown("dot:b.md"));
  EXPECT_FALSE(shown("italic:b.md"));
  EXPECT_TRUE(shown("Unsaved changes")) << "the header's dot";
  ASSERT_TRUE(save_tab(tabs_, 1, false));
  driver_.frame(draw());
  EXPECT_TRUE(shown("dot:b.md")) << "until the save lands";
  drain();
  driver_.frames(2, draw());
  EXPECT_FALSE(shown("dot:b.md"));
  EXPECT_EQ(testing::file_contents(b), "x# b");

  // Clicking the preview toggle opens the window and activates the tab.
  tabs_.active = 0;
  ASSERT_TRUE(driver_.click("Open preview", draw()));
  EXPECT_EQ(tabs_.active, 1u);
  EXPECT_EQ(tabs_.preview_windows, std::vector<fs::path>{b});
  driver_.frame(draw());
  EXPECT_TRUE(shown("Close preview"));
}

TEST_F(TabsView, TheTabMenuOffersWhatFitsTheTab) {
  const fs::path a = file("a.txt", "a"), c = file("c.txt", "c");
  open(a);
  tabs_.tabs[0]->preview = false;
  open(c);
  driver_.frame(draw());
  ASSERT_TRUE(driver_.right_click("tab:c.txt", draw()));
  driver_.frame(draw());
  EXPECT_TRUE(shown("menu:Pin"));
  EXPECT_TRUE(shown("menu:Keep open"));
  EXPECT_TRUE(shown("menu:Close"));
  EXPECT_TRUE(shown("menu:Close others"));
  ASSERT_TRUE(driver_.click("menu:Pin", draw()));
  EXPECT_TRUE(tabs_.tabs[1]->pinned);
  EXPECT_FALSE(tabs_.tabs[1]->preview) << "pinning keeps the tab";
  driver_.frame(draw());
  ASSERT_TRUE(driver_.right_click("tab:c.txt", draw()));
  driver_.frame(draw());
  EXPECT_TRUE(shown("menu:Unpin"));
  EXPECT_FALSE(shown("menu:Keep open"));
  ASSERT_TRUE(driver_.click("menu:Close others", draw()));
  ASSERT_EQ(tabs_.tabs.size(), 1u);
  EXPECT_EQ(tabs_.tabs[0]->path, c);
}

// The delays a view asks its frames for.
class DelayRecordingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override {}
  void request_repaint_after(std::uint32_t ms, std::source_location = {}) override { delays.push_back(ms); }
  std::vector<std::uint32_t> delays;
};

// A tab opened read-only says so under its header, takes no typed text,
// starts no highlighter and asks for no caret-blink frames.
TEST_F(TabsView, AReadOnlyTabSaysSoAndTakesNoTyping) {
  const fs::path big = file("big.cpp", std::string(kReadOnlyOpenBytes, 'x') + "\nint y;\n");
  open(big);
  auto waker = std::make_shared<DelayRecordingWaker>();
  const ViewDriver::Draw with_waker = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    EditorTabsContext ctx;
    ctx.view.input = &driver_.input();
    ctx.view.font = driver_.fonts().mono;
    ctx.view.clock = &interface_clock();
    ctx.view.waker = waker;
    ctx.text_font = driver_.fonts().text;
    ctx.mono_font = driver_.fonts().mono;
    show_editor_tabs(tabs_, ctx);
    ImGui::End();
  };
  driver_.frames(2, with_waker);
  EXPECT_TRUE(shown(kReadOnlyNotice));
  const EditorTab& tab = *tabs_.tabs[0];
  ASSERT_TRUE(tab.view.caret_on_screen);
  ASSERT_TRUE(driver_.click_at(ImVec2(tab.view.caret_x + 4, tab.view.caret_top + 4), with_waker));
  driver_.type("abc", with_waker);
  driver_.frames(2, with_waker);
  EXPECT_TRUE(tab.view.focused);
  EXPECT_FALSE(tab.dirty());
  EXPECT_EQ(tab.buffer.text.len_bytes(), kReadOnlyOpenBytes + 8);
  EXPECT_FALSE(tab.view.highlighter);
  EXPECT_EQ(std::count(waker->delays.begin(), waker->delays.end(), 530u), 0);
}

TEST_F(TabsView, ClosingUnsavedTextAsksAndAFailedSaveShowsWhyInRed) {
  const fs::path a = file("a.txt", "a");
  open(a);
  editor::type_text(tabs_.tabs[0]->view, tabs_.tabs[0]->buffer, "mine ");
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("close:a.txt", draw()));
  driver_.frames(2, draw());
  EXPECT_TRUE(shown("Unsaved changes"));
  EXPECT_TRUE(shown("Save changes to a.txt before closing?"));

  testing::write_file_contents(a, "theirs");
  ASSERT_TRUE(driver_.click("Save", draw()));
  drain();
  driver_.frames(2, draw());
  ASSERT_EQ(tabs_.tabs.size(), 1u) << "a refused save keeps the tab";
  EXPECT_TRUE(shown("message:File changed on disk; save was not written."));
  EXPECT_TRUE(shown("Save changes to a.txt before closing?")) << "the question stays";

  driver_.frames(3, draw());  // the dialog grew by the red line and settles centred
  EXPECT_FALSE(shown("File changed on disk")) << "the conflict waits for this answer";
  ASSERT_TRUE(driver_.click("Don't Save", draw()));
  EXPECT_TRUE(tabs_.tabs.empty());
  EXPECT_EQ(testing::file_contents(a), "theirs");
}

TEST_F(TabsView, AChangedFileUnderUnsavedTextAsksWithBothTexts) {
  const fs::path a = file("a.txt", "base");
  open(a);
  editor::type_text(tabs_.tabs[0]->view, tabs_.tabs[0]->buffer, "mine ");
  testing::write_file_contents(a, "theirs");
  driver_.frame(draw());  // the first pass reads the file
  drain();
  driver_.frames(2, draw());
  EXPECT_TRUE(shown("File changed on disk"));
  EXPECT_FALSE(shown("On disk text")) << "both panes start closed";
  ASSERT_TRUE(driver_.click("On disk", draw()));
  driver_.frames(3, draw());  // the dialog grows and settles centred
  ASSERT_TRUE(driver_.click("In editor", draw()));
  driver_.frames(3, draw());
  EXPECT_TRUE(shown("On disk text"));
  EXPECT_TRUE(shown("In editor text"));
  EXPECT_TRUE(shown("Reload"));
  EXPECT_TRUE(shown("Overwrite disk"));
  ASSERT_TRUE(driver_.click("Keep local", draw()));
  drain();
  driver_.frames(2, draw());
  EXPECT_FALSE(shown("File changed on disk"));
  EXPECT_EQ(tabs_.tabs[0]->buffer.text.to_string(), "mine base");

  // A deleted file offers only keeping the text or closing the tab.
  fs::remove(a);
  now_ += std::chrono::seconds(1);
  driver_.frame(draw());
  drain();
  driver_.frames(2, draw());
  EXPECT_TRUE(shown("File deleted on disk"));
  EXPECT_FALSE(shown("Reload"));
  ASSERT_TRUE(driver_.click("Close tab", draw()));
  EXPECT_TRUE(tabs_.tabs.empty());
}

TEST_F(TabsView, TheHeaderKeepsTheServerLabelInSightBesideALongPath) {
  fs::path deep = root_;
  for (int i = 0; i < 12; ++i) deep /= "a_rather_long_folder_name_" + std::to_string(i);
  fs::create_directories(deep);
  const fs::path p = deep / "main.cpp";
  testing::write_file_contents(p, "int main() {}\n");
  auto rows = lsp::lsp_server_table();
  for (auto& row : rows) row.installed = row.server_key == "clangd";
  tabs_.lsp_rows = std::make_shared<const std::vector<lsp::LspServerRow>>(rows);
  tabs_.lsp_probe_at = now_;  // no probe of this machine's PATH
  open(p);
  driver_.frames(2, draw());
  const auto label = driver_.find("lsp:LSP \xC2\xB7 Completions, diagnostics, navigation, format");
  ASSERT_TRUE(label);
  EXPECT_LE(label->rect.x1, 1000.0f) << "inside the window";
  const auto header = driver_.find("header:" + p.string());
  ASSERT_TRUE(header);
  EXPECT_LT(header->rect.x1, label->rect.x0) << "the path gave way";

  // A file no server reads has no label.
  tabs_.tabs[0]->path = root_ / "notes.txt";
  driver_.frames(2, draw());
  EXPECT_FALSE(driver_.find("lsp:LSP \xC2\xB7 Completions, diagnostics, navigation, format"));
}

// A chord the editor acts on arrives as its press, with the modifiers held,
// and the character the X server says the key types: the chord runs its
// feature and the character never reaches the file; the same keys without
// the chord's modifiers type as ever.
TEST_F(TabsView, ChordsRunTheirFeatureAndNeverTypeTheirCharacter) {
  const fs::path code = file("main.cpp", "int x;\n");
  open(code);
  int quick_fix = 0, format = 0, organize = 0;
  features_.code_actions = [&](EditorTabs&) { ++quick_fix; };
  features_.format = [&](EditorTabs&) { ++format; };
  features_.organize_imports = [&](EditorTabs&) { ++organize; };
  const ViewDriver::Draw with_features = draw();
  driver_.frames(2, with_features);
  EditorTab& tab = *tabs_.tabs[0];
  ASSERT_TRUE(tab.view.caret_on_screen);
  ASSERT_TRUE(driver_.click_at(ImVec2(tab.view.caret_x + 2, tab.view.caret_top + 4), with_features));
  ASSERT_TRUE(tab.view.focused);

  struct Row {
    const char* what;
    InputKey key;
    InputMods mods;
    const char* text;
    int quick_fix, format, organize;
    const char* file_after;  // the buffer's text after the press
  };
  const Row rows[] = {
      {"Ctrl+.", InputKey::Period, {.ctrl = true}, ".", 1, 0, 0, "int x;\n"},
      {"Shift+Alt+F", InputKey::F, {.shift = true, .alt = true}, "F", 1, 1, 0, "int x;\n"},
      {"Shift+Alt+O", InputKey::O, {.shift = true, .alt = true}, "O", 1, 1, 1, "int x;\n"},
      // An Alt chord nobody binds still types nothing.
      {"Alt+R", InputKey::R, {.alt = true}, "r", 1, 1, 1, "int x;\n"},
      // AltGr types the layout's characters.
      {"AltGr+Q", InputKey::Q, {.alt = true, .alt_gr = true}, "@", 1, 1, 1, "@int x;\n"},
      {".", InputKey::Period, {}, ".", 1, 1, 1, "@.int x;\n"},
      {"Shift+F", InputKey::F, {.shift = true}, "F", 1, 1, 1, "@.Fint x;\n"},
  };
  for (const Row& row : rows) {
    driver_.chord(row.key, row.mods, row.text, with_features);
    driver_.frame(with_features);
    EXPECT_EQ(quick_fix, row.quick_fix) << row.what;
    EXPECT_EQ(format, row.format) << row.what;
    EXPECT_EQ(organize, row.organize) << row.what;
    EXPECT_EQ(editor::rope_to_string(tab.buffer), row.file_after) << row.what;
  }
}

}  // namespace
}  // namespace mossvane

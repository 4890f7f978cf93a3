// The preview window in headless frames over real files: its band's tabs
// and close glyphs, a diagram in each state (a Ready one framed in white at
// half its texture's width), the paused panel of a large document and the
// rules under level 1 and 2 headings. Textures go to a recording stand-in.
#include "editor/markdown_preview_view.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <deque>
#include <string_view>

#include "editor/mermaid_previews.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

class PreviewWindowView : public ::testing::Test {
 protected:
  void SetUp() override {
    tabs_.jobs.spawn = [this](EditorTabJobs::Job job) {
      if (!hold_) job();
      return true;
    };
    tabs_.jobs.post = [results = results_](EditorTabJobs::Result r) { results->push_back(std::move(r)); };
    ctx_.textures.find = [this](const std::string& name) {
      auto it = live_.find(name);
      return it == live_.end() ? std::optional<CachedTexture>{} : std::optional(it->second);
    };
    ctx_.highlight = rgb(40, 80, 140);
  }
  void drain() {
    while (!results_->empty()) {
      auto r = std::move(results_->front());
      results_->pop_front();
      r(tabs_);
    }
  }
  fs::path file(const std::string& name, const std::string& text) {
    const fs::path p = dir_.path() / name;
    testing::write_file_contents(p, text);
    return p;
  }
  ViewDriver::Draw draw() {
    return [this] { show_markdown_preview_windows(tabs_, ctx_); };
  }
  // Frames until the disk text arrived and the window settled.
  void show() {
    driver_.frame(draw());
    drain();
    driver_.frames(3, draw());
  }

  testing::TempDir dir_;
  EditorTabs tabs_;
  bool hold_ = false;
  std::shared_ptr<std::deque<EditorTabJobs::Result>> results_ =
      std::make_shared<std::deque<EditorTabJobs::Result>>();
  std::map<std::string, CachedTexture> live_;
  MarkdownPreviewContext ctx_;
  ViewDriver driver_;
};

TEST_F(PreviewWindowView, TheBandsTabsFocusAndCloseTheirOwnPreview) {
  const fs::path a = file("a.md", "# Alpha\n\ntext a\n"), b = file("b.md", "## Beta\n\ntext b\n");
  tabs_.preview_windows = {a, b};
  show();
  ASSERT_TRUE(driver_.find("md_preview_window"));
  auto tab_a = driver_.find("preview tab:a.md"), tab_b = driver_.find("preview tab:b.md");
  ASSERT_TRUE(tab_a && tab_b);
  EXPECT_LT(tab_a->rect.x1, tab_b->rect.x0);
  EXPECT_TRUE(driver_.find("preview close:a.md"));
  EXPECT_TRUE(driver_.find("preview close:b.md"));
  EXPECT_EQ(tabs_.focused_preview, b) << "the last one shows";
  EXPECT_TRUE(driver_.find("rule")) << "a level 2 heading gets its rule";

  ASSERT_TRUE(driver_.click("preview tab:a.md", draw()));
  EXPECT_EQ(tabs_.focused_preview, a);
  drain();  // a's disk text arrives
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.click("preview close:b.md", draw()));
  EXPECT_EQ(tabs_.preview_windows, std::vector<fs::path>{a});

  tabs_.preview_windows = {a, b};
  show();
  auto close = driver_.find("preview window close");
  ASSERT_TRUE(close);
  ASSERT_TRUE(driver_.click_at(
      ImVec2((close->rect.x0 + close->rect.x1) / 2, (close->rect.y0 + close->rect.y1) / 2), draw()));
  EXPECT_TRUE(tabs_.preview_windows.empty()) << "the band's close closes every preview";
  driver_.frame(draw());
  EXPECT_FALSE(driver_.find("md_preview_window"));
}

TEST_F(PreviewWindowView, EachFileKeepsItsOwnScrollPosition) {
  std::string long_text = "## Top\n\n";
  for (int i = 0; i < 200; ++i) long_text += "line " + std::to_string(i) + "\n\n";
  const fs::path a = file("a.md", long_text), b = file("b.md", long_text);
  tabs_.preview_windows = {a, b};
  tabs_.focused_preview = a;
  show();
  auto rule = driver_.find("rule");
  ASSERT_TRUE(rule);
  const float top = rule->rect.y0;
  // The wheel over the document scrolls a.
  driver_.move_to(ImVec2((rule->rect.x0 + rule->rect.x1) / 2, rule->rect.y0 + 100));
  driver_.frame(draw());
  ImGui::GetIO().MouseWheel = -5.0f;
  driver_.frames(3, draw());
  ASSERT_FALSE(driver_.find("rule") && driver_.find("rule")->rect.y0 == top) << "a scrolled";

  ASSERT_TRUE(driver_.click("preview tab:b.md", draw()));
  drain();
  driver_.frames(3, draw());
  ASSERT_TRUE(driver_.find("rule"));
  EXPECT_FLOAT_EQ(driver_.find("rule")->rect.y0, top) << "b starts at its own top";
  ASSERT_TRUE(driver_.click("preview tab:a.md", draw()));
  driver_.frames(3, draw());
  auto back = driver_.find("rule");
  EXPECT_TRUE(!back || back->rect.y0 < top) << "a is still scrolled";
}

TEST_F(PreviewWindowView, DiagramsShowTheirState) {
  const std::string source = "graph TD\nA-->B\n";
  const fs::path md = file("d.md", "intro\n```mermaid\n" + source + "```\n");
  tabs_.preview_windows = {md};
  hold_ = true;  // the render job waits
  driver_.frame(draw());
  hold_ = false;
  drain();
  hold_ = true;
  driver_.frames(2, draw());
  EXPECT_TRUE(driver_.find("Rendering mermaid preview..."));

  const std::uint64_t key = mermaid_key(source);
  tabs_.previews.mermaid_previews[key] = MermaidPreview{MermaidStage::Ready, 400, 240};
  live_[mermaid_texture_name(key)] =
      CachedTexture{reinterpret_cast<ImTextureID>(std::uintptr_t{7}), 400, 240};
  driver_.frames(2, draw());
  auto image = driver_.find("mermaid image");
  auto frame = driver_.find("mermaid frame");
  ASSERT_TRUE(image && frame);
  EXPECT_FLOAT_EQ(image->rect.x1 - image->rect.x0, 200.0f) << "half the texture's width";
  EXPECT_FLOAT_EQ(image->rect.y1 - image->rect.y0, 120.0f);
  EXPECT_FLOAT_EQ(frame->rect.x1 - frame->rect.x0, 216.0f) << "8 points of white around it";

  tabs_.previews.mermaid_previews[key] = MermaidPreview{MermaidStage::Failed, 0, 0};
  driver_.frames(2, draw());
  EXPECT_TRUE(driver_.find("mermaid \xE2\x80\x94 preview unavailable for this diagram"));
  EXPECT_TRUE(driver_.find("mermaid source"));
}

TEST_F(PreviewWindowView, ADiagramsWebLinkShowsItsAddressAndOpensOnlyOnAClick) {
  const std::string source = "graph TD\nA-->B\nclick B \"https://example.com/b\" \"Read about B\"\n";
  const fs::path md = file("d.md", "```mermaid\n" + source + "```\n");
  tabs_.preview_windows = {md};
  std::vector<std::string> opened;
  ctx_.open_url = [&opened](const std::string& url) { opened.push_back(url); };
  hold_ = true;
  driver_.frame(draw());
  hold_ = false;
  drain();
  hold_ = true;
  const std::uint64_t key = mermaid_key(source);
  // B's node spans 100..300 × 160..220 of a 400 × 240 texture: on screen,
  // at half size, 50..150 × 80..110 of the image.
  MermaidPreview ready{MermaidStage::Ready, 400, 240};
  ready.links = {mermaid::RasterLink{100, 160, 300, 220, "https://example.com/b", "Read about B"}};
  tabs_.previews.mermaid_previews[key] = ready;
  live_[mermaid_texture_name(key)] =
      CachedTexture{reinterpret_cast<ImTextureID>(std::uintptr_t{7}), 400, 240};
  driver_.frames(2, draw());
  auto image = driver_.find("mermaid image");
  auto link = driver_.find("mermaid link https://example.com/b");
  ASSERT_TRUE(image && link);
  EXPECT_FLOAT_EQ(link->rect.x0 - image->rect.x0, 50.0f);
  EXPECT_FLOAT_EQ(link->rect.y0 - image->rect.y0, 80.0f);
  EXPECT_FLOAT_EQ(link->rect.x1 - link->rect.x0, 100.0f);

  // Hovering shows where it leads and opens nothing.
  driver_.move_to(ImVec2((link->rect.x0 + link->rect.x1) / 2, (link->rect.y0 + link->rect.y1) / 2));
  driver_.frames(2, draw());
  EXPECT_TRUE(opened.empty());
  ImGuiWindow* tip = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && std::string_view(w->Name).starts_with("##Tooltip")) tip = w;
  EXPECT_NE(tip, nullptr) << "the address shows before any click";
  // Only the operator's click opens it; a click beside the node does not.
  ASSERT_TRUE(driver_.click_at(ImVec2(image->rect.x0 + 5, image->rect.y0 + 5), draw()));
  EXPECT_TRUE(opened.empty());
  ASSERT_TRUE(driver_.click("mermaid link https://example.com/b", draw()));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/b"});
}

// How many times the last frame drew `c` from `font`: a glyph is a quad
// over its own rectangle of the atlas (neighbours share only its edges).
int glyphs_drawn(const ImFont* font, char32_t c) {
  const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
  if (!glyph) return -1;
  int n = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
    for (int i = 0; i + 2 < v.Size; ++i) {
      if (v[i].uv.x == glyph->U0 && v[i].uv.y == glyph->V0 && v[i + 1].uv.x == glyph->U1 &&
          v[i + 1].uv.y == glyph->V0 && v[i + 2].uv.x == glyph->U1 && v[i + 2].uv.y == glyph->V1)
        ++n;
    }
  }
  return n;
}

// A document's punctuation is drawn as written, in headings and in
// paragraphs, not replaced by ASCII stand-ins or dropped.
TEST_F(PreviewWindowView, DashesQuotesAndTheEllipsisAreDrawnAsWritten) {
  tabs_.preview_windows = {file("p.md",
                                "## Plan \u2014 one\n\n"
                                "One \u2014 two \u2013 three \u201cq\u201d \u2018s\u2019 and so on\u2026\n")};
  show();
  ASSERT_TRUE(driver_.find("md_preview_window"));
  const ImFont* text = driver_.fonts().text;
  const struct {
    char32_t c;
    int times;
  } rows[] = {{U'\u2014', 2}, {U'\u2013', 1}, {U'\u201c', 1}, {U'\u201d', 1},
              {U'\u2018', 1}, {U'\u2019', 1}, {U'\u2026', 1}};
  for (const auto& row : rows)
    EXPECT_EQ(glyphs_drawn(text, row.c), row.times) << "U+" << std::hex << static_cast<std::uint32_t>(row.c);
  EXPECT_EQ(glyphs_drawn(text, U'-'), 0) << "no hyphen stands in for a dash";
}

TEST_F(PreviewWindowView, ALargeDocumentWaitsForAFullRender) {
  const fs::path md = file("big.md", std::string(kLargePreviewBytes + 1, 'x'));
  tabs_.preview_windows = {md};
  show();
  EXPECT_TRUE(driver_.find("Large markdown preview paused"));
  EXPECT_TRUE(driver_.find("256 KB would be rendered in full; edit mode remains available."));
  ASSERT_TRUE(driver_.click("Render full preview", draw()));
  ASSERT_TRUE(tabs_.previews.full_preview);
  EXPECT_EQ(tabs_.previews.full_preview->first, md);
  driver_.frames(2, draw());
  EXPECT_FALSE(driver_.find("Large markdown preview paused"));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// Vertices the preview window and its scroll area drew in the last frame.
int preview_vertices() {
  int n = 0;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->Active && std::string_view(w->Name).find("md_preview_window") != std::string_view::npos)
      n += w->DrawList->VtxBuffer.Size;
  }
  return n;
}

// The window stands inside the main area it is given, and a strong run is
// drawn heavier than the same words plain.
TEST_F(PreviewWindowView, TheWindowStaysInTheMainAreaAndBoldTextIsHeavier) {
  ctx_.area = Rect{300, 40, 1000, 700};
  tabs_.preview_windows = {file("aa.md", "Plain words here\n")};
  show();
  const auto window = driver_.find("md_preview_window");
  ASSERT_TRUE(window);
  EXPECT_GE(window->rect.x0, 300.0f);
  EXPECT_GE(window->rect.y0, 40.0f);
  EXPECT_LE(window->rect.x1, 1000.0f);
  EXPECT_LE(window->rect.y1, 700.0f);
  const int plain = preview_vertices();

  tabs_.preview_windows = {file("bb.md", "**Plain** words here\n")};
  tabs_.focused_preview.reset();
  show();
  const int bold = preview_vertices();
  // "Plain" again, once more: 5 glyphs of 4 vertices each.
  EXPECT_EQ(bold - plain, 5 * 4);
}

// Given a pane of its own, the window fills it and follows it when the
// window is resized, rather than keeping the size it first had.
TEST_F(PreviewWindowView, APaneWindowFillsItsPaneAndFollowsAResize) {
  ctx_.pane = true;
  ctx_.area = Rect{400, 40, 700, 300};
  tabs_.preview_windows = {file("aa.md", "# Title\n\nWords here\n")};
  show();
  auto window = driver_.find("md_preview_window");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->rect, (Rect{400, 40, 700, 300}));
  // The window grows: so does the pane, and the preview with it.
  ctx_.area = Rect{600, 40, 1180, 760};
  show();
  show();
  window = driver_.find("md_preview_window");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->rect, (Rect{600, 40, 1180, 760}));
}

}  // namespace
}  // namespace mossvane

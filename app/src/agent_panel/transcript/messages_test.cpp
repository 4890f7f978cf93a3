// View tests of the transcript's message bodies: one realistic conversation
// (a prompt with an image and a pasted document, an answer with a fenced
// code block, a table and file, memory and web links, restart and
// background-job notes, an error, a streaming reasoning item and a run
// summary) drawn headless with the application's fonts, clicked through
// the shared driver.
#include "agent_panel/transcript/messages.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "base/image_prep.hpp"
#include "eventually.hpp"
#include "view_driver.hpp"
#include "widgets/card_text.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

const char* const kCode =
    "fn main() {\n    println!(\"wait\u2026 \u2192 done\");\n\n    let x = [a](docs/a.md);\n}";

std::string answer_text() {
  return std::string("The parser fix is in `src/parser.rs`; the lesson is `mem_0123abcd4567`.\n\n```rust\n") +
         kCode +
         "\n\n\n```\n\n| File | Change |\n|---|---|\n| parser.rs | **fixed** `eof` |\n| lexer.rs | "
         "[see](https://example.org/cell) |\n\n"
         "Read [the docs](https://example.org/docs?a=1) or [write](mailto:dev@example.org).\n\n"
         "See [the query](https://example.org/q?x=1&amp;y=2&#38;z=&#x2192;&#8212;\\_end).\n\n"
         "Never [passwd](file:///etc/passwd), [script](javascript:alert), [dash](-x) or "
         "[custom](myapp:open).\n";
}

std::string png_data_url() {
  DecodedImage image;
  image.width = 4;
  image.height = 2;
  image.channels = 4;
  image.pixels.assign(4 * 2 * 4, 200);
  return image_data_url(image).value_or("");
}

std::vector<TranscriptItem> conversation() {
  std::vector<TranscriptItem> items;
  const auto add = [&items](TurnRole role, std::string text) -> TranscriptItem& {
    TranscriptItem& item = items.emplace_back();
    item.role = role;
    item.text = std::move(text);
    return item;
  };
  TranscriptItem& user = add(TurnRole::User, "Please fix the parser");
  user.images = {png_data_url()};
  user.documents = {DocumentRecord{"error.txt", "pasted/error.txt", DocumentSource::Paste, 12345, 300,
                                   std::string("panic at parser.rs:12")}};
  add(TurnRole::Reasoning, "First I read the parser, then the lexer, then I decide what to change.");
  add(TurnRole::Assistant, answer_text());
  add(TurnRole::Note, "Mossvane restarted after an update.");
  add(TurnRole::Note, "[background job 3 finished, exit 0, after 12s] $ make test");
  add(TurnRole::Error, "The provider rejected the request");
  TranscriptItem& summary = add(TurnRole::Summary, "Completed \u00B7 3 tools \u00B7 12s");
  summary.run_record = RunRecord{};
  summary.run_record->model = "local-model";
  summary.run_record->duration_ms = 12000;
  return items;
}

class Conversation : public ::testing::Test {
 protected:
  Conversation() : driver(ImVec2(900, 2400)) {
    set_transcript_style(transcript_theme(builtin_themes().front()),
                         TranscriptFonts{driver.fonts().text, driver.fonts().italic, driver.fonts().mono,
                                         driver.fonts().matrix});
    set_link_opener([this](const std::string& target) { opened.push_back(target); });
    view_memory_clear();
    items = conversation();
    ctx.markdown = &markdown;
  }
  ~Conversation() override {
    set_transcript_style(transcript_theme(builtin_themes().front()), TranscriptFonts{});
    set_link_opener({});
    view_memory_clear();
  }

  // The conversation as the conversation view draws it: messages through
  // `show_transcript_message`, notes, errors and summaries through the
  // status row; the reasoning item streams with `revealed` characters.
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 2400));
    ImGui::Begin("conversation", nullptr, ImGuiWindowFlags_NoDecoration);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const TranscriptItem& item = items[i];
      if (item.role == TurnRole::Note || item.role == TurnRole::Error || item.role == TurnRole::Summary) {
        StatusRow row{i, &item, ctx, {}};
        show_status_row(row);
        if (row.result) image_result = row.result;
      } else if (item.role == TurnRole::Reasoning) {
        show_reasoning_block(i, item, streaming, revealed);
      } else if (auto r = show_transcript_message(i, item, ctx)) {
        image_result = r;
      }
    }
    list = ImGui::GetWindowDrawList();
    ImGui::End();
    collect_pending_links(pending_open_path, pending_memory_focus);
  }
  ViewDriver::Draw drawer() {
    return [this] { draw(); };
  }
  bool painted_colour(Rgba colour) const {
    const ImU32 c = im_colour(colour);
    for (const ImDrawVert& v : list_copy.VtxBuffer) {
      if (v.col == c) return true;
    }
    return false;
  }
  void frame() {
    driver.frame(drawer());
    list_copy.VtxBuffer = list->VtxBuffer;
  }

  ViewDriver driver;
  MarkdownState markdown;
  MessageContext ctx;
  std::vector<TranscriptItem> items;
  std::vector<std::string> opened;
  std::optional<std::string> pending_open_path;
  std::optional<std::string> pending_memory_focus;
  std::optional<ImagePreviewRequest> image_result;
  bool streaming = true;
  std::size_t revealed = 20;
  ImDrawList* list = nullptr;
  struct {
    ImVector<ImDrawVert> VtxBuffer;
  } list_copy;
};

TEST_F(Conversation, CopyGivesTheCodeExactlyAsWrittenWithoutTrailingNewlines) {
  frame();
  ASSERT_TRUE(driver.find("code_text").has_value());
  ASSERT_TRUE(driver.click("Copy", drawer()));
  const char* clip = ImGui::GetClipboardText();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(std::string(clip), kCode);
}

TEST_F(Conversation, FileAndMemoryChipsFillThePendingRequests) {
  frame();
  ASSERT_TRUE(driver.find("mossvane-file:src/parser.rs").has_value());
  ASSERT_TRUE(driver.click("mossvane-file:src/parser.rs", drawer()));
  EXPECT_EQ(pending_open_path, "src/parser.rs");
  EXPECT_FALSE(pending_memory_focus.has_value());

  ASSERT_TRUE(driver.click("mossvane-mem:mem_0123abcd4567", drawer()));
  EXPECT_EQ(pending_memory_focus, "mem_0123abcd4567");
  // A second file click waits while the open request is still taken.
  pending_open_path = "other.rs";
  ASSERT_TRUE(driver.click("mossvane-file:src/parser.rs", drawer()));
  EXPECT_EQ(pending_open_path, "other.rs");
  pending_open_path.reset();
  frame();
  EXPECT_EQ(pending_open_path, "src/parser.rs");
}

TEST_F(Conversation, WebAndMailLinksReachTheOpenerWholeAndNothingElseDoes) {
  frame();
  // The table cell's link is shown but does nothing; the others are prose.
  for (const char* target :
       {"file:///etc/passwd", "javascript:alert", "-x", "myapp:open", "https://example.org/cell",
        "https://example.org/docs?a=1", "mailto:dev@example.org"}) {
    ASSERT_TRUE(driver.find(target).has_value()) << target;
    ASSERT_TRUE(driver.click(target, drawer())) << target;
  }
  // Entities and escapes in an address are decoded before it opens.
  const std::string query = "https://example.org/q?x=1&y=2&z=\u2192\u2014_end";
  ASSERT_TRUE(driver.click(query, drawer()));
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://example.org/docs?a=1", "mailto:dev@example.org", query}));
  EXPECT_FALSE(pending_open_path.has_value());
}

// Without the owner's markdown state a changed index could never reach the
// cache: names stay unlinked rather than pointing at an old path.
TEST_F(Conversation, NoMarkdownStateMeansNoStaleFileLinks) {
  FileNameIndex index = {{"lexer.rs", "src/old/lexer.rs"}};
  items[2].text += "\nThe lexer is `lexer.rs`.\n";
  ctx.markdown = nullptr;
  ctx.file_index = &index;
  frame();
  index["lexer.rs"] = "src/new/lexer.rs";
  frame();
  EXPECT_FALSE(driver.find("mossvane-file:src/old/lexer.rs").has_value());
  ctx.markdown = &markdown;
  frame();
  EXPECT_TRUE(driver.find("mossvane-file:src/new/lexer.rs").has_value());
}

TEST_F(Conversation, PromptChipsHandBackPreviews) {
  frame();
  ASSERT_TRUE(driver.click("document:error.txt", drawer()));
  const auto preview = take_pending_document_preview();
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->name, "error.txt");
  EXPECT_EQ(preview->text, "panic at parser.rs:12");
  // Read-only in the transcript: no remove controls.
  EXPECT_FALSE(driver.find("remove document:error.txt").has_value());
  EXPECT_FALSE(driver.find("remove image:image-1").has_value());

  ASSERT_TRUE(driver.click("image:image-1", drawer()));
  ASSERT_TRUE(image_result.has_value());
  EXPECT_EQ(image_result->name, "image-1");
  EXPECT_EQ(image_result->image.data_url, items[0].images[0]);
}

TEST_F(Conversation, StreamingReasoningRevealsTextThenScrambledGlyphs) {
  frame();
  // Closed rows draw no body.
  EXPECT_FALSE(painted_colour(kGlyphGreen));
  ASSERT_TRUE(driver.click("Thinking:1", drawer()));
  frame();
  EXPECT_TRUE(painted_colour(kGlyphGreen));
  // Revealed to the end: the finished form, no glyph tail.
  revealed = 1000;
  frame();
  EXPECT_FALSE(painted_colour(kGlyphGreen));
  // The streamed text grows past what is revealed: the tail comes back.
  items[1].text += std::string(1200, 'x');
  frame();
  EXPECT_TRUE(painted_colour(kGlyphGreen));
  items[1].text.resize(items[1].text.size() - 1200);
  frame();
  EXPECT_FALSE(painted_colour(kGlyphGreen));
  streaming = false;
  frame();
  EXPECT_TRUE(driver.find("Thought:1").has_value());
}

TEST_F(Conversation, ErrorNotesAndSummaryDrawTheirColours) {
  frame();
  EXPECT_TRUE(painted_colour(rgb(208, 87, 87)));   // the error's dot and text
  EXPECT_TRUE(painted_colour(rgb(63, 174, 90)));   // the answer's dot
  EXPECT_TRUE(painted_colour(rgb(57, 217, 138)));  // "exit 0" and the finished card
  EXPECT_TRUE(driver.find("run status:Prompt finished").has_value());
}

// A plain note stands in from both sides of the conversation: its first
// letter never touches the column's left edge, and its wrapped lines end as
// far from the right one.
TEST_F(Conversation, ANoteStandsInsideTheConversationsEdges) {
  items[3].text = "Waiting to change files: another chat is changing this project's files. This run goes on "
                  "when that chat's run ends (or choose Stop). " +
                  std::string(6, 'x');
  for (int i = 0; i < 8; ++i) items[3].text += " and the run still waits for the other chat to finish";
  frame();
  const auto note = driver.find("note:" + items[3].text);
  ASSERT_TRUE(note.has_value());
  const float left = ImGui::GetStyle().WindowPadding.x;
  const float right = 900 - ImGui::GetStyle().WindowPadding.x;
  EXPECT_GE(note->rect.x0, left + kNoteInset - 0.5f);
  EXPECT_LE(note->rect.x1, right - kNoteInset + 0.5f);
  // Long enough to wrap, so the right edge above is the wrap's.
  EXPECT_GT(note->rect.y1 - note->rect.y0, 3 * body_size());
}

// Under another theme the same rows take that theme's signal colours.
TEST_F(Conversation, ErrorAndAnswerColoursComeFromTheTheme) {
  const ThemeSpec vim = resolve_theme(builtin_themes(), "vim");
  // As the transcript paints them: the theme's own, made readable on it.
  const SignalColours signals = transcript_theme(vim).signals;
  ASSERT_NE(signals.error, kErrorRed);
  ASSERT_NE(signals.done, kDoneGreen);
  set_transcript_style(transcript_theme(vim), TranscriptFonts{driver.fonts().text, driver.fonts().italic,
                                                              driver.fonts().mono, driver.fonts().matrix});
  frame();
  EXPECT_TRUE(painted_colour(signals.error));  // the error's dot and text
  EXPECT_TRUE(painted_colour(signals.done));   // the answer's dot
  EXPECT_FALSE(painted_colour(kErrorRed));
  EXPECT_FALSE(painted_colour(kDoneGreen));
}

// Links that cannot open look like text; the ones that do, like links.
TEST(MarkdownLinks, OnlyOpenableTargetsAreDrawnAsLinks) {
  ViewDriver driver(ImVec2(600, 400));
  set_transcript_style(transcript_theme(builtin_themes().front()),
                       TranscriptFonts{driver.fonts().text, driver.fonts().italic, driver.fonts().mono,
                                       driver.fonts().matrix});
  const auto painted_link_colour = [&](const std::string& text) {
    MarkdownState state;
    ImDrawList* list = nullptr;
    ImVector<ImDrawVert> vertices;
    driver.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      ImGui::Begin("links", nullptr, ImGuiWindowFlags_NoDecoration);
      show_markdown_body(state, text, 7, nullptr);
      list = ImGui::GetWindowDrawList();
      ImGui::End();
    });
    vertices = list->VtxBuffer;
    const ImU32 c = im_colour(tt().hyperlink);
    for (const ImDrawVert& v : vertices) {
      if (v.col == c) return true;
    }
    return false;
  };
  EXPECT_TRUE(painted_link_colour("Read [the docs](https://example.org/docs)."));
  EXPECT_FALSE(painted_link_colour(
      "Never [passwd](file:///etc/passwd), [script](javascript:alert), [dash](-x) or ![pic](myapp:open)."));
  EXPECT_FALSE(painted_link_colour("| a | b |\n|---|---|\n| [x](javascript:alert) | y |\n"));
  // The refused target still shows itself on hover.
  ASSERT_TRUE(driver.find("javascript:alert").has_value());
  set_transcript_style(transcript_theme(builtin_themes().front()), TranscriptFonts{});
}

// The desktop opener's refusal comes back as a notice for the host.
TEST(MarkdownLinks, AnOpenerThatCannotStartLeavesANotice) {
  set_link_opener({});
  set_desktop_opener_program("/nonexistent/mossvane-opener");
  (void)take_link_open_notice();
  ASSERT_TRUE(open_external_link("https://example.org/x"));
  std::optional<std::string> notice;
  (void)testing::eventually([&] {
    notice = take_link_open_notice();
    return notice.has_value();
  });
  set_desktop_opener_program("xdg-open");
  ASSERT_TRUE(notice.has_value());
  EXPECT_NE(notice->find("/nonexistent/mossvane-opener"), std::string::npos) << *notice;
  EXPECT_FALSE(take_link_open_notice().has_value());
}

// A long output list lays out only the rows in view plus four on each side.
TEST(OutputLineList, FiveThousandRowsLayOutOnlyTheViewport) {
  ViewDriver driver(ImVec2(800, 600));
  set_transcript_style(transcript_theme(builtin_themes().front()),
                       TranscriptFonts{driver.fonts().text, driver.fonts().italic, driver.fonts().mono,
                                       driver.fonts().matrix});
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back((i % 3 == 0 ? "+ line " : "  line ") + std::to_string(i));
  RowRange range;
  float scroll = 1800;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("out", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetNextWindowScroll(ImVec2(0, scroll));
    range = show_output_line_scroll(
        "full", 320, lines.size(), 18,
        [&](std::uint64_t i) {
          return OutputRow{lines[i], false};
        },
        DiffVariant{rgb(10, 40, 10), rgb(40, 10, 10)});
    ImGui::End();
  };
  driver.frames(2, draw);
  EXPECT_LE(range.end - range.first, 320 / 18 + 2 + 8u);
  EXPECT_GE(range.first, 90u);
  EXPECT_LE(range.first, 100u);
  std::size_t rows = 0;
  for (const auto& item : driver.items()) {
    if (item.label.find("line ") != std::string::npos) ++rows;
  }
  EXPECT_EQ(rows, range.end - range.first);
  EXPECT_TRUE(driver.find("  line " + std::to_string(range.first + 1)).has_value() ||
              driver.find("+ line " + std::to_string(range.first + 1)).has_value());
  EXPECT_FALSE(driver.find("  line 4000").has_value());
  set_transcript_style(transcript_theme(builtin_themes().front()), TranscriptFonts{});
}

}  // namespace
}  // namespace mossvane

// View tests of the attachment chips, the focus view's reveal, the table
// layouts, the card text bodies and the attachment texture decoder, drawn
// headless with the application's fonts through the shared driver.
#include "agent_panel/chips.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <imgui_internal.h>

#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/transcript/messages.hpp"
#include "agent_panel/transcript/panel_rows.hpp"
#include "base/image_prep.hpp"
#include "fonts/app_fonts.hpp"
#include "view_driver.hpp"
#include "widgets/card_text.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Leaves the style without the driver's fonts when a test ends (the
// driver's atlas goes with it).
struct StyleReset {
  ~StyleReset() { set_transcript_style(transcript_theme(builtin_themes().front()), TranscriptFonts{}); }
};

void install_style(const ViewDriver& driver) {
  set_transcript_style(transcript_theme(builtin_themes().front()),
                       TranscriptFonts{driver.fonts().text, driver.fonts().italic, driver.fonts().mono,
                                       driver.fonts().matrix});
}

// Runs `body` inside a full-size window.
ViewDriver::Draw in_window(const std::function<void()>& body, float width = 700) {
  return [body, width] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 780));
    ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
  };
}

std::vector<ContextAttachment> documents() {
  return {DocumentRecord{"notes.txt", "pasted/notes.txt", DocumentSource::Paste, 2000, 3,
                         std::string("the notes")},
          DocumentRecord{"main.rs", "src/main.rs", DocumentSource::Workspace, 0, 0, std::nullopt}};
}

TEST(Chips, RemovableRowsOfferRemovalAndTheMenuOffersInsert) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  const std::vector<ImageAttachment> images = {{"shot.png", "data:image/png;base64,AAAA"}};
  ChipActions images_seen;
  ChipActions docs_seen;
  auto draw = in_window([&] {
    ChipActions a = show_image_chips(images, true);
    if (a.image_removal || a.image_preview) images_seen = a;
    ChipActions d = show_document_chips(documents(), true);
    if (d.document_removal || d.document_insert || d.document_preview) docs_seen = d;
  });
  driver.frame(draw);
  ASSERT_TRUE(driver.click("remove image:shot.png", draw));
  EXPECT_EQ(images_seen.image_removal, 0u);
  EXPECT_FALSE(images_seen.image_preview.has_value());

  ASSERT_TRUE(driver.click("remove document:main.rs", draw));
  EXPECT_EQ(docs_seen.document_removal, 1u);

  // Right click opens the menu; a document with text offers to put it back.
  docs_seen = {};
  const auto chip = driver.find("document:notes.txt");
  ASSERT_TRUE(chip.has_value());
  ImGuiIO& io = ImGui::GetIO();
  driver.move_to(ImVec2((chip->rect.x0 + chip->rect.x1) / 2, (chip->rect.y0 + chip->rect.y1) / 2));
  driver.frame(draw);
  io.MouseDown[1] = true;
  driver.frame(draw);
  io.MouseDown[1] = false;
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("Preview").has_value());
  EXPECT_TRUE(driver.find("Remove").has_value());
  EXPECT_FALSE(driver.find("Insert @mention").has_value());
  ASSERT_TRUE(driver.click("Insert into message", draw));
  EXPECT_EQ(docs_seen.document_insert, 0u);
}

TEST(Chips, PromptBodySpacesOnlyBetweenShownParts) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  std::optional<ImagePreviewRequest> image_slot;
  std::optional<DocumentPreviewRequest> doc_slot;
  const std::vector<ImageAttachment> images = {{"a.png", "data:image/png;base64,AAAA"}};
  float image_top = 0;
  float origin = 0;
  auto draw = in_window([&] {
    origin = ImGui::GetCursorScreenPos().y;
    show_prompt_chips("   ", 1.0f, images, documents(), image_slot, doc_slot);
  });
  driver.frame(draw);
  const auto chip = driver.find("image:a.png");
  ASSERT_TRUE(chip.has_value());
  image_top = chip->rect.y0;
  // No text: the image row starts at the top (inside its 4-point frame).
  EXPECT_NEAR(image_top - origin, 4.0f, 0.5f);
  ASSERT_TRUE(driver.click("document:main.rs", draw));
  ASSERT_TRUE(doc_slot.has_value());
  EXPECT_EQ(doc_slot->text, "(workspace file @src/main.rs \u2014 contents load when you send)");
}

TEST(AttachmentTextures, DecodesDataUrlsOffTheInterfaceThread) {
  AttachmentTextures textures;
  // The window is woken to upload and draw what was decoded.
  auto waker = std::make_shared<testing::CountingWaker>();
  textures.set_waker(waker);
  DecodedImage image;
  image.width = 600;
  image.height = 300;
  image.channels = 4;
  image.pixels.assign(600 * 300 * 4, 90);
  const std::string url = image_data_url(image).value_or("");
  ASSERT_FALSE(url.empty());
  EXPECT_FALSE(textures.find(url, nullptr).has_value());
  EXPECT_FALSE(textures.find("data:image/png;base64,bm90IGFuIGltYWdl", nullptr).has_value());
  EXPECT_FALSE(textures.find(url, nullptr).has_value());  // asked once only
  textures.wait_idle();
  const auto decoded = textures.take_decoded();
  ASSERT_EQ(decoded.size(), 1u);  // the broken one gives nothing
  EXPECT_EQ(decoded[0].first, AttachmentTextures::key_of(url));
  EXPECT_EQ(decoded[0].second.width, 256);
  EXPECT_EQ(decoded[0].second.height, 128);
  EXPECT_TRUE(textures.take_decoded().empty());
  EXPECT_EQ(waker->repaints.load(), 1);
}

TEST(FocusFinding, RevealsThenShowsMarkdownAndHonoursNoMotion) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  view_memory_clear();
  MarkdownState markdown;
  std::vector<TranscriptItem> transcript(1);
  transcript[0].role = TurnRole::Assistant;
  transcript[0].text = "Found it: see [the fix](https://example.org/fix) in the parser today";
  std::optional<ImagePreviewRequest> result;
  bool no_motion = false;
  bool reveal_allowed = true;
  auto draw = in_window([&] {
    take_requested_repaint();
    focus_finding_frame(transcript, 0, reveal_allowed, no_motion, markdown, nullptr, result);
  });
  driver.frame(draw);
  // Typing: plain text, no markdown link yet, a 16 ms repaint asked for.
  EXPECT_FALSE(driver.find("https://example.org/fix").has_value());
  driver.frame([&] {
    draw();
    EXPECT_EQ(take_requested_repaint(), 16u);
  });
  // 69 characters take 2.2 s; the driver's clock moves 1/60 s a frame.
  driver.frames(140, draw);
  driver.frame(draw);
  EXPECT_TRUE(driver.find("https://example.org/fix").has_value());

  // Without a record and with no reveal allowed, the finding shows at once.
  view_memory_clear();
  reveal_allowed = false;
  driver.frame(draw);
  EXPECT_TRUE(driver.find("https://example.org/fix").has_value());

  // Under no motion it shows at once too.
  view_memory_clear();
  reveal_allowed = true;
  no_motion = true;
  driver.frame(draw);
  EXPECT_TRUE(driver.find("https://example.org/fix").has_value());
  // With reveal allowed and motion, a fresh finding types again.
  view_memory_clear();
  no_motion = false;
  driver.frame(draw);
  EXPECT_FALSE(driver.find("https://example.org/fix").has_value());
}

// A finding that streams in, piece by piece (some ending on a character
// the fold replaces or drops, some on a letter outside ASCII), types to its
// end on the same frame as the whole text typed from the same start: the
// characters it reveals are counted as in the whole text.
TEST(FocusFinding, AStreamedFindingRevealsAsTheWholeTextWould) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  view_memory_clear();
  MarkdownState markdown;
  // Short, so that how long it types follows how many characters it has.
  const std::vector<std::string> pieces = {"A \u2013 ", "[x](https://e.io)", " caf\u00E9", " c",
                                           " \u200Bb\u2026 end"};
  std::string whole;
  for (const std::string& p : pieces) whole += p;
  std::vector<TranscriptItem> transcript(2);
  for (TranscriptItem& item : transcript) item.role = TurnRole::Assistant;
  transcript[1].text = whole;
  std::optional<ImagePreviewRequest> result;
  // Frames until the finding is whole (its link drawn), drawing row `index`
  // and calling `grow` before each frame.
  const auto frames_to_whole = [&](std::uint64_t index, const std::function<void(int)>& grow) {
    auto draw = in_window([&] { focus_finding_frame(transcript, index, true, false, markdown, nullptr, result); });
    for (int frame = 0; frame < 2000; ++frame) {
      grow(frame);
      driver.frame(draw);
      if (driver.find("https://e.io").has_value()) return frame;
    }
    return -1;
  };
  const int streamed = frames_to_whole(0, [&](int frame) {
    if (frame < static_cast<int>(pieces.size())) transcript[0].text += pieces[static_cast<std::size_t>(frame)];
  });
  ASSERT_EQ(transcript[0].text, whole);
  const int at_once = frames_to_whole(1, [](int) {});
  EXPECT_GT(streamed, static_cast<int>(pieces.size()));
  EXPECT_EQ(streamed, at_once);
}

TEST(LiveActionLine, RepaintsWhileTypingAndNotUnderNoMotion) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  view_memory_clear();
  std::optional<std::uint32_t> asked;
  bool no_motion = false;
  bool focused = true;
  auto draw = in_window([&] {
    take_requested_repaint();
    focus_live_action_frame("Reading the parser\u2026", no_motion, focused);
    asked = take_requested_repaint();
  });
  driver.frame(draw);
  EXPECT_EQ(asked, 16u);
  driver.frames(80, draw);  // 21 characters take 1.155 s
  EXPECT_EQ(asked, 50u);
  // An unfocused window repaints the finished line more slowly.
  focused = false;
  driver.frame(draw);
  EXPECT_EQ(asked, 125u);
  focused = true;
  no_motion = true;
  driver.frame(draw);
  EXPECT_FALSE(asked.has_value());
}

TEST(MarkdownTables, LayoutFollowsTheMeasure) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  MarkdownState markdown;
  const std::string wide =
      "| a | b | c |\n|---|---|---|\n| " + std::string(60, 'x') + " | " + std::string(60, 'y') + " | z |\n";
  auto draw = in_window([&] { show_markdown_body(markdown, wide, 7, nullptr); }, 500);
  driver.frame(draw);
  // The wide table scrolls inside a child area of its own.
  bool child = false;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (std::string(w->Name).find("hscroll") != std::string::npos && w->Active) child = true;
  }
  EXPECT_TRUE(child);

  // Narrow columns stack each row as a card under plain header labels; two
  // short columns sit in a grid under header cells drawn as inline markdown.
  // Neither scrolls.
  const auto draw_table = [&](const std::string& table) {
    driver.frame(in_window([&] { show_markdown_body(markdown, table, 8, nullptr); }, 500));
    for (ImGuiWindow* w : GImGui->Windows) {
      if (std::string(w->Name).find("hscroll") != std::string::npos && w->Active) ADD_FAILURE() << table;
    }
  };
  const std::string narrow =
      "| [h](x:h) | hB | hC | hD | hE |\n|---|---|---|---|---|\n| "
      "[c](x:c) | 2 | 3 | 4 | 5 |\n| 6 | 7 | 8 | 9 | 10 |\n";
  EXPECT_EQ(measure_table({"hA", "hB", "hC", "hD", "hE"}, {{"1"}}, 460).layout, TableLayout::Stacked);
  draw_table(narrow);
  EXPECT_TRUE(driver.find("x:c").has_value());
  EXPECT_FALSE(driver.find("x:h").has_value());
  const std::string grid = "| [h](x:h) | hB |\n|---|---|\n| [c](x:c) | 2 |\n";
  EXPECT_EQ(measure_table({"hA", "hB"}, {{"1", "2"}}, 460).layout, TableLayout::Grid);
  draw_table(grid);
  EXPECT_TRUE(driver.find("x:c").has_value());
  EXPECT_TRUE(driver.find("x:h").has_value());
}

TEST(CardText, LongTextCardCutsAtFortyLines) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  std::string text;
  for (int i = 0; i < 41; ++i) text += "line " + std::to_string(i) + "\r\n";
  ImVec2 after40;
  ImVec2 after41;
  const std::string forty = text.substr(0, text.find("line 40"));
  driver.frame(in_window([&] {
    show_long_text_card(forty);
    after40 = ImGui::GetCursorScreenPos();
  }));
  driver.frame(in_window([&] {
    show_long_text_card(text);
    after41 = ImGui::GetCursorScreenPos();
  }));
  // 41 lines show 40 and the more-count line instead of the 41st.
  EXPECT_GT(after41.y, after40.y);
  EXPECT_EQ(result_lines("a\r\nb\n").size(), 2u);
  EXPECT_EQ(result_lines("a\r\nb\n")[0], "a");
  float before = 0;
  float after = 0;
  driver.frame(in_window([&] {
    before = ImGui::GetCursorScreenPos().y;
    show_more_count(0, "files");
    after = ImGui::GetCursorScreenPos().y;
  }));
  EXPECT_EQ(before, after);
}

TEST(CardText, CopyableCellCopiesTheWholeValue) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  const std::string value = "sha256:" + std::string(200, 'f');
  auto draw = in_window([&] { show_copyable_cell(300, "Digest", value); });
  driver.frame(draw);
  ASSERT_TRUE(driver.click("Copy value", draw));
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), value);
}

TEST(MarkdownCache, FileIndexGenerationRefreshesTheRewrite) {
  MarkdownState state;
  FileNameIndex index = {{"main.rs", "src/a/main.rs"}};
  const auto first = prepared_markdown(state, "see `main.rs`", &index);
  EXPECT_EQ(first, prepared_markdown(state, "see `main.rs`", &index));
  index["main.rs"] = "src/b/main.rs";
  ++state.file_index_generation;
  const auto second = prepared_markdown(state, "see `main.rs`", &index);
  ASSERT_NE(first, second);
  EXPECT_EQ(second->hook_targets, (std::vector<std::string>{"mossvane-file:src/b/main.rs"}));
}

// Fonts rebuilt at another size keep their pointers; cached runs must still
// see the change.
TEST(MarkdownCache, AFontSizeChangeIsAStyleChange) {
  const TranscriptTheme theme = transcript_theme(builtin_themes().front());
  ImFont font;
  font.FontSize = 13;
  set_transcript_style(theme, TranscriptFonts{&font, &font, &font, &font});
  const std::uint64_t before = style_generation();
  set_transcript_style(theme, TranscriptFonts{&font, &font, &font, &font});
  EXPECT_EQ(style_generation(), before);
  font.FontSize = 16;
  set_transcript_style(theme, TranscriptFonts{&font, &font, &font, &font});
  EXPECT_NE(style_generation(), before);
  set_transcript_style(theme, TranscriptFonts{});
}

// The body text's font and size key the caches; pushing one is no style
// change, so bodies drawn in two text settings never make each other stale.
TEST(MarkdownCache, BodyTextKeysTheCachesWithoutAStyleChange) {
  ImFont a;
  a.FontSize = 13;
  ImFont b;
  b.FontSize = 13;
  const std::uint64_t generation = style_generation();
  const auto key_in = [](ImFont* font, float size) {
    push_body_text(font, size);
    const std::uint64_t key = text_style_key();
    pop_body_text();
    return key;
  };
  const std::uint64_t key_a = key_in(&a, 13);
  const std::uint64_t key_b = key_in(&b, 13);
  EXPECT_NE(key_a, key_b);
  EXPECT_NE(key_in(&a, 16), key_a);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(key_in(&a, 13), key_a);
    EXPECT_EQ(key_in(&b, 13), key_b);
  }
  EXPECT_EQ(style_generation(), generation);
}

// One text drawn every frame in two chat font settings is parsed once for
// each, not once a frame.
TEST(MarkdownCache, ABodyInTwoTextSettingsIsParsedOncePerSetting) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  MarkdownState state;
  const std::string text = "Some **bold** words and `code`.";
  const auto draw = in_window([&] {
    for (const float size : {13.0f, 16.0f}) {
      push_body_text(driver.fonts().text, size);
      show_markdown_chunk(state, text);
      pop_body_text();
    }
  });
  driver.frames(5, draw);
  EXPECT_EQ(state.trees.size(), 2u);
}

TEST(MarkdownCache, AnotherIndexObjectIsAnotherRewrite) {
  MarkdownState state;
  const FileNameIndex a = {{"main.rs", "src/a/main.rs"}};
  const FileNameIndex b = {{"main.rs", "src/b/main.rs"}};
  EXPECT_EQ(prepared_markdown(state, "see `main.rs`", &a)->hook_targets,
            (std::vector<std::string>{"mossvane-file:src/a/main.rs"}));
  EXPECT_EQ(prepared_markdown(state, "see `main.rs`", &b)->hook_targets,
            (std::vector<std::string>{"mossvane-file:src/b/main.rs"}));
  EXPECT_TRUE(prepared_markdown(state, "see `main.rs`", nullptr)->hook_targets.empty());
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

bool list_has_colour(const ImDrawList& list, Rgba colour) {
  const ImU32 c = im_colour(colour);
  for (const ImDrawVert& v : list.VtxBuffer) {
    if (v.col == c) return true;
  }
  return false;
}

TEST(PanelRows, SkillGainAndMemoryCreditRowsPaintTheirColours) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  const Rgba accent = rgb(242, 193, 78);
  const Rgba violet = rgb(157, 140, 255);
  XpAward award;
  award.slug = std::string(40, 's');
  award.gained = 120;
  award.leveled_up = true;
  award.old_level = 2;
  award.new_level = 3;
  MemoryCreditView credit{"mem-0123456789ab", "lesson", "Always run the parser tests", 1, 1, 0.5f};
  ImDrawList* list = nullptr;
  float top = 0;
  float bottom = 0;
  driver.frame(in_window([&] {
    top = ImGui::GetCursorScreenPos().y;
    show_skill_gain_row(award, accent);
    show_memory_credit_header(violet, credit);
    show_memory_credit_stats(credit);
    bottom = ImGui::GetCursorScreenPos().y;
    list = ImGui::GetWindowDrawList();
  }));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list_has_colour(*list, accent));  // caret and "+120 XP"
  EXPECT_TRUE(list_has_colour(*list, violet));  // sparkle and "+1 outcome"
  EXPECT_GT(bottom - top, 3 * small_size());
}

TEST(AppFonts, TextFontsCoverPunctuationAndTheItalicFaceIsItsOwn) {
  AppFonts fonts = build_app_fonts();
  ASSERT_NE(fonts.italic, nullptr);
  EXPECT_NE(fonts.italic, fonts.text);
  EXPECT_NE(fonts.text->FindGlyphNoFallback(0x2026), nullptr);
  EXPECT_NE(fonts.mono->FindGlyphNoFallback(0x2014), nullptr);
  EXPECT_NE(fonts.italic->FindGlyphNoFallback('a'), nullptr);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(MarkdownCache, AThemeChangeRepaintsCachedProseInTheNewColours) {
  ViewDriver driver;
  StyleReset reset;
  const TranscriptTheme first = transcript_theme(builtin_themes().front());
  std::optional<ThemeSpec> other = builtin_themes().front();
  other->hyperlink = "#ff8800";
  ASSERT_TRUE(other.has_value());
  MarkdownState markdown;
  ImDrawList* list = nullptr;
  auto draw = in_window([&] {
    show_markdown_body(markdown, "Read [the docs](https://example.org/docs) first.", 3, nullptr);
    list = ImGui::GetWindowDrawList();
  });
  install_style(driver);
  driver.frame(draw);
  EXPECT_TRUE(list_has_colour(*list, first.hyperlink));
  set_transcript_style(transcript_theme(*other), TranscriptFonts{driver.fonts().text, driver.fonts().italic,
                                                                 driver.fonts().mono, driver.fonts().matrix});
  driver.frame(draw);
  EXPECT_TRUE(list_has_colour(*list, transcript_theme(*other).hyperlink));
  install_style(driver);
}

// The output block wraps a long unbroken token inside a narrow card and
// paints the strong style when asked.
TEST(CardText, OutputBlockWrapsLongTokensAndHonoursStrong) {
  ViewDriver driver;
  StyleReset reset;
  install_style(driver);
  const std::string token(120, 'a');
  const Rgba given = rgb(12, 200, 34);
  Rect r{};
  bool painted_given = false;
  bool painted_strong = false;
  const auto draw = [&](bool strong) {
    driver.frame(in_window(
        [&] {
          r = Rect{};
          show_output_block(token, given, strong);
          r = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
          painted_given = list_has_colour(*ImGui::GetWindowDrawList(), given);
          painted_strong = list_has_colour(*ImGui::GetWindowDrawList(), tt().strong_text);
        },
        200));
  };
  draw(false);
  EXPECT_GT(r.y1 - r.y0, 2 * small_size());
  EXPECT_LE(r.x1 - r.x0, 200.0f);
  EXPECT_TRUE(painted_given);
  EXPECT_FALSE(painted_strong);
  draw(true);
  EXPECT_TRUE(painted_strong);
}

}  // namespace
}  // namespace mossvane

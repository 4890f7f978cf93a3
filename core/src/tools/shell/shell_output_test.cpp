/*
 * Checks the capture, decoding and digest code at its limits. The stream tests feed pieces the way
 * a reader would, often 8192 bytes at a time, and compare the text with one built by hand. The
 * digest tests build logs just large enough to reach each branch: error blocks, a long log without
 * them, and a short log. Expected sizes are written as numbers, so a changed limit shows up here.
 */
#include "tools/shell/shell_output.hpp"

#include <string>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(PipeCapture, ExactlyAtTheLimitComesBackWhole) {
  PipeCapture c;
  const std::string all(50'000, 'a');
  // The fourth piece crosses the head limit: 24,576 bytes are already in, so 424 of its bytes fill
  // the head and 7,768 go to the tail.
  for (std::size_t i = 0; i < all.size(); i += 8192) c.add(std::string_view(all).substr(i, 8192));
  EXPECT_EQ(c.text(), all);
}

TEST(PipeCapture, OneByteOverKeepsHeadMarkerAndTail) {
  PipeCapture c;
  std::string all(25'000, 'h');
  // This single byte lies between a full head and a full tail, so it is the one reported as
  // omitted.
  all += 'x';
  all += std::string(25'000, 't');
  for (std::size_t i = 0; i < all.size(); i += 8192) c.add(std::string_view(all).substr(i, 8192));
  EXPECT_EQ(c.text(), std::string(25'000, 'h') +
                          "\n[… truncated 1 byte(s); showing first 25000 and last 25000 …]\n" +
                          std::string(25'000, 't'));
}

TEST(PipeCapture, LongLineAfterShortLinesKeepsBothEnds) {
  PipeCapture c;
  std::string lines;
  // Ten lines of 1,000 bytes each, so 15,000 bytes of head are left for the long line.
  for (int i = 0; i < 10; ++i) lines += std::string(999, 'a' + i) + "\n";
  c.add(lines);
  std::string big(100'000, 'z');
  big.back() = 'E';
  c.add(big);
  const std::string text = c.text();
  EXPECT_EQ(text.substr(0, 25'000), lines + std::string(15'000, 'z'));
  EXPECT_EQ(text.substr(text.size() - 25'000), std::string(24'999, 'z') + "E");
  // 110,000 bytes arrived and 25,000 are kept at each end, which leaves 60,000.
  EXPECT_NE(text.find("truncated 60000 byte(s)"), std::string::npos);
}

TEST(PipeCapture, CutCharactersAreLeftOutNotMangled) {
  PipeCapture c;
  // 24,999 ASCII bytes, then "é" (2 bytes) straddling the head boundary.
  std::string all(24'999, 'a');
  // C3 is the last byte to fit in the head. It is trimmed off again, which is why the head shown
  // is 24,999 bytes.
  all += "\xC3\xA9";
  all += std::string(60'000, 'b');
  c.add(all);
  const std::string text = c.text();
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(text.find("showing first 24999 and last 25000"), std::string::npos);
}

TEST(Utf8StreamDecoder, SplitCharacterStaysWhole) {
  const std::string euro = "\xE2\x82\xAC";
  Utf8StreamDecoder d;
  EXPECT_EQ(d.feed("a" + euro.substr(0, 1)), "a");
  // The held E2 and this byte still need a third one, so nothing comes out yet.
  EXPECT_EQ(d.feed(euro.substr(1, 1)), "");
  EXPECT_EQ(d.feed(euro.substr(2) + "b"), euro + "b");
  EXPECT_EQ(d.finish(), "");
}

TEST(Utf8StreamDecoder, InvalidBytesAndUnfinishedEndBecomeReplacements) {
  Utf8StreamDecoder d;
  EXPECT_EQ(d.feed("a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(d.feed("\xE2\x82"), "");
  EXPECT_EQ(d.finish(), "\xEF\xBF\xBD");
  // A byte that can never continue the character is not held back.
  EXPECT_EQ(d.feed("\xE0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(JobOutput, CapsOnceAndKeepsDraining) {
  JobOutput out;
  Utf8StreamDecoder d;
  const std::string piece(8192, 'x');
  // 24 pieces make 196,608 bytes, the 25th gives only its first 3,392, and the last 15 are
  // dropped.
  for (int i = 0; i < 40; ++i) out.append(d, piece);  // 327,680 bytes offered
  const std::string text = out.from(0);
  EXPECT_EQ(text, std::string(kJobOutputCap, 'x') + std::string(kOutputCappedMarker));
}

TEST(JobOutput, UnseenPiecesAreDisjoint) {
  JobOutput out;
  Utf8StreamDecoder d;
  out.append(d, "one\n");
  EXPECT_EQ(out.take_unseen(), "one\n");
  EXPECT_EQ(out.take_unseen(), "");
  out.append(d, "two\n");
  EXPECT_EQ(out.take_unseen(), "two\n");
  // tail_bytes ignores the mark, so text already taken is still there.
  EXPECT_EQ(out.tail_bytes(4), "two\n");
}

TEST(JobOutput, TailCutMovesToACharacterBoundary) {
  JobOutput out;
  Utf8StreamDecoder d;
  out.append(d,
             "\xE2\x82\xAC"
             "abc");
  // The text has 6 bytes, so the cut falls at offset 1, inside the euro sign, and moves on to
  // offset 3.
  EXPECT_EQ(out.tail_bytes(5), "abc");
}

TEST(LastLines, Table) {
  EXPECT_EQ(last_lines("a\nb\nc\n", 2), "b\nc");
  EXPECT_EQ(last_lines("", 3), "");
  EXPECT_EQ(last_lines("a\r\nb", 5), "a\nb");
  // The empty line in the middle counts as a line; the final line feed does not start another.
  EXPECT_EQ(last_lines("a\n\nb\n", 2), "\nb");
}

TEST(IsCompilerErrorLine, Table) {
  EXPECT_TRUE(is_compiler_error_line("  error[E0308]: mismatched types"));
  EXPECT_FALSE(is_compiler_error_line("error: could not compile `x`"));
  EXPECT_FALSE(is_compiler_error_line("error: aborting due to 2 previous errors"));
  EXPECT_FALSE(is_compiler_error_line("warning: unused"));
}

TEST(DigestFailureOutput, TenErrorBlocks) {
  std::string log;
  for (int i = 0; i < 10; ++i) {
    log += "error[E" + std::to_string(i) + "]: bad\n";
    // Only the first block, 15 lines long, goes past the twelve-line limit; the others have 3
    // lines.
    for (int j = 0; j < (i == 0 ? 14 : 2); ++j) log += "  --> src/x.rs:" + std::to_string(j) + "\n";
  }
  log += "warning: something\n";
  log += "error: could not compile `app` due to 10 previous errors\n";
  const std::string d = digest_failure_output(log);
  std::string expected = "error[E0]: bad\n";
  // The error line takes one of the twelve places, which leaves eleven.
  for (int j = 0; j < 11; ++j) expected += "  --> src/x.rs:" + std::to_string(j) + "\n";
  expected += "   …\n";
  for (int i = 1; i < 8; ++i) {
    expected += "error[E" + std::to_string(i) + "]: bad\n  --> src/x.rs:0\n  --> src/x.rs:1\n";
  }
  expected += "\n(+2 more error(s) — fix the above root causes first, then re-check)\n";
  expected += "error: could not compile `app` due to 10 previous errors\n";
  EXPECT_EQ(d, expected);
}

TEST(DigestFailureOutput, LongLogWithoutErrorBlocks) {
  std::string log;
  // These lines begin with "error" but carry the excluded phrase, so none starts a block. 46 is
  // the smallest count that gets cut.
  for (int i = 0; i < 46; ++i) log += "error: could not compile line " + std::to_string(i) + "\n";
  const std::string d = digest_failure_output(log);
  std::string expected;
  for (int i = 0; i < 25; ++i)
    expected += (i ? "\n" : "") + std::string("error: could not compile line ") + std::to_string(i);
  expected += "\n  … (6 lines elided) …\n";
  for (int i = 31; i < 46; ++i)
    expected += (i > 31 ? "\n" : "") + std::string("error: could not compile line ") + std::to_string(i);
  EXPECT_EQ(d, expected);
}

TEST(DigestFailureOutput, ShortLogUnchangedAndTruncationLinesKept) {
  std::string log;
  for (int i = 0; i < 40; ++i) log += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(digest_failure_output(log), log);

  std::string with_marker;
  for (int i = 0; i < 30; ++i) with_marker += "line " + std::to_string(i) + "\n";
  with_marker += "[… truncated 9 byte(s); showing first 1 and last 1 …]\n";
  for (int i = 0; i < 30; ++i) with_marker += "tail " + std::to_string(i) + "\n";
  const std::string d = digest_failure_output(with_marker);
  EXPECT_NE(d.find("line 24\n[… truncated 9 byte(s)"), std::string::npos);
  EXPECT_NE(d.find("(21 lines elided)"), std::string::npos);
}

}  // namespace
}  // namespace mossvane

/*
 * Checks that SseReader turns a response body into the same events however the bytes are cut. Two
 * helpers do the feeding: one hands over the body in a single call, the other cuts it at given
 * offsets, and both end with finish(). A table of small bodies fixes what each stream form yields.
 * The later tests keep the reader in hand to look at its state, namely the retry time and the
 * failure text. The random test takes the single-call result as its reference for every split.
 */
#include "net/sse_reader.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

std::vector<SseEvent> read_all(std::string_view body) {
  SseReader reader;
  std::vector<SseEvent> events = reader.feed(body);
  reader.finish();
  return events;
}

// The cuts are byte offsets from the start of the body, in rising order and no larger than its
// size. A falling pair would wrap `cut - start` to a huge length and feed bytes twice. Equal cuts
// are allowed and feed an empty piece.
std::vector<SseEvent> read_in_pieces(std::string_view body, const std::vector<std::size_t>& cuts) {
  SseReader reader;
  std::vector<SseEvent> events;
  std::size_t start = 0;
  for (const std::size_t cut : cuts) {
    reader.feed(body.substr(start, cut - start), [&](SseEvent&& e) { events.push_back(std::move(e)); });
    start = cut;
  }
  // The tail after the last cut, which is the whole body when there are no cuts and empty when the
  // last cut is the body's size.
  reader.feed(body.substr(start), [&](SseEvent&& e) { events.push_back(std::move(e)); });
  reader.finish();
  return events;
}

// `events` is the full expected list in order, each event written as type, data, id. The
// comparison is of whole lists, so an extra event fails a case as much as a missing one.
struct Case {
  const char* name;
  std::string body;
  std::vector<SseEvent> events;
};

class SseReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(SseReaderCases, ReadsEvents) {
  const Case& c = GetParam();
  EXPECT_EQ(read_all(c.body), c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SseReaderCases,
    ::testing::Values(
        Case{"lf", "data: a\n\ndata: b\n\n", {{"message", "a", ""}, {"message", "b", ""}}},
        Case{"crlf", "data: a\r\n\r\nevent: x\r\ndata: b\r\n\r\n", {{"message", "a", ""}, {"x", "b", ""}}},
        Case{"cr", "data: a\r\rdata: b\r\r", {{"message", "a", ""}, {"message", "b", ""}}},
        Case{"mixed endings", "data: a\r\ndata: b\rdata: c\n\r\n", {{"message", "a\nb\nc", ""}}},
        Case{"multi-line data",
             "data: one\ndata:two\ndata:  three\n\n",
             {{"message", "one\ntwo\n three", ""}}},
        Case{"empty data line", "data\n\n", {{"message", "", ""}}},
        Case{"data with colons", "data: {\"a\":\"b:c\"}\n\n", {{"message", "{\"a\":\"b:c\"}", ""}}},
        Case{"comments skipped", ": keep-alive\ndata: x\n: another\n\n", {{"message", "x", ""}}},
        Case{"comment-only block dispatches nothing", ": ping\n\n", {}},
        Case{"type without data dispatches nothing", "event: lonely\n\ndata: x\n\n", {{"message", "x", ""}}},
        Case{"type resets after dispatch",
             "event: a\ndata: 1\n\ndata: 2\n\n",
             {{"a", "1", ""}, {"message", "2", ""}}},
        Case{"empty event field means message", "event:\ndata: x\n\n", {{"message", "x", ""}}},
        Case{"id persists", "id: 7\ndata: a\n\ndata: b\n\n", {{"message", "a", "7"}, {"message", "b", "7"}}},
        Case{"unknown fields ignored", "foo: bar\nretry: x\ndata: a\n\n", {{"message", "a", ""}}},
        Case{"leading BOM dropped",
             "\xEF\xBB\xBF"
             "data: a\n\n",
             {{"message", "a", ""}}},
        Case{"unterminated last event dropped", "data: a\n\ndata: b\n", {{"message", "a", ""}}},
        Case{"unterminated last line dropped", "data: a\n\ndata: b", {{"message", "a", ""}}},
        Case{"only one space stripped", "data:   x\n\n", {{"message", "  x", ""}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so
        // "multi-line data" becomes "multi_line_data". Names must still differ after this. The
        // cast is needed because isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(SseReader, RetryFieldIsKept) {
  SseReader reader;
  reader.feed("retry: 1500\n\n");
  EXPECT_EQ(reader.retry_ms(), 1500u);
  // A value that is not all digits leaves the earlier 1500 in place; it neither clears it nor
  // counts as 15.
  reader.feed("retry: 15x\n\n");
  EXPECT_EQ(reader.retry_ms(), 1500u);
}

TEST(SseReader, CrlfSplitBetweenPiecesCountsOnce) {
  // "\r" ends one piece and "\n" starts the next: one line end, not two
  // (two would dispatch an event in the middle of the data).
  EXPECT_EQ(read_in_pieces("data: a\r\ndata: b\r\n\r\n", {8}),
            (std::vector<SseEvent>{{"message", "a\nb", ""}}));
  // The pieces are "data: a\r", "\n", "\r" and "\n", so both line ends are split.
  EXPECT_EQ(read_in_pieces("data: a\r\n\r\n", {8, 9, 10}), (std::vector<SseEvent>{{"message", "a", ""}}));
}

TEST(SseReader, BomSplitAcrossPieces) {
  // The literal is broken after the mark because the "da" of "data" would otherwise be read as
  // more hex digits of "\xBF".
  EXPECT_EQ(read_in_pieces("\xEF\xBB\xBF"
                           "data: a\n\n",
                           {1, 2}),
            (std::vector<SseEvent>{{"message", "a", ""}}));
}

// Whatever the network does to the body, the events are the same.
TEST(SseReader, RandomSplitsGiveTheSameEvents) {
  std::string body = "\xEF\xBB\xBF";
  const char* endings[] = {"\n", "\r\n", "\r"};
  // A fixed seed gives the same body and the same cuts on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(20240611);
  // Each turn writes one event. Turn 0 has a comment, a type and two data lines, while turn 1 has
  // a single data line. A block uses one line ending throughout and the next starts with text, so
  // a lone "\r" is never followed by "\n" by chance.
  for (int i = 0; i < 200; ++i) {
    const char* eol = endings[rng() % 3];
    if (i % 7 == 0) body += std::string(": comment ") + std::to_string(i) + eol;
    if (i % 3 == 0) body += std::string("event: kind") + std::to_string(i % 5) + eol;
    body +=
        std::string("data: {\"n\":") + std::to_string(i) + ",\"s\":\"h\xC3\xA9llo \xF0\x9F\x98\x80\"}" + eol;
    if (i % 4 == 0) body += std::string("data: second line") + eol;
    body += eol;
  }
  const std::vector<SseEvent> whole = read_all(body);
  // Guards the reference itself: without it, two equally wrong lists would pass.
  ASSERT_EQ(whole.size(), 200u);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::size_t> cuts;
    const std::size_t count = 1 + rng() % 40;
    // Offsets run from 0 to the body's size inclusive and may repeat, so empty pieces are covered
    // too.
    for (std::size_t k = 0; k < count; ++k) cuts.push_back(rng() % (body.size() + 1));
    if (round % 10 == 0) {
      cuts.clear();  // one byte at a time
      for (std::size_t k = 1; k < body.size(); ++k) cuts.push_back(k);
    }
    // The random offsets come in no order, and read_in_pieces needs them rising.
    std::sort(cuts.begin(), cuts.end());
    ASSERT_EQ(read_in_pieces(body, cuts), whole) << "round " << round;
  }
}

// A line or an event past its limit fails the reader, whether it arrives in
// one piece or in many, and the reader lets go of what it held.
TEST(SseReader, LineAndEventLimitsFailTheStream) {
  struct Row {
    const char* name;
    std::string body;
    const char* failure;
  };
  const std::string big(kSseLineLimit + 1, 'x');
  // Two halves come to the event limit or one byte under it, and the third line of that row takes
  // the data past it. A half must itself fit the line limit, or the row would fail for its line
  // instead.
  const std::string half(kSseEventLimit / 2, 'y');
  const std::vector<Row> rows = {
      {"line without a newline", "data: " + big, "line"},
      {"long line ended later", "data: " + big + "\n\n", "line"},
      {"event of many lines", "data: " + half + "\ndata: " + half + "\ndata: z\n\n", "event"},
  };
  for (const Row& row : rows) {
    for (const std::size_t piece : {std::size_t{1} << 16, row.body.size()}) {
      SseReader reader;
      std::vector<SseEvent> events;
      for (std::size_t at = 0; at < row.body.size(); at += piece) {
        reader.feed(std::string_view(row.body).substr(at, piece),
                    [&](SseEvent&& e) { events.push_back(std::move(e)); });
      }
      // Bytes after the failure are ignored, even a complete event.
      reader.feed("data: late\n\n", [&](SseEvent&& e) { events.push_back(std::move(e)); });
      reader.finish();
      ASSERT_TRUE(reader.failure().has_value()) << row.name;
      // The failure text has to name the limit that was hit, which tells the two limits apart.
      EXPECT_NE(reader.failure()->find(row.failure), std::string::npos) << *reader.failure();
      EXPECT_TRUE(events.empty()) << row.name;
    }
  }
  // Just under both limits is an ordinary event.
  SseReader reader;
  // "data: " adds 6 bytes, so the line is kSseLineLimit - 1 bytes long.
  const std::string fits(kSseLineLimit - 7, 'q');
  const std::vector<SseEvent> events = reader.feed("data: " + fits + "\n\n");
  EXPECT_FALSE(reader.failure().has_value());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data.size(), fits.size());
}

}  // namespace
}  // namespace mossvane

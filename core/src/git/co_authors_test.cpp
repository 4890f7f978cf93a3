/*
 * Pins down which lines count as trailers and how they split, first line by line and then over a
 * whole message with both kinds of line end.
 */
#include "git/co_authors.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(CoAuthorTrailer, Lines) {
  struct Row {
    const char* line;
    std::optional<CoAuthor> author;
  };
  // The key is matched by exact case, so all-lower and all-upper spellings give nothing. A key
  // with nothing after it is still a trailer, with both fields empty.
  const std::vector<Row> rows = {
      {"Co-authored-by: Ada Lovelace <ada@example.com>", CoAuthor{"Ada Lovelace", "ada@example.com"}},
      {"  Co-Authored-By:   Bob  <bob@example.com>  ", CoAuthor{"Bob", "bob@example.com"}},
      {"Co-authored-by: Just A Name", CoAuthor{"Just A Name", ""}},
      {"Co-authored-by: Two <two@example.com>>", CoAuthor{"Two", "two@example.com"}},
      {"Co-authored-by: <only@example.com>", CoAuthor{"", "only@example.com"}},
      {"Co-authored-by:", CoAuthor{"", ""}},
      {"co-authored-by: lower <l@example.com>", std::nullopt},
      {"CO-AUTHORED-BY: upper", std::nullopt},
      {"Signed-off-by: Someone <s@example.com>", std::nullopt},
      {"Co-authored-by Missing Colon", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_co_author_trailer(row.line), row.author) << row.line;
}

TEST(CoAuthorTrailers, CrLfReadsLikeLf) {
  // The last line has a lower-case key and no line end: it is read but not accepted, which leaves
  // two authors.
  const std::string lf =
      "Fix parser\n\nBody text.\n\nCo-authored-by: A <a@x.org>\nCo-Authored-By: B\nco-authored-by: C "
      "<c@x.org>";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::vector<CoAuthor> expected = {{"A", "a@x.org"}, {"B", ""}};
  EXPECT_EQ(parse_co_author_trailers(lf), expected);
  EXPECT_EQ(parse_co_author_trailers(crlf), expected);
  EXPECT_TRUE(parse_co_author_trailers("").empty());
}

}  // namespace
}  // namespace mossvane

/*
 * Checks parse_pull_request on one answer full of edge cases, then on an empty text and on a title
 * alone.
 */
#include "tool_cards/pull_request_card.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(PullRequestCard, TitleAndFields) {
  // Blank lines and CRLF endings come before the title, and "12:30" and "no separator here" must
  // leave no field behind, hence the size of 3 below.
  const PullRequestFields pr = parse_pull_request(
      "\n  \r\n PR #12: Add export \r\n"
      "State: open\n"
      "\n"
      "Checks: build: passed, lint: failed\n"
      "12:30\n"
      "no separator here\n"
      "  Author :  sam  \n");
  EXPECT_EQ(pr.title, "PR #12: Add export");
  ASSERT_EQ(pr.fields.size(), 3u);
  EXPECT_EQ(pr.fields[0].key, "State");
  EXPECT_EQ(pr.fields[0].value, "open");
  EXPECT_EQ(pr.fields[1].key, "Checks");
  EXPECT_EQ(pr.fields[1].value, "build: passed, lint: failed");
  EXPECT_EQ(pr.fields[2].key, "Author");
  EXPECT_EQ(pr.fields[2].value, "sam");

  const PullRequestFields empty = parse_pull_request("");
  EXPECT_TRUE(empty.title.empty());
  EXPECT_TRUE(empty.fields.empty());
  // A first line of the form "key: value" is the title and not a field as well.
  EXPECT_TRUE(parse_pull_request("Only: a title").fields.empty());
}

}  // namespace
}  // namespace mossvane

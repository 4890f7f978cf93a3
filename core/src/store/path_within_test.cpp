/*
 * Checks path_is_within against a table of base and path pairs, covering trailing slashes, sibling
 * names that share a prefix, relative paths and dots.
 */
#include "store/path_within.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

struct WithinRow {
  const char* base;
  const char* path;
  bool within;
};

TEST(PathIsWithin, ComparesWholeComponents) {
  const WithinRow rows[] = {
      {"/w/a", "/w/a", true},
      {"/w/a", "/w/a/", true},
      {"/w/a/", "/w/a", true},
      {"/w/a", "/w/a/b/c", true},
      {"/w/a", "/w/ab", false},
      {"/w/ab", "/w/a", false},
      {"/w/a", "/w", false},
      {"/w/a", "/x/a", false},
      {"/w/a", "w/a", false},
      {"/", "/anything", true},
      {"rel", "rel/x", true},
      // Dots are text here, not navigation.
      {"/w/a", "/w/a/../b", true},
      {"/w/a", "/w/./a", false},
  };
  for (const auto& row : rows) {
    // Both strings become std::filesystem::path at the call. The streamed pair identifies the
    // failing row, since one loop runs the whole table.
    EXPECT_EQ(path_is_within(row.base, row.path), row.within) << row.base << " vs " << row.path;
  }
}

}  // namespace
}  // namespace mossvane

/*
 * Runs the shape check on texts that nest too deeply or are too large, and on ordinary ones.
 * Refused texts are not handed to toml++, whose recursion they could exhaust. Accepted texts are
 * parsed by it as well, which shows that they are real TOML and that the check and the library
 * agree on them.
 */
#include "base/toml_text.hpp"

#include <string>

#include <gtest/gtest.h>

// The library is built as a compiled toml++; match its configuration.
#define TOML_HEADER_ONLY 0
#define TOML_SHARED_LIB 1
#include <toml++/toml.h>

namespace mossvane {
namespace {

std::string repeated(std::string_view part, std::size_t n) {
  std::string out;
  out.reserve(part.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += part;
  return out;
}

TEST(TomlShape, RefusesWhatWouldOverflowTheLibrarysRecursion) {
  struct Row {
    const char* what;
    std::string text;
    // Only a part of the message has to match, so a row can name just the line.
    const char* error;
  };
  const Row refused[] = {
      {"a header of 50,000 dotted parts", "[package]\nname = \"x\"\n[a" + repeated(".a", 50'000) + "]\n",
       "TOML nests deeper than 64 levels at line 3"},
      {"an array-of-tables header", "[[a" + repeated(".b", 100) + "]]\n", "deeper than 64 levels at line 1"},
      {"a dotted key", "x" + repeated(".y", 70) + " = 1\n", "deeper than 64 levels at line 1"},
      {"nested arrays", "v = " + repeated("[", 50'000) + repeated("]", 50'000) + "\n", "at line 1"},
      {"nested inline tables", "v = " + repeated("{ a = ", 40'000) + "1" + repeated("}", 40'000) + "\n",
       "at line 1"},
      {"dotted keys inside inline tables",
       "v = { " + repeated("a.", 40) + "b = { " + repeated("c.", 40) + "d = 1 } }\n", "at line 1"},
      {"an unclosed array over many lines", "v = [\n" + repeated("[\n", 80), "at line 64"},
      {"a file too large", std::string(kTomlMaxBytes + 1, '#'), "TOML file is larger than 1048576 bytes"},
  };
  for (const Row& row : refused) {
    const Status shape = check_toml_shape(row.text);
    ASSERT_FALSE(shape) << row.what;
    EXPECT_NE(shape.error().text().find(row.error), std::string::npos)
        << row.what << ": " << shape.error().text();
  }
}

TEST(TomlShape, LetsOrdinaryFilesThroughToTheLibrary) {
  // The value of c ends in five quotes: three close the string and two belong to it. Taking the
  // extra two for a new string would throw off the rest of the scan.
  const char* accepted[] = {
      "[package]\nname = \"lantern\"\n[workspace]\nmembers = []\n",
      "[tool.poetry.group.dev.dependencies]\npytest = { version = \"^7\", extras = [\"x\"] }\n",
      // Brackets, dots and quotes inside strings and comments are text.
      "a = \"[[[[{{{{.....\"\nb = '[[[[....'\n# [[[[[[[[ ...........\n",
      "c = \"\"\"\n[[[[[[\n\"\"\"\"\"\nd = '''\n{{{{{\n'''\n\"quoted.key.with.dots\" = 1\n",
      "e = [[1, 2], [3, [4, [5]]]]\nf = { g = { h = { i = 1 } } }\n[[bin]]\nname = \"x\"\n",
      "[a.\"b.c\".d]\nx.y.z = 1.5e3\n",
  };
  for (const char* text : accepted) {
    const Status shape = check_toml_shape(text);
    EXPECT_TRUE(shape) << text << ": " << shape.error().text();
    EXPECT_NO_THROW((void)toml::parse(text)) << text;
  }
  // 64 levels is the most: as deep as allowed still parses.
  const std::string at_limit = "v = " + repeated("[", 63) + repeated("]", 63) + "\n";
  // The key v counts as one level, so 63 brackets make exactly 64.
  EXPECT_TRUE(check_toml_shape(at_limit));
  EXPECT_NO_THROW((void)toml::parse(at_limit));
}

}  // namespace
}  // namespace mossvane

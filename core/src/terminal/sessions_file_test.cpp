/*
 * Pins the exact text the writer produces, which texts the parser accepts or rejects, and where
 * the file lies in a workspace. Only the pure functions are called, so no test touches the disk.
 * The written layout is compared character by character, then read back to show that both
 * directions agree.
 */
#include "terminal/sessions_file.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(TerminalSessionsFile, WrittenLayout) {
  TerminalSessionsDoc doc;
  doc.active_id = 2;
  // The quotes inside the second name make the writer escape them.
  doc.sessions = {{1, "Terminal", false, "bash"}, {2, "build \"x\"", true, "zsh"}};
  EXPECT_EQ(
      serialize_terminal_sessions(doc),
      "{\n  \"active_id\": 2,\n  \"sessions\": [\n    {\n      \"id\": 1,\n      \"name\": \"Terminal\",\n"
      "      \"custom_name\": false,\n      \"profile\": \"bash\"\n    },\n    {\n      \"id\": 2,\n"
      "      \"name\": \"build \\\"x\\\"\",\n      \"custom_name\": true,\n      \"profile\": \"zsh\"\n    "
      "}\n  ]\n}");
  // An absent active tab is written as null rather than left out, and an empty list stays on one
  // line.
  EXPECT_EQ(serialize_terminal_sessions({}), "{\n  \"active_id\": null,\n  \"sessions\": []\n}");
  EXPECT_EQ(parse_terminal_sessions(serialize_terminal_sessions(doc)).value(), doc);
}

TEST(TerminalSessionsFile, Reading) {
  struct Case {
    const char* what;
    const char* text;
    // No value here means that the text must be rejected.
    std::optional<TerminalSessionsDoc> want;
  };
  // In the array form `[8,"u"]` stops after the name, so custom_name stays false and profile stays
  // "cmd". One element more than the four fields is an error.
  const Case cases[] = {
      {"defaults", R"({})", TerminalSessionsDoc{}},
      {"missing keys of an entry", R"({"sessions":[{"id":3,"name":"a"}]})",
       TerminalSessionsDoc{std::nullopt, {{3, "a", false, "cmd"}}}},
      {"unknown keys are skipped", R"({"x":1,"sessions":[{"id":3,"name":"a","y":[1]}]})",
       TerminalSessionsDoc{std::nullopt, {{3, "a", false, "cmd"}}}},
      {"array forms", R"([7,[[7,"t",true,"zsh"],[8,"u"]]])",
       TerminalSessionsDoc{7, {{7, "t", true, "zsh"}, {8, "u", false, "cmd"}}}},
      {"a second sessions key", R"({"sessions":[],"sessions":[]})", std::nullopt},
      {"a duplicate key in an entry", R"({"sessions":[{"id":1,"id":2,"name":"a"}]})", std::nullopt},
      {"a missing name", R"({"sessions":[{"id":1}]})", std::nullopt},
      {"a negative id", R"({"sessions":[{"id":-1,"name":"a"}]})", std::nullopt},
      {"a wrong type", R"({"active_id":"1"})", std::nullopt},
      {"trailing text", R"({} x)", std::nullopt},
      {"truncated", R"({"sessions":[)", std::nullopt},
      {"too many array elements", R"({"sessions":[[1,"a",false,"sh",5]]})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_terminal_sessions(c.text);
    if (c.want) {
      // ASSERT rather than EXPECT, because the next line dereferences the result.
      ASSERT_TRUE(got) << c.what << ": " << got.error().text();
      EXPECT_EQ(*got, *c.want) << c.what;
    } else {
      EXPECT_FALSE(got) << c.what;
    }
  }
}

TEST(TerminalSessionsFile, Path) {
  EXPECT_EQ(terminal_sessions_path("/w"), std::filesystem::path("/w/.mossvane/terminal-sessions.json"));
}

}  // namespace
}  // namespace mossvane

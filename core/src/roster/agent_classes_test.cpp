/*
 * Pins down how stored agent class settings are read, merged with the built-in ones, written back
 * and turned into answers about what a class may do. Each case works in its own temporary folder,
 * writes the settings text there if it needs one, calls the public functions and compares the
 * outcome with built-in configurations or exact file bytes. The `member` helper builds the JSON
 * pieces, so a case differs from a valid file by one detail. The last table checks the pure
 * posture rule without touching a file.
 */
#include "roster/agent_classes.hpp"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::file_contents;
using testing::write_file_contents;

// Gives one `"slug": {...}` member without outer braces, so callers can join several with commas.
// `color` is a whole JSON fragment including its trailing comma: passing "" drops the key and
// still leaves valid JSON. `sigil` is pasted in unescaped, so any JSON escapes in it are decoded
// by the reader.
std::string member(const std::string& slug, const std::string& posture, const std::string& sigil = "*",
                   const std::string& color = R"("color": "#010203", )") {
  return "\"" + slug + R"(": {"slug": ")" + slug + R"(", "displayName": "D )" + slug +
         R"(", "defaultExpertise": "E", )" + color + R"("sigil": ")" + sigil + R"(", "toolPosture": ")" +
         posture + "\"}";
}

TEST(AgentClasses, BuiltInsWithoutAFile) {
  TempDir dir;
  auto classes = load_agent_classes(dir.path());
  // The order matters: the loop below compares by index, so both lists must follow
  // `kAgentClasses`, which is also the order of the loaded array.
  const std::vector<std::string> slugs = {"architect", "engineer", "scribe", "auditor", "scout"};
  const std::vector<ToolPosture> postures = {ToolPosture::Full, ToolPosture::Full, ToolPosture::DocsOnly,
                                             ToolPosture::ReadOnly, ToolPosture::ReadWeb};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(classes[k].slug, slugs[k]);
    EXPECT_EQ(classes[k].display_name, slugs[k]);
    EXPECT_EQ(classes[k].tool_posture, postures[k]);
    EXPECT_EQ(classes[k], builtin_agent_class_config(kAgentClasses[k]));
  }
  EXPECT_EQ(effective_tool_posture(dir.path(), AgentClass::Scribe, std::nullopt), ToolPosture::DocsOnly);
  EXPECT_EQ(effective_tool_posture(dir.path(), AgentClass::Scout, std::nullopt), ToolPosture::ReadWeb);
}

TEST(AgentClasses, StoredPostureHoldsAndBlankTextsFallBack) {
  TempDir dir;
  // The doubled backslash puts the two characters `\t` in the file, so the sigil decodes to space,
  // tab, space: a blank text, not an empty one. "wizard" is no class slug, and its odd content
  // must not cost the file its valid scout member.
  write_file_contents(
      agent_classes_file_path(dir.path()),
      "{\"classes\": {" + member("scout", "full", " \\t ") + ", \"wizard\": {\"anything\": 1}}}");
  auto scout = find_agent_class_config(dir.path(), AgentClass::Scout);
  EXPECT_EQ(scout.tool_posture, ToolPosture::Full);
  // Only the blank sigil takes the built-in value; the colour and name stored beside it are kept.
  EXPECT_EQ(scout.sigil, "\u27B3");
  EXPECT_EQ(scout.color, "#010203");
  EXPECT_EQ(scout.display_name, "D scout");
  EXPECT_EQ(effective_tool_posture(dir.path(), AgentClass::Scout, std::nullopt), ToolPosture::Full);
  EXPECT_TRUE(can_edit_and_run_shell(dir.path(), AgentClass::Scout, std::nullopt));
  // Other classes stay built-in.
  EXPECT_EQ(find_agent_class_config(dir.path(), AgentClass::Auditor),
            builtin_agent_class_config(AgentClass::Auditor));
}

TEST(AgentClasses, OneDefectiveMemberDiscardsTheWholeFile) {
  // Every text holds a sound scout member with posture "full", so a reader that skipped only the
  // bad part would be caught. The defects are a missing key, an unknown posture, a repeated
  // member, text after the document, and a name/value pair inside an array.
  const std::vector<std::string> bad = {
      // auditor lacks "color"
      "{\"classes\": {" + member("scout", "full") + ", " + member("auditor", "full", "*", "") + "}}",
      "{\"classes\": {" + member("scout", "full") + ", " + member("auditor", "root") + "}}",
      "{\"classes\": {" + member("scout", "full") + ", " + member("scout", "full") + "}}",
      "{\"classes\": {" + member("scout", "full") + "}} trailing",
      "{\"classes\": [" + member("scout", "full") + "]}",
  };
  for (const std::string& text : bad) {
    // A fresh folder for each text keeps the ".bad" file of one round out of the next.
    TempDir dir;
    write_file_contents(agent_classes_file_path(dir.path()), text);
    // ReadWeb is scout's built-in posture; Full here would mean the sound member had survived the
    // defect.
    EXPECT_EQ(effective_tool_posture(dir.path(), AgentClass::Scout, std::nullopt), ToolPosture::ReadWeb)
        << text;
    auto classes = load_agent_classes(dir.path());
    for (std::size_t k = 0; k < 5; ++k)
      EXPECT_EQ(classes[k], builtin_agent_class_config(kAgentClasses[k])) << text;
    // A save that does not mean to replace everything leaves the file alone.
    EXPECT_FALSE(save_agent_classes(dir.path(), {}).has_value());
    // The refused save must leave the bytes as they were, since the reset below is expected to
    // preserve exactly this text.
    EXPECT_EQ(file_contents(agent_classes_file_path(dir.path())), text);
    // The reset keeps it as ".bad".
    ASSERT_TRUE(reset_agent_classes(dir.path()).has_value());
    EXPECT_EQ(file_contents(agent_classes_file_path(dir.path()).string() + ".bad"), text);
  }
}

TEST(AgentClasses, TheMemberNameDecidesTheClass) {
  TempDir dir;
  std::string text = "{\"classes\": {" + member("scout", "read-only") + "}}";
  // 15 is the length of `"slug": "scout"`. Searching for the key together with its value skips the
  // member name, which comes first, so the result is a member named "scout" whose inner slug says
  // "engineer".
  text.replace(text.find("\"slug\": \"scout\""), 15, "\"slug\": \"engineer\"");
  write_file_contents(agent_classes_file_path(dir.path()), text);
  auto scout = find_agent_class_config(dir.path(), AgentClass::Scout);
  EXPECT_EQ(scout.slug, "scout");
  EXPECT_EQ(scout.tool_posture, ToolPosture::ReadOnly);
  // The inner slug must not carry the read-only posture over to engineer.
  EXPECT_EQ(find_agent_class_config(dir.path(), AgentClass::Engineer),
            builtin_agent_class_config(AgentClass::Engineer));
}

// Compared byte for byte: members sorted by slug rather than in `kAgentClasses` order, two-space
// indents, sigils as plain UTF-8 and a final line feed, which comes from closing the raw string on
// its own line.
constexpr const char* kSavedClasses = R"({
  "schemaVersion": 1,
  "classes": {
    "architect": {
      "slug": "architect",
      "displayName": "architect",
      "defaultExpertise": "system design, architecture, tradeoffs, planning, decomposing work into steps",
      "color": "#9d8cff",
      "sigil": "◈",
      "toolPosture": "full"
    },
    "auditor": {
      "slug": "auditor",
      "displayName": "auditor",
      "defaultExpertise": "code review, finding bugs, security analysis, correctness and edge cases",
      "color": "#39d98a",
      "sigil": "✓",
      "toolPosture": "read-only"
    },
    "engineer": {
      "slug": "engineer",
      "displayName": "Builder",
      "defaultExpertise": "writing and refactoring code, implementing features, fixing bugs",
      "color": "#5ad1e6",
      "sigil": "⚙",
      "toolPosture": "docs-only"
    },
    "scout": {
      "slug": "scout",
      "displayName": "scout",
      "defaultExpertise": "exploring the codebase, research, finding things, investigating how code works",
      "color": "#e06ad1",
      "sigil": "➳",
      "toolPosture": "read-web"
    },
    "scribe": {
      "slug": "scribe",
      "displayName": "scribe",
      "defaultExpertise": "documentation, changelogs, release notes, writing artifacts and guides",
      "color": "#ffb454",
      "sigil": "✎",
      "toolPosture": "docs-only"
    }
  }
}
)";

TEST(AgentClasses, SavingOneClassWritesAllFiveInSlugOrder) {
  TempDir dir;
  AgentClassConfig engineer = builtin_agent_class_config(AgentClass::Engineer);
  // The golden text shows what becomes of these edits: the name is trimmed to "Builder", and the
  // blank colour becomes the built-in "#5ad1e6".
  engineer.display_name = "  Builder ";
  engineer.color = " ";
  engineer.tool_posture = ToolPosture::DocsOnly;
  // Placed after `engineer` in the list, so if slugs were matched without regard to case its
  // ReadWeb would replace the "docs-only" in the golden text.
  AgentClassConfig stray = engineer;
  stray.slug = "Engineer";  // not a class slug: ignored
  stray.tool_posture = ToolPosture::ReadWeb;
  ASSERT_TRUE(save_agent_classes(dir.path(), {engineer, stray}).has_value());
  EXPECT_EQ(file_contents(agent_classes_file_path(dir.path())), kSavedClasses);

  // The golden file reads back and writes the same bytes.
  auto loaded = load_agent_classes(dir.path());
  // Index 1 is engineer because loading uses the `kAgentClasses` order; in the file engineer comes
  // third.
  EXPECT_EQ(loaded[1].display_name, "Builder");
  // With the old file gone, the second save can take its values only from what was loaded.
  fs::remove(agent_classes_file_path(dir.path()));
  ASSERT_TRUE(save_agent_classes(dir.path(), std::vector<AgentClassConfig>(loaded.begin(), loaded.end()))
                  .has_value());
  EXPECT_EQ(file_contents(agent_classes_file_path(dir.path())), kSavedClasses);
}

TEST(AgentClasses, AnOverrideWinsWithoutReadingTheFile) {
  TempDir dir;
  write_file_contents(agent_classes_file_path(dir.path()),
                      "{\"classes\": {" + member("scout", "read-only") + "}}");
  EXPECT_EQ(effective_tool_posture(dir.path(), AgentClass::Scout, ToolPosture::Full), ToolPosture::Full);
  EXPECT_TRUE(can_edit_and_run_shell(dir.path(), AgentClass::Scout, ToolPosture::Full));
  // The same class without an override falls back to the stored "read-only".
  EXPECT_FALSE(can_edit_and_run_shell(dir.path(), AgentClass::Scout, std::nullopt));
  // An override can also take rights away: architect is not in this file, and its built-in posture
  // is Full, as the next check shows.
  EXPECT_FALSE(can_edit_and_run_shell(dir.path(), AgentClass::Architect, ToolPosture::DocsOnly));
  EXPECT_TRUE(can_edit_and_run_shell(dir.path(), AgentClass::Architect, std::nullopt));
}

// Expected answers for one posture, one per combination of needs. The case that needs neither is
// true for every posture, so the loop checks it directly and it has no column.
struct PostureRow {
  ToolPosture posture;
  bool shell_only;  // needs shell, not edit
  bool edit_only;   // needs edit, not shell
  bool both;
};

TEST(AgentClasses, PostureAllowsBashOrEditTable) {
  // In the DocsOnly row editing alone passes but both together fail: every need must be granted,
  // not just one of them.
  const std::vector<PostureRow> rows = {
      {ToolPosture::Full, true, true, true},
      {ToolPosture::DocsOnly, false, true, false},
      {ToolPosture::ReadOnly, false, false, false},
      {ToolPosture::ReadWeb, false, false, false},
  };
  for (const PostureRow& row : rows) {
    // Adds the posture's name to any failure in this round, since the checks themselves show only
    // true or false.
    SCOPED_TRACE(std::string(to_string(row.posture)));
    EXPECT_TRUE(posture_allows_bash_or_edit(false, false, row.posture));
    EXPECT_EQ(posture_allows_bash_or_edit(true, false, row.posture), row.shell_only);
    EXPECT_EQ(posture_allows_bash_or_edit(false, true, row.posture), row.edit_only);
    EXPECT_EQ(posture_allows_bash_or_edit(true, true, row.posture), row.both);
  }
}

}  // namespace
}  // namespace mossvane

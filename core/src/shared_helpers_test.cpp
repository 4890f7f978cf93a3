/*
 * Checks the shared helpers against small tables and literal inputs, mostly at the edges: unit
 * boundaries, blank text, near-miss prefixes, wrong letter case and malformed bytes. The path
 * comparison works on real files in a temporary directory, and the snapshot test runs a writer
 * thread against a reader. The tests share no state, so their order does not matter. Table-driven
 * ones stream the input into the expectation, so a failure names its row. The last test covers the
 * achievement metric lookup, which is declared in a different header from the helpers.
 */
#include "shared_helpers.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "brain/achievements.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(FormatByteSize, UnitsAndBoundaries) {
  struct Row {
    std::uint64_t bytes;
    const char* text;
  };
  // Neighbouring counts pin the unit switch: 1023 stays in bytes and 1024 becomes 1.00 KB.
  // UINT64_MAX rounds to 2^64 as a double, and divided by 2^30 that is 2^34, or 17179869184.
  const Row rows[] = {
      {0, "0 B"},
      {1, "1.00 B"},
      {512, "512.00 B"},
      {1023, "1023.00 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1572864, "1.50 MB"},
      {1048575, "1024.00 KB"},  // rounds up in the lower unit, never switches
      {1073741824, "1.00 GB"},
      {5ull << 40, "5120.00 GB"},  // terabytes stay in GB
      {UINT64_MAX, "17179869184.00 GB"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_byte_size(row.bytes), row.text) << row.bytes;
}

TEST(SamePath, CanonicalFormsAndGivenForms) {
  testing::TempDir dir;
  dir.write("a/file.txt", "x");
  // The link sits beside the real directory, so both spellings of the file resolve to one
  // canonical path.
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");

  EXPECT_TRUE(same_path(dir.path() / "a/file.txt", dir.path() / "link/file.txt"));
  EXPECT_TRUE(same_path(dir.path() / "a", dir.path() / "a/"));
  // Equal only because the directory exists and canonical() resolves the ".."; the missing paths
  // further down show the other outcome.
  EXPECT_TRUE(same_path(dir.path() / "a/../a", dir.path() / "a"));
  // On a case-sensitive file system "A" does not exist, so the given forms decide, and they differ
  // in their last component.
  EXPECT_FALSE(same_path(dir.path() / "a", dir.path() / "A"));

  // Neither exists: compared as given, component by component.
  const fs::path base = dir.path() / "missing";
  // Iterating "x//y/" ends with an empty component for the trailing separator, which is dropped
  // before the comparison.
  EXPECT_TRUE(same_path(base / "x//y/", base / "x/y"));
  EXPECT_TRUE(same_path(base / "x/./y", base / "x/y"));
  EXPECT_FALSE(same_path(base / "x/../y", base / "y"));  // ".." is not interpreted
  EXPECT_FALSE(same_path(base / "X", base / "x"));
  // One side missing: the given forms are compared, so a link does not help.
  EXPECT_FALSE(same_path(dir.path() / "link/nothing", dir.path() / "a/nothing"));
}

TEST(NormalComponentText, OnlyPlainNames) {
  EXPECT_EQ(normal_component_text("src"), "src");
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, written here as its three
  // bytes EF BF BD.
  EXPECT_EQ(normal_component_text(fs::path(std::string("b\xff", 2))), "b\xEF\xBF\xBD");
  EXPECT_EQ(normal_component_text("/"), std::nullopt);
  EXPECT_EQ(normal_component_text("."), std::nullopt);
  EXPECT_EQ(normal_component_text(".."), std::nullopt);
  EXPECT_EQ(normal_component_text(""), std::nullopt);

  std::vector<std::string> names;
  // Iteration yields "/", "home", ".", "me", "..", "proj", and three of these are filtered out.
  // The ".." is dropped without being applied, so "me" stays.
  for (const auto& part : fs::path("/home/./me/../proj")) {
    if (auto text = normal_component_text(part)) names.push_back(*text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"home", "me", "proj"}));
}

TEST(HarnessText, RecognisedOpenings) {
  struct Row {
    const char* text;
    bool harness;
  };
  // The rejected rows each miss in one way: letter case, words before the opening, a text shorter
  // than the prefix, and no text at all.
  const Row rows[] = {
      {"Before we wrap up, record what you learned.", true},
      {"  \n\tYou are running the mission \"x\"", true},
      {"\u3000Before we wrap up", true},  // ideographic space is white space
      {"before we wrap up", false},
      {"Please: Before we wrap up", false},
      {"You are running", false},
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_harness_user_text(row.text), row.harness) << row.text;
}

TEST(OperatorVisibleMessage, HidesSystemAndHarnessPrompts) {
  // The second user text starts with a space, so it is recognised only if leading white space is
  // skipped. It should vanish together with the system message, leaving a single "User" in the
  // result.
  std::vector<ApiMessage> history = {
      api_message::System{"system prompt"},
      api_message::User{"fix the build"},
      api_message::Assistant{std::string("on it"), {ApiToolCall{"c1", "Bash", "{}", std::nullopt}}},
      api_message::Tool{"c1", "ok"},
      api_message::User{" Before we wrap up, save a memory."},
      api_message::Opaque{Json{{"type", "reasoning"}}},
  };
  std::vector<std::string_view> kept;
  for (const auto& m : history) {
    if (is_operator_visible_message(m)) kept.push_back(m.variant_name());
  }
  EXPECT_EQ(kept, (std::vector<std::string_view>{"User", "Assistant", "Tool", "Opaque"}));
}

TEST(CoAuthorTrailer, Lines) {
  struct Row {
    const char* line;
    std::optional<CoAuthor> author;
  };
  // A prefix with nothing after it gives an author with two empty fields, which differs from
  // nullopt for a line that is no trailer. Only the two exact spellings match, so all-lower and
  // all-upper forms are refused.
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
  // The last line has no newline and an unaccepted spelling, so it is read but gives no author;
  // two of the three trailer-like lines remain.
  const std::string lf =
      "Fix parser\n\nBody text.\n\nCo-authored-by: A <a@x.org>\nCo-Authored-By: B\nco-authored-by: C "
      "<c@x.org>";
  std::string crlf;
  for (char c : lf) {
    // Puts a CR before each LF. If the parser kept it, the second name would come back as "B\r"
    // and the lists would differ.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::vector<CoAuthor> expected = {{"A", "a@x.org"}, {"B", ""}};
  EXPECT_EQ(parse_co_author_trailers(lf), expected);
  EXPECT_EQ(parse_co_author_trailers(crlf), expected);
  EXPECT_TRUE(parse_co_author_trailers("").empty());
}

TEST(ShortExcerpt, TrimsAndCutsByCharacters) {
  EXPECT_EQ(short_excerpt("  hello \n"), "hello");
  // One character over the limit, so exactly one must be lost.
  const std::string eighty_one(81, 'x');
  EXPECT_EQ(short_excerpt(eighty_one), std::string(80, 'x'));
  std::string accents;
  // Each accented letter takes two bytes, so 80 characters are 160 bytes; a cut by bytes would
  // leave only 40 letters.
  for (int i = 0; i < 90; ++i) accents += "\xC3\xA9";  // é
  std::string expected;
  for (int i = 0; i < 80; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(short_excerpt(accents), expected);
}

TEST(RecallOriginWord, EnumerationOrder) {
  EXPECT_EQ(recall_origin_word(MemoryStoreScope::Project), "project");
  EXPECT_EQ(recall_origin_word(MemoryStoreScope::Global), "global");
  EXPECT_EQ(recall_origin_word(MemoryStoreScope::Team), "team");
}

TEST(BackupCategories, ExactNamesInOrderWithDuplicates) {
  // "Memory", "bogus" and " agents" fail the exact match and leave no gap. The rest map in order:
  // skills 1, memory 0, progress 4, skills 1 again, artifacts 3, agents 2.
  EXPECT_EQ(parse_backup_categories({"skills", "Memory", "memory", "bogus", "progress", "skills", " agents",
                                     "artifacts", "agents"}),
            (std::vector<std::uint8_t>{1, 0, 4, 1, 3, 2}));
  EXPECT_TRUE(parse_backup_categories({}).empty());
}

TEST(McpCallArguments, NullBecomesEmptyObject) {
  // A default-constructed Json is null, the one value that gets replaced; the empty array below
  // must stay an array.
  EXPECT_EQ(mcp_call_arguments(Json()), Json::object());
  const Json args = {{"path", "a"}};
  EXPECT_EQ(mcp_call_arguments(args), args);
  EXPECT_EQ(mcp_call_arguments(Json::array()), Json::array());
  EXPECT_EQ(mcp_call_arguments(Json("text")), Json("text"));
}

TEST(MaintenanceSummaryLine, Text) {
  EXPECT_EQ(maintenance_summary_line(0, 0, 0, 0, 0, 0),
            "0 dup pairs \u00b7 0 prune \u00b7 0 promote \u00b7 0 isolated \u00b7 0 derived \u00b7 0 edges "
            "evaporated");
  // A different number in each position makes swapped arguments show up. The first count also
  // shows that the wording stays plural for one.
  EXPECT_EQ(maintenance_summary_line(1, 2, 3, 4, 5, 60),
            "1 dup pairs \u00b7 2 prune \u00b7 3 promote \u00b7 4 isolated \u00b7 5 derived \u00b7 60 edges "
            "evaporated");
}

TEST(NonblankJsonStrings, SkipsBlanksAndOtherValues) {
  const Json array = Json::parse(R"([" a ", "", "  ", 3, null, {"x":1}, "b", "\u00a0c\u00a0"])");
  EXPECT_EQ(nonblank_json_strings(array), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(nonblank_json_strings(Json("a")).empty());
  EXPECT_TRUE(nonblank_json_strings(Json::object()).empty());
}

TEST(VerifiedItemTexts, ExactLowerCaseStatuses) {
  // "Verified" and "completed " with its trailing space fail the exact comparison, and the last
  // entry matches but has no texts to add.
  const std::vector<StatusTexts> entries = {
      {"verified", {"a", "b"}}, {"Verified", {"x"}},   {"pending", {"y"}},
      {"completed", {"c"}},     {"completed ", {"z"}}, {"verified", {}},
  };
  EXPECT_EQ(verified_item_texts(entries), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(NextDotnetProjectEntry, ExtensionsCaseInsensitive) {
  // Near misses surround the three hits: a project suffix followed by ".bak", a dot-file that has
  // no extension, invalid UTF-8 in the suffix, and a bare trailing dot.
  const std::vector<fs::path> entries = {
      "/p/README.md",  "/p/app.csproj.bak", "/p/App.CSPROJ",
      "/p/.sln",       "/p/noext",          fs::path(std::string("/p/bad.\xff\xfe")),
      "/p/Lib.fsproj", "/p/All.Sln",        "/p/trailing.",
  };
  std::size_t next = 0;
  std::vector<fs::path> found;
  while (auto entry = next_dotnet_project_entry(entries, next)) found.push_back(*entry);
  EXPECT_EQ(found, (std::vector<fs::path>{"/p/App.CSPROJ", "/p/Lib.fsproj", "/p/All.Sln"}));
  EXPECT_EQ(next, entries.size());
}

TEST(SharedText, StoresUntrimmedClearsOnBlank) {
  SharedSlot<std::optional<std::string>> slot;
  set_shared_text(slot, "  code 1234 ");
  EXPECT_EQ(slot.get(), std::optional<std::string>("  code 1234 "));
  set_shared_text(slot, " \t\n ");
  EXPECT_EQ(slot.get(), std::nullopt);
  // A value is stored again first, so the clearing seen next must come from the empty string and
  // not from the earlier blank one.
  set_shared_text(slot, "x");
  set_shared_text(slot, "");
  EXPECT_EQ(slot.get(), std::nullopt);
}

TEST(PublishEditorSnapshot, LatestWinsAcrossThreads) {
  struct Snapshot {
    int generation = 0;
    std::vector<std::string> symbols;
  };
  SharedSlot<Snapshot> slot;
  // The thread uses the slot by reference, so it must be joined before the slot goes out of scope.
  std::thread writer([&] {
    for (int i = 1; i <= 1000; ++i) publish_editor_snapshot(slot, Snapshot{i, {"s" + std::to_string(i)}});
  });
  int last = 0;
  for (int i = 0; i < 1000; ++i) {
    Snapshot seen = slot.get();
    EXPECT_GE(seen.generation, last);  // never goes back
    // Before the first publish the reader sees the default snapshot, whose symbols are empty, and
    // front() on an empty vector is undefined.
    if (seen.generation > 0) {
      // Generation and symbol were published together, so a mismatch would mean that a read mixed
      // two snapshots.
      EXPECT_EQ(seen.symbols.front(), "s" + std::to_string(seen.generation));
    }
    last = seen.generation;
  }
  // Joining first guarantees that the last publish has happened before the final check. The loop
  // above uses EXPECT macros, which carry on after a failure; an ASSERT would return early and
  // destroy a joinable thread, which ends the program.
  writer.join();
  EXPECT_EQ(slot.get().generation, 1000);
}

TEST(AchievementMetricValue, EachMetricSelectsItsCounter) {
  // The fields set to 97, 98 and 99 belong to no expected row, so a lookup that picked one of them
  // by mistake would stand out.
  ProgressMetrics m;
  m.changes_total = 1;
  m.features = 2;
  m.fixes = 3;
  m.refactors = 4;
  m.docs = 99;
  m.missions_completed = 5;
  m.level_ups = 6;
  m.memories = 7;
  m.skills = 98;
  m.day_streak = 9;
  m.onboarding_done = 1;
  m.active_days = 97;
  m.brain_level = 8;
  const std::pair<AchievementMetric, std::uint64_t> rows[] = {
      {AchievementMetric::ChangesShipped, 1},    {AchievementMetric::FeaturesShipped, 2},
      {AchievementMetric::FixesShipped, 3},      {AchievementMetric::RefactorsShipped, 4},
      {AchievementMetric::MissionsCompleted, 5}, {AchievementMetric::LevelUps, 6},
      {AchievementMetric::ProjectMemories, 7},   {AchievementMetric::BrainLevel, 8},
      {AchievementMetric::ShippingStreak, 9},    {AchievementMetric::OnboardingComplete, 1},
  };
  for (const auto& [metric, value] : rows) {
    // The cast is for the failure message, since a scoped enumeration does not convert to a number
    // by itself.
    EXPECT_EQ(achievement_metric_value(metric, m), value) << static_cast<int>(metric);
  }
}

}  // namespace
}  // namespace mossvane

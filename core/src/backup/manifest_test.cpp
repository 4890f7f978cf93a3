/*
 * Fixes the backup formats by example: slug making, the manifest's exact text and the inputs its
 * parser takes or refuses, the checksum list, and the table of backup categories. The manifest
 * tests share one JSON fixture and the struct that equals it, and the refusal cases are small
 * edits of that fixture. A change to the written shape therefore has to be made in both the
 * fixture and `fixture_manifest`.
 */
#include "backup/manifest.hpp"

#include <gtest/gtest.h>

#include "extensions/backup_category.hpp"

namespace mossvane {
namespace {

TEST(BackupSlug, FollowsTheNamingRules) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> slugs;
  };
  // The order of names within a case matters, since an earlier slug takes the name from a later
  // one: "my app" gets "my-app", so "my-app" itself becomes "my-app-2". The "Ü" literal is split
  // before "ber" because "b" and "e" are hex digits and would be read as part of the escape.
  const std::vector<Case> cases = {
      {{"my app", "my-app", "my_app"}, {"my-app", "my-app-2", "my_app"}},
      {{"\xC3\x9C"
        "ber Projekt"},
       {"ber-Projekt"}},
      {{"\xE6\x97\xA5\xE6\x9C\xAC", "\xC3\x9C\xC3\x9C"}, {"project", "project-2"}},
      {{"--x--"}, {"x"}},
      {{"a  b"}, {"a--b"}},
      {{"x", "x", "x"}, {"x", "x-2", "x-3"}},
  };
  for (const Case& c : cases) {
    // A fresh list per case keeps suffixes from carrying over to the next.
    std::vector<std::string> taken;
    std::vector<std::string> got;
    for (const auto& name : c.names) got.push_back(unique_backup_slug(name, taken));
    EXPECT_EQ(got, c.slugs) << c.names.front();
  }
}

// The manifest written by a known export, byte for byte.
constexpr std::string_view kFixture = R"({
  "format": "mossvane-backup/1",
  "created_epoch": 1783371840,
  "created_display": "2026-07-06 21:04",
  "machine": "workbench",
  "app_version": "0.2.10",
  "categories": [
    "memory",
    "agents"
  ],
  "has_settings": true,
  "has_themes": true,
  "theme_count": 2,
  "has_global_agents": true,
  "has_global_brain": false,
  "global_summary": {
    "memories": 0,
    "skills": 0,
    "agents": 0,
    "artifacts": 0
  },
  "projects": [
    {
      "name": "my app",
      "original_path": "/home/ada/my app",
      "slug": "my-app",
      "summary": {
        "memories": 3,
        "skills": 1,
        "agents": 2,
        "artifacts": 4
      }
    }
  ]
}
)";

// Format, `has_global_brain` and the global summary are left at their defaults, so the comparison
// with the fixture also covers those defaults.
BackupManifest fixture_manifest() {
  BackupManifest m;
  m.created_epoch = 1783371840;
  m.created_display = "2026-07-06 21:04";
  m.machine = "workbench";
  m.app_version = "0.2.10";
  m.categories = {"memory", "agents"};
  m.has_settings = true;
  m.has_themes = true;
  m.theme_count = 2;
  m.has_global_agents = true;
  m.projects = {{"my app", "/home/ada/my app", "my-app", {3, 1, 2, 4}}};
  return m;
}

// Writing and reading are checked separately against the fixture, so an error made alike in both
// directions cannot cancel itself out.
TEST(BackupManifest, IsWrittenInItsFixedShapeAndReadsBack) {
  EXPECT_EQ(manifest_json(fixture_manifest()), kFixture);
  auto read = parse_manifest(kFixture);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, fixture_manifest());
}

// Edits the first occurrence only. A missing `from` is reported as a test failure; otherwise a
// case could pass on the unedited fixture.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(BackupManifest, AcceptsOnlyWhatABackupWrites) {
  const std::string base(kFixture);
  // Cuts at the comma before `global_summary`, which also drops `projects` behind it, and closes
  // the object again.
  const std::string without_optional = base.substr(0, base.find(",\n  \"global_summary\"")) + "\n}\n";
  struct Case {
    std::string label;
    std::string text;
    std::string error;  // empty: accepted
  };
  // A later version number is accepted while a bare prefix is not. The expected text need only
  // occur within the error, so positions may surround it. The repeated summary shows that
  // duplicates are refused inside a project as well as at the top level.
  const std::vector<Case> cases = {
      {"a later format", replaced(base, "mossvane-backup/1", "mossvane-backup/2"), ""},
      {"an older install's backup", replaced(base, "mossvane-backup/1", "fernvale-backup/1"), ""},
      {"no slash", replaced(base, "mossvane-backup/1", "mossvane-backup"),
       "not a Mossvane backup (format: mossvane-backup)"},
      {"a former prefix alone", replaced(base, "mossvane-backup/1", "fernvale-backup/"),
       "not a Mossvane backup (format: fernvale-backup/)"},
      {"another product", replaced(base, "mossvane-backup/1", "backup/1"),
       "not a Mossvane backup (format: backup/1)"},
      {"no projects, no summary", without_optional, ""},
      {"no machine", replaced(base, "  \"machine\": \"workbench\",\n", ""), "missing field `machine`"},
      {"a key twice",
       replaced(base, "  \"machine\": \"workbench\",\n", "  \"machine\": \"a\",\n  \"machine\": \"b\",\n"),
       "duplicate field `machine`"},
      {"a slug leading out", replaced(base, "\"slug\": \"my-app\"", "\"slug\": \"../x\""), "invalid value"},
      {"an empty slug", replaced(base, "\"slug\": \"my-app\"", "\"slug\": \"\""), "invalid value"},
      {"a project's summary twice",
       replaced(base, "\"slug\": \"my-app\",",
                "\"slug\": \"my-app\", \"summary\": {\"memories\": 1, \"skills\": 1, \"agents\": 1, "
                "\"artifacts\": 1},"),
       "duplicate field `summary`"},
      {"unknown keys", replaced(base, "\"machine\"", "\"extra\": [1, 2], \"machine\""), ""},
  };
  for (const Case& c : cases) {
    auto read = parse_manifest(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.label << ": " << (read ? "" : read.error().text());
    } else {
      // Has to be an ASSERT: the next statement asks for the error, which exists only when the
      // parse failed.
      ASSERT_FALSE(read) << c.label;
      EXPECT_NE(read.error().text().find(c.error), std::string::npos)
          << c.label << ": " << read.error().text();
    }
  }
  auto bare = parse_manifest(without_optional);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->projects.empty());
  EXPECT_EQ(bare->global_summary, BrainSummary{});
}

// The third path holds a real backslash and a real line feed, so it alone takes the escaped form.
TEST(BackupChecksums, RoundTripIncludingAwkwardNames) {
  std::map<std::string, Sha256Digest> digests = {
      {"manifest.json", sha256("m")},
      {"global/themes/a b.toml", sha256("t")},
      {"global/odd\\name\nx", sha256("o")},
  };
  const std::string text = checksums_text(digests);
  EXPECT_NE(text.find(sha256_hex("t") + "  global/themes/a b.toml\n"), std::string::npos);
  // The marker precedes the digest, and both awkward characters appear as two-character sequences
  // on a single line.
  EXPECT_NE(text.find("\\" + sha256_hex("o") + "  global/odd\\\\name\\nx\n"), std::string::npos);
  auto parsed = parse_checksums(text);
  ASSERT_TRUE(parsed) << parsed.error().text();
  ASSERT_EQ(parsed->size(), 3u);
  for (const auto& [path, digest] : digests) EXPECT_EQ(parsed->at(path), to_hex(digest)) << path;
  // Twelve characters are fewer than the 67 a line needs.
  EXPECT_FALSE(parse_checksums("not a digest\n"));
}

TEST(BackupCategoryTable, NamesLabelsAndItems) {
  // An index without a category gives an empty label or an empty list rather than a failure.
  EXPECT_EQ(backup_category_label(4), "Progress & missions");
  EXPECT_EQ(backup_category_label(9), "");
  EXPECT_EQ(backup_category_items(1), (std::vector<std::string_view>{"skills", "skills.json"}));
  EXPECT_TRUE(backup_category_items(7).empty());
}

}  // namespace
}  // namespace mossvane

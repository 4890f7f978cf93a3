#include "brain/campaign_checkout.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(CampaignCheckout, TheOperatorsUncommittedFiles) {
  struct Row {
    CampaignCheckout checkout;
    std::vector<std::string> uncommitted, theirs;
  };
  const std::vector<Row> rows = {
      {{}, {}, {}},
      {{}, {"notes.txt", "test_calc.py"}, {"notes.txt", "test_calc.py"}},
      // What the campaign's own runs changed is not the operator's.
      {{{}, {"calc.py"}}, {"calc.py", "notes.txt"}, {"notes.txt"}},
      // Changed by the operator first, then by the campaign: still theirs.
      {{{"test_calc.py"}, {"calc.py", "test_calc.py"}}, {"calc.py", "test_calc.py"}, {"test_calc.py"}},
      {{}, {"a", "a"}, {"a"}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(operators_uncommitted(r.checkout, r.uncommitted), r.theirs)
        << ::testing::PrintToString(r.uncommitted);
}

TEST(CampaignCheckout, NotesGrowTheListsOnDiskAndSurviveAReload) {
  testing::TempDir dir;
  EXPECT_EQ(load_campaign_checkout(dir.path(), "qst_1"), CampaignCheckout{});
  Result<bool> first = note_operator_files(dir.path(), "qst_1", {"notes.txt", "test_calc.py"});
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_TRUE(*first);
  ASSERT_TRUE(note_campaign_files(dir.path(), "qst_1", {"calc.py", "calc.py"}).has_value());
  // A later look: the campaign's own calc.py and the known note add nothing.
  Result<bool> again = note_operator_files(dir.path(), "qst_1", {"calc.py", "notes.txt"});
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  const CampaignCheckout stored = load_campaign_checkout(dir.path(), "qst_1");
  EXPECT_EQ(stored.operator_files, (std::vector<std::string>{"notes.txt", "test_calc.py"}));
  EXPECT_EQ(stored.own_files, (std::vector<std::string>{"calc.py"}));
  // Another campaign has its own record.
  EXPECT_EQ(load_campaign_checkout(dir.path(), "qst_2"), CampaignCheckout{});
}

TEST(CampaignCheckout, AnIdThatIsNoPlainNameNamesNoFile) {
  testing::TempDir dir;
  for (const char* id : {"", "../x", "a/b", "."}) {
    EXPECT_FALSE(note_campaign_files(dir.path(), id, {"calc.py"}).has_value()) << id;
    EXPECT_EQ(load_campaign_checkout(dir.path(), id), CampaignCheckout{}) << id;
  }
}

// A record that cannot be read is kept aside, never written over.
TEST(CampaignCheckout, AnUnreadableRecordIsKeptAsideBeforeTheNextNote) {
  testing::TempDir dir;
  const std::filesystem::path path = campaign_checkout_path(dir.path(), "c1");
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "{\"operatorFiles\": [\"notes.txt\"";
  ASSERT_TRUE(note_campaign_files(dir.path(), "c1", {"calc.py"}).has_value());
  std::ifstream kept(path.string() + ".bad");
  const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\"operatorFiles\": [\"notes.txt\"");
  EXPECT_EQ(load_campaign_checkout(dir.path(), "c1").own_files, std::vector<std::string>{"calc.py"});
}

}  // namespace
}  // namespace mossvane

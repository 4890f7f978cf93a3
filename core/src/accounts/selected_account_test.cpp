/*
 * Checks the parser on literal lines, then takes one file through writing, reading back and
 * removal under a temporary folder.
 */
#include "accounts/selected_account.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(SelectedAccount, ParsesTheLineAtItsFirstTab) {
  struct Row {
    const char* text;
    std::optional<AccountSelection> want;
  };
  // Trimming comes before the split and takes tabs too. "acct_1\t" becomes "acct_1" and fails for
  // want of a tab, not for an empty model; "\tmodel" fails the same way. In the second row only
  // the outer blanks and the line end go, and the later tab stays in the model.
  const Row rows[] = {
      {"acct_1\tgpt-4o", AccountSelection{"acct_1", "gpt-4o"}},
      {"  acct_1\tllama\tq4 \n", AccountSelection{"acct_1", "llama\tq4"}},
      {"acct_1\t", std::nullopt},
      {"\tmodel", std::nullopt},
      {"acct_1 model", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_selected_account(row.text), row.want);
  }
}

TEST(SelectedAccount, WritesReadsBackAndRemoves) {
  testing::TempDir tmp;
  const fs::path file = tmp / "cfg" / "mossvane" / "selected-account.txt";
  // The test does not make "cfg" or "mossvane" itself, so the write has to create both.
  write_selected_account(file, AccountSelection{"acct_9", "qwen\tlarge"});
  EXPECT_EQ(tmp.read("cfg/mossvane/selected-account.txt"), "acct_9\tqwen\tlarge");
  EXPECT_EQ(read_selected_account(file), (AccountSelection{"acct_9", "qwen\tlarge"}));

  write_selected_account(file, std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_selected_account(file), std::nullopt);
  write_selected_account(file, std::nullopt);  // already gone: still quiet
  EXPECT_EQ(read_selected_account(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace mossvane

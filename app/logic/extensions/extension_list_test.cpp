// The extension list over real folders: a load lists both folders merged by
// name with the global folder's errors, a load without a workspace only the
// per-user folder's, and each load replaces what the last one found.
#include "extensions/extension_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

std::vector<std::string> listed_names(const ExtensionListState& list) {
  std::vector<std::string> out;
  for (const LoadedExtension& e : list.extensions) out.push_back(e.manifest.name);
  return out;
}

class ExtensionListLoad : public ::testing::Test {
 protected:
  void SetUp() override { list_.global_dir = home_ / "extensions"; }

  testing::TempDir home_;
  testing::TempDir work_;
  ExtensionListState list_;
};

TEST_F(ExtensionListLoad, BothFoldersMergeByNameWithTheGlobalErrors) {
  home_.write("extensions/g/extension.json", R"({"id": "g", "name": "Global"})");
  home_.write("extensions/bad/extension.json", R"({"id": "b", "name": "B", "views": null})");
  work_.write(".mossvane/extensions/hello/extension.json", R"({"id": "hello", "name": "Hello"})");
  load_extension_list(list_, work_.path());
  EXPECT_EQ(listed_names(list_), (std::vector<std::string>{"Global", "Hello"}));
  ASSERT_EQ(list_.errors.size(), 1u);
  EXPECT_EQ(list_.errors[0].label, "bad");
}

TEST_F(ExtensionListLoad, WithoutAWorkspaceOnlyThePerUserFolderAndEachLoadReplacesTheLast) {
  home_.write("extensions/g/extension.json", R"({"id": "g", "name": "Global"})");
  work_.write(".mossvane/extensions/hello/extension.json", R"({"id": "hello", "name": "Hello"})");
  load_extension_list(list_, work_.path());
  ASSERT_EQ(listed_names(list_), (std::vector<std::string>{"Global", "Hello"}));
  load_extension_list(list_, std::nullopt);
  EXPECT_EQ(listed_names(list_), std::vector<std::string>{"Global"});
  EXPECT_TRUE(list_.errors.empty());
}

}  // namespace
}  // namespace mossvane

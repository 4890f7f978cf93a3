/*
 * Exercises path comparison on a real temporary directory with a symlink in it, and the filter
 * that keeps only the plain names among path components.
 */
#include "base/path_identity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(SamePath, CanonicalFormsAndGivenForms) {
  testing::TempDir dir;
  dir.write("a/file.txt", "x");
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");

  EXPECT_TRUE(same_path(dir.path() / "a/file.txt", dir.path() / "link/file.txt"));
  EXPECT_TRUE(same_path(dir.path() / "a", dir.path() / "a/"));
  EXPECT_TRUE(same_path(dir.path() / "a/../a", dir.path() / "a"));
  EXPECT_FALSE(same_path(dir.path() / "a", dir.path() / "A"));

  // Neither exists: compared as given, component by component.
  const fs::path base = dir.path() / "missing";
  EXPECT_TRUE(same_path(base / "x//y/", base / "x/y"));
  EXPECT_TRUE(same_path(base / "x/./y", base / "x/y"));
  EXPECT_FALSE(same_path(base / "x/../y", base / "y"));  // ".." is not interpreted
  EXPECT_FALSE(same_path(base / "X", base / "x"));
  // One side missing: the given forms are compared, so a link does not help.
  EXPECT_FALSE(same_path(dir.path() / "link/nothing", dir.path() / "a/nothing"));
}

TEST(NormalComponentText, OnlyPlainNames) {
  EXPECT_EQ(normal_component_text("src"), "src");
  // The explicit length builds a two-byte string whose second byte is not valid UTF-8; that byte
  // comes back as U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(normal_component_text(fs::path(std::string("b\xff", 2))), "b\xEF\xBF\xBD");
  EXPECT_EQ(normal_component_text("/"), std::nullopt);
  EXPECT_EQ(normal_component_text("."), std::nullopt);
  EXPECT_EQ(normal_component_text(".."), std::nullopt);
  EXPECT_EQ(normal_component_text(""), std::nullopt);

  std::vector<std::string> names;
  // Iteration yields the root, "home", ".", "me", "..", and "proj". The root and the dot
  // components give no text, and since ".." is dropped rather than resolved, "me" stays in the
  // result.
  for (const auto& part : fs::path("/home/./me/../proj")) {
    if (auto text = normal_component_text(part)) names.push_back(*text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"home", "me", "proj"}));
}

}  // namespace
}  // namespace mossvane

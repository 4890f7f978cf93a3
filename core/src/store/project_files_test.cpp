/*
 * Runs the project scan to its end over one mixed list, checking both the matches and the final
 * index.
 */
#include "store/project_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(NextDotnetProjectEntry, ExtensionsCaseInsensitive) {
  // "app.csproj.bak" has the extension "bak", and ".sln" counts as a bare name without an
  // extension, so neither is found.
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

}  // namespace
}  // namespace mossvane

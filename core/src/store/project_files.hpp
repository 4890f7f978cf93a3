// Project detection over the entries of a workspace folder: which of them
// name a .NET project or solution.
//
// Threads: any. Nothing here keeps state. Nothing fails: entries that do not
// qualify are skipped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace mossvane {

// Project detection: starting at `next`, the first entry whose extension,
// ASCII-lower-cased, is "csproj", "fsproj" or "sln"; `next` is moved past
// it (or to the end). Entries without an extension or with one that is not
// UTF-8 are skipped.
std::optional<std::filesystem::path> next_dotnet_project_entry(
    const std::vector<std::filesystem::path>& entries, std::size_t& next);

}  // namespace mossvane

/*
 * Picks .NET project and solution entries out of a list one call at a time, the caller's index
 * carrying the position between calls.
 */
#include "store/project_files.hpp"

#include <string>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {
namespace fs = std::filesystem;

std::optional<fs::path> next_dotnet_project_entry(const std::vector<fs::path>& entries, std::size_t& next) {
  while (next < entries.size()) {
    // The index advances before the checks, so a returned entry is not found again.
    const fs::path& entry = entries[next++];
    std::string extension = entry.filename().extension().native();
    if (extension.size() < 2) continue;  // none, or a bare trailing dot
    extension.erase(0, 1);
    if (!utf8_is_valid(extension)) continue;
    extension = ascii_lowered(extension);
    if (extension == "csproj" || extension == "fsproj" || extension == "sln") return entry;
  }
  return std::nullopt;
}

}  // namespace mossvane

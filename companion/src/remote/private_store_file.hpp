// How the companion's two store files reach the disk: written atomically,
// readable by the owner only, in a folder created 0700 when missing. A file
// that was there but did not read is kept as "<name>.bad" (with a
// "[remote] " line) before the first write replaces it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace mossvane::companion {

// `what` names the content in log lines ("paired devices"). Failures are
// logged with the file's name and the system's reason, never the content.
Status write_private_store_file(const std::filesystem::path& path, std::string_view text,
                                bool keep_unreadable_first, std::string_view what);

}  // namespace mossvane::companion

// The outcome of the last backup or restore as the settings window's Data
// & Backup page shows it and the workspace session sets it.
//
// Any thread; a plain value. Nothing fails.
#pragma once

#include <string>

namespace mossvane {

struct BackupStatus {
  bool success = false;
  std::string text;
  bool operator==(const BackupStatus&) const = default;
};

}  // namespace mossvane

// What the refactoring and formatting commands keep in the editor container
// between a request and its reply: the outstanding requests, the running
// save sequence, and a validated workspace edit waiting for confirmation.
//
// Plain values; interface thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lsp/edits.hpp"

namespace mossvane {

// An outstanding rename, code-action or organize-imports request.
struct PendingRequestRef {
  std::string uri;
  std::uint64_t request_id = 0;
  std::int32_t version = 0;
  // The save sequence it belongs to; 0 for none.
  std::uint64_t pipeline_generation = 0;
};

struct PendingFormat {
  // Start and end char indexes of a formatted selection.
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  std::string uri;
  std::uint64_t request_id = 0;
  std::int32_t version = 0;
  // The buffer's own version when asked (the reply is checked against it).
  std::uint64_t buffer_version = 0;
  bool from_pipeline = false;
  std::uint64_t pipeline_generation = 0;
};

enum class SaveStep : std::uint8_t { OrganizeImports = 0, Format = 1, Save = 2 };

// The sequence Ctrl+S starts. It acts on the tab it was started for, even
// when another tab is active by the time a reply arrives.
struct SavePipeline {
  std::vector<std::uint8_t> steps;
  std::chrono::steady_clock::time_point started;
  std::size_t step = 0;
  std::uint64_t tab_id = 0;
  std::filesystem::path path;
  // Tells a late prettier run or edit of an earlier sequence apart.
  std::uint64_t generation = 0;
};

// One file whose text changes: `edits` are char ranges of `base_text`,
// sorted by (start, end).
struct FileTextChange {
  std::filesystem::path path;
  std::string uri;
  std::string base_text;
  std::string new_text;
  std::vector<lsp::PreparedEdit> edits;
  bool from_open_tab = false;
};

struct FileOperation {
  enum class Kind : std::uint8_t { Create, Rename, Delete };
  Kind kind = Kind::Create;
  // Create and Delete: the file; Rename: the old path.
  std::filesystem::path path;
  // Rename only.
  std::filesystem::path new_path;
  bool overwrite = false;
  // Create only.
  bool ignore_if_exists = false;
};

struct PreparedWorkspaceEdit {
  std::vector<FileTextChange> file_changes;
  std::vector<FileOperation> file_operations;
};

}  // namespace mossvane

// Language-server positions, ranges, file URIs and text edits, and the
// failure kinds of applying edits. Servers count lines from 0 and columns in
// UTF-16 code units and name files by "file://" URIs; the editor indexes its
// texts by chars (Unicode scalar values) and works with paths. These are the
// conversions between the two.
//
// Threads: pure functions of their arguments; any thread. Failures are the
// `WorkspaceEditError` kinds below; the rest clamp and never fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"

namespace mossvane::lsp {

struct LspRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  friend bool operator==(const LspRange&, const LspRange&) = default;
};

struct LspTextEdit {
  std::string new_text;
  LspRange range;
  friend bool operator==(const LspTextEdit&, const LspTextEdit&) = default;
};

// An edit in chars of one specific text; start <= end.
struct PreparedEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string new_text;
  friend bool operator==(const PreparedEdit&, const PreparedEdit&) = default;
};

enum class WorkspaceEditError {
  InvalidUri,
  PathTraversal,
  UriOutsideWorkspace,
  StaleDocumentVersion,
  OverlappingEdits,
  ServerCommandNotExecuted,
  FileOperationOutsideWorkspace,
  DiskConflict,
  Io,
};

// The short reason the user sees ("invalid uri", "overlapping edits", ...).
std::string_view edit_failure_reason(WorkspaceEditError error);

// A value or a `WorkspaceEditError`, spelled like std::expected.
template <class T>
class EditOutcome {
 public:
  EditOutcome(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  EditOutcome(WorkspaceEditError error) : data_(std::in_place_index<1>, error) {}
  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  const T& value() const& { return std::get<0>(data_); }
  T& value() & { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  WorkspaceEditError error() const { return std::get<1>(data_); }

 private:
  std::variant<T, WorkspaceEditError> data_;
};

// An LSP range object; absent when any of its four numbers is missing or not
// a non-negative integer.
std::optional<LspRange> parse_lsp_range(const Json* value);

// The char index of an LSP position in a plain text whose lines end at LF;
// a CR ends a line for this purpose. Never beyond the text's length.
std::size_t lsp_position_to_char_index(std::string_view text, std::uint32_t line, std::uint32_t character);

// A list of text edits, read leniently (bad numbers become 0, a missing
// "newText" is empty). Not a list: empty. An element without a "range"
// object holding "start" and "end": `InvalidUri`.
EditOutcome<std::vector<LspTextEdit>> parse_text_edits(const Json& value);

// The edits as char ranges of `text`, sorted by (start, end) with inputs of
// equal keys in their list order; overlapping edits: `OverlappingEdits`.
EditOutcome<std::vector<PreparedEdit>> prepare_text_edits(std::string_view text,
                                                          const std::vector<LspTextEdit>& edits);

// "file://" + the path with backslashes as slashes and "%", space, "#" and
// "?" percent-encoded.
std::string path_to_uri(const std::filesystem::path& path);

// The path of a "file://" URI: every %XX escape is decoded as UTF-8 (a NUL
// or invalid UTF-8 gives no path) and a "localhost" host is dropped. Other
// schemes, an empty path or a prefix in another case give no path.
std::optional<std::filesystem::path> uri_to_path(std::string_view uri);

// The identifier (ASCII letters, digits, "_" and "$") at or just before
// `column` (chars) of one line's text; empty when there is none.
std::string symbol_at_cursor(std::string_view line_text, std::size_t column);

}  // namespace mossvane::lsp

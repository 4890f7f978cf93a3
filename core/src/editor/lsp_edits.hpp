// Between language-server data and an editor buffer: LSP positions to char
// indices, prepared char edits applied as one undo step, formatting replies,
// and file URIs from a server's workspace edit checked to lie inside the
// workspace.
//
// Threads: the interface thread for the buffer operations; the URI check
// reads file metadata only. Failures are `WorkspaceEditError` kinds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "editor/buffer.hpp"
#include "editor/view.hpp"
#include "lsp/edits.hpp"

namespace mossvane::editor {

// The char index of (line, UTF-16 column) in the buffer; a line past the
// last gives the length, a column inside a surrogate pair lands after its
// char, a column past the line's end lands at its end.
std::size_t utf16_position_to_char_index(const EditorBuffer& buffer, std::uint32_t line,
                                         std::uint32_t column);

// Applies non-overlapping char edits as one undo step (the snapshot is its
// selections before) and leaves one caret after the new text of the edit
// furthest down. Several inserts at one position read in list order.
void apply_char_edits(EditorViewCore& view, EditorBuffer& buffer, const std::vector<Selection>& selections,
                      const std::vector<lsp::PreparedEdit>& edits);

// A path inside the workspace for a "file:" URI: the canonical form of its
// nearest existing ancestor with the missing names appended again.
lsp::EditOutcome<std::filesystem::path> uri_to_workspace_path(std::string_view uri,
                                                              const std::filesystem::path& workspace_root);

enum class FormattingStatus { Applied, DocumentChanged, OutsideRange, Failed };

struct FormattingOutcome {
  FormattingStatus status = FormattingStatus::Applied;
  // Set with `Failed`: the error of preparing the edits.
  std::optional<lsp::WorkspaceEditError> error;
};

// A formatting reply: dropped when the document changed since the request
// (versions compared as 32-bit numbers), refused when an edit leaves the
// allowed range, otherwise applied as one undo step.
FormattingOutcome apply_formatting_edits(EditorViewCore& view, EditorBuffer& buffer,
                                         const std::vector<Selection>& selections,
                                         std::uint64_t request_version, std::uint64_t current_version,
                                         const std::vector<lsp::LspTextEdit>& edits,
                                         std::optional<std::pair<std::size_t, std::size_t>> allowed_range);

}  // namespace mossvane::editor

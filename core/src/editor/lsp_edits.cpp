#include "editor/lsp_edits.hpp"

#include <algorithm>
#include <system_error>
#include <tuple>

#include "base/utf8.hpp"
#include "editor/selection.hpp"
#include "store/path_within.hpp"

namespace mossvane::editor {

namespace fs = std::filesystem;

std::size_t utf16_position_to_char_index(const EditorBuffer& buffer, std::uint32_t line,
                                         std::uint32_t column) {
  const std::size_t len = len_chars(buffer);
  if (line >= line_count(buffer)) return len;
  const std::size_t start = line_start(buffer, line);
  const std::string text = line_text(buffer, line);
  std::size_t walked = 0;
  std::uint64_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (units >= column) break;
    const char32_t c = utf8_decode_next(text, pos).value_or(0xFFFD);
    units += c > 0xFFFF ? 2 : 1;
    ++walked;
  }
  return std::min(start + walked, len);
}

void apply_char_edits(EditorViewCore& view, EditorBuffer& buffer, const std::vector<Selection>& selections,
                      const std::vector<lsp::PreparedEdit>& edits) {
  std::vector<std::size_t> order(edits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Last in the document first; inserts at one position in reverse list
  // order, so their texts read in list order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tuple(edits[a].start, edits[a].end, a) > std::tuple(edits[b].start, edits[b].end, b);
  });
  begin_undo_group(buffer, selections);
  std::size_t caret = 0;
  bool first = true;
  for (const std::size_t i : order) {
    const lsp::PreparedEdit& e = edits[i];
    replace_range(buffer, e.start, e.end, e.new_text);
    const std::size_t inserted = char_count(e.new_text);
    if (first) {
      caret = e.start + inserted;
      first = false;
    } else if (e.start < caret) {
      // An edit above keeps the caret after the text it was placed behind.
      caret = caret + inserted - std::min(caret - e.start, e.end - e.start);
    }
  }
  caret = std::min(caret, len_chars(buffer));
  view.cursors = {Cursor{caret_at(caret), {}}};
  end_undo_group(buffer, snapshot_selections(view));
  restore_selections(view, {caret_at(caret)}, len_chars(buffer));
}

lsp::EditOutcome<fs::path> uri_to_workspace_path(std::string_view uri, const fs::path& workspace_root) {
  using lsp::WorkspaceEditError;
  if (uri.size() < 5 || uri.substr(0, 5) != "file:") return WorkspaceEditError::InvalidUri;
  const std::optional<fs::path> path = lsp::uri_to_path(uri);
  if (!path) return WorkspaceEditError::InvalidUri;
  for (const fs::path& part : *path) {
    if (part == "..") return WorkspaceEditError::PathTraversal;
  }
  std::error_code ec;
  const fs::path root = fs::canonical(workspace_root, ec);
  if (ec) return WorkspaceEditError::UriOutsideWorkspace;
  fs::path existing = *path;
  std::vector<fs::path> missing;
  while (!fs::exists(fs::symlink_status(existing, ec))) {
    if (!existing.has_filename() || !existing.has_parent_path() || existing.parent_path() == existing) {
      return WorkspaceEditError::UriOutsideWorkspace;
    }
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
  // Not weakly_canonical: it would keep a dangling link as a name to create,
  // and writing through it lands wherever the link points.
  const fs::path resolved = fs::canonical(existing, ec);
  if (ec || !path_is_within(root, resolved)) return WorkspaceEditError::UriOutsideWorkspace;
  fs::path out = resolved;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
  return out;
}

FormattingOutcome apply_formatting_edits(EditorViewCore& view, EditorBuffer& buffer,
                                         const std::vector<Selection>& selections,
                                         std::uint64_t request_version, std::uint64_t current_version,
                                         const std::vector<lsp::LspTextEdit>& edits,
                                         std::optional<std::pair<std::size_t, std::size_t>> allowed_range) {
  if (static_cast<std::uint32_t>(request_version) != static_cast<std::uint32_t>(current_version)) {
    return {FormattingStatus::DocumentChanged, std::nullopt};
  }
  if (edits.empty()) return {FormattingStatus::Applied, std::nullopt};
  const auto prepared = lsp::prepare_text_edits(rope_to_string(buffer), edits);
  if (!prepared) return {FormattingStatus::Failed, prepared.error()};
  if (allowed_range) {
    const std::size_t lo = std::min(allowed_range->first, allowed_range->second);
    const std::size_t hi = std::max(allowed_range->first, allowed_range->second);
    for (const lsp::PreparedEdit& e : prepared.value()) {
      if (e.start < lo || e.end > hi) return {FormattingStatus::OutsideRange, std::nullopt};
    }
  }
  apply_char_edits(view, buffer, selections, prepared.value());
  return {FormattingStatus::Applied, std::nullopt};
}

}  // namespace mossvane::editor

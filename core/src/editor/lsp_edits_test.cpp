/*
 * Checks the four editor functions on small in-memory buffers and on real temporary directories.
 * The position test fixes the char numbering on which the edit tests' offsets rest. The edit tests
 * then compare the text, the caret and the undo stack after a call, and the formatting test runs
 * several calls on one buffer, so its later checks depend on the earlier calls having left no
 * trace. The path test builds a workspace with links beside it and compares either the resolved
 * path or the error kind.
 */
#include "editor/lsp_edits.hpp"

#include <gtest/gtest.h>

#include "editor_buffers.hpp"
#include "temp_dir.hpp"

namespace mossvane::editor {
namespace {

namespace fs = std::filesystem;
using lsp::WorkspaceEditError;
using testing::buffer_with;

TEST(Utf16Position, ToCharIndexOnTheBuffer) {
  // Char indices: a 0, the emoji 1, b 2, CR 3, LF 4, x 5, y 6, the lone CR 7, z 8, so the length
  // is 9. The emoji is one char but two UTF-16 units, and the lone CR ends a line.
  const EditorBuffer b = buffer_with("a😀b\r\nxy\rz");
  struct Row {
    std::uint32_t line;
    std::uint32_t column;
    std::size_t index;
  };
  const std::vector<Row> rows = {
      {0, 1, 1}, {0, 2, 2}, {0, 3, 2}, {0, 4, 3}, {0, 99, 3},  // never into the CR LF
      {1, 1, 6}, {1, 9, 7}, {2, 1, 9}, {3, 0, 9}, {99, 0, 9},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(utf16_position_to_char_index(b, row.line, row.column), row.index)
        << row.line << ":" << row.column;
  }
}

TEST(ApplyCharEdits, BottomFirstAsOneUndoStepWithTheCaretAfterTheLastEdit) {
  EditorBuffer b = buffer_with("0123456789abcdef");
  EditorViewCore view;
  const std::vector<Selection> before{caret_at(4)};
  // Offsets refer to the text before any edit. The caret is the lower edit's start, moved by the
  // edit above it, plus the new text: 10 - 3 + 1 + 3 = 11.
  apply_char_edits(view, b, before, {{0, 3, "X"}, {10, 12, "YYY"}});
  EXPECT_EQ(rope_to_string(b), "X3456789YYYcdef");
  // After "YYY" even though the edit above it shortened the text.
  EXPECT_EQ(view.cursors.front().selection, caret_at(11));
  EXPECT_EQ(b.undo.size(), 1u);
  const auto restored = undo(b);
  EXPECT_EQ(rope_to_string(b), "0123456789abcdef");
  EXPECT_EQ(*restored, before);
}

TEST(ApplyCharEdits, InsertsAtOnePositionReadInListOrder) {
  EditorBuffer b = buffer_with("xy");
  EditorViewCore view;
  // Both inserts name position 1, and the caret ends after the pair: 1 + 2 = 3.
  apply_char_edits(view, b, {}, {{1, 1, "A"}, {1, 1, "B"}});
  EXPECT_EQ(rope_to_string(b), "xABy");
  EXPECT_EQ(view.cursors.front().selection, caret_at(3));
}

TEST(ApplyCharEdits, AnEmptyListLeavesTheTextAndACaretAtZero) {
  EditorBuffer b = buffer_with("abc");
  EditorViewCore view;
  view.cursors = {Cursor{caret_at(2), {}}};
  apply_char_edits(view, b, {caret_at(2)}, {});
  EXPECT_EQ(rope_to_string(b), "abc");
  // The caret moves from 2 to 0 even with nothing to apply, while no undo step is recorded.
  EXPECT_EQ(view.cursors.front().selection, caret_at(0));
  EXPECT_TRUE(b.undo.empty());
}

TEST(FormattingEdits, StaleOutsideAndApplied) {
  const auto edit = [](std::uint32_t a, std::uint32_t z, std::string text) {
    return lsp::LspTextEdit{std::move(text), lsp::LspRange{0, a, 0, z}};
  };
  EditorBuffer b = buffer_with("int  x ;");
  EditorViewCore view;
  const auto version = b.version;
  EXPECT_EQ(apply_formatting_edits(view, b, {}, version - 1, version, {edit(3, 5, " ")}, std::nullopt).status,
            FormattingStatus::DocumentChanged);
  EXPECT_EQ(rope_to_string(b), "int  x ;");
  // Compared as 32-bit numbers.
  EXPECT_EQ(apply_formatting_edits(view, b, {}, version + (1ULL << 32), version, {}, std::nullopt).status,
            FormattingStatus::Applied);
  // The second edit covers 6 to 7 and leaves the range 0 to 5. The first edit fits, but the whole
  // reply is refused and the text stays as it was.
  EXPECT_EQ(apply_formatting_edits(view, b, {}, version, version, {edit(3, 5, " "), edit(6, 7, "")},
                                   std::pair<std::size_t, std::size_t>(0, 5))
                .status,
            FormattingStatus::OutsideRange);
  EXPECT_EQ(rope_to_string(b), "int  x ;");
  // The ranges 1 to 5 and 3 to 6 share the chars 3 and 4.
  const auto overlap =
      apply_formatting_edits(view, b, {}, version, version, {edit(1, 5, ""), edit(3, 6, "")}, std::nullopt);
  EXPECT_EQ(overlap.status, FormattingStatus::Failed);
  EXPECT_EQ(overlap.error, WorkspaceEditError::OverlappingEdits);
  // The range is given as (8, 0): its ends may come in either order.
  EXPECT_EQ(
      apply_formatting_edits(view, b, {caret_at(8)}, version, version, {edit(3, 5, " "), edit(6, 7, "")},
                             std::pair<std::size_t, std::size_t>(8, 0))
          .status,
      FormattingStatus::Applied);
  EXPECT_EQ(rope_to_string(b), "int x;");
  // One step in total, so the stale, empty, refused and overlapping calls above pushed none.
  EXPECT_EQ(b.undo.size(), 1u);
}

TEST(UriToWorkspacePath, ResolvesInsideTheRealWorkspaceOnly) {
  testing::TempDir outside;
  testing::TempDir dir;
  dir.write("ws/src/main.rs", "fn main() {}\n");
  dir.write("ws/a+b@c é.rs", "");
  outside.write("secret.txt", "x");
  const fs::path ws = dir / "ws";
  fs::create_symlink(outside.path(), ws / "link");
  // Expected paths start from the canonical root, since the temporary directory may itself be
  // reached through a link.
  const fs::path root = fs::canonical(ws);
  const auto uri = [&](const std::string& rest) { return lsp::path_to_uri(ws) + rest; };

  EXPECT_EQ(uri_to_workspace_path(uri("/src/main.rs"), ws).value(), root / "src/main.rs");
  // Neither "new" nor "file.rs" exists; both names are appended to the canonical "src".
  EXPECT_EQ(uri_to_workspace_path(uri("/src/new/file.rs"), ws).value(), root / "src/new/file.rs");
  EXPECT_EQ(uri_to_workspace_path(uri("/a%2Bb%40c%20%C3%A9.rs"), ws).value(), root / "a+b@c é.rs");
  // A plus sign stands for itself in a path and is not read as a blank.
  EXPECT_EQ(uri_to_workspace_path(uri("/a+b@c é.rs"), ws).value(), root / "a+b@c é.rs");
  EXPECT_EQ(uri_to_workspace_path(uri("/src/../../x"), ws).error(), WorkspaceEditError::PathTraversal);
  // ".." spelled as escapes is found after decoding.
  EXPECT_EQ(uri_to_workspace_path(uri("/src/%2E%2E/%2E%2E/x"), ws).error(),
            WorkspaceEditError::PathTraversal);
  EXPECT_EQ(uri_to_workspace_path(uri("/link/secret.txt"), ws).error(),
            WorkspaceEditError::UriOutsideWorkspace);
  EXPECT_EQ(uri_to_workspace_path(lsp::path_to_uri(outside / "secret.txt"), ws).error(),
            WorkspaceEditError::UriOutsideWorkspace);
  EXPECT_EQ(uri_to_workspace_path("http://x/y", ws).error(), WorkspaceEditError::InvalidUri);
  EXPECT_EQ(uri_to_workspace_path("file", ws).error(), WorkspaceEditError::InvalidUri);
  // A workspace root that does not exist holds nothing, so the error is the same as for a path
  // outside it.
  EXPECT_EQ(uri_to_workspace_path(uri("/x"), dir / "missing").error(),
            WorkspaceEditError::UriOutsideWorkspace);
  // A dangling link is not a name to create: writing through it would land
  // wherever it points.
  fs::create_symlink(outside / "absent.txt", ws / "dangling");
  EXPECT_EQ(uri_to_workspace_path(uri("/dangling"), ws).error(), WorkspaceEditError::UriOutsideWorkspace);
  // A sibling whose name starts like the workspace's is not inside it.
  fs::create_directories(dir / "ws2");
  EXPECT_EQ(uri_to_workspace_path(lsp::path_to_uri(dir / "ws2/f"), ws).error(),
            WorkspaceEditError::UriOutsideWorkspace);
}

}  // namespace
}  // namespace mossvane::editor

// A language server's workspace edit, validated against the workspace and
// carried out all or nothing.
//
// `apply_workspace_edit` reads the edit, resolves every URI inside the
// workspace and computes each file's new text against what the user sees
// (an open tab's text, else the file). A change to one open tab commits at
// once; anything that writes a closed or new file, touches more than one
// file or creates, renames or deletes files waits in
// `pending_workspace_edit` for the confirmation modal.
//
// `commit_workspace_edit` applies a prepared edit: a file open in a tab is
// changed in that tab's buffer only (one undo step, left unsaved) and only
// while its text is still the base text; other files are rewritten on disk
// only while their bytes are still the base text; file operations need the
// modal's checkbox. An edit that would change a file open read-only (too
// large to edit) is refused whole, naming the file, before anything is
// written: its buffer takes no edits, so the rest would land without it.
// The disk half (checks, writes, file operations, and its
// rollback on the first failure) is one job on the container's file line;
// the tab half runs when it succeeded and only while every touched tab
// still holds its base text, otherwise a second job rolls the disk half
// back and the result is "stale document version". Either every file and
// tab is edited or none is.
//
// Paths under ".git", ".mossvane" and ".mossvane-team" are refused like
// paths outside the workspace.
//
// Interface thread for the calls; file reads and writes run on the file
// line. Results come back through `done` in a later logic pass (at once for
// failures found before any job).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/rope.hpp"
#include "editor/refactor_state.hpp"
#include "lsp/edits.hpp"

namespace mossvane {

struct EditorTabs;

// One open text tab as an edit sees it. The text is a copy of the tab's
// rope, which shares the tab's nodes: taking it costs nothing on the
// interface thread, and the job that reads it flattens what it needs.
struct EditTabSnapshot {
  std::uint64_t id = 0;
  std::filesystem::path path;
  Rope text;
  std::uint32_t version = 0;
  // Opened read-only (too large to edit): an edit to it is refused whole.
  bool read_only = false;
};
std::vector<EditTabSnapshot> snapshot_edit_tabs(const EditorTabs& tabs);

// `resolve_workspace_uri` with the workspace's own record folders refused.
lsp::EditOutcome<std::filesystem::path> resolve_edit_uri(std::string_view uri,
                                                         const std::filesystem::path& workspace_root);

// Reads and checks a WorkspaceEdit (reads closed files; any thread).
lsp::EditOutcome<PreparedWorkspaceEdit> prepare_workspace_edit(const Json& edit,
                                                               const std::filesystem::path& workspace_root,
                                                               const std::vector<EditTabSnapshot>& open);

// Whether the rope holds exactly `text`, read chunk by chunk (no copy).
bool rope_holds(const Rope& rope, std::string_view text);

// `base` with the edits applied (inserts at one place read in list order,
// as in a buffer).
std::string apply_prepared_edits(std::string_view base, const std::vector<lsp::PreparedEdit>& edits);

// The notices of a rename's edit: waiting for the operator's confirmation,
// and landed (at once, or once confirmed).
inline constexpr std::string_view kRenameReadyNotice = "Rename edits are ready to apply.";
inline constexpr std::string_view kRenameAppliedNotice = "Rename edits applied.";
inline constexpr std::string_view kCodeActionAppliedNotice = "Code action applied.";

enum class WorkspaceEditStatus : std::uint8_t { Applied, AwaitingConfirmation, Failed };
struct WorkspaceEditResult {
  WorkspaceEditStatus status = WorkspaceEditStatus::Applied;
  // Failed: the reason the user sees.
  std::string reason;
};
using WorkspaceEditDone = std::function<void(EditorTabs&, const WorkspaceEditResult&)>;

// On failure `edit_error` holds the reason; success leaves it alone.
void apply_workspace_edit(EditorTabs& tabs, Json edit, WorkspaceEditDone done = {});

// The refusal of an edit that would change a file open read-only, naming
// that file (inside the workspace when it is there).
std::string read_only_edit_reason(const std::filesystem::path& file,
                                  const std::optional<std::filesystem::path>& workspace_root);
// The same for a format asked of such a file: its buffer takes no edits, so
// the formatter's answer would change nothing.
std::string read_only_format_reason(const std::filesystem::path& file,
                                    const std::optional<std::filesystem::path>& workspace_root);

// `done` gets success (nullopt) or the failure's reason text; the callers
// report it.
using CommitDone = std::function<void(EditorTabs&, std::optional<std::string>)>;
void commit_workspace_edit(EditorTabs& tabs, PreparedWorkspaceEdit edit, CommitDone done);

// The modal's lines: "{} ({} edits)" per file change, then "create {}",
// "delete {}" or "rename {} → {}" per file operation.
std::vector<std::string> workspace_edit_summary(const PreparedWorkspaceEdit& edit);

// The modal's answers. Apply commits (clearing `edit_error` and
// `code_actions` on success); Cancel, Escape or a backdrop click drop the
// edit. Both reset `allow_file_operations`.
void confirm_workspace_edit(EditorTabs& tabs);
void cancel_workspace_edit(EditorTabs& tabs);

}  // namespace mossvane

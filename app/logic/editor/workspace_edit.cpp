/*
 * Turns a language server's workspace edit, given as JSON, into planned file changes and carries
 * them out on disk and in open tabs. apply_workspace_edit plans in a file job against tab
 * snapshots; a change confined to one open tab then commits straight away, while a larger edit
 * waits in pending_workspace_edit to be confirmed or cancelled. A commit has two halves: disk
 * actions in another file job, then the tab changes in the callback it posts. Both halves compare
 * the current text with the text the plan was computed on, and a failure in either rolls back the
 * logged disk actions.
 */
#include "editor/workspace_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <system_error>
#include <tuple>

#include "base/utf8.hpp"
#include "editor/editor_files.hpp"
#include "editor/editor_tabs.hpp"
#include "editor/lsp_edits.hpp"
#include "editor/selection.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using lsp::EditOutcome;
using lsp::WorkspaceEditError;

namespace {

// The edits for one document as the server sent them, with the URI not yet resolved. Without a
// version there is no version test for the document.
struct TextDocumentEdit {
  std::string uri;
  std::optional<std::int32_t> version;
  std::vector<lsp::LspTextEdit> edits;
};

// A create, rename or delete as read from the JSON. new_uri is filled for a rename alone, where
// uri is the old name.
struct ResourceOperation {
  FileOperation::Kind kind = FileOperation::Kind::Create;
  std::string uri;
  std::string new_uri;
  bool overwrite = false;
  bool ignore_if_exists = false;
};

struct ReadEdit {
  std::vector<TextDocumentEdit> text_edits;
  std::vector<ResourceOperation> operations;
};

bool json_is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

// Keeps the low 32 bits of a JSON version, so 4294967297 becomes 1 and 4294967295 becomes -1.
// Null, strings, fractions and values above the int64 maximum count as no version.
std::optional<std::int32_t> edit_version(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto v = value->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xffffffffu));
  }
  if (value->is_number_integer()) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value->get<std::int64_t>() & 0xffffffff));
  }
  return std::nullopt;
}

// A missing edits member is an empty list, not an error; a list that does not parse fails with
// InvalidUri.
EditOutcome<std::vector<lsp::LspTextEdit>> edits_of(const Json* value) {
  if (!value) return std::vector<lsp::LspTextEdit>{};
  auto parsed = lsp::parse_text_edits(*value);
  if (!parsed) return WorkspaceEditError::InvalidUri;
  return std::move(parsed).value();
}

// Input that is not a JSON object reads as an empty edit and succeeds. One malformed entry rejects
// the whole edit, so a partial list does not get out.
EditOutcome<ReadEdit> read_edit(const Json& edit) {
  ReadEdit out;
  if (!edit.is_object()) return out;
  // An object carrying a command is refused whole, even when it also holds text edits.
  if (edit.contains("command")) return WorkspaceEditError::ServerCommandNotExecuted;
  const Json* document_changes = json_member(edit, "documentChanges");
  // An array here wins over the changes map, even when it is empty, because the return after the
  // loop comes before changes is looked at.
  if (document_changes && document_changes->is_array()) {
    for (const Json& change : *document_changes) {
      if (!change.is_object()) return WorkspaceEditError::InvalidUri;
      const Json* kind = json_member(change, "kind");
      // A string kind marks a file operation; an entry without one is read as edits to a text
      // document.
      if (kind && kind->is_string()) {
        ResourceOperation op;
        const std::string k = kind->get<std::string>();
        if (k == "create") {
          op.kind = FileOperation::Kind::Create;
        } else if (k == "rename") {
          op.kind = FileOperation::Kind::Rename;
        } else if (k == "delete") {
          op.kind = FileOperation::Kind::Delete;
        } else {
          return WorkspaceEditError::ServerCommandNotExecuted;
        }
        // A flag counts only when it is the JSON value true. Without options both stay false.
        if (const Json* options = json_member(change, "options"); options && options->is_object()) {
          op.overwrite = json_is_true(json_member(*options, "overwrite"));
          op.ignore_if_exists = json_is_true(json_member(*options, "ignoreIfExists"));
        }
        auto text_of = [&](const char* key) -> std::optional<std::string> {
          const Json* v = json_member(change, key);
          if (!v || !v->is_string()) return std::nullopt;
          return v->get<std::string>();
        };
        if (op.kind == FileOperation::Kind::Rename) {
          auto old_uri = text_of("oldUri");
          auto new_uri = text_of("newUri");
          if (!old_uri || !new_uri) return WorkspaceEditError::InvalidUri;
          op.uri = std::move(*old_uri);
          op.new_uri = std::move(*new_uri);
        } else {
          auto uri = text_of("uri");
          if (!uri) return WorkspaceEditError::InvalidUri;
          op.uri = std::move(*uri);
        }
        out.operations.push_back(std::move(op));
        continue;
      }
      const Json* document = json_member(change, "textDocument");
      const Json* uri = json_member(document, "uri");
      if (!document || !document->is_object() || !uri || !uri->is_string())
        return WorkspaceEditError::InvalidUri;
      auto edits = edits_of(json_member(change, "edits"));
      if (!edits) return edits.error();
      out.text_edits.push_back({uri->get<std::string>(), edit_version(json_member(*document, "version")),
                                std::move(edits).value()});
    }
    return out;
  }
  const Json* changes = json_member(edit, "changes");
  if (changes && changes->is_object()) {
    for (auto it = changes->begin(); it != changes->end(); ++it) {
      auto edits = edits_of(&it.value());
      if (!edits) return edits.error();
      // This form carries no version, so planning skips the version test for these files.
      out.text_edits.push_back({it.key(), std::nullopt, std::move(edits).value()});
    }
  }
  return out;
}

// Keeps the low 31 bits, so the result is not negative. Both sides of the version comparison go
// through it: a buffer version of 2147483649 matches a server's 1.
std::int32_t sent_version(std::uint32_t v) { return static_cast<std::int32_t>(v & 0x7fffffffu); }

// When several tabs show one file, the first in the list stands for it. The pointer aims into
// `open` and lasts only while that vector is left unchanged.
const EditTabSnapshot* first_open(const std::vector<EditTabSnapshot>& open, const fs::path& path) {
  for (const EditTabSnapshot& t : open)
    if (same_file_path(t.path, path)) return &t;
  return nullptr;
}

// The first file whose text the edit changes that the tab showing it holds
// read-only.
std::optional<fs::path> read_only_target(const PreparedWorkspaceEdit& edit,
                                         const std::vector<EditTabSnapshot>& open) {
  for (const FileTextChange& c : edit.file_changes) {
    const EditTabSnapshot* t = first_open(open, c.path);
    if (t && t->read_only) return c.path;
  }
  return std::nullopt;
}

std::string reason_of(WorkspaceEditError error) { return std::string(lsp::edit_failure_reason(error)); }

// One completed disk action, undone newest first.
struct UndoEntry {
  // Restore writes the kept bytes back, or removes the file when there are none; Remove takes away
  // a file that was created; RenameBack moves new_path to path.
  enum class Kind : std::uint8_t { Restore, Remove, RenameBack };
  Kind kind = Kind::Restore;
  fs::path path;
  fs::path new_path;
  std::optional<std::string> bytes;
};

// Later actions can build on earlier ones, so the log runs backwards: after writing a and renaming
// it to b, b must become a again before a's old bytes go back. A step that fails is passed over
// and the rest still run.
void roll_back_disk(const std::vector<UndoEntry>& log) {
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    std::error_code ec;
    switch (it->kind) {
      case UndoEntry::Kind::RenameBack:
        fs::rename(it->new_path, it->path, ec);
        break;
      case UndoEntry::Kind::Remove:
        fs::remove(it->path, ec);
        break;
      case UndoEntry::Kind::Restore:
        if (it->bytes) {
          (void)write_file_atomically(it->path, *it->bytes);
        } else {
          fs::remove(it->path, ec);
        }
        break;
    }
  }
}

// symlink_status does not follow links, so a link whose target is gone still counts as a name in
// use.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::optional<std::string> read_bytes(const fs::path& p) {
  FileLoad read = load_file_text(p);
  if (read.kind != FileLoad::Kind::Found) return std::nullopt;
  return std::move(read.bytes);
}

// What the disk half did: the tabs it leaves to the interface thread, the
// tabs a rename moves, and the log to undo it with.
struct DiskHalf {
  std::optional<WorkspaceEditError> error;
  // Pairs an index into file_changes with the id of the tab showing that file. It is an id rather
  // than a pointer because the tab may be closed before the interface thread reads this.
  std::vector<std::pair<std::size_t, std::uint64_t>> tab_changes;
  std::vector<std::pair<std::uint64_t, fs::path>> moved_tabs;
  std::vector<UndoEntry> log;
};

// on_disk runs parallel to file_changes and marks the entries to write here. An action is logged
// only after it has succeeded, so on an early return the failed one is not in the log.
std::optional<WorkspaceEditError> run_disk_actions(const PreparedWorkspaceEdit& edit,
                                                   const std::vector<bool>& on_disk,
                                                   std::vector<UndoEntry>& log) {
  for (std::size_t i = 0; i < edit.file_changes.size(); ++i) {
    if (!on_disk[i]) continue;
    const FileTextChange& c = edit.file_changes[i];
    const std::optional<std::string> bytes = read_bytes(c.path);
    // The file must still hold the planned base text. One that gives no bytes passes only if the
    // base was empty, which lets an edit supply the text of a new file.
    if (bytes ? *bytes != c.base_text : !c.base_text.empty()) return WorkspaceEditError::DiskConflict;
    if (!write_file_atomically(c.path, c.new_text)) return WorkspaceEditError::Io;
    log.push_back({UndoEntry::Kind::Restore, c.path, {}, bytes});
  }
  for (const FileOperation& op : edit.file_operations) {
    std::error_code ec;
    switch (op.kind) {
      case FileOperation::Kind::Create: {
        const bool exists = path_exists(op.path);
        if (exists && op.ignore_if_exists) break;
        if (exists && !op.overwrite) return WorkspaceEditError::DiskConflict;
        std::optional<std::string> previous = exists ? read_bytes(op.path) : std::nullopt;
        if (!write_file_atomically(op.path, "")) return WorkspaceEditError::Io;
        if (exists) {
          log.push_back({UndoEntry::Kind::Restore, op.path, {}, std::move(previous)});
        } else {
          // Nothing stood here before, so undoing the create means removing the file.
          log.push_back({UndoEntry::Kind::Remove, op.path, {}, std::nullopt});
        }
        break;
      }
      case FileOperation::Kind::Rename:
        if (path_exists(op.new_path) && !op.overwrite) return WorkspaceEditError::DiskConflict;
        fs::rename(op.path, op.new_path, ec);
        if (ec) return WorkspaceEditError::Io;
        log.push_back({UndoEntry::Kind::RenameBack, op.path, op.new_path, std::nullopt});
        break;
      case FileOperation::Kind::Delete: {
        std::optional<std::string> previous = read_bytes(op.path);
        // fs::remove returns false without an error for a missing path, so its result is tested
        // along with ec. Directories are refused before the call, since it would remove an empty
        // one.
        if (fs::is_directory(fs::symlink_status(op.path, ec)) || !fs::remove(op.path, ec) || ec)
          return WorkspaceEditError::Io;
        log.push_back({UndoEntry::Kind::Restore, op.path, {}, std::move(previous)});
        break;
      }
    }
  }
  return std::nullopt;
}

DiskHalf commit_disk_half(const PreparedWorkspaceEdit& edit, const std::vector<EditTabSnapshot>& open) {
  DiskHalf out;
  // Every open file first: nothing is written unless all still hold the
  // text the edit was computed on.
  std::vector<bool> on_disk(edit.file_changes.size(), false);
  for (std::size_t i = 0; i < edit.file_changes.size(); ++i) {
    const FileTextChange& c = edit.file_changes[i];
    // A file that is open now goes through its tab, even if it was planned from disk and opened in
    // between; either way the tab must hold base_text.
    if (const EditTabSnapshot* t = first_open(open, c.path)) {
      if (!rope_holds(t->text, c.base_text)) {
        out.error = WorkspaceEditError::StaleDocumentVersion;
        return out;
      }
      out.tab_changes.emplace_back(i, t->id);
    } else if (c.from_open_tab) {
      // The change was planned from a tab that has since been closed, and the text it was computed
      // on may not have reached the disk.
      out.error = WorkspaceEditError::StaleDocumentVersion;
      return out;
    } else {
      on_disk[i] = true;
    }
  }
  // Tabs a rename moves, found while the old path still exists.
  for (const FileOperation& op : edit.file_operations) {
    if (op.kind != FileOperation::Kind::Rename) continue;
    if (const EditTabSnapshot* t = first_open(open, op.path)) out.moved_tabs.emplace_back(t->id, op.new_path);
  }
  out.error = run_disk_actions(edit, on_disk, out.log);
  // The log is emptied once it has been rolled back, so the same actions cannot be undone twice.
  if (out.error) {
    roll_back_disk(out.log);
    out.log.clear();
  }
  return out;
}

void apply_change_to_tab(EditorTab& tab, const FileTextChange& change) {
  const std::vector<editor::Selection> before = editor::snapshot_selections(tab.view);
  editor::seal_undo_step(tab.buffer);
  editor::apply_char_edits(tab.view, tab.buffer, before, change.edits);
  // The caret lands after the first edit's new text. The edits are sorted, so nothing ahead of
  // that point has moved: a first edit at 10 inserting "total" puts the caret at 15. Without edits
  // it goes to 0.
  std::size_t caret = 0;
  if (!change.edits.empty())
    caret = change.edits.front().start + editor::char_count(change.edits.front().new_text);
  // Measured after the edits, because the caret must fit the new text.
  const std::size_t len = editor::len_chars(tab.buffer);
  editor::restore_selections(tab.view, {editor::caret_at(std::min(caret, len))}, len);
  tab.view.reveal_caret = true;
}

}  // namespace

// Compares chunk by chunk without flattening the rope. The length test comes first, so `at` stays
// within the text; the callback returns false at the first chunk that differs, and two empty texts
// are equal.
bool rope_holds(const Rope& rope, std::string_view text) {
  if (rope.len_bytes() != text.size()) return false;
  std::size_t at = 0;
  bool same = true;
  rope.for_each_chunk([&](std::string_view chunk) {
    same = text.compare(at, chunk.size(), chunk) == 0;
    at += chunk.size();
    return same;
  });
  return same;
}

// Copies what the file jobs need, so they do not read live tabs. The version is cut to 32 bits
// here, and sent_version later compares 31 of them. Tabs of other kinds are left out, so their
// files count as not open.
std::vector<EditTabSnapshot> snapshot_edit_tabs(const EditorTabs& tabs) {
  std::vector<EditTabSnapshot> out;
  for (const auto& t : tabs.tabs) {
    if (t->kind != TabKind::Text) continue;
    out.push_back({t->id, t->path, t->buffer.text, static_cast<std::uint32_t>(t->buffer.version),
                   t->buffer.read_only});
  }
  return out;
}

EditOutcome<fs::path> resolve_edit_uri(std::string_view uri, const fs::path& workspace_root) {
  auto resolved = editor::uri_to_workspace_path(uri, workspace_root);
  if (!resolved) return resolved;
  std::error_code ec;
  // lexically_relative compares names without looking at the disk, so the root is resolved first.
  // A root that cannot be resolved refuses the edit.
  const fs::path root = fs::canonical(workspace_root, ec);
  if (ec) return WorkspaceEditError::UriOutsideWorkspace;
  const fs::path rel = resolved.value().lexically_relative(root);
  if (!rel.empty()) {
    // Whole components are compared: .git/config is refused, while .github/ci.yml passes.
    const fs::path first = *rel.begin();
    if (first == ".git" || first == ".mossvane" || first == ".mossvane-team")
      return WorkspaceEditError::UriOutsideWorkspace;
  }
  return resolved;
}

std::string apply_prepared_edits(std::string_view base, const std::vector<lsp::PreparedEdit>& edits) {
  // One pass forward: the edits do not overlap, so taken by (start, end)
  // (list order for equal keys) each begins at or after the last one's end.
  std::vector<std::size_t> order(edits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A stable sort keeps insertions at one position in list order: "a" then "b" at 3 gives "ab". An
  // insertion at 3 also precedes a replacement of 3 to 5, because its end is smaller.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::pair(edits[a].start, edits[a].end) < std::pair(edits[b].start, edits[b].end);
  });
  std::string out;
  out.reserve(base.size());
  // `byte` and `chars` mark the same place in base. Both are needed because edits count characters
  // while the string is cut by bytes.
  std::size_t byte = 0;
  std::size_t chars = 0;
  // Moves `byte` forward to char `target` (or the end), copying when asked.
  auto walk = [&](std::size_t target, bool copy) {
    const std::size_t from = byte;
    while (chars < target && byte < base.size()) {
      ++byte;
      while (byte < base.size() && utf8_is_continuation(static_cast<unsigned char>(base[byte]))) ++byte;
      ++chars;
    }
    if (copy) out.append(base.substr(from, byte - from));
  };
  // With base "héllo" and an edit putting "e" over 1 to 2, the first walk copies "h", the second
  // skips both bytes of the accented letter, and the tail "llo" follows, giving "hello".
  for (const std::size_t i : order) {
    const lsp::PreparedEdit& e = edits[i];
    walk(std::max(e.start, chars), true);
    out += e.new_text;
    walk(std::max(e.end, chars), false);
  }
  out.append(base.substr(byte));
  return out;
}

// Reads files but changes none, and touches no live tab. The first problem rejects the whole edit.
EditOutcome<PreparedWorkspaceEdit> prepare_workspace_edit(const Json& edit, const fs::path& workspace_root,
                                                          const std::vector<EditTabSnapshot>& open) {
  auto read = read_edit(edit);
  if (!read) return read.error();
  PreparedWorkspaceEdit out;
  for (const TextDocumentEdit& e : read.value().text_edits) {
    auto path = resolve_edit_uri(e.uri, workspace_root);
    if (!path) return path.error();
    FileTextChange change;
    change.path = path.value();
    change.uri = e.uri;
    if (const EditTabSnapshot* doc = first_open(open, change.path)) {
      // Positions are meaningful only for the text the server saw, so a version it names must
      // match the open tab's.
      if (e.version && sent_version(static_cast<std::uint32_t>(*e.version)) != sent_version(doc->version))
        return WorkspaceEditError::StaleDocumentVersion;
      change.base_text = doc->text.to_string();
      change.from_open_tab = true;
    } else {
      // A version speaks of an open document; with no tab on the file there is nothing to match it
      // against.
      if (e.version) return WorkspaceEditError::StaleDocumentVersion;
      std::error_code ec;
      // A missing file is not an error: base_text stays empty and the edits are applied to that.
      if (fs::exists(fs::status(change.path, ec))) {
        FileLoad loaded = load_file_text(change.path);
        if (loaded.kind != FileLoad::Kind::Found || !utf8_is_valid(loaded.bytes))
          return WorkspaceEditError::Io;
        change.base_text = std::move(loaded.bytes);
      }
    }
    // The ranges are worked out against the very text kept in base_text, which the commit compares
    // again before it changes anything.
    auto prepared = lsp::prepare_text_edits(change.base_text, e.edits);
    if (!prepared) return prepared.error();
    change.edits = std::move(prepared).value();
    change.new_text = apply_prepared_edits(change.base_text, change.edits);
    out.file_changes.push_back(std::move(change));
  }
  for (const ResourceOperation& r : read.value().operations) {
    auto path = resolve_edit_uri(r.uri, workspace_root);
    if (!path) return path.error();
    FileOperation op;
    op.kind = r.kind;
    op.path = path.value();
    if (r.kind == FileOperation::Kind::Rename) {
      auto to = resolve_edit_uri(r.new_uri, workspace_root);
      if (!to) return to.error();
      op.new_path = to.value();
      op.overwrite = r.overwrite;
    } else if (r.kind == FileOperation::Kind::Create) {
      op.overwrite = r.overwrite;
      op.ignore_if_exists = r.ignore_if_exists;
    }
    out.file_operations.push_back(std::move(op));
  }
  return out;
}

// `done` may be empty here. Otherwise it hears of a failure, a wait for confirmation or success;
// apart from the missing-folder failure, that comes from a later callback.
void apply_workspace_edit(EditorTabs& tabs, Json edit, WorkspaceEditDone done) {
  auto fail = [done](EditorTabs& t, std::string reason) {
    t.edit_error = reason;
    if (done) done(t, {WorkspaceEditStatus::Failed, std::move(reason)});
  };
  if (!tabs.workspace_root) {
    fail(tabs, "Open a workspace folder before applying edits.");
    return;
  }
  // The job takes copies of the root and the tab snapshots rather than a reference to `tabs`,
  // which can go on changing meanwhile.
  post_file_job(tabs, [post = tabs.jobs.post, waker = tabs.jobs.waker, root = *tabs.workspace_root,
                       open = snapshot_edit_tabs(tabs), edit = std::move(edit), done, fail] {
    auto prepared =
        std::make_shared<EditOutcome<PreparedWorkspaceEdit>>(prepare_workspace_edit(edit, root, open));
    if (post) {
      post([prepared, done, fail](EditorTabs& t) {
        if (!prepared->has_value()) {
          fail(t, std::string(lsp::edit_failure_reason(prepared->error())));
          return;
        }
        PreparedWorkspaceEdit ready = std::move(*prepared).value();
        // Asked before the modal: an edit that cannot land whole is never
        // offered for confirmation.
        if (const std::optional<fs::path> file = read_only_target(ready, snapshot_edit_tabs(t))) {
          fail(t, read_only_edit_reason(*file, t.workspace_root));
          return;
        }
        // Small means no file operations and at most one text change, made in an open tab. A
        // single change to a closed file already needs confirming.
        const bool small = ready.file_operations.empty() &&
                           (ready.file_changes.empty() ||
                            (ready.file_changes.size() == 1 && ready.file_changes.front().from_open_tab));
        if (!small) {
          t.pending_workspace_edit = std::move(ready);
          // Permission starts afresh with each pending edit; while it is false,
          // commit_workspace_edit refuses an edit that has file operations.
          t.allow_file_operations = false;
          if (done) done(t, {WorkspaceEditStatus::AwaitingConfirmation, {}});
          return;
        }
        commit_workspace_edit(t, std::move(ready), [done, fail](EditorTabs& t2, auto error) {
          if (error) {
            fail(t2, std::move(*error));
          } else if (done) {
            done(t2, {WorkspaceEditStatus::Applied, {}});
          }
        });
      });
    }
    if (waker) waker->request_repaint();
  });
}

// `done` is called without a null test, so it must be callable. It gets no value on success and
// the reason on failure.
void commit_workspace_edit(EditorTabs& tabs, PreparedWorkspaceEdit edit, CommitDone done) {
  if (!edit.file_operations.empty() && !tabs.allow_file_operations) {
    done(tabs, reason_of(WorkspaceEditError::FileOperationOutsideWorkspace));
    return;
  }
  // A fresh snapshot is taken because tabs may have been edited, opened or closed since planning,
  // above all while the edit waited for confirmation.
  std::vector<EditTabSnapshot> open = snapshot_edit_tabs(tabs);
  // A file planned from disk may have been opened read-only since.
  if (const std::optional<fs::path> file = read_only_target(edit, open)) {
    done(tabs, read_only_edit_reason(*file, tabs.workspace_root));
    return;
  }
  // Shared because the job and its callback both read it, and the tab half holds pointers into
  // file_changes until the changes are applied.
  auto shared = std::make_shared<const PreparedWorkspaceEdit>(std::move(edit));
  post_file_job(tabs, [post = tabs.jobs.post, waker = tabs.jobs.waker, open = std::move(open), shared, done] {
    auto half = std::make_shared<DiskHalf>(commit_disk_half(*shared, open));
    if (post) {
      post([half, shared, done](EditorTabs& t) {
        if (half->error) {
          done(t, reason_of(*half->error));
          return;
        }
        // The tab half: only while every touched tab still holds its base
        // text; otherwise the disk half is undone.
        std::vector<std::pair<EditorTab*, const FileTextChange*>> targets;
        for (const auto& [index, id] : half->tab_changes) {
          EditorTab* tab = t.tab_by_id(id);
          const FileTextChange& change = shared->file_changes[index];
          const bool read_only = tab && tab->buffer.read_only;
          // Tested again because the tab could change, or be closed, while the disk half ran.
          if (!tab || read_only || !rope_holds(tab->buffer.text, change.base_text)) {
            std::string reason = read_only ? read_only_edit_reason(change.path, t.workspace_root)
                                           : reason_of(WorkspaceEditError::StaleDocumentVersion);
            // The rollback touches files, so it runs in a file job too, and `done` is called only
            // after it has run.
            post_file_job(t, [post = t.jobs.post, waker = t.jobs.waker, log = std::move(half->log), done,
                              reason = std::move(reason)] {
              roll_back_disk(log);
              if (post) {
                post([done, reason](EditorTabs& t2) { done(t2, reason); });
              }
              if (waker) waker->request_repaint();
            });
            // Tabs are changed only after this loop has passed them all, so none has been altered
            // at this point.
            return;
          }
          targets.emplace_back(tab, &change);
        }
        for (const auto& [tab, change] : targets) apply_change_to_tab(*tab, *change);
        for (const auto& [id, path] : half->moved_tabs) {
          EditorTab* tab = t.tab_by_id(id);
          // A tab closed in the meantime needs no new path; the file on disk is already renamed.
          if (!tab) continue;
          // The server knew the document by its old name: it is closed
          // there and opened again under the new one.
          forget_closed_document(t, *tab);
          tab->path = path;
          tab->view.lsp = ViewLspSync{};
        }
        done(t, std::nullopt);
      });
    }
    if (waker) waker->request_repaint();
  });
}

namespace {

// Shows a file inside the workspace by its relative path: /w/src/a.cpp under /w becomes src/a.cpp.
// When the relative path is empty or starts with "..", the full path stays.
std::string read_only_reason(std::string_view refused, const fs::path& file,
                             const std::optional<fs::path>& workspace_root) {
  std::string name = file.string();
  if (workspace_root) {
    const fs::path rel = file.lexically_relative(*workspace_root);
    if (!rel.empty() && *rel.begin() != "..") name = rel.generic_string();
  }
  // A path need not be valid UTF-8, so the name is sanitized before it enters the message.
  return fmt::format("{} not applied: {} is open read-only because it is larger than {} MiB.", refused,
                     utf8_sanitize(name), kReadOnlyOpenBytes / (1024 * 1024));
}

}  // namespace

std::string read_only_edit_reason(const fs::path& file, const std::optional<fs::path>& workspace_root) {
  return read_only_reason("Edit", file, workspace_root);
}

std::string read_only_format_reason(const fs::path& file, const std::optional<fs::path>& workspace_root) {
  return read_only_reason("Formatting", file, workspace_root);
}

std::vector<std::string> workspace_edit_summary(const PreparedWorkspaceEdit& edit) {
  std::vector<std::string> lines;
  for (const FileTextChange& c : edit.file_changes)
    lines.push_back(c.path.string() + " (" + std::to_string(c.edits.size()) + " edits)");
  for (const FileOperation& op : edit.file_operations) {
    switch (op.kind) {
      case FileOperation::Kind::Create:
        lines.push_back("create " + op.path.string());
        break;
      case FileOperation::Kind::Delete:
        lines.push_back("delete " + op.path.string());
        break;
      case FileOperation::Kind::Rename:
        lines.push_back("rename " + op.path.string() + " \xE2\x86\x92 " + op.new_path.string());
        break;
    }
  }
  return lines;
}

// The edit is moved out and the slot emptied before the commit starts, so a second confirmation
// finds nothing to run.
void confirm_workspace_edit(EditorTabs& tabs) {
  if (!tabs.pending_workspace_edit) return;
  PreparedWorkspaceEdit edit = std::move(*tabs.pending_workspace_edit);
  tabs.pending_workspace_edit.reset();
  commit_workspace_edit(tabs, std::move(edit), [](EditorTabs& t, std::optional<std::string> error) {
    // On failure the offered code actions and the notice stay as they are, but the edit itself is
    // no longer pending.
    if (error) {
      t.edit_error = std::move(*error);
      return;
    }
    t.edit_error.reset();
    // The actions were offered for the text as it was; once the edit has
    // landed the panel says so rather than still offering it.
    const bool was_action = !t.code_actions.empty();
    t.code_actions.clear();
    // The ready notice is what marks this edit as a rename. It is tested first, so a rename is not
    // reported as a code action even when actions were on offer.
    if (t.notice && t.notice->text == kRenameReadyNotice) {
      set_editor_notice(t, NoticeKind::Information, std::string(kRenameAppliedNotice));
    } else if (was_action) {
      set_editor_notice(t, NoticeKind::Information, std::string(kCodeActionAppliedNotice));
    }
  });
  // Cleared only after the call: commit_workspace_edit reads the flag before it returns, and
  // clearing it earlier would refuse an edit with file operations.
  tabs.allow_file_operations = false;
}

// Nothing has been written while an edit is pending, so dropping it needs no undo. The permission
// goes with it and cannot carry over to the next edit.
void cancel_workspace_edit(EditorTabs& tabs) {
  tabs.pending_workspace_edit.reset();
  tabs.allow_file_operations = false;
}

}  // namespace mossvane

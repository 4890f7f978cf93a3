/*
 * Keeps a set of open editor tabs and carries their text between disk and memory, including when a
 * file changes underneath an open tab. Loads, saves, rereads and disk passes are posted as jobs on
 * `file_line`; each works on copies and hands its result back through `jobs.post`, where the tab
 * is looked up again by id and checked by path, since it may have gone meanwhile. `disk_epoch` and
 * `saves_in_flight` let a late disk reading be recognised as overtaken. `saved_revision` marks the
 * buffer history that matches the file, and recovery snapshots hold edited text until it is saved
 * or its tab is closed.
 */
#include "editor/editor_tabs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "base/desktop_open.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "editor/selection.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// `fetch_add` returns the value before the addition, so the first container gets 1 and the next 2.
// Being atomic, it hands out distinct ids even if containers are built on different threads.
std::atomic<std::uint64_t> next_container_id{1};

constexpr std::size_t kRecentFiles = 100;

// Text that is all whitespace gives an empty string, which go_to_line_and_query treats as no query
// at all. Inner spaces stay: for "  foo bar " first is 2 and last is 8, so 7 chars are kept.
std::string trimmed_query(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// Each char of `text` lower-cased on its own, so indexes stay char indexes.
std::vector<std::string> lowered_chars(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t before = pos;
    (void)utf8_decode_next(text, pos);
    // Forces progress if the decoder did not advance; without it the loop would never end on such
    // a byte.
    if (pos == before) ++pos;
    // One element is pushed per source char even if its lower-case form has a different byte
    // length, so a position in the result can be added straight to a char offset in the buffer.
    out.push_back(unicode_lower(text.substr(before, pos - before)));
  }
  return out;
}

// The id is what later job results use to find this tab again, so it has to be taken from the
// container's own counter.
std::unique_ptr<EditorTab> new_tab(EditorTabs& tabs, const fs::path& path) {
  auto tab = std::make_unique<EditorTab>();
  tab->id = tabs.next_tab_id++;
  tab->path = path;
  tab->kind = tab_kind_for(path);
  // Only text tabs pass their extension on; the other kinds start the view with an empty one.
  init_editor_view(tab->view, tab->kind == TabKind::Text ? file_extension_lower(path) : std::string());
  tab->saved_revision = tab->buffer.history_version;
  return tab;
}

// Queues the first read of `tab` and applies it when it lands.
void queue_load(EditorTabs& tabs, const EditorTab& tab) {
  // Everything the job needs is copied into it. It must not hold a reference to `tab`, which can
  // be closed or replaced while the file is being read.
  post_file_job(tabs, [post = tabs.jobs.post, waker = tabs.jobs.waker, id = tab.id, path = tab.path,
                       kind = tab.kind, root = tabs.workspace_root] {
    // Held by shared pointer so that copying the callback copies a pointer and not the file's
    // text.
    auto loaded = std::make_shared<LoadedFile>(load_editor_file(path, kind, root));
    if (post) {
      post([id, path, loaded](EditorTabs& t) {
        EditorTab* tab = t.tab_by_id(id);
        // The result is dropped if the tab was closed, now stands for another path, or has already
        // left the Loading state; applying it then would replace newer text.
        if (tab && tab->path == path && tab->load_state == LoadState::Loading)
          apply_loaded_file(*tab, std::move(*loaded));
      });
    }
    if (waker) waker->request_repaint();
  });
}

// With 3 tabs an index of 7 becomes 2. For an empty list the result is 0, which is not a usable
// index, so callers that go on to index must check for emptiness first.
std::size_t clamp_tab_index(const EditorTabs& tabs, std::size_t i) {
  return tabs.tabs.empty() ? 0 : std::min(i, tabs.tabs.size() - 1);
}

// The reading a conflict answer asked for.
void queue_reread(EditorTabs& tabs, const EditorTab& tab, std::function<void(EditorTab&, FileLoad&)> apply) {
  // Unlike queue_load this does not look at the tab's load state, because the answer concerns a
  // tab that has already been loaded. `apply` runs in the posted callback and not in the job, so
  // it may change the tab.
  post_file_job(tabs, [post = tabs.jobs.post, waker = tabs.jobs.waker, id = tab.id, path = tab.path,
                       apply = std::move(apply)] {
    auto read = std::make_shared<FileLoad>(load_file_text(path));
    if (post) {
      post([id, path, read, apply](EditorTabs& t) {
        EditorTab* tab = t.tab_by_id(id);
        if (tab && tab->path == path) apply(*tab, *read);
      });
    }
    if (waker) waker->request_repaint();
  });
}

// The conflict is raised even for bytes that are not valid UTF-8; `disk_text` then stays empty and
// there is no preview to show.
DiskConflict changed_conflict(const std::string& bytes) {
  DiskConflict c;
  c.kind = DiskConflict::Kind::Changed;
  if (utf8_is_valid(bytes)) c.disk_text = disk_text_preview(bytes);
  return c;
}

// The disk half of a save, on the line.
struct SaveOutcome {
  bool ok = false;
  // The fingerprint of what was just written; set only when `ok` is true.
  std::optional<DiskFingerprint> disk;
  // Set only when the state of the disk refused the save. A plain read or write error leaves it
  // empty and fills `message` alone.
  std::optional<DiskConflict> conflict;
  std::string message;
};

// Reads the file again right before writing and compares it with `known`, the fingerprint the tab
// had when the save was requested. A missing file with no `known` passes, so a new file can be
// created; a file found where none was known is a conflict, since it appeared in the meantime.
// `overwrite` skips the reading and all of these checks.
SaveOutcome save_on_line(const fs::path& path, const std::string& text, bool overwrite,
                         const std::optional<DiskFingerprint>& known) {
  SaveOutcome out;
  if (!overwrite) {
    FileLoad now = load_file_text(path);
    if (now.kind == FileLoad::Kind::Error) {
      out.message = now.error;
      return out;
    }
    if (now.kind == FileLoad::Kind::Missing && known) {
      out.conflict = DiskConflict{DiskConflict::Kind::Deleted, std::nullopt};
      out.message = "File was deleted on disk.";
      return out;
    }
    if (now.kind == FileLoad::Kind::Found && !(known && known->same_bytes(now.fingerprint))) {
      out.conflict = changed_conflict(now.bytes);
      out.message = "File changed on disk; save was not written.";
      return out;
    }
  }
  auto written = write_file_atomically(path, text);
  if (!written) {
    out.message = written.error().text();
    return out;
  }
  out.ok = true;
  out.disk = *written;
  // The text is on disk now, so its snapshot is stale. Left in place, it would differ from some
  // later disk text and load_editor_file would bring it back as recovered work.
  if (auto root = detect_workspace_root(std::nullopt, path)) remove_recovery_file(*root, path);
  return out;
}

}  // namespace

EditorTabs::EditorTabs()
    : container_id(next_container_id.fetch_add(1)),
      file_line(std::make_shared<JobLine<std::monostate>>("editor files")),
      now([] { return std::chrono::steady_clock::now(); }),
      wall_now([] { return std::chrono::system_clock::now(); }) {}

// `active` is clamped before use, so an index left too high still yields the last tab. Null comes
// back only when there are no tabs.
EditorTab* EditorTabs::active_tab() {
  if (tabs.empty()) return nullptr;
  return tabs[clamp_tab_index(*this, active)].get();
}

const EditorTab* EditorTabs::active_tab() const {
  if (tabs.empty()) return nullptr;
  return tabs[clamp_tab_index(*this, active)].get();
}

// Ids stay with a tab when it is dragged or when others close, which indexes do not; that is why
// job results carry an id.
EditorTab* EditorTabs::tab_by_id(std::uint64_t id) {
  for (auto& t : tabs) {
    if (t->id == id) return t.get();
  }
  return nullptr;
}

// The line gets nothing back from the job: whatever a job finds goes home through the `post` it
// captured itself.
void post_file_job(EditorTabs& tabs, std::function<void()> job) {
  tabs.file_line->post(std::move(job), {}, tabs.jobs.spawn);
}

// Paths are compared as written and not resolved on disk, so two spellings of the same file count
// as two tabs.
std::optional<std::size_t> find_tab(const EditorTabs& tabs, const fs::path& path) {
  for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
    if (tabs.tabs[i]->path == path) return i;
  }
  return std::nullopt;
}

// The newest path sits at the back. Erasing it first moves a repeated path instead of listing it
// twice, and anything over the cap goes from the front: with 101 entries the single oldest one is
// dropped.
void remember_recent_file(EditorTabs& tabs, const fs::path& path) {
  std::erase(tabs.recent_files, path);
  tabs.recent_files.push_back(path);
  if (tabs.recent_files.size() > kRecentFiles)
    tabs.recent_files.erase(
        tabs.recent_files.begin(),
        tabs.recent_files.begin() + static_cast<std::ptrdiff_t>(tabs.recent_files.size() - kRecentFiles));
}

// The image test comes first, so a path that both tests accept becomes an image tab.
TabKind tab_kind_for(const fs::path& path) {
  if (is_image_tab_path(path)) return TabKind::Image;
  if (is_external_file_type(path)) return TabKind::Other;
  return TabKind::Text;
}

// Works from its arguments alone and touches no tab, so it can run inside a job; apply_loaded_file
// puts the result into the tab later. Kinds other than Text return with just the file size.
LoadedFile load_editor_file(const fs::path& path, TabKind kind,
                            const std::optional<fs::path>& workspace_root) {
  LoadedFile out;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) out.file_size = static_cast<std::uint64_t>(st.st_size);
  if (kind != TabKind::Text) return out;
  // Taken before the file is read. If something writes in between, the stamp is older than the
  // text and the next disk pass sees a difference and reads again; taken afterwards, it would hide
  // that write.
  out.stamp = file_stat_stamp(path);
  FileLoad read = load_file_text(path);
  switch (read.kind) {
    case FileLoad::Kind::Missing:
      out.load_state = LoadState::Missing;
      return out;
    case FileLoad::Kind::Error:
      out.load_state = LoadState::NotText;
      out.message = read.error;
      return out;
    case FileLoad::Kind::Found:
      break;
  }
  // Recorded before the UTF-8 check, so a tab that refuses the text still knows which bytes it
  // refused.
  out.disk = read.fingerprint;
  if (!utf8_is_valid(read.bytes)) {
    out.load_state = LoadState::NotText;
    out.message = "This file is not valid UTF-8 text and will not be overwritten by Save.";
    return out;
  }
  out.text = std::move(read.bytes);
  // A file of exactly `kReadOnlyOpenBytes` is still editable; one byte more opens it read-only.
  out.read_only = out.text.size() > kReadOnlyOpenBytes;
  // No snapshot is kept of a text this large, so none is looked for.
  if (out.read_only) return out;
  if (auto root = detect_workspace_root(workspace_root, path)) {
    if (auto kept = read_recovery_text(*root, path)) {
      // A snapshot equal to the file holds nothing unsaved and is deleted. One that differs is
      // returned in `recovered` beside the disk text, and apply_loaded_file lays it on top.
      if (*kept == out.text) {
        remove_recovery_file(*root, path);
      } else {
        out.recovered = std::move(*kept);
      }
    }
  }
  return out;
}

// The order of steps matters: the disk text goes in first, then the saved mark, then any recovered
// text, then the caret, and last the requested position.
void apply_loaded_file(EditorTab& tab, LoadedFile loaded) {
  tab.file_size = loaded.file_size;
  tab.load_state = loaded.load_state;
  tab.disk = loaded.disk;
  tab.message = std::move(loaded.message);
  editor::replace_buffer_text(tab.buffer, loaded.text);
  tab.buffer.read_only = loaded.read_only;
  tab.read_only_stamp = loaded.read_only ? loaded.stamp : std::nullopt;
  // Set on the disk text, before recovered text goes in, so that a restored tab is measured
  // against the file and not against its own snapshot.
  tab.saved_revision = tab.buffer.history_version;
  if (loaded.recovered && tab.load_state == LoadState::Text) {
    editor::replace_buffer_text(tab.buffer, *loaded.recovered);
    // The snapshot on disk already holds exactly this text, so the next disk pass has no need to
    // write it again.
    tab.recovery_version = tab.buffer.version;
    tab.restored = true;
    // A restored tab must not be transient, or opening another file could take its place.
    tab.preview = false;
  }
  editor::restore_selections(tab.view, {editor::caret_at(0)}, editor::len_chars(tab.buffer));
  ++tab.disk_epoch;
  // `exchange` empties the request so that it is followed once only. It has to come after the
  // selection reset above, which would otherwise send the caret back to 0.
  if (auto at = std::exchange(tab.pending_open_at, std::nullopt)) go_to_line_and_query(tab, *at);
  apply_pending_places(tab);
}

// Builds a loaded text tab straight from memory, with no job and no container. The id is left at
// its default, so a caller that wants tab_by_id to find it has to assign one.
std::unique_ptr<EditorTab> new_editor_tab(const fs::path& path, std::string_view text) {
  auto tab = std::make_unique<EditorTab>();
  tab->path = path;
  tab->kind = TabKind::Text;
  tab->load_state = LoadState::Text;
  init_editor_view(tab->view, file_extension_lower(path));
  editor::replace_buffer_text(tab->buffer, text);
  tab->saved_revision = tab->buffer.history_version;
  // The first frame highlights from line 0 anyway (the theme is new to it).
  tab->view.seen_version = tab->buffer.version;
  tab->buffer.first_edited_line.reset();
  return tab;
}

// A path that is already open is only brought to the front, and `at` is followed at once or kept
// until its load lands. Otherwise a new transient tab takes the place of the first replaceable
// one, or goes to the end.
void open_file_in_editor(EditorTabs& tabs, const fs::path& path, const OpenAt& at) {
  if (auto found = find_tab(tabs, path)) {
    tabs.active = *found;
    remember_recent_file(tabs, path);
    if (at.empty()) return;
    EditorTab& tab = *tabs.tabs[*found];
    if (tab.load_state == LoadState::Loading) {
      // A second request made while the file is still loading replaces the first, so the latest
      // position wins.
      tab.pending_open_at = at;
    } else {
      go_to_line_and_query(tab, at);
    }
    return;
  }
  remember_recent_file(tabs, path);
  std::unique_ptr<EditorTab> tab = new_tab(tabs, path);
  tab->preview = true;
  if (!at.empty()) tab->pending_open_at = at;
  // The job carries only copies, so it can be queued before the tab joins `tabs`; the result is
  // matched by id once it is applied.
  queue_load(tabs, *tab);
  // The transient tab gives way, unless it holds unsaved or restored text
  // (that text would be dropped without a question).
  for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
    EditorTab& old = *tabs.tabs[i];
    if (old.preview && !old.pinned && !old.dirty() && !old.restored && !old.saves_in_flight) {
      // Must run before the assignment below, which destroys the tab that `old` refers to.
      forget_closed_document(tabs, old);
      tabs.tabs[i] = std::move(tab);
      tabs.active = i;
      // `pending_close` is an index, so it would now ask about the new file instead of the one
      // that left.
      if (tabs.pending_close == i) tabs.pending_close.reset();
      return;
    }
  }
  tabs.tabs.push_back(std::move(tab));
  tabs.active = tabs.tabs.size() - 1;
}

// Leaves `active` and the recent list alone. If the path is already open that tab is returned as
// it is and `pinned` is ignored. The reference survives later growth of `tabs`, because the vector
// holds pointers, but not the tab's removal.
EditorTab& add_restored_tab(EditorTabs& tabs, const fs::path& path, bool pinned) {
  if (auto found = find_tab(tabs, path)) return *tabs.tabs[*found];
  std::unique_ptr<EditorTab> tab = new_tab(tabs, path);
  tab->pinned = pinned;
  queue_load(tabs, *tab);
  tabs.tabs.push_back(std::move(tab));
  return *tabs.tabs.back();
}

// Line, column and selection end count from 1, and a 0 is treated as 1. Without a line nothing
// happens. A non-empty query takes precedence over the column: the match is looked for on that
// line and the column is not used.
void go_to_line_and_query(EditorTab& tab, const OpenAt& at) {
  if (!at.line) return;
  const std::string query = trimmed_query(at.query.value_or(""));
  const std::size_t lines = editor::line_count(tab.buffer);
  const std::size_t index = std::min<std::size_t>(std::max<std::uint32_t>(*at.line, 1) - 1, lines - 1);
  if (query.empty()) {
    editor::goto_line(tab.view, tab.buffer, *at.line);
    if (at.column) {
      const std::size_t start = editor::line_start(tab.buffer, index);
      const std::size_t len = editor::line_length(tab.buffer, index);
      // Clamped to the line so that a stale position cannot run into the next one. On a line of 6
      // chars, column 5 with selection end 9 gives col 4 and end 6. With no selection end both are
      // equal and only the caret is placed.
      const std::size_t col = std::min<std::size_t>(std::max<std::uint32_t>(*at.column, 1) - 1, len);
      std::size_t end = col;
      if (at.selection_end)
        end = std::min<std::size_t>(std::max<std::uint32_t>(*at.selection_end, 1) - 1, len);
      editor::set_single_cursor(tab.view, start + col, start + end, true);
    }
    return;
  }
  tab.find.find_open = true;
  tab.find.find_focus = false;
  tab.find.find_query = query;
  // The find options are reset because the search on the line below ignores case and takes the
  // query literally; leftover options could give the find bar a different set of matches.
  tab.find.match_case = false;
  tab.find.whole_word = false;
  tab.find.use_regex = false;
  const auto matches = current_find_matches(tab.find, tab.buffer);

  // Both sides are split into lower-cased chars, so the search compares char by char and its
  // result is a char offset, not a byte offset.
  const std::vector<std::string> line = lowered_chars(editor::line_text(tab.buffer, index));
  const std::vector<std::string> needle = lowered_chars(query);
  std::optional<std::size_t> at_char;
  if (needle.size() <= line.size()) {
    // `!at_char` ends the loop at the first occurrence, so with several on the line the leftmost
    // is selected.
    for (std::size_t i = 0; i + needle.size() <= line.size() && !at_char; ++i) {
      if (std::equal(needle.begin(), needle.end(), line.begin() + static_cast<std::ptrdiff_t>(i)))
        at_char = i;
    }
  }
  // The text may no longer be on that line. The caret still goes there, and the find bar stays
  // open with the query.
  if (!at_char) {
    editor::goto_line(tab.view, tab.buffer, *at.line);
    return;
  }
  // With a line start of 120, a hit at char 4 and a needle of 3 chars, the selection runs from 124
  // to 127.
  const std::size_t start = editor::line_start(tab.buffer, index) + *at_char;
  const std::size_t end = start + needle.size();
  editor::set_single_cursor(tab.view, start, end, true);
  // Points the find bar at the match just selected, so that stepping goes on from there. It stays
  // at 0 if no match has exactly these bounds.
  tab.find.find_index = 0;
  for (std::size_t i = 0; i < matches->size(); ++i) {
    if ((*matches)[i] == std::pair<std::size_t, std::size_t>(start, end)) tab.find.find_index = i;
  }
}

// True means the save was queued or was not needed, not that the file has been written; a failed
// write shows up later in the tab's message or conflict. False means it was refused here and
// nothing was queued.
bool save_tab(EditorTabs& tabs, std::size_t index, bool overwrite) {
  if (index >= tabs.tabs.size()) return false;
  EditorTab& tab = *tabs.tabs[index];
  if (tab.kind != TabKind::Text) return true;
  // Never edited, so the file already holds its text.
  if (tab.buffer.read_only) return true;
  if (tab.load_state == LoadState::Loading) return false;
  if (tab.load_state == LoadState::NotText) {
    tab.message = "This file was not loaded as text and will not be overwritten.";
    return false;
  }
  // A save that cannot pass an unanswered conflict is refused without a
  // read (the answer decides).
  if (!overwrite && !tab.conflict.none()) {
    tab.message = tab.conflict.kind == DiskConflict::Kind::Deleted
                      ? "File was deleted on disk."
                      : "File changed on disk; save was not written.";
    return false;
  }
  // Counted until the result is applied. Meanwhile disk readings for this tab are ignored, and
  // neither a newly opened file nor "close others" can remove it.
  ++tab.saves_in_flight;
  // What is typed from now on is not part of what this save writes.
  editor::seal_undo_step(tab.buffer);
  // Taken together with the text that will be written. Marking this revision as saved, and not the
  // one current when the write ends, keeps anything typed in between counted as unsaved.
  const std::uint64_t revision = tab.buffer.history_version;
  post_file_job(tabs, [post = tabs.jobs.post, waker = tabs.jobs.waker, id = tab.id, path = tab.path,
                       text = tab.buffer.text.to_string(), overwrite, known = tab.disk, revision] {
    auto outcome = std::make_shared<SaveOutcome>(save_on_line(path, text, overwrite, known));
    if (post) {
      post([id, path, outcome, revision](EditorTabs& t) {
        EditorTab* tab = t.tab_by_id(id);
        if (!tab || tab->path != path) return;
        if (tab->saves_in_flight) --tab->saves_in_flight;
        // Raised on failure as well as on success, so a disk pass that read the file before this
        // save finished has its reading dropped.
        ++tab->disk_epoch;
        if (!outcome->ok) {
          // A failed save cancels the close that was waiting on it, so the tab stays open with its
          // text.
          tab->close_after_save = false;
          tab->message = outcome->message;
          if (outcome->conflict) tab->conflict = *outcome->conflict;
          return;
        }
        tab->disk = outcome->disk;
        tab->saved_revision = revision;
        tab->load_state = LoadState::Text;
        tab->conflict = DiskConflict{};
        tab->message.reset();
        tab->restored = false;
        if (tab->close_after_save) {
          tab->close_after_save = false;
          // The index is looked up afresh because tabs may have moved during the write. Closing
          // destroys `tab`, so nothing may use it after this.
          if (auto i = find_tab(t, path)) close_tab(t, *i);
        }
      });
    }
    if (waker) waker->request_repaint();
  });
  return true;
}

// Replaces the text and resets everything that described the old disk state: fingerprint, saved
// mark, conflict, message and restored flag. The caller must have checked that `text` is valid
// UTF-8.
void reload_tab_from_disk(EditorTab& tab, const DiskFingerprint& disk, std::string_view text) {
  const std::vector<editor::Selection> kept = editor::snapshot_selections(tab.view);
  editor::replace_buffer_text(tab.buffer, text);
  // Only a clean tab is reloaded, so a file that grew past the limit turns
  // read-only without losing an edit (and one that shrank turns editable).
  tab.buffer.read_only = text.size() > kReadOnlyOpenBytes;
  if (!tab.buffer.read_only) tab.read_only_stamp.reset();
  // The selections were taken before the text changed and are put back against the new length, so
  // the caret keeps its place as far as the text allows.
  editor::restore_selections(tab.view, kept, editor::len_chars(tab.buffer));
  tab.disk = disk;
  tab.saved_revision = tab.buffer.history_version;
  tab.load_state = LoadState::Text;
  tab.conflict = DiskConflict{};
  tab.message.reset();
  tab.restored = false;
  ++tab.disk_epoch;
}

// A tab without unsaved changes closes at once. Otherwise its index is parked in `pending_close`
// and the tab is brought forward; apply_unsaved_close_choice carries on from there.
void request_close_tab(EditorTabs& tabs, std::size_t index) {
  if (index >= tabs.tabs.size()) return;
  if (!tabs.tabs[index]->dirty()) {
    close_tab(tabs, index);
    return;
  }
  tabs.pending_close = index;
  tabs.active = index;
}

// Closes without asking, so callers settle unsaved text first. Both stored indexes are corrected
// for the removal: closing tab 1 while 3 is active leaves 2 active. Closing the active tab leaves
// the index alone, which then names the right-hand neighbour, or the new last tab after the clamp.
void close_tab(EditorTabs& tabs, std::size_t index) {
  if (index >= tabs.tabs.size()) return;
  const EditorTab& tab = *tabs.tabs[index];
  forget_closed_document(tabs, tab);
  // The path is copied because the tab is gone before the job needs it. The snapshot goes too;
  // otherwise the next load of this file could bring back text the user has let go.
  post_file_job(tabs, [root = tabs.workspace_root, path = tab.path] {
    if (auto r = detect_workspace_root(root, path)) remove_recovery_file(*r, path);
  });
  tabs.tabs.erase(tabs.tabs.begin() + static_cast<std::ptrdiff_t>(index));
  if (tabs.pending_close) {
    if (*tabs.pending_close == index) {
      tabs.pending_close.reset();
    } else if (*tabs.pending_close > index) {
      --*tabs.pending_close;
    }
  }
  if (tabs.active > index) --tabs.active;
  tabs.active = clamp_tab_index(tabs, tabs.active);
}

// The first pass is due straight away; later ones wait for the interval, and none is due while one
// is still running.
bool disk_pass_due(const EditorTabs& tabs) {
  if (tabs.disk_pass_running) return false;
  if (!tabs.last_disk_check) return true;
  return tabs.now() - *tabs.last_disk_check >= kDiskCheckInterval;
}

// One pass does two jobs: it compares files with what the tabs last knew of them, and writes
// recovery snapshots of edited text. Items are collected here, read in the job, and applied in the
// posted callback. It does not check for a running pass itself, so ask disk_pass_due first.
void start_disk_pass(EditorTabs& tabs) {
  struct Item {
    std::uint64_t id = 0;
    // The tab's `disk_epoch` when the pass began; a different value on return means the reading is
    // out of date.
    std::uint64_t epoch = 0;
    // False while a conflict is unanswered or a save is in flight. Such a tab can still be in the
    // pass for its snapshot alone.
    bool compare = false;
    std::optional<Rope> snapshot;
    std::uint64_t version = 0;
    DiskWatchItem watch;
  };
  struct Reading {
    std::uint64_t id = 0;
    fs::path path;
    std::uint64_t epoch = 0;
    // Empty when the file was not read, either because no comparison was wanted or because the
    // stat stamp had not moved.
    std::optional<FileLoad> read;
    // Set only once the snapshot has really been written, so a failed write leaves it owed and a
    // later pass tries again.
    std::optional<std::uint64_t> snapshot_version;
    std::optional<FileStatStamp> stamp;
  };
  // Set even if there turns out to be nothing to do, so that the interval starts over in either
  // case.
  tabs.last_disk_check = tabs.now();
  std::vector<Item> items;
  std::vector<DiskWatchItem> watched;
  for (const auto& t : tabs.tabs) {
    if (t->kind != TabKind::Text || t->load_state == LoadState::Loading) continue;
    Item item{t->id, t->disk_epoch, t->conflict.none() && !t->saves_in_flight, std::nullopt, 0, {}};
    item.watch =
        DiskWatchItem{t->path, t->disk, t->message, t->refused_disk, t->buffer.read_only, t->read_only_stamp};
    // A tab at version 12 whose last snapshot was also 12 owes nothing; the next edit makes it owe
    // one again.
    if (t->dirty() && t->buffer.version != t->recovery_version) {
      item.snapshot = t->buffer.text;
      item.version = t->buffer.version;
    }
    if (item.compare) watched.push_back(item.watch);
    if (item.compare || item.snapshot) items.push_back(std::move(item));
  }
  if (!tabs.disk_watch && !watched.empty())
    tabs.disk_watch = std::make_shared<DiskWatch>(tabs.jobs.waker, kDiskCheckInterval);
  // The list is handed over even when it is empty, so the watcher is not left with files of tabs
  // that have closed.
  if (tabs.disk_watch) tabs.disk_watch->watch(std::move(watched));
  // Must return before the flag is set: with no job posted, nothing would clear it again.
  if (items.empty()) return;
  tabs.disk_pass_running = true;
  post_file_job(tabs, [post = tabs.jobs.post, waker = tabs.jobs.waker, items = std::move(items),
                       root = tabs.workspace_root, wall = tabs.wall_now()] {
    auto readings = std::make_shared<std::vector<Reading>>();
    // The window is woken only for a reading that changes what a tab
    // shows, or a snapshot that settles what a tab owes; a pass that found
    // nothing new is applied by whichever frame comes next.
    bool wake = false;
    for (const Item& item : items) {
      const fs::path& path = item.watch.path;
      Reading r{item.id, path, item.epoch, std::nullopt, std::nullopt, std::nullopt};
      if (item.compare && item.watch.read_only) {
        // A large read-only file is read and hashed again only once stat
        // says it moved: re-reading it every pass is the cost of idling.
        r.stamp = file_stat_stamp(path);
        // Skipping the read takes two stamps that both exist and are equal. If stat fails now, or
        // no stamp was kept, the file is read.
        if (!(r.stamp && item.watch.stamp && *r.stamp == *item.watch.stamp)) r.read = load_file_text(path);
      } else if (item.compare) {
        r.read = load_file_text(path);
      }
      if (r.read && disk_reading_differs(item.watch, *r.read)) wake = true;
      if (item.snapshot && item.snapshot->len_bytes() <= kRecoveryTextLimit) {
        if (auto found = detect_workspace_root(root, path)) {
          if (write_recovery_snapshot(*found, path, item.snapshot->to_string(), wall)) {
            r.snapshot_version = item.version;
            wake = true;
          }
        }
      }
      readings->push_back(std::move(r));
    }
    if (post) {
      post([readings](EditorTabs& t) {
        t.disk_pass_running = false;
        for (Reading& r : *readings) {
          EditorTab* tab = t.tab_by_id(r.id);
          if (!tab || tab->path != r.path) continue;
          // Applied ahead of the checks below: the snapshot was written whatever has happened to
          // the tab since, and its version says exactly which text it holds.
          if (r.snapshot_version) tab->recovery_version = *r.snapshot_version;
          // A load, save or answer since the pass began knows better.
          if (!r.read || tab->disk_epoch != r.epoch || tab->saves_in_flight || !tab->conflict.none())
            continue;
          FileLoad& read = *r.read;
          if (tab->buffer.read_only) tab->read_only_stamp = r.stamp;
          if (read.kind == FileLoad::Kind::Error) {
            tab->message = read.error;
          } else if (read.kind == FileLoad::Kind::Missing) {
            // A file that the tab has never known on disk is simply still missing, which is no
            // conflict.
            if (tab->disk) tab->conflict = DiskConflict{DiskConflict::Kind::Deleted, std::nullopt};
          } else if (!(tab->disk && tab->disk->same_bytes(read.fingerprint))) {
            // Dirtiness is judged now, not when the file was read: a
            // keystroke in between makes this a question, never a reload.
            if (tab->dirty()) {
              tab->conflict = changed_conflict(read.bytes);
            } else if (utf8_is_valid(read.bytes)) {
              reload_tab_from_disk(*tab, read.fingerprint, read.bytes);
              tab->refused_disk.reset();
            } else {
              tab->message = "file on disk is no longer valid UTF-8 text";
              // Remembered so that the next pass's watch item carries the refused bytes along with
              // the known ones.
              tab->refused_disk = read.fingerprint;
            }
          }
        }
      });
    }
    if (wake && waker) waker->request_repaint();
  });
}

// Tells how long an idle window may sleep before a disk pass is needed to write a snapshot; no
// value means no snapshot is waiting. If 400 ms of the interval remain, 400 ms is returned, and 0
// once the pass is overdue.
std::optional<std::chrono::milliseconds> recovery_pass_wait(const EditorTabs& tabs) {
  // A pass on its way wakes the window itself once its snapshot is written.
  if (tabs.disk_pass_running) return std::nullopt;
  bool owed = false;
  for (const auto& t : tabs.tabs) {
    // Uses the same conditions as the pass itself, size limit included. A tab counted here but
    // skipped there would stay owed and keep waking the window for nothing.
    owed = owed ||
           (t->kind == TabKind::Text && t->load_state != LoadState::Loading && t->dirty() &&
            t->buffer.version != t->recovery_version && t->buffer.text.len_bytes() <= kRecoveryTextLimit);
  }
  if (!owed) return std::nullopt;
  if (!tabs.last_disk_check) return std::chrono::milliseconds(0);
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(tabs.now() - *tabs.last_disk_check);
  return since >= kDiskCheckInterval ? std::chrono::milliseconds(0) : kDiskCheckInterval - since;
}

std::optional<std::size_t> first_conflict(const EditorTabs& tabs) {
  for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
    if (!tabs.tabs[i]->conflict.none()) return i;
  }
  return std::nullopt;
}

// Reload and KeepLocal read the file again before acting, since it may have changed once more
// after the conflict was raised. Their effect therefore comes later, and until then the conflict
// stays in place.
void apply_conflict_choice(EditorTabs& tabs, std::size_t index, ConflictChoice choice) {
  if (index >= tabs.tabs.size()) return;
  EditorTab& tab = *tabs.tabs[index];
  switch (choice) {
    case ConflictChoice::Reload:
      queue_reread(tabs, tab, [](EditorTab& t, FileLoad& read) {
        // A file that is missing or unreadable by now leaves both the text and the conflict as
        // they were.
        if (read.kind != FileLoad::Kind::Found) return;
        if (!utf8_is_valid(read.bytes)) {
          t.message = "Disk file is no longer valid UTF-8 text.";
          return;
        }
        reload_tab_from_disk(t, read.fingerprint, read.bytes);
      });
      break;
    // Accepts the present disk state as known without touching the text or the saved mark. The
    // next plain save then passes the check in save_on_line, unless the file changes yet again.
    case ConflictChoice::KeepLocal:
      queue_reread(tabs, tab, [](EditorTab& t, FileLoad& read) {
        if (read.kind == FileLoad::Kind::Error) {
          t.message = read.error;
          return;
        }
        if (read.kind == FileLoad::Kind::Found) {
          t.disk = read.fingerprint;
        } else {
          // With no fingerprint known, a later save treats the missing file as one to create.
          t.disk.reset();
          t.load_state = LoadState::Missing;
        }
        t.conflict = DiskConflict{};
        t.message.reset();
        ++t.disk_epoch;
      });
      break;
    // The conflict is not cleared here; the save's callback does that once the write has
    // succeeded.
    case ConflictChoice::OverwriteDisk:
      (void)save_tab(tabs, index, true);
      break;
    case ConflictChoice::CloseTab:
      close_tab(tabs, index);
      break;
  }
}

// Drops the question and leaves the tab's text alone. For a changed file the current fingerprint
// is then adopted, so that the next pass does not ask about the same bytes again.
void dismiss_conflict(EditorTabs& tabs, std::size_t index) {
  if (index >= tabs.tabs.size()) return;
  EditorTab& tab = *tabs.tabs[index];
  // Read before the conflict is cleared on the next line, which would lose the kind.
  const bool changed = tab.conflict.kind == DiskConflict::Kind::Changed;
  tab.conflict = DiskConflict{};
  ++tab.disk_epoch;
  if (!changed) return;
  queue_reread(tabs, tab, [](EditorTab& t, FileLoad& read) {
    if (read.kind == FileLoad::Kind::Found) {
      t.disk = read.fingerprint;
      ++t.disk_epoch;
    }
  });
}

void apply_unsaved_close_choice(EditorTabs& tabs, UnsavedCloseChoice choice) {
  if (!tabs.pending_close) return;
  const std::size_t index = *tabs.pending_close;
  // The list may have shrunk since the question was asked; the stale question is dropped.
  if (index >= tabs.tabs.size()) {
    tabs.pending_close.reset();
    return;
  }
  switch (choice) {
    case UnsavedCloseChoice::Save:
      // If the save is refused here, the question stays open and the tab keeps its text and
      // message.
      if (save_tab(tabs, index, false)) {
        EditorTab& tab = *tabs.tabs[index];
        // Other kinds are saved already; a text save closes on success.
        if (tab.kind != TabKind::Text) {
          close_tab(tabs, index);
        } else {
          // Only a wish at this point: the save's callback closes the tab after a successful write
          // and drops the wish after a failed one.
          tab.close_after_save = true;
        }
      }
      break;
    case UnsavedCloseChoice::DontSave:
      close_tab(tabs, index);
      break;
    case UnsavedCloseChoice::Cancel:
      tabs.pending_close.reset();
      break;
  }
}

// Applies one frame's tab strip actions in a fixed order and returns whether a drag is still going
// on. Closing comes last because it shifts the indexes that the other actions use.
bool apply_tab_actions(EditorTabs& tabs, const TabAction& action, const PointerState& pointer) {
  const std::size_t n = tabs.tabs.size();
  // Reads the size on each call instead of using `n`, because "close others" can shrink the list
  // halfway through.
  auto valid = [&](const std::optional<std::size_t>& i) { return i && *i < tabs.tabs.size(); };
  // 1-2. Dragging.
  if (action.drag_start && *action.drag_start < n) tabs.dragging_tab = *action.drag_start;
  bool dragging = false;
  if (tabs.dragging_tab) {
    if (pointer.released || *tabs.dragging_tab >= n) {
      tabs.dragging_tab.reset();
    } else {
      dragging = true;
      if (pointer.x) {
        const std::size_t from = *tabs.dragging_tab;
        for (const TabAction::Target& target : action.targets) {
          if (target.index == from || target.index >= n) continue;
          if (*pointer.x < target.x0 || *pointer.x > target.x1) continue;
          // Moves one place per call toward the target: dragging from 1 over tab 4 goes to 2 now
          // and further on later calls while the pointer stays there.
          const std::size_t to = target.index > from ? from + 1 : from - 1;
          std::vector<EditorTab*> order;
          // Both tabs are remembered by pointer, since the move shifts indexes; the loop below
          // turns the pointers back into indexes.
          const EditorTab* active_tab = tabs.active_tab();
          const EditorTab* pending =
              tabs.pending_close && *tabs.pending_close < n ? tabs.tabs[*tabs.pending_close].get() : nullptr;
          std::unique_ptr<EditorTab> moved = std::move(tabs.tabs[from]);
          tabs.tabs.erase(tabs.tabs.begin() + static_cast<std::ptrdiff_t>(from));
          tabs.tabs.insert(tabs.tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
          for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
            if (tabs.tabs[i].get() == active_tab) tabs.active = i;
            if (pending && tabs.tabs[i].get() == pending) tabs.pending_close = i;
          }
          tabs.dragging_tab = to;
          break;
        }
      }
    }
  }
  // 3. Activate.
  if (valid(action.activate)) {
    // Only an explicit activation reaches the recent list; reordering and closing tabs do not.
    tabs.active = *action.activate;
    remember_recent_file(tabs, tabs.tabs[tabs.active]->path);
  }
  // 4. The markdown preview window.
  if (valid(action.toggle_preview_window)) {
    const fs::path& path = tabs.tabs[*action.toggle_preview_window]->path;
    if (is_markdown_path(path)) {
      auto it = std::find(tabs.preview_windows.begin(), tabs.preview_windows.end(), path);
      if (it != tabs.preview_windows.end()) {
        // Toggling a window that is already open closes it. If it had the focus, the focus passes
        // to the most recently added one that remains, or to none.
        tabs.preview_windows.erase(it);
        if (tabs.focused_preview == path) {
          tabs.focused_preview =
              tabs.preview_windows.empty() ? std::nullopt : std::optional(tabs.preview_windows.back());
        }
      } else {
        tabs.preview_windows.push_back(path);
        tabs.focused_preview = path;
      }
    }
  }
  // 5. Keep open.
  if (valid(action.keep_open)) tabs.tabs[*action.keep_open]->preview = false;
  // 6. The desktop's application, on a job (it waits on the launcher).
  if (valid(action.open_with_system)) {
    EditorTab& tab = *tabs.tabs[*action.open_with_system];
    const auto opener = tabs.open_with_system;
    const bool started = tabs.jobs.start(
        [post = tabs.jobs.post, waker = tabs.jobs.waker, id = tab.id, path = tab.path, opener] {
          Status st = opener ? opener(path) : open_with_desktop_now(path.string());
          std::optional<std::string> message;
          if (!st) {
            // The error-code form of `exists` does not throw; if the check itself fails it returns
            // false and the second wording is used.
            std::error_code ec;
            message = fs::exists(path, ec) ? "Could not open " + path.string() + ": " + st.error().text()
                                           : "Could not open " + path.string() +
                                                 " \xE2\x80\x94 the file no longer exists on disk.";
          }
          if (post) {
            post([id, message](EditorTabs& t) {
              // On success `message` is empty, so this also clears what an earlier failed attempt
              // left behind.
              if (EditorTab* tab = t.tab_by_id(id)) tab->message = message;
            });
          }
          if (waker) waker->request_repaint();
        });
    // The job was not started, so no callback will come to report it and the message is set right
    // here.
    if (!started) tab.message = "Could not open " + tab.path.string();
  }
  // 7. Pin.
  if (valid(action.toggle_pin)) {
    EditorTab& tab = *tabs.tabs[*action.toggle_pin];
    tab.pinned = !tab.pinned;
    // Pinning also makes a transient tab permanent, so it stays so after it is unpinned.
    if (tab.pinned) tab.preview = false;
  }
  // 8. Close others.
  if (valid(action.close_others)) {
    const EditorTab* keep = tabs.tabs[*action.close_others].get();
    // Pinned tabs, tabs with unsaved changes and tabs still being saved survive along with the
    // chosen one. Each dropped tab is reported before the erase destroys it.
    std::erase_if(tabs.tabs, [&](const std::unique_ptr<EditorTab>& t) {
      const bool drop = t.get() != keep && !t->pinned && !t->dirty() && !t->saves_in_flight;
      if (drop) forget_closed_document(tabs, *t);
      return drop;
    });
    // Indexes no longer fit after the erase, so the active one is found again by pointer, and the
    // pending close and the drag are dropped rather than corrected.
    tabs.active = 0;
    for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
      if (tabs.tabs[i].get() == keep) tabs.active = i;
    }
    tabs.pending_close.reset();
    tabs.dragging_tab.reset();
    dragging = false;
    if (tabs.focused_preview && std::find(tabs.preview_windows.begin(), tabs.preview_windows.end(),
                                          *tabs.focused_preview) == tabs.preview_windows.end())
      tabs.focused_preview =
          tabs.preview_windows.empty() ? std::nullopt : std::optional(tabs.preview_windows.back());
  }
  // 9. Close.
  if (valid(action.close)) request_close_tab(tabs, *action.close);
  return dragging;
}

// Flags are gathered over all key presses of the frame and only ever switched on, so a later key
// cannot undo an earlier one, and pressing the same keys twice in a frame counts once.
EditorShortcuts read_editor_shortcuts(const FrameInputList& input) {
  EditorShortcuts k;
  for (const FrameInputEvent& e : input.events()) {
    if (e.kind != FrameInputEvent::Kind::KeyDown) continue;
    const InputMods& m = e.mods;
    switch (e.key) {
      case InputKey::W:
        // Shift is not looked at, so Ctrl+Shift+W closes as well; the same holds for saving with
        // S.
        k.close = k.close || (m.ctrl && !m.alt);
        break;
      case InputKey::S:
        k.save = k.save || (m.ctrl && !m.alt);
        break;
      case InputKey::F12:
        if (m.shift) {
          k.references = true;
        } else {
          k.definition = true;
        }
        break;
      case InputKey::F2:
        k.rename = true;
        break;
      case InputKey::Period:
        k.code_actions = k.code_actions || m.ctrl;
        break;
      case InputKey::F:
        k.format = k.format || (m.alt && m.shift && !m.ctrl);
        break;
      case InputKey::O:
        k.organize_imports = k.organize_imports || (m.alt && m.shift && !m.ctrl);
        break;
      case InputKey::Left:
        k.back = k.back || (m.alt && !m.ctrl && !m.shift);
        break;
      case InputKey::Right:
        k.forward = k.forward || (m.alt && !m.ctrl && !m.shift);
        break;
      default:
        break;
    }
  }
  return k;
}

// Close runs first, so every other shortcut in the same frame acts on the tab that is active
// afterwards. Where a hook is set it replaces the built-in navigation, save or history; rename,
// code actions, format and import sorting do nothing without one.
void apply_editor_shortcuts(EditorTabs& tabs, const EditorShortcuts& keys, const EditorFeatureHooks& hooks) {
  if (tabs.tabs.empty()) return;
  if (keys.close) request_close_tab(tabs, std::min(tabs.active, tabs.tabs.size() - 1));
  // Checked again because the close may have removed the last tab; `size() - 1` further down would
  // then wrap around to a huge index.
  if (tabs.tabs.empty()) return;
  auto call = [&](const std::function<void(EditorTabs&)>& hook, bool pressed) {
    if (pressed && hook) hook(tabs);
  };
  auto navigate = [&](bool references) {
    if (hooks.navigate) {
      hooks.navigate(tabs, references);
    } else {
      request_lsp_navigation(tabs,
                             references ? lsp::NavigationKind::References : lsp::NavigationKind::Definition);
    }
  };
  if (keys.definition) navigate(false);
  if (keys.references) navigate(true);
  call(hooks.rename, keys.rename);
  call(hooks.code_actions, keys.code_actions);
  if (keys.save) {
    if (hooks.save_sequence) {
      hooks.save_sequence(tabs);
    } else {
      (void)save_tab(tabs, std::min(tabs.active, tabs.tabs.size() - 1), false);
    }
  }
  call(hooks.format, keys.format);
  call(hooks.organize_imports, keys.organize_imports);
  auto history = [&](bool forward) {
    if (hooks.history) {
      hooks.history(tabs, forward);
    } else {
      go_nav_history(tabs, forward);
    }
  };
  if (keys.back) history(false);
  if (keys.forward) history(true);
}

namespace {

// Whether two probes found the same servers the same way.
bool same_lsp_rows(const std::vector<lsp::LspServerRow>& a, const std::vector<lsp::LspServerRow>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.server_key == y.server_key && x.display_name == y.display_name &&
           x.sample_extension == y.sample_extension && x.install_hint == y.install_hint &&
           x.installed == y.installed && x.command == y.command;
  });
}

}  // namespace

void refresh_lsp_rows_if_due(EditorTabs& tabs) {
  if (tabs.lsp_probe_running) return;
  const auto now = tabs.now();
  if (tabs.lsp_probe_at && now - *tabs.lsp_probe_at < kLspProbeInterval) return;
  // Set before the job is started, so a start that is refused also waits for the next interval
  // instead of being tried every frame.
  tabs.lsp_probe_at = now;
  // The result of `start` becomes the running flag: a refused job leaves it false, and the posted
  // callback clears it for one that ran.
  tabs.lsp_probe_running = tabs.jobs.start([post = tabs.jobs.post, waker = tabs.jobs.waker,
                                            known = tabs.lsp_rows] {
    lsp::reset_lsp_installed_cache();
    auto rows = std::make_shared<const std::vector<lsp::LspServerRow>>(lsp::lsp_server_table());
    if (post) {
      post([rows](EditorTabs& t) {
        t.lsp_probe_running = false;
        // The whole list is swapped for a new constant one, so the old list that a job or reader
        // still holds is not changed under it.
        t.lsp_rows = rows;
      });
    }
    // The probe runs every ten seconds of use; one that found the servers
    // as they were changes no label and is applied by the next frame.
    if (waker && !(known && same_lsp_rows(*known, *rows))) waker->request_repaint();
  });
}

// No value means either that no server handles this extension or that the first probe has not
// landed yet; the caller cannot tell the two apart.
std::optional<lsp::LspServerStatus> lsp_status_of(const EditorTabs& tabs, const fs::path& path,
                                                  const EditorLspSettings& settings) {
  const std::string key = file_extension_lower(path);
  if (!lsp::lsp_server_for_language(key)) return std::nullopt;
  if (!tabs.lsp_rows) return std::nullopt;
  return lsp::lsp_status_from_rows(key, settings, *tabs.lsp_rows);
}

// Once a tab holds edited or restored text it stops being transient, so the next opened file does
// not take its place. The flag is only ever cleared here.
void settle_shown_tab(EditorTab& tab) {
  if (tab.preview && (tab.dirty() || tab.restored)) tab.preview = false;
}

// Copies the full text of each text tab whatever its load state, so the cost grows with the size
// of the open files.
std::vector<OpenDocument> snapshot_open_documents(const EditorTabs& tabs) {
  std::vector<OpenDocument> out;
  for (const auto& t : tabs.tabs) {
    if (t->kind != TabKind::Text) continue;
    // Only the low 32 bits of the version are kept, so it would wrap after 4294967295.
    out.push_back({t->path, t->buffer.text.to_string(), static_cast<std::uint32_t>(t->buffer.version)});
  }
  return out;
}

}  // namespace mossvane

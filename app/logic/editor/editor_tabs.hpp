// The editor of the main area: the open files (`EditorTab`) in strip
// order, the active one, the questions about them (unsaved close, a file
// changed or deleted on disk), the recent files and the markdown preview
// windows.
//
// Every file read and write of the tabs (loading, saving, the disk pass
// every 750 ms with its recovery snapshots and pruning, the re-reads the
// conflict answers need, deleting a closed tab's snapshot) runs on one
// ordered job line, so a save always lands before a later read of the same
// file. Results come back through `PanelJobs` and are applied in the logic
// pass only to the tab they were asked for (found by its id and path), and
// only while what they were computed against still holds: a disk pass's
// reading is dropped when a load, save or answer changed the tab's disk
// state since, and it decides between a silent reload and a conflict only
// when it lands, so a keystroke in between turns a reload into a conflict.
//
// Interface thread only; the jobs touch only copies. Nothing fails: file
// errors become the tab's `message` or a `DiskConflict`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/job_line.hpp"
#include "editor/buffer.hpp"
#include "editor/disk_watch.hpp"
#include "editor/editor_files.hpp"
#include "editor/editor_lsp.hpp"
#include "editor/editor_view.hpp"
#include "editor/find_bar.hpp"
#include "editor/outline.hpp"
#include "editor/preview_state.hpp"
#include "editor/refactor_state.hpp"
#include "lsp/catalog.hpp"
#include "platform/frame_input.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

enum class TabKind : std::uint8_t { Text = 0, Image = 1, Other = 2 };

enum class LoadState : std::uint8_t {
  Text = 0,     // the text came from the file or was saved to it
  Missing = 1,  // no file exists for the tab
  NotText = 2,  // unreadable or not UTF-8: never saved over
  Loading = 3,  // the first read is on its way
};

struct DiskConflict {
  enum class Kind : std::uint8_t { None, Deleted, Changed };
  Kind kind = Kind::None;
  // Changed: the disk text's preview; none when the bytes are not UTF-8.
  std::optional<std::string> disk_text;
  bool none() const { return kind == Kind::None; }
};

// Where to put the caret of an opened file (1-based line and column).
struct OpenAt {
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  // A column of the same line the selection runs to.
  std::optional<std::uint32_t> selection_end;
  std::optional<std::string> query;
  bool empty() const { return !line && !query; }
};

// A language-server range to select once the tab's text has arrived.
struct PendingLspSelection {
  lsp::LspRange range;
  // Anchor at the start (a location) or the smaller end (a problem).
  bool anchor_at_start = true;
};

// What the trust question found for one file.
struct TrustAnswer {
  std::filesystem::path file;
  bool trusted = false;
  bool differs = false;
};
struct TrustQuestion {
  std::optional<TrustAnswer> answer;
  bool dismissed = false;
  bool running = false;
};

struct EditorTab {
  std::uint64_t id = 0;
  std::filesystem::path path;
  TabKind kind = TabKind::Text;
  editor::EditorBuffer buffer;
  EditorView view;
  EditorFindState find;
  std::optional<DiskFingerprint> disk;
  DiskConflict conflict;
  // The buffer's `history_version` at the last load or save.
  std::uint64_t saved_revision = 0;
  // The buffer `version` of the last recovery snapshot written.
  std::uint64_t recovery_version = 0;
  std::optional<std::uint64_t> file_size;
  std::optional<std::string> message;
  // Bytes on disk the tab refused to load (not UTF-8 text): the disk watch
  // takes them as seen, so they wake the window once, not on every poll.
  std::optional<DiskFingerprint> refused_disk;
  // A read-only tab's file as stat last saw it before a read (the disk pass
  // reads it again only once this moved).
  std::optional<FileStatStamp> read_only_stamp;
  bool preview = false;
  bool pinned = false;
  LoadState load_state = LoadState::Loading;
  // Holds text brought back from a recovery snapshot (never replaced as a
  // transient tab).
  bool restored = false;

  // Raised whenever the tab's disk state is set from a file result, so an
  // older reading in flight is known to be stale.
  std::uint64_t disk_epoch = 0;
  std::uint32_t saves_in_flight = 0;
  // The unsaved-close "Save" asked for: close once the save succeeded.
  bool close_after_save = false;
  // Applied once the first read arrived.
  std::optional<OpenAt> pending_open_at;
  std::optional<PendingLspSelection> pending_lsp_selection;
  std::optional<NavLocation> pending_nav_location;
  // The syntax tree's outline of the text at a version, and the version a
  // job is computing.
  std::optional<std::pair<std::uint64_t, std::vector<editor::OutlineSymbol>>> outline;
  std::optional<std::uint64_t> outline_job_version;

  bool dirty() const { return buffer.history_version != saved_revision; }
};

// One document as the language features see it.
struct OpenDocument {
  std::filesystem::path path;
  std::string text;
  std::uint32_t version = 0;
};

struct EditorTabs;
using EditorTabJobs = PanelJobs<EditorTabs>;

struct EditorTabs {
  EditorTabs();
  EditorTabs(EditorTabs&&) noexcept = default;
  EditorTabs& operator=(EditorTabs&&) noexcept = default;

  // Which container a job's result belongs to (containers move between the
  // front workspace and the warm cache).
  std::uint64_t container_id = 0;
  std::vector<std::unique_ptr<EditorTab>> tabs;
  std::size_t active = 0;
  std::optional<std::size_t> pending_close;
  std::optional<std::size_t> dragging_tab;
  // Activated files, newest last, no duplicates, at most 100.
  std::vector<std::filesystem::path> recent_files;
  std::vector<std::filesystem::path> preview_windows;
  std::optional<std::filesystem::path> focused_preview;
  // The image tabs' pictures, the preview windows' parts and text, the
  // diagrams.
  EditorPreviews previews;
  std::optional<std::filesystem::path> workspace_root;

  std::optional<std::chrono::steady_clock::time_point> last_disk_check;
  bool disk_pass_running = false;
  // Reads the open files between passes while no frame is drawn; started
  // by the first pass.
  std::shared_ptr<DiskWatch> disk_watch;
  std::uint64_t next_tab_id = 1;

  // The language servers' installed flags, probed on a job (the probe
  // stats PATH and HOME folders); none before the first probe.
  std::shared_ptr<const std::vector<lsp::LspServerRow>> lsp_rows;
  std::optional<std::chrono::steady_clock::time_point> lsp_probe_at;
  bool lsp_probe_running = false;

  // The language features.
  EditorLspState lsp;
  // The per-server switches, copied from the settings every frame.
  EditorLspSettings lsp_settings;
  std::optional<EditorNotice> notice;
  std::optional<PeekView> peek;
  NavHistory nav_history;
  std::optional<PendingNavigation> pending_navigation;
  // The last navigation reply with an origin, for the agent's tools.
  std::optional<NavigationTarget> last_navigation;
  bool side_open = false;
  std::string workspace_symbol_query;
  // The rename input (the refactoring commands fill it).
  std::optional<std::string> rename_box;
  std::optional<std::string> edit_error;
  // The refactoring and formatting commands' outstanding requests, the
  // actions of the last code-action reply, the Ctrl+S sequence and the
  // workspace edit waiting for its confirmation.
  std::optional<PendingRequestRef> pending_rename;
  std::optional<PendingRequestRef> pending_code_actions;
  std::optional<PendingRequestRef> pending_organize_imports;
  std::optional<PendingFormat> pending_format;
  std::vector<lsp::CodeAction> code_actions;
  std::optional<SavePipeline> save_pipeline;
  std::uint64_t next_pipeline_generation = 1;
  std::optional<PreparedWorkspaceEdit> pending_workspace_edit;
  bool allow_file_operations = false;
  TrustQuestion trust;

  EditorTabJobs jobs;
  std::shared_ptr<JobLine<std::monostate>> file_line;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<std::chrono::system_clock::time_point()> wall_now;
  // Opens a file with the desktop's default application (blocking; run on a
  // job). Empty: the desktop opener.
  std::function<Status(const std::filesystem::path&)> open_with_system;

  EditorTab* active_tab();
  const EditorTab* active_tab() const;
  EditorTab* tab_by_id(std::uint64_t id);
};

inline constexpr std::chrono::milliseconds kDiskCheckInterval{750};
// Shown under the header of a tab opened read-only.
inline constexpr const char* kReadOnlyNotice =
    "Read-only: this file is over 2 MiB, so it is shown without editing or colouring.";

std::optional<std::size_t> find_tab(const EditorTabs& tabs, const std::filesystem::path& path);
void remember_recent_file(EditorTabs& tabs, const std::filesystem::path& path);
TabKind tab_kind_for(const std::filesystem::path& path);

// What a tab's first read found (computed on the job line).
struct LoadedFile {
  std::optional<std::uint64_t> file_size;
  LoadState load_state = LoadState::Text;
  std::string text;
  std::optional<DiskFingerprint> disk;
  std::optional<std::string> message;
  // Unsaved text kept for this file that differs from it.
  std::optional<std::string> recovered;
  // Larger than `kReadOnlyOpenBytes`: shown, never edited.
  bool read_only = false;
  std::optional<FileStatStamp> stamp;  // taken before the read
};
// Reads the file (Text tabs) and its recovery snapshot; a snapshot equal to
// the file is deleted.
LoadedFile load_editor_file(const std::filesystem::path& path, TabKind kind,
                            const std::optional<std::filesystem::path>& workspace_root);
void apply_loaded_file(EditorTab& tab, LoadedFile loaded);

// A clean Text tab holding `text` as if read from `path` (no disk state);
// for views and tests that start from a text.
std::unique_ptr<EditorTab> new_editor_tab(const std::filesystem::path& path, std::string_view text);

// Focuses the open tab of `path`, or opens it as the transient tab (its
// text arrives later; the caret request waits for it).
void open_file_in_editor(EditorTabs& tabs, const std::filesystem::path& path, const OpenAt& at = {});
// A tab restored with a workspace: permanent, appended, loaded on the line.
EditorTab& add_restored_tab(EditorTabs& tabs, const std::filesystem::path& path, bool pinned);

void go_to_line_and_query(EditorTab& tab, const OpenAt& at);

// Starts saving the tab; false when it was refused at once (the reason in
// `message`). Image and Other tabs count as saved.
bool save_tab(EditorTabs& tabs, std::size_t index, bool overwrite);

void reload_tab_from_disk(EditorTab& tab, const DiskFingerprint& disk, std::string_view text);

void request_close_tab(EditorTabs& tabs, std::size_t index);
void close_tab(EditorTabs& tabs, std::size_t index);

// The 750 ms pass: starts it when due (and none is running).
bool disk_pass_due(const EditorTabs& tabs);
void start_disk_pass(EditorTabs& tabs);
// The time until a pass is owed for a tab's unsaved text (its recovery
// snapshot is behind), when one is: only then does the view ask for a frame
// for the disk pass; a file changed on disk wakes the window through the
// disk watch.
std::optional<std::chrono::milliseconds> recovery_pass_wait(const EditorTabs& tabs);

enum class ConflictChoice : std::uint8_t { Reload = 0, KeepLocal = 1, OverwriteDisk = 2, CloseTab = 3 };
std::optional<std::size_t> first_conflict(const EditorTabs& tabs);
void apply_conflict_choice(EditorTabs& tabs, std::size_t index, ConflictChoice choice);
// Escape or a click beside the dialog.
void dismiss_conflict(EditorTabs& tabs, std::size_t index);

enum class UnsavedCloseChoice : std::uint8_t { Save = 0, DontSave = 1, Cancel = 2 };
void apply_unsaved_close_choice(EditorTabs& tabs, UnsavedCloseChoice choice);

// What the strip reported this frame.
struct TabAction {
  std::optional<std::size_t> activate;
  std::optional<std::size_t> drag_start;
  std::optional<std::size_t> toggle_preview_window;
  std::optional<std::size_t> keep_open;
  std::optional<std::size_t> open_with_system;
  std::optional<std::size_t> toggle_pin;
  std::optional<std::size_t> close_others;
  std::optional<std::size_t> close;
  // Every drawn tab's index with its frame's horizontal extent.
  struct Target {
    std::size_t index = 0;
    float x0 = 0;
    float x1 = 0;
  };
  std::vector<Target> targets;
};
struct PointerState {
  std::optional<float> x;
  bool released = false;
};
// Applies the strip's actions in their fixed order. True while a drag goes
// on (the caller keeps the frames coming).
bool apply_tab_actions(EditorTabs& tabs, const TabAction& action, const PointerState& pointer);

inline constexpr std::chrono::seconds kLspProbeInterval{10};
// Probes the servers' installed flags on a job when none were taken yet or
// the last are 10 s old.
void refresh_lsp_rows_if_due(EditorTabs& tabs);
std::optional<lsp::LspServerStatus> lsp_status_of(const EditorTabs& tabs, const std::filesystem::path& path,
                                                  const EditorLspSettings& settings);

// After the active Text tab was shown: an edited transient tab stays.
void settle_shown_tab(EditorTab& tab);

std::vector<OpenDocument> snapshot_open_documents(const EditorTabs& tabs);

// The container's keys of this frame (a press counts; modifiers a key does
// not name are ignored).
struct EditorShortcuts {
  bool close = false;             // Ctrl+W
  bool save = false;              // Ctrl+S
  bool definition = false;        // F12
  bool references = false;        // Shift+F12
  bool rename = false;            // F2
  bool code_actions = false;      // Ctrl+.
  bool format = false;            // Alt+Shift+F
  bool organize_imports = false;  // Alt+Shift+O
  bool back = false;              // Alt+Left
  bool forward = false;           // Alt+Right
};
EditorShortcuts read_editor_shortcuts(const FrameInputList& input);

// Where the language features, refactoring and formatting plug in; each
// empty hook leaves its keys without effect (Ctrl+S then saves directly).
struct EditorFeatureHooks {
  std::function<void(EditorTabs&, bool references)> navigate;
  std::function<void(EditorTabs&, bool forward)> history;
  // The reply queues of the active Text tab, after its view was drawn.
  std::function<void(EditorTabs&)> apply_replies;
  std::function<void(EditorTabs&)> rename;
  std::function<void(EditorTabs&)> code_actions;
  std::function<void(EditorTabs&)> format;
  std::function<void(EditorTabs&)> organize_imports;
  // The whole save sequence (imports, format, save) of the active tab.
  std::function<void(EditorTabs&)> save_sequence;
};
// Ctrl+W first; the others only when a tab is still open after it.
void apply_editor_shortcuts(EditorTabs& tabs, const EditorShortcuts& keys, const EditorFeatureHooks& hooks);

// Puts a file-line job on the tabs' line (runs inline without a spawner).
void post_file_job(EditorTabs& tabs, std::function<void()> job);

}  // namespace mossvane

// The editor's side of the language servers: the one "editor-lsp" worker
// shared by every tab (`EditorLspState`, kept in `EditorTabs::lsp`), the
// shown view's exchange with it each frame (open, change, completion,
// hover, signature help, outline and range requests; then the replies),
// navigation from the caret with its Back/Forward history and notices,
// the problems list, and the workspace-tools trust question.
//
// The worker starts when the first shown file has a server: a job reads the
// workspace's trust record (`lsp_worker_options_for`), then the thread
// starts and gets `Configure`. Dropping the state sends `Shutdown` and
// joins the thread. A reply counts only when its request id, document URI
// and document version are those of the outstanding request of its kind.
//
// Interface thread only; the command channel never blocks and the events
// are drained without waiting. Nothing fails: refusals become notices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/waker.hpp"
#include "editor/buffer.hpp"
#include "editor/editor_view.hpp"
#include "lsp/catalog.hpp"
#include "lsp/messages.hpp"
#include "lsp/records.hpp"
#include "lsp/worker.hpp"
#include "settings/settings.hpp"
#include "tools/code/editor_intelligence.hpp"

namespace mossvane {

struct EditorTabs;
struct EditorTab;

enum class NoticeKind : std::uint8_t { Progress = 0, Information = 1, Error = 2 };

struct EditorNotice {
  std::string text;
  NoticeKind kind = NoticeKind::Information;
};

// A place to come back to.
struct NavLocation {
  std::filesystem::path path;
  std::size_t head = 0;
  std::size_t anchor = 0;
  float scroll = 0;
};

struct NavHistory {
  std::vector<NavLocation> back;
  std::vector<NavLocation> forward;
};
inline constexpr std::size_t kNavHistoryLimit = 64;

struct PeekView {
  NavLocation origin;
  std::vector<lsp::LspLocation> results;
  std::size_t selected = 0;
  lsp::NavigationKind kind = lsp::NavigationKind::Definition;
};

struct PendingNavigation {
  std::string uri;
  std::uint64_t request_id = 0;
  std::int32_t version = 0;
  std::optional<NavLocation> origin;
  // The identifier under the origin caret and its span (1-based, both ends
  // inclusive), which the agent's tools match positions against.
  std::string symbol;
  SourceRange symbol_range;
};

struct StoredDiagnostics {
  std::optional<std::int32_t> version;
  std::vector<lsp::LspDiagnostic> diagnostics;
};

// The running worker: its channel ends and thread. Dropping it sends
// `Shutdown` and joins.
struct LspWorkerLink {
  Sender<lsp::LspCommand> commands;
  Receiver<lsp::LspEvent> events;
  std::thread thread;
  LspWorkerLink(Sender<lsp::LspCommand> c, Receiver<lsp::LspEvent> e, std::thread t)
      : commands(std::move(c)), events(std::move(e)), thread(std::move(t)) {}
  LspWorkerLink(const LspWorkerLink&) = delete;
  LspWorkerLink& operator=(const LspWorkerLink&) = delete;
  ~LspWorkerLink();
};

using LspWorkerStarter = std::function<lsp::LspWorkerHandle(std::shared_ptr<Waker>)>;

struct EditorLspState {
  std::unique_ptr<LspWorkerLink> worker;
  // The options job is on its way.
  bool worker_starting = false;
  // The thread could not start: language features stay off.
  bool worker_failed = false;
  // The global switch has no setting; it stays on.
  bool enabled = true;
  std::uint64_t next_request_id = 1;
  lsp::LspWorkerOptions options;
  // Whether the workspace's trust record was read and what it said.
  std::optional<std::filesystem::path> options_workspace;
  // Null: `start_lsp_worker_thread`. Tests start a scripted peer instead.
  LspWorkerStarter start_worker;

  std::map<std::string, StoredDiagnostics> diagnostics_by_uri;
  // Raised on every change of `diagnostics_by_uri`.
  std::uint64_t diagnostics_revision = 0;
  std::map<std::string, std::vector<lsp::LspLocation>> document_symbols;
  std::vector<lsp::LspLocation> workspace_symbols;
  std::map<std::string, std::vector<lsp::LspFoldingRange>> folding_ranges;

  // The container's four reply queues (taken whole by the container).
  std::vector<lsp::LspEvent::Navigation> navigation_replies;
  std::vector<lsp::LspEvent::Rename> rename_replies;
  std::vector<lsp::LspEvent::CodeActions> code_action_replies;
  std::vector<lsp::LspEvent::Formatting> formatting_replies;
  // Taken by the shown view every frame.
  std::vector<lsp::LspEvent::SemanticTokens> semantic_tokens;
  std::vector<lsp::LspEvent::InlayHints> inlay_hints;

  // `collect_problems` of the current diagnostics.
  std::uint64_t problems_revision = ~std::uint64_t{0};
  std::vector<lsp::LspDiagnostic> problems;

  // Commands put on the channel so far.
  std::uint64_t commands_sent = 0;

  bool running() const { return worker != nullptr; }
  bool send(lsp::LspCommand::Value command);
  std::uint64_t take_request_id() { return next_request_id++; }
};

inline constexpr std::size_t kLspMaxOpenBytes = 2'000'000;
inline constexpr std::size_t kLspMaxDiagnosticsPerFile = 200;
inline constexpr std::size_t kProblemsLimit = 200;
inline constexpr double kCompletionDebounce = 0.100;
inline constexpr double kHoverRest = 0.350;
inline constexpr std::size_t kMaxSemanticSpans = 8000;
inline constexpr std::size_t kMaxInlayHints = 400;

// Whether a server is catalogued, installed (from the probed rows, no PATH
// walk) and switched on for this file.
bool lsp_enabled_for_file(const EditorTabs& tabs, const std::filesystem::path& path,
                          const EditorLspSettings& settings);

// Starts the worker when none runs and none is starting: a job reads the
// workspace's trust record, then the thread starts and gets `Configure`.
void ensure_lsp_worker(EditorTabs& tabs, std::shared_ptr<Waker> waker);
// What the options job hands back (exposed for tests).
void start_lsp_worker_with(EditorTabs& tabs, lsp::LspWorkerOptions options, std::shared_ptr<Waker> waker);

struct LspFrame {
  bool focused = false;
  double now = 0;
  std::shared_ptr<Waker> waker;
  EditorSettings settings;
};

// The view's language-server step for the shown tab: requests first, then
// the replies of every event drained this frame.
void sync_view_with_language_server(EditorTabs& tabs, EditorTab& tab, const LspFrame& frame);

// Sends the tab's text when the server has not seen its latest version. Every
// request made outside the view's own step calls it first: a key can start a
// request in the frame of an edit, before the view has sent that edit, and
// the reply would be computed on the older text yet carry the newer version.
void send_pending_change(EditorTabs& tabs, EditorTab& tab, const lsp::LspRoot& root);

// The workspace's own language tools were just revoked: the worker (and the
// servers it started from them) stops on a job, and every open file is
// opened again with a new worker that reads the record afresh.
void drop_workspace_tools(EditorTabs& tabs);

// Drains the worker's events into the shared stores and the shown tab's
// view (`tab` may be null: only the shared stores are filled).
void drain_lsp_events(EditorTabs& tabs, EditorTab* tab);

// Tells the worker a tab's document is gone and forgets its results.
void forget_closed_document(EditorTabs& tabs, const EditorTab& tab);

// The decoded range results (exposed for tests).
std::vector<SemanticSpan> decode_semantic_tokens(const editor::EditorBuffer& buffer, const Json& result);
std::vector<InlayHint> decode_inlay_hints(const editor::EditorBuffer& buffer, const Json& result);

// ---- navigation

std::string_view navigation_kind_name(lsp::NavigationKind kind);
void set_editor_notice(EditorTabs& tabs, NoticeKind kind, std::string text);

// Sends a definition, type-definition, implementation or references
// request from the active caret, or leaves the refusal as an Error notice.
void request_lsp_navigation(EditorTabs& tabs, lsp::NavigationKind kind);
// The workspace-symbol search of the side area (nothing for a blank query).
void request_workspace_symbols(EditorTabs& tabs);
std::optional<NavLocation> current_nav_location(const EditorTabs& tabs);
void jump_to_nav_location(EditorTabs& tabs, const NavLocation& location);
void place_at_nav_location(EditorTab& tab, const NavLocation& location);
void select_lsp_range(EditorTab& tab, const lsp::LspRange& range, bool anchor_at_start);
// What a jump asked of a tab whose text was still loading.
void apply_pending_places(EditorTab& tab);
void jump_to_lsp_location(EditorTabs& tabs, const lsp::LspLocation& location);
void push_nav_location(NavHistory& history, NavLocation location);
std::optional<NavLocation> nav_back(NavHistory& history, NavLocation current);
std::optional<NavLocation> nav_forward(NavHistory& history, NavLocation current);
// Alt+Left (`forward` false) and Alt+Right.
void go_nav_history(EditorTabs& tabs, bool forward);
// The navigation reply queue, in arrival order.
void apply_navigation_replies(EditorTabs& tabs);

// Every stored diagnostic, errors first, then by URI and position; at most
// 200.
std::vector<lsp::LspDiagnostic> collect_problems(const std::map<std::string, StoredDiagnostics>& by_uri);
// The same, computed once per diagnostics change.
const std::vector<lsp::LspDiagnostic>& current_problems(EditorLspState& lsp);
std::string_view problem_severity_label(std::uint8_t severity);
// "error  a.cpp:3:5  message".
std::string problem_row_text(const lsp::LspDiagnostic& d);
void open_problem(EditorTabs& tabs, const lsp::LspDiagnostic& d);

// The readiness line of the side area; none when language features can run
// for the active file.
std::optional<std::string> lsp_readiness_text(const EditorTabs& tabs, const EditorSettings& settings);

// The outline from the syntax tree when no server gave one: computed on a
// job once per document version (at most 80 symbols).
inline constexpr std::size_t kOutlineRows = 80;
void request_outline_fallback(EditorTabs& tabs, EditorTab& tab);

// ---- the side area's width

inline constexpr float kSideOpenWidth = 280.0f;
inline constexpr float kSideStripWidth = 28.0f;
// Decides this frame's side width for an editor area `available` wide
// (forcing the column open for a peek or a rename, closing it when narrow).
float navigation_side_width(EditorTabs& tabs, float available);

// ---- the workspace-tools trust question

// Whether the workspace's own tools would change what runs for this file:
// a node_modules/.bin copy of its server or of prettier, or a "rust" or
// "go" server (they build and run the workspace's code).
bool workspace_tools_differ(const std::filesystem::path& workspace, const std::filesystem::path& file);
// Whether the row shows for the active file (none read yet: hidden).
bool trust_row_visible(const EditorTabs& tabs);
// "Allow for this workspace": writes the record on a job, then sends
// `Configure` again.
void allow_workspace_tools(EditorTabs& tabs);
// "Not now": hidden until the workspace opens again.
void dismiss_workspace_tools(EditorTabs& tabs);
// Reads the record and the tools' presence for the active file on a job
// (once per file).
void refresh_trust_question(EditorTabs& tabs);

// ---- the agent's snapshot

// The snapshot's severity number (1 error ... 4 hint, 0 none) of a stored
// severity byte (0 error ... 4 none).
std::uint8_t lsp_severity_number(std::uint8_t stored);

}  // namespace mossvane

/*
 * Runs renames, code actions, import sorting and formatting on a text tab, and chains the last two
 * ahead of a save. A sent request leaves its URI, id and version in a `pending_*` slot of
 * EditorTabs; apply_refactor_replies later empties the reply queues and acts on replies that match
 * a slot. Prettier bypasses the server: it runs on a job and posts its text back. The save
 * sequence moves on when a step ends, fails or is skipped, so a missing server or tool does not
 * block the save. Past kSavePipelineLimit the remaining steps are dropped and the tab is saved.
 */
#include "editor/editor_refactor.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/ascii.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"
#include "editor/lsp_edits.hpp"
#include "editor/motion.hpp"
#include "editor/selection.hpp"
#include "editor/workspace_edit.hpp"
#include "lsp/catalog.hpp"
#include "lsp/workspace_trust.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace ed = editor;
using lsp::LspCommand;
using lsp::LspEvent;

namespace {

// Both lists are searched in lowered text, so their entries must be lower case. These words are
// looked for in the command's name alone, at any place in it: "Tests.RunAll" becomes
// "tests.runall" and matches "run".
constexpr std::array<std::string_view, 9> kRiskyCommandWords{
    "execute", "shell", "terminal", "run", "npm", "cmd", "powershell", "bash", "process"};
// These are looked for in the whole serialised command, arguments included, so a plain-sounding
// command with "/bin/sh" among its arguments is refused as well.
constexpr std::array<std::string_view, 6> kRiskyCommandFragments{"rm -",    "del /",   "powershell",
                                                                 "cmd.exe", "/bin/sh", "child_process"};

std::string refactor_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ascii_lowered(ext);
}

// Protocol versions are signed 32-bit numbers, so only the low 31 bits go out and the result is
// not negative: 2147483653 becomes 5. Requests and their pending records must both use this form,
// or replies would not match.
std::int32_t refactor_v32(std::uint64_t version) { return static_cast<std::int32_t>(version & 0x7fffffff); }

lsp::LspPosition refactor_caret(const EditorTab& tab) {
  const auto [line, col] = ed::char_at_cursor(tab.view.cursors, tab.buffer);
  return {line, col};
}

// The server root when a request can go out for this tab, which the server
// has seen the tab's latest text in.
std::optional<lsp::LspRoot> refactor_root(EditorTabs& tabs, EditorTab& tab) {
  if (tab.kind != TabKind::Text || !tabs.lsp.running() ||
      !lsp_enabled_for_file(tabs, tab.path, tabs.lsp_settings))
    return std::nullopt;
  auto root = lsp::find_lsp_root(refactor_extension(tab.path), tab.path);
  // Goes out before the callers read the version and caret for their request, so the server
  // already holds the text that these refer to.
  if (root) send_pending_change(tabs, tab, *root);
  return root;
}

// All three must equal what was recorded when the request was sent. A newer request overwrites the
// slot, so the reply to the older one no longer matches and is dropped.
bool matches(const lsp::ReplyHeader& reply, const PendingRequestRef& p) {
  return reply.request_id == p.request_id && reply.uri == p.uri && reply.version == p.version;
}

// 0 stands for no running save sequence, and callers test it as false.
std::uint64_t running_generation(const EditorTabs& tabs) {
  return tabs.save_pipeline ? tabs.save_pipeline->generation : 0;
}

// The text tab a command acts on: the save sequence's own, or the active
// one.
EditorTab* refactor_target(EditorTabs& tabs, bool from_pipeline) {
  EditorTab* tab = nullptr;
  if (from_pipeline) {
    if (!tabs.save_pipeline) return nullptr;
    tab = tabs.tab_by_id(tabs.save_pipeline->tab_id);
    // The tab may have been given another path while the sequence waited. The sequence then has no
    // target and its steps are skipped, rather than being run on a different file.
    if (tab && tab->path != tabs.save_pipeline->path) tab = nullptr;
  } else {
    tab = tabs.active_tab();
  }
  return tab && tab->kind == TabKind::Text ? tab : nullptr;
}

// A step of the sequence `generation` is over: the next one runs.
void next_pipeline_step(EditorTabs& tabs, const EditorSettings& settings, std::uint64_t generation) {
  // Generation 0 moves on whichever sequence is running. Another value must match, so work started
  // by an older sequence cannot skip a step of a newer one: with 7 running, a late answer for 6
  // stops here.
  if (!tabs.save_pipeline || (generation != 0 && tabs.save_pipeline->generation != generation)) return;
  ++tabs.save_pipeline->step;
  advance_save_pipeline(tabs, settings);
}

// Searches by id and path because the tab's index can shift while the sequence waits. If the tab
// was closed or now has another path, nothing is saved.
void save_pipeline_tab(EditorTabs& tabs, std::uint64_t tab_id, const fs::path& path) {
  for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
    if (tabs.tabs[i]->id == tab_id && tabs.tabs[i]->path == path) {
      (void)save_tab(tabs, i, false);
      return;
    }
  }
}

bool contains_any(const std::string& text, const auto& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string::npos; });
}

// Rebuilds a diagnostic in the protocol's JSON shape, so that a code action request can give the
// server back what it reported.
Json diagnostic_json(const lsp::LspDiagnostic& d) {
  Json j = Json::object();
  Json range = Json::object();
  Json start = Json::object();
  start["line"] = d.range.start_line;
  start["character"] = d.range.start_character;
  Json end = Json::object();
  end["line"] = d.range.end_line;
  end["character"] = d.range.end_character;
  range["start"] = std::move(start);
  range["end"] = std::move(end);
  j["range"] = std::move(range);
  j["message"] = d.message;
  j["source"] = json_text_or_null(d.source);
  j["code"] = json_text_or_null(d.code);
  return j;
}

// Derives the URI from the tab's present path, so a tab that was closed or moved to another path
// since the request is not found.
EditorTab* tab_of_uri(EditorTabs& tabs, const std::string& uri) {
  for (auto& t : tabs.tabs)
    if (t->kind == TabKind::Text && lsp::path_to_uri(t->path) == uri) return t.get();
  return nullptr;
}

// The workspace's own copy comes first, but only when server_executable_allowed accepts it;
// otherwise PATH is searched from left to right. File system errors land in `ec` and count as not
// found.
std::optional<fs::path> find_prettier(const std::optional<fs::path>& root, bool trusted,
                                      const std::string& path_value) {
  std::error_code ec;
  if (root) {
    const fs::path local = *root / "node_modules" / ".bin" / "prettier";
    if (fs::is_regular_file(local, ec) && lsp::server_executable_allowed(local, *root, trusted)) return local;
  }
  std::size_t at = 0;
  // Walks the entries between colons. "/usr/bin::/opt/bin" gives "/usr/bin", an empty entry and
  // "/opt/bin"; the last find yields npos, which min turns into the length 18, so `at` becomes 19
  // and the loop ends. An empty PATH makes one pass over an empty entry.
  while (at <= path_value.size()) {
    const std::size_t colon = std::min(path_value.find(':', at), path_value.size());
    const fs::path dir = path_value.substr(at, colon - at);
    at = colon + 1;
    // An empty or relative entry would find whatever lies in the folder the
    // program happens to run in.
    if (dir.empty() || dir.is_relative()) continue;
    const fs::path candidate = dir / "prettier";
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// Runs after the job has ended, so the tab may be closed or edited by now. A failure is reported
// even when the tab is gone.
void apply_prettier_text(EditorTabs& tabs, std::uint64_t tab_id, std::uint64_t version,
                         const std::optional<std::pair<std::size_t, std::size_t>>& selection,
                         const PrettierOutcome& outcome, bool from_pipeline) {
  EditorTab* tab = tabs.tab_by_id(tab_id);
  if (!outcome.formatted) {
    tabs.edit_error = outcome.failure;
    return;
  }
  if (selection) {
    tabs.edit_error = "Prettier formats the whole file. Use the language server for selection format.";
    return;
  }
  if (!tab) return;
  // The result was made from a copy of the text taken when the job started. Putting it over newer
  // text would wipe out what was typed since. Within a save sequence this passes without a notice,
  // and the next step follows anyway.
  if (tab->buffer.version != version) {
    if (!from_pipeline)
      set_editor_notice(tabs, NoticeKind::Information,
                        "Formatting result was discarded because the file changed.");
    return;
  }
  // Text that was already formatted makes no edit, so the buffer's version and undo history stay
  // as they are.
  if (*outcome.formatted == ed::rope_to_string(tab->buffer)) return;
  const std::vector<ed::Selection> before = ed::snapshot_selections(tab->view);
  ed::seal_undo_step(tab->buffer);
  // One edit replaces the range from 0 to the character count, with the selections taken
  // beforehand passed along.
  ed::apply_char_edits(tab->view, tab->buffer, before,
                       {lsp::PreparedEdit{0, ed::len_chars(tab->buffer), *outcome.formatted}});
}

void prettier_format(EditorTabs& tabs, EditorTab& tab,
                     std::optional<std::pair<std::size_t, std::size_t>> selection, bool from_pipeline,
                     const EditorSettings& settings) {
  const std::uint64_t generation = from_pipeline ? running_generation(tabs) : 0;
  const char* path_env = std::getenv("PATH");
  // The job gets copies of the text, path, version and settings, because the tab can change or
  // close while Prettier runs. The id and version let apply_prettier_text find the tab again and
  // notice such a change.
  const bool started = tabs.jobs.start(
      [root = tabs.workspace_root, file = tab.path, text = ed::rope_to_string(tab.buffer),
       path_value = std::string(path_env ? path_env : ""), id = tab.id, version = tab.buffer.version,
       selection, from_pipeline, generation, settings, post = tabs.jobs.post, waker = tabs.jobs.waker] {
        const bool trusted = root && lsp::lsp_workspace_binaries_trusted(*root);
        auto outcome = std::make_shared<PrettierOutcome>(run_prettier(root, trusted, file, text, path_value));
        if (post) {
          post([=](EditorTabs& t) {
            // The text goes in before the sequence moves on, so the save that follows writes the
            // formatted text. The sequence also moves on when Prettier failed.
            apply_prettier_text(t, id, version, selection, *outcome, from_pipeline);
            if (from_pipeline) next_pipeline_step(t, settings, generation);
          });
        }
        if (waker) waker->request_repaint();
      });
  // No callback will come from a job that did not start, so the sequence has to be moved on here
  // or it would wait until its time limit.
  if (!started) {
    tabs.edit_error = "prettier spawn failed: the background work has stopped";
    if (from_pipeline) next_pipeline_step(tabs, settings, generation);
  }
}

// Aims `request` at the tab's caret and sends it. Returns what its reply is
// matched by, or nothing (with `not_ready` shown) when no server takes it.
template <class Request>
std::optional<PendingRequestRef> send_at_caret(EditorTabs& tabs, EditorTab& tab, Request request,
                                               const char* not_ready) {
  const auto root = refactor_root(tabs, tab);
  if (!root) {
    set_editor_notice(tabs, NoticeKind::Error, not_ready);
    return std::nullopt;
  }
  request.root = *root;
  request.uri = lsp::path_to_uri(tab.path);
  request.position = refactor_caret(tab);
  request.version = refactor_v32(tab.buffer.version);
  request.request_id = tabs.lsp.take_request_id();
  // Filled in before the request is moved into send. The last field is 0 because requests sent
  // through here do not belong to a save sequence.
  PendingRequestRef pending{request.uri, request.request_id, request.version, 0};
  if (!tabs.lsp.send(std::move(request))) {
    set_editor_notice(tabs, NoticeKind::Error, not_ready);
    return std::nullopt;
  }
  return pending;
}

}  // namespace

// ---- rename

void begin_rename_symbol(EditorTabs& tabs) {
  // Only opens the rename box, filled with the symbol at the caret. Nothing goes to the server
  // until start_symbol_rename reads the box.
  EditorTab* tab = refactor_target(tabs, false);
  if (!tab) return;
  // Uses the first cursor, held within the text in case its head lies past the end.
  const std::size_t head =
      std::min<std::size_t>(tab->view.cursors.front().selection.head, ed::len_chars(tab->buffer));
  const std::size_t line = ed::line_of_char(tab->buffer, head);
  const std::string text = ed::line_text(tab->buffer, line);
  // symbol_at_cursor takes a column within the line, not an offset in the file: head 25 on a line
  // that starts at 20 gives column 5.
  const std::size_t column = head - ed::line_start(tab->buffer, line);
  const std::string symbol = lsp::symbol_at_cursor(text, column);
  if (symbol.empty()) {
    set_editor_notice(tabs, NoticeKind::Error, "Place the caret on a symbol before renaming.");
    return;
  }
  tabs.rename_box = symbol;
  tabs.code_actions.clear();
  set_editor_notice(tabs, NoticeKind::Information, "Enter a new name, then apply the validated rename.");
}

// Sends the box's current text as the new name, aimed at the caret's position at this moment. The
// box stays open until a matching reply arrives, so a request that could not be sent can be tried
// again without retyping.
void start_symbol_rename(EditorTabs& tabs) {
  EditorTab* tab = refactor_target(tabs, false);
  if (!tabs.rename_box || tabs.rename_box->empty() || !tab) return;
  LspCommand::Rename r;
  r.new_name = *tabs.rename_box;
  auto pending =
      send_at_caret(tabs, *tab, std::move(r), "Language server is not ready to rename this symbol.");
  if (!pending) return;
  tabs.pending_rename = std::move(pending);
  set_editor_notice(tabs, NoticeKind::Progress, "Renaming symbol...");
}

// A request already sent is not called back. Clearing the slot is what makes its reply count for
// nothing in apply_rename_replies.
void cancel_symbol_rename(EditorTabs& tabs) {
  tabs.rename_box.reset();
  tabs.pending_rename.reset();
  set_editor_notice(tabs, NoticeKind::Information, "Rename cancelled.");
}

// ---- code actions

void request_code_actions(EditorTabs& tabs) {
  EditorTab* tab = refactor_target(tabs, false);
  if (!tab) return;
  LspCommand::CodeAction c;
  const std::string uri = lsp::path_to_uri(tab->path);
  // The file's known diagnostics all go along, not just those at the caret. Without an entry for
  // this URI the list stays empty and the request is still sent.
  if (auto found = tabs.lsp.diagnostics_by_uri.find(uri); found != tabs.lsp.diagnostics_by_uri.end())
    for (const lsp::LspDiagnostic& d : found->second.diagnostics) c.diagnostics.push_back(diagnostic_json(d));
  c.only = {"quickfix", "refactor", "refactor.extract", "refactor.inline", "source"};
  auto pending =
      send_at_caret(tabs, *tab, std::move(c), "Language server is not ready to provide code actions.");
  if (!pending) return;
  tabs.pending_code_actions = std::move(pending);
  set_editor_notice(tabs, NoticeKind::Progress, "Looking for code actions...");
}

// Serves both the user's command and the save sequence. When nothing can be sent, the sequence
// goes straight to its next step, while the user gets a notice. After a successful send,
// apply_code_action_replies carries on.
void organize_imports(EditorTabs& tabs, bool from_pipeline, const EditorSettings& settings) {
  EditorTab* tab = refactor_target(tabs, from_pipeline);
  if (!tab) {
    if (from_pipeline) next_pipeline_step(tabs, settings, running_generation(tabs));
    return;
  }
  const auto root = refactor_root(tabs, *tab);
  std::optional<PendingRequestRef> pending;
  if (root) {
    LspCommand::CodeAction c;
    c.root = *root;
    c.uri = lsp::path_to_uri(tab->path);
    // Imports concern the whole file, so the request points at its start instead of the caret.
    c.position = lsp::LspPosition{0, 0};
    c.only = {"source.organizeImports"};
    c.version = refactor_v32(tab->buffer.version);
    c.request_id = tabs.lsp.take_request_id();
    // Recorded before `c` is moved away. The generation marks the request as the sequence's own,
    // which lets start_save_sequence drop it and leave a user's request, marked 0, in place.
    PendingRequestRef p{c.uri, c.request_id, c.version, from_pipeline ? running_generation(tabs) : 0};
    if (tabs.lsp.send(std::move(c))) pending = std::move(p);
  }
  if (pending) {
    tabs.pending_organize_imports = std::move(pending);
    set_editor_notice(tabs, NoticeKind::Progress, "Organizing imports...");
    return;
  }
  if (from_pipeline) {
    next_pipeline_step(tabs, settings, running_generation(tabs));
  } else {
    set_editor_notice(tabs, NoticeKind::Error, "Language server is not ready to organize imports.");
  }
}

// Decides whether an action's edit may be applied; the command itself is not run here. Without a
// command the edit is passed on as it is. A command without an edit is refused. With both, the
// edit is passed on only if the command has a string name and neither list matches.
CodeActionVerdict check_code_action(const lsp::CodeAction& action) {
  if (!action.command) return {true, action.edit};
  if (!action.edit) return {};
  const Json& command = *action.command;
  const Json* name = command.is_object() ? json_member(command, "command") : nullptr;
  if (!name || !name->is_string()) return {};
  if (contains_any(ascii_lowered(name->get<std::string>()), kRiskyCommandWords)) return {};
  if (contains_any(ascii_lowered(dump_json(command)), kRiskyCommandFragments)) return {};
  return {true, action.edit};
}

// "Extract function" of kind "refactor.extract" reads "Extract function (refactor.extract)"; a
// missing or empty kind leaves the bare title.
std::string code_action_label(const lsp::CodeAction& action) {
  if (action.kind && !action.kind->empty()) return action.title + " (" + *action.kind + ")";
  return action.title;
}

void run_code_action(EditorTabs& tabs, std::size_t index) {
  // The list can shrink or be replaced between being shown and being clicked, so an index past its
  // end is ignored.
  if (index >= tabs.code_actions.size()) return;
  const CodeActionVerdict verdict = check_code_action(tabs.code_actions[index]);
  if (!verdict.accepted) {
    tabs.edit_error =
        std::string(lsp::edit_failure_reason(lsp::WorkspaceEditError::ServerCommandNotExecuted));
  } else if (!verdict.edit) {
    tabs.edit_error = "This action is a server command and will not be executed.";
  } else {
    // An applied fix is done with: the list, made for the text before it,
    // goes as it does after a confirmed edit.
    apply_workspace_edit(tabs, *verdict.edit, [](EditorTabs& t, const WorkspaceEditResult& result) {
      if (result.status != WorkspaceEditStatus::Applied) return;
      t.code_actions.clear();
      set_editor_notice(t, NoticeKind::Information, std::string(kCodeActionAppliedNotice));
    });
  }
}

// ---- formatting

std::uint32_t format_tab_size(std::uint8_t indent_width) {
  // An indent width of 0 becomes 1, 4 stays 4 and 12 becomes 8.
  return std::clamp<std::uint32_t>(indent_width, 1, 8);
}

// Returns the id of the request, or nothing if it was not sent. The caller must store that id in
// pending_format together with the URI and version, since apply_formatting_replies drops replies
// it has no record of. No range means the whole document.
std::optional<std::uint64_t> queue_format_request(EditorTabs& tabs, EditorTab& tab, std::uint32_t tab_size,
                                                  bool insert_spaces, std::optional<lsp::LspRange> range,
                                                  std::optional<FormatTriggerAsk> trigger) {
  const auto root = refactor_root(tabs, tab);
  if (!root) return std::nullopt;
  LspCommand::Format f;
  f.root = *root;
  f.uri = lsp::path_to_uri(tab.path);
  f.tab_size = tab_size;
  f.insert_spaces = insert_spaces;
  f.range = range;
  if (trigger) f.trigger = LspCommand::FormatTrigger{std::move(trigger->character), trigger->caret};
  f.version = refactor_v32(tab.buffer.version);
  f.request_id = tabs.lsp.take_request_id();
  // Read out first, because `f` is moved into send.
  const std::uint64_t id = f.request_id;
  if (!tabs.lsp.send(std::move(f))) return std::nullopt;
  return id;
}

// `selection` holds character offsets with the start first; none means the whole file. Prettier
// answers through its own job, the server through pending_format. From a save sequence, a path
// that starts no work must call next_pipeline_step, or the save would wait for the time limit.
void format_document(EditorTabs& tabs, std::optional<std::pair<std::size_t, std::size_t>> selection,
                     bool from_pipeline, const EditorSettings& settings) {
  EditorTab* tab = refactor_target(tabs, from_pipeline);
  if (!tab) {
    if (from_pipeline) next_pipeline_step(tabs, settings, running_generation(tabs));
    return;
  }
  if (tab->buffer.read_only) {
    // Its buffer takes no edits: whatever the formatter answered would
    // land nowhere, and the file would look formatted when it is not.
    if (from_pipeline) {
      next_pipeline_step(tabs, settings, running_generation(tabs));
    } else {
      set_editor_notice(tabs, NoticeKind::Error, read_only_format_reason(tab->path, tabs.workspace_root));
    }
    return;
  }
  if (settings.formatter == FormatterChoice::Prettier) {
    prettier_format(tabs, *tab, selection, from_pipeline, settings);
    return;
  }
  std::optional<lsp::LspRange> range;
  if (selection) {
    // The protocol addresses text by line and character, so both offsets are converted before they
    // go out.
    const auto [sl, sc] = ed::lsp_position_of_char(tab->buffer, selection->first);
    const auto [el, ec] = ed::lsp_position_of_char(tab->buffer, selection->second);
    range = lsp::LspRange{sl, sc, el, ec};
  }
  const auto id = queue_format_request(tabs, *tab, format_tab_size(settings.indent_width),
                                       settings.indent_style == IndentStyle::Spaces, range, std::nullopt);
  if (id) {
    PendingFormat p;
    p.selection = selection;
    p.uri = lsp::path_to_uri(tab->path);
    p.request_id = *id;
    p.version = refactor_v32(tab->buffer.version);
    // The full buffer version is kept beside the 31-bit one: the short form matches the reply, the
    // full one shows whether the text has changed since.
    p.buffer_version = tab->buffer.version;
    p.from_pipeline = from_pipeline;
    p.pipeline_generation = from_pipeline ? running_generation(tabs) : 0;
    // Replaces an earlier format request that is still waiting, whose reply will then no longer
    // match.
    tabs.pending_format = std::move(p);
    return;
  }
  if (from_pipeline) {
    next_pipeline_step(tabs, settings, running_generation(tabs));
  } else {
    set_editor_notice(tabs, NoticeKind::Error, "Language server is not ready to format this document.");
  }
}

void format_active_document(EditorTabs& tabs, const EditorSettings& settings) {
  EditorTab* tab = refactor_target(tabs, false);
  if (!tab) return;
  const std::vector<ed::Selection> selections = ed::snapshot_selections(tab->view);
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  // Only the first selection counts. A bare caret, where anchor and head are equal, formats the
  // whole document.
  if (!selections.empty() && selections.front().anchor != selections.front().head) {
    const auto [a, h] =
        std::pair<std::size_t, std::size_t>(selections.front().anchor, selections.front().head);
    // A selection made backwards has its head before its anchor: anchor 30 and head 12 become the
    // range 12 to 30.
    selection = std::pair(std::min(a, h), std::max(a, h));
  }
  format_document(tabs, selection, false, settings);
}

// Returns either the formatted text or a failure message. It waits for the process to end, so it
// belongs on a job and not on the interface thread. The text travels over standard input and
// output, so unsaved edits are formatted and the file on disk is left alone.
PrettierOutcome run_prettier(const std::optional<fs::path>& workspace_root, bool trusted,
                             const fs::path& file, const std::string& text, const std::string& path_value) {
  const auto program = find_prettier(workspace_root, trusted, path_value);
  if (!program) {
    return {
        std::nullopt,
        "Prettier is selected but not installed in this workspace. Mossvane will not install npm packages."};
  }
  ProcessLaunch launch;
  launch.program = program->string();
  // Prettier chooses its parser from this name; it does not read the file's text from there.
  launch.args = {"--stdin-filepath", file.string()};
  // Prettier's configuration can be a script or name plugins, which would run code from the
  // workspace, so it is left out unless the workspace is trusted.
  if (!trusted) launch.args.push_back("--no-config");
  launch.stdin_mode = StdinMode::Bytes;
  launch.stdin_bytes = text;
  RunOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kPrettierTimeout);
  options.kill_grace = std::chrono::milliseconds(200);
  auto ran = run_process(launch, options);
  if (!ran) return {std::nullopt, "prettier spawn failed: " + ran.error().text()};
  const ProcessResult& r = ran.value();
  if (r.timed_out) return {std::nullopt, "prettier timed out"};
  if (!r.status.success()) {
    const std::string err = utf8_sanitize(r.stderr_bytes);
    // -1 stands for a process that ended without an exit code, for instance through a signal. The
    // error output is only shown, so broken bytes in it are repaired.
    return {std::nullopt, "prettier exited " + std::to_string(r.status.exited() ? r.status.exit_code : -1) +
                              ": " + std::string(trim_unicode(err))};
  }
  // This output would become the buffer's text, so broken bytes are refused here instead of
  // repaired.
  if (!utf8_is_valid(r.stdout_bytes)) return {std::nullopt, "prettier emitted non-UTF-8"};
  return {r.stdout_bytes, {}};
}

// ---- the save sequence

void start_save_sequence(EditorTabs& tabs, const EditorSettings& settings) {
  if (tabs.tabs.empty()) return;
  // `active` may point past the last tab: with 3 tabs and active 5, the tab at index 2 is taken.
  const EditorTab& tab = *tabs.tabs[std::min(tabs.active, tabs.tabs.size() - 1)];
  SavePipeline p;
  // The order matters: imports are sorted first so that formatting covers the result, and the save
  // comes last. With both settings on there are three steps; with both off, only the save.
  if (settings.organize_imports_on_save)
    p.steps.push_back(static_cast<std::uint8_t>(SaveStep::OrganizeImports));
  if (settings.format_on_save) p.steps.push_back(static_cast<std::uint8_t>(SaveStep::Format));
  p.steps.push_back(static_cast<std::uint8_t>(SaveStep::Save));
  p.started = tabs.now ? tabs.now() : std::chrono::steady_clock::now();
  // The sequence stays with this tab even if the user switches to another one while it waits.
  p.tab_id = tab.id;
  p.path = tab.path;
  // A fresh number makes Prettier jobs of an older sequence fail the check in next_pipeline_step.
  p.generation = tabs.next_pipeline_generation++;
  // Replies an older sequence still waits for no longer count.
  if (tabs.pending_format && tabs.pending_format->pipeline_generation != 0) tabs.pending_format.reset();
  if (tabs.pending_organize_imports && tabs.pending_organize_imports->pipeline_generation != 0)
    tabs.pending_organize_imports.reset();
  // Must be stored before the call below, because the steps look up their tab and generation
  // through save_pipeline.
  tabs.save_pipeline = std::move(p);
  advance_save_pipeline(tabs, settings);
}

// Runs the current step, or saves when none is left to wait for. It can be entered again from
// within itself: a step with nothing to do calls next_pipeline_step, which comes back here and may
// finish the sequence. `p` can therefore be gone once organize_imports or format_document returns,
// and nothing may touch it after them.
void advance_save_pipeline(EditorTabs& tabs, const EditorSettings& settings) {
  if (!tabs.save_pipeline) return;
  SavePipeline& p = *tabs.save_pipeline;
  const auto now = tabs.now ? tabs.now() : std::chrono::steady_clock::now();
  if (now - p.started > kSavePipelineLimit) {
    // Copied out because `p` refers to the sequence that is reset next.
    const std::uint64_t id = p.tab_id;
    const fs::path path = p.path;
    tabs.save_pipeline.reset();
    // Clearing the slots keeps late server replies from changing the text after it has been saved.
    tabs.pending_format.reset();
    tabs.pending_organize_imports.reset();
    save_pipeline_tab(tabs, id, path);
    return;
  }
  if (p.step < p.steps.size()) {
    const auto step = static_cast<SaveStep>(p.steps[p.step]);
    if (step == SaveStep::OrganizeImports) {
      organize_imports(tabs, true, settings);
      return;
    }
    if (step == SaveStep::Format) {
      format_document(tabs, std::nullopt, true, settings);
      return;
    }
  }
  // Reached at the Save step or past the end of the list. The sequence is ended before saving, so
  // the save already finds none running.
  const std::uint64_t id = p.tab_id;
  const fs::path path = p.path;
  tabs.save_pipeline.reset();
  save_pipeline_tab(tabs, id, path);
}

// ---- replies

void apply_rename_replies(EditorTabs& tabs) {
  // Takes the whole queue and leaves it empty, so a reply is handled once, and replies that arrive
  // during the loop wait for the next call. The other reply handlers do the same.
  for (LspEvent::Rename& reply : std::exchange(tabs.lsp.rename_replies, {})) {
    if (!tabs.pending_rename || !matches(reply.reply, *tabs.pending_rename)) continue;
    // Request and box are cleared before the outcome is known, so a rename that yields no edit or
    // fails has to be begun again.
    tabs.pending_rename.reset();
    tabs.rename_box.reset();
    if (!reply.edit) {
      set_editor_notice(tabs, NoticeKind::Information, "Rename returned no edits; the symbol is unchanged.");
      continue;
    }
    apply_workspace_edit(tabs, std::move(*reply.edit), [](EditorTabs& t, const WorkspaceEditResult& result) {
      if (result.status == WorkspaceEditStatus::Failed) {
        set_editor_notice(t, NoticeKind::Error, result.reason);
      } else if (result.status == WorkspaceEditStatus::Applied) {
        set_editor_notice(t, NoticeKind::Information, std::string(kRenameAppliedNotice));
      } else {
        set_editor_notice(t, NoticeKind::Information, std::string(kRenameReadyNotice));
      }
    });
  }
}

// Lists for the user and import sorting share one reply queue, and the pending slots tell them
// apart. A reply that matches neither slot is dropped.
void apply_code_action_replies(EditorTabs& tabs, const EditorSettings& settings) {
  for (LspEvent::CodeActions& reply : std::exchange(tabs.lsp.code_action_replies, {})) {
    if (tabs.pending_code_actions && matches(reply.reply, *tabs.pending_code_actions)) {
      tabs.pending_code_actions.reset();
      tabs.code_actions = std::move(reply.actions);
      const std::size_t n = tabs.code_actions.size();
      if (n == 0) {
        set_editor_notice(tabs, NoticeKind::Information, "No code actions are available here.");
      } else {
        set_editor_notice(
            tabs, NoticeKind::Information,
            std::to_string(n) + " code action" + (n == 1 ? " is" : "s are") + " available below.");
      }
      continue;
    }
    if (!tabs.pending_organize_imports || !matches(reply.reply, *tabs.pending_organize_imports)) continue;
    tabs.pending_organize_imports.reset();
    const std::uint64_t generation = running_generation(tabs);
    const lsp::CodeAction* chosen = nullptr;
    for (const lsp::CodeAction& a : reply.actions) {
      const std::string kind = a.kind.value_or("");
      const bool fits =
          kind.find("organizeImports") != std::string::npos || kind.find("source") != std::string::npos;
      // The first fitting action wins. One that carries a command is passed over even if it has an
      // edit too. The kind "source.organizeImports" fits, "quickfix" does not.
      if (fits && !a.command && a.edit) {
        chosen = &a;
        break;
      }
    }
    if (!chosen) {
      // Having nothing to sort still completes the step, so a running sequence goes on to format
      // or save.
      if (generation) {
        next_pipeline_step(tabs, settings, generation);
      } else {
        set_editor_notice(tabs, NoticeKind::Information,
                          "Imports are already organized, or no edit was offered.");
      }
      continue;
    }
    // The sequence moves on from the callback, so the next step starts only once the outcome of
    // the edit is known. It does so on failure as well: a refused import edit does not stop the
    // save.
    apply_workspace_edit(tabs, *chosen->edit,
                         [generation, settings](EditorTabs& t, const WorkspaceEditResult& result) {
                           if (generation) {
                             next_pipeline_step(t, settings, generation);
                           } else if (result.status == WorkspaceEditStatus::Failed) {
                             set_editor_notice(t, NoticeKind::Error, result.reason);
                           } else {
                             set_editor_notice(t, NoticeKind::Information, "Imports organized.");
                           }
                         });
  }
}

void apply_formatting_replies(EditorTabs& tabs, const EditorSettings& settings) {
  for (LspEvent::Formatting& reply : std::exchange(tabs.lsp.formatting_replies, {})) {
    if (!tabs.pending_format) continue;
    const PendingFormat& p = *tabs.pending_format;
    if (reply.reply.request_id != p.request_id || reply.reply.uri != p.uri ||
        reply.reply.version != p.version)
      continue;
    // Taken out and cleared before anything else runs, because the next step may put a new request
    // into pending_format, which a later reset would wipe out. `p` refers into the slot and must
    // not be used from here on.
    const PendingFormat pending = std::move(*tabs.pending_format);
    tabs.pending_format.reset();
    EditorTab* tab = tab_of_uri(tabs, pending.uri);
    if (!tab) {
      if (!pending.from_pipeline)
        set_editor_notice(tabs, NoticeKind::Information,
                          "Formatting result was discarded because the file closed.");
      continue;
    }
    if (!reply.edits || reply.edits->empty()) {
      // No edits counts as a finished step for the sequence; a user who asked for formatting gets
      // a notice instead.
      if (pending.from_pipeline) {
        next_pipeline_step(tabs, settings, pending.pipeline_generation);
      } else {
        set_editor_notice(tabs, NoticeKind::Error,
                          "Formatting did not return an edit; the document is unchanged.");
      }
      continue;
    }
    ed::seal_undo_step(tab->buffer);
    // Gets the full version from request time and the present one, so it can tell when the edits
    // were made for older text.
    const ed::FormattingOutcome outcome = ed::apply_formatting_edits(
        tab->view, tab->buffer, ed::snapshot_selections(tab->view), pending.buffer_version,
        tab->buffer.version, *reply.edits, pending.selection);
    auto failure_text = [&] {
      // OutsideRange is reported with the wording for overlapping edits; other failures use their
      // own error, or Io when none was given.
      return std::string(lsp::edit_failure_reason(outcome.status == ed::FormattingStatus::OutsideRange
                                                      ? lsp::WorkspaceEditError::OverlappingEdits
                                                      : outcome.error.value_or(lsp::WorkspaceEditError::Io)));
    };
    if (pending.from_pipeline) {
      // Only real failures are shown here. If the text changed in the meantime, the sequence
      // quietly goes on and saves it as it stands.
      if (outcome.status == ed::FormattingStatus::Failed ||
          outcome.status == ed::FormattingStatus::OutsideRange)
        tabs.edit_error = failure_text();
      next_pipeline_step(tabs, settings, pending.pipeline_generation);
      continue;
    }
    switch (outcome.status) {
      case ed::FormattingStatus::DocumentChanged:
        set_editor_notice(tabs, NoticeKind::Information,
                          "Formatting result was discarded because the file changed.");
        break;
      case ed::FormattingStatus::Applied:
        set_editor_notice(tabs, NoticeKind::Information, "Formatting complete.");
        break;
      default:
        tabs.edit_error = failure_text();
        set_editor_notice(tabs, NoticeKind::Error, "Formatting could not be applied.");
    }
  }
}

// Turns the marks the view leaves after a paste or a typed trigger character into format requests
// for the active tab. A mark is taken even when its setting is off, so switching the setting on
// later does not format an old paste.
void apply_formatting_triggers(EditorTabs& tabs, const EditorSettings& settings) {
  EditorTab* tab = tabs.active_tab();
  if (!tab || tab->kind != TabKind::Text) return;
  if (auto range = std::exchange(tab->view.pasted_range, std::nullopt)) {
    // A paste that covers no characters has nothing to format.
    if (settings.format_on_paste && range->first != range->second)
      format_document(tabs, range, false, settings);
  }
  tab = tabs.active_tab();
  if (!tab) return;
  if (auto typed = std::exchange(tab->view.typed_formatting_trigger, std::nullopt)) {
    if (!settings.format_on_type) return;
    const auto id = queue_format_request(tabs, *tab, format_tab_size(settings.indent_width),
                                         settings.indent_style == IndentStyle::Spaces, std::nullopt,
                                         FormatTriggerAsk{std::move(*typed), refactor_caret(*tab)});
    if (!id) return;
    PendingFormat p;
    p.uri = lsp::path_to_uri(tab->path);
    p.request_id = *id;
    p.version = refactor_v32(tab->buffer.version);
    p.buffer_version = tab->buffer.version;
    tabs.pending_format = std::move(p);
  }
}

// Replies come before triggers: a new trigger overwrites pending_format, and a reply already
// waiting in the queue would then no longer match.
void apply_refactor_replies(EditorTabs& tabs, const EditorSettings& settings) {
  apply_rename_replies(tabs);
  apply_code_action_replies(tabs, settings);
  apply_formatting_replies(tabs, settings);
  apply_formatting_triggers(tabs, settings);
  // A server that stays silent ends no step, so the limit is also checked here. Otherwise the save
  // would hang on a reply that does not come.
  if (tabs.save_pipeline) {
    const auto now = tabs.now ? tabs.now() : std::chrono::steady_clock::now();
    if (now - tabs.save_pipeline->started > kSavePipelineLimit) advance_save_pipeline(tabs, settings);
  }
}

// The hooks hold their own copy of the settings, so a later change takes effect only once the
// hooks are built again. Rename and code actions do not depend on the settings.
EditorFeatureHooks refactor_feature_hooks(const EditorSettings& settings) {
  EditorFeatureHooks hooks;
  hooks.rename = [](EditorTabs& t) { begin_rename_symbol(t); };
  hooks.code_actions = [](EditorTabs& t) { request_code_actions(t); };
  hooks.format = [settings](EditorTabs& t) { format_active_document(t, settings); };
  hooks.organize_imports = [settings](EditorTabs& t) { organize_imports(t, false, settings); };
  hooks.save_sequence = [settings](EditorTabs& t) { start_save_sequence(t, settings); };
  hooks.apply_replies = [settings](EditorTabs& t) { apply_refactor_replies(t, settings); };
  return hooks;
}

}  // namespace mossvane

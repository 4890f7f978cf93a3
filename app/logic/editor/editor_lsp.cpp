/*
 * Connects editor tabs to a language-server worker thread through two queues: commands go out, and
 * events are polled back. On each pass sync_view_with_language_server sends the tab's text first,
 * then the requests that refer to it, and drain_lsp_events sorts the replies into shared state or
 * into the view. Requests carry an id and a text version, so replies that no longer match can be
 * dropped. Slow work, such as reading worker options or building an outline, runs on jobs that
 * post a closure back to EditorTabs. Navigation and the problem list then work from what the drain
 * stored.
 */
#include "editor/editor_lsp.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/ascii.hpp"
#include "base/log.hpp"
#include "editor/completion.hpp"
#include "editor/editor_tabs.hpp"
#include "editor/lsp_edits.hpp"
#include "editor/motion.hpp"
#include "editor/outline.hpp"
#include "editor/selection.hpp"
#include "lsp/edits.hpp"
#include "lsp/workspace_trust.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace ed = editor;
using lsp::LspCommand;
using lsp::LspEvent;
using lsp::NavigationKind;

// Shutdown is queued before the join, so the thread has been asked to end by the time this one
// starts to wait for it. The join blocks whoever destroys the link, which is why
// drop_workspace_tools hands the last reference to a job.
LspWorkerLink::~LspWorkerLink() {
  commands.send(LspCommand{LspCommand::Shutdown{}});
  if (thread.joinable()) thread.join();
}

// Returns false both without a worker and when the queue refuses the command. commands_sent counts
// accepted commands, so a failed send leaves it alone.
bool EditorLspState::send(LspCommand::Value command) {
  if (!worker) return false;
  if (!worker->commands.send(LspCommand{std::move(command)})) return false;
  ++commands_sent;
  return true;
}

namespace {

// Gives the language key used for server lookup: "Main.CPP" becomes "cpp", and a path without an
// extension becomes an empty string.
std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ascii_lowered(ext);
}

// Keeps the low 31 bits, so the result fits a signed 32-bit field and is not negative: version
// 0x80000005 becomes 5. Replies bring back this short form, so they have to be compared with v32
// of the buffer version and not with the full number.
std::int32_t v32(std::uint64_t version) { return static_cast<std::int32_t>(version & 0x7fffffff); }

// The head is clamped to the text length, so a cursor beyond the end of a shortened text still
// gives a usable index. The view must have at least one cursor.
std::size_t primary_head(const EditorTab& tab) {
  const std::size_t len = ed::len_chars(tab.buffer);
  return std::min<std::size_t>(tab.view.cursors.front().selection.head, len);
}

lsp::LspPosition caret_position(const EditorTab& tab) {
  const auto [line, col] = ed::char_at_cursor(tab.view.cursors, tab.buffer);
  return {line, col};
}

bool is_ident(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The identifier around `head`: its first char and one past its last.
std::optional<std::pair<std::size_t, std::size_t>> identifier_span(const ed::EditorBuffer& buffer,
                                                                   std::size_t head) {
  const std::size_t len = ed::len_chars(buffer);
  const std::size_t line = ed::line_of_char(buffer, head);
  const std::size_t ls = ed::line_start(buffer, line);
  const std::size_t le = ls + ed::line_length(buffer, line);
  std::size_t at = head;
  // A caret just behind a name still counts as being on it. In "foo bar" with head 3, the space is
  // no identifier char, so the search steps back to 2 and the span becomes 0 to 3. At the line
  // start there is nothing to step back to, which also keeps at - 1 from going below zero.
  if (at >= le || at >= len || !is_ident(ed::char_at(buffer, at))) {
    if (at == ls || !is_ident(ed::char_at(buffer, at - 1))) return std::nullopt;
    at -= 1;
  }
  // Both scans stop at the bounds of the line, so a name is not joined with text on a neighbouring
  // line.
  std::size_t s = at;
  while (s > ls && is_ident(ed::char_at(buffer, s - 1))) --s;
  std::size_t e = at + 1;
  while (e < le && is_ident(ed::char_at(buffer, e))) ++e;
  return std::pair{s, e};
}

// Each char is narrowed to one byte. That loses nothing for the spans from identifier_span, since
// is_ident accepts ASCII chars alone; other text would be damaged.
std::string chars_text(const ed::EditorBuffer& buffer, std::size_t s, std::size_t e) {
  std::string out;
  for (std::size_t i = s; i < e; ++i) out.push_back(static_cast<char>(ed::char_at(buffer, i)));
  return out;
}

// The type is the fourth integer of a token group in decode_semantic_tokens. Numbers without a
// case of their own share the default colour, so an unknown type still gets a span.
Rgba token_colour(std::uint64_t type) {
  switch (type) {
    case 0:
      return Rgba{122, 192, 138, 255};
    case 1:
    case 2:
      return Rgba{90, 209, 230, 255};
    case 8:
      return Rgba{216, 162, 0, 255};
    case 10:
    case 11:
      return Rgba{157, 140, 255, 255};
    case 15:
      return Rgba{196, 107, 0, 255};
    case 16:
      return Rgba{63, 174, 90, 255};
    case 17:
      return Rgba{208, 87, 87, 255};
    case 18:
      return Rgba{176, 122, 64, 255};
    default:
      return Rgba{136, 170, 204, 255};
  }
}

// The revision moves on only if diagnostics were really removed, which spares current_problems a
// rebuild when the document had none.
void forget_uri(EditorLspState& lsp, const std::string& uri) {
  if (lsp.diagnostics_by_uri.erase(uri)) ++lsp.diagnostics_revision;
  lsp.document_symbols.erase(uri);
  lsp.folding_ranges.erase(uri);
}

// Writes an item back into the protocol's JSON form for a resolve request. The additional edits
// are written as an empty list, which fits the one caller: it asks for a resolve just when the
// item has none.
Json completion_item_json(const lsp::CompletionItem& item) {
  Json j = Json::object();
  j["label"] = item.label;
  j["insertText"] = item.insert_text;
  j["kind"] = 1;
  j["detail"] = json_text_or_null(item.detail);
  j["documentation"] = json_text_or_null(item.documentation);
  j["filterText"] = json_text_or_null(item.filter_text);
  j["sortText"] = json_text_or_null(item.sort_text);
  j["commitCharacters"] = item.commit_characters;
  // In the protocol 2 marks a snippet and 1 plain text.
  j["insertTextFormat"] = item.is_snippet ? 2 : 1;
  if (item.text_edit) j["textEdit"] = ed::completion_edit_json(*item.text_edit);
  j["additionalTextEdits"] = Json::array();
  // The server's own data goes back unchanged, as this is what it uses to recognise the item;
  // without any, the field is null.
  j["data"] = item.data ? *item.data : Json();
  return j;
}

// Asks for colours and hints for the visible lines, with some lines to spare. It holds back while
// blink_reset is set, and repeats nothing as long as the version and the line range stay the same.
void send_range_requests(EditorTabs& tabs, EditorTab& tab, const std::optional<lsp::LspRoot>& root,
                         const LspFrame& frame) {
  ViewLspSync& s = tab.view.lsp;
  const bool semantic = frame.settings.semantic_highlight;
  const bool inlay = frame.settings.inlay_hints;
  if ((!semantic && !inlay) || tab.view.blink_reset) return;
  const auto first = static_cast<std::uint32_t>(std::floor(std::max(tab.view.scroll_offset / 18.0f, 0.0f)));
  const auto end =
      first + static_cast<std::uint32_t>(std::max<std::size_t>(tab.view.visible_line_count, 1)) + 8;
  const ViewLspSync::RangeAsk ask{tab.buffer.version, first, end};
  if (s.range == ask) return;
  // Leaves before the ask is recorded, so the same range is tried again on a later pass once a
  // worker and a root exist.
  if (!tabs.lsp.running() || !root) return;
  const std::string uri = lsp::path_to_uri(tab.path);
  auto send = [&](lsp::RangeQueryKind kind) {
    LspCommand::RangeQuery q;
    q.root = *root;
    q.uri = uri;
    q.kind = kind;
    q.range = lsp::LspRange{first, 0, end, 0};
    q.version = v32(tab.buffer.version);
    q.request_id = tabs.lsp.take_request_id();
    tabs.lsp.send(std::move(q));
  };
  if (semantic) send(lsp::RangeQueryKind::SemanticTokens);
  if (inlay) send(lsp::RangeQueryKind::InlayHints);
  s.range = ask;
}

}  // namespace

// Decides whether a file takes part at all. With a command override a known server for the
// extension is enough, and the status rows are not consulted. Otherwise the rows must have arrived
// and must report the server as both installed and enabled.
bool lsp_enabled_for_file(const EditorTabs& tabs, const fs::path& path, const EditorLspSettings& settings) {
  if (!tabs.lsp.enabled || tabs.lsp.worker_failed || path.empty()) return false;
  if (tabs.lsp.options.command_override) return lsp::lsp_server_for_language(lower_extension(path)).has_value();
  if (!tabs.lsp_rows) return false;
  const auto status = lsp::lsp_status_from_rows(lower_extension(path), settings, *tabs.lsp_rows);
  return status && status->installed && status->enabled;
}

// Runs when the options are known, normally from the closure that ensure_lsp_worker posts. The
// options are stored even if a worker already exists, but in that case no new thread is started
// and no Configure is sent.
void start_lsp_worker_with(EditorTabs& tabs, lsp::LspWorkerOptions options, std::shared_ptr<Waker> waker) {
  EditorLspState& lsp = tabs.lsp;
  // Cleared before the early return, so the starting state ends whatever the outcome is.
  lsp.worker_starting = false;
  lsp.options = std::move(options);
  if (lsp.worker || lsp.worker_failed) return;
  try {
    lsp::LspWorkerHandle h =
        lsp.start_worker ? lsp.start_worker(std::move(waker)) : lsp::start_lsp_worker_thread(std::move(waker));
    lsp.worker = std::make_unique<LspWorkerLink>(std::move(h.commands), std::move(h.events), std::move(h.thread));
  } catch (const std::system_error& e) {
    log_line(LogPrefix::Editor, std::string("the language-server thread could not start: ") + e.what());
    // This flag is lasting as far as the functions here go: it makes lsp_enabled_for_file return
    // false and keeps ensure_lsp_worker from trying again on each pass.
    lsp.worker_failed = true;
    return;
  }
  // The link was created just above, so Configure is the first command in its queue and comes
  // ahead of any DidOpen.
  lsp.send(LspCommand::Configure{lsp.options});
}

// Reads the options on a job and starts the worker from the posted closure, so the caller must
// expect to return without a running worker. Calls made in the meantime are stopped by
// worker_starting.
void ensure_lsp_worker(EditorTabs& tabs, std::shared_ptr<Waker> waker) {
  EditorLspState& lsp = tabs.lsp;
  if (lsp.worker || lsp.worker_starting || lsp.worker_failed) return;
  const fs::path workspace = tabs.workspace_root.value_or(fs::path());
  // Set before the job is queued; otherwise the next pass could queue a second start.
  lsp.worker_starting = true;
  const bool started = tabs.jobs.start([workspace, post = tabs.jobs.post, waker, jw = tabs.jobs.waker] {
    lsp::LspWorkerOptions options =
        workspace.empty() ? lsp::LspWorkerOptions{} : lsp::lsp_worker_options_for(workspace);
    if (post) {
      post([options, waker, workspace](EditorTabs& t) {
        t.lsp.options_workspace = workspace;
        start_lsp_worker_with(t, options, waker);
      });
    }
    if (jw) jw->request_repaint();
  });
  // A refused job will never post its closure, so the flag is taken back here to let a later pass
  // try again.
  if (!started) lsp.worker_starting = false;
}

// Sends the full current text if the server has not yet been told of this version. Navigation
// requests call it too, so that an edit is queued ahead of a request whose position refers to it.
void send_pending_change(EditorTabs& tabs, EditorTab& tab, const lsp::LspRoot& root) {
  ViewLspSync& sync = tab.view.lsp;
  if (!sync.opened || sync.last_sent_version == tab.buffer.version) return;
  if (tabs.lsp.running() && ed::len_chars(tab.buffer) <= kLspMaxOpenBytes)
    tabs.lsp.send(
        LspCommand::DidChange{root, lsp::path_to_uri(tab.path), tab.buffer.text, v32(tab.buffer.version)});
  // Recorded even when the text was too long to send, so the same version is not examined again on
  // each pass.
  sync.last_sent_version = tab.buffer.version;
}

// One pass for one tab. The order matters: opening and changes go out before the requests, because
// those name the version just sent, and range requests come after the drain, which has by then
// cleared results for older text.
void sync_view_with_language_server(EditorTabs& tabs, EditorTab& tab, const LspFrame& frame) {
  EditorView& view = tab.view;
  ViewLspSync& s = view.lsp;
  EditorLspState& lsp = tabs.lsp;
  if (tab.path.empty()) return;
  if (!lsp_enabled_for_file(tabs, tab.path, frame.settings.lsp)) {
    // Without a server the state of a pending completion is dropped, so a late reply finds no
    // match and cannot fill the list. Events are still drained, since messages for other documents
    // may be in the same queue.
    s.completion_outstanding = false;
    s.completion_timer.reset();
    view.completion.server_list.clear();
    view.completion.server_list_word_start.reset();
    drain_lsp_events(tabs, &tab);
    return;
  }
  const std::string language = lower_extension(tab.path);
  const std::optional<lsp::LspRoot> root = lsp::find_lsp_root(language, tab.path);
  const std::string uri = lsp::path_to_uri(tab.path);
  const std::uint64_t version = tab.buffer.version;

  // 1. Open. The worker starts on a job, so the view stays unopened until
  // it runs (only an over-large file is marked opened without a server).
  if (!s.opened) {
    const bool too_big = tab.buffer.text.len_bytes() > kLspMaxOpenBytes;
    if (!too_big && root) {
      if (!lsp.running()) ensure_lsp_worker(tabs, frame.waker);
      // Asked again because ensure_lsp_worker may have done no more than queue a job. If so,
      // opened stays false and this branch runs again on the next pass.
      if (lsp.running()) {
        lsp.send(LspCommand::DidOpen{*root, uri, ed::rope_to_string(tab.buffer), v32(version)});
        s.opened = true;
        // DidOpen carries the whole text, so this version counts as sent and no DidChange follows
        // until the next edit.
        s.last_sent_version = version;
      }
    } else {
      // A file without a root ends up here as well. Marking it opened keeps both cases from being
      // tried again on each pass.
      s.opened = true;
      s.last_sent_version = version;
    }
  } else if (version != s.last_sent_version) {
    // 2. Change.
    if (root) {
      send_pending_change(tabs, tab, *root);
    } else {
      s.last_sent_version = version;
    }
  }

  // 3. Accepted item.
  if (view.pending_accepted_item) {
    lsp::CompletionItem item = std::move(*view.pending_accepted_item);
    // Taken out of the view before it is used, so one accepted item is handled once.
    view.pending_accepted_item.reset();
    // A resolve is worth the wait just when the server left data to resolve by and the item brings
    // no additional edits yet. In the other cases the item goes into the text at once.
    if (item.data && item.additional_edits.empty() && lsp.running() && root) {
      const std::uint64_t id = lsp.take_request_id();
      lsp.send(LspCommand::CompletionResolve{*root, uri, completion_item_json(item), v32(version), id});
      // The original item is kept with its id and version, so the drain can fall back on it if the
      // reply does not match.
      s.pending_resolve = ViewLspSync::PendingResolve{std::move(item), id, version};
    } else {
      ed::apply_completion(view, tab.buffer, item);
    }
  }

  // 4. Completion trigger.
  const bool single = view.cursors.size() == 1;
  // Three things keep a request wanted: a typed trigger character, a manual call, or a list that
  // is already open and has to follow the typing.
  const bool pending = view.trigger_character || view.completion.manual || view.completion.open;
  if (frame.focused && single && pending) {
    const std::size_t caret = primary_head(tab);
    const std::size_t word_start = ed::word_prefix_before(tab.buffer, caret).first;
    // The same word start and version mean that the earlier request still answers the question, so
    // nothing is sent. A trigger character gets past this check.
    if (s.completion_outstanding && s.completion_word_start == word_start && s.completion_version == version &&
        !view.trigger_character) {
      s.completion_timer.reset();
    } else {
      // The wait starts on the first pass that wants a request and is kept across passes. A
      // trigger character does not wait.
      if (!s.completion_timer) s.completion_timer = frame.now;
      const double waited = frame.now - *s.completion_timer;
      if (view.trigger_character || waited >= kCompletionDebounce) {
        if (lsp.running() && root) {
          LspCommand::Completion c;
          c.root = *root;
          c.uri = uri;
          c.position = caret_position(tab);
          // The protocol's trigger kinds are 1 for a direct call, 2 for a trigger character and 3
          // for refining an incomplete list. A trigger character wins even if the list is
          // incomplete.
          c.trigger_kind = view.trigger_character ? 2 : (view.completion.list_incomplete ? 3 : 1);
          c.trigger_character = view.trigger_character;
          c.version = v32(version);
          c.request_id = lsp.take_request_id();
          s.completion_outstanding = true;
          // The id, word start and version are kept for two readers: the drain matches the reply
          // against id and version, and the check above uses word start and version to avoid a
          // repeat.
          s.completion_id = c.request_id;
          s.completion_word_start = word_start;
          s.completion_version = version;
          lsp.send(std::move(c));
        }
        // Both are cleared even if nothing could be sent, so an old trigger character does not set
        // off a request much later.
        s.completion_timer.reset();
        view.trigger_character.reset();
      } else if (frame.waker) {
        // Without this wake-up an idle window might not come back to finish the wait. Rounding up
        // avoids waking too early: 30.2 ms left becomes 31.
        frame.waker->request_repaint_after(
            static_cast<std::uint32_t>(std::ceil((kCompletionDebounce - waited) * 1000.0)));
      }
    }
  } else if (!view.completion.open && !view.completion.manual) {
    // With the popup closed and no manual call, a reply still under way must not open it again.
    // Clearing the flag makes the drain ignore it.
    s.completion_outstanding = false;
    s.completion_timer.reset();
  }

  // 5. Hover: the wait runs while a position is hovered and not yet asked.
  if (view.hovered_position && !view.hover_requested) {
    const double waited = frame.now - view.hover_start;
    if (waited >= kHoverRest) {
      // The version goes along with the position, since the hovered line and column make sense
      // just for the text they were taken from.
      if (lsp.running() && root) {
        const std::uint64_t id = lsp.take_request_id();
        lsp.send(LspCommand::Hover{
            *root, uri,
            lsp::LspPosition{static_cast<std::uint32_t>(view.hovered_position->line),
                             view.hovered_position->utf16_column},
            v32(version), id});
        s.hover_outstanding = true;
        s.hover_id = id;
        s.hover_version = version;
      }
      // Set even when no server was there to ask, so one rest of the pointer leads to one attempt
      // and the wait does not start over.
      view.hover_requested = true;
    } else if (frame.waker) {
      frame.waker->request_repaint_after(static_cast<std::uint32_t>(std::ceil((kHoverRest - waited) * 1000.0)));
    }
  }

  // 6. Signature help.
  if (view.signature_trigger) {
    std::string ch = std::move(*view.signature_trigger);
    // The trigger is used up here whether or not the request can be sent.
    view.signature_trigger.reset();
    if (lsp.running() && root) {
      LspCommand::SignatureHelp c;
      c.root = *root;
      c.uri = uri;
      c.position = caret_position(tab);
      c.trigger_kind = 2;
      c.trigger_character = std::move(ch);
      c.version = v32(version);
      c.request_id = lsp.take_request_id();
      s.signature_outstanding = true;
      s.signature_id = c.request_id;
      s.signature_version = version;
      lsp.send(std::move(c));
    }
  }

  // 7. Outline (retried while it cannot be sent).
  if (s.outline_version != version && lsp.running() && root) {
    for (NavigationKind kind : {NavigationKind::FoldingRange, NavigationKind::DocumentSymbol}) {
      LspCommand::Navigate n;
      n.root = *root;
      n.uri = uri;
      n.kind = kind;
      n.position = caret_position(tab);
      n.version = v32(version);
      n.request_id = lsp.take_request_id();
      lsp.send(std::move(n));
    }
    s.outline_version = version;
  }

  // 8. The caret's line is never hidden in a fold.
  if (!view.collapsed_folds.empty()) {
    const std::size_t line = ed::line_of_char(tab.buffer, primary_head(tab));
    // Folds are known by their start line. With nested folds all ranges around the caret are
    // opened, not just the innermost, as a closed outer fold would still hide the line.
    for (const FoldRange& f : view.fold_ranges)
      if (f.start_line <= line && line <= f.end_line) view.collapsed_folds.erase(f.start_line);
  }

  // 9. Replies.
  drain_lsp_events(tabs, &tab);

  // 10. Range requests.
  send_range_requests(tabs, tab, root, frame);
}

// Works in two stages. First the queue is emptied into shared state, which also happens when tab
// is null; then the replies meant for the given tab are applied to its view. Completion, hover and
// signature replies live in local lists, so they are lost if no tab is given.
void drain_lsp_events(EditorTabs& tabs, EditorTab* tab) {
  EditorLspState& lsp = tabs.lsp;
  std::vector<LspEvent::Completion> completions;
  std::vector<LspEvent::Hover> hovers;
  std::vector<LspEvent::SignatureHelp> signatures;
  std::vector<LspEvent::Navigation> folds;
  if (lsp.worker) {
    for (;;) {
      auto got = lsp.worker->events.try_recv();
      if (!got.has_message()) break;
      std::visit(
          [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, LspEvent::Completion>) {
              completions.push_back(std::move(e));
            } else if constexpr (std::is_same_v<E, LspEvent::Hover>) {
              hovers.push_back(std::move(e));
            } else if constexpr (std::is_same_v<E, LspEvent::SignatureHelp>) {
              signatures.push_back(std::move(e));
            } else if constexpr (std::is_same_v<E, LspEvent::Navigation>) {
              switch (e.kind) {
                case NavigationKind::DocumentSymbol:
                  lsp.document_symbols[e.reply.uri] = e.targets;
                  break;
                case NavigationKind::WorkspaceSymbol:
                  lsp.workspace_symbols = e.targets;
                  break;
                case NavigationKind::FoldingRange:
                  // The ranges are copied into the shared map before the event is moved into
                  // folds, which the second stage uses to update the view.
                  lsp.folding_ranges[e.reply.uri] = e.folding_ranges;
                  folds.push_back(std::move(e));
                  break;
                default:
                  // The remaining kinds answer a user's command and wait here for
                  // apply_navigation_replies.
                  lsp.navigation_replies.push_back(std::move(e));
              }
            } else if constexpr (std::is_same_v<E, LspEvent::Rename>) {
              lsp.rename_replies.push_back(std::move(e));
            } else if constexpr (std::is_same_v<E, LspEvent::CodeActions>) {
              lsp.code_action_replies.push_back(std::move(e));
            } else if constexpr (std::is_same_v<E, LspEvent::Formatting>) {
              lsp.formatting_replies.push_back(std::move(e));
            } else if constexpr (std::is_same_v<E, LspEvent::SemanticTokens>) {
              lsp.semantic_tokens.push_back(std::move(e));
            } else if constexpr (std::is_same_v<E, LspEvent::InlayHints>) {
              lsp.inlay_hints.push_back(std::move(e));
            } else if constexpr (std::is_same_v<E, LspEvent::Diagnostics>) {
              auto found = lsp.diagnostics_by_uri.find(e.uri);
              // Diagnostics for an older text must not replace newer ones: with version 7 stored,
              // a set for version 5 is skipped. If either side has no version, the newcomer is
              // accepted. The return leaves the visitor lambda alone, so the loop goes on with the
              // next event.
              if (found != lsp.diagnostics_by_uri.end() && found->second.version && e.version &&
                  *e.version < *found->second.version)
                return;
              if (e.diagnostics.size() > kLspMaxDiagnosticsPerFile) e.diagnostics.resize(kLspMaxDiagnosticsPerFile);
              lsp.diagnostics_by_uri[e.uri] = StoredDiagnostics{e.version, std::move(e.diagnostics)};
              // Tells current_problems that its sorted list is out of date.
              ++lsp.diagnostics_revision;
            } else if constexpr (std::is_same_v<E, LspEvent::DocumentClosed>) {
              forget_uri(lsp, e.uri);
            } else if constexpr (std::is_same_v<E, LspEvent::ServerRestarted>) {
              // Results of the server that ended are dropped for each document it names.
              for (const std::string& u : e.uris) forget_uri(lsp, u);
            }
          },
          got.value->value);
    }
  }
  if (!tab) return;
  EditorView& view = tab->view;
  ViewLspSync& s = view.lsp;
  const std::string uri = lsp::path_to_uri(tab->path);
  const std::uint64_t version = tab->buffer.version;
  // Replies are tested against this 31-bit form, while values stored in the view use the full
  // version.
  const std::int32_t cur = v32(version);

  // Completion replies.
  for (LspEvent::Completion& c : completions) {
    if (c.reply.uri != uri) continue;
    if (c.is_resolve) {
      if (!s.pending_resolve) continue;
      ViewLspSync::PendingResolve waiting = std::move(*s.pending_resolve);
      // Whatever the reply holds, the wait ends with it. The saved item was moved out first, so it
      // can still be used below.
      s.pending_resolve.reset();
      if (c.reply.request_id == waiting.id && c.reply.version == cur && waiting.version == version) {
        if (c.resolved) {
          ed::apply_completion(view, tab->buffer, *c.resolved);
        } else if (!c.items.empty()) {
          ed::apply_completion(view, tab->buffer, c.items.front());
        }
      } else if (waiting.version == version) {
        ed::apply_completion(view, tab->buffer, waiting.item);
      }
      continue;
    }
    // The flag is not cleared when a reply is accepted. As long as word start and version stay the
    // same, the sync pass therefore sees the question as answered and does not ask again.
    if (!s.completion_outstanding || c.reply.request_id != s.completion_id || c.reply.version != cur) continue;
    for (lsp::CompletionItem& item : c.items) item.score = 0;
    view.completion.server_list = std::move(c.items);
    view.completion.server_list_word_start = s.completion_word_start;
    view.completion.list_incomplete = c.is_incomplete;
    view.completion.manual = false;
    const std::size_t caret = primary_head(*tab);
    // The caret may have moved since the request, so the prefix is read afresh for filtering. The
    // word start of the request is kept separately in server_list_word_start.
    auto [start, prefix] = ed::word_prefix_before(tab->buffer, caret);
    view.completion.word_start = start;
    view.completion.typed_prefix = prefix;
    ed::rebuild_completion_candidates(view.completion, tab->buffer, caret);
    if (!view.completion.candidates.empty()) {
      view.completion.open = true;
      // The list may be shorter than before, so the selection is pulled back to its last row. The
      // check for an empty list above keeps size() - 1 from wrapping around.
      view.completion.selected = std::min(view.completion.selected, view.completion.candidates.size() - 1);
      view.completion.scroll_to_selected = true;
    } else if (!view.completion.keep_open) {
      view.completion.open = false;
    }
  }
  // Hover.
  for (LspEvent::Hover& h : hovers) {
    if (h.reply.uri != uri || !s.hover_outstanding || h.reply.request_id != s.hover_id || h.reply.version != cur)
      continue;
    // A reply without text is also an answer: it removes the text of the previous hover.
    if (h.hover && !h.hover->text.empty()) {
      view.hover_text = h.hover->text;
    } else {
      view.hover_text.reset();
    }
  }
  // Signature help.
  for (LspEvent::SignatureHelp& h : signatures) {
    if (h.reply.uri != uri || !s.signature_outstanding || h.reply.request_id != s.signature_id ||
        h.reply.version != cur)
      continue;
    view.signature_help = h.help;
  }
  // Folding ranges.
  for (LspEvent::Navigation& n : folds) {
    if (n.reply.uri != uri || n.reply.version != cur) continue;
    std::vector<FoldRange> ranges;
    // A range within a single line has nothing to hide and is left out.
    for (const lsp::LspFoldingRange& f : n.folding_ranges)
      if (f.start_line < f.end_line) ranges.push_back({f.start_line, f.end_line});
    std::sort(ranges.begin(), ranges.end(), [](const FoldRange& a, const FoldRange& b) {
      return std::pair(a.start_line, a.end_line) < std::pair(b.start_line, b.end_line);
    });
    std::erase_if(view.collapsed_folds, [&](std::size_t line) {
      return std::none_of(ranges.begin(), ranges.end(), [&](const FoldRange& f) { return f.start_line == line; });
    });
    view.fold_ranges = std::move(ranges);
  }
  // The view's copy of its diagnostics; stale range results go.
  auto d = lsp.diagnostics_by_uri.find(uri);
  view.diagnostics = d == lsp.diagnostics_by_uri.end() ? std::vector<lsp::LspDiagnostic>{} : d->second.diagnostics;
  // Spans and hints hold char indices into the text they were decoded for, so after an edit they
  // would mark the wrong chars.
  if (s.semantic_version != version) s.semantic_spans.clear();
  if (s.inlay_version != version) s.inlay_hints.clear();
  // Semantic tokens and inlay hints.
  for (LspEvent::SemanticTokens& t : std::exchange(lsp.semantic_tokens, {})) {
    if (t.reply.uri != uri || t.reply.version != cur) continue;
    s.semantic_spans = t.result ? decode_semantic_tokens(tab->buffer, *t.result) : std::vector<SemanticSpan>{};
    s.semantic_version = version;
  }
  for (LspEvent::InlayHints& h : std::exchange(lsp.inlay_hints, {})) {
    if (h.reply.uri != uri || h.reply.version != cur) continue;
    s.inlay_hints = h.result ? decode_inlay_hints(tab->buffer, *h.result) : std::vector<InlayHint>{};
    s.inlay_version = version;
  }
}

std::vector<SemanticSpan> decode_semantic_tokens(const ed::EditorBuffer& buffer, const Json& result) {
  std::vector<SemanticSpan> out;
  const Json* data = json_member(result, "data");
  if (!data || !data->is_array()) return out;
  std::vector<std::uint64_t> ints;
  ints.reserve(data->size());
  for (const Json& v : *data) {
    // One bad value rejects the whole result, since leaving it out would shift the groups and the
    // positions after it.
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) return {};
    ints.push_back(v.get<std::uint64_t>());
  }
  std::uint64_t line = 0;
  std::uint64_t start = 0;
  // The i + 5 test ignores an incomplete group at the end, and the loop stops when the span limit
  // is reached.
  for (std::size_t i = 0; i + 5 <= ints.size() && out.size() < kMaxSemanticSpans; i += 5) {
    const std::uint64_t dl = ints[i];
    if (dl != 0) {
      // ~line is the room left before the 64-bit sum would overflow, so a larger step stops at the
      // maximum. On a new line the column counts from the line start, so start is replaced; on the
      // same line it is added to.
      line = dl > ~line ? ~std::uint64_t{0} : line + dl;
      start = ints[i + 1];
    } else {
      start += ints[i + 1];
    }
    // Clamping comes before the narrowing cast, so a huge value becomes the largest 32-bit number
    // and does not wrap to a small, plausible position.
    auto clamp32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xffffffffu)); };
    const std::size_t a = ed::utf16_position_to_char_index(buffer, clamp32(line), clamp32(start));
    const std::size_t b = ed::utf16_position_to_char_index(buffer, clamp32(line), clamp32(start + ints[i + 2]));
    // Tokens without any chars in this buffer are left out.
    if (a < b) out.push_back(SemanticSpan{a, b, token_colour(ints[i + 3])});
  }
  return out;
}

// Reads hints one by one and skips those it cannot use, so a malformed entry does not cost the
// others. This differs from the token list, where each entry depends on the one before.
std::vector<InlayHint> decode_inlay_hints(const ed::EditorBuffer& buffer, const Json& result) {
  std::vector<InlayHint> out;
  if (!result.is_array()) return out;
  for (const Json& h : result) {
    if (out.size() >= kMaxInlayHints) break;
    if (!h.is_object()) continue;
    const Json* pos = json_member(h, "position");
    const Json* label = json_member(h, "label");
    if (!pos || !label) continue;
    std::string text;
    if (label->is_string()) {
      text = label->get<std::string>();
    } else if (label->is_array()) {
      // A label may come in parts; their texts are joined, and joining stops once the text has
      // more than 40 bytes.
      for (const Json& part : *label) {
        if (text.size() > 40) break;
        if (const Json* v = json_member(part, "value"); v && v->is_string()) text += v->get<std::string>();
      }
    }
    // The first 40 chars.
    std::size_t chars = 0;
    // cut counts bytes and chars counts characters. The inner loop passes over UTF-8 continuation
    // bytes, so the cut falls between characters: for a two-byte letter cut goes from 0 to 2 while
    // chars goes up by one.
    std::size_t cut = 0;
    while (cut < text.size() && chars < 40) {
      ++cut;
      while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
      ++chars;
    }
    text.resize(cut);
    if (text.empty()) continue;
    const Json* l = json_member(pos, "line");
    const Json* c = json_member(pos, "character");
    // Negative or missing positions fail this test, so the conversion below is given unsigned
    // numbers.
    if (!l || !c || !l->is_number_unsigned() || !c->is_number_unsigned()) continue;
    out.push_back(InlayHint{std::move(text), ed::utf16_position_to_char_index(buffer, l->get<std::uint32_t>(),
                                                                              c->get<std::uint32_t>())});
  }
  return out;
}

// DidClose is sent just for a document marked opened, while a worker runs and a root is found. The
// stored diagnostics, symbols and folds are dropped in any case, so the problem list does not keep
// entries for the closed document.
void forget_closed_document(EditorTabs& tabs, const EditorTab& tab) {
  if (tab.kind != TabKind::Text || tab.path.empty()) return;
  const std::string uri = lsp::path_to_uri(tab.path);
  if (tab.view.lsp.opened && tabs.lsp.running()) {
    if (auto root = lsp::find_lsp_root(lower_extension(tab.path), tab.path))
      tabs.lsp.send(LspCommand::DidClose{*root, uri});
  }
  forget_uri(tabs.lsp, uri);
}

// ---- navigation

std::string_view navigation_kind_name(NavigationKind kind) {
  switch (kind) {
    case NavigationKind::Definition:
      return "Definition";
    case NavigationKind::TypeDefinition:
      return "Type definition";
    case NavigationKind::Implementation:
      return "Implementations";
    case NavigationKind::References:
      return "References";
    case NavigationKind::DocumentSymbol:
      return "Outline";
    case NavigationKind::WorkspaceSymbol:
      return "Workspace symbols";
    case NavigationKind::FoldingRange:
      return "Folding";
  }
  return "";
}

void set_editor_notice(EditorTabs& tabs, NoticeKind kind, std::string text) {
  tabs.notice = EditorNotice{std::move(text), kind};
}

namespace {

// Sends a Navigate for the active tab; the request id when sent.
std::optional<std::uint64_t> queue_lsp_navigation_request(EditorTabs& tabs, EditorTab& tab,
                                                          NavigationKind kind, std::string query,
                                                          const EditorLspSettings& settings) {
  // An empty result covers each reason why nothing was sent, and callers turn it into a single
  // notice.
  if (!tabs.lsp.running() || !lsp_enabled_for_file(tabs, tab.path, settings)) return std::nullopt;
  auto root = lsp::find_lsp_root(lower_extension(tab.path), tab.path);
  if (!root) return std::nullopt;
  // Must come before Navigate in the queue, because the caret position below refers to the current
  // text and the server may still have the previous version.
  send_pending_change(tabs, tab, *root);
  LspCommand::Navigate n;
  n.root = *root;
  n.uri = lsp::path_to_uri(tab.path);
  n.kind = kind;
  n.position = caret_position(tab);
  n.query = std::move(query);
  n.version = v32(tab.buffer.version);
  n.request_id = tabs.lsp.take_request_id();
  // Copied here because n is moved into the send.
  const std::uint64_t id = n.request_id;
  if (!tabs.lsp.send(std::move(n))) return std::nullopt;
  return id;
}

// The head and anchor are stored unclamped; place_at_nav_location fits them to whatever the text
// is when the place is visited again.
NavLocation location_of(const EditorTab& tab) {
  const ed::Selection& sel = tab.view.cursors.front().selection;
  return NavLocation{tab.path, static_cast<std::size_t>(sel.head), static_cast<std::size_t>(sel.anchor),
                     tab.view.scroll_offset};
}

std::string relative_text(const EditorTabs& tabs, const fs::path& path) {
  const fs::path root = tabs.workspace_root.value_or(fs::path("."));
  const fs::path rel = path.lexically_relative(root);
  // A path outside the root would start with ".." and is therefore shown in full: with root /w,
  // /w/src/a.cpp becomes src/a.cpp, while /x/b.cpp stays as it is. The comparison works on the
  // path text and does not touch the disk.
  std::string out = (!rel.empty() && *rel.begin() != "..") ? rel.generic_string() : path.generic_string();
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Where a selection request waits for a tab whose text is still loading.
void select_when_loaded(EditorTabs& tabs, const lsp::LspRange& range, bool anchor_at_start) {
  EditorTab* tab = tabs.active_tab();
  if (!tab) return;
  // Line and column cannot be turned into char indices before the text is there, so the range
  // waits in the tab until apply_pending_places picks it up.
  if (tab->load_state == LoadState::Loading) {
    tab->pending_lsp_selection = PendingLspSelection{range, anchor_at_start};
    return;
  }
  select_lsp_range(*tab, range, anchor_at_start);
}

}  // namespace

// Sends the request and records what is needed to recognise its reply. There is one pending
// request at a time: a new one replaces the old, whose reply then fails the id check in
// apply_navigation_replies.
void request_lsp_navigation(EditorTabs& tabs, NavigationKind kind) {
  EditorTab* tab = tabs.active_tab();
  if (!tab || tab->kind != TabKind::Text) {
    set_editor_notice(tabs, NoticeKind::Error, "Open a text file to use code navigation.");
    return;
  }
  const std::size_t head = primary_head(*tab);
  const auto span = identifier_span(tab->buffer, head);
  if (!span) {
    set_editor_notice(tabs, NoticeKind::Error, "Place the caret on a symbol first.");
    return;
  }
  const std::string symbol = chars_text(tab->buffer, span->first, span->second);
  const auto id = queue_lsp_navigation_request(tabs, *tab, kind, symbol, tabs.lsp_settings);
  if (!id) {
    set_editor_notice(tabs, NoticeKind::Error,
                      "Language server is not ready for this command. Check the file's LSP status.");
    return;
  }
  PendingNavigation p;
  p.uri = lsp::path_to_uri(tab->path);
  p.request_id = *id;
  p.version = v32(tab->buffer.version);
  // The place is taken at the time of the request, so going back returns here even if the caret
  // moves before the reply comes.
  p.origin = location_of(*tab);
  p.symbol = symbol;
  const std::size_t line = ed::line_of_char(tab->buffer, span->first);
  const std::size_t ls = ed::line_start(tab->buffer, line);
  // Lines and columns count from 1, and the end column is the last char of the name. A name at
  // chars 4 to 7, end excluded, on the first line gives 1:5 to 1:7.
  p.symbol_range = SourceRange{{line + 1, span->first - ls + 1}, {line + 1, span->second - ls}};
  tabs.pending_navigation = std::move(p);
  set_editor_notice(tabs, NoticeKind::Progress, "Finding " + std::string(navigation_kind_name(kind)) + "...");
}

// An active text tab is needed even though the search covers the workspace, because its path
// selects the language and the root. A blank query ends quietly, without a notice.
void request_workspace_symbols(EditorTabs& tabs) {
  EditorTab* tab = tabs.active_tab();
  if (!tab || tab->kind != TabKind::Text) return;
  const std::string& q = tabs.workspace_symbol_query;
  if (q.find_first_not_of(" \t\r\n") == std::string::npos) return;
  const auto id = queue_lsp_navigation_request(tabs, *tab, NavigationKind::WorkspaceSymbol, q, tabs.lsp_settings);
  if (!id) {
    set_editor_notice(tabs, NoticeKind::Error, "Language server is not ready to search workspace symbols.");
    return;
  }
  PendingNavigation p;
  p.uri = lsp::path_to_uri(tab->path);
  p.request_id = *id;
  p.version = v32(tab->buffer.version);
  p.origin = location_of(*tab);
  tabs.pending_navigation = std::move(p);
  set_editor_notice(tabs, NoticeKind::Progress, "Searching workspace symbols...");
}

std::optional<NavLocation> current_nav_location(const EditorTabs& tabs) {
  // This test also covers an empty tab list.
  if (tabs.active >= tabs.tabs.size()) return std::nullopt;
  return location_of(*tabs.tabs[tabs.active]);
}

// Turns a UTF-16 range into a selection and opens the folds around its start, so the target is not
// hidden. The tab's text must be loaded.
void select_lsp_range(EditorTab& tab, const lsp::LspRange& range, bool anchor_at_start) {
  const std::size_t a = ed::utf16_position_to_char_index(tab.buffer, range.start_line, range.start_character);
  const std::size_t b = ed::utf16_position_to_char_index(tab.buffer, range.end_line, range.end_character);
  const std::size_t line = ed::line_of_char(tab.buffer, std::min(a, ed::len_chars(tab.buffer)));
  for (const FoldRange& f : tab.view.fold_ranges)
    if (f.start_line <= line && line <= f.end_line) tab.view.collapsed_folds.erase(f.start_line);
  // The first index is the anchor, the second the head. With anchor_at_start the order is kept as
  // given, so indices 10 and 6 select backwards; otherwise they are sorted and the selection runs
  // from 6 to 10.
  if (anchor_at_start) {
    ed::set_single_cursor(tab.view, a, b, true);
  } else {
    ed::set_single_cursor(tab.view, std::min(a, b), std::max(a, b), true);
  }
}

void place_at_nav_location(EditorTab& tab, const NavLocation& location) {
  const std::size_t len = ed::len_chars(tab.buffer);
  // The text may have become shorter since the place was stored, so both ends are limited to its
  // present length.
  const std::size_t head = std::min(len, location.head);
  ed::set_single_cursor(tab.view, std::min(len, location.anchor), head, true);
  const std::size_t line = ed::line_of_char(tab.buffer, head);
  for (const FoldRange& f : tab.view.fold_ranges)
    if (f.start_line <= line && line <= f.end_line) tab.view.collapsed_folds.erase(f.start_line);
  // Applied after the caret's reveal, so the stored offset wins.
  tab.view.pending_scroll = location.scroll;
  tab.view.reveal_caret = true;
  tab.view.reveal_caret_horizontally = true;
  tab.view.blink_reset = true;
}

// For a tab whose text has just been loaded. Each waiting place is taken out as it is read, so it
// is applied once; if both are set, the navigation place comes last and decides the caret.
void apply_pending_places(EditorTab& tab) {
  if (auto sel = std::exchange(tab.pending_lsp_selection, std::nullopt))
    select_lsp_range(tab, sel->range, sel->anchor_at_start);
  if (auto at = std::exchange(tab.pending_nav_location, std::nullopt)) place_at_nav_location(tab, *at);
}

void jump_to_nav_location(EditorTabs& tabs, const NavLocation& location) {
  open_file_in_editor(tabs, location.path);
  EditorTab* tab = tabs.active_tab();
  if (!tab) return;
  // Opening may leave the tab loading, so the place waits there just as a range does in
  // select_when_loaded.
  if (tab->load_state == LoadState::Loading) {
    tab->pending_nav_location = location;
    return;
  }
  place_at_nav_location(*tab, location);
}

void jump_to_lsp_location(EditorTabs& tabs, const lsp::LspLocation& location) {
  if (auto path = lsp::uri_to_path(location.uri)) open_file_in_editor(tabs, *path);
  if (tabs.tabs.empty()) return;
  select_when_loaded(tabs, location.range, true);
}

// A place with the same path and head as the newest entry is not added again, and the forward list
// is left alone then. Adding a new place clears the forward list, as it belonged to the path just
// left.
void push_nav_location(NavHistory& history, NavLocation location) {
  if (!history.back.empty()) {
    const NavLocation& last = history.back.back();
    if (last.path.compare(location.path) == 0 && last.head == location.head) return;
  }
  history.back.push_back(std::move(location));
  // The oldest entry gives way once the limit is passed.
  if (history.back.size() > kNavHistoryLimit) history.back.erase(history.back.begin());
  history.forward.clear();
}

// The current place moves to the forward list just when there is somewhere to go, so a press at
// the end changes nothing. With back A, B and current C, it returns B and leaves back A and
// forward C.
std::optional<NavLocation> nav_back(NavHistory& history, NavLocation current) {
  if (history.back.empty()) return std::nullopt;
  NavLocation to = std::move(history.back.back());
  history.back.pop_back();
  history.forward.push_back(std::move(current));
  return to;
}

// The mirror of nav_back: from B with forward C it returns C and puts B back on the back list.
std::optional<NavLocation> nav_forward(NavHistory& history, NavLocation current) {
  if (history.forward.empty()) return std::nullopt;
  NavLocation to = std::move(history.forward.back());
  history.forward.pop_back();
  history.back.push_back(std::move(current));
  return to;
}

void go_nav_history(EditorTabs& tabs, bool forward) {
  auto here = current_nav_location(tabs);
  if (!here) return;
  auto to = forward ? nav_forward(tabs.nav_history, std::move(*here)) : nav_back(tabs.nav_history, std::move(*here));
  if (to) jump_to_nav_location(tabs, *to);
}

// Takes the replies the drain queued and acts on the one that matches the pending request by id,
// document and version. The others are discarded, so an answer to a replaced request cannot move
// the caret.
void apply_navigation_replies(EditorTabs& tabs) {
  for (LspEvent::Navigation& reply : std::exchange(tabs.lsp.navigation_replies, {})) {
    if (!tabs.pending_navigation) continue;
    const PendingNavigation& p = *tabs.pending_navigation;
    if (reply.reply.request_id != p.request_id || reply.reply.uri != p.uri || reply.reply.version != p.version)
      continue;
    // p refers to the stored value, so that value is moved out before the reset and p is not used
    // afterwards.
    PendingNavigation pending = std::move(*tabs.pending_navigation);
    tabs.pending_navigation.reset();
    const NavigationKind kind = reply.kind;
    // Read now because the targets may be moved into the peek view below.
    const std::size_t n = reply.targets.size();
    if (pending.origin) {
      NavigationTarget t;
      t.file_path = relative_text(tabs, pending.origin->path);
      t.range = pending.symbol_range;
      t.name = pending.symbol;
      t.source = "lsp";
      // These three kinds lead to places that define a symbol; the results of other kinds are
      // filed as references.
      const bool defs = kind == NavigationKind::Definition || kind == NavigationKind::TypeDefinition ||
                        kind == NavigationKind::Implementation;
      for (const lsp::LspLocation& l : reply.targets) {
        CodeSymbol c;
        const auto path = lsp::uri_to_path(l.uri);
        // An address that is not a file path is shown as it came.
        c.file_path = path ? relative_text(tabs, *path) : l.uri;
        c.name = l.name;
        c.source = "lsp";
        // The protocol counts from 0 and this record from 1. Widening to 64 bits first keeps the
        // largest 32-bit value from wrapping to 0.
        c.range = SourceRange{{std::uint64_t{l.range.start_line} + 1, std::uint64_t{l.range.start_character} + 1},
                              {std::uint64_t{l.range.end_line} + 1, std::uint64_t{l.range.end_character} + 1}};
        c.is_definition = defs;
        (defs ? t.definitions : t.references).push_back(std::move(c));
      }
      tabs.last_navigation = std::move(t);
    }
    if (n > 1) {
      set_editor_notice(tabs, NoticeKind::Information, std::to_string(n) + " results. Choose a location below.");
      tabs.peek = PeekView{pending.origin.value_or(NavLocation{}), std::move(reply.targets), 0, kind};
    } else if (n == 1) {
      set_editor_notice(tabs, NoticeKind::Information, "Opened " + std::string(navigation_kind_name(kind)) + ".");
      // The origin is stored before the jump, so going back has a place to return to. With several
      // results nothing is pushed here, as no jump has been made.
      if (pending.origin) push_nav_location(tabs.nav_history, *pending.origin);
      tabs.peek.reset();
      jump_to_lsp_location(tabs, reply.targets.front());
    } else {
      set_editor_notice(tabs, NoticeKind::Information,
                        "No " + ascii_lowered(navigation_kind_name(kind)) +
                            " found. Original position is unchanged.");
      // An empty peek view replaces the old one, so results of an earlier search do not stay on
      // show.
      tabs.peek = PeekView{pending.origin.value_or(NavLocation{}), {}, 0, kind};
    }
  }
}

std::vector<lsp::LspDiagnostic> collect_problems(const std::map<std::string, StoredDiagnostics>& by_uri) {
  std::vector<lsp::LspDiagnostic> all;
  for (const auto& [uri, stored] : by_uri) {
    for (lsp::LspDiagnostic d : stored.diagnostics) {
      // The list mixes documents, so an entry without an address gets the one it was stored under;
      // sorting and opening both need it.
      if (d.uri.empty()) d.uri = uri;
      all.push_back(std::move(d));
    }
  }
  // Lower numbers are more severe and come first, then address and position. The stable sort keeps
  // the stored order for entries equal in all of these.
  std::stable_sort(all.begin(), all.end(), [](const lsp::LspDiagnostic& a, const lsp::LspDiagnostic& b) {
    if (a.severity != b.severity) return a.severity < b.severity;
    if (a.uri != b.uri) return a.uri < b.uri;
    if (a.range.start_line != b.range.start_line) return a.range.start_line < b.range.start_line;
    return a.range.start_character < b.range.start_character;
  });
  // Cut after sorting, so what is lost is from the least severe end.
  if (all.size() > kProblemsLimit) all.resize(kProblemsLimit);
  return all;
}

// Collects and sorts again just when the revision has moved. The returned reference points into
// lsp, and its contents change with the next rebuild.
const std::vector<lsp::LspDiagnostic>& current_problems(EditorLspState& lsp) {
  if (lsp.problems_revision != lsp.diagnostics_revision) {
    lsp.problems = collect_problems(lsp.diagnostics_by_uri);
    lsp.problems_revision = lsp.diagnostics_revision;
  }
  return lsp.problems;
}

// Stored severities start at 0, one below the protocol's numbers; lsp_severity_number converts
// them back.
std::string_view problem_severity_label(std::uint8_t severity) {
  switch (severity) {
    case 0:
      return "error";
    case 1:
      return "warn";
    case 2:
      return "info";
    case 3:
      return "hint";
    default:
      return "diag";
  }
}

std::string problem_row_text(const lsp::LspDiagnostic& d) {
  std::string file = d.uri;
  if (auto path = lsp::uri_to_path(d.uri); path && !path->filename().empty()) file = path->filename().string();
  return std::string(problem_severity_label(d.severity)) + "  " + file + ":" +
         std::to_string(d.range.start_line + 1) + ":" + std::to_string(d.range.start_character + 1) + "  " +
         d.message;
}

void open_problem(EditorTabs& tabs, const lsp::LspDiagnostic& d) {
  if (auto path = lsp::uri_to_path(d.uri)) open_file_in_editor(tabs, *path);
  if (tabs.tabs.empty()) return;
  // Passing false sorts the two ends, so the head is placed at the end of the range even if the
  // positions came reversed.
  select_when_loaded(tabs, d.range, false);
}

// No value means ready; any text, even an empty one, means not ready. The checks go from the
// general to the particular, so the message names the first thing that is in the way.
std::optional<std::string> lsp_readiness_text(const EditorTabs& tabs, const EditorSettings& settings) {
  const EditorTab* tab = tabs.active_tab();
  if (!tab || tab->kind != TabKind::Text) return "Open a text file to use code navigation.";
  if (tabs.lsp.worker_failed) return "Language features are off: their background thread could not start.";
  const std::string ext = lower_extension(tab->path);
  if (!lsp::lsp_server_for_language(ext)) return "No language server is configured for " + ext + " files.";
  if (!tabs.lsp_rows && !tabs.lsp.options.command_override)
    return "Language server is starting for this file. Try again in a moment.";
  std::optional<lsp::LspServerStatus> status;
  if (tabs.lsp_rows) status = lsp::lsp_status_from_rows(ext, settings.lsp, *tabs.lsp_rows);
  // The same conditions as in lsp_enabled_for_file, kept apart here to tell a server that is still
  // starting from one that is not installed or is turned off.
  const bool usable = tabs.lsp.options.command_override || (status && status->installed && status->enabled);
  if (usable) {
    if (lsp_enabled_for_file(tabs, tab->path, settings.lsp) && tabs.lsp.running()) return std::nullopt;
    return "Language server is starting for this file. Try again in a moment.";
  }
  return status ? status->help : std::string();
}

// An open peek view or rename box asks for the full side. Below 360 the side is marked closed and
// stays so when the window grows: 300 gives the strip, and 500 afterwards still does unless a peek
// or rename opens it. Below 108 nothing is left for it.
float navigation_side_width(EditorTabs& tabs, float available) {
  if (tabs.peek || tabs.rename_box) tabs.side_open = true;
  const float a = std::max(available, 1.0f);
  if (tabs.side_open && a >= 360.0f) return kSideOpenWidth;
  tabs.side_open = false;
  return a >= 108.0f ? kSideStripWidth : 0.0f;
}

// Builds an outline from the text itself on a job. Nothing is started if this version already has
// an outline or a job under way.
void request_outline_fallback(EditorTabs& tabs, EditorTab& tab) {
  const std::uint64_t version = tab.buffer.version;
  if ((tab.outline && tab.outline->first == version) || tab.outline_job_version == version) return;
  const std::string ext = lower_extension(tab.path);
  if (tab.buffer.read_only || !ed::tags_query_for_extension(ext)) {
    // An empty outline is stored for this version, so the question is settled and not asked again
    // on each call.
    tab.outline = std::pair{version, std::vector<ed::OutlineSymbol>{}};
    return;
  }
  std::string path = tab.path.generic_string();
  std::replace(path.begin(), path.end(), '\\', '/');
  tab.outline_job_version = version;
  // The job gets its own copies of the text, path and id, as the tab may be edited or closed while
  // it runs.
  const bool started = tabs.jobs.start([ext, path, rope = tab.buffer.text, id = tab.id, version,
                                        post = tabs.jobs.post, waker = tabs.jobs.waker] {
    auto symbols = std::make_shared<std::vector<ed::OutlineSymbol>>(
        ed::extract_outline_symbols(ext, path, rope.to_string(), kOutlineRows));
    if (post) {
      post([symbols, id, version](EditorTabs& t) {
        // Looked up by id, because a pointer to the tab might not outlive the job. If a later
        // version has started its own job, this result is dropped.
        EditorTab* tab = t.tab_by_id(id);
        if (!tab || tab->outline_job_version != version) return;
        tab->outline_job_version.reset();
        tab->outline = std::pair{version, std::move(*symbols)};
      });
    }
    if (waker) waker->request_repaint();
  });
  // Without a running job the mark would block further attempts for this version.
  if (!started) tab.outline_job_version.reset();
}

// ---- trust

bool workspace_tools_differ(const fs::path& workspace, const fs::path& file) {
  const std::string ext = lower_extension(file);
  const auto server = lsp::lsp_server_for_language(ext);
  if (!server) return false;
  if (server->server_key == "rust" || server->server_key == "go") return true;
  std::error_code ec;
  const fs::path bin = workspace / "node_modules" / ".bin";
  // The error_code form does not throw, so a path that cannot be read counts as absent.
  for (const std::string& name : server->command_names)
    if (fs::exists(bin / name, ec)) return true;
  return fs::exists(bin / "prettier", ec);
}

// The answer must belong to the active tab's file. After a tab change the row stays hidden until
// the new answer arrives.
bool trust_row_visible(const EditorTabs& tabs) {
  const EditorTab* tab = tabs.active_tab();
  if (!tab || !tabs.trust.answer || tabs.trust.dismissed) return false;
  return tabs.trust.answer->file == tab->path && !tabs.trust.answer->trusted && tabs.trust.answer->differs;
}

void refresh_trust_question(EditorTabs& tabs) {
  const EditorTab* tab = tabs.active_tab();
  if (!tab || tab->kind != TabKind::Text || !tabs.workspace_root || tabs.trust.running) return;
  if (tabs.trust.answer && tabs.trust.answer->file == tab->path) return;
  // Takes the result of start, so a refused job does not leave the question marked as running.
  // While one runs, no other is started.
  tabs.trust.running = tabs.jobs.start([ws = *tabs.workspace_root, file = tab->path, post = tabs.jobs.post,
                                        waker = tabs.jobs.waker] {
    TrustAnswer a{file, lsp::lsp_workspace_binaries_trusted(ws), workspace_tools_differ(ws, file)};
    if (post) {
      post([a](EditorTabs& t) {
        t.trust.running = false;
        t.trust.answer = a;
      });
    }
    if (waker) waker->request_repaint();
  });
}

// Records the permission on a job and then applies it to the running worker. The row is hidden at
// once and comes back if the writing fails.
void allow_workspace_tools(EditorTabs& tabs) {
  if (!tabs.workspace_root) return;
  tabs.trust.dismissed = true;
  tabs.jobs.start([ws = *tabs.workspace_root, post = tabs.jobs.post, waker = tabs.jobs.waker] {
    const Status written = lsp::trust_lsp_workspace_binaries(ws);
    lsp::LspWorkerOptions options = lsp::lsp_worker_options_for(ws);
    if (post) {
      post([written, options](EditorTabs& t) {
        if (!written) {
          set_editor_notice(t, NoticeKind::Error, "Could not record the permission: " + written.error().text());
          t.trust.dismissed = false;
          return;
        }
        if (t.trust.answer) t.trust.answer->trusted = true;
        // Just the permission is copied, so the other options of the running worker stay as they
        // are. Configure is queued before any tab can send DidOpen again.
        t.lsp.options.allow_workspace_binaries = options.allow_workspace_binaries;
        t.lsp.send(LspCommand::Configure{t.lsp.options});
        // Opened again, so a server that waited for this answer starts.
        for (auto& tab : t.tabs) tab->view.lsp.opened = false;
      });
    }
    if (waker) waker->request_repaint();
  });
}

void dismiss_workspace_tools(EditorTabs& tabs) { tabs.trust.dismissed = true; }

// Takes the permission back: the trust question is reset in any case, but the worker is stopped
// just when it had been allowed to use workspace programs.
void drop_workspace_tools(EditorTabs& tabs) {
  EditorLspState& lsp = tabs.lsp;
  tabs.trust.answer.reset();
  tabs.trust.dismissed = false;
  if (!lsp.options.allow_workspace_binaries) return;
  lsp.options.allow_workspace_binaries = false;
  lsp.options_workspace.reset();
  if (lsp.worker) {
    // Stopping waits for the servers to exit, so it runs on a job (only a
    // job line already closing leaves it to this thread).
    std::shared_ptr<LspWorkerLink> old(std::move(lsp.worker));
    (void)tabs.jobs.start([old]() mutable { old.reset(); });
  }
  // The old worker took its knowledge of the documents with it. Unopened views make the next sync
  // start a new worker and send the text again, and the cleared range and outline marks make those
  // requests go out anew.
  for (auto& tab : tabs.tabs) {
    ViewLspSync& sync = tab->view.lsp;
    sync.opened = false;
    sync.range.reset();
    sync.outline_version.reset();
  }
}

// Converts back to the protocol's count from 1: 0 becomes 1 and 3 becomes 4, while larger values
// give 0.
std::uint8_t lsp_severity_number(std::uint8_t stored) { return stored <= 3 ? static_cast<std::uint8_t>(stored + 1) : 0; }

}  // namespace mossvane

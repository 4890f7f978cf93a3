// The editor view's background highlighter: one thread named
// "editor-highlight" per view colours the lines the view asks for. The view
// sends `HighlightJob`s (text updates and line requests) over one channel
// and takes `HighlightedLine`s from another; the thread asks the view's
// `Waker` for a repaint after each batch. A burst of edits and scrolls that
// queued up while the thread worked costs one pass: every update is applied,
// only the last line request is served, and only when it is for the last
// update's version.
//
// A document is coloured one of three ways: `TreeQuery` (a tree-sitter
// grammar with a highlights query, run over the requested lines only; a
// long document is parsed in pieces, so an edit reparses the piece it is in),
// `Injected` (HTML and Markdown, through the injection highlighter), or
// `GrammarDefinition` (GNU Source-highlight's language definitions, resumed
// from a checkpoint kept every 100 lines).
//
// Threads: `run_highlight_service` is the thread body; `HighlightServiceState`
// belongs to that thread. Nothing is reported: a query that does not
// compile, a failed parse or an unknown language give lines without spans
// or plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/rope.hpp"
#include "base/waker.hpp"
#include "editor/highlight_languages.hpp"

namespace mossvane::editor {

struct HighlightUpdate {
  // A language name or a file extension, as the view knows it.
  std::string language;
  Rope text;
  std::uint64_t version = 0;
  // The first line whose text may differ from the previous update.
  std::size_t dirty_from_line = 0;
  bool dark = true;
};

struct HighlightLines {
  std::uint64_t version = 0;
  std::size_t first_line = 0;
  std::size_t end_line = 0;  // exclusive
};

using HighlightJob = std::variant<HighlightUpdate, HighlightLines>;

struct HighlightedLine {
  std::size_t line = 0;
  // The version of the request it answers.
  std::uint64_t version = 0;
  // Ordered by start, never overlapping.
  std::vector<HighlightSpan> spans;
  friend bool operator==(const HighlightedLine&, const HighlightedLine&) = default;
};

enum class HighlightMode { TreeQuery, Injected, GrammarDefinition };

// The grammar-definition themes' names.
inline constexpr std::string_view kDarkGrammarTheme = "base16-ocean.dark";
inline constexpr std::string_view kLightGrammarTheme = "InspiredGitHub";

// The colour a grammar-definition theme gives an element ("keyword",
// "comment", "normal", ...); elements without a colour of their own take
// the theme's plain foreground.
HighlightColor grammar_definition_color(std::string_view theme, std::string_view element);

// A tree-query document of many top-level nodes is parsed in pieces of
// about this many of them, each piece a tree of its own, so an edit
// reparses the piece it is in: a reparse costs in proportion to the
// top-level nodes of the tree it redoes.
inline constexpr std::size_t kHighlightPieceNodes = 64;

// Everything the highlight thread keeps between jobs.
class HighlightServiceState {
 public:
  // `piece_nodes` 0 parses every document whole.
  explicit HighlightServiceState(std::size_t piece_nodes = kHighlightPieceNodes);
  HighlightServiceState(const HighlightServiceState&) = delete;
  HighlightServiceState& operator=(const HighlightServiceState&) = delete;
  ~HighlightServiceState();

  void apply_update(HighlightUpdate update);
  // The lines of a request for the current version; nothing for another
  // version or an empty range, nor when `stop` cuts the work short (what
  // was cut is redone by the next request).
  std::vector<HighlightedLine> serve_lines(const HighlightLines& request, std::stop_token stop = {});
  // One short step of the work that makes later edits cheaper (cutting a
  // long tree-query document into pieces, a stretch of it a step); false
  // when none is left or `stop` cut it short. The thread runs it while no
  // job waits; it changes no colours.
  bool refine(std::stop_token stop = {});

  std::uint64_t version() const;
  HighlightMode mode() const;
  // The grammar-definition syntax in use ("Plain Text" at first) and theme.
  std::string grammar_syntax() const;
  std::string_view grammar_theme() const;
  // The lines of the kept grammar-definition checkpoints, ascending.
  std::vector<std::size_t> checkpoint_lines() const;
  // Where each separately parsed piece of a tree-query document begins, in
  // bytes, ascending (one piece, at 0, for a short document).
  std::vector<std::size_t> tree_piece_starts() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The thread body: serves jobs until the job channel closes, results can
// no longer be delivered or `stop` is triggered; a job under way when
// `stop` comes is abandoned.
void run_highlight_service(Receiver<HighlightJob> jobs, Sender<HighlightedLine> results,
                           std::shared_ptr<Waker> waker, std::stop_token stop = {});

// The view's end of a running highlight thread. Dropping it stops the
// thread, abandoning a job under way, and joins it.
class HighlightService {
 public:
  explicit HighlightService(std::shared_ptr<Waker> waker);
  HighlightService(const HighlightService&) = delete;
  HighlightService& operator=(const HighlightService&) = delete;
  ~HighlightService();

  // False when the thread has ended.
  bool send(HighlightJob job);
  Receiver<HighlightedLine>& results() { return results_; }

 private:
  Sender<HighlightJob> jobs_;
  Receiver<HighlightedLine> results_;
  std::jthread thread_;
};

}  // namespace mossvane::editor

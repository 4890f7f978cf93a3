/*
 * Turns one line of text at a time into pieces with element names, using the Source-highlight
 * library. `find_syntax` maps an extension or language name to a definition file, and the
 * constructor builds that definition's state graph and wires one formatter per element.
 * `highlight_line` loads a `ParseState` into the highlighter, runs the line, and stores the
 * resulting state back for the next line. The formatters write through a shared `sink` pointer,
 * which is set only while a line is being run. Plain text is represented by a null `main`, and
 * both `fresh_state` and `highlight_line` branch on it.
 */
#include "grammar_definition/grammar_definition.hpp"

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/highlightstate.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/settings.h>
#include <srchilite/sourcehighlighter.h>

#include <map>
#include <mutex>
#include <stack>

#include "base/ascii.hpp"

namespace mossvane::grammar_definition {
namespace {

// The library keeps shared tables (its language map, its rule factory) that
// are not safe to build from two threads at once.
std::mutex& library_mutex() {
  static std::mutex mutex;
  return mutex;
}

const std::string& data_dir() {
  // The compiled-in folder only: the library's other lookup reads (and
  // creates) a per-user configuration folder.
  static const std::string dir = srchilite::Settings::getDefaultDataDir();
  return dir;
}

// A copy of the library's language map (extension or name -> definition
// file), read once. Looking names up in the library's own map would add an
// empty entry for every miss.
const std::map<std::string, std::string>& lang_map() {
  // Initialised once per process, so whatever was copied before a failure, possibly nothing, stays
  // in use until exit.
  static const std::map<std::string, std::string> map = [] {
    std::map<std::string, std::string> copy;
    std::lock_guard lock(library_mutex());
    try {
      srchilite::LangMap library_map(data_dir(), "lang.map");
      library_map.open();
      for (auto it = library_map.begin(); it != library_map.end(); ++it) {
        if (!it->second.empty()) copy.emplace(it->first, it->second);
      }
    } catch (...) {
      // No definitions: everything is plain text.
    }
    return copy;
  }();
  return map;
}

// The element names we colour; any other element reaches the default
// formatter and is reported as "normal".
constexpr std::string_view kElements[] = {
    "keyword",  "type",       "usertype",    "string",   "regexp",   "specialchar", "comment",   "number",
    "preproc",  "symbol",     "function",    "cbracket", "todo",     "classname",   "label",     "variable",
    "property", "predef_var", "predef_func", "url",      "selector", "attribute",   "value",     "section",
    "name",     "argument",   "error",       "warning",  "oldfile",  "newfile",     "difflines",
};

// Records lengths rather than text. The double pointer lets formatters built once write into a
// different vector for every line: they read the current target at the moment of each call.
class PieceFormatter final : public srchilite::Formatter {
 public:
  PieceFormatter(std::string element, std::vector<LinePiece>** sink)
      : element_(std::move(element)), sink_(sink) {}
  void format(const std::string& text, const srchilite::FormatterParams*) override {
    if (*sink_ == nullptr || text.empty()) return;
    std::vector<LinePiece>& pieces = **sink_;
    // Merges neighbours of the same element, so "keyword" runs of 2 and 3 bytes become one piece
    // of 5.
    if (!pieces.empty() && pieces.back().element == element_) {
      pieces.back().length += text.size();
    } else {
      pieces.push_back(LinePiece{text.size(), element_});
    }
  }

 private:
  std::string element_;
  std::vector<LinePiece>** sink_;
};

}  // namespace

// Held through a pointer to const: `highlight_line` replaces the whole object instead of editing
// it, which keeps older copies of a state valid as checkpoints.
struct ParseState::Impl {
  srchilite::HighlightStatePtr current;
  std::vector<srchilite::HighlightStatePtr> stack;  // bottom first
};

ParseState::ParseState() = default;
ParseState::ParseState(const ParseState&) = default;
ParseState& ParseState::operator=(const ParseState&) = default;
ParseState::~ParseState() = default;

// Tries the map's names exactly, then its names without case, then the definition file's stem. The
// exact pass goes first so that names differing only in case can still lead to different files.
std::string find_syntax(std::string_view language) {
  if (language.empty()) return std::string(kPlainTextSyntax);
  const auto& map = lang_map();
  if (auto exact = map.find(std::string(language)); exact != map.end()) return exact->second;
  const std::string wanted = ascii_lowered(language);
  for (const auto& [name, file] : map) {
    if (ascii_lowered(name) == wanted) return file;
  }
  for (const auto& [name, file] : map) {
    // Strips a five-character ending: "cpp.lang" has 8 characters, leaving "cpp". The size test
    // keeps the subtraction from wrapping and rules out an empty stem.
    if (file.size() > 5 && ascii_lowered(file.substr(0, file.size() - 5)) == wanted) return file;
  }
  return std::string(kPlainTextSyntax);
}

struct GrammarDefinitionSyntax::Impl {
  std::string name;
  srchilite::HighlightStatePtr main;  // null for plain text
  // Null between calls; formatters drop text while it is null.
  std::vector<LinePiece>* sink = nullptr;
  std::unique_ptr<srchilite::FormatterManager> formatters;
  std::unique_ptr<srchilite::SourceHighlighter> highlighter;
  srchilite::FormatterParams params;
};

// The name starts as plain text and changes only after every other step has succeeded, so each
// early return leaves a usable object.
GrammarDefinitionSyntax::GrammarDefinitionSyntax(std::string_view syntax_name)
    : impl_(std::make_unique<Impl>()) {
  impl_->name = std::string(kPlainTextSyntax);
  if (syntax_name == kPlainTextSyntax || syntax_name.empty()) return;
  try {
    srchilite::HighlightStatePtr main;
    {
      std::lock_guard lock(library_mutex());
      // Shared by all builds and used only under the lock. The inner block releases the lock
      // before the per-object wiring, which touches no shared table.
      static srchilite::RegexRuleFactory factory;
      srchilite::LangDefManager manager(&factory);
      main = manager.buildHighlightState(data_dir(), std::string(syntax_name));
    }
    if (!main) return;
    Impl& impl = *impl_;
    impl.formatters = std::make_unique<srchilite::FormatterManager>(
        srchilite::FormatterPtr(new PieceFormatter("normal", &impl.sink)));
    for (std::string_view element : kElements) {
      impl.formatters->addFormatter(std::string(element), srchilite::FormatterPtr(new PieceFormatter(
                                                              std::string(element), &impl.sink)));
    }
    impl.highlighter = std::make_unique<srchilite::SourceHighlighter>(main);
    // The highlighter gets raw pointers to the manager and the params, so `Impl` has to own both
    // for as long as the highlighter is used.
    impl.highlighter->setFormatterManager(impl.formatters.get());
    impl.highlighter->setFormatterParams(&impl.params);
    impl.highlighter->setOptimize(true);
    impl.main = main;
    impl.name = std::string(syntax_name);
  } catch (...) {
    impl_->main.reset();
    impl_->highlighter.reset();
    impl_->name = std::string(kPlainTextSyntax);
  }
}

// Moving transfers only the pointer to `Impl`, so the `&impl.sink` address held by the formatters
// stays correct. A moved-from object has no `Impl` and may only be assigned to or destroyed.
GrammarDefinitionSyntax::GrammarDefinitionSyntax(GrammarDefinitionSyntax&&) noexcept = default;
GrammarDefinitionSyntax& GrammarDefinitionSyntax::operator=(GrammarDefinitionSyntax&&) noexcept = default;
GrammarDefinitionSyntax::~GrammarDefinitionSyntax() = default;

const std::string& GrammarDefinitionSyntax::name() const { return impl_->name; }

// For plain text the state stays empty, which `highlight_line` takes as a request for one "normal"
// piece.
ParseState GrammarDefinitionSyntax::fresh_state() const {
  ParseState state;
  if (impl_->main) state.impl_ = std::make_shared<const ParseState::Impl>(ParseState::Impl{impl_->main, {}});
  return state;
}

// The state should come from this syntax's `fresh_state` or an earlier call here, because its
// pointers go straight into the highlighter.
std::vector<LinePiece> GrammarDefinitionSyntax::highlight_line(ParseState& state,
                                                               std::string_view line) const {
  std::vector<LinePiece> pieces;
  auto plain = [&] {
    pieces.clear();
    if (!line.empty()) pieces.push_back(LinePiece{line.size(), "normal"});
    return pieces;
  };
  if (!impl_->main || !impl_->highlighter || !state.impl_) return plain();
  srchilite::SourceHighlighter& highlighter = *impl_->highlighter;
  try {
    auto stack = std::make_shared<srchilite::HighlightStateStack>();
    // Pushing bottom first restores the original nesting, with the innermost state on top.
    for (const auto& entered : state.impl_->stack) stack->push(entered);
    highlighter.setCurrentState(state.impl_->current);
    highlighter.setStateStack(srchilite::HighlightStateStackPtr(new srchilite::HighlightStateStack(*stack)));
    impl_->sink = &pieces;
    highlighter.highlightParagraph(std::string(line));
    impl_->sink = nullptr;
    ParseState::Impl next{highlighter.getCurrentState(), {}};
    srchilite::HighlightStateStack left = *highlighter.getStateStack();
    // Popping yields the top first, so each item is inserted at the front: a stack of A below B is
    // read as B, then A, and stored as [A, B].
    while (!left.empty()) {
      next.stack.insert(next.stack.begin(), left.top());
      left.pop();
    }
    // Assigned last, so an exception in any earlier step leaves the caller's state as it was.
    state.impl_ = std::make_shared<const ParseState::Impl>(std::move(next));
  } catch (...) {
    // `pieces` is local, so the pointer must not outlive this call.
    impl_->sink = nullptr;
    return plain();
  }
  // The library may leave text it never handed to a formatter (nothing
  // matched at the end); the rest of the line is plain.
  std::size_t covered = 0;
  // With a 10-byte line and 7 bytes reported, the added piece has length 3.
  for (const LinePiece& piece : pieces) covered += piece.length;
  if (covered < line.size()) pieces.push_back(LinePiece{line.size() - covered, "normal"});
  return pieces;
}

}  // namespace mossvane::grammar_definition

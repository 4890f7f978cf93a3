// The grammar-definition highlighter: GNU Source-highlight's language
// definitions behind a narrow interface, for files no tree-sitter grammar
// colours. It highlights one line at a time from a copyable parse state, so
// the caller can keep states at checkpoints and resume from them, and names
// the element ("keyword", "string", "comment", "normal", ...) of each piece
// of a line; colouring the elements is the caller's business.
//
// Threads: any; each `GrammarDefinitionSyntax` belongs to one thread at a
// time (building one takes a process-wide lock around the library's shared
// tables). Nothing throws: an unreadable definition falls back to plain
// text, and a line the library fails on comes back as one "normal" piece
// with the state unchanged.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane::grammar_definition {

// The syntax every unknown language falls back to.
inline constexpr std::string_view kPlainTextSyntax = "Plain Text";

// The syntax for a language text as the editor knows it: first as a file
// extension in the library's language map, then as a language name compared
// without regard to ASCII case; "Plain Text" when neither fits.
std::string find_syntax(std::string_view language);

// Where the parser stands between two lines (the definition's current state
// and its stack of entered states). Copies are cheap and independent.
class ParseState {
 public:
  ParseState();
  ParseState(const ParseState&);
  ParseState& operator=(const ParseState&);
  ~ParseState();
  struct Impl;

 private:
  friend class GrammarDefinitionSyntax;
  std::shared_ptr<const Impl> impl_;
};

// A piece of a line: its length in bytes and its element name.
struct LinePiece {
  std::size_t length = 0;
  std::string element;
};

class GrammarDefinitionSyntax {
 public:
  // Loads the named syntax (a name from `find_syntax`); plain text when it
  // cannot be loaded.
  explicit GrammarDefinitionSyntax(std::string_view syntax_name);
  GrammarDefinitionSyntax(GrammarDefinitionSyntax&&) noexcept;
  GrammarDefinitionSyntax& operator=(GrammarDefinitionSyntax&&) noexcept;
  ~GrammarDefinitionSyntax();

  const std::string& name() const;
  // The state at the start of a document.
  ParseState fresh_state() const;
  // Highlights one line (without its terminator) from `state` and advances
  // the state to the start of the next line. The pieces cover the line in
  // order.
  std::vector<LinePiece> highlight_line(ParseState& state, std::string_view line) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mossvane::grammar_definition

# The published query files of the pinned grammar packages that the program
# embeds: "<grammar>|<kind>|<file under node_modules>". The editor colours
# with the highlights and injections queries and lists symbols with the tags
# queries.
set(MOSSVANE_GRAMMAR_QUERY_FILES
  "bash|highlights|tree-sitter-bash/queries/highlights.scm"
  "c|highlights|tree-sitter-c/queries/highlights.scm"
  "c|tags|tree-sitter-c/queries/tags.scm"
  "cpp|highlights|tree-sitter-cpp/queries/highlights.scm"
  "cpp|tags|tree-sitter-cpp/queries/tags.scm"
  "css|highlights|tree-sitter-css/queries/highlights.scm"
  "go|highlights|tree-sitter-go/queries/highlights.scm"
  "go|tags|tree-sitter-go/queries/tags.scm"
  "html|highlights|tree-sitter-html/queries/highlights.scm"
  "html|injections|tree-sitter-html/queries/injections.scm"
  "javascript|highlights|tree-sitter-javascript/queries/highlights.scm"
  "javascript|injections|tree-sitter-javascript/queries/injections.scm"
  "javascript|tags|tree-sitter-javascript/queries/tags.scm"
  "json|highlights|tree-sitter-json/queries/highlights.scm"
  "markdown|highlights|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/queries/highlights.scm"
  "markdown|injections|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/queries/injections.scm"
  "markdown_inline|highlights|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/queries/highlights.scm"
  "markdown_inline|injections|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/queries/injections.scm"
  "python|highlights|tree-sitter-python/queries/highlights.scm"
  "python|tags|tree-sitter-python/queries/tags.scm"
  "rust|highlights|tree-sitter-rust/queries/highlights.scm"
  "rust|injections|tree-sitter-rust/queries/injections.scm"
  "rust|tags|tree-sitter-rust/queries/tags.scm"
  "toml|highlights|@tree-sitter-grammars/tree-sitter-toml/queries/highlights.scm"
  "typescript|highlights|tree-sitter-typescript/queries/highlights.scm"
  "typescript|tags|tree-sitter-typescript/queries/tags.scm"
  "yaml|highlights|@tree-sitter-grammars/tree-sitter-yaml/queries/highlights.scm")

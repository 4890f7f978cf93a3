// The symbol tools over the workspace's Rust files, without a parser:
// `Symbols` lists definitions whose name contains a query (five line
// patterns), `ReadSymbol` prints the whole item of an exact name (the item
// scanner's extent: doc comments and attributes above it down to its
// closing brace or ';'), `EditSymbol` replaces that whole item with new
// source. Every call walks the workspace afresh (cap 20,000 files) and reads
// the selected ".rs" files; there is no symbol index.
//
// `EditSymbol` refuses an item whose end the scanner cannot find (it would
// otherwise replace only the first line), keeps the file's line endings
// (CR LF stays CR LF), checkpoints the file and writes it atomically.
//
// Threads: the calling tool's thread. Failures: the tools' argument and
// not-found texts, the write-target refusal, I/O error texts, a cancelled
// run.
#pragma once

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

ToolResult symbols_tool(const Json& arguments, const ToolContext& context);
ToolResult read_symbol_tool(const Json& arguments, const ToolContext& context);
ToolResult edit_symbol_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane

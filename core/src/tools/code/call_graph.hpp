// `Callers` and `Callees`: parse-tree call edges of Rust code. The Rust files
// under a search folder (at most 80, none over 2,000,000 bytes) are parsed
// with the tree-sitter Rust grammar into a `CallGraphIndex`; one shipped
// query finds call sites (plain, method and path calls, macro invocations),
// each attributed to the function or closure that contains it. The answer
// is a bounded list of rows (path:line:column, name, source line), one level
// of the graph, never a dumped graph.
//
// Each tool call builds its own index and drops it; the editor keeps a
// long-lived index of its open documents and refreshes entries with
// `update_indexed_file`, which re-parses a changed text incrementally.
//
// The walk follows folder links only when they stay inside the workspace,
// and reads only files whose real path lies inside it.
//
// Threads: an index belongs to one thread at a time; the compiled query is
// shared read-only. Failures: only a missing symbol, a refused `path`, a
// grammar that does not load, or a cancelled run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"
#include "syntax/query.hpp"
#include "tools/context.hpp"

namespace mossvane {

// Texts longer than this are neither indexed by the walk nor parsed.
inline constexpr std::size_t kCallGraphMaxSourceBytes = 2'000'000;
inline constexpr std::size_t kCallGraphMaxFiles = 80;

struct IndexedSource {
  std::string path;  // normalised relative path
  std::string source;
  TsTreePtr tree;  // null when the text is too long or the parse gave nothing
};

class CallGraphIndex {
 public:
  explicit CallGraphIndex(TsParserPtr parser) : parser_(std::move(parser)) {}
  CallGraphIndex(CallGraphIndex&&) = default;
  CallGraphIndex& operator=(CallGraphIndex&&) = default;

  // The entries in the order they were first added.
  const std::vector<IndexedSource>& files() const { return files_; }
  const IndexedSource* find(std::string_view path) const;

 private:
  friend void update_indexed_file(CallGraphIndex& index, std::string_view path, std::string text);
  friend void forget_call_graph_file(CallGraphIndex& index, std::string_view path);
  TsParserPtr parser_;
  std::vector<IndexedSource> files_;
  std::unordered_map<std::string, std::size_t> by_path_;
};

// An index with no files, or none when the parser refuses the Rust grammar.
std::optional<CallGraphIndex> new_call_graph_index();

// Adds or refreshes an entry (key: `normalize_rel_path` of `path`): an
// unchanged text keeps its tree; a text over the limit drops it; otherwise
// the text is re-parsed, incrementally when a tree exists.
void update_indexed_file(CallGraphIndex& index, std::string_view path, std::string text);

// Removes the entry of `path` (normalised as above; exact text), with its
// source and tree, when there is one; the other entries keep their order.
// The editor calls it for a file the call graph no longer indexes.
void forget_call_graph_file(CallGraphIndex& index, std::string_view path);

// Indexes the Rust files below `folder` depth-first (entries by name, byte
// order), paths relative to `base`, until `count` reaches 80. Hidden entries
// and "dist", "build", "target", "node_modules" are skipped. Nothing whose
// real path lies outside `confine_root` is entered or read.
void index_rust_files(CallGraphIndex& index, const std::filesystem::path& base,
                      const std::filesystem::path& folder, std::size_t& count,
                      const std::filesystem::path& confine_root, const std::atomic<bool>* cancel = nullptr);

// One row of an answer.
struct CallEdge {
  std::string path;
  std::uint64_t line = 0;    // 1-based
  std::uint64_t column = 0;  // 1-based, in bytes
  std::string name;          // the caller (Callers) or the called name (Callees)
  std::string snippet;       // the source line, trimmed, at most 120 characters
};

// Keys of the edges already held: path, line and name.
using CallEdgeKeys = std::unordered_set<std::string>;

// Adds an edge unless one with the same path, line and name was seen (the
// first keeps its column and snippet) and the list is full; true once the
// list holds `cap` edges (the search then stops).
bool add_call_edge(std::vector<CallEdge>& edges, CallEdgeKeys& seen, const std::string& path,
                   std::uint64_t line, std::uint64_t column, std::string name, std::string_view symbol,
                   const std::string& snippet, std::size_t cap);

enum class CallGraphMode { Callers, Callees };

// The body of `Callers` and `Callees`.
ToolResult run_call_graph_tool(const Json& arguments, const ToolContext& context, CallGraphMode mode);

}  // namespace mossvane

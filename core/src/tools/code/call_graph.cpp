/*
 * Answers who calls a Rust function, or what it calls, from syntax trees alone: calls are matched
 * by the text of the name, with no type or scope resolution. A request settles its symbol and
 * search folder, fills an index through a bounded folder walk, then runs the call query over the
 * stored trees and gathers distinct edges until a cap is reached. Source and tree in an index
 * entry belong together, since node offsets point into that exact text. The cancel flag is polled
 * during the walk and between files.
 */
#include "tools/code/call_graph.hpp"

#include <sys/stat.h>
#include <tree_sitter/api.h>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/utf8.hpp"
#include "syntax/languages.hpp"
#include "syntax/shipped_queries.hpp"
#include "tools/args.hpp"
#include "tools/code/code_text.hpp"
#include "tools/code/editor_intelligence.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// Tree-sitter wants a row and a column in bytes, both counted from 0. For the text ab, newline,
// cd, byte 4 lies on the line that starts at byte 3, which gives row 1 and column 4 - 3 = 1.
TSPoint point_at(std::string_view text, std::size_t byte) {
  std::uint32_t row = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++row;
      line_start = i + 1;
    }
  }
  return TSPoint{row, static_cast<std::uint32_t>(byte - line_start)};
}

TsTreePtr parse(TSParser* parser, const TSTree* old_tree, std::string_view text) {
  return TsTreePtr(
      ts_parser_parse_string(parser, old_tree, text.data(), static_cast<std::uint32_t>(text.size())));
}

// Compares whole path components, so /work/ab is not inside /work/a, which a plain prefix test on
// the text would accept. Both paths should be canonical, as `..` and links are not resolved here.
bool is_inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The view borrows from `source`, so it must not outlive that text. Offsets are clamped to its
// size, since `substr` throws on a start past the end.
std::string_view node_text(TSNode node, std::string_view source) {
  std::size_t start = std::min<std::size_t>(ts_node_start_byte(node), source.size());
  std::size_t end = std::min<std::size_t>(ts_node_end_byte(node), source.size());
  return source.substr(start, end > start ? end - start : 0);
}

std::string source_line(std::string_view source, std::uint32_t row) {
  std::size_t start = 0;
  for (std::uint32_t r = 0; r < row; ++r) {
    std::size_t nl = source.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  std::size_t end = source.find('\n', start);
  std::string_view line =
      source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  return std::string(utf8_cut(trim_unicode(line), 120));
}

// The nearest enclosing function or closure, or a null node.
TSNode enclosing_function(TSNode node) {
  // Starts at the parent and stops at the innermost match, so a call in a closure inside `main`
  // belongs to the closure and not to `main`.
  for (TSNode up = ts_node_parent(node); !ts_node_is_null(up); up = ts_node_parent(up)) {
    std::string_view type = ts_node_type(up);
    if (type == "function_item" || type == "closure_expression") return up;
  }
  return TSNode{};
}

}  // namespace

// The pointer refers into a vector, so adding or forgetting a file can invalidate it.
const IndexedSource* CallGraphIndex::find(std::string_view path) const {
  auto it = by_path_.find(normalize_rel_path(path));
  return it == by_path_.end() ? nullptr : &files_[it->second];
}

std::optional<CallGraphIndex> new_call_graph_index() {
  auto parser = new_parser(language_by_name("rust"));
  if (!parser.has_value()) return std::nullopt;
  return CallGraphIndex(std::move(parser.value()));
}

void forget_call_graph_file(CallGraphIndex& index, std::string_view path) {
  const auto it = index.by_path_.find(normalize_rel_path(path));
  if (it == index.by_path_.end()) return;
  const std::size_t gone = it->second;
  index.by_path_.erase(it);
  index.files_.erase(index.files_.begin() + static_cast<std::ptrdiff_t>(gone));
  // Erasing from the vector moves later entries down by one, so their stored positions must
  // follow. With files at 0, 1 and 2, forgetting 1 turns 2 into 1; without this step the last path
  // would point past the end.
  for (auto& [key, position] : index.by_path_) {
    if (position > gone) --position;
  }
}

void update_indexed_file(CallGraphIndex& index, std::string_view path, std::string text) {
  std::string key = normalize_rel_path(path);
  auto it = index.by_path_.find(key);
  if (it == index.by_path_.end()) {
    IndexedSource entry{key, std::move(text), nullptr};
    // A new entry is kept even when its text is too long; it then has no tree, and the call search
    // skips it.
    if (entry.source.size() <= kCallGraphMaxSourceBytes)
      entry.tree = parse(index.parser_.get(), nullptr, entry.source);
    index.by_path_.emplace(key, index.files_.size());
    index.files_.push_back(std::move(entry));
    return;
  }
  IndexedSource& entry = index.files_[it->second];
  if (entry.source == text) return;
  if (text.size() > kCallGraphMaxSourceBytes) {
    entry.source = std::move(text);
    entry.tree.reset();
    return;
  }
  if (!entry.tree) {
    entry.tree = parse(index.parser_.get(), nullptr, text);
    entry.source = std::move(text);
    return;
  }
  const std::string& old_text = entry.source;
  std::size_t shorter = std::min(old_text.size(), text.size());
  std::size_t prefix = 0;
  while (prefix < shorter && old_text[prefix] == text[prefix]) ++prefix;
  std::size_t suffix = 0;
  // The suffix may not reach into the prefix. From aa to aaa the prefix is 2, which leaves 0 bytes
  // for the suffix, so the edit is an insertion at byte 2; without the bound, the same bytes would
  // count twice.
  while (suffix < shorter - prefix &&
         old_text[old_text.size() - 1 - suffix] == text[text.size() - 1 - suffix]) {
    ++suffix;
  }
  // Widen the changed region to whole characters in both texts (their common
  // parts are the same bytes, so one boundary serves both).
  std::size_t start = utf8_floor_boundary(old_text, prefix);
  std::size_t old_end = utf8_ceil_boundary(old_text, old_text.size() - suffix);
  // The kept tail has the same length in both texts, so the new end follows from the old one. From
  // `a foo b` to `a fooo b` the prefix is 5 and the tail 2: the old end is 5 and the new end is 8
  // - (7 - 5) = 6.
  std::size_t new_end = text.size() - (old_text.size() - old_end);
  TSInputEdit edit;
  edit.start_byte = static_cast<std::uint32_t>(start);
  edit.old_end_byte = static_cast<std::uint32_t>(old_end);
  edit.new_end_byte = static_cast<std::uint32_t>(new_end);
  edit.start_point = point_at(old_text, start);
  edit.old_end_point = point_at(old_text, old_end);
  edit.new_end_point = point_at(text, new_end);
  // Shifts the old tree to the new offsets so the parser can reuse its untouched parts. This must
  // come before the parse, and the old tree must stay alive until the parse returns.
  ts_tree_edit(entry.tree.get(), &edit);
  TsTreePtr next = parse(index.parser_.get(), entry.tree.get(), text);
  entry.tree = std::move(next);
  entry.source = std::move(text);
}

namespace {

void index_folder(CallGraphIndex& index, const fs::path& base, const fs::path& folder, std::size_t& count,
                  const fs::path& confine_root, const std::atomic<bool>* cancel,
                  std::unordered_set<std::string>& visited) {
  if (count >= kCallGraphMaxFiles) return;
  std::error_code ec;
  fs::path real_folder = fs::canonical(folder, ec);
  // A folder reached twice through links (or a link cycle) is read once.
  if (ec || !visited.insert(real_folder.native()).second) return;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  // Directory order is unspecified, so sorting makes the walk, and the choice of files when the
  // limit cuts it short, repeatable.
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  for (const fs::path& entry : entries) {
    if (count >= kCallGraphMaxFiles) return;
    if (cancel != nullptr && cancel->load()) return;
    std::string name = utf8_sanitize(entry.filename().native());
    if (name.empty() || name.front() == '.' || name == "dist" || name == "build" || name == "target" ||
        name == "node_modules") {
      continue;
    }
    std::error_code real_ec;
    fs::path real = fs::canonical(entry, real_ec);
    if (real_ec || !is_inside(real, confine_root)) continue;  // links leading out of the workspace
    if (fs::is_directory(real, real_ec)) {
      index_folder(index, base, entry, count, confine_root, cancel, visited);
      continue;
    }
    if (entry.extension() != ".rs") continue;
    struct stat st {};
    // Non-regular files are left out before opening, as reading a named pipe could block.
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<std::uint64_t>(st.st_size) > kCallGraphMaxSourceBytes) continue;
    auto text = codetext::read_utf8_file(real);
    if (!text || text->size() > kCallGraphMaxSourceBytes) continue;
    fs::path relative = entry.lexically_relative(base);
    std::string rel = relative.empty() || *relative.begin() == ".." ? codetext::path_text(entry)
                                                                    : codetext::path_text(relative);
    update_indexed_file(index, rel, std::move(*text));
    ++count;
  }
}

}  // namespace

void index_rust_files(CallGraphIndex& index, const fs::path& base, const fs::path& folder, std::size_t& count,
                      const fs::path& confine_root, const std::atomic<bool>* cancel) {
  // The visited set lives for one call, while `count` is the caller's, so the file limit can span
  // several calls.
  std::unordered_set<std::string> visited;
  index_folder(index, base, folder, count, confine_root, cancel, visited);
}

bool add_call_edge(std::vector<CallEdge>& edges, CallEdgeKeys& seen, const std::string& path,
                   std::uint64_t line, std::uint64_t column, std::string name, std::string_view /*symbol*/,
                   const std::string& snippet, std::size_t cap) {
  std::string key = fmt::format("{}\n{}\n{}", path, line, name);
  // The key is recorded before the cap is tested. A second call to the same name on one line adds
  // no row, even when its column differs.
  if (seen.insert(std::move(key)).second && edges.size() < cap) {
    edges.push_back(CallEdge{path, line, column, std::move(name), snippet});
  }
  return edges.size() >= cap;
}

ToolResult run_call_graph_tool(const Json& arguments, const ToolContext& context, CallGraphMode mode) {
  const fs::path& root = context.workspace_root;
  const std::atomic<bool>* cancel = context.cancel_flag.get();
  const bool callers = mode == CallGraphMode::Callers;
  std::int64_t m = std::max<std::int64_t>(arg_int(arguments, "max", 40), 1);
  std::size_t shown_cap = static_cast<std::size_t>(std::min<std::int64_t>(m, 80));
  // With the default `max` of 40 the search stops at 41 edges while 40 are shown; the extra edge
  // is what triggers the truncation note.
  std::size_t search_cap = static_cast<std::size_t>(std::min<std::int64_t>(m, 79)) + 1;

  std::string symbol(trim_unicode(arg_str(arguments, "symbol")));
  std::string path(trim_unicode(arg_str(arguments, "path")));
  std::int64_t line = arg_int(arguments, "line", 0);
  std::int64_t column = arg_int(arguments, "column", 0);
  if (symbol.empty() && !path.empty() && line >= 1 && column >= 1) {
    auto found = identifier_at_position(root, path, static_cast<std::uint64_t>(line),
                                        static_cast<std::uint64_t>(column));
    if (found.has_value()) symbol = found.value();
  }
  if (symbol.empty()) {
    return ToolResult::failure(
        "Callers/Callees need `symbol`, or `path`+`line`+`column` so the identifier can be inferred.");
  }

  fs::path folder = root;
  if (!path.empty()) {
    auto resolved = resolve_workspace_path(root, path);
    if (!resolved.has_value()) return ToolResult::failure(resolved.error().text());
    folder = resolved.value();
    std::error_code ec;
    // A file widens the search to its folder, so calls in neighbouring files and subfolders are
    // found too.
    if (fs::is_regular_file(folder, ec)) folder = folder.has_parent_path() ? folder.parent_path() : root;
  }

  auto index = new_call_graph_index();
  if (!index)
    return ToolResult::failure("Callers/Callees unavailable — tree-sitter Rust grammar failed to load.");
  std::error_code ec;
  // The walk compares canonical paths with this root, so a workspace reached through a link would
  // otherwise have its files rejected as outside.
  fs::path confine = fs::canonical(root, ec);
  if (ec) confine = root;
  std::size_t count = 0;
  index_rust_files(*index, folder, folder, count, confine, cancel);
  if (cancel != nullptr && cancel->load()) return ToolResult::failure(cancelled_tool_result());

  std::vector<CallEdge> edges;
  CallEdgeKeys seen;
  const SyntaxQuery* query = shipped_query(kRustCallQueryName);
  if (query != nullptr) {
    TsQueryCursorPtr cursor(ts_query_cursor_new());
    bool full = false;
    for (const IndexedSource& file : index->files()) {
      if (full) break;
      if (!file.tree) continue;
      if (cancel != nullptr && cancel->load()) return ToolResult::failure(cancelled_tool_result());
      ts_query_cursor_exec(cursor.get(), query->raw(), ts_tree_root_node(file.tree.get()));
      TSQueryMatch match;
      while (!full && ts_query_cursor_next_match(cursor.get(), &match)) {
        // Tree-sitter's C library does not evaluate text predicates in a query, so they are
        // checked here against the source the tree was parsed from.
        if (!query->predicates_hold(match, file.source)) continue;
        for (std::uint16_t i = 0; i < match.capture_count && !full; ++i) {
          TSNode node = match.captures[i].node;
          std::string called(node_text(node, file.source));
          TSNode function = enclosing_function(node);
          // A call outside a function or closure, such as one in a `static` initialiser, has no
          // caller to name and is dropped.
          if (ts_node_is_null(function)) continue;
          TSNode name_node = ts_node_child_by_field_name(function, "name", 4);
          std::string function_name = ts_node_is_null(name_node)
                                          ? std::string("<closure>")
                                          : std::string(node_text(name_node, file.source));
          // Callers keeps sites where the called text equals the symbol and reports the enclosing
          // function; Callees keeps sites whose enclosing function has that name and reports the
          // called text.
          if (callers ? called != symbol : function_name != symbol) continue;
          TSPoint start = ts_node_start_point(node);
          full = add_call_edge(edges, seen, file.path, start.row + 1ull, start.column + 1ull,
                               callers ? function_name : called, symbol, source_line(file.source, start.row),
                               search_cap);
        }
      }
    }
  }

  const std::string_view word = callers ? "Callers" : "Callees";
  std::size_t shown = std::min(edges.size(), shown_cap);
  if (shown == 0) {
    return ToolResult::success(fmt::format(
        "{} of `{}` — no tree-sitter call edges found. This is a parse-tree call graph (not identifier-level "
        "References / ChangeImpact).",
        word, symbol));
  }
  std::string out =
      fmt::format("{} of `{}` — {} {} `{}` (tree-sitter call edges; not dumped as a graph):\n", word, symbol,
                  shown, callers ? "functions that call" : "calls inside", symbol);
  for (std::size_t i = 0; i < shown; ++i) {
    const CallEdge& edge = edges[i];
    out += fmt::format("{}:{}:{}  {}  {}\n", edge.path, edge.line, edge.column, edge.name, edge.snippet);
  }
  if (edges.size() > shown_cap) out += "…(truncated — raise `max` or narrow with `path`.)\n";
  return ToolResult::success(std::move(out));
}

}  // namespace mossvane

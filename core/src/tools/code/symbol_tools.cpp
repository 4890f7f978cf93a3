/*
 * Implements listing, reading and replacing Rust items by name, straight from the files on disk
 * and with no state kept between calls. Each tool trims its name argument, gets its files from
 * select_rust_files and reads them one by one, polling the cancel flag between files. Listing
 * matches every line against the outline patterns and ranks the hits; reading and editing locate
 * one definition line per file and widen it to the whole item. Editing goes on only with a single
 * match: it checks the write target, reads the file again, splices the new source in, takes a
 * checkpoint and then writes.
 */
#include "tools/code/symbol_tools.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "tools/args.hpp"
#include "tools/code/code_text.hpp"
#include "tools/code/repo_map.hpp"
#include "tools/code/rust_items.hpp"
#include "tools/code/symbol_patterns.hpp"
#include "tools/edit/checkpoints.hpp"
#include "tools/edit/edit_text.hpp"
#include "tools/edit/patch.hpp"
#include "tools/files/file_io.hpp"
#include "tools/mod.hpp"
#include "tools/search/walk.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSymbolWalkCap = 20000;
// read_symbol_tool stops collecting at this many, so it prints one item and names at most seven
// others.
constexpr std::size_t kReadSymbolMatches = 8;
constexpr std::size_t kReadSymbolLines = 400;

struct RustFiles {
  std::vector<WalkEntry> files;
  // Set when the walk reached its cap, so the files may be incomplete; symbols_tool turns it into
  // a note.
  bool capped = false;
  bool cancelled = false;
};

// The ".rs" files of the whole workspace that the `path` glob selects: by
// the whole relative path when the glob holds '/', else by the file name.
RustFiles select_rust_files(const fs::path& root, const std::string& glob, const std::atomic<bool>* cancel) {
  RustFiles out;
  std::optional<Pcre2Regex> matcher;
  bool by_path = glob.find('/') != std::string::npos;
  // An empty glob leaves matcher unset, and then every ".rs" file is selected.
  if (!glob.empty()) matcher = glob_to_regex(glob);
  WalkResult walk = walk_workspace_files(root, root, kSymbolWalkCap, cancel);
  out.capped = walk.capped;
  out.cancelled = walk.cancelled;
  for (WalkEntry& entry : walk.entries) {
    const std::string& rel = entry.rel;
    // The length test comes first because size() - 3 would wrap around for a shorter name.
    if (rel.size() < 3 || rel.compare(rel.size() - 3, 3, ".rs") != 0) continue;
    if (matcher) {
      // A file directly in the root has no slash, so its relative path already is its name.
      std::size_t slash = rel.rfind('/');
      std::string_view subject = by_path || slash == std::string::npos
                                     ? std::string_view(rel)
                                     : std::string_view(rel).substr(slash + 1);
      if (!matcher->is_match(subject)) continue;
    }
    // rel refers into entry, so it must not be used after this move.
    out.files.push_back(std::move(entry));
  }
  return out;
}

// Both separators become '/', so "app\lib.rs" is matched as a whole path. It also means that no
// backslash in the argument reaches the glob as an escape.
std::string path_argument(const Json& arguments) {
  std::string path(trim_unicode(arg_str(arguments, "path")));
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A null flag means the run cannot be cancelled.
bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// An item found in one file. Both line indices are 0-based and last is inclusive, so the length is
// last - first + 1; body stays empty when editing, which needs only the location.
struct DefinitionMatch {
  std::string path;
  std::size_t first = 0;  // 0-based
  std::size_t last = 0;
  std::string body;
  fs::path abs_path;
};

}  // namespace

ToolResult symbols_tool(const Json& arguments, const ToolContext& context) {
  const std::atomic<bool>* cancel = context.cancel_flag.get();
  std::string name(trim_unicode(arg_str(arguments, "name")));
  if (name.empty()) return ToolResult::failure("Symbols: missing required `name` query");
  // Matching ignores ASCII case, while the messages keep the name as it was given.
  std::string query = ascii_lowered(name);
  // Out-of-range limits are pulled in rather than refused: 0 becomes 1 and 500 becomes 200.
  std::int64_t limit = std::clamp<std::int64_t>(arg_int(arguments, "limit", 40), 1, 200);

  RustFiles selection = select_rust_files(context.workspace_root, path_argument(arguments), cancel);
  if (selection.cancelled) return ToolResult::failure(cancelled_tool_result());
  std::vector<SymbolHit> hits;
  for (const WalkEntry& file : selection.files) {
    if (cancelled(cancel)) return ToolResult::failure(cancelled_tool_result());
    auto text = codetext::read_utf8_file(file.path);
    // A file that cannot be read as UTF-8 is skipped, so one bad file does not fail the whole
    // search.
    if (!text) continue;
    std::uint64_t number = 0;
    for (std::string_view line : codetext::split_lines(*text)) {
      // Counted before any line is skipped, so the number stays the 1-based line in the file.
      ++number;
      std::string_view trimmed = trim_unicode(line);
      auto found = rust_outline_name(trimmed);
      if (!found) continue;
      std::string lowered = ascii_lowered(*found);
      std::size_t at = lowered.find(query);
      if (at == std::string::npos) continue;
      // at is the first occurrence, so 0 means the name begins with the query. For "tool", Tool
      // ranks 0, tool_name ranks 1 and "Display for MyTool" ranks 2.
      std::uint8_t rank = lowered == query ? 0 : (at == 0 ? 1 : 2);
      // White space is collapsed before the cut, so runs of alignment spaces do not use up the
      // 180.
      hits.push_back(SymbolHit{file.rel, std::string(utf8_cut(codetext::collapse_whitespace(trimmed), 180)),
                               number, rank});
    }
  }
  sort_symbol_hits(hits);
  std::string out;
  if (hits.empty()) {
    out = fmt::format("Symbols: no Rust definitions found matching `{}`.", name);
  } else {
    // The limit applies only after all hits are sorted, so the best ranks survive it; 250 hits
    // with a limit of 200 end in "+50 more".
    std::size_t shown = std::min<std::size_t>(hits.size(), static_cast<std::size_t>(limit));
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) out += "\n";
      out += fmt::format("{}:{}: {}", hits[i].path, hits[i].line, hits[i].text);
    }
    if (hits.size() > shown) out += fmt::format("\n+{} more", hits.size() - shown);
  }
  // Added even when nothing was found, since the definition may be in a file the walk did not
  // reach.
  if (selection.capped) out += kWalkCapNote;
  return ToolResult::success(std::move(out));
}

ToolResult read_symbol_tool(const Json& arguments, const ToolContext& context) {
  const std::atomic<bool>* cancel = context.cancel_flag.get();
  std::string name(trim_unicode(arg_str(arguments, "name")));
  if (name.empty()) return ToolResult::failure("ReadSymbol: missing required `name` (the item to read).");
  RustFiles selection = select_rust_files(context.workspace_root, path_argument(arguments), cancel);
  if (selection.cancelled) return ToolResult::failure(cancelled_tool_result());
  std::vector<DefinitionMatch> matches;
  for (const WalkEntry& file : selection.files) {
    // Tested before the next file is read, so the search ends early once enough definitions are
    // known.
    if (matches.size() >= kReadSymbolMatches) break;
    if (cancelled(cancel)) return ToolResult::failure(cancelled_tool_result());
    auto text = codetext::read_utf8_file(file.path);
    if (!text) continue;
    auto lines = codetext::split_lines(*text);
    // Yields at most one line, so a file that defines the name twice still counts as one match.
    auto line = find_definition_line(lines, name);
    if (!line) continue;
    auto [first, last] = rust_item_span(lines, *line);
    // Keeps the end inside the file; lines cannot be empty here because a definition line was
    // found in it.
    last = std::min(last, lines.size() - 1);
    std::size_t total = last - first + 1;
    std::string body;
    for (std::size_t i = first; i <= last && i < first + kReadSymbolLines; ++i) {
      if (i > first) body += "\n";
      body += codetext::numbered_line(i + 1, lines[i]);
    }
    if (total > kReadSymbolLines) {
      body += fmt::format("\n…[symbol is {} lines; showed first {}. Read {} with offset={} for the rest]",
                          total, kReadSymbolLines, file.rel, first + kReadSymbolLines + 1);
    }
    matches.push_back(DefinitionMatch{file.rel, first, last, std::move(body), file.path});
  }
  if (matches.empty()) {
    return ToolResult::failure(
        fmt::format("ReadSymbol: no Rust definition named `{}` found. Use Symbols to search by name, or Read "
                    "the file directly.",
                    name));
  }
  // The first match in walk order is printed in full; the others are listed by location only.
  const DefinitionMatch& top = matches.front();
  std::string out = fmt::format("{}:{}-{} ({} lines) — symbol `{}`\n{}", top.path, top.first + 1,
                                top.last + 1, top.last - top.first + 1, name, top.body);
  if (matches.size() > 1) {
    out += "\n\nOther definitions named this (pass `path` to disambiguate):";
    for (std::size_t i = 1; i < matches.size(); ++i) {
      out += fmt::format("\n  {}:{}", matches[i].path, matches[i].first + 1);
    }
  }
  return ToolResult::success(std::move(out));
}

ToolResult edit_symbol_tool(const Json& arguments, const ToolContext& context) {
  const std::atomic<bool>* cancel = context.cancel_flag.get();
  std::string name(trim_unicode(arg_str(arguments, "name")));
  if (name.empty()) return ToolResult::failure("EditSymbol: missing required `name` (the item to replace).");
  // Kept untrimmed, since leading indentation belongs to the new source; only the emptiness test
  // below trims.
  std::string replacement = arg_str(arguments, "replacement");
  if (trim_unicode(replacement).empty()) {
    return ToolResult::failure(
        "EditSymbol: missing required `replacement` (the full new source of the item).");
  }
  // Guards against replacing a whole item with a fragment of its body. It also means an item
  // cannot be renamed here: "fn two() {}" is refused as a replacement for one.
  if (!find_definition_line(codetext::split_lines(replacement), name)) {
    return ToolResult::failure(
        fmt::format("EditSymbol: the `replacement` does not define `{0}`. Provide the FULL new source of the "
                    "item (e.g. `fn "
                    "{0}(…) {{ … }}`), not just a body fragment.",
                    name));
  }

  RustFiles selection = select_rust_files(context.workspace_root, path_argument(arguments), cancel);
  if (selection.cancelled) return ToolResult::failure(cancelled_tool_result());
  // Unlike reading, this search does not stop at eight matches, because the refusal below reports
  // how many places were found.
  std::vector<DefinitionMatch> matches;
  for (const WalkEntry& file : selection.files) {
    if (cancelled(cancel)) return ToolResult::failure(cancelled_tool_result());
    auto text = codetext::read_utf8_file(file.path);
    if (!text) continue;
    auto lines = codetext::split_lines(*text);
    auto line = find_definition_line(lines, name);
    if (!line) continue;
    auto [first, last] = rust_item_span(lines, *line);
    matches.push_back(DefinitionMatch{file.rel, first, last, {}, file.path});
  }
  // Built here because it serves two exits: no match in the search, and an item that is gone when
  // the file is read again.
  std::string not_found = fmt::format(
      "EditSymbol: no Rust definition named `{}` found. Use Symbols/ReadSymbol to locate it.", name);
  if (matches.empty()) return ToolResult::failure(not_found);
  if (matches.size() > 1) {
    std::string out = fmt::format(
        "EditSymbol: `{}` is defined in {} places — pass `path` to disambiguate:", name, matches.size());
    for (const DefinitionMatch& match : matches) out += fmt::format("\n  {}:{}", match.path, match.first + 1);
    return ToolResult::failure(std::move(out));
  }
  const DefinitionMatch& match = matches.front();
  // Must come before the checkpoint and the write, so that a refused target is left untouched.
  if (auto refusal = check_write_target(context, "EditSymbol", match.path))
    return ToolResult::failure(*refusal);

  // Read again and find the item in what is on disk now.
  auto current = read_text_file(match.abs_path);
  if (!current.has_value()) return ToolResult::failure(current.error().text());
  const std::string& old_text = current.value();
  // The lines are views into old_text, which therefore has to stay alive and unchanged until the
  // splice is done.
  auto lines = codetext::split_lines(old_text);
  auto line = find_definition_line(lines, name);
  if (!line) return ToolResult::failure(not_found);
  // The search's line numbers may be out of date by now, so the range comes from this text. Unlike
  // the span used above, the extent also tells whether an end was found.
  RustItemExtent extent = rust_item_extent(lines, *line);
  if (!extent.end_found) {
    return ToolResult::failure(
        fmt::format("EditSymbol: cannot find where `{}` ends in {} (the item starting at line {} has no "
                    "closing brace or `;` "
                    "that the item scanner can see), so only part of it would be replaced. Nothing was "
                    "written; use Edit or "
                    "ApplyPatch for this change.",
                    name, match.path, extent.start + 1));
  }

  // Byte range of the item's lines, without the last line's line break.
  std::vector<std::size_t> starts{0};
  // starts[i] becomes the byte offset of line i; a final '\n' adds one more entry equal to the
  // text's size.
  for (std::size_t i = 0; i < old_text.size(); ++i) {
    if (old_text[i] == '\n') starts.push_back(i + 1);
  }
  std::size_t from = starts[extent.start];
  std::size_t to = extent.end + 1 < starts.size() ? starts[extent.end + 1] - 1 : old_text.size();
  // Leaves the '\r' in the kept tail, so the line break after the item stays CR LF.
  if (to > from && extent.end + 1 < starts.size() && old_text[to - 1] == '\r') --to;

  // The old line break after the item is kept, so trailing breaks in the replacement would add
  // blank lines.
  std::string_view body = replacement;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  std::size_t new_count = codetext::split_lines(body).size();
  // Only the new body is converted to the file's line endings; the bytes before and after the item
  // are copied unchanged.
  std::string new_text =
      old_text.substr(0, from) + with_line_endings(body, file_uses_crlf(old_text)) + old_text.substr(to);

  // Has to run before the write, while the old contents are still on disk.
  checkpoint_before_write(context, match.path, match.abs_path);
  if (auto written = write_workspace_file(match.abs_path, new_text); !written.has_value()) {
    return ToolResult::failure(written.error().text());
  }
  // The context is cut from the new text, starting at the item's 0-based first line and covering
  // its new line count.
  ToolResult result =
      ToolResult::success(fmt::format("Replaced symbol `{}` in {} (was lines {}-{}, now {} lines).\n", name,
                                      match.path, extent.start + 1, extent.end + 1, new_count) +
                          post_edit_context(new_text, extent.start, new_count));
  note_changed_path(result, context.workspace_root, match.abs_path);
  return result;
}

}  // namespace mossvane

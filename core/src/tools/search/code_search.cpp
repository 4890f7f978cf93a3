// CodeSearch.
#include "tools/search/code_search.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"
#include "tools/args.hpp"
#include "tools/files/read_guards.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/search/walk.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// Entries are lower case and without the dot, because the lookup lower-cases the extension and
// compares it exactly.
const std::string_view kSourceExtensions[] = {
    "c",    "h",    "r",    "rs",   "py",    "js",    "ts",    "go",     "rb",     "kt",   "cc",   "hh",
    "cs",   "md",   "sh",   "ex",   "hs",    "ml",    "jl",    "tf",     "jsx",    "mjs",  "cjs",  "tsx",
    "kts",  "cpp",  "hpp",  "cxx",  "php",   "lua",   "zig",   "sql",    "zsh",    "ps1",  "yml",  "css",
    "vue",  "elm",  "exs",  "erl",  "mli",   "clj",   "nix",   "java",   "toml",   "bash", "yaml", "json",
    "scss", "html", "cljs", "dart", "swift", "scala", "proto", "svelte", "graphql"};

// Cancellation and the budget are checked at index 0, 16, 32 and so on, in both the file loop and
// the scoring loop, which bounds the work done between checks.
constexpr std::size_t kCheckEvery = 16;

// The pointer refers into the search's chunk vector, which must not grow or be reordered while
// these exist.
struct Scored {
  float score;
  const SourceChunk* chunk;
};

// Files that are not text: a NUL byte anywhere, or more than 8 control
// bytes (other than tab, line feed and carriage return) in the first 1,024.
bool looks_binary(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return true;
  int control = 0;
  const std::size_t head = std::min<std::size_t>(bytes.size(), 1024);
  for (std::size_t i = 0; i < head; ++i) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // would count as control bytes in ordinary UTF-8 text.
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b < 0x20 || b == 0x7F) && b != '\t' && b != '\n' && b != '\r') ++control;
  }
  return control > 8;
}

// Oversized is kept apart from failed because only oversized files are counted for the note in the
// answer.
enum class FileRead { kRead, kOversized, kFailed };

// Reads a walked file unless it is larger than the limit. O_NOFOLLOW: the
// walk lists no links, and a link swapped in since must not be followed.
FileRead read_source_file(const fs::path& path, std::string& out) {
  // O_NONBLOCK keeps the open from hanging on a FIFO. The type and size checks then use the
  // descriptor, so they describe the file actually opened even if the path changes meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileRead::kFailed;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileRead::kFailed;
  }
  // The limit is inclusive: a file of exactly 512,000 bytes is still read.
  if (static_cast<std::uint64_t>(st.st_size) > kCodeSearchMaxFileBytes) {
    ::close(fd);
    return FileRead::kOversized;
  }
  // The size from fstat bounds the read, so bytes appended later are ignored. If the file shrinks,
  // read returns 0 early and the final resize drops the unused tail.
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t used = 0;
  while (used < out.size()) {
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return FileRead::kFailed;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return FileRead::kRead;
}

}  // namespace

bool is_code_search_source(std::string_view rel_path) {
  const std::size_t dot = rel_path.rfind('.');
  // "src/Main.CPP" gives "cpp" and matches. Without a dot the whole path is compared, so
  // "Makefile" becomes "makefile" and does not match.
  std::string ext(dot == std::string_view::npos ? rel_path : rel_path.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(std::begin(kSourceExtensions), std::end(kSourceExtensions), ext) !=
         std::end(kSourceExtensions);
}

std::vector<SourceChunk> chunk_source_text(const std::string& rel_path, std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  // A final newline ends the last line and does not open another: "a\n" is one line, "a\n\n" is
  // two.
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // The carriage return is dropped only as part of a CRLF pair; one at the very end of the text,
    // with no newline after it, stays.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }

  std::vector<SourceChunk> chunks;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(start + kCodeSearchChunkLines, lines.size());
    std::string joined;
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) joined += '\n';
      joined.append(lines[i]);
    }
    if (!trim_unicode(joined).empty()) {
      // start is zero-based and end is exclusive, so start + 1 and end are the one-based first and
      // last lines.
      chunks.push_back(SourceChunk{rel_path, std::move(joined), start + 1, end});
    }
    if (end >= lines.size()) break;
    // The max guarantees progress: if the overlap were ever set as large as the window, the start
    // would still advance by one line.
    start = std::max(start + 1, end - kCodeSearchChunkOverlap);
  }
  return chunks;
}

std::string chunk_snippet(std::string_view chunk_text) {
  std::string snippet;
  int taken = 0;
  for (auto line : preview_lines(chunk_text)) {
    if (taken == 2) break;
    if (taken > 0) snippet += " \u00B7 ";
    snippet.append(line);
    ++taken;
  }
  if (snippet.empty()) {
    std::string_view first = chunk_text.substr(0, chunk_text.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    snippet = std::string(trim_unicode(first));
  }
  // Length is counted in characters, not bytes, so multi-byte text is not cut early. Exactly 160
  // characters stay whole; a longer snippet becomes 160 plus the ellipsis.
  if (utf8_count(snippet) > 160) snippet = std::string(utf8_cut(snippet, 160)) + "\u2026";
  return redact_secrets(snippet);
}

// Runs in stages: check the arguments, walk the scope, read and chunk the files, embed and score
// the chunks, then sort and format. Cancellation at any check discards the work and returns a
// failure, whereas running out of time ends the stage and adds a note to the answer.
ToolResult code_search(const Json& arguments, const ToolContext& context, const CodeSearchOptions& options) {
  const std::string query = arg_str(arguments, "query");
  if (trim_unicode(query).empty()) return ToolResult::failure("CodeSearch: missing query");
  const std::string path_text = arg_str(arguments, "path");
  fs::path scope = context.workspace_root;
  if (!path_text.empty()) {
    auto resolved = resolve_workspace_path(context.workspace_root, path_text);
    if (!resolved) return ToolResult::failure(resolved.error().text());
    scope = *resolved;
  }
  // A missing value gives 8; 0 or a negative number becomes 1, and 100 becomes 25.
  const std::size_t max_results =
      static_cast<std::size_t>(std::clamp<std::int64_t>(arg_int(arguments, "max_results", 8), 1, 25));

  const auto cancelled = [&] { return context.cancel_flag && context.cancel_flag->load(); };
  if (cancelled()) return ToolResult::failure(cancelled_tool_result());
  const auto started = options.now();
  // The cast truncates to whole seconds, so 19.9 seconds counts as 19 and the budget is reached at
  // 20. It is measured from the start of the call, so walking and reading use up the same time as
  // scoring.
  const auto budget_reached = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(options.now() - started).count() >=
           kCodeSearchBudgetSeconds;
  };

  const std::atomic<bool>* cancel = context.cancel_flag ? context.cancel_flag.get() : nullptr;
  const WalkResult walk = walk_workspace_files(scope, context.workspace_root, kWalkCapIndex, cancel);
  if (walk.cancelled) return ToolResult::failure(cancelled_tool_result());

  std::vector<SourceChunk> chunks;
  std::size_t oversized = 0;
  bool over_budget = false;
  bool chunks_full = false;
  std::string bytes;
  for (std::size_t index = 0; index < walk.entries.size() && !chunks_full; ++index) {
    const WalkEntry& entry = walk.entries[index];
    if (index % kCheckEvery == 0) {
      if (cancelled()) return ToolResult::failure(cancelled_tool_result());
      if (budget_reached()) {
        over_budget = true;
        break;
      }
    }
    // The tests on the name come first, so files of other types and credentials files are skipped
    // before being opened.
    if (!is_code_search_source(entry.rel)) continue;
    // Credentials files are never read: their lines could become snippets.
    if (is_sensitive_file(entry.path.string())) continue;
    const FileRead read = read_source_file(entry.path, bytes);
    if (read == FileRead::kOversized) ++oversized;
    if (read != FileRead::kRead) continue;
    // Skipped without a note. Later steps count and cut characters, so they rely on the text being
    // valid UTF-8.
    if (looks_binary(bytes) || !utf8_is_valid(bytes)) continue;
    for (auto& chunk : chunk_source_text(entry.rel, bytes)) {
      // Tested before adding, so exactly 8,000 chunks do not set the flag; the next one does, and
      // the flag also ends the outer loop over files.
      if (chunks.size() >= kCodeSearchMaxChunks) {
        chunks_full = true;
        break;
      }
      chunks.push_back(std::move(chunk));
    }
  }

  if (chunks.empty()) {
    std::string text =
        "CodeSearch: no source chunks under " + (path_text.empty() ? std::string(".") : path_text) + ".";
    if (walk.capped)
      text += " [note: the file scan hit its cap before covering the whole tree \u2014 narrow with `path=`]";
    if (over_budget) text += " [note: search hit its time budget \u2014 narrow with `path=`]";
    return ToolResult::success(std::move(text));
  }

  // The query is embedded once, with the same function as the chunks, so that the dot products are
  // comparable.
  const std::vector<float> query_vector = embed_text_deterministic(query);
  if (cancelled()) return ToolResult::failure(cancelled_tool_result());
  if (!over_budget && budget_reached()) over_budget = true;

  std::vector<Scored> scored;
  scored.reserve(chunks.size());
  for (std::size_t index = 0; index < chunks.size(); ++index) {
    if (index % kCheckEvery == 0) {
      if (cancelled()) return ToolResult::failure(cancelled_tool_result());
      if (budget_reached()) {
        over_budget = true;
        break;
      }
    }
    // Taking the address is valid because the chunk vector is complete by now and is not changed
    // again before the results are printed.
    scored.push_back(
        Scored{vector_dot(query_vector, embed_text_deterministic(chunks[index].text)), &chunks[index]});
  }
  // Only positive scores count (which also drops NaN), best first; ties by
  // path, then by the earlier chunk.
  scored.erase(
      std::remove_if(scored.begin(), scored.end(), [](const Scored& s) { return !(s.score > 0.0f); }),
      scored.end());
  // NaN has to be gone before this sort: it compares unequal to everything yet greater than
  // nothing, which would break the ordering the sort requires.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.chunk->path != b.chunk->path) return a.chunk->path < b.chunk->path;
    return a.chunk->start_line < b.chunk->start_line;
  });
  // Cut only after sorting, so the hits dropped are the lowest ranked.
  if (scored.size() > max_results) scored.resize(max_results);

  if (scored.empty()) {
    std::string text =
        "CodeSearch: no semantic matches for \"" + query + "\". Try Grep/Symbols for an exact identifier.";
    if (walk.capped) text += " [scan capped \u2014 narrow with `path=`]";
    if (over_budget)
      text += " [note: search hit its time budget \u2014 results are partial; narrow with `path=`]";
    return ToolResult::success(std::move(text));
  }

  std::string text = "CodeSearch \u2014 " + std::to_string(scored.size()) + " hit(s) for \"" + query +
                     "\" (semantic; use Grep for exact identifiers):\n";
  for (const auto& hit : scored) {
    const SourceChunk& c = *hit.chunk;
    text += c.path + ":" + std::to_string(c.start_line) + ": (" + fmt::format("{:.3f}", hit.score) + ") ";
    if (c.end_line > c.start_line)
      text += "L" + std::to_string(c.start_line) + "-" + std::to_string(c.end_line) + " ";
    text += chunk_snippet(c.text);
    text += "\n";
  }
  if (walk.capped || oversized > 0 || over_budget) {
    text += "\n";
    if (walk.capped) text += "[note: file scan hit its cap \u2014 narrow with `path=`]\n";
    if (oversized > 0) text += "[note: skipped " + std::to_string(oversized) + " file(s) over 512 KiB]\n";
    if (over_budget)
      text += "[note: search hit its time budget \u2014 results are partial; narrow with `path=`]\n";
  }
  return ToolResult::success(std::move(text));
}

// Uses the default options and so the real steady clock; callers of code_search can pass a clock
// of their own to control the budget.
ToolResult code_search_tool(const Json& arguments, const ToolContext& context) {
  return code_search(arguments, context, CodeSearchOptions{});
}

}  // namespace mossvane

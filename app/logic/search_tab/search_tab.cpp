/*
 * Finds a query in the file names and text of a workspace and turns the hits into what the tab
 * shows. start_workspace_search resets the state and starts a job that shares only a cancel flag
 * with it; the job runs run_workspace_search and hands its result back to apply_search_result,
 * which checks it against the submitted query. The rows, preview windows and status line are then
 * computed from the stored state without changing it. Rows point into state.hits, so they must be
 * rebuilt whenever the hits change. The walk and the highlight both get their expression from
 * search_expression, which keeps the marks in line with the matches.
 */
#include "search_tab/search_tab.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "git/commands.hpp"
#include "tools/search/line_blocks.hpp"
#include "tools/search/walk.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// These folders stay closed even when ignored files are asked for. ".mossvane" is deliberately
// absent from the list: its files are filtered one by one in search_skips_path, so include_ignored
// can bring them back.
const std::vector<std::string_view> kSearchSkipDirs = {"node_modules", "target", "dist",      "dist-app",
                                                       "builder",      ".git",   ".cache",    ".vitepress",
                                                       "out",          "vendor", "local-data"};

// The three window sizes count characters, not bytes: the context before a match, the context
// after it, and the length shown when nothing matches.
constexpr std::size_t kWindowBefore = 40;
constexpr std::size_t kWindowAfter = 100;
constexpr std::size_t kWindowPlain = 180;

// `from` and `to` are character positions, turned into byte offsets so that a cut cannot split a
// multi-byte character. In "éa", 1 to 2 becomes bytes 2 to 3 and gives "a". `from` must not exceed
// `to`, or the unsigned length wraps.
std::string chars_between(std::string_view text, std::size_t from, std::size_t to) {
  const std::size_t a = utf8_byte_offset(text, from);
  const std::size_t b = utf8_byte_offset(text, to);
  return std::string(text.substr(a, b - a));
}

// Marks every match of `query` in `text`, left to right without overlap.
void append_marked(std::vector<PreviewSpan>& spans, std::string_view text, const Pcre2Regex& query) {
  // First byte not yet copied into a span. For "a zed b" and "zed" the spans are "a ", the marked
  // "zed" and " b".
  std::size_t at = 0;
  for (const RegexCaptures& match : query.find_all(text)) {
    if (!match.empty() && match[0]) {
      const RegexMatch m = *match[0];
      // An empty match would only add an empty marked span.
      if (m.end == m.start) continue;
      if (m.start > at) spans.push_back(PreviewSpan{std::string(text.substr(at, m.start - at)), false});
      spans.push_back(PreviewSpan{std::string(text.substr(m.start, m.end - m.start)), true});
      at = m.end;
    }
  }
  if (at < text.size()) spans.push_back(PreviewSpan{std::string(text.substr(at)), false});
}

}  // namespace

const std::vector<std::string_view>& search_skip_dirs() { return kSearchSkipDirs; }

std::shared_ptr<const Pcre2Regex> search_expression(std::string_view query) {
  if (query.empty()) return nullptr;
  RegexOptions options;
  options.caseless = true;
  // Literal mode switches off pattern syntax, so "a.b" finds just "a.b", and "(" or "[" is a valid
  // query instead of a compile error.
  options.literal = true;
  Result<Pcre2Regex> compiled = Pcre2Regex::compile(query, options);
  // Callers treat a failed compile like an empty query: the walk is not run and nothing is
  // highlighted.
  if (!compiled) return nullptr;
  return std::make_shared<const Pcre2Regex>(std::move(*compiled));
}

std::vector<std::string> git_ignored_paths(const fs::path& root) {
  // -z separates the names with NUL and leaves them unquoted, so any file name survives.
  // --directory folds an ignored folder into one entry ending in "/", the form search_skips_path
  // relies on. --others limits the list to untracked files, so a tracked file that matches an
  // ignore rule is still searched.
  const GitOutput out =
      run_git({"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"}, root);
  std::vector<std::string> paths;
  if (out.code != 0) return paths;
  std::string_view rest = out.stdout;
  while (!rest.empty()) {
    // "build/\0run.log\0" yields two names and leaves an empty rest, which ends the loop. A last
    // name without its NUL is still kept, as substr with npos takes everything left.
    const std::size_t end = rest.find('\0');
    if (end != 0) paths.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool search_skips_path(std::string_view rel, const std::vector<std::string>& ignored, bool include_ignored) {
  if (include_ignored) return false;
  // The app's telemetry, sessions, checkpoints and recovery copies.
  if (rel.starts_with(".mossvane/")) return true;
  // A folder entry matches as a prefix including its slash, a file entry only as a whole. Dropping
  // the slash would make "build" cover "builds/" as well. The list is scanned in full for a file
  // that is kept.
  return std::any_of(ignored.begin(), ignored.end(), [&](const std::string& path) {
    return path.ends_with('/') ? rel.starts_with(path) : rel == path;
  });
}

SearchResult run_workspace_search(const std::string& query, const fs::path& root,
                                  const std::atomic<bool>* cancel, bool include_ignored) {
  SearchResult result;
  result.query = query;
  const std::shared_ptr<const Pcre2Regex> expression = search_expression(query);
  if (expression) {
    const std::vector<std::string> ignored =
        include_ignored ? std::vector<std::string>{} : git_ignored_paths(root);
    // Built once and shared by later searches. std::less<> allows lookups by string_view without
    // making a string.
    static const std::set<std::string, std::less<>> skipped(kSearchSkipDirs.begin(), kSearchSkipDirs.end());
    Pcre2Matcher matcher(*expression);
    // Every searched file fits one block, so no line is ever cut.
    LineBlockReader reader(MAX_SEARCH_FILE_BYTES + 1, 2 * MAX_SEARCH_FILE_BYTES);
    std::string content;
    std::string block;
    // Also records the cap as a side effect, so `capped` means that the limit was reached.
    const auto full = [&] {
      if (result.hits.size() < MAX_SEARCH_HITS) return false;
      result.capped = true;
      return true;
    };
    (void)visit_workspace_files(
        root, root, skipped,
        [&](const WalkEntry& entry) {
          // Returning false ends the whole walk; returning true goes on to the next file.
          if (full()) return false;
          if (search_skips_path(entry.rel, ignored, include_ignored)) return true;
          std::string name = entry.path.filename().string();
          // The matcher is given valid UTF-8 only. Repairing the name, rather than skipping the
          // file, keeps its readable part searchable.
          if (!utf8_is_valid(name)) name = utf8_sanitize(name);
          if (matcher.find(name)) {
            result.hits.push_back(SearchHit{entry.path, entry.rel, "(file name match)", 0});
            if (full()) return false;
          }
          struct stat st {};
          // Checked after the name, so a file that is too large to read can still be listed by its
          // name.
          if (::stat(entry.path.c_str(), &st) != 0 ||
              static_cast<std::uint64_t>(st.st_size) > MAX_SEARCH_FILE_BYTES) {
            return true;
          }
          if (!reader.open(entry.path)) return true;
          content.clear();
          while (reader.next(block)) content += block;
          // A read that fails midway drops the whole text, not just the rest. Invalid UTF-8 is
          // left out because the matcher and the preview cut work on characters.
          if (reader.failed() || !utf8_is_valid(content)) return true;
          const std::string_view text(content);
          std::uint32_t line_number = 1;
          std::size_t counted_to = 0;
          std::size_t from = 0;
          while (from < text.size()) {
            const std::optional<RegexMatch> m = matcher.find(text, from);
            if (!m) break;
            // The test for 0 is needed because start - 1 would wrap to npos, and rfind would then
            // search from the end of the text.
            std::size_t line_start = m->start == 0 ? std::string_view::npos : text.rfind('\n', m->start - 1);
            line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
            line_number += static_cast<std::uint32_t>(
                std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                           text.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
            counted_to = line_start;
            std::size_t line_end = text.find('\n', m->start);
            if (line_end == std::string_view::npos) line_end = text.size();
            std::string_view line = text.substr(line_start, line_end - line_start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Trimmed before the cut, so indentation does not use up the 200 characters. A match
            // further along than that still makes a hit, although its preview does not show it.
            result.hits.push_back(SearchHit{entry.path, entry.rel,
                                            std::string(utf8_cut(trim_unicode(line), HIT_PREVIEW_CHARS)),
                                            line_number});
            if (full()) return false;
            // Continues after the line, so several matches on one line give one hit. On a last
            // line without a line feed this passes the end of the text and stops the loop.
            from = line_end + 1;
          }
          return true;
        },
        cancel);
  }
  perf_count("search");
  return result;
}

void start_workspace_search(SearchTabState& state, const fs::path& root,
                            const PanelJobs<SearchTabState>& jobs) {
  // Relaxed order is enough, since the flag is only a request to stop and no other data is read on
  // the strength of it. The older job holds its own reference, so the reset below does not free
  // the flag under it.
  if (state.cancel) state.cancel->store(true, std::memory_order_relaxed);
  state.cancel.reset();
  state.hits.clear();
  state.capped = false;
  state.show_all_rows = false;
  state.selected.reset();
  std::string query(trim_unicode(state.query));
  if (query.empty()) {
    state.submitted.clear();
    state.searching = false;
    state.highlight.reset();
    return;
  }
  state.submitted = query;
  state.searching = true;
  state.highlight = search_expression(query);
  // Each search gets a new flag. Setting a shared one back to false could let the older walk carry
  // on.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  state.cancel = cancel;
  // Everything is captured by value, so the job does not touch `state`, which belongs to the
  // interface thread. The ignore setting is therefore the one in force at the start.
  const bool started = jobs.start([jobs, query = std::move(query), root, cancel,
                                   all = state.include_ignored] {
    SearchResult result = run_workspace_search(query, root, cancel.get(), all);
    // A stopped walk's partial answer must not stand in for the newer one.
    if (cancel->load(std::memory_order_relaxed)) return;
    jobs.hand_back([result = std::move(result)](SearchTabState& s) mutable {
      apply_search_result(s, std::move(result));
    });
    jobs.waker->request_repaint();
  });
  // No answer will come from a job that did not start, and the status would otherwise stay on
  // "Searching for".
  if (!started) state.searching = false;
}

void apply_search_result(SearchTabState& state, SearchResult result) {
  // The cancel flag cannot stop a result that was already handed back when the next query began,
  // so the text is compared too. After a clear `submitted` is empty, which no started search has
  // as its query.
  if (result.query != state.submitted) return;
  state.hits = std::move(result.hits);
  state.capped = result.capped;
  state.searching = false;
}

void clear_search(SearchTabState& state) {
  if (state.cancel) state.cancel->store(true, std::memory_order_relaxed);
  state.cancel.reset();
  state.query.clear();
  state.submitted.clear();
  state.hits.clear();
  state.searching = false;
  state.capped = false;
  state.show_all_rows = false;
  state.selected.reset();
  state.highlight.reset();
}

std::vector<SearchFileGroup> group_results_by_file(const std::vector<SearchHit>& hits) {
  std::vector<SearchFileGroup> groups;
  // Maps a file to its position in `groups`, because references into that vector would break as it
  // grows. Groups keep the order of first appearance, and hits of one file are gathered even when
  // they are not adjacent. The keys view strings in `hits`.
  std::map<std::string_view, std::size_t> index;
  for (const SearchHit& hit : hits) {
    const auto [it, fresh] = index.emplace(hit.display, groups.size());
    if (fresh) groups.push_back(SearchFileGroup{hit.display, hit.path, {}});
    groups[it->second].hits.push_back(&hit);
  }
  return groups;
}

SearchRows build_search_rows(const std::vector<SearchHit>& hits, bool show_all_rows) {
  SearchRows out;
  out.groups = group_results_by_file(hits);
  for (std::size_t g = 0; g < out.groups.size(); ++g) {
    const SearchFileGroup& group = out.groups[g];
    out.rows.push_back(SearchRow{SearchRowKind::File, g, nullptr, 0});
    // With 14 hits a file gets a File row, 12 Hit rows and a More row holding 2; with exactly 12
    // it gets no More row.
    const std::size_t shown = std::min(group.hits.size(), HITS_SHOWN_PER_FILE);
    for (std::size_t i = 0; i < shown; ++i)
      out.rows.push_back(SearchRow{SearchRowKind::Hit, g, group.hits[i], 0});
    if (group.hits.size() > HITS_SHOWN_PER_FILE) {
      out.rows.push_back(SearchRow{SearchRowKind::More, g, nullptr, group.hits.size() - HITS_SHOWN_PER_FILE});
    }
  }
  // The cap counts headings and More rows as well as hits. `rows` itself keeps them all; only
  // `listed` says how many to show.
  out.listed = show_all_rows ? out.rows.size() : std::min(out.rows.size(), MAX_SEARCH_ROWS);
  out.hidden = out.rows.size() - out.listed;
  return out;
}

std::vector<PreviewSpan> hit_preview_window(std::string_view preview, const Pcre2Regex* query) {
  std::vector<PreviewSpan> spans;
  const std::optional<RegexMatch> first = query ? query->find(preview) : std::nullopt;
  if (!first) {
    spans.push_back(PreviewSpan{std::string(utf8_cut(preview, kWindowPlain)), false});
    return spans;
  }
  const std::size_t c = utf8_count(preview.substr(0, first->start));
  // The pattern is literal, so its character count stands for the length of the match. With 50
  // characters before "needle" and 10 after, c is 50, k is 6 and t is 66: the window runs from 10
  // to min(66, 156) = 66, so only the left side gets an ellipsis.
  const std::size_t k = utf8_count(query->pattern());
  const std::size_t t = utf8_count(preview);
  const std::size_t start = c > kWindowBefore ? c - kWindowBefore : 0;
  const std::size_t end = std::min(t, c + k + kWindowAfter);
  if (c > kWindowBefore) spans.push_back(PreviewSpan{"...", false});
  // Matches are looked up again inside the window, which marks the later ones too; one cut by the
  // window's edge stays plain.
  append_marked(spans, chars_between(preview, start, end), *query);
  if (end < t) spans.push_back(PreviewSpan{"...", false});
  return spans;
}

SearchStatus search_status(const SearchTabState& state) {
  SearchStatus status;
  if (state.searching) {
    status.text = "Searching for '" + state.submitted + "'";
    return status;
  }
  if (state.submitted.empty()) {
    status.text = "Type to search across this workspace";
    return status;
  }
  std::set<std::string_view> files;
  for (const SearchHit& hit : state.hits) files.insert(hit.display);
  status.text = std::to_string(state.hits.size()) + (state.capped ? "+" : "") + " results in " +
                std::to_string(files.size()) + " file" + (files.size() == 1 ? "" : "s");
  status.live = true;
  status.capped = state.capped;
  return status;
}

OpenRequest open_hit(SearchTabState& state, const SearchHit& hit) {
  OpenRequest request;
  request.path = hit.path;
  // A file-name hit has no line to go to, so the earlier selection is kept and the request stays a
  // plain open.
  if (hit.line == 0) return request;
  state.selected = std::make_pair(hit.path, hit.line);
  request.kind = OpenKind::OpenAtLine;
  request.line = hit.line;
  // Taken from `submitted`, as the box may have been edited since the search that produced this
  // hit.
  request.search_text = std::string(trim_unicode(state.submitted));
  return request;
}

}  // namespace mossvane

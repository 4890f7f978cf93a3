/*
 * Scores index entries against a typed query and turns the best into palette entries.
 * `rank_palette_files` drives it: it normalises the query, matches the recent files to the index,
 * scores entries on the list's prepared lower-case and compact forms, and sorts small records,
 * copying paths only for the entries that make the cut. The rank key, the recent match and the
 * last query's matches stay in the state to save work between calls. The last two hold positions
 * in `state.files`, so they must be reset whenever that list is replaced.
 */
#include "command_palette/file_rank.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/ascii.hpp"
#include "base/perf.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

bool is_word_break(char c) { return c == '-' || c == '.' || c == '/' || c == '_'; }

// Bytes of the UTF-8 character that starts at `at` (1 for a stray byte).
std::size_t char_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // The cap keeps a character cut off at the end of the text from reaching past it: a final 0xE2
  // counts as 1 byte, not 3.
  return std::min(n, text.size() - at);
}

std::string path_key(const fs::path& p) {
  // Purely lexical, without touching the disk: `/r/a/../b/` becomes `/r/b`. A lone `/` stays,
  // being one character long.
  std::string key = p.lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// A candidate of one ranking: an index entry and its score.
struct Scored {
  std::int32_t score;
  std::uint32_t length;  // of the entry's `rel_path`
  std::uint32_t entry;
};

}  // namespace

std::string normalized_palette_query(std::string_view query) {
  const std::string_view trimmed = trim_unicode(query);
  std::string out;
  out.reserve(trimmed.size());
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    const std::size_t start = pos;
    // Bytes that do not decode are copied through as they stand; only decoded white space is
    // skipped.
    const std::optional<char32_t> c = utf8_decode_next(trimmed, pos);
    if (c && is_unicode_white_space(*c)) continue;
    out.append(trimmed.substr(start, pos - start));
  }
  return ascii_lowered(out);
}

std::optional<std::int32_t> score_prepared_match(std::string_view lower, std::string_view compact,
                                                 std::string_view q) {
  const std::size_t last_slash = lower.rfind('/');
  // The leftmost occurrence decides, and an earlier one scores higher. `rank` in
  // `app/file_rank.cpp` starts at 9, after the last slash: 10000 - 9 + 1000 = 10991.
  if (const std::size_t b = lower.find(q); b != std::string_view::npos) {
    const bool in_name = last_slash == std::string_view::npos || b > last_slash;
    return kMatchSubstringBase - static_cast<std::int32_t>(b) + (in_name ? kMatchInFileNameBonus : 0);
  }
  // Reached when separators break up the match. `filerank` in `app/file_rank.cpp` is found at 4 of
  // the 15 bytes `app/filerankcpp`: 9500 - 15 - 4 = 9481. Slashes stay in `compact`, so a match
  // does not run across a folder boundary unless the query has the slash too.
  if (const std::size_t d = compact.find(q); d != std::string_view::npos) {
    return kMatchCompactBase - static_cast<std::int32_t>(compact.size()) - static_cast<std::int32_t>(d);
  }
  // Last resort: the query's characters must occur in order, each taken at the first place after
  // the one before, without going back to try another. `frk` in `app/file_rank.cpp` takes f after
  // the slash (120), r after the underscore (120) and k (100), ends in the file name (80) and
  // loses the path's 17 bytes: 403.
  std::int32_t sum = 0;
  std::size_t pos = 0;
  std::optional<std::size_t> previous;
  for (std::size_t k = 0; k < q.size();) {
    const std::size_t len = char_length(q, k);
    const std::size_t i = lower.find(q.substr(k, len), pos);
    if (i == std::string_view::npos) return std::nullopt;
    sum += previous && i == *previous + 1 ? kMatchAdjacentScore : kMatchCharScore;
    if (i == 0 || is_word_break(lower[i - 1])) sum += kMatchWordStartBonus;
    pos = i + len;
    previous = i;
    k += len;
  }
  if (previous && (last_slash == std::string_view::npos || *previous > last_slash))
    sum += kMatchLastInFileNameBonus;
  return sum - static_cast<std::int32_t>(lower.size());
}

std::optional<std::int32_t> score_file_match(std::string_view path, std::string_view q) {
  const std::string lower = ascii_lowered(path);
  std::string compact;
  for (char c : lower) {
    if (c != ' ' && c != '-' && c != '.' && c != '_') compact.push_back(c);
  }
  return score_prepared_match(lower, compact, q);
}

std::string palette_file_icon(std::string_view file_name) {
  static const char* const kText = "\xEE\x88\xBA";    // U+E23A
  static const char* const kSource = "\xEE\x86\xBC";  // U+E1BC
  static const char* const kPlain = "\xEE\x88\xB0";   // U+E230
  // The last dot counts, so `a.tar.gz` is judged by `gz` and gets the plain icon.
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kPlain;
  const std::string_view raw = file_name.substr(dot + 1);
  if (!utf8_is_valid(raw)) return kPlain;
  const std::string ext = ascii_lowered(raw);
  for (const char* e : {"md", "txt", "rst", "adoc", "markdown"}) {
    if (ext == e) return kText;
  }
  for (const char* e :
       {"h",   "c",   "rs",  "js",  "ts",  "py",   "go",   "kt",   "cs",   "sh",   "jsx", "tsx",
        "css", "cpp", "hpp", "ps1", "yml", "toml", "json", "html", "scss", "java", "yaml"}) {
    if (ext == e) return kSource;
  }
  return kPlain;
}

PaletteRecentMatch match_palette_recents(const std::vector<FileIndexEntry>& files,
                                         const std::vector<std::string>& recent_files) {
  PaletteRecentMatch match;
  match.entry_of_recent.resize(recent_files.size());
  match.entry_is_recent.assign(files.size(), false);
  // Set before the early return, because the ranking breaks ties by it even when there are no
  // recent files.
  match.sorted_by_path = std::is_sorted(
      files.begin(), files.end(),
      [](const FileIndexEntry& a, const FileIndexEntry& b) { return a.rel_path < b.rel_path; });
  if (recent_files.empty() || files.empty()) return match;
  std::unordered_map<std::string, std::size_t> by_path;
  by_path.reserve(files.size());
  // `emplace` keeps the first of two entries that share a key.
  for (std::size_t i = 0; i < files.size(); ++i) by_path.emplace(path_key(files[i].abs_path), i);
  for (std::size_t r = 0; r < recent_files.size(); ++r) {
    const fs::path recent(recent_files[r]);
    auto found = by_path.find(path_key(recent));
    if (found == by_path.end()) {
      // The editor keeps the path it was given; git names the repository
      // by its real folder.
      std::error_code ec;
      // Only a miss in the plain lookup pays for this, as it reads the file system. An error is
      // not raised; the recent file just stays unmatched.
      const fs::path real = fs::weakly_canonical(recent, ec);
      if (!ec) found = by_path.find(path_key(real));
    }
    if (found == by_path.end()) continue;
    match.entry_of_recent[r] = found->second;
    match.entry_is_recent[found->second] = true;
  }
  return match;
}

void rank_palette_files(PaletteState& state) {
  PaletteRankKey key{state.query, state.recent_files, state.index_version};
  // The key holds the query as typed, so an added space ranks anew even where the normalised query
  // stays the same.
  if (state.rank_key && *state.rank_key == key) return;
  PerfSpan span("command_palette.file_rank");
  const std::string q = normalized_palette_query(state.query);
  const std::vector<FileIndexEntry>& files = entries_of(state.files);
  const FileIndexList* list = state.files.get();
  if (!state.recent_match) state.recent_match = match_palette_recents(files, state.recent_files);
  const PaletteRecentMatch& recent = *state.recent_match;

  const auto score_of = [&](std::size_t i) -> std::optional<std::int32_t> {
    // An empty query gives every entry the same score, which leaves the order of the non-recent
    // files to length and path.
    if (q.empty()) return 0;
    return score_prepared_match(list->lower(i), list->compact(i), q);
  };
  // The last tie-break, byte order of the paths, is the index's own order
  // when the list is sorted (the job sorts it), so no path is read.
  const bool sorted = recent.sorted_by_path;
  const auto before = [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.length != b.length) return a.length < b.length;
    return sorted ? a.entry < b.entry : files[a.entry].rel_path < files[b.entry].rel_path;
  };
  const auto scored = [&](std::int32_t score, std::size_t i) {
    return Scored{score, list->form_of[i].lower_size, static_cast<std::uint32_t>(i)};
  };

  std::vector<Scored> recents;
  std::vector<bool> taken(files.size(), false);
  // A file named twice in the recent list is taken once, at its first place.
  for (const std::optional<std::size_t>& entry : recent.entry_of_recent) {
    if (!entry || taken[*entry]) continue;
    taken[*entry] = true;
    if (auto s = score_of(*entry)) recents.push_back(scored(*s, *entry));
  }
  // With an empty query the recent files keep the order of their own list; sorting would put the
  // shortest path first.
  if (!q.empty()) std::stable_sort(recents.begin(), recents.end(), before);
  if (recents.size() > kPaletteMaxFileResults) recents.resize(kPaletteMaxFileResults);

  // Whatever matches a longer query matches every prefix of it (as a
  // substring, without separators, or as a subsequence), so typing on
  // only narrows the entries the last query matched.
  const bool narrowing = !q.empty() && state.narrowing_query && q.starts_with(*state.narrowing_query) &&
                         utf8_is_valid(*state.narrowing_query);
  std::vector<std::uint32_t> matched;
  std::vector<Scored> others;
  const std::size_t pool = narrowing ? state.narrowing_matches.size() : files.size();
  matched.reserve(pool);
  others.reserve(pool);
  const auto consider = [&](std::size_t i) {
    const std::optional<std::int32_t> s = score_of(i);
    if (!s) return;
    if (!q.empty()) matched.push_back(static_cast<std::uint32_t>(i));
    // Recent entries are left to the first section, and those cut off by its limit do not come
    // back here.
    if (!recent.entry_is_recent[i]) others.push_back(scored(*s, i));
  };
  if (narrowing) {
    // After `ma`, the query `mai` tries only what `ma` matched, while going back to `m` scans the
    // whole index. `consider` fills `matched`, so the list walked here stays intact until it is
    // replaced below.
    for (std::uint32_t i : state.narrowing_matches) consider(i);
  } else {
    for (std::size_t i = 0; i < files.size(); ++i) consider(i);
  }
  if (q.empty()) {
    // With no stored query, the next one typed starts from the whole index again.
    state.narrowing_query.reset();
    state.narrowing_matches.clear();
  } else {
    state.narrowing_query = q;
    state.narrowing_matches = std::move(matched);
  }
  // Only the kept ones need their order: the order is total (paths are
  // unique), so this is the full sort's head.
  const std::size_t room = kPaletteMaxFileResults - recents.size();
  if (others.size() > room) {
    std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(room), others.end(),
                      before);
    others.resize(room);
  } else {
    std::sort(others.begin(), others.end(), before);
  }

  std::vector<PaletteFileResult> results;
  results.reserve(recents.size() + others.size());
  const auto add = [&](const Scored& s, PaletteFileResult::Section section) {
    const FileIndexEntry& e = files[s.entry];
    results.push_back(PaletteFileResult{s.score, e.rel_path, e.abs_path, section});
  };
  for (const Scored& s : recents) add(s, PaletteFileResult::Section::Recent);
  for (const Scored& s : others) add(s, PaletteFileResult::Section::Files);

  std::vector<PaletteEntry> entries;
  entries.reserve(results.size());
  for (PaletteFileResult& r : results) {
    PaletteEntry e;
    const std::size_t slash = r.rel_path.rfind('/');
    e.file_name = slash == std::string::npos ? r.rel_path : r.rel_path.substr(slash + 1);
    e.directory = slash == std::string::npos ? std::string() : r.rel_path.substr(0, slash);
    e.icon = palette_file_icon(*e.file_name);
    e.category = r.section == PaletteFileResult::Section::Recent ? kRecentSection : kFilesSection;
    e.action = open_file_action(std::move(r.abs_path));
    // Moved out last, since the file name and the directory are cut from `rel_path` above.
    e.label = std::move(r.rel_path);
    entries.push_back(std::move(e));
  }
  state.file_entries = std::move(entries);
  // Stored together with the entries, so an equal key on the next call means they still fit.
  state.rank_key = std::move(key);
  span.end();
}

}  // namespace mossvane

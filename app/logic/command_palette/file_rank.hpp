// The file finder's ranking: the palette's copy of the index and of the
// recently opened files, ranked against the query by a fuzzy score, recent
// files first, at most 240 entries; cached until the query changes.
//
// Interface thread (inside the palette's drawing); `score_file_match` and
// `palette_file_icon` are pure, any thread. Nothing fails: a path that
// matches nothing is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command_palette/palette.hpp"

namespace mossvane {

inline constexpr std::size_t kPaletteMaxFileResults = 240;
inline constexpr std::int32_t kMatchSubstringBase = 10000;
inline constexpr std::int32_t kMatchInFileNameBonus = 1000;
inline constexpr std::int32_t kMatchCompactBase = 9500;
inline constexpr std::int32_t kMatchCharScore = 100;
inline constexpr std::int32_t kMatchAdjacentScore = 135;
inline constexpr std::int32_t kMatchWordStartBonus = 20;
inline constexpr std::int32_t kMatchLastInFileNameBonus = 80;

struct PaletteFileResult {
  enum class Section : std::uint8_t { Recent, Files };
  std::int32_t score = 0;
  std::string rel_path;
  std::filesystem::path abs_path;
  Section section = Section::Files;
};

// The query as matched: trimmed, inner white space (Unicode) removed,
// lower-cased in ASCII.
std::string normalized_palette_query(std::string_view query);

// The score of `path` for the normalised query `q`; none when it does not
// match.
std::optional<std::int32_t> score_file_match(std::string_view path, std::string_view q);
// The same, on forms prepared once (`lower`: the path lower-cased in ASCII;
// `compact`: that without " ", "-", "." and "_").
std::optional<std::int32_t> score_prepared_match(std::string_view lower, std::string_view compact,
                                                 std::string_view q);

// The icon-font character for a file name by its extension.
std::string palette_file_icon(std::string_view file_name);

// Matches the recent files to the index entries, resolving links (a
// workspace opened through a link). Done once per opening of the finder.
PaletteRecentMatch match_palette_recents(const std::vector<FileIndexEntry>& files,
                                         const std::vector<std::string>& recent_files);

// Brings `file_entries` and `rank_key` up to date for the current query.
void rank_palette_files(PaletteState& state);

}  // namespace mossvane

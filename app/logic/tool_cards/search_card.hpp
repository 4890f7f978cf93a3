// The parse of the search tools' answers (Grep, CodeSearch, Symbols,
// Definition, References): hit lines "path:number[ [def]][:text]", the
// notes before and after them, their grouping by file, and the form a
// Grep answer takes (matched lines, per-file counts, a list of files or a
// message).
//
// Any thread; pure, every text a slice of the result. Nothing fails: a
// line that is no hit is a note.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

struct SearchCardHit {
  std::string_view path;
  std::uint32_t line = 0;  // a count in count results
  std::string_view text;   // trailing white space removed
  bool is_definition = false;
  // A colon followed the number: a matched line, never a count, even
  // when the matched line is empty.
  bool colon_after_number = false;
};

struct SearchHits {
  std::vector<std::string_view> preamble;
  std::vector<SearchCardHit> hits;
  std::vector<std::string_view> trailer;
};
SearchHits parse_search_hits(std::string_view text);

inline constexpr std::size_t kGroupedHits = 60;
inline constexpr std::size_t kGroupLines = 12;
inline constexpr std::size_t kCountRows = 40;
inline constexpr std::size_t kSearchNoteLimit = 220;

struct HitGroup {
  std::string_view path;
  std::vector<const SearchCardHit*> hits;
};
// The first 60 hits, a run of one path byte for byte making one group.
std::vector<HitGroup> group_search_hits(const SearchHits& hits);

enum class GrepForm : std::uint8_t { Hits, Counts, FileList, Message };
GrepForm grep_form(const SearchHits& hits, std::string_view text);
// "{total} matches in {files} files", the total summed in 32 bits.
std::string grep_count_summary(const SearchHits& hits);
// "{hits} hits in {groups} files" ("symbols" for Symbols, "file" for one).
std::string search_hits_summary(std::string_view tool, const SearchHits& hits, std::size_t groups);
// What a card with nothing to list says: the tool's leading lines joined by
// spaces, or its whole trimmed answer when it wrote none.
std::string empty_card_note(const std::vector<std::string_view>& leading, std::string_view text);

}  // namespace mossvane

namespace mossvane {

// A file list (Glob, or Grep naming files): a trimmed line holding a space
// is a note, any other non-empty line a path.
struct FileListLines {
  std::vector<std::string_view> paths;
  std::vector<std::string_view> notes;
};
FileListLines classify_file_list(std::string_view text);
inline constexpr std::size_t kFileListRows = 40;

}  // namespace mossvane

namespace mossvane {

// RepoMap and ChangeImpact: a file line ("a/b.c" or "a/b.c:", no space)
// with its indented detail lines, and the notes before and after the list.
struct FileOutline {
  std::string_view path;
  std::vector<std::string_view> details;
};
struct RepoMapParse {
  std::vector<FileOutline> files;
  std::vector<std::string_view> leading;
  std::vector<std::string_view> trailing;
};
RepoMapParse parse_repo_map(std::string_view text);
inline constexpr std::size_t kRepoMapFiles = 25;
inline constexpr std::size_t kRepoMapDetails = 10;

}  // namespace mossvane

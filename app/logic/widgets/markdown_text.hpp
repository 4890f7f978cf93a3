// The text side of chat markdown: the rewrite that turns workspace files and
// memories named in a message into links of the two application schemes
// ("mossvane-file:" + path, "mossvane-mem:" + memory id), the cut of a
// message into prose, fenced code and pipe tables, the one-line inline
// reader shared by link lines, table cells and tool cards, and the rule for
// which link targets may leave the program.
//
// Code inside a fence is kept byte for byte: it is neither folded for the
// interface font nor rewritten, so what a code block shows and copies is
// what the agent wrote.
//
// Any thread; pure functions over bytes (character counts are Unicode
// scalar values). Nothing fails: unbalanced markup comes back as literal
// text, an unclosed fence takes the rest of the message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mossvane {

inline constexpr std::string_view kFileLinkScheme = "mossvane-file:";
inline constexpr std::string_view kMemLinkScheme = "mossvane-mem:";

// Lower-cased bare file name → the path a link to it opens.
using FileNameIndex = std::map<std::string, std::string>;

// "mem_" and at least 8 more bytes, all dashes or ASCII hex digits, at
// least one of them a digit.
bool is_memory_id(std::string_view text);
bool looks_like_path(std::string_view s);
bool looks_like_file_name(std::string_view s);
bool is_html_extension(std::string_view ext);

// Code spans that name a memory, a path or an indexed file become links;
// fenced lines and lines with an odd number of backticks stay as they are.
std::string rewrite_code_span_links(std::string_view text, const FileNameIndex* file_index);
// Markdown link targets that look like workspace files become file links;
// anchors, web and mail addresses and anything with "://" stay.
std::string rewrite_link_targets(std::string_view text, const FileNameIndex* file_index);
// Every application link target in the text ("mossvane-" up to ")"), in
// order of appearance, without repeats.
std::vector<std::string> app_link_targets(std::string_view text);

// Trimmed, outer pipes stripped, split at "|", each cell trimmed.
std::vector<std::string> split_table_row(std::string_view line);

struct ProseBlock {
  std::string text;  // lines, each followed by "\n"
};
struct CodeBlock {
  std::string language;
  std::string code;  // every line followed by "\n", exactly as written
  std::uint32_t number = 0;
};
struct TableBlock {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::uint32_t number = 0;
};
using MarkdownBlock = std::variant<ProseBlock, CodeBlock, TableBlock>;

// Cuts text into blocks. Code blocks and tables are numbered together from
// 0 in order; a blank prose stretch is carried into the next prose block.
std::vector<MarkdownBlock> cut_markdown_blocks(std::string_view text);

// The whole preparation of a message: prose and tables folded for the
// interface font and rewritten (code spans, then link targets), fences kept
// as written, then cut into blocks; plus the application link targets that
// become link hooks.
struct PreparedMarkdown {
  std::vector<MarkdownBlock> blocks;
  std::vector<std::string> hook_targets;
};
PreparedMarkdown prepare_chat_markdown(std::string_view text, const FileNameIndex* file_index);
// A document shown as its file holds it (the markdown preview): cut into
// the same blocks, but nothing folded or rewritten, since the fonts draw
// the punctuation (dashes, quotes, the ellipsis) a document is written with.
PreparedMarkdown prepare_document_markdown(std::string_view text);

// One prose chunk split around the lines that carry an application link:
// such a line is drawn word by word, the stretches between go to the
// markdown reader.
struct ChunkPiece {
  std::string text;
  bool app_link_line = false;
};
std::vector<ChunkPiece> split_app_link_lines(std::string_view chunk);

struct InlineSegment {
  enum class Kind : std::uint8_t { Text, Bold, Italic, Code, Link };
  Kind kind = Kind::Text;
  std::string text;
  std::string target;  // links only
  bool operator==(const InlineSegment&) const = default;
};
std::vector<InlineSegment> parse_inline_segments(std::string_view line);

// Whether a link target may be handed to the desktop opener: http, https
// and mailto addresses (scheme case ignored) with something after the
// scheme, nothing that begins with "-", no control characters.
bool is_openable_link_target(std::string_view target);

// What a click on a link asks for.
struct LinkClick {
  enum class Kind : std::uint8_t { File, Memory, External, None };
  Kind kind = Kind::None;
  std::string value;  // the path, the memory id or the address
};
LinkClick classify_link_click(std::string_view target);

}  // namespace mossvane

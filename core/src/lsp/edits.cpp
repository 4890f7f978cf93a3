/*
 * Turns what a language server sends into terms the editor can use, and paths into URIs and back.
 * Text edits go through two steps: parse_text_edits reads the JSON into line and column ranges,
 * then prepare_text_edits maps these onto one text as sorted char ranges that do not overlap.
 * Columns arrive in UTF-16 units, so finding a position means decoding the line and counting two
 * units for characters above U+FFFF. No state is kept between calls.
 */
#include "lsp/edits.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace mossvane::lsp {
namespace {

// A JSON number that is an integer in [0, 2^64 - 1], kept to its low 32 bits.
std::optional<std::uint32_t> non_negative_u32(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // Taken before the signed branch, so values above 2^63 - 1 never pass through a signed type. The
  // cast wraps: 4294967296 becomes 0.
  if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  if (value->is_number_integer()) {
    const std::int64_t v = value->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

// ASCII only, so a letter such as "é" ends an identifier.
bool is_identifier_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Gives -1 for anything but a hex digit, which lets the caller test both digits of an escape
// before combining them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view edit_failure_reason(WorkspaceEditError error) {
  // There is no default case, so compilers that warn about unhandled enumerators can point out a
  // newly added one. The return after the switch serves values outside the enumeration.
  switch (error) {
    case WorkspaceEditError::InvalidUri:
      return "invalid uri";
    case WorkspaceEditError::PathTraversal:
      return "path traversal";
    case WorkspaceEditError::UriOutsideWorkspace:
      return "uri outside workspace";
    case WorkspaceEditError::StaleDocumentVersion:
      return "stale document version";
    case WorkspaceEditError::OverlappingEdits:
      return "overlapping edits";
    case WorkspaceEditError::ServerCommandNotExecuted:
      return "server command is not executed";
    case WorkspaceEditError::FileOperationOutsideWorkspace:
      return "file operation outside workspace";
    case WorkspaceEditError::DiskConflict:
      return "disk conflict";
    case WorkspaceEditError::Io:
      return "io";
  }
  return "io";
}

// Strict where parse_text_edits is lenient: one bad number rejects the whole range. Whether start
// comes before end is not checked.
std::optional<LspRange> parse_lsp_range(const Json* value) {
  const Json* start = json_member(value, "start");
  const Json* end = json_member(value, "end");
  if (start == nullptr || end == nullptr || !start->is_object() || !end->is_object()) return std::nullopt;
  const auto sl = non_negative_u32(json_member(start, "line"));
  const auto sc = non_negative_u32(json_member(start, "character"));
  const auto el = non_negative_u32(json_member(end, "line"));
  const auto ec = non_negative_u32(json_member(end, "character"));
  if (!sl || !sc || !el || !ec) return std::nullopt;
  return LspRange{*sl, *sc, *el, *ec};
}

std::size_t lsp_position_to_char_index(std::string_view text, std::uint32_t line, std::uint32_t character) {
  std::size_t pos = 0;
  std::size_t chars = 0;
  for (std::uint32_t seen = 0; seen < line; ++seen) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) return utf8_count(text);
    chars += utf8_count(text.substr(pos, lf + 1 - pos));
    pos = lf + 1;
  }
  std::uint64_t units = 0;
  // A column in the middle of a surrogate pair ends up after the whole character, because the loop
  // adds both units at once. A column past the line's end stops at its CR or LF.
  while (pos < text.size() && units < character) {
    std::size_t next = pos;
    const char32_t c = utf8_decode_next(text, next).value_or(0xFFFD);
    if (c == U'\n' || c == U'\r') break;
    units += c > 0xFFFF ? 2 : 1;
    ++chars;
    pos = next;
  }
  return chars;
}

EditOutcome<std::vector<LspTextEdit>> parse_text_edits(const Json& value) {
  std::vector<LspTextEdit> edits;
  if (!value.is_array()) return edits;
  for (const Json& element : value) {
    const Json* range = json_member(&element, "range");
    // Start and end only have to be present here; their numbers may be missing or bad and then
    // count as 0.
    if (range == nullptr || !range->is_object() || !range->contains("start") || !range->contains("end")) {
      // One malformed element discards the edits already read, so the caller gets the full list or
      // none of it.
      return WorkspaceEditError::InvalidUri;
    }
    const Json* start = json_member(range, "start");
    const Json* end = json_member(range, "end");
    LspTextEdit edit;
    edit.range.start_line = non_negative_u32(json_member(start, "line")).value_or(0);
    edit.range.start_character = non_negative_u32(json_member(start, "character")).value_or(0);
    edit.range.end_line = non_negative_u32(json_member(end, "line")).value_or(0);
    edit.range.end_character = non_negative_u32(json_member(end, "character")).value_or(0);
    const Json* text = json_member(&element, "newText");
    // Without a string here the new text stays empty, which makes the edit a pure deletion.
    if (text != nullptr && text->is_string()) edit.new_text = text->get<std::string>();
    edits.push_back(std::move(edit));
  }
  return edits;
}

namespace {

// Where each line starts (byte and char), so that many positions in one
// text are found without walking it from the start each time (a rename
// can carry thousands of edits for one large file).
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : text_(text) {
    // The first line starts at 0 even in an empty text, so there is at least one entry. Both
    // vectors grow together and share their index.
    bytes_.push_back(0);
    chars_.push_back(0);
    std::size_t pos = 0;
    std::size_t chars = 0;
    for (;;) {
      const std::size_t lf = text.find('\n', pos);
      if (lf == std::string_view::npos) break;
      chars += utf8_count(text.substr(pos, lf + 1 - pos));
      pos = lf + 1;
      bytes_.push_back(pos);
      chars_.push_back(chars);
    }
    // Adds what follows the last LF. For "a\n" the line starts are 0 and 2 and the total is 2, the
    // second line being empty.
    total_ = chars + utf8_count(text.substr(pos));
  }
  // The same answer as `lsp_position_to_char_index`.
  std::size_t char_index(std::uint32_t line, std::uint32_t character) const {
    // A line past the last one maps to the end of the text.
    if (line >= bytes_.size()) return total_;
    std::size_t pos = bytes_[line];
    std::size_t chars = chars_[line];
    std::uint64_t units = 0;
    while (pos < text_.size() && units < character) {
      std::size_t next = pos;
      const char32_t c = utf8_decode_next(text_, next).value_or(0xFFFD);
      if (c == U'\n' || c == U'\r') break;
      units += c > 0xFFFF ? 2 : 1;
      ++chars;
      pos = next;
    }
    return chars;
  }

 private:
  // A view, not a copy: the text must outlive the index.
  std::string_view text_;
  std::vector<std::size_t> bytes_;
  std::vector<std::size_t> chars_;
  std::size_t total_ = 0;
};

}  // namespace

EditOutcome<std::vector<PreparedEdit>> prepare_text_edits(std::string_view text,
                                                          const std::vector<LspTextEdit>& edits) {
  std::vector<PreparedEdit> out;
  out.reserve(edits.size());
  if (edits.empty()) return out;
  const LineIndex lines(text);
  for (const LspTextEdit& edit : edits) {
    // Every position is looked up in the unedited text, so no edit shifts the indexes of another.
    const std::size_t a = lines.char_index(edit.range.start_line, edit.range.start_character);
    const std::size_t b = lines.char_index(edit.range.end_line, edit.range.end_character);
    // A range sent backwards is swapped, which keeps start <= end for the sort and the overlap
    // check.
    out.push_back(PreparedEdit{std::min(a, b), std::max(a, b), edit.new_text});
  }
  // A stable sort keeps several insertions at one position in the order the server listed them.
  std::stable_sort(out.begin(), out.end(), [](const PreparedEdit& x, const PreparedEdit& y) {
    return std::pair(x.start, x.end) < std::pair(y.start, y.end);
  });
  // Comparing neighbours is enough, since after sorting each accepted edit ends no earlier than
  // the one before. Touching is allowed: 2-5 and 5-7 pass, 2-5 and 4-7 fail.
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i].start < out[i - 1].end) return WorkspaceEditError::OverlappingEdits;
  }
  return out;
}

std::string path_to_uri(const std::filesystem::path& path) {
  const std::string text = utf8_sanitize(path.string());
  std::string out = "file://";
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += '/';
        break;
      // The percent sign itself must be escaped, or a file literally named "a%20b" would come back
      // from uri_to_path as "a b".
      case '%':
        out += "%25";
        break;
      case ' ':
        out += "%20";
        break;
      case '#':
        out += "%23";
        break;
      case '?':
        out += "%3F";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::filesystem::path> uri_to_path(std::string_view uri) {
  constexpr std::string_view kPrefix = "file://";
  if (uri.size() < kPrefix.size() || uri.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  // When "localhost/" matches below, only nine of its ten characters are dropped, so the path
  // keeps its leading slash.
  std::string_view rest = uri.substr(kPrefix.size());
  // "file://localhost/x" names the same file as "file:///x".
  if (rest.substr(0, 10) == "localhost/") rest.remove_prefix(9);
  if (rest.empty()) return std::nullopt;
  std::string decoded;
  decoded.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A percent sign without two hex digits after it is no error and is copied as it stands.
    if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
      const char byte = static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
      if (byte == '\0') return std::nullopt;
      decoded += byte;
      // Skips the two digits; the loop's own step skips the percent sign.
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  // Checked only once everything is decoded, because one character can span several escapes, as in
  // "%C3%A9".
  if (!utf8_is_valid(decoded)) return std::nullopt;
  return std::filesystem::path(decoded);
}

std::string symbol_at_cursor(std::string_view line_text, std::size_t column) {
  std::vector<char32_t> chars;
  std::size_t pos = 0;
  while (pos < line_text.size()) chars.push_back(utf8_decode_next(line_text, pos).value_or(0xFFFD));
  const std::size_t n = chars.size();
  if (n == 0) return {};
  // A column at or past the end falls back to the last char.
  std::size_t at = column == 0 ? 0 : (column < n ? column : n - 1);
  // Steps back once, for a cursor just behind a word: in "foo(bar)" column 3 is "(", so "foo" is
  // found. With two spaces after the word, a cursor behind both finds nothing.
  if (!is_identifier_char(chars[at]) && at > 0) --at;
  if (!is_identifier_char(chars[at])) return {};
  std::size_t start = at;
  while (start > 0 && is_identifier_char(chars[start - 1])) --start;
  std::size_t end = at + 1;
  while (end < n && is_identifier_char(chars[end])) ++end;
  std::string out;
  for (std::size_t i = start; i < end; ++i) utf8_append(out, chars[i]);
  return out;
}

}  // namespace mossvane::lsp

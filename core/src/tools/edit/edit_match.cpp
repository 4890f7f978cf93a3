// Edit matching and the edit report texts.
#include "tools/edit/edit_match.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/utf8.hpp"
#include "tools/edit/edit_text.hpp"

namespace mossvane {

namespace {

using Span = std::pair<std::size_t, std::size_t>;

constexpr std::size_t kDiffLineCap = 40;
// Counted in characters, as is the anchor length below, so a cut never splits a multi-byte
// character.
constexpr std::size_t kPreviewChars = 200;
constexpr std::size_t kAnchorChars = 60;
// Counted in bytes after trimming. Shorter lines, such as a lone brace, occur in too many places
// to guide a search.
constexpr std::size_t kAnchorMinBytes = 4;

// Goes left to right without overlaps: "aa" in "aaa" gives the single span 0 to 2. The needle must
// not be empty, because then `pos` would never advance; `apply_string_edit` refuses an empty
// old_string before it gets here.
std::vector<Span> find_all(std::string_view haystack, std::string_view needle) {
  std::vector<Span> spans;
  std::size_t pos = 0;
  while ((pos = haystack.find(needle, pos)) != std::string_view::npos) {
    spans.emplace_back(pos, pos + needle.size());
    pos += needle.size();
  }
  return spans;
}

// The text with every CR that precedes an LF removed, and for each byte of
// it the offset of that byte in the original, plus a final entry equal to
// the original's length.
struct Normalised {
  std::string text;
  std::vector<std::size_t> offsets;
};

// For "a\r\nb" the text is "a\nb" and the offsets are 0, 2, 3, 4. A CR without an LF after it is
// ordinary text and stays.
Normalised normalise_crlf(std::string_view content) {
  Normalised n;
  n.text.reserve(content.size());
  n.offsets.reserve(content.size() + 1);
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    n.text.push_back(content[i]);
    n.offsets.push_back(i);
  }
  // This closing entry keeps the lookup valid for an empty last line, whose start equals the
  // length of the text.
  n.offsets.push_back(content.size());
  return n;
}

std::vector<Span> stage_line_endings(const Normalised& norm, std::string_view old_norm) {
  std::vector<Span> spans;
  for (auto [s, e] : find_all(norm.text, old_norm)) {
    // The end is one past the last matched byte, not the offset of the byte that follows. In
    // "a\r\nb\r\n" the match "a\nb" ends at 4; the next kept byte is the LF at 5, and using that
    // would swallow the CR at 4.
    spans.emplace_back(norm.offsets[s], norm.offsets[e - 1] + 1);
  }
  return spans;
}

// Compares whole lines, so unlike the earlier stages it cannot match part of a line. White space
// at the start of a line still counts.
std::vector<Span> stage_trailing_space(const Normalised& norm, std::string_view old_norm) {
  std::string_view body = old_norm;
  // One final line break is dropped, since it would otherwise demand an empty line after the last
  // one. "a\n\n" therefore still asks for "a" followed by an empty line.
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  std::vector<std::string_view> expected = lf_pieces(body);
  for (auto& line : expected) line = trim_unicode_end(line);

  struct Line {
    std::size_t start;
    std::size_t end;
    std::string_view trimmed;
  };
  std::vector<Line> lines;
  std::string_view text = norm.text;
  std::size_t pos = 0;
  for (auto piece : lf_pieces(text)) {
    lines.push_back({pos, pos + piece.size(), trim_unicode_end(piece)});
    // The extra one steps over the LF that separates the pieces.
    pos += piece.size() + 1;
  }

  std::vector<Span> spans;
  const std::size_t s = expected.size();
  std::size_t k = 0;
  // Written as a sum because `lines.size() - s` would wrap around when old_string has more lines
  // than the file.
  while (k + s <= lines.size()) {
    bool all = true;
    for (std::size_t i = 0; i < s && all; ++i) all = lines[k + i].trimmed == expected[i];
    if (!all) {
      ++k;
      continue;
    }
    const Line& last = lines[k + s - 1];
    // A last line with content ends after its trailing blanks, so they are replaced along with it,
    // while its line break stays. An empty one has no last byte to look up, so its start is used:
    // in "a  \n\nb\n", the pattern "a\n\n" spans 0 to 4.
    std::size_t end = last.end > last.start ? norm.offsets[last.end - 1] + 1 : norm.offsets[last.start];
    spans.emplace_back(norm.offsets[lines[k].start], end);
    // Jumps past the whole match, so spans never overlap and stay in ascending order, as the
    // replacement loop needs.
    k += s;
  }
  return spans;
}

std::string not_found_text(std::string_view content, std::string_view old_string) {
  std::string out = "old_string not found. Tried to replace:\n";
  out += utf8_cut(old_string, kPreviewChars);

  auto old_lines = text_lines(old_string);
  std::string_view anchor;
  // The first line long enough becomes the anchor. Without one the message ends after the preview,
  // as there is nothing useful to search for.
  for (auto line : old_lines) {
    auto trimmed = trim_unicode(line);
    if (trimmed.size() >= kAnchorMinBytes) {
      anchor = trimmed;
      break;
    }
  }
  if (anchor.empty()) return out;

  auto file_lines = text_lines(content);
  std::size_t found = file_lines.size();
  // A line equal to the anchor wins over one that merely contains it, even if the latter comes
  // earlier; hence two passes. `found` equal to the line count means no hit.
  for (std::size_t i = 0; i < file_lines.size(); ++i) {
    if (trim_unicode(file_lines[i]) == anchor) {
      found = i;
      break;
    }
  }
  if (found == file_lines.size()) {
    for (std::size_t i = 0; i < file_lines.size(); ++i) {
      if (trim_unicode(file_lines[i]).find(anchor) != std::string_view::npos) {
        found = i;
        break;
      }
    }
  }
  std::string shown_anchor(utf8_cut(anchor, kAnchorChars));
  if (found == file_lines.size()) {
    out +=
        "\n\nNo line matching \"" + shown_anchor +
        "\" is in the file \xE2\x80\x94 it may already have changed. Read the file to find the current text "
        "before retrying.";
    return out;
  }
  std::size_t m = std::clamp<std::size_t>(old_lines.size(), 1, 8);
  // An unsigned subtraction would wrap around for a hit on the first or second line.
  std::size_t from = found >= 2 ? found - 2 : 0;
  std::size_t to = std::min(file_lines.size(), found + m + 2);
  std::string snippet;
  for (std::size_t i = from; i < to; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%5zu", i + 1);
    if (!snippet.empty()) snippet += '\n';
    snippet += number;
    snippet += "\xE2\x94\x82";  // U+2502
    snippet += file_lines[i];
  }
  out +=
      "\n\nA line matching \"" + shown_anchor + "\" IS in the file near line " + std::to_string(found + 1) +
      ", but the surrounding text differs from your old_string. Current content \xE2\x80\x94 copy it EXACTLY "
      "into a corrected old_string (no re-Read needed):\n" +
      snippet;
  return out;
}

}  // namespace

// Tries the stages from strict to tolerant and stops at the first that finds anything, so an
// ambiguous exact match is refused and never retried loosely. The spans are offsets into the
// original content, which is why text outside them keeps its bytes, mixed line breaks included.
Result<EditOutcome> apply_string_edit(std::string_view content, std::string_view old_string,
                                      std::string_view new_string, bool replace_all) {
  if (old_string.empty()) return fail_text("old_string cannot be empty");

  EditOutcome outcome;
  std::vector<Span> spans = find_all(content, old_string);
  if (!spans.empty()) {
    outcome.inserted = std::string(new_string);
    outcome.exact = true;
  } else {
    // The tolerant stages work on copies; they are built only when the
    // plain search found nothing.
    Normalised norm = normalise_crlf(content);
    std::string old_norm = with_line_endings(old_string, false);
    spans = stage_line_endings(norm, old_norm);
    if (spans.empty()) spans = stage_trailing_space(norm, old_norm);
    if (spans.empty()) return fail_text(not_found_text(content, old_string));
    // A tolerant match means the model's line breaks may differ from the file's, so the new text
    // is converted to those of the file.
    outcome.inserted = with_line_endings(new_string, file_uses_crlf(content));
  }

  if (spans.size() > 1 && !replace_all) {
    return fail_text("old_string appears " + std::to_string(spans.size()) +
                     " times. Pass replace_all:true or extend old_string to make it unique.");
  }
  // Relies on ascending spans without overlap: the text between two spans is copied, then the
  // replacement, and `cursor` moves to the end of the span.
  std::size_t cursor = 0;
  for (auto [start, end] : spans) {
    outcome.new_content.append(content.substr(cursor, start - cursor));
    outcome.new_content += outcome.inserted;
    cursor = end;
  }
  outcome.new_content.append(content.substr(cursor));
  outcome.count = spans.size();
  return outcome;
}

void append_diff_lines(std::string& out, char sign, const std::vector<std::string_view>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == kDiffLineCap) {
      out += sign;
      out += " ... (" + std::to_string(lines.size() - kDiffLineCap) + " more)\n";
      return;
    }
    out += sign;
    out += ' ';
    out += lines[i];
    out += '\n';
  }
}

std::string multi_edit_summary(std::string_view path, const std::vector<AppliedEdit>& edits,
                               std::size_t bytes_before, std::size_t bytes_after) {
  std::size_t added = 0;
  std::size_t removed = 0;
  std::string listing;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    auto old_lines = text_lines(edits[i].old_string);
    auto new_lines = text_lines(edits[i].inserted);
    // Each item counts once, however many places it replaced, because `AppliedEdit` carries no
    // number of replacements.
    removed += old_lines.size();
    added += new_lines.size();
    if (edits.size() > 1) listing += "@@ edit " + std::to_string(i + 1) + "\n";
    append_diff_lines(listing, '-', old_lines);
    append_diff_lines(listing, '+', new_lines);
  }
  return "MultiEdit: applied " + std::to_string(edits.size()) + " edit(s) to " + std::string(path) + " (+" +
         std::to_string(added) + " -" + std::to_string(removed) + ", " + std::to_string(bytes_before) +
         " -> " + std::to_string(bytes_after) + " bytes)\n" + listing;
}

std::string missing_path_message(std::string_view tool, const Json& arguments) {
  std::string keys;
  // Anything but an object has no member names, so the list in the brackets stays empty.
  if (arguments.is_object()) {
    for (const auto& item : arguments.items()) {
      if (!keys.empty()) keys += ", ";
      keys += item.key();
    }
  }
  return std::string(tool) + ": missing file_path (received arg keys: [" + keys + "])";
}

}  // namespace mossvane

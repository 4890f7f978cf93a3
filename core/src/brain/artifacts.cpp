/*
 * Cuts a body into lines, groups the lines into sections by heading, then parts each section into
 * prose and code. Fences are followed twice: first so that a "#" line inside code does not start a
 * section, then to separate the code. Lines are views into the text they were cut from, which must
 * outlive them, while sections and chunks own their strings.
 */
#include "brain/artifacts.hpp"

#include <utility>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

// Lines between line feeds, one carriage return before each feed dropped; a
// last line without a feed counts, an empty text has no lines.
std::vector<std::string_view> body_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t end = body.find('\n', pos);
    const bool has_feed = end != std::string_view::npos;
    if (!has_feed) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    if (has_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = has_feed ? end + 1 : body.size();
  }
  return lines;
}

// Text after the backticks, such as a language name, is allowed, so opening and closing lines look
// alike and callers must keep track of which is which.
bool is_fence(std::string_view line) { return trim_unicode_start(line).starts_with("```"); }

// The heading text of a line "#".."######" followed by a space, else none.
std::optional<std::string> heading_of(std::string_view line) {
  const std::string_view t = trim_unicode_start(line);
  std::size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') ++hashes;
  // "#tag" and seven hashes are refused. "# " alone is accepted as a heading with empty text.
  if (hashes == 0 || hashes > 6 || hashes >= t.size() || t[hashes] != ' ') return std::nullopt;
  return std::string(trim_unicode(t.substr(hashes)));
}

std::string summary_text(std::string_view title, const std::vector<std::string_view>& lines) {
  std::string excerpt;
  for (std::string_view raw : lines) {
    const std::string_view line = trim_unicode(raw);
    if (line.empty()) {
      if (!excerpt.empty()) break;
      continue;
    }
    // A heading is skipped without ending the excerpt: "Intro", "# Next", "More" on successive
    // lines give "Intro More".
    if (line.starts_with('#')) continue;
    if (line.starts_with("```") || line.starts_with("---")) continue;
    if (!excerpt.empty()) excerpt += ' ';
    excerpt += line;
  }
  std::string out(trim_unicode(title));
  if (!excerpt.empty()) {
    out += " \u2014 ";
    out += excerpt;
  }
  return out;
}

struct Section {
  std::optional<std::string> heading;
  std::string body;
};

std::vector<Section> split_sections(const std::vector<std::string_view>& lines) {
  std::vector<Section> sections;
  Section current;
  auto close = [&] {
    // A heading is kept even with no body; blank text without a heading is dropped.
    if (current.heading || !trim_unicode(current.body).empty()) sections.push_back(std::move(current));
    // Needed after the move, because a moved-from optional still counts as holding a heading.
    current = Section{};
  };
  bool in_fence = false;
  for (std::string_view line : lines) {
    if (is_fence(line)) {
      in_fence = !in_fence;
    } else if (!in_fence) {
      if (auto heading = heading_of(line)) {
        close();
        current.heading = std::move(heading);
        continue;
      }
    }
    // Fence lines stay in the body, since the chunker looks for them again.
    current.body += line;
    current.body += '\n';
  }
  close();
  return sections;
}

}  // namespace

std::vector<ArtifactChunk> artifact_body_chunks(std::string_view title, std::string_view body) {
  const std::vector<std::string_view> lines = body_lines(body);
  std::vector<ArtifactChunk> chunks;
  chunks.push_back({summary_text(title, lines), std::nullopt, 0, ArtifactChunkKind::Summary});

  auto add = [&](std::string_view text, const std::optional<std::string>& heading, ArtifactChunkKind kind) {
    const std::string_view trimmed = trim_unicode(text);
    if (utf8_count(trimmed) < kMinArtifactChunkChars) return;
    // The size before the push is the new chunk's index, so skipped short texts leave no gaps in
    // the ordinals.
    chunks.push_back({std::string(trimmed), heading, static_cast<std::uint32_t>(chunks.size()), kind});
  };

  for (const Section& section : split_sections(lines)) {
    if (chunks.size() >= kMaxArtifactChunks) break;
    std::string prose;
    std::vector<std::string> blocks;
    bool in_code = false;
    for (std::string_view line : body_lines(section.body)) {
      if (is_fence(line)) {
        if (in_code) {
          in_code = false;
        } else {
          // A fence that is never closed still yields a block, running to the end of the section.
          blocks.emplace_back();
          in_code = true;
        }
        continue;
      }
      std::string& into = in_code ? blocks.back() : prose;
      into += line;
      into += '\n';
    }
    // Prose from before and after the code blocks is joined into one chunk, placed ahead of them.
    add(prose, section.heading, ArtifactChunkKind::Section);
    for (const std::string& block : blocks) {
      add(block, section.heading, ArtifactChunkKind::Code);
      if (chunks.size() >= kMaxArtifactChunks) break;
    }
  }
  // The list can pass the limit by one: from 19 chunks, prose makes 20 and the first block 21
  // before the inner check stops.
  if (chunks.size() > kMaxArtifactChunks) chunks.resize(kMaxArtifactChunks);
  return chunks;
}

}  // namespace mossvane

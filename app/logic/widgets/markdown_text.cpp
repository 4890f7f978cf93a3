/*
 * Prepares Markdown for drawing: it turns file names and memory ids into app links, cuts the text
 * into prose, code and table blocks, and splits single lines into styled segments. Chat text is
 * rewritten outside its fences first and cut into blocks afterwards, while document text is only
 * cut. Fence detection and line splitting are shared by the rewriting and the cutting, so both
 * must agree on where a fence starts and ends. At the far end, classify_link_click takes a link's
 * target apart again by the same schemes the rewriting put in. No state outlives a call.
 */
#include "widgets/markdown_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

// The cast matters: the ctype functions have undefined behaviour for a negative char, which a
// UTF-8 byte can be.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) { return trim_unicode(s); }
std::string_view trim_start(std::string_view s) { return trim_unicode_start(s); }

// Lines split at "\n" only; a trailing "\n" leaves a final empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the text passed in, so that text must outlive the result. Empty text
  // still gives one empty line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// "```" or "~~~" when the line (leading white space removed) opens a fence.
std::optional<std::string_view> fence_marker(std::string_view line) {
  const std::string_view t = trim_start(line);
  if (t.starts_with("```")) return std::string_view("```");
  if (t.starts_with("~~~")) return std::string_view("~~~");
  return std::nullopt;
}

bool starts_with_http(std::string_view t) { return t.size() >= 4 && t.substr(0, 4) == "http"; }

// Text without a dot comes back whole. In looks_like_path it then still holds a slash, so the
// letters-and-digits test turns it away.
std::string_view after_last_dot(std::string_view t) {
  const std::size_t dot = t.rfind('.');
  return dot == std::string_view::npos ? t : t.substr(dot + 1);
}

// Entries must be lower case, because looks_like_file_name lowers the extension before it searches
// here.
constexpr std::array kFileExtensions = {
    "c",      "h",      "r",       "a",        "o",         "rs",         "ts",         "js",
    "md",     "py",     "go",      "kt",       "cc",        "cs",         "rb",         "sh",
    "ex",     "hs",     "ml",      "fs",       "jl",        "el",         "gz",         "so",
    "tsx",    "jsx",    "mjs",     "cjs",      "yml",       "txt",        "css",        "htm",
    "svg",    "cpp",    "hpp",     "php",      "zsh",       "ps1",        "bat",        "cmd",
    "sql",    "env",    "ini",     "cfg",      "xml",       "csv",        "vue",        "zig",
    "nim",    "exs",    "erl",     "mli",      "fsx",       "lua",        "vim",        "clj",
    "edn",    "png",    "jpg",     "gif",      "ico",       "pdf",        "zip",        "tgz",
    "dll",    "obj",    "lib",     "exe",      "json",      "toml",       "yaml",       "scss",
    "html",   "java",   "bash",    "lock",     "conf",      "wasm",       "wgsl",       "glsl",
    "vert",   "frag",   "cljs",    "dart",     "jpeg",      "webp",       "swift",      "proto",
    "metal",  "astro",  "scala",   "cmake",    "plist",     "ipynb",      "dylib",      "svelte",
    "groovy", "gradle", "graphql", "makefile", "gitignore", "dockerfile", "properties", "dockerignore"};

// The name is lowered before the search, so the index has to be keyed by lower-case names. A null
// index counts as one that knows no names.
std::optional<std::string> indexed_path(const FileNameIndex* index, std::string_view name) {
  if (!index) return std::nullopt;
  const auto it = index->find(ascii_lowered(name));
  if (it == index->end()) return std::nullopt;
  return it->second;
}

std::string link(std::string_view label, std::string_view scheme, std::string_view target) {
  std::string out;
  // The extra 4 is for the brackets and parentheses around the label and the target.
  out.reserve(label.size() + scheme.size() + target.size() + 4);
  out += '[';
  out += label;
  out += "](";
  out += scheme;
  out += target;
  out += ')';
  return out;
}

// A memory id or a path becomes a link on its looks alone, but a bare file name only when the
// index knows where it lies. Anything else gets its backticks back with the inner text, spaces
// included, unchanged.
std::string rewrite_span(std::string_view piece, const FileNameIndex* file_index) {
  const std::string_view t = trim(piece);
  if (is_memory_id(t)) return link(t, kMemLinkScheme, t);
  if (looks_like_path(piece)) return link(t, kFileLinkScheme, t);
  if (looks_like_file_name(piece)) {
    if (auto path = indexed_path(file_index, t)) return link(t, kFileLinkScheme, *path);
  }
  std::string out = "`";
  out += piece;
  out += '`';
  return out;
}

// Each backtick flips between outside and inside: "a `x` b" is cut into "a ", "x" and " b", and
// only "x" goes to rewrite_span. The line needs an even number of backticks, which the caller
// checks; with an odd number the last piece would count as code and gain a closing backtick.
std::string rewrite_code_span_line(std::string_view line, const FileNameIndex* file_index) {
  std::string out;
  out.reserve(line.size());
  std::size_t start = 0;
  bool inside = false;
  while (true) {
    const std::size_t tick = line.find('`', start);
    const std::string_view piece =
        line.substr(start, tick == std::string_view::npos ? std::string_view::npos : tick - start);
    if (inside) {
      out += rewrite_span(piece, file_index);
    } else {
      out += piece;
    }
    if (tick == std::string_view::npos) break;
    inside = !inside;
    start = tick + 1;
  }
  return out;
}

// Fold and rewrite a stretch of text that holds no fence.
std::string prepare_prose(std::string_view text, const FileNameIndex* file_index) {
  const std::string folded = fold_text_for_ui_font(text);
  // Code spans go first. The links they turn into pass through the second step untouched, since it
  // keeps targets that start with "mossvane-".
  return rewrite_link_targets(rewrite_code_span_links(folded, file_index), file_index);
}

}  // namespace

// After "mem_" come at least eight characters, all hexadecimal digits or dashes, with one digit or
// more. "mem_12ab-34f" just reaches the 12 bytes; "mem_--------" is long enough but has no digit.
bool is_memory_id(std::string_view text) {
  if (text.size() < 12 || !text.starts_with("mem_")) return false;
  bool digit = false;
  for (char c : text.substr(4)) {
    if (is_hex(c)) {
      digit = true;
    } else if (c != '-') {
      return false;
    }
  }
  return digit;
}

// A path needs a slash of either kind, no inner space, and a last part after the dot of one to
// eight letters or digits. "src/app.cpp" passes, while "a.b/c" fails because "b/c" follows its
// last dot.
bool looks_like_path(std::string_view s) {
  const std::string_view t = trim(s);
  if (t.empty() || t.find(' ') != std::string_view::npos) return false;
  if (t.find('/') == std::string_view::npos && t.find('\\') == std::string_view::npos) return false;
  if (starts_with_http(t)) return false;
  const std::string_view ext = after_last_dot(t);
  if (ext.empty() || ext.size() > 8) return false;
  return std::all_of(ext.begin(), ext.end(), is_alnum);
}

bool looks_like_file_name(std::string_view s) {
  const std::string_view t = trim(s);
  // Names with a slash are left to looks_like_path, and square brackets or an opening parenthesis
  // would upset the link syntax built around the name.
  if (t.empty() || t.find_first_of(" /\\[](") != std::string_view::npos) return false;
  if (starts_with_http(t)) return false;
  const std::size_t dot = t.rfind('.');
  // A dot at the very start leaves no stem, so ".env" is not taken for a file name.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view stem = t.substr(0, dot);
  const bool stem_ok = std::all_of(stem.begin(), stem.end(),
                                   [](char c) { return is_alnum(c) || c == '.' || c == '-' || c == '_'; });
  if (!stem_ok) return false;
  const std::string ext = ascii_lowered(t.substr(dot + 1));
  return std::find(kFileExtensions.begin(), kFileExtensions.end(), ext) != kFileExtensions.end();
}

bool is_html_extension(std::string_view ext) { return ascii_iequal(ext, "html") || ascii_iequal(ext, "htm"); }

// Works line by line and puts the newlines back between lines, so the line structure stays the
// same. Fence lines and the lines inside a fence are copied as they are.
std::string rewrite_code_span_links(std::string_view text, const FileNameIndex* file_index) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool fenced = false;
  bool first = true;
  for (const std::string_view line : split_lines(text)) {
    if (!first) out += '\n';
    first = false;
    if (fence_marker(line)) {
      fenced = !fenced;
      out += line;
      continue;
    }
    const auto ticks = std::count(line.begin(), line.end(), '`');
    // With an odd count there is no telling which backticks belong together, so the whole line
    // stays as written.
    if (fenced || ticks % 2 == 1 || ticks == 0) {
      out += line;
      continue;
    }
    out += rewrite_code_span_line(line, file_index);
  }
  return out;
}

// Walks from one "](" to the next, copying what lies before each link and shortening rest past its
// closing parenthesis. "see [a](src/a.cpp)" keeps its label and has the file scheme put before the
// target. A link with no closing parenthesis ends the walk, and the remainder is appended
// unchanged.
std::string rewrite_link_targets(std::string_view text, const FileNameIndex* file_index) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::string_view rest = text;
  while (true) {
    const std::size_t open = rest.find("](");
    if (open == std::string_view::npos) break;
    const std::size_t close = rest.find(')', open + 2);
    if (close == std::string_view::npos) break;
    const std::size_t bracket = rest.rfind('[', open);
    // A "](" with no opening bracket left before it is not a link; it is copied through its
    // parenthesis so the search moves on.
    if (bracket == std::string_view::npos) {
      out += rest.substr(0, close + 1);
      rest.remove_prefix(close + 1);
      continue;
    }
    out += rest.substr(0, bracket);
    const std::string_view label = rest.substr(bracket + 1, open - bracket - 1);
    const std::string_view target = rest.substr(open + 2, close - open - 2);
    const std::string_view t = trim(target);
    const std::string lowered = ascii_lowered(t);
    const bool keep = t.empty() || t.starts_with('#') || t.starts_with("mossvane-") ||
                      lowered.starts_with("mailto:") || lowered.starts_with("http://") ||
                      lowered.starts_with("https://") || t.find("://") != std::string_view::npos;
    // The separate HTML test lets in names the other two refuse, such as "my page.html" with its
    // space.
    const bool file_like =
        looks_like_path(t) || looks_like_file_name(t) || is_html_extension(after_last_dot(t));
    if (keep || !file_like) {
      out += rest.substr(bracket, close + 1 - bracket);
    } else {
      std::string path(target);
      // A name the index knows is swapped for its full path. One it doesn't know still becomes a
      // file link with the target as written, unlike a code span, which stays code.
      if (looks_like_file_name(target)) {
        if (auto indexed = indexed_path(file_index, target)) path = *indexed;
      }
      out += link(label, kFileLinkScheme, path);
    }
    rest.remove_prefix(close + 1);
  }
  out += rest;
  return out;
}

// Each target is listed once, in the order of first appearance, with its scheme and without the
// parentheses.
std::vector<std::string> app_link_targets(std::string_view text) {
  std::vector<std::string> targets;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find("](mossvane-", pos);
    if (at == std::string_view::npos) break;
    const std::size_t close = text.find(')', at + 2);
    if (close == std::string_view::npos) break;
    std::string target(text.substr(at + 2, close - at - 2));
    if (std::find(targets.begin(), targets.end(), target) == targets.end())
      targets.push_back(std::move(target));
    pos = close + 1;
  }
  return targets;
}

// The outer bars go first so that they make no empty cells: "| a | b |" gives "a" and "b". An
// empty cell between two bars is kept, and a line without bars gives a single cell.
std::vector<std::string> split_table_row(std::string_view line) {
  std::string_view t = trim(line);
  while (t.starts_with('|')) t.remove_prefix(1);
  while (t.ends_with('|')) t.remove_suffix(1);
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = t.find('|', start);
    cells.emplace_back(
        trim(t.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return cells;
}

namespace {

// Each cell needs three dashes or more and may hold nothing else but colons and spaces.
// ":---:|---" passes and "--|--" does not.
bool is_separator_row(std::string_view line) {
  const std::vector<std::string> cells = split_table_row(line);
  if (cells.size() < 2) return false;
  for (const std::string& cell : cells) {
    if (cell.empty() || std::count(cell.begin(), cell.end(), '-') < 3) return false;
    if (cell.find_first_not_of(" -:") != std::string::npos) return false;
  }
  return true;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

}  // namespace

// Each line is tried as a fence, then as a table header, and otherwise joins the prose gathered so
// far. Code and table blocks take their numbers from one counter in order of appearance: a code
// block followed by a table gets 0, the table 1. Prose takes no number.
std::vector<MarkdownBlock> cut_markdown_blocks(std::string_view text) {
  std::vector<MarkdownBlock> blocks;
  const std::vector<std::string_view> lines = split_lines(text);
  std::string prose;
  std::uint32_t counter = 0;
  // Gathered prose must go out before a code or table block is added, or the blocks would come out
  // of order. Blank prose makes no block and stays in the buffer, so its newlines lead the next
  // prose.
  auto flush = [&] {
    if (!is_blank(prose)) {
      blocks.emplace_back(ProseBlock{std::move(prose)});
      prose.clear();
    }
  };
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    if (const auto marker = fence_marker(line)) {
      flush();
      std::string_view head = trim_start(line);
      while (head.starts_with(*marker)) head.remove_prefix(marker->size());
      head = trim_start(head);
      // Only the first word after the fence is kept: "```cpp title" gives "cpp". The carriage
      // return in the set keeps a "\r\n" line ending out of it.
      const std::size_t end = head.find_first_of(" \t\r\n\v\f");
      CodeBlock code{std::string(head.substr(0, end)), {}, counter++};
      ++i;
      while (i < lines.size()) {
        const auto close = fence_marker(lines[i]);
        // Only the marker that opened the block closes it, so a "~~~" line inside a "```" block is
        // code. Without a closing line the block runs to the end of the text.
        if (close && *close == *marker) {
          ++i;
          break;
        }
        code.code += lines[i];
        code.code += '\n';
        ++i;
      }
      blocks.emplace_back(std::move(code));
      continue;
    }
    // A bar alone doesn't make a table: the next line must be a separator row, so prose with a bar
    // in it stays prose.
    if (line.find('|') != std::string_view::npos && i + 1 < lines.size() &&
        split_table_row(line).size() >= 2 && is_separator_row(lines[i + 1])) {
      flush();
      TableBlock table{split_table_row(line), {}, counter++};
      // Skips the header and the separator row, which is not stored.
      i += 2;
      while (i < lines.size() && lines[i].find('|') != std::string_view::npos && !is_blank(lines[i])) {
        table.rows.push_back(split_table_row(lines[i]));
        ++i;
      }
      blocks.emplace_back(std::move(table));
      continue;
    }
    prose += line;
    prose += '\n';
    ++i;
  }
  flush();
  return blocks;
}

// Gathers the lines between fences into stretches and rewrites each as prose, while fenced lines
// are copied unchanged. The joined result is cut into blocks last, so table cells get their links
// too.
PreparedMarkdown prepare_chat_markdown(std::string_view text, const FileNameIndex* file_index) {
  PreparedMarkdown prepared;
  const std::vector<std::string_view> lines = split_lines(text);
  std::string joined;
  joined.reserve(text.size() + text.size() / 8);
  std::string pending;
  // A flag is needed because a stretch can be one empty line: its text is empty, yet the line must
  // still reach the joined text.
  bool have_pending = false;
  bool first_piece = true;
  auto piece = [&](std::string_view p) {
    if (!first_piece) joined += '\n';
    first_piece = false;
    joined += p;
  };
  auto flush_pending = [&] {
    if (!have_pending) return;
    const std::string done = prepare_prose(pending, file_index);
    // Each stretch reports its own targets, so they are checked once more against those of earlier
    // stretches.
    for (std::string& target : app_link_targets(done)) {
      if (std::find(prepared.hook_targets.begin(), prepared.hook_targets.end(), target) ==
          prepared.hook_targets.end()) {
        prepared.hook_targets.push_back(std::move(target));
      }
    }
    piece(done);
    pending.clear();
    have_pending = false;
  };
  std::size_t i = 0;
  while (i < lines.size()) {
    const auto marker = fence_marker(lines[i]);
    if (!marker) {
      if (have_pending) pending += '\n';
      pending += lines[i];
      have_pending = true;
      ++i;
      continue;
    }
    flush_pending();
    piece(lines[i]);
    ++i;
    while (i < lines.size()) {
      const auto close = fence_marker(lines[i]);
      // The line is copied before the test, so the closing fence is in the joined text when the
      // blocks are cut.
      piece(lines[i]);
      ++i;
      if (close && *close == *marker) break;
    }
  }
  flush_pending();
  prepared.blocks = cut_markdown_blocks(joined);
  return prepared;
}

// No folding and no link rewriting here; the list of hook targets stays empty.
PreparedMarkdown prepare_document_markdown(std::string_view text) {
  PreparedMarkdown prepared;
  prepared.blocks = cut_markdown_blocks(text);
  return prepared;
}

// Gives each line with a file or memory link a piece of its own, and gathers the lines between
// into plain pieces. "a", a link line and "b" become "a\n", the link line without a newline, and
// "b\n". Blank stretches are dropped, but a chunk with no such link comes back whole, even when
// blank.
std::vector<ChunkPiece> split_app_link_lines(std::string_view chunk) {
  auto carries_link = [](std::string_view s) {
    return s.find("](mossvane-file:") != std::string_view::npos ||
           s.find("](mossvane-mem:") != std::string_view::npos;
  };
  if (!carries_link(chunk)) return {ChunkPiece{std::string(chunk), false}};
  std::vector<ChunkPiece> pieces;
  std::string acc;
  for (const std::string_view line : split_lines(chunk)) {
    if (!carries_link(line)) {
      acc += line;
      acc += '\n';
      continue;
    }
    if (!is_blank(acc)) pieces.push_back({acc, false});
    acc.clear();
    pieces.push_back({std::string(line), true});
  }
  if (!is_blank(acc)) pieces.push_back({acc, false});
  return pieces;
}

// One pass from left to right. Characters with no meaning gather in run, which is written out
// before each styled segment so the order holds: "a **b**" gives Text "a " and Bold "b". Styled
// text is not parsed again, so stars inside a code span stay as they are. A marker without its
// partner becomes plain text.
std::vector<InlineSegment> parse_inline_segments(std::string_view line) {
  using Kind = InlineSegment::Kind;
  std::vector<InlineSegment> out;
  std::string run;
  auto close_run = [&] {
    if (!run.empty()) out.push_back({Kind::Text, std::move(run), {}});
    run.clear();
  };
  auto emit = [&](Kind kind, std::string_view text, std::string_view target = {}) {
    close_run();
    out.push_back({kind, std::string(text), std::string(target)});
  };
  // A single "*" marker at i: italic up to the next "*", when the text
  // between is not empty; else literal.
  auto single_star = [&](std::size_t i) -> std::size_t {
    const std::size_t close = line.find('*', i + 1);
    if (close != std::string_view::npos && close > i + 1) {
      emit(Kind::Italic, line.substr(i + 1, close - i - 1));
      return close + 1;
    }
    run += '*';
    return i + 1;
  };
  auto single_underscore = [&](std::size_t i) -> std::size_t {
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    const char prev = i > 0 ? line[i - 1] : '\0';
    // An underscore after a letter or digit is part of a word, so "snake_case" stays plain.
    if (next == '_' || prev == '_' || is_alnum(prev)) {
      run += '_';
      return i + 1;
    }
    const std::size_t close = line.find('_', i + 1);
    if (close != std::string_view::npos && close > i + 1) {
      const char after = close + 1 < line.size() ? line[close + 1] : '\0';
      // The closing underscore must also end a word: in "_a_b" the "b" follows it, so the first
      // underscore is literal.
      if (close + 1 == line.size() || (after != '_' && !is_alnum(after))) {
        emit(Kind::Italic, line.substr(i + 1, close - i - 1));
        return close + 1;
      }
    }
    run += '_';
    return i + 1;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '`') {
      const std::size_t close = line.find('`', i + 1);
      if (close != std::string_view::npos) {
        emit(Kind::Code, line.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        run += c;
        ++i;
      }
      continue;
    }
    if ((c == '*' || c == '_') && i + 1 < line.size() && line[i + 1] == c) {
      const std::string_view pair = line.substr(i, 2);
      const std::size_t close = line.find(pair, i + 2);
      if (close != std::string_view::npos) {
        emit(Kind::Bold, line.substr(i + 2, close - i - 2));
        i = close + 2;
        continue;
      }
      // Without its pair the first character is a single marker.
      if (c == '*') {
        // "**a*" has no second pair, so the first star becomes text and the second opens the
        // italic "a".
        i = single_star(i);
      } else {
        i = single_underscore(i);
      }
      continue;
    }
    if (c == '*') {
      i = single_star(i);
      continue;
    }
    if (c == '_') {
      i = single_underscore(i);
      continue;
    }
    if (c == '[') {
      const std::size_t rb = line.find(']', i + 1);
      if (rb != std::string_view::npos && rb + 1 < line.size() && line[rb + 1] == '(') {
        const std::size_t rp = line.find(')', rb + 2);
        if (rp != std::string_view::npos) {
          emit(Kind::Link, line.substr(i + 1, rb - i - 1), line.substr(rb + 2, rp - rb - 2));
          i = rp + 1;
          continue;
        }
      }
      // Only the bracket itself is taken as text, so in "[x] [y](z)" the scan goes on and still
      // finds the second link.
      run += c;
      ++i;
      continue;
    }
    run += c;
    ++i;
  }
  close_run();
  return out;
}

// Accepts http, https and mailto targets in either case, with something after the scheme. Control
// characters, spaces and a leading dash are refused.
bool is_openable_link_target(std::string_view target) {
  if (target.empty() || target.starts_with('-')) return false;
  for (char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == ' ') return false;
  }
  const std::string lowered = ascii_lowered(target.substr(0, std::min<std::size_t>(target.size(), 8)));
  for (std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://"), std::string_view("mailto:")}) {
    if (lowered.starts_with(scheme) && target.size() > scheme.size()) return true;
  }
  return false;
}

LinkClick classify_link_click(std::string_view target) {
  // The cut lengths 14 and 13 must match the two schemes: "mossvane-file:src/a.cpp" leaves
  // "src/a.cpp". A target that fits none of the three kinds gives a default LinkClick.
  if (target.starts_with(kFileLinkScheme)) return {LinkClick::Kind::File, std::string(target.substr(14))};
  if (target.starts_with(kMemLinkScheme)) return {LinkClick::Kind::Memory, std::string(target.substr(13))};
  if (is_openable_link_target(target)) return {LinkClick::Kind::External, std::string(target)};
  return {};
}

}  // namespace mossvane

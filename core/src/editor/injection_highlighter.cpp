#include "editor/injection_highlighter.hpp"

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>

#include "syntax/languages.hpp"
#include "syntax/shipped_queries.hpp"

namespace mossvane::editor {

struct InjectionHighlighter::Config {
  const TSLanguage* grammar = nullptr;
  SyntaxQuery highlights;
  std::optional<SyntaxQuery> injections;
  // Per capture of the highlights query: its recognised name, or -1.
  std::vector<int> highlight_of_capture;
  std::optional<std::uint32_t> language_capture;
  std::optional<std::uint32_t> content_capture;
};

namespace {

// Documents rarely nest injections more than three or four deep; the cap
// only stops a grammar that would inject into itself without end.
constexpr std::size_t kMaxInjectionDepth = 32;

using Ranges = std::vector<TSRange>;

struct Layer {
  const InjectionHighlighter::Config* config = nullptr;
  Ranges ranges;  // empty: the whole text
  std::size_t depth = 0;
};

std::vector<std::string_view> split_dots(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

TSRange whole_range() {
  return TSRange{
      TSPoint{0, 0},
      TSPoint{std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()}, 0,
      std::numeric_limits<std::uint32_t>::max()};
}

TSRange node_range(TSNode node) {
  return TSRange{ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node),
                 ts_node_end_byte(node)};
}

// The parts of `nodes` (without their named children unless
// `include_children`) that lie inside the host layer's ranges, sorted and
// disjoint. Anonymous children are the content's own tokens (a code fence's
// brackets and operators): cutting them out would leave the injected
// grammar a text with holes.
Ranges intersect_ranges(const Ranges& host, const std::vector<TSNode>& nodes, bool include_children) {
  Ranges pieces;
  for (TSNode node : nodes) {
    TSRange rest = node_range(node);
    if (!include_children) {
      std::uint32_t count = ts_node_named_child_count(node);
      for (std::uint32_t i = 0; i < count; ++i) {
        TSRange child = node_range(ts_node_named_child(node, i));
        if (child.start_byte > rest.start_byte) {
          pieces.push_back(TSRange{rest.start_point, child.start_point, rest.start_byte, child.start_byte});
        }
        if (child.end_byte > rest.start_byte) {
          rest.start_byte = child.end_byte;
          rest.start_point = child.end_point;
        }
      }
    }
    if (rest.end_byte > rest.start_byte) pieces.push_back(rest);
  }
  std::sort(pieces.begin(), pieces.end(),
            [](const TSRange& a, const TSRange& b) { return a.start_byte < b.start_byte; });
  const Ranges& hosts = host.empty() ? Ranges{whole_range()} : host;
  Ranges out;
  for (const TSRange& piece : pieces) {
    for (const TSRange& h : hosts) {
      if (h.end_byte <= piece.start_byte) continue;
      if (h.start_byte >= piece.end_byte) break;
      TSRange cut = piece;
      if (h.start_byte > cut.start_byte) {
        cut.start_byte = h.start_byte;
        cut.start_point = h.start_point;
      }
      if (h.end_byte < cut.end_byte) {
        cut.end_byte = h.end_byte;
        cut.end_point = h.end_point;
      }
      if (cut.end_byte <= cut.start_byte) continue;
      // Overlapping node pieces (a combined injection's nodes never overlap,
      // but be safe) are merged so the runtime accepts the list.
      if (!out.empty() && out.back().end_byte > cut.start_byte) {
        if (cut.end_byte > out.back().end_byte) {
          out.back().end_byte = cut.end_byte;
          out.back().end_point = cut.end_point;
        }
        continue;
      }
      out.push_back(cut);
    }
  }
  return out;
}

std::string_view node_text(TSNode node, std::string_view text) {
  std::uint32_t start =
      std::min<std::uint32_t>(ts_node_start_byte(node), static_cast<std::uint32_t>(text.size()));
  std::uint32_t end =
      std::min<std::uint32_t>(ts_node_end_byte(node), static_cast<std::uint32_t>(text.size()));
  return text.substr(start, end > start ? end - start : 0);
}

struct Paint {
  std::uint32_t start;
  std::uint32_t end;
  int highlight;
  std::size_t order;
};

// One layer's captures between the bytes `from` and `to`, in painting
// order. For one node only the first capture (in query order) counts; among
// nested captures the inner one comes later and wins. None when `stop` cut
// it short.
std::optional<std::vector<Paint>> collect_paints(const InjectionHighlighter::Config& config,
                                                 const TSTree* tree, std::string_view text,
                                                 std::uint32_t from, std::uint32_t to,
                                                 const std::stop_token& stop) {
  TsQueryCursorPtr cursor(ts_query_cursor_new());
  ts_query_cursor_set_byte_range(cursor.get(), from, to);
  ts_query_cursor_exec(cursor.get(), config.highlights.raw(), ts_tree_root_node(tree));
  std::vector<Paint> paints;
  TSQueryMatch match;
  std::uint32_t capture_index = 0;
  std::optional<TSNode> last_node;
  while (ts_query_cursor_next_capture(cursor.get(), &match, &capture_index)) {
    if (stop.stop_requested()) return std::nullopt;
    if (!config.highlights.predicates_hold(match, text)) {
      ts_query_cursor_remove_match(cursor.get(), match.id);
      continue;
    }
    const TSQueryCapture& capture = match.captures[capture_index];
    if (last_node && ts_node_eq(*last_node, capture.node)) continue;
    last_node = capture.node;
    int highlight =
        capture.index < config.highlight_of_capture.size() ? config.highlight_of_capture[capture.index] : -1;
    if (highlight < 0) continue;
    paints.push_back(
        Paint{ts_node_start_byte(capture.node), ts_node_end_byte(capture.node), highlight, paints.size()});
  }
  std::stable_sort(paints.begin(), paints.end(), [](const Paint& a, const Paint& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  return paints;
}

// Paints `paints` into `slots`, clipped to the layer's ranges. `slots`
// covers the bytes [base, base + slots.size()).
void apply_paints(const std::vector<Paint>& paints, const Ranges& ranges, std::vector<std::int16_t>& slots,
                  std::uint32_t base) {
  const std::uint32_t window_end = base + static_cast<std::uint32_t>(slots.size());
  const Ranges& clip = ranges.empty() ? Ranges{whole_range()} : ranges;
  for (const Paint& paint : paints) {
    if (paint.end <= base || paint.start >= window_end) continue;
    auto first = std::lower_bound(clip.begin(), clip.end(), paint.start,
                                  [](const TSRange& r, std::uint32_t at) { return r.end_byte <= at; });
    for (auto it = first; it != clip.end() && it->start_byte < paint.end; ++it) {
      std::uint32_t from = std::max({paint.start, it->start_byte, base});
      std::uint32_t to = std::min({paint.end, it->end_byte, window_end});
      for (std::uint32_t i = from; i < to; ++i) slots[i - base] = static_cast<std::int16_t>(paint.highlight);
    }
  }
}

bool meets(const Ranges& ranges, std::uint32_t begin, std::uint32_t end) {
  if (ranges.empty()) return true;
  for (const TSRange& r : ranges) {
    if (r.start_byte >= end) return false;
    if (r.end_byte > begin) return true;
  }
  return false;
}

struct InjectionSite {
  std::string language;
  std::vector<TSNode> nodes;
  bool include_children = false;
};

// The layers the injections query of a layer asks for. Combined injections
// gather every match of one pattern and language into one layer.
// With a byte window, only matches meeting it are looked at, and
// `saw_combined` tells whether one of them was a combined injection (whose
// layer gathers matches from outside the window too).
// A layer parsed in pieces (trees over consecutive parts of the text, in
// order) gives the sites of all its pieces, a combined injection gathering
// matches from every piece.
std::vector<InjectionSite> find_injections(const InjectionHighlighter::Config& config,
                                           const std::vector<const TSTree*>& trees, std::string_view text,
                                           std::optional<std::pair<std::uint32_t, std::uint32_t>> window = {},
                                           bool* saw_combined = nullptr) {
  std::vector<InjectionSite> sites;
  if (!config.injections) return sites;
  const SyntaxQuery& query = *config.injections;
  std::map<std::pair<std::uint32_t, std::string>, std::size_t> combined;
  TsQueryCursorPtr cursor(ts_query_cursor_new());
  if (window) ts_query_cursor_set_byte_range(cursor.get(), window->first, window->second);
  for (const TSTree* tree : trees) {
    ts_query_cursor_exec(cursor.get(), query.raw(), ts_tree_root_node(tree));
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor.get(), &match)) {
      if (!query.predicates_hold(match, text)) continue;
      std::optional<std::string> language;
      std::optional<TSNode> content;
      for (std::uint16_t i = 0; i < match.capture_count; ++i) {
        const TSQueryCapture& capture = match.captures[i];
        if (config.language_capture && capture.index == *config.language_capture) {
          language = std::string(node_text(capture.node, text));
        } else if (config.content_capture && capture.index == *config.content_capture) {
          content = capture.node;
        }
      }
      bool include_children = false;
      bool is_combined = false;
      for (const QueryProperty& property : query.pattern_properties(match.pattern_index)) {
        if (property.key == "injection.language" && !language && property.value) language = *property.value;
        if (property.key == "injection.include-children") include_children = true;
        if (property.key == "injection.combined") is_combined = true;
      }
      if (!language || !content) continue;
      if (is_combined && saw_combined) *saw_combined = true;
      if (is_combined) {
        auto key = std::make_pair(match.pattern_index, *language);
        auto found = combined.find(key);
        if (found == combined.end()) {
          combined.emplace(key, sites.size());
          sites.push_back(InjectionSite{*language, {*content}, include_children});
        } else {
          sites[found->second].nodes.push_back(*content);
        }
      } else {
        sites.push_back(InjectionSite{*language, {*content}, include_children});
      }
    }
  }
  return sites;
}

}  // namespace

// What one instance keeps of its last text: the root layer's tree and
// injection sites, the injected layers' trees, and the lines coloured so
// far.
struct InjectionHighlighter::ParseState {
  TsParserPtr parser{ts_parser_new()};
  std::optional<std::string> language;
  std::string text;
  // The buffer of the text before last, filled with the next text: a fresh
  // string of a large file each keystroke costs its pages anew.
  std::string spare;
  // The root layer's trees: one over the whole text, or for a long Markdown
  // document one per piece, the pieces covering the text in order. Each
  // piece starts at an ATX heading at the start of a line after an empty
  // line, where nothing the piece before it holds is still open, so the
  // block grammar parses the piece alone as it parses it within the whole.
  struct Piece {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    TsTreePtr tree;
  };
  std::vector<Piece> pieces;
  // The root's injection sites over the whole text, found only when a
  // combined injection meets the lines asked for.
  std::optional<std::vector<InjectionSite>> root_sites;
  std::vector<std::size_t> starts;  // line start bytes
  std::size_t line_count = 0;
  std::vector<std::vector<HighlightSpan>> lines;
  std::vector<char> coloured;
  // Injected layers by their grammar and ranges; a tree stays valid while
  // the text up to its last range's end is unchanged.
  // With its tree, a layer keeps its captures over all its ranges once they
  // were looked for: a layer the edit did not reach paints as it did.
  struct KeptLayer {
    TsTreePtr tree;
    std::optional<std::vector<Paint>> paints;
  };
  std::map<std::pair<const Config*, std::vector<std::pair<std::uint32_t, std::uint32_t>>>, KeptLayer> layers;

  void forget_text() {
    text.clear();
    pieces.clear();
    root_sites.reset();
    layers.clear();
  }
};

std::optional<std::size_t> recognised_highlight_for(std::string_view capture_name) {
  std::vector<std::string_view> parts = split_dots(capture_name);
  std::optional<std::size_t> best;
  std::size_t best_parts = 0;
  for (std::size_t i = 0; i < kRecognisedHighlightCount; ++i) {
    std::vector<std::string_view> wanted = split_dots(kRecognisedHighlightNames[i]);
    bool fits = std::all_of(wanted.begin(), wanted.end(), [&](std::string_view part) {
      return std::find(parts.begin(), parts.end(), part) != parts.end();
    });
    if (fits && wanted.size() > best_parts) {
      best = i;
      best_parts = wanted.size();
    }
  }
  return best;
}

namespace {

// Pieces of about this size keep a keystroke's reparse short without
// cutting a document into more trees than an edit's move can cheaply carry.
constexpr std::uint32_t kDefaultMarkdownPieceBytes = 4096;

}  // namespace

InjectionHighlighter::InjectionHighlighter()
    : palette_(highlight_palette(true)), piece_bytes_(kDefaultMarkdownPieceBytes) {}
InjectionHighlighter::InjectionHighlighter(InjectionHighlighter&&) noexcept = default;
InjectionHighlighter& InjectionHighlighter::operator=(InjectionHighlighter&&) noexcept = default;
InjectionHighlighter::~InjectionHighlighter() = default;

void InjectionHighlighter::add_highlight_language(std::string_view name, const TSLanguage* grammar,
                                                  std::string_view highlights, std::string_view injections) {
  auto compiled = SyntaxQuery::compile(grammar, highlights);
  if (!compiled.has_value()) return;
  auto config =
      std::make_shared<Config>(Config{grammar, std::move(compiled.value()), std::nullopt, {}, {}, {}});
  if (!injections.empty()) {
    auto injection_query = SyntaxQuery::compile(grammar, injections);
    if (!injection_query.has_value()) return;
    config->language_capture = injection_query.value().capture_id("injection.language");
    config->content_capture = injection_query.value().capture_id("injection.content");
    config->injections = std::move(injection_query.value());
  }
  for (std::uint32_t i = 0; i < config->highlights.capture_count(); ++i) {
    auto recognised = recognised_highlight_for(config->highlights.capture_name(i));
    config->highlight_of_capture.push_back(recognised ? static_cast<int>(*recognised) : -1);
  }
  configs_[std::string(name)] = std::move(config);
}

bool InjectionHighlighter::has_highlight_language(std::string_view name) const {
  auto canonical = language_for_name(name);
  return canonical && configs_.count(*canonical) > 0;
}

void InjectionHighlighter::select_highlight_language(std::string_view name) {
  auto canonical = language_for_name(name);
  if (canonical && configs_.count(*canonical) > 0) {
    selected_ = std::string(*canonical);
  } else {
    selected_.reset();
  }
  dirty_ = true;
}

std::optional<std::string> InjectionHighlighter::selected_language() const { return selected_; }

void InjectionHighlighter::set_markdown_piece_bytes(std::uint32_t bytes) {
  if (bytes == piece_bytes_) return;
  piece_bytes_ = bytes;
  parse_.reset();
  dirty_ = true;
}

void InjectionHighlighter::set_highlight_dark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  palette_ = highlight_palette(dark);
  dirty_ = true;
}

namespace {

constexpr std::size_t kMaxKeptLayers = 4096;
// Injected layers up to this size keep their captures across edits.
constexpr std::uint32_t kMaxKeptPaintBytes = 16 * 1024;

std::vector<std::pair<std::uint32_t, std::uint32_t>> range_key(const Ranges& ranges) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> key;
  key.reserve(ranges.size());
  for (const TSRange& r : ranges) key.emplace_back(r.start_byte, r.end_byte);
  return key;
}

}  // namespace

void InjectionHighlighter::keep_layers_across(ParseState& p, const TextEdit& edit, std::string_view next) {
  if (edit.start_byte == edit.old_end_byte && edit.start_byte == edit.new_end_byte) return;
  const auto shift =
      static_cast<std::int64_t>(edit.new_end_byte) - static_cast<std::int64_t>(edit.old_end_byte);
  std::optional<TSInputEdit> moved;
  decltype(p.layers) kept;
  while (!p.layers.empty()) {
    auto entry = p.layers.extract(p.layers.begin());
    auto& ranges = entry.key().second;
    if (ranges.empty()) continue;
    if (ranges.back().second < edit.start_byte) {
      kept.insert(std::move(entry));
      continue;
    }
    if (ranges.front().first < edit.old_end_byte) continue;
    if (!moved) {
      const TextPoint start = byte_to_point(p.text, edit.start_byte);
      const TextPoint old_end = byte_to_point(p.text, edit.old_end_byte);
      const TextPoint new_end = byte_to_point(next, edit.new_end_byte);
      moved = TSInputEdit{edit.start_byte,
                          edit.old_end_byte,
                          edit.new_end_byte,
                          TSPoint{start.row, start.column},
                          TSPoint{old_end.row, old_end.column},
                          TSPoint{new_end.row, new_end.column}};
    }
    for (auto& [from, to] : ranges) {
      from = static_cast<std::uint32_t>(from + shift);
      to = static_cast<std::uint32_t>(to + shift);
    }
    ts_tree_edit(entry.mapped().tree.get(), &*moved);
    if (entry.mapped().paints) {
      for (Paint& paint : *entry.mapped().paints) {
        paint.start = static_cast<std::uint32_t>(paint.start + shift);
        paint.end = static_cast<std::uint32_t>(paint.end + shift);
      }
    }
    kept.insert(std::move(entry));
  }
  p.layers = std::move(kept);
}

InjectionHighlighter::InjectionHighlighter(const InjectionHighlighter& other)
    : configs_(other.configs_),
      palette_(other.palette_),
      selected_(other.selected_),
      dark_(other.dark_),
      piece_bytes_(other.piece_bytes_) {}

InjectionHighlighter& InjectionHighlighter::operator=(const InjectionHighlighter& other) {
  if (this != &other) {
    configs_ = other.configs_;
    palette_ = other.palette_;
    selected_ = other.selected_;
    dark_ = other.dark_;
    piece_bytes_ = other.piece_bytes_;
    dirty_ = true;
    parse_.reset();
  }
  return *this;
}

std::vector<std::vector<HighlightSpan>> InjectionHighlighter::highlight_lines_injected(const Rope& text,
                                                                                       std::size_t first_line,
                                                                                       std::size_t end_line,
                                                                                       std::stop_token stop) {
  if (dirty_ && !refresh(text, stop)) return {};
  ParseState& p = *parse_;
  const std::size_t end = std::min(end_line, p.lines.size());
  if (first_line >= end) return {};
  std::size_t missing_first = end;
  std::size_t missing_end = first_line;
  for (std::size_t line = first_line; line < end; ++line) {
    if (p.coloured[line]) continue;
    missing_first = std::min(missing_first, line);
    missing_end = line + 1;
  }
  if (missing_first < missing_end && !colour_lines(missing_first, missing_end, stop)) {
    dirty_ = true;
    return {};
  }
  std::vector<std::vector<HighlightSpan>> out;
  out.reserve(end - first_line);
  for (std::size_t line = first_line; line < end; ++line) out.push_back(p.lines[line]);
  return out;
}

bool InjectionHighlighter::refresh(const Rope& rope, std::stop_token stop) {
  if (!parse_) parse_ = std::make_unique<ParseState>();
  ParseState& p = *parse_;
  const std::size_t line_count = rope.len_lines();
  p.line_count = line_count;
  p.lines.assign(line_count, {});
  p.coloured.assign(line_count, 0);
  const Config* config = nullptr;
  if (selected_) {
    auto found = configs_.find(*selected_);
    if (found != configs_.end()) config = found->second.get();
  }
  std::string next = std::move(p.spare);
  next.clear();
  next.reserve(rope.len_bytes());
  rope.for_each_chunk([&](std::string_view chunk) {
    next.append(chunk);
    return true;
  });
  if (!config || next.size() >= std::numeric_limits<std::uint32_t>::max()) {
    // Nothing to colour: every line stays plain.
    p.forget_text();
    p.language.reset();
    std::fill(p.coloured.begin(), p.coloured.end(), 1);
    dirty_ = false;
    return true;
  }
  if (p.language != selected_) {
    p.forget_text();
    p.language = selected_;
  }
  // Injected layers that end before the change are kept as they are, and
  // those that start at or after its old end are kept moved by it (their
  // text is the same, a few bytes on); only the ones the change reaches
  // are parsed again.
  std::optional<TextEdit> edit;
  if (!p.pieces.empty()) {
    edit = text_edit_between(p.text, next);
    keep_layers_across(p, *edit, next);
  } else {
    p.layers.clear();
  }
  if (p.layers.size() > kMaxKeptLayers) p.layers.clear();
  p.root_sites.reset();
  ts_parser_set_included_ranges(p.parser.get(), nullptr, 0);
  if (!ts_parser_set_language(p.parser.get(), config->grammar)) {
    p.forget_text();
    std::fill(p.coloured.begin(), p.coloured.end(), 1);
    dirty_ = false;
    return true;
  }
  p.starts =
      edit && !p.starts.empty() ? moved_line_start_bytes(p.starts, *edit, next) : line_start_bytes(next);
  const bool in_pieces = piece_bytes_ > 0 && selected_ == "markdown";
  bool parsed = false;
  if (in_pieces) {
    parsed = reparse_pieces(p, next, edit, stop);
    if (stop.stop_requested()) {
      p.forget_text();
      dirty_ = true;
      return false;
    }
    p.spare = std::move(p.text);
    p.text = std::move(next);
  } else {
    TsTreePtr previous = p.pieces.size() == 1 ? std::move(p.pieces.front().tree) : nullptr;
    p.pieces.clear();
    Reparsed reparsed =
        reparse_incremental(p.parser.get(), std::move(previous), p.text, std::move(next), stop);
    if (stop.stop_requested()) {
      p.forget_text();
      dirty_ = true;
      return false;
    }
    p.spare = std::move(p.text);
    p.text = std::move(reparsed.text);
    if (reparsed.tree) {
      p.pieces.push_back(
          ParseState::Piece{0, static_cast<std::uint32_t>(p.text.size()), std::move(reparsed.tree)});
      parsed = true;
    }
  }
  // A failed parse leaves the text plain.
  if (!parsed) {
    p.pieces.clear();
    std::fill(p.coloured.begin(), p.coloured.end(), 1);
  }
  dirty_ = false;
  return true;
}

namespace {

// Whether `at` starts an ATX heading ("#" to "######", then a blank or the
// line's end) after an empty line: where a piece may begin.
bool heading_after_empty_line(std::string_view text, std::size_t at) {
  if (at < 2 || at >= text.size() || text[at - 1] != '\n' || text[at - 2] != '\n') return false;
  std::size_t hashes = 0;
  while (at + hashes < text.size() && text[at + hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6) return false;
  if (at + hashes == text.size()) return true;
  const char after = text[at + hashes];
  return after == ' ' || after == '\t' || after == '\n' || after == '\r';
}

// The first place at or after `from` where a piece may begin; the text's
// size when there is none.
std::uint32_t next_piece_start(std::string_view text, std::size_t from) {
  std::size_t at = from < 2 ? 0 : from - 2;
  while (true) {
    at = text.find("\n\n#", at);
    if (at == std::string_view::npos) return static_cast<std::uint32_t>(text.size());
    if (at + 2 >= from && heading_after_empty_line(text, at + 2)) return static_cast<std::uint32_t>(at + 2);
    ++at;
  }
}

// Whether a piece may begin at `at`, given the tree of the piece from
// `from` ending there: the empty line before it lies in no block (only in
// sections, which a heading closes by level alone), so no fence, HTML block,
// list, quote or code block runs on into the heading's line, and the
// heading starts afresh.
bool piece_may_begin(const TSTree* before, std::uint32_t from, std::string_view text, std::uint32_t at) {
  if (!heading_after_empty_line(text, at)) return false;
  const TSNode root = ts_tree_root_node(before);
  if (ts_node_has_error(root) || ts_node_end_byte(root) > at) return false;
  // Front matter opened at the top runs to its closing line however far on:
  // the first piece ends only after front matter its own parse closed.
  const std::string_view opening = text.substr(0, 3);
  if (from == 0 && (opening == "---" || opening == "+++")) {
    const TSNode first = ts_node_named_child(root, 0);
    const std::string_view type = ts_node_is_null(first) ? std::string_view{} : ts_node_type(first);
    if (type != "minus_metadata" && type != "plus_metadata") return false;
  }
  const TSNode holder = ts_node_descendant_for_byte_range(root, at - 1, at);
  const std::string_view type = ts_node_type(holder);
  return type == "section" || type == "document";
}

// Whether `tree` was parsed for exactly the bytes [from, to).
bool covers_exactly(const TSTree* tree, std::uint32_t from, std::uint32_t to) {
  std::uint32_t count = 0;
  TSRange* ranges = ts_tree_included_ranges(tree, &count);
  const bool same = count == 1 && ranges[0].start_byte == from && ranges[0].end_byte == to;
  std::free(ranges);
  return same;
}

}  // namespace

bool InjectionHighlighter::reparse_pieces(ParseState& p, std::string_view next,
                                          const std::optional<TextEdit>& edit, std::stop_token stop) const {
  using Piece = ParseState::Piece;
  if (edit && edit->start_byte == edit->old_end_byte && edit->start_byte == edit->new_end_byte) {
    return !p.pieces.empty();
  }
  std::vector<Piece> old = std::move(p.pieces);
  p.pieces.clear();
  // The pieces wholly before the change stay; the one it starts in is
  // parsed again from its tree (with the one before when the change touches
  // its heading line, which may no longer begin a piece); those from its old
  // end on are kept, moved, once a new piece ends where one of them begins.
  std::uint32_t cur = 0;
  TsTreePtr hint;
  std::size_t tail = old.size();
  if (edit && !old.empty()) {
    std::size_t i = static_cast<std::size_t>(
        std::upper_bound(old.begin(), old.end(), edit->start_byte,
                         [](std::uint32_t at, const Piece& piece) { return at < piece.start; }) -
        old.begin());
    i = i > 0 ? i - 1 : 0;
    if (i > 0) {
      const std::size_t line_end = p.text.find('\n', old[i].start);
      if (line_end == std::string::npos || edit->start_byte <= line_end) --i;
    }
    for (std::size_t k = 0; k < i; ++k) p.pieces.push_back(std::move(old[k]));
    cur = old[i].start;
    const TextPoint start = byte_to_point(p.text, edit->start_byte);
    const TextPoint old_end = byte_to_point(p.text, edit->old_end_byte);
    const TextPoint new_end = byte_to_point(next, edit->new_end_byte);
    const TSInputEdit moved{edit->start_byte,
                            edit->old_end_byte,
                            edit->new_end_byte,
                            TSPoint{start.row, start.column},
                            TSPoint{old_end.row, old_end.column},
                            TSPoint{new_end.row, new_end.column}};
    ts_tree_edit(old[i].tree.get(), &moved);
    hint = std::move(old[i].tree);
    const auto shift =
        static_cast<std::int64_t>(edit->new_end_byte) - static_cast<std::int64_t>(edit->old_end_byte);
    tail = i + 1;
    while (tail < old.size() && old[tail].start < edit->old_end_byte) ++tail;
    for (std::size_t k = tail; k < old.size(); ++k) {
      old[k].start = static_cast<std::uint32_t>(old[k].start + shift);
      old[k].end = static_cast<std::uint32_t>(old[k].end + shift);
      ts_tree_edit(old[k].tree.get(), &moved);
    }
  }
  const auto size = static_cast<std::uint32_t>(next.size());
  auto row = static_cast<std::uint32_t>(std::count(next.begin(), next.begin() + cur, '\n'));
  while (true) {
    while (tail < old.size() && old[tail].start <= cur) ++tail;
    const std::uint32_t tail_start = tail < old.size() ? old[tail].start : size;
    std::uint32_t end = tail_start - cur <= 2 * std::uint64_t{piece_bytes_}
                            ? tail_start
                            : std::min(tail_start, next_piece_start(next, cur + std::size_t{piece_bytes_}));
    std::uint32_t end_row = row;
    std::uint32_t counted = cur;
    TsTreePtr tree;
    while (true) {
      end_row += static_cast<std::uint32_t>(std::count(next.begin() + counted, next.begin() + end, '\n'));
      counted = end;
      const TSRange range{TSPoint{row, 0}, TSPoint{end_row, 0}, cur, end};
      if (!ts_parser_set_included_ranges(p.parser.get(), &range, 1)) return false;
      // The runtime reuses a tree only over the range it was parsed (and
      // moved) for: given one whose range grows, it can fail outright.
      if (hint && !covers_exactly(hint.get(), cur, end)) hint.reset();
      tree = parse_until_stopped(p.parser.get(), hint.get(), next, stop);
      if (!tree) return false;
      if (end >= size || piece_may_begin(tree.get(), cur, next, end)) break;
      // Something runs on into the heading: the piece takes in the next one.
      hint.reset();
      end = next_piece_start(next, end + std::size_t{1});
      while (tail < old.size() && old[tail].start < end) ++tail;
    }
    hint.reset();
    p.pieces.push_back(Piece{cur, end, std::move(tree)});
    if (end >= size) break;
    if (tail < old.size() && old[tail].start == end) {
      for (std::size_t k = tail; k < old.size(); ++k) p.pieces.push_back(std::move(old[k]));
      break;
    }
    cur = end;
    row = end_row;
  }
  ts_parser_set_included_ranges(p.parser.get(), nullptr, 0);
  return true;
}

bool InjectionHighlighter::colour_lines(std::size_t first, std::size_t end, std::stop_token stop) {
  ParseState& p = *parse_;
  const std::string& text = p.text;
  const auto config = configs_.find(*p.language);
  const std::uint32_t begin_byte =
      static_cast<std::uint32_t>(first < p.starts.size() ? p.starts[first] : text.size());
  const std::uint32_t end_byte =
      static_cast<std::uint32_t>(end < p.starts.size() ? p.starts[end] : text.size());
  std::vector<std::int16_t> slots(end_byte - begin_byte, -1);

  struct Pending {
    const Config* config;
    Ranges ranges;
    std::size_t depth;
    const TSTree* tree;
  };
  std::deque<Pending> pending;
  // The root layer's pieces that meet the lines; their captures lie within
  // them, so each paints its own bytes.
  std::vector<const TSTree*> root_trees;
  for (const ParseState::Piece& piece : p.pieces) {
    if (p.pieces.size() == 1 || (piece.start < end_byte && piece.end > begin_byte) ||
        (piece.start == piece.end && piece.start == begin_byte)) {
      root_trees.push_back(piece.tree.get());
    }
  }
  if (root_trees.empty() && !p.pieces.empty()) root_trees.push_back(p.pieces.back().tree.get());
  if (root_trees.empty()) return true;
  for (std::size_t k = 0; k + 1 < root_trees.size(); ++k) {
    auto paints = collect_paints(*config->second, root_trees[k], text, begin_byte, end_byte, stop);
    if (!paints) return false;
    apply_paints(*paints, {}, slots, begin_byte);
  }
  pending.push_back(Pending{config->second.get(), {}, 0, root_trees.back()});
  bool root = true;
  while (!pending.empty()) {
    Pending layer = std::move(pending.front());
    pending.pop_front();
    const TSTree* tree = layer.tree;
    if (!tree) {
      auto key = std::make_pair(layer.config, range_key(layer.ranges));
      auto kept = p.layers.find(key);
      if (kept == p.layers.end()) {
        if (!ts_parser_set_language(p.parser.get(), layer.config->grammar)) continue;
        if (!ts_parser_set_included_ranges(p.parser.get(), layer.ranges.data(),
                                           static_cast<std::uint32_t>(layer.ranges.size())))
          continue;
        TsTreePtr parsed = parse_until_stopped(p.parser.get(), nullptr, text, stop);
        if (stop.stop_requested()) return false;
        // A failed parse ends the pass; what was painted so far stays.
        if (!parsed) break;
        kept = p.layers.emplace(std::move(key), ParseState::KeptLayer{std::move(parsed), std::nullopt}).first;
      }
      ParseState::KeptLayer& kept_layer = kept->second;
      tree = kept_layer.tree.get();
      // A small layer's captures are looked for over all of it and kept; a
      // large one (a long code block) is looked at near the lines only.
      const std::uint32_t layer_begin = layer.ranges.front().start_byte;
      const std::uint32_t layer_end = layer.ranges.back().end_byte;
      if (kept_layer.paints) {
        apply_paints(*kept_layer.paints, layer.ranges, slots, begin_byte);
      } else if (layer_end - layer_begin <= kMaxKeptPaintBytes) {
        auto paints = collect_paints(*layer.config, tree, text, layer_begin, layer_end, stop);
        if (!paints) return false;
        kept_layer.paints = std::move(*paints);
        apply_paints(*kept_layer.paints, layer.ranges, slots, begin_byte);
      } else {
        auto paints = collect_paints(*layer.config, tree, text, begin_byte, end_byte, stop);
        if (!paints) return false;
        apply_paints(*paints, layer.ranges, slots, begin_byte);
      }
    } else {
      auto paints = collect_paints(*layer.config, tree, text, begin_byte, end_byte, stop);
      if (!paints) return false;
      apply_paints(*paints, layer.ranges, slots, begin_byte);
    }
    if (layer.depth + 1 < kMaxInjectionDepth) {
      // The root's sites are looked for near the lines only, unless a
      // combined injection meets them: then all of them, in the order a
      // whole-text pass finds them.
      bool saw_combined = false;
      std::vector<InjectionSite> found = root
                                             ? find_injections(*layer.config, root_trees, text,
                                                               std::pair(begin_byte, end_byte), &saw_combined)
                                             : find_injections(*layer.config, {tree}, text);
      if (root && saw_combined) {
        if (!p.root_sites) {
          std::vector<const TSTree*> all;
          for (const ParseState::Piece& piece : p.pieces) all.push_back(piece.tree.get());
          p.root_sites = find_injections(*layer.config, all, text);
        }
        found = *p.root_sites;
      }
      const std::vector<InjectionSite>& sites = found;
      for (const InjectionSite& site : sites) {
        // Sites wholly outside the lines are passed over before their
        // ranges are worked out.
        const bool near = std::any_of(site.nodes.begin(), site.nodes.end(), [&](TSNode node) {
          return ts_node_start_byte(node) < end_byte && ts_node_end_byte(node) > begin_byte;
        });
        if (!near) continue;
        auto canonical = language_for_name(site.language);
        if (!canonical) continue;
        auto injected = configs_.find(*canonical);
        if (injected == configs_.end()) continue;
        Ranges ranges = intersect_ranges(layer.ranges, site.nodes, site.include_children);
        if (ranges.empty() || !meets(ranges, begin_byte, end_byte)) continue;
        pending.push_back(Pending{injected->second.get(), std::move(ranges), layer.depth + 1, nullptr});
      }
    }
    root = false;
  }

  // Lines as the rope counts them; a line's bytes run to the next line's
  // start, so a span may cover its terminator.
  for (std::size_t line = first; line < end; ++line) {
    if (stop.stop_requested()) return false;
    const std::size_t line_begin = line < p.starts.size() ? p.starts[line] : text.size();
    const std::size_t line_end = line + 1 < p.starts.size() ? p.starts[line + 1] : text.size();
    std::vector<HighlightSpan>& spans = p.lines[line];
    spans.clear();
    std::uint32_t chars = 0;
    std::size_t i = line_begin;
    while (i < line_end) {
      const std::int16_t highlight = slots[i - begin_byte];
      const std::uint32_t start = chars;
      while (i < line_end && slots[i - begin_byte] == highlight) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
        ++i;
      }
      if (highlight >= 0 && static_cast<std::size_t>(highlight) < palette_.size()) {
        spans.push_back(HighlightSpan{start, chars, palette_[static_cast<std::size_t>(highlight)]});
      }
    }
    p.coloured[line] = 1;
  }
  return true;
}

InjectionHighlighter new_injection_highlighter() {
  // Compiling the sixteen languages' queries takes a good part of a second;
  // each editor view's thread makes a highlighter, so they share one set.
  static const InjectionHighlighter prototype = [] {
    InjectionHighlighter highlighter;
    static constexpr std::string_view kOrder[] = {
        "rust", "javascript", "typescript", "tsx", "json", "python", "toml",     "yaml",
        "html", "css",        "go",         "c",   "cpp",  "bash",   "markdown", "markdown_inline"};
    for (std::string_view name : kOrder) {
      highlighter.add_highlight_language(name, language_by_name(name), grammar_highlights_query(name),
                                         grammar_injections_query(name));
    }
    return highlighter;
  }();
  return prototype;
}

}  // namespace mossvane::editor

#include "editor/highlight_service.hpp"

#include <tree_sitter/api.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <span>

#include "base/log.hpp"
#include "base/thread_name.hpp"
#include "editor/injection_highlighter.hpp"
#include "grammar_definition/grammar_definition.hpp"

namespace mossvane::editor {
namespace {

namespace gd = grammar_definition;

// Checkpoints of the grammar-definition highlighter are kept this far apart.
constexpr std::size_t kCheckpointSpacing = 100;

// A piece of more than this many times the usual top-level nodes (a
// document parsed afresh, or a piece grown by merging) is cut.
constexpr std::size_t kPieceGrowthMost = 8;

// A top-level node of a piece, in bytes of the whole document.
struct TopNode {
  TSSymbol symbol = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool error = false;
  bool named = false;
  friend bool operator==(const TopNode&, const TopNode&) = default;
};

TopNode top_node(TSNode node, std::size_t offset) {
  return TopNode{ts_node_symbol(node), offset + ts_node_start_byte(node), offset + ts_node_end_byte(node),
                 ts_node_has_error(node) || ts_node_is_missing(node), ts_node_is_named(node)};
}

std::vector<TopNode> top_nodes(const TSTree* tree, std::size_t offset) {
  std::vector<TopNode> nodes;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      nodes.push_back(top_node(ts_tree_cursor_current_node(&cursor), offset));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return nodes;
}

std::optional<TopNode> edge_node(const TSTree* tree, std::size_t offset, bool last) {
  const TSNode root = ts_tree_root_node(tree);
  const std::uint32_t count = ts_node_child_count(root);
  if (count == 0) return std::nullopt;
  return top_node(ts_node_child(root, last ? count - 1 : 0), offset);
}

struct ElementRow {
  std::string_view element;
  std::string_view capture;  // the capture name whose colour it takes
};

// Source-highlight's element names in the capture names of the colour table.
constexpr ElementRow kElementCaptures[] = {
    {"keyword", "keyword"},
    {"preproc", "keyword"},
    {"type", "type"},
    {"usertype", "type"},
    {"classname", "type"},
    {"string", "string"},
    {"value", "string"},
    {"regexp", "string.special"},
    {"specialchar", "escape"},
    {"comment", "comment"},
    {"todo", "comment"},
    {"number", "number"},
    {"function", "function"},
    {"predef_func", "function.builtin"},
    {"predef_var", "variable.builtin"},
    {"label", "label"},
    {"variable", "property"},
    {"property", "property"},
    {"attribute", "attribute"},
    {"argument", "variable.parameter"},
    {"url", "text.uri"},
    {"selector", "tag"},
    {"name", "tag"},
    {"section", "text.title"},
};

// The per-line highlight state a checkpoint keeps beside the parse state:
// the library colours each piece by its element alone, so the theme is all
// that carries from one line to the next.
struct GrammarHighlightState {
  std::string_view theme;
};

struct SyntaxCheckpoint {
  std::size_t line = 0;
  gd::ParseState parse;
  GrammarHighlightState highlight;
};

std::uint32_t packed(const HighlightColor& color) {
  return (static_cast<std::uint32_t>(color.r) << 24) | (static_cast<std::uint32_t>(color.g) << 16) |
         (static_cast<std::uint32_t>(color.b) << 8) | color.a;
}

HighlightColor unpacked(std::uint32_t value) {
  return HighlightColor{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

bool is_char_start(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

HighlightColor grammar_definition_color(std::string_view theme, std::string_view element) {
  const bool dark = theme != kLightGrammarTheme;
  for (const ElementRow& row : kElementCaptures) {
    if (row.element == element) {
      if (auto color = capture_color(row.capture, dark)) return *color;
    }
  }
  return rgb(dark ? 0xD4D4D4 : 0x3C3C3C);
}

struct HighlightServiceState::Impl {
  explicit Impl(std::size_t piece_nodes) : piece_nodes(piece_nodes) {}

  const std::size_t piece_nodes;
  Rope text;
  std::uint64_t version = 0;
  std::string language;
  HighlightMode mode = HighlightMode::GrammarDefinition;
  bool dark = true;
  std::string_view theme = kDarkGrammarTheme;

  // TreeQuery
  TsParserPtr parser;
  std::optional<SyntaxQuery> query;
  std::vector<std::optional<HighlightColor>> capture_colors;
  // The document's pieces, in order, covering `tree_text` from its first
  // byte to its last. Each piece's tree is its text parsed on its own, and
  // gives the nodes a parse of the whole text gives over that stretch:
  // pieces are cut only between top-level nodes that parse the same alone,
  // and a piece is reparsed alone only while the top-level nodes at its two
  // ends stand unchanged (outside the document's first and last piece),
  // for the parse before and after a piece is decided by those nodes. An
  // edit that reaches them merges the piece with its neighbours until this
  // holds again, at worst into one piece of the whole document.
  //
  // A parse afresh gives one piece of the whole document; pieces are cut
  // from it, and from pieces grown long by merging, a stretch at a time
  // while the thread has nothing else to do.
  struct TreePiece {
    std::size_t start = 0;
    std::size_t size = 0;
    TsTreePtr tree;
    // Tried and found to have no parts that stand alone.
    bool settled = false;
  };
  std::vector<TreePiece> pieces;
  // The piece being cut: its top-level nodes, those placed in the pieces
  // cut so far, and the end of the stretch to try next. Dropped with any
  // change of the text.
  struct PendingCut {
    std::size_t piece = 0;
    TSSymbol root_symbol = 0;
    std::vector<TopNode> nodes;
    std::size_t first = 0;
    std::size_t cut = 0;
    std::vector<TreePiece> out;
  };
  std::optional<PendingCut> pending_cut;
  std::string tree_text;
  // The buffer of the text before last, kept for the next text: a fresh
  // string of a large file each keystroke costs its pages anew.
  std::string spare_text;
  bool tree_stale = true;
  // Buffers of one request, kept between requests.
  TsQueryCursorPtr cursor{ts_query_cursor_new()};
  std::vector<std::uint32_t> slots;
  struct Record {
    std::size_t start;
    std::size_t end;
    std::uint32_t color;
  };
  std::vector<Record> records;

  // Injected
  InjectionHighlighter injected = new_injection_highlighter();

  // GrammarDefinition
  gd::GrammarDefinitionSyntax syntax{gd::kPlainTextSyntax};
  std::vector<SyntaxCheckpoint> checkpoints;

  void color_captures() {
    capture_colors.clear();
    if (!query) return;
    for (std::uint32_t i = 0; i < query->capture_count(); ++i) {
      capture_colors.push_back(capture_color_with_fallback(query->capture_name(i), dark));
    }
  }

  void choose_mode() {
    if (auto language_query = highlight_query_for_language(language)) {
      mode = HighlightMode::TreeQuery;
      pieces.clear();
      pending_cut.reset();
      tree_text.clear();
      query.reset();
      capture_colors.clear();
      parser.reset(ts_parser_new());
      if (!ts_parser_set_language(parser.get(), language_query->grammar)) parser.reset();
      auto compiled = SyntaxQuery::compile(language_query->grammar, language_query->query);
      if (compiled.has_value()) query = std::move(compiled.value());
      color_captures();
      return;
    }
    if (injected.has_highlight_language(language)) {
      injected.select_highlight_language(language);
      mode = HighlightMode::Injected;
      return;
    }
    mode = HighlightMode::GrammarDefinition;
    std::string name = gd::find_syntax(language);
    if (name != syntax.name()) {
      syntax = gd::GrammarDefinitionSyntax(name);
      checkpoints.clear();
    }
  }

  // `piece_text` parsed on its own; null when the parse gives nothing or `stop`
  // cut it short.
  TsTreePtr parse_alone(std::string_view piece_text, const std::stop_token& stop) {
    return parse_until_stopped(parser.get(), nullptr, piece_text, stop);
  }

  // Whether the piece is long enough to be cut, and not already found to
  // have no parts that stand alone.
  bool wants_cut(const TreePiece& piece) const {
    if (piece_nodes == 0 || piece.settled || !piece.tree) return false;
    return ts_node_child_count(ts_tree_root_node(piece.tree.get())) > kPieceGrowthMost * piece_nodes;
  }

  // The node that begins the piece after one begun at node `from`, in a
  // cut of `nodes`: `piece_nodes` on, where the nodes either side are sound
  // syntax (named, without errors), or the end.
  std::size_t cut_after(const std::vector<TopNode>& nodes, std::size_t from) const {
    const std::size_t n = nodes.size();
    std::size_t cut = from + piece_nodes;
    if (cut + piece_nodes > n) return n;
    // Error recovery leaves loose tokens beside its errors.
    auto sound = [](const TopNode& node) { return node.named && !node.error; };
    while (cut < n && !(sound(nodes[cut - 1]) && sound(nodes[cut]))) ++cut;
    return cut;
  }

  // One step of cutting a long piece: one stretch of it parsed alone, kept
  // when it gives the same top-level nodes as the whole piece. A stretch
  // that does not is tried again with as many nodes again; when the rest
  // of the piece does not stand alone, the piece stays whole. False when
  // nothing is left to do or `stop` cut the step short.
  bool cut_step(const std::stop_token& stop) {
    if (mode != HighlightMode::TreeQuery || tree_stale || !parser) return false;
    if (!pending_cut) {
      auto it = std::find_if(pieces.begin(), pieces.end(), [&](const TreePiece& p) { return wants_cut(p); });
      if (it == pieces.end()) return false;
      const TSNode root = ts_tree_root_node(it->tree.get());
      // A parse that could not make a sound root of the whole has no parts
      // that stand alone.
      if (ts_node_is_error(root)) {
        it->settled = true;
        return true;
      }
      PendingCut cut;
      cut.piece = static_cast<std::size_t>(it - pieces.begin());
      cut.root_symbol = ts_node_symbol(root);
      cut.nodes = top_nodes(it->tree.get(), it->start);
      cut.cut = cut_after(cut.nodes, 0);
      pending_cut = std::move(cut);
    }
    PendingCut& cut = *pending_cut;
    TreePiece& whole = pieces[cut.piece];
    const std::size_t n = cut.nodes.size();
    const std::size_t from = cut.first == 0 ? whole.start : cut.nodes[cut.first].start;
    const std::size_t to = cut.cut == n ? whole.start + whole.size : cut.nodes[cut.cut].start;
    if (cut.first == 0 && cut.cut == n) {
      whole.settled = true;
      pending_cut.reset();
      return true;
    }
    TsTreePtr piece = parse_alone(std::string_view(tree_text).substr(from, to - from), stop);
    if (stop.stop_requested()) {
      pending_cut.reset();
      return false;
    }
    if (piece && ts_node_symbol(ts_tree_root_node(piece.get())) == cut.root_symbol &&
        std::ranges::equal(top_nodes(piece.get(), from),
                           std::span(cut.nodes).subspan(cut.first, cut.cut - cut.first))) {
      cut.out.push_back(TreePiece{from, to - from, std::move(piece)});
      cut.first = cut.cut;
      if (cut.first == n) {
        const auto at = static_cast<std::ptrdiff_t>(cut.piece);
        std::vector<TreePiece> out = std::move(cut.out);
        pending_cut.reset();
        pieces.erase(pieces.begin() + at);
        pieces.insert(pieces.begin() + at, std::make_move_iterator(out.begin()),
                      std::make_move_iterator(out.end()));
        return true;
      }
      cut.cut = cut_after(cut.nodes, cut.first);
      return true;
    }
    if (cut.cut == n) {
      whole.settled = true;
      pending_cut.reset();
      return true;
    }
    cut.cut = cut_after(cut.nodes, cut.first + 2 * (cut.cut - cut.first) - piece_nodes);
    return true;
  }

  // Brings `pieces` from `tree_text` to `next`; false when `stop` cut the
  // work short.
  bool reparse_pieces(std::string_view next, const std::stop_token& stop) {
    if (pieces.empty()) {
      TsTreePtr whole = parse_alone(next, stop);
      if (stop.stop_requested()) return false;
      if (whole) pieces.push_back(TreePiece{0, next.size(), std::move(whole)});
      return true;
    }
    if (next == tree_text) return true;
    const TextEdit edit = text_edit_between(tree_text, next);
    const auto delta =
        static_cast<std::ptrdiff_t>(edit.new_end_byte) - static_cast<std::ptrdiff_t>(edit.old_end_byte);
    auto piece_at = [&](std::size_t byte) {
      auto it = std::upper_bound(pieces.begin(), pieces.end(), byte,
                                 [](std::size_t b, const TreePiece& p) { return b < p.start; });
      return static_cast<std::size_t>(it - pieces.begin()) - 1;
    };
    std::size_t lo = piece_at(edit.start_byte);
    std::size_t hi = std::max(lo, edit.old_end_byte > edit.start_byte ? piece_at(edit.old_end_byte - 1) : lo);
    // The top-level nodes that must stand unchanged at the ends of the
    // stretch redone, taken before any tree is reparsed.
    auto first_of = [&](std::size_t k) {
      return k == 0 ? std::nullopt : edge_node(pieces[k].tree.get(), pieces[k].start, false);
    };
    auto last_of = [&](std::size_t k) {
      return k + 1 == pieces.size() ? std::nullopt : edge_node(pieces[k].tree.get(), pieces[k].start, true);
    };
    std::optional<TopNode> first = first_of(lo);
    std::optional<TopNode> last = last_of(hi);
    const TSSymbol root_symbol = ts_node_symbol(ts_tree_root_node(pieces[lo].tree.get()));
    while (true) {
      const bool at_start = lo == 0;
      const bool at_end = hi + 1 == pieces.size();
      const std::size_t from = pieces[lo].start;
      const std::size_t to =
          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pieces[hi].start + pieces[hi].size) + delta);
      // A piece's end node with no sound parse of its own cannot hold the
      // parse either side of it.
      bool first_holds = at_start || (first && !first->error && edit.start_byte >= first->end);
      bool last_holds = at_end || (last && !last->error && edit.old_end_byte <= last->start);
      TsTreePtr tree;
      if (lo == hi && first_holds && last_holds) {
        tree = reparse_incremental(parser.get(), std::move(pieces[lo].tree),
                                   std::string_view(tree_text).substr(from, pieces[lo].size),
                                   std::string(next.substr(from, to - from)), stop)
                   .tree;
      } else {
        tree = parse_alone(next.substr(from, to - from), stop);
      }
      if (stop.stop_requested()) return false;
      if (!(at_start && at_end)) {
        if (!tree || ts_node_symbol(ts_tree_root_node(tree.get())) != root_symbol) {
          first_holds = at_start;
          last_holds = at_end;
        } else {
          if (!at_start && edge_node(tree.get(), from, false) != first) first_holds = false;
          if (!at_end) {
            std::optional<TopNode> moved = last;
            moved->start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(moved->start) + delta);
            moved->end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(moved->end) + delta);
            if (edge_node(tree.get(), from, true) != moved) last_holds = false;
          }
        }
      }
      if (first_holds && last_holds) {
        std::vector<TreePiece> merged;
        if (tree) merged.push_back(TreePiece{from, to - from, std::move(tree)});
        for (std::size_t k = hi + 1; k < pieces.size(); ++k) {
          pieces[k].start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pieces[k].start) + delta);
        }
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(lo),
                     pieces.begin() + static_cast<std::ptrdiff_t>(hi + 1));
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(lo),
                      std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()));
        return true;
      }
      // Take in as many pieces again on each side that failed.
      const std::size_t grow = hi - lo + 1;
      if (!first_holds) {
        lo = lo > grow ? lo - grow : 0;
        first = first_of(lo);
      }
      if (!last_holds) {
        hi = std::min(hi + grow, pieces.size() - 1);
        last = last_of(hi);
      }
    }
  }

  std::vector<HighlightedLine> serve_tree_query(std::size_t first, std::size_t end, std::uint64_t for_version,
                                                const std::stop_token& stop) {
    std::vector<HighlightedLine> out;
    if (tree_stale || pieces.empty()) {
      if (parser) {
        std::string next = std::move(spare_text);
        next.clear();
        next.reserve(text.len_bytes());
        text.for_each_chunk([&](std::string_view chunk) {
          next.append(chunk);
          return true;
        });
        if (!reparse_pieces(next, stop)) {
          // A piece's old tree may already carry the edit; parse afresh next time.
          pieces.clear();
          tree_text.clear();
          return out;
        }
        spare_text = std::move(tree_text);
        tree_text = std::move(next);
      }
      tree_stale = false;
    }
    if (pieces.empty() || !query) {
      for (std::size_t line = first; line < end; ++line)
        out.push_back(HighlightedLine{line, for_version, {}});
      return out;
    }
    const std::size_t line_count = text.len_lines();
    const std::size_t range_start = text.char_to_byte(text.line_to_char(first));
    const std::size_t range_end =
        end >= line_count ? tree_text.size() : text.char_to_byte(text.line_to_char(end));
    slots.assign(range_end - range_start, 0);
    records.clear();
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), range_start,
                                  [](std::size_t byte, const TreePiece& p) { return byte < p.start; });
    if (piece != pieces.begin()) --piece;
    for (; piece != pieces.end() && piece->start < range_end; ++piece) {
      if (!piece->tree) continue;
      const std::size_t offset = piece->start;
      const std::string_view piece_text = std::string_view(tree_text).substr(offset, piece->size);
      const std::size_t from = std::max(range_start, offset) - offset;
      const std::size_t to = std::min(range_end, offset + piece->size) - offset;
      if (to <= from) continue;
      ts_query_cursor_set_byte_range(cursor.get(), static_cast<std::uint32_t>(from),
                                     static_cast<std::uint32_t>(to));
      ts_query_cursor_exec(cursor.get(), query->raw(), ts_tree_root_node(piece->tree.get()));
      TSQueryMatch match;
      std::uint32_t capture_index = 0;
      while (ts_query_cursor_next_capture(cursor.get(), &match, &capture_index)) {
        if (stop.stop_requested()) return out;
        if (!query->predicates_hold(match, piece_text)) {
          ts_query_cursor_remove_match(cursor.get(), match.id);
          continue;
        }
        const TSQueryCapture& capture = match.captures[capture_index];
        if (capture.index >= capture_colors.size() || !capture_colors[capture.index]) continue;
        std::size_t start = std::max<std::size_t>(offset + ts_node_start_byte(capture.node), range_start);
        std::size_t stop = std::min<std::size_t>(offset + ts_node_end_byte(capture.node), range_end);
        if (stop <= start) continue;
        records.push_back(Record{start, stop, packed(*capture_colors[capture.index])});
      }
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
      if (a.start != b.start) return a.start < b.start;
      return a.end > b.end;
    });
    for (const Record& record : records) {
      std::fill(slots.begin() + static_cast<std::ptrdiff_t>(record.start - range_start),
                slots.begin() + static_cast<std::ptrdiff_t>(record.end - range_start), record.color);
    }
    // The lines' starts within the range, by the rope's own line rule.
    const std::vector<std::size_t> starts =
        line_start_bytes(std::string_view(tree_text).substr(range_start, range_end - range_start));
    for (std::size_t line = first; line < end; ++line) {
      if (stop.stop_requested()) return {};
      HighlightedLine answer{line, for_version, {}};
      const std::size_t k = line - first;
      const std::size_t from = range_start + (k < starts.size() ? starts[k] : range_end - range_start);
      const std::size_t to = k + 1 < starts.size() ? range_start + starts[k + 1] : range_end;
      std::uint32_t chars = 0;
      std::size_t i = from;
      while (i < to) {
        const std::uint32_t color = slots[i - range_start];
        const std::uint32_t start = chars;
        while (i < to && slots[i - range_start] == color) {
          if (is_char_start(tree_text[i])) ++chars;
          ++i;
        }
        if (color != 0) answer.spans.push_back(HighlightSpan{start, chars, unpacked(color)});
      }
      out.push_back(std::move(answer));
    }
    return out;
  }

  std::vector<HighlightedLine> serve_grammar_definition(std::size_t first, std::size_t end,
                                                        std::uint64_t for_version,
                                                        const std::stop_token& stop) {
    std::vector<HighlightedLine> out;
    if (checkpoints.empty()) {
      checkpoints.push_back(SyntaxCheckpoint{0, syntax.fresh_state(), GrammarHighlightState{theme}});
    }
    auto resume = checkpoints.begin();
    for (auto it = checkpoints.begin(); it != checkpoints.end() && it->line <= first; ++it) resume = it;
    const std::size_t resume_line = resume->line;
    gd::ParseState parse = resume->parse;
    GrammarHighlightState highlight = resume->highlight;
    for (std::size_t line = resume_line; line < end; ++line) {
      // The checkpoints stored so far hold true states; keep them.
      if (stop.stop_requested()) {
        out.clear();
        break;
      }
      if (line > resume_line && line % kCheckpointSpacing == 0) {
        bool kept = std::any_of(checkpoints.begin(), checkpoints.end(),
                                [&](const SyntaxCheckpoint& checkpoint) { return checkpoint.line == line; });
        if (!kept) checkpoints.push_back(SyntaxCheckpoint{line, parse, highlight});
      }
      std::string content = text.line(line);
      if (!content.empty() && content.back() == '\n') content.pop_back();
      if (!content.empty() && content.back() == '\r') content.pop_back();
      std::vector<gd::LinePiece> pieces = syntax.highlight_line(parse, content);
      if (line < first) continue;
      HighlightedLine answer{line, for_version, {}};
      std::size_t byte = 0;
      std::uint32_t chars = 0;
      for (const gd::LinePiece& piece : pieces) {
        const std::size_t stop = std::min(content.size(), byte + piece.length);
        const std::uint32_t start = chars;
        for (std::size_t i = byte; i < stop; ++i) chars += is_char_start(content[i]);
        byte = stop;
        if (chars > start) {
          answer.spans.push_back(
              HighlightSpan{start, chars, grammar_definition_color(highlight.theme, piece.element)});
        }
      }
      out.push_back(std::move(answer));
    }
    std::sort(checkpoints.begin(), checkpoints.end(),
              [](const SyntaxCheckpoint& a, const SyntaxCheckpoint& b) { return a.line < b.line; });
    return out;
  }
};

HighlightServiceState::HighlightServiceState(std::size_t piece_nodes)
    : impl_(std::make_unique<Impl>(piece_nodes)) {}
HighlightServiceState::~HighlightServiceState() = default;

void HighlightServiceState::apply_update(HighlightUpdate update) {
  Impl& s = *impl_;
  s.text = std::move(update.text);
  s.version = update.version;
  if (update.language != s.language) {
    s.language = std::move(update.language);
    s.choose_mode();
  }
  bool discarded_all = false;
  if (update.dark != s.dark) {
    s.dark = update.dark;
    s.color_captures();
    s.injected.set_highlight_dark(s.dark);
    s.theme = s.dark ? kDarkGrammarTheme : kLightGrammarTheme;
    s.checkpoints.clear();
    discarded_all = true;
  }
  s.tree_stale = true;
  s.pending_cut.reset();
  s.injected.mark_dirty();
  // Checkpoints go stale with the text whatever the current mode: a later
  // switch back to the same syntax must not resume from them.
  if (!discarded_all) {
    std::erase_if(s.checkpoints, [&](const SyntaxCheckpoint& checkpoint) {
      return checkpoint.line >= update.dirty_from_line;
    });
  }
}

std::vector<HighlightedLine> HighlightServiceState::serve_lines(const HighlightLines& request,
                                                                std::stop_token stop) {
  Impl& s = *impl_;
  if (request.version != s.version) return {};
  const std::size_t end = std::min(request.end_line, s.text.len_lines());
  if (request.first_line >= end) return {};
  switch (s.mode) {
    case HighlightMode::TreeQuery:
      return s.serve_tree_query(request.first_line, end, request.version, stop);
    case HighlightMode::Injected: {
      std::vector<HighlightedLine> out;
      auto lines = s.injected.highlight_lines_injected(s.text, request.first_line, end, stop);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        out.push_back(HighlightedLine{request.first_line + i, request.version, std::move(lines[i])});
      }
      return out;
    }
    case HighlightMode::GrammarDefinition:
      return s.serve_grammar_definition(request.first_line, end, request.version, stop);
  }
  return {};
}

std::uint64_t HighlightServiceState::version() const { return impl_->version; }
HighlightMode HighlightServiceState::mode() const { return impl_->mode; }
std::string HighlightServiceState::grammar_syntax() const { return impl_->syntax.name(); }
std::string_view HighlightServiceState::grammar_theme() const { return impl_->theme; }

std::vector<std::size_t> HighlightServiceState::checkpoint_lines() const {
  std::vector<std::size_t> lines;
  for (const SyntaxCheckpoint& checkpoint : impl_->checkpoints) lines.push_back(checkpoint.line);
  return lines;
}

bool HighlightServiceState::refine(std::stop_token stop) { return impl_->cut_step(stop); }

std::vector<std::size_t> HighlightServiceState::tree_piece_starts() const {
  std::vector<std::size_t> starts;
  for (const Impl::TreePiece& piece : impl_->pieces) starts.push_back(piece.start);
  return starts;
}

void run_highlight_service(Receiver<HighlightJob> jobs, Sender<HighlightedLine> results,
                           std::shared_ptr<Waker> waker, std::stop_token stop) {
  HighlightServiceState state;
  std::optional<HighlightLines> pending;
  auto apply = [&](HighlightJob job) {
    if (auto* update = std::get_if<HighlightUpdate>(&job)) {
      state.apply_update(std::move(*update));
    } else {
      pending = std::get<HighlightLines>(job);
    }
  };
  while (true) {
    Received<HighlightJob> first = jobs.recv(std::nullopt, stop);
    if (!first.has_message()) {
      if (first.closed() || first.status == RecvStatus::Stopped) return;
      continue;
    }
    apply(std::move(*first.value));
    while (true) {
      Received<HighlightJob> more = jobs.try_recv();
      if (more.closed()) return;
      if (!more.has_message()) break;
      apply(std::move(*more.value));
    }
    // A view that dropped its receiver can take nothing more.
    if (results.is_closed()) return;
    if (!pending) continue;
    HighlightLines request = *pending;
    pending.reset();
    std::vector<HighlightedLine> lines = state.serve_lines(request, stop);
    if (stop.stop_requested()) return;
    for (HighlightedLine& line : lines) {
      if (!results.send(std::move(line))) return;
    }
    if (!lines.empty() && waker) waker->request_repaint();
    while (jobs.size() == 0 && !stop.stop_requested() && state.refine(stop)) {
    }
  }
}

HighlightService::HighlightService(std::shared_ptr<Waker> waker) {
  auto job_channel = make_channel<HighlightJob>();
  auto result_channel = make_channel<HighlightedLine>();
  jobs_ = std::move(job_channel.sender);
  results_ = std::move(result_channel.receiver);
  thread_ = std::jthread([jobs = std::move(job_channel.receiver), results = std::move(result_channel.sender),
                          waker = std::move(waker)](std::stop_token stop) mutable {
    set_current_thread_name("editor-highlight");
    try {
      run_highlight_service(std::move(jobs), std::move(results), std::move(waker), std::move(stop));
    } catch (const std::exception& e) {
      logf(LogPrefix::Editor, "editor-highlight stopped: {}", e.what());
    } catch (...) {
      log_line(LogPrefix::Editor, "editor-highlight stopped on an unknown failure");
    }
  });
}

HighlightService::~HighlightService() {
  // A whole-document recolour or a long grammar-definition pass can take
  // seconds; the view being dropped must not wait for it.
  thread_.request_stop();
  jobs_ = Sender<HighlightJob>();
  if (thread_.joinable()) thread_.join();
}

bool HighlightService::send(HighlightJob job) { return jobs_.send(std::move(job)); }

}  // namespace mossvane::editor

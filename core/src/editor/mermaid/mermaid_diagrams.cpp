/*
 * Parses flowchart, state, class, sequence and pie sources into plain diagram structures. Each
 * parser cuts its text into trimmed statements, checks the opening keyword, tries the keyword
 * statements and then reads what is left as the diagram's general form; a line it cannot read
 * there fails the whole diagram with a message. The three graph kinds collect nodes in a Builder,
 * which makes a node at its first mention and keeps that order. Flowcharts gather looks, links and
 * block membership on the way, lay them over the nodes and lines at the end, and finally reroute
 * lines that name a subgraph.
 */
#include "editor/mermaid/mermaid_diagrams.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "base/utf8.hpp"

namespace mossvane::mermaid {

namespace {

// No line feed, since statements are already cut there. The CR is included so that CR LF sources
// leave nothing behind.
bool space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Statement lines: split at line feeds (and at ";" where the kind allows),
// trimmed, empty ones dropped.
std::vector<std::string_view> statements(std::string_view text, bool semicolons) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last statement is taken without a closing line feed.
  // The views point into `text`, which has to outlive them.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || (semicolons && text[i] == ';')) {
      std::string_view s = trim(text.substr(start, i - start));
      if (!s.empty()) out.push_back(s);
      start = i + 1;
    }
  }
  return out;
}

std::string unquote(std::string_view s) {
  s = trim(s);
  // The size check keeps a single quote sign from serving as both opening and closing quote.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return std::string(s);
}

// Bytes from 0x80 up count, so names in any script pass as whole UTF-8 sequences. The cast
// matters: isalnum is undefined for a negative char.
bool id_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

struct Builder {
  GraphDiagram g;
  // Position of each id in `g.nodes`. The two grow together, and erasing a node would put them out
  // of step.
  std::map<std::string, std::size_t> index;
  // Flowcharts: the nodes a statement named, and the classes given to each.
  std::vector<std::string> mentioned;
  // Held by id and not on the node, so a class may be given before the node is first mentioned.
  std::map<std::string, std::vector<std::string>> classes_of;
  // Finds the node or adds a rectangle labelled with its own id, which is how link_subgraph_ends
  // later recognises a bare name. The reference holds only until the next call, since adding a
  // node can move the vector.
  GraphNode& node(const std::string& id) {
    auto it = index.find(id);
    if (it != index.end()) return g.nodes[it->second];
    index[id] = g.nodes.size();
    g.nodes.push_back(GraphNode{id, id, NodeShape::Rect, {}, {}});
    return g.nodes.back();
  }
};

// ---- flowchart ----

struct ShapeOpen {
  std::string_view open;
  std::string_view close;
  NodeShape shape;
};
// Tried from the top, so a longer opening stands before the shorter one it starts with. Were "("
// tested first, "((x))" would close at the first ")" and give the label "(x".
constexpr ShapeOpen kShapes[] = {
    {"(((", ")))", NodeShape::Circle}, {"((", "))", NodeShape::Circle}, {"([", "])", NodeShape::Stadium},
    {"[[", "]]", NodeShape::Rect},     {"[(", ")]", NodeShape::Rect},   {"{{", "}}", NodeShape::Hexagon},
    {"[/", "/]", NodeShape::Rect},     {"[\\", "\\]", NodeShape::Rect}, {"[", "]", NodeShape::Rect},
    {"(", ")", NodeShape::Round},      {"{", "}", NodeShape::Diamond},  {">", "]", NodeShape::Rect},
};

// One node reference at `pos`: an id and an optional shape with its text.
std::optional<std::string> read_node(std::string_view s, std::size_t& pos, Builder& b) {
  while (pos < s.size() && space(s[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < s.size() && id_char(s[pos])) {
    // An edge starting right after the id ("A-->B", "A---B", "A-.->B").
    if (s[pos] == '-' && pos + 1 < s.size() && (s[pos + 1] == '-' || s[pos + 1] == '.' || s[pos + 1] == '>'))
      break;
    if (s[pos] == '.' && pos + 1 < s.size() && s[pos + 1] == '-') break;
    ++pos;
  }
  if (pos == start) return std::nullopt;
  const std::string id(s.substr(start, pos - start));
  // The node exists from here on even if its shape turns out unreadable; that failure ends the
  // whole parse, so nothing half made is returned.
  GraphNode& n = b.node(id);
  for (const ShapeOpen& shape : kShapes) {
    if (s.substr(pos, shape.open.size()) != shape.open) continue;
    const std::size_t close = s.find(shape.close, pos + shape.open.size());
    if (close == std::string_view::npos) return std::nullopt;
    // Only a mention with a shape changes the label and shape. After "A[One] --> B", a bare "A -->
    // C" keeps "One".
    n.label = unquote(s.substr(pos + shape.open.size(), close - pos - shape.open.size()));
    n.shape = shape.shape;
    pos = close + shape.close.size();
    break;
  }
  if (s.substr(pos, 3) == ":::") {
    pos += 3;
    const std::size_t cls = pos;
    // A single hyphen belongs to the class name, a double one starts an edge: "A:::my-look-->B"
    // gives "my-look".
    while (pos < s.size() && id_char(s[pos]) && !(s[pos] == '-' && pos + 1 < s.size() && s[pos + 1] == '-'))
      ++pos;
    if (pos == cls) return std::nullopt;
    b.classes_of[id].emplace_back(s.substr(cls, pos - cls));
  }
  b.mentioned.push_back(id);
  return id;
}

// A run of node references joined by "&".
std::optional<std::vector<std::string>> read_group(std::string_view s, std::size_t& pos, Builder& b) {
  std::vector<std::string> ids;
  while (true) {
    auto id = read_node(s, pos, b);
    if (!id) return std::nullopt;
    ids.push_back(*id);
    // Looks ahead on a copy, so `pos` stays right behind the node when no "&" follows. "A & B"
    // gives both ids in written order.
    std::size_t p = pos;
    while (p < s.size() && space(s[p])) ++p;
    if (p < s.size() && s[p] == '&') {
      pos = p + 1;
      continue;
    }
    return ids;
  }
}

struct EdgeOp {
  LineStyle style = LineStyle::Solid;
  bool arrow = false;
  Marker end = Marker::None;
  std::string label;
};

// An edge operator at `pos`: "-->", "---", "-.->", "==>", "--o", "--x",
// "-- text -->", with an optional "|label|" after it.
std::optional<EdgeOp> read_edge(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && space(s[pos])) ++pos;
  if (pos >= s.size()) return std::nullopt;
  EdgeOp op;
  const char first = s[pos];
  if (first != '-' && first != '=' && first != '<') return std::nullopt;
  std::size_t p = pos;
  if (s[p] == '<') ++p;
  if (p + 1 >= s.size()) return std::nullopt;
  // The style comes from the opening characters, so "== text ==>" is thick before its tail is
  // read.
  if (s[p] == '=') op.style = LineStyle::Thick;
  if (s.substr(p, 2) == "-.") op.style = LineStyle::Dotted;
  // The operator's characters.
  std::size_t q = p;
  while (q < s.size() && (s[q] == '-' || s[q] == '=' || s[q] == '.')) ++q;
  // One character is no operator. "-->" counts two here, because ">" belongs to the end marker;
  // "-.->" counts three.
  if (q - p < 2) return std::nullopt;
  std::string_view rest = s.substr(q);
  // A letter is a marker only when no id character follows. In "A --o B" the "o" is a circle, in
  // "A---oB" it begins the node "oB".
  auto end_marker = [&](std::size_t& at) {
    if (at < s.size() && s[at] == '>') {
      op.end = Marker::Arrow;
      ++at;
    } else if (at < s.size() && (s[at] == 'o' || s[at] == 'x') &&
               (at + 1 >= s.size() || !id_char(s[at + 1]))) {
      op.end = s[at] == 'o' ? Marker::Circle : Marker::Cross;
      ++at;
    }
  };
  std::size_t at = q;
  end_marker(at);
  // Exactly two characters, no marker and then a blank mean that a text follows. "---" has three
  // and is already a complete line.
  if (op.end == Marker::None && (q - p == 2) && !rest.empty() && rest.front() == ' ') {
    // "-- text -->": the text runs to the next operator.
    std::size_t close = std::string_view::npos;
    // The earliest tail wins, whichever entry finds it. In "-. yes .->" the search starts at 2,
    // ".->" is found at 7, and the label between them is "yes".
    for (std::string_view tail : {"-->", "---", "==>", "===", "-.->", ".->"}) {
      std::size_t f = s.find(tail, q);
      if (f != std::string_view::npos && f < close) close = f;
    }
    if (close == std::string_view::npos) return std::nullopt;
    op.label = std::string(trim(s.substr(q, close - q)));
    if (s[close] == '.') op.style = LineStyle::Dotted;
    at = close;
    while (at < s.size() && (s[at] == '-' || s[at] == '=' || s[at] == '.')) ++at;
    end_marker(at);
  }
  pos = at;
  while (pos < s.size() && space(s[pos])) ++pos;
  if (pos < s.size() && s[pos] == '|') {
    const std::size_t close = s.find('|', pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // A label between bars replaces one written inside the operator.
    op.label = unquote(s.substr(pos + 1, close - pos - 1));
    pos = close + 1;
  }
  op.arrow = op.end != Marker::None;
  return op;
}

// Rewrites "TD" to "TB" in the caller's string, so one spelling of top to bottom is stored.
bool known_direction(std::string& dir) {
  if (dir == "TD") dir = "TB";
  return dir == "TB" || dir == "BT" || dir == "LR" || dir == "RL";
}

// The quoted texts and bare words of a `click` line after its node id.
std::vector<std::string> click_words(std::string_view s) {
  // Quoted texts keep their quotes, which is how the caller tells an address or a tooltip from a
  // bare word. A quote left open gives an empty list, and the caller reports that line as
  // unreadable.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    if (i >= s.size()) break;
    if (s[i] == '"') {
      const std::size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) return {};
      out.emplace_back(s.substr(i, close - i + 1));
      i = close + 1;
    } else {
      const std::size_t start = i;
      while (i < s.size() && !space(s[i])) ++i;
      out.emplace_back(s.substr(start, i - start));
    }
  }
  return out;
}

bool quoted(const std::string& w) { return w.size() >= 2 && w.front() == '"' && w.back() == '"'; }

// Only a web address leaves a diagram: http or https, any case.
bool web_address(std::string_view url) {
  // Length first, so an overlong text is neither copied nor scanned.
  if (url.size() > kMaxLinkAddressBytes) return false;
  // Eight characters are enough for the longer of the two schemes. Only this copy is lowered; the
  // address itself keeps its case.
  std::string lower(url.substr(0, 8));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool scheme = starts(lower, "http://") || starts(lower, "https://");
  // Control characters, blanks and quotes anywhere in the address refuse it.
  return scheme && std::none_of(url.begin(), url.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == '"';
         });
}

// "a,b , c" as its names.
std::vector<std::string> name_list(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ',') {
      // Empty names are dropped, so "a,,b" gives two names and a trailing comma does no harm.
      std::string_view one = trim(s.substr(start, i - start));
      if (!one.empty()) out.emplace_back(one);
      start = i + 1;
    }
  }
  return out;
}

// The properties of a `style` or `classDef` line ("fill:#f9f,stroke:#333,
// stroke-width:4px,color:#fff") laid over `look`; unknown ones are kept out.
void apply_properties(std::string_view props, NodeLook& look) {
  for (const std::string& prop : name_list(props)) {
    const std::size_t colon = prop.find(':');
    // A part without a colon is passed over; it does not fail the diagram.
    if (colon == std::string::npos) continue;
    const std::string_view key = trim(std::string_view(prop).substr(0, colon));
    std::string_view value = trim(std::string_view(prop).substr(colon + 1));
    if (!value.empty() && value.back() == ';') value.remove_suffix(1);
    if (key == "fill") {
      look.fill = std::string(value);
    } else if (key == "stroke") {
      look.stroke = std::string(value);
    } else if (key == "color") {
      look.color = std::string(value);
    } else if (key == "stroke-width") {
      // "4px" becomes "4". The length test leaves a bare "px" whole, and that then fails as a
      // number.
      if (value.size() > 2 && value.substr(value.size() - 2) == "px") value.remove_suffix(2);
      double w = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), w);
      // The whole value has to be a number from 0 to 20. "4em" or "30" leaves the earlier width in
      // place.
      if (ec == std::errc() && end == value.data() + value.size() && w >= 0 && w <= 20) look.stroke_width = w;
    }
  }
}

// Laid over, property by property: what `over` sets wins.
void merge_look(NodeLook& base, const NodeLook& over) {
  if (!over.fill.empty()) base.fill = over.fill;
  if (!over.stroke.empty()) base.stroke = over.stroke;
  if (!over.color.empty()) base.color = over.color;
  // A width of 0 counts as not set, so a look laid on top with 0 keeps the width below it.
  if (over.stroke_width > 0) base.stroke_width = over.stroke_width;
}

// The words after a keyword and a blank, split at the first blank.
std::pair<std::string_view, std::string_view> head_and_rest(std::string_view s) {
  s = trim(s);
  const std::size_t sp = s.find_first_of(" \t");
  // Without a blank the rest is empty, which callers check where they need properties. Both parts
  // are views into `s`.
  if (sp == std::string_view::npos) return {s, {}};
  return {s.substr(0, sp), trim(s.substr(sp))};
}

void apply_edge_properties(std::string_view props, EdgeLook& look) {
  // Borrows the node reader and copies over what a line can show; a fill is read and dropped.
  // Values that are not set leave `look` alone, so repeated linkStyle lines add up.
  NodeLook as_node;
  apply_properties(props, as_node);
  if (!as_node.stroke.empty()) look.stroke = as_node.stroke;
  if (!as_node.color.empty()) look.color = as_node.color;
  if (as_node.stroke_width > 0) look.stroke_width = as_node.stroke_width;
}

void merge_edge_look(EdgeLook& base, const EdgeLook& over) {
  if (!over.stroke.empty()) base.stroke = over.stroke;
  if (!over.color.empty()) base.color = over.color;
  if (over.stroke_width > 0) base.stroke_width = over.stroke_width;
}

// A line's end that names a subgraph links to the block: the node made for
// that name goes, and the end is routed from the block's first node (in a
// nested block when it holds none itself). A block with no node to route
// from, a name given a shape as well, and a line between a block and what
// is inside it fail the diagram rather than draw it wrong.
Result<void> link_subgraph_ends(GraphDiagram& g) {
  // Emplace keeps the first block when two share an id.
  std::map<std::string, int> block_of;
  for (std::size_t i = 0; i < g.subgraphs.size(); ++i)
    block_of.emplace(g.subgraphs[i].id, static_cast<int>(i));
  bool any = false;
  for (const GraphEdge& e : g.edges) any = any || block_of.count(e.from) || block_of.count(e.to);
  // Without a line to a block nothing is changed, not even nodes that are named like one.
  if (!any) return {};
  // The blocks as a tree (a block comes after the one it sits in): entry
  // and exit numbers of a walk through it tell in one step whether one
  // block lies within another, however deep the nesting.
  const std::size_t n = g.subgraphs.size();
  std::vector<std::vector<int>> children(n);
  std::vector<int> roots;
  for (std::size_t i = 0; i < n; ++i) {
    const int parent = g.subgraphs[i].parent;
    (parent >= 0 ? children[static_cast<std::size_t>(parent)] : roots).push_back(static_cast<int>(i));
  }
  // A block 0 holding a block 1 gets enter 0 and leave 3, the inner one enter 1 and leave 2. The
  // inner span lies inside the outer one, which is what `within` compares.
  std::vector<int> enter(n, 0), leave(n, 0);
  int clock = 0;
  // An explicit stack of block and next child, so deep nesting does not use up the call stack.
  std::vector<std::pair<int, std::size_t>> stack;
  for (int root : roots) {
    stack.push_back({root, 0});
    enter[static_cast<std::size_t>(root)] = clock++;
    while (!stack.empty()) {
      auto& [block, next] = stack.back();
      const std::vector<int>& kids = children[static_cast<std::size_t>(block)];
      if (next < kids.size()) {
        // The child is copied and `next` advanced before the push: both names refer into the
        // stack's last entry, and the push can move it.
        const int kid = kids[next++];
        enter[static_cast<std::size_t>(kid)] = clock++;
        stack.push_back({kid, 0});
      } else {
        leave[static_cast<std::size_t>(block)] = clock++;
        stack.pop_back();
      }
    }
  }
  // A block lies within itself, so a line from a block to itself is refused below like one to its
  // contents.
  auto within = [&](int block, int outer) {
    const auto b = static_cast<std::size_t>(block), o = static_cast<std::size_t>(outer);
    return enter[o] <= enter[b] && leave[b] <= leave[o];
  };
  // Read from the blocks' node lists, which have to be filled before this function is called.
  std::map<std::string, int> home;
  for (std::size_t i = 0; i < n; ++i)
    for (const std::string& id : g.subgraphs[i].nodes) home[id] = static_cast<int>(i);
  // Each block's first node in diagram order, its nested blocks' included:
  // a node claims its block and the blocks around it until one already has
  // a node.
  std::vector<std::optional<std::string>> first(n);
  // When a block has a first node, the blocks around it have one too, so the climb can stop at the
  // first one taken. Each block is claimed once, which keeps the work in step with the number of
  // nodes and blocks.
  for (const GraphNode& node : g.nodes) {
    if (block_of.count(node.id)) continue;
    const auto h = home.find(node.id);
    if (h == home.end()) continue;
    for (int b = h->second; b >= 0 && !first[static_cast<std::size_t>(b)];
         b = g.subgraphs[static_cast<std::size_t>(b)].parent)
      first[static_cast<std::size_t>(b)] = node.id;
  }
  // Pointers into `g.nodes`; they hold because nothing is erased until the lines are done.
  std::map<std::string, const GraphNode*> by_id;
  for (const GraphNode& node : g.nodes) by_id.emplace(node.id, &node);
  const auto in_block = [&](const std::string& id, int block) {
    const auto h = home.find(id);
    return h != home.end() && within(h->second, block);
  };
  for (GraphEdge& e : g.edges) {
    for (const bool tail : {true, false}) {
      // A reference into the edge, so the reroute below changes the line itself. Messages use the
      // name before it is overwritten.
      std::string& end = tail ? e.from : e.to;
      const auto block = block_of.find(end);
      if (block == block_of.end()) continue;
      // A node made by a bare mention is still a rectangle labelled with its id. Another shape or
      // label means the name was written as a node in its own right.
      const auto node = by_id.find(end);
      if (node != by_id.end() && (node->second->shape != NodeShape::Rect || node->second->label != end))
        return fail_text(end + " is both a node and a subgraph");
      const std::optional<std::string>& inner = first[static_cast<std::size_t>(block->second)];
      if (!inner) return fail_text("subgraph " + end + " has no node for a line to reach");
      (tail ? e.from_subgraph : e.to_subgraph) = block->second;
      end = *inner;
    }
    // A block and what is inside it: one box would have to hold both ends.
    if ((e.from_subgraph >= 0 && in_block(e.to, e.from_subgraph)) ||
        (e.to_subgraph >= 0 && in_block(e.from, e.to_subgraph)))
      return fail_text("a line cannot link a subgraph with what is inside it");
  }
  // The names of the blocks are no nodes.
  std::erase_if(g.nodes, [&](const GraphNode& node) { return block_of.count(node.id) > 0; });
  // Block names go from the member lists too, or those would name nodes that no longer exist.
  for (Subgraph& block : g.subgraphs)
    std::erase_if(block.nodes, [&](const std::string& id) { return block_of.count(id) > 0; });
  return {};
}

// ---- class and state helpers ----

struct RelationOp {
  std::string_view text;
  Marker start;
  Marker end;
  LineStyle style;
};
// The first row found anywhere in the line wins, so the plain "--" and ".." stand last: every
// other row contains one of them.
constexpr RelationOp kRelations[] = {
    {"<|--", Marker::Triangle, Marker::None, LineStyle::Solid},
    {"--|>", Marker::None, Marker::Triangle, LineStyle::Solid},
    {"<|..", Marker::Triangle, Marker::None, LineStyle::Dotted},
    {"..|>", Marker::None, Marker::Triangle, LineStyle::Dotted},
    {"*--", Marker::FilledDiamond, Marker::None, LineStyle::Solid},
    {"--*", Marker::None, Marker::FilledDiamond, LineStyle::Solid},
    {"o--", Marker::HollowDiamond, Marker::None, LineStyle::Solid},
    {"--o", Marker::None, Marker::HollowDiamond, LineStyle::Solid},
    {"<--", Marker::Arrow, Marker::None, LineStyle::Solid},
    {"-->", Marker::None, Marker::Arrow, LineStyle::Solid},
    {"<..", Marker::Arrow, Marker::None, LineStyle::Dotted},
    {"..>", Marker::None, Marker::Arrow, LineStyle::Dotted},
    {"--", Marker::None, Marker::None, LineStyle::Solid},
    {"..", Marker::None, Marker::None, LineStyle::Dotted},
};

std::string strip_cardinality(std::string_view s) {
  s = trim(s);
  // A quoted cardinality before or after the name.
  if (!s.empty() && s.front() == '"') {
    const std::size_t close = s.find('"', 1);
    if (close != std::string_view::npos) s = trim(s.substr(close + 1));
  }
  if (!s.empty() && s.back() == '"') {
    // Starts before the last character so that the closing quote does not find itself. In a name
    // followed by a quoted "0..*" this finds the opening quote and keeps the name.
    const std::size_t open = s.rfind('"', s.size() - 2);
    if (open != std::string_view::npos) s = trim(s.substr(0, open));
  }
  return std::string(s);
}

bool valid_id(std::string_view s) {
  if (s.empty()) return false;
  // Beyond id characters this takes "~", "<" and ">", so a generic such as "List~int~" can stand
  // in a relation. A blank inside the name is refused.
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return id_char(c) || c == '~' || c == '<' || c == '>'; });
}

void add_member(GraphNode& n, std::string_view member) {
  member = trim(member);
  if (member.empty()) return;
  // A round bracket anywhere makes the member a method.
  if (member.find('(') != std::string_view::npos) {
    n.methods.emplace_back(member);
  } else {
    n.attributes.emplace_back(member);
  }
}

}  // namespace

std::optional<std::array<std::uint8_t, 3>> parse_css_colour(std::string_view text) {
  text = trim(text);
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Other lengths, such as four digits after the sign, fall through to the names and find nothing
  // there.
  if (!text.empty() && text.front() == '#' && (text.size() == 4 || text.size() == 7)) {
    std::array<int, 6> d{};
    for (std::size_t i = 1; i < text.size(); ++i) {
      d[i - 1] = hex(text[i]);
      if (d[i - 1] < 0) return std::nullopt;
    }
    // A short digit stands for itself twice, and d * 16 + d is d * 17: "#f9f" gives 255, 153, 255.
    if (text.size() == 4) {
      return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(d[0] * 17),
                                         static_cast<std::uint8_t>(d[1] * 17),
                                         static_cast<std::uint8_t>(d[2] * 17)};
    }
    // Two digits to a channel: "#336699" gives 51, 102, 153.
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(d[0] * 16 + d[1]),
                                       static_cast<std::uint8_t>(d[2] * 16 + d[3]),
                                       static_cast<std::uint8_t>(d[4] * 16 + d[5])};
  }
  struct Named {
    std::string_view name;
    std::array<std::uint8_t, 3> rgb;
  };
  static constexpr Named kNames[] = {
      {"black", {0, 0, 0}},           {"white", {255, 255, 255}},     {"red", {255, 0, 0}},
      {"green", {0, 128, 0}},         {"blue", {0, 0, 255}},          {"yellow", {255, 255, 0}},
      {"orange", {255, 165, 0}},      {"purple", {128, 0, 128}},      {"pink", {255, 192, 203}},
      {"grey", {128, 128, 128}},      {"gray", {128, 128, 128}},      {"lightgrey", {211, 211, 211}},
      {"lightgray", {211, 211, 211}}, {"lightblue", {173, 216, 230}}, {"lightgreen", {144, 238, 144}},
      {"cyan", {0, 255, 255}},        {"magenta", {255, 0, 255}},     {"brown", {165, 42, 42}},
      {"navy", {0, 0, 128}},          {"teal", {0, 128, 128}},        {"gold", {255, 215, 0}},
  };
  // The table is in lower case, so the text is lowered before the comparison; hex digits were
  // handled in both cases above.
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Named& n : kNames) {
    if (lower == n.name) return n.rgb;
  }
  return std::nullopt;
}

Result<GraphDiagram> parse_flowchart(std::string_view text) {
  // Semicolons end statements in this kind alone, so "graph TD; A-->B" is a head line and one
  // edge.
  auto lines = statements(text, true);
  if (lines.empty()) return fail_text("empty diagram");
  Builder b;
  {
    std::string_view head = lines.front();
    const std::size_t sp = head.find_first_of(" \t");
    std::string_view word = head.substr(0, sp);
    if (word != "flowchart" && word != "graph") return fail_text("not a flowchart");
    // A head without a direction means top to bottom.
    std::string dir = sp == std::string_view::npos ? "TB" : std::string(trim(head.substr(sp)));
    if (dir.empty()) dir = "TB";
    if (!known_direction(dir)) return fail_text("unknown direction " + dir);
    b.g.direction = dir;
  }
  // Looks are kept by name until the end, so a classDef may follow the nodes that use it.
  std::map<std::string, NodeLook> class_looks;
  // One block for each node id: a later mention inside another block moves the node there.
  std::map<std::string, int> member_of;
  std::map<std::string, NodeLook> style_looks;
  // The blocks still open, innermost last. Indices and not pointers, since the vector of blocks
  // grows while they are open.
  std::vector<int> open_blocks;
  // Keyed by the line's position in the order the lines were written.
  std::map<std::size_t, EdgeLook> edge_looks;
  EdgeLook default_edge_look;
  struct Click {
    std::string id, link, tooltip;
  };
  std::vector<Click> clicks;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view s = lines[i];
    if (starts(s, "direction ")) {
      std::string dir(trim(s.substr(10)));
      if (!known_direction(dir)) return fail_text("unknown direction " + dir);
      // Outside every block the diagram's own direction holds.
      if (!open_blocks.empty()) b.g.subgraphs[static_cast<std::size_t>(open_blocks.back())].direction = dir;
      continue;
    }
    if (starts(s, "linkStyle ")) {
      auto [which, props] = head_and_rest(s.substr(10));
      // Skips the word and the curve name after it, leaving the properties.
      if (starts(props, "interpolate ")) props = head_and_rest(props.substr(12)).second;
      if (which.empty()) return fail_text("cannot read: " + std::string(s));
      if (which == "default") {
        apply_edge_properties(props, default_edge_look);
        continue;
      }
      for (const std::string& n : name_list(which)) {
        std::size_t index = 0;
        const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), index);
        // The number has to fill the whole name, so "1a" is refused and not read as 1.
        if (ec != std::errc() || end != n.data() + n.size())
          return fail_text("cannot read: " + std::string(s));
        // As in the diagrams' own tool: a line must exist before it is styled.
        if (index >= b.g.edges.size())
          return fail_text("linkStyle " + n + " names no line (there are " +
                           std::to_string(b.g.edges.size()) + ")");
        apply_edge_properties(props, edge_looks[index]);
      }
      continue;
    }
    if (starts(s, "click ")) {
      const auto [id, rest] = head_and_rest(s.substr(6));
      std::vector<std::string> words = click_words(rest);
      if (id.empty() || words.empty()) return fail_text("cannot read: " + std::string(s));
      // The address may come with or without "href" before it.
      if (words.front() == "href") words.erase(words.begin());
      // A callback ("click A fn", "click A call fn()") is never run.
      if (words.empty() || !quoted(words.front())) continue;
      Click c{std::string(id), unquote(words.front()), {}};
      // The second word is a tooltip only when quoted, so a bare word after the address is
      // ignored.
      if (words.size() > 1 && quoted(words[1]))
        c.tooltip = std::string(utf8_cut(unquote(words[1]), kMaxLinkTooltipChars));
      // An address that is turned down leaves the node without a link; the diagram still parses.
      if (web_address(c.link)) clicks.push_back(std::move(c));
      continue;
    }
    if (s == "end") {
      if (open_blocks.empty()) return fail_text("end without subgraph");
      open_blocks.pop_back();
      continue;
    }
    if (starts(s, "subgraph ") || s == "subgraph") {
      std::string_view rest = trim(s.substr(8));
      Subgraph block;
      // The parent was opened earlier, so its index is smaller than this block's own.
      block.parent = open_blocks.empty() ? -1 : open_blocks.back();
      // "subgraph id [title]", "subgraph id[title]", "subgraph title with blanks".
      const std::size_t bracket = rest.find('[');
      // "one[First part]" has its bracket at 3 and 15 characters: the id is "one" and the title
      // takes 15 - 3 - 2 = 10 characters, "First part".
      if (bracket != std::string_view::npos && !rest.empty() && rest.back() == ']') {
        block.id = std::string(trim(rest.substr(0, bracket)));
        block.title = unquote(rest.substr(bracket + 1, rest.size() - bracket - 2));
      } else {
        block.title = unquote(rest);
        block.id = block.title;
      }
      // A block without a name gets one from its position, "subgraph0" for the first.
      if (block.id.empty()) block.id = "subgraph" + std::to_string(b.g.subgraphs.size());
      // The size before the push is the index the block is about to have.
      open_blocks.push_back(static_cast<int>(b.g.subgraphs.size()));
      b.g.subgraphs.push_back(std::move(block));
      continue;
    }
    if (starts(s, "classDef ")) {
      const auto [names, props] = head_and_rest(s.substr(9));
      if (names.empty() || props.empty()) return fail_text("cannot read: " + std::string(s));
      // Properties are added to what the name already has, so several classDef lines for one name
      // combine.
      for (const std::string& name : name_list(names)) apply_properties(props, class_looks[name]);
      continue;
    }
    if (starts(s, "class ")) {
      std::string_view rest = trim(s.substr(6));
      // Split at the last blank, so the id list may hold blanks after its commas: "A, B hot" gives
      // the ids A and B and the class "hot".
      const std::size_t sp = rest.find_last_of(" \t");
      if (sp == std::string_view::npos) return fail_text("cannot read: " + std::string(s));
      const std::string cls(trim(rest.substr(sp + 1)));
      for (const std::string& id : name_list(rest.substr(0, sp))) b.classes_of[id].push_back(cls);
      continue;
    }
    if (starts(s, "style ")) {
      const auto [id, props] = head_and_rest(s.substr(6));
      if (id.empty() || props.empty()) return fail_text("cannot read: " + std::string(s));
      apply_properties(props, style_looks[std::string(id)]);
      continue;
    }
    // Whatever no keyword took is read as nodes and edges. Clearing the list first limits block
    // membership to the nodes of this statement.
    b.mentioned.clear();
    std::size_t pos = 0;
    auto from = read_group(s, pos, b);
    if (!from) return fail_text("cannot read: " + std::string(s));
    while (true) {
      while (pos < s.size() && space(s[pos])) ++pos;
      if (pos >= s.size()) break;
      auto op = read_edge(s, pos);
      if (!op) return fail_text("cannot read: " + std::string(s));
      auto to = read_group(s, pos, b);
      if (!to) return fail_text("cannot read: " + std::string(s));
      // Every source is joined to every target: "A & B --> C & D" adds A-C, A-D, B-C and B-D. That
      // order also sets the numbers linkStyle uses.
      for (const std::string& a : *from) {
        for (const std::string& c : *to) {
          b.g.edges.push_back(GraphEdge{a, c, op->label, op->style, Marker::None, op->end});
        }
      }
      // The targets are the sources of the next operator, so "A --> B --> C" makes two lines.
      from = to;
    }
    if (!open_blocks.empty()) {
      // The innermost open block takes the node; the blocks around it do not list it themselves.
      for (const std::string& id : b.mentioned) member_of[id] = open_blocks.back();
    }
  }
  if (!open_blocks.empty()) return fail_text("subgraph without end");
  // Done after the last statement, so a default style also reaches lines written before it. The
  // line's own style lies on top.
  for (std::size_t e = 0; e < b.g.edges.size(); ++e) {
    EdgeLook look = default_edge_look;
    const auto own = edge_looks.find(e);
    if (own != edge_looks.end()) merge_edge_look(look, own->second);
    b.g.edges[e].look = look;
  }
  // Later layers win property by property: the "default" class, the node's classes in the order
  // given, then its own style line. A class without a classDef adds nothing.
  for (GraphNode& n : b.g.nodes) {
    const auto def = class_looks.find("default");
    if (def != class_looks.end()) merge_look(n.look, def->second);
    const auto classes = b.classes_of.find(n.id);
    if (classes != b.classes_of.end()) {
      for (const std::string& cls : classes->second) {
        const auto look = class_looks.find(cls);
        if (look != class_looks.end()) merge_look(n.look, look->second);
      }
    }
    const auto own = style_looks.find(n.id);
    if (own != style_looks.end()) merge_look(n.look, own->second);
  }
  // In written order, so the last click on a node holds. An id that names no node is ignored.
  for (const Click& c : clicks) {
    const auto at = b.index.find(c.id);
    if (at == b.index.end()) continue;
    b.g.nodes[at->second].link = c.link;
    b.g.nodes[at->second].link_tooltip = c.tooltip;
  }
  // Goes through the nodes and not the map, which gives each block its members in diagram order.
  for (const GraphNode& n : b.g.nodes) {
    const auto in = member_of.find(n.id);
    if (in != member_of.end()) b.g.subgraphs[static_cast<std::size_t>(in->second)].nodes.push_back(n.id);
  }
  // Has to come last: it needs the member lists filled just above, and it erases nodes, after
  // which `b.index` no longer fits them.
  if (auto linked = link_subgraph_ends(b.g); !linked) return linked.error();
  return b.g;
}

Result<GraphDiagram> parse_state_diagram(std::string_view text) {
  // Semicolons do not split here, so a label or description may contain one.
  auto lines = statements(text, false);
  if (lines.empty() || !starts(lines.front(), "stateDiagram")) return fail_text("not a state diagram");
  Builder b;
  // Each "[*]" becomes a node of its own, numbered apart for starts and ends: "[*]start0",
  // "[*]start1", "[*]end0".
  int starts_seen = 0, ends_seen = 0;
  // The side of the arrow decides between start and end. An id is returned and not a reference,
  // because the call for the other side can move the nodes.
  auto state_ref = [&](std::string_view name, bool left) -> std::string {
    name = trim(name);
    if (name == "[*]") {
      std::string id =
          left ? "[*]start" + std::to_string(starts_seen++) : "[*]end" + std::to_string(ends_seen++);
      GraphNode& n = b.node(id);
      // A new node carries its id as label, which should not show on a start or end mark.
      n.label.clear();
      n.shape = left ? NodeShape::Start : NodeShape::End;
      return id;
    }
    GraphNode& n = b.node(std::string(name));
    n.shape = NodeShape::Round;
    return std::string(name);
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view s = lines[i];
    // A closing brace is passed over, and "state X {" makes an ordinary node, so nested states
    // land in one flat graph.
    if (s == "}" || starts(s, "direction ") || starts(s, "classDef ") || starts(s, "class ")) {
      if (starts(s, "direction ")) b.g.direction = std::string(trim(s.substr(10)));
      continue;
    }
    if (starts(s, "note ")) {
      // "note ... : text" on one line, or a block up to "end note".
      if (s.find(':') == std::string_view::npos) {
        while (i + 1 < lines.size() && lines[i + 1] != "end note") ++i;
        // Lands on "end note", which the loop then steps past. A block that is never closed takes
        // all remaining lines.
        ++i;
      }
      continue;
    }
    if (starts(s, "state ")) {
      std::string_view rest = trim(s.substr(6));
      if (!rest.empty() && rest.back() == '{') rest = trim(rest.substr(0, rest.size() - 1));
      const std::size_t as = rest.find(" as ");
      // In the form with a quoted text and " as ", the text is the label and the name after it the
      // id that lines refer to.
      if (!rest.empty() && rest.front() == '"' && as != std::string_view::npos) {
        GraphNode& n = b.node(std::string(trim(rest.substr(as + 4))));
        n.label = unquote(rest.substr(0, as));
        n.shape = NodeShape::Round;
      } else {
        const std::size_t colon = rest.find(':');
        const std::string id(trim(rest.substr(0, colon)));
        if (!valid_id(id)) return fail_text("cannot read: " + std::string(s));
        GraphNode& n = b.node(id);
        n.shape = NodeShape::Round;
        if (colon != std::string_view::npos) n.label = std::string(trim(rest.substr(colon + 1)));
      }
      continue;
    }
    const std::size_t arrow = s.find("-->");
    if (arrow != std::string_view::npos) {
      std::string_view right = s.substr(arrow + 3);
      std::string label;
      // The colon is looked for behind the arrow only, and what follows it is the label: "A --> B
      // : go" gives "go".
      if (const std::size_t colon = right.find(':'); colon != std::string_view::npos) {
        label = std::string(trim(right.substr(colon + 1)));
        right = right.substr(0, colon);
      }
      const std::string_view left_name = trim(s.substr(0, arrow));
      // Both names are checked before either is looked up, since the lookup adds nodes and counts
      // starts and ends.
      if ((left_name != "[*]" && !valid_id(left_name)) || (trim(right) != "[*]" && !valid_id(trim(right))))
        return fail_text("cannot read: " + std::string(s));
      const std::string from = state_ref(left_name, true);
      const std::string to = state_ref(right, false);
      b.g.edges.push_back(GraphEdge{from, to, label, LineStyle::Solid, Marker::None, Marker::Arrow});
      continue;
    }
    // What remains is a state alone or with a description. The description replaces the label and
    // the id stays.
    const std::size_t colon = s.find(':');
    const std::string id(trim(s.substr(0, colon)));
    if (!valid_id(id)) return fail_text("cannot read: " + std::string(s));
    GraphNode& n = b.node(id);
    n.shape = NodeShape::Round;
    if (colon != std::string_view::npos) n.label = std::string(trim(s.substr(colon + 1)));
  }
  return b.g;
}

Result<GraphDiagram> parse_class_diagram(std::string_view text) {
  auto lines = statements(text, false);
  if (lines.empty() || !starts(lines.front(), "classDiagram")) return fail_text("not a class diagram");
  Builder b;
  // Any mention makes a class box, so a class needs no declaration before it appears in a
  // relation.
  auto cls = [&](const std::string& id) -> GraphNode& {
    GraphNode& n = b.node(id);
    n.shape = NodeShape::ClassBox;
    return n;
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view s = lines[i];
    if (starts(s, "direction ")) {
      b.g.direction = std::string(trim(s.substr(10)));
      continue;
    }
    if (starts(s, "note") || starts(s, "classDef ") || starts(s, "style ") || starts(s, "click ") ||
        starts(s, "link ") || starts(s, "callback ") || starts(s, "<<"))
      continue;
    if (starts(s, "class ")) {
      std::string_view rest = trim(s.substr(6));
      const bool body = !rest.empty() && rest.back() == '{';
      if (body) rest = trim(rest.substr(0, rest.size() - 1));
      const std::size_t generic = rest.find('~');
      const std::string id(trim(rest.substr(0, generic)));
      if (!valid_id(id)) return fail_text("cannot read: " + std::string(s));
      GraphNode& n = cls(id);
      // The id ends before the first "~" while the label keeps the type: "Box~T~" is the node
      // "Box" shown as "Box~T~".
      if (generic != std::string_view::npos) n.label = std::string(rest);
      if (body) {
        // Advances the outer index, so member lines are not read again as statements. `n` stays
        // valid because adding members adds no node. A body without a closing brace runs to the
        // end of the text.
        while (++i < lines.size() && lines[i] != "}") {
          if (!starts(lines[i], "<<")) add_member(n, lines[i]);
        }
      }
      continue;
    }
    bool matched = false;
    for (const RelationOp& op : kRelations) {
      const std::size_t at = s.find(op.text);
      if (at == std::string_view::npos) continue;
      std::string_view right = s.substr(at + op.text.size());
      std::string label;
      if (const std::size_t colon = right.find(':'); colon != std::string_view::npos) {
        label = std::string(trim(right.substr(colon + 1)));
        right = right.substr(0, colon);
      }
      // Quoted counts beside the names are dropped: Customer "1" --> "0..*" Order gives the ends
      // Customer and Order.
      const std::string a = strip_cardinality(s.substr(0, at)), c = strip_cardinality(right);
      if (!valid_id(a) || !valid_id(c)) return fail_text("cannot read: " + std::string(s));
      cls(a);
      cls(c);
      b.g.edges.push_back(GraphEdge{a, c, label, op.style, op.start, op.end});
      matched = true;
      break;
    }
    if (matched) continue;
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) {
      const std::string id(trim(s));
      if (!valid_id(id)) return fail_text("cannot read: " + std::string(s));
      cls(id);
      continue;
    }
    const std::string id(trim(s.substr(0, colon)));
    if (!valid_id(id)) return fail_text("cannot read: " + std::string(s));
    // The form "Animal : +run()" adds one member and makes the class if it is new.
    add_member(cls(id), s.substr(colon + 1));
  }
  return b.g;
}

Result<SequenceDiagram> parse_sequence_diagram(std::string_view text) {
  auto lines = statements(text, false);
  if (lines.empty() || !starts(lines.front(), "sequenceDiagram")) return fail_text("not a sequence diagram");
  SequenceDiagram d;
  // `ids` and `labels` run in parallel, in order of first mention. A label that differs from the
  // id replaces the earlier one, so an alias may be declared after use; a plain mention never
  // takes an alias away.
  auto participant = [&](const std::string& id, const std::string& label) {
    auto it = std::find(d.ids.begin(), d.ids.end(), id);
    if (it == d.ids.end()) {
      d.ids.push_back(id);
      d.labels.push_back(label);
    } else if (label != id) {
      d.labels[static_cast<std::size_t>(it - d.ids.begin())] = label;
    }
  };
  // Tested in this order over the whole line, so an arrow stands before the shorter ones it
  // contains. If "->>" came first, "A-->>B" would have the sender "A-".
  static constexpr std::string_view kArrows[] = {"-->>", "->>", "-->", "->", "--x", "-x", "--)", "-)"};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view s = lines[i];
    if (starts(s, "participant ") || starts(s, "actor ")) {
      std::string_view rest = trim(s.substr(s.find(' ') + 1));
      const std::size_t as = rest.find(" as ");
      const std::string id(trim(rest.substr(0, as)));
      participant(id, as == std::string_view::npos ? id : std::string(trim(rest.substr(as + 4))));
      continue;
    }
    // Block keywords are skipped and the messages inside them stay, in one flat list.
    if (s == "autonumber" || s == "end" || starts(s, "loop") || starts(s, "alt") || starts(s, "else") ||
        starts(s, "opt") || starts(s, "par") || starts(s, "and") || starts(s, "rect") ||
        starts(s, "critical") || starts(s, "break") || starts(s, "activate ") || starts(s, "deactivate ") ||
        starts(s, "title"))
      continue;
    if (starts(s, "Note ") || starts(s, "note ")) {
      const std::size_t colon = s.find(':');
      if (colon == std::string_view::npos) return fail_text("cannot read: " + std::string(s));
      std::string_view where = trim(s.substr(5, colon - 5));
      // The position words only lead to the names; on which side the note stands is not kept.
      for (std::string_view p : {"right of ", "left of ", "over "}) {
        if (starts(where, p)) where = trim(where.substr(p.size()));
      }
      SequenceMessage note;
      note.note = true;
      const std::size_t comma = where.find(',');
      note.from = std::string(trim(where.substr(0, comma)));
      // A note over one participant starts and ends there, while "over A,B" spans the two.
      note.to = comma == std::string_view::npos ? note.from : std::string(trim(where.substr(comma + 1)));
      note.text = std::string(trim(s.substr(colon + 1)));
      participant(note.from, note.from);
      participant(note.to, note.to);
      d.messages.push_back(std::move(note));
      continue;
    }
    bool matched = false;
    for (std::string_view arrow : kArrows) {
      const std::size_t at = s.find(arrow);
      if (at == std::string_view::npos) continue;
      const std::size_t colon = s.find(':', at);
      SequenceMessage m;
      m.from = std::string(trim(s.substr(0, at)));
      // From behind the arrow up to the colon, if there is one. In "A->>B: hi" the arrow is at 1
      // and the colon at 5, which leaves 5 - 1 - 3 = 1 character, "B".
      std::string_view to =
          s.substr(at + arrow.size(),
                   colon == std::string_view::npos ? std::string_view::npos : colon - at - arrow.size());
      to = trim(to);
      // A sign after the arrow is not part of the name: "A->>+B" goes to "B".
      if (!to.empty() && (to.front() == '+' || to.front() == '-')) to.remove_prefix(1);
      m.to = std::string(trim(to));
      if (m.from.empty() || m.to.empty()) return fail_text("cannot read: " + std::string(s));
      m.text = colon == std::string_view::npos ? "" : std::string(trim(s.substr(colon + 1)));
      m.dotted = starts(arrow, "--");
      // False for the two arrows that end in "x".
      m.arrow = arrow.find('>') != std::string_view::npos || arrow.back() == ')';
      participant(m.from, m.from);
      participant(m.to, m.to);
      d.messages.push_back(std::move(m));
      matched = true;
      break;
    }
    if (!matched) return fail_text("cannot read: " + std::string(s));
  }
  // A diagram of nothing but skipped lines has no columns to draw.
  if (d.ids.empty()) return fail_text("no participants");
  return d;
}

Result<PieDiagram> parse_pie(std::string_view text) {
  auto lines = statements(text, false);
  if (lines.empty() || !starts(lines.front(), "pie")) return fail_text("not a pie");
  PieDiagram pie;
  std::string_view head = trim(lines.front().substr(3));
  // The head line may carry "showData", then a title, in that order; both may also stand on lines
  // of their own.
  if (starts(head, "showData")) {
    pie.show_data = true;
    head = trim(head.substr(8));
  }
  if (starts(head, "title")) pie.title = std::string(trim(head.substr(5)));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view s = lines[i];
    if (starts(s, "title")) {
      pie.title = std::string(trim(s.substr(5)));
      continue;
    }
    if (starts(s, "showData")) {
      pie.show_data = true;
      continue;
    }
    // The last colon splits the line, so a label may contain colons itself.
    const std::size_t colon = s.rfind(':');
    if (colon == std::string_view::npos || s.front() != '"')
      return fail_text("cannot read: " + std::string(s));
    const std::string_view number = trim(s.substr(colon + 1));
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number has to fill the text, so "12%" fails. The negated comparison also catches NaN,
    // which is not at least 0, and infinity is refused apart. Zero passes, so the slices may add
    // up to 0.
    if (ec != std::errc{} || end != number.data() + number.size() || !(value >= 0) || !std::isfinite(value))
      return fail_text("not a value: " + std::string(number));
    pie.slices.push_back(PieSlice{unquote(s.substr(0, colon)), value});
  }
  if (pie.slices.empty()) return fail_text("no slices");
  return pie;
}

}  // namespace mossvane::mermaid

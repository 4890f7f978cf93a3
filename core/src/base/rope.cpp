#include "base/rope.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/utf8.hpp"

namespace mossvane {
namespace rope_detail {

// Sizes chosen for edits next to live snapshots: copying a shared node
// touches every child (for its reference count), so inner nodes are narrow,
// and leaves are a few kilobytes so that a 10 MB text is only about four
// inner levels deep while a leaf copy stays one short memcpy.
constexpr std::size_t kMaxLeaf = 4096;
constexpr std::size_t kMinLeaf = 1024;
constexpr std::size_t kBuildLeaf = 3072;
constexpr std::uint32_t kMaxChildren = 8;
constexpr std::uint32_t kMinChildren = 3;

struct Sum {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  std::size_t breaks = 0;
  void add(const Sum& o) {
    bytes += o.bytes;
    chars += o.chars;
    breaks += o.breaks;
  }
};

struct Node {
  explicit Node(bool is_leaf) : leaf(is_leaf) {}
  std::atomic<std::uint32_t> refs{1};
  const bool leaf;
  Sum sum;
};

struct Leaf : Node {
  Leaf() : Node(true) {}
  std::string text;
};

struct Inner : Node {
  Inner() : Node(false) {}
  std::uint32_t count = 0;
  Sum sums[kMaxChildren];
  Node* child[kMaxChildren] = {};
};

Leaf* as_leaf(Node* n) { return static_cast<Leaf*>(n); }
const Leaf* as_leaf(const Node* n) { return static_cast<const Leaf*>(n); }
Inner* as_inner(Node* n) { return static_cast<Inner*>(n); }
const Inner* as_inner(const Node* n) { return static_cast<const Inner*>(n); }

void ref(Node* n) { n->refs.fetch_add(1, std::memory_order_relaxed); }

void unref(Node* n) {
  if (n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (n->leaf) {
    delete as_leaf(n);
    return;
  }
  Inner* in = as_inner(n);
  for (std::uint32_t i = 0; i < in->count; ++i) unref(in->child[i]);
  delete in;
}

// The node in `slot`, made private to this rope: a node that another copy
// still holds is cloned (its children become shared with the clone).
Node* make_mut(Node*& slot) {
  Node* n = slot;
  if (n->refs.load(std::memory_order_acquire) == 1) return n;
  Node* copy;
  if (n->leaf) {
    auto* l = new Leaf();
    // Room for the edit that caused the copy, so it does not reallocate.
    l->text.reserve(std::max(kMaxLeaf, n->sum.bytes) + 16);
    l->text = as_leaf(n)->text;
    l->sum = n->sum;
    copy = l;
  } else {
    auto* src = as_inner(n);
    auto* in = new Inner();
    in->count = src->count;
    in->sum = src->sum;
    // The children are cold in a big text: fetch them all at once rather
    // than waiting for each reference count in turn.
    for (std::uint32_t i = 0; i < src->count; ++i) __builtin_prefetch(src->child[i], 1);
    for (std::uint32_t i = 0; i < src->count; ++i) {
      in->sums[i] = src->sums[i];
      in->child[i] = src->child[i];
      ref(in->child[i]);
    }
    copy = in;
  }
  unref(n);
  slot = copy;
  return copy;
}

// Line breaks that end on bytes starting in [b, e) of `text`; a CR counts
// unless the byte after it (looked up past `e` too) is an LF. Words of eight
// bytes holding only LFs and ordinary bytes are counted at once; only words
// with a CR, VT, FF or the lead byte of NEL, LS or PS go byte by byte.
std::size_t breaks_in(std::string_view text, std::size_t b, std::size_t e) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  // High bit set in each byte of `w` that is zero, exactly.
  const auto zero_bytes = [](std::uint64_t w) { return ~(((w & kLow7) + kLow7) | w) & kHigh; };
  std::size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = b;
  while (i < e) {
    if (i + 8 <= e) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // Bytes below 0x0E other than LF, and 0xC2 / 0xE2, need a closer look.
      const std::uint64_t below = (w - kOnes * 0x0E) & ~w & kHigh;
      const std::uint64_t lf = zero_bytes(w ^ (kOnes * '\n'));
      const std::uint64_t special =
          (below & ~lf) | zero_bytes(w ^ (kOnes * 0xC2)) | zero_bytes(w ^ (kOnes * 0xE2));
      if (special == 0) {
        n += static_cast<std::size_t>(((lf >> 7) * kOnes) >> 56);
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c == '\n' || c == 0x0B || c == 0x0C) {
      ++n;
    } else if (c == '\r') {
      if (i + 1 >= size || p[i + 1] != '\n') ++n;
    } else if (c == 0xC2) {
      if (i + 1 < size && p[i + 1] == 0x85) ++n;
    } else if (c == 0xE2) {
      if (i + 2 < size && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) ++n;
    }
    ++i;
  }
  return n;
}

std::size_t count_chars(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t continuation = 0;
  if (n >= 32) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // A continuation byte has bit 7 set and bit 6 clear.
      // One bit per byte, summed by the multiply into the top byte.
      continuation +=
          static_cast<std::size_t>((((w & ~(w << 1) & kHigh) >> 7) * 0x0101010101010101ULL) >> 56);
    }
  }
  for (; i < n; ++i) continuation += (p[i] & 0xC0) == 0x80 ? 1 : 0;
  return n - continuation;
}

Sum text_sum(std::string_view text) {
  return Sum{text.size(), count_chars(text), breaks_in(text, 0, text.size())};
}

// Byte offset of char `ci` inside a leaf.
std::size_t leaf_byte(const Leaf* l, std::size_t ci) {
  if (l->sum.chars == l->sum.bytes) return std::min(ci, l->sum.bytes);
  return utf8_byte_offset(l->text, ci);
}

// A cut point near `want` in `text` that splits neither a character nor a
// CR LF pair; 0 < result < size whenever size > 1 allows it.
std::size_t cut_point(std::string_view text, std::size_t want) {
  std::size_t at = utf8_floor_boundary(text, want);
  if (at > 0 && at < text.size() && text[at - 1] == '\r' && text[at] == '\n') --at;
  if (at == 0) {
    at = utf8_ceil_boundary(text, want);
    if (at < text.size() && at > 0 && text[at - 1] == '\r' && text[at] == '\n') ++at;
  }
  return at;
}

Leaf* make_leaf(std::string_view text) {
  auto* l = new Leaf();
  // Full capacity up front: typing into a leaf never reallocates it.
  l->text.reserve(std::max(kMaxLeaf, text.size()) + 16);
  l->text.assign(text.data(), text.size());
  l->sum = text_sum(text);
  return l;
}

// Splits an oversized leaf: `l` keeps the first piece, the others are
// appended to `extra` in order.
void split_leaf(Leaf* l, std::vector<Node*>& extra) {
  const std::string whole = std::move(l->text);
  std::string_view rest = whole;
  const std::size_t pieces = (rest.size() + kBuildLeaf - 1) / kBuildLeaf;
  const std::size_t target = pieces <= 2 ? (rest.size() + 1) / 2 : kBuildLeaf;
  bool first = true;
  while (!rest.empty()) {
    std::size_t take = rest.size();
    if (rest.size() > kMaxLeaf) {
      take = cut_point(rest, std::min(target, rest.size() - 1));
      if (take == 0) take = rest.size();
    }
    if (first) {
      l->text.assign(rest.substr(0, take));
      l->sum = text_sum(l->text);
      first = false;
    } else {
      extra.push_back(make_leaf(rest.substr(0, take)));
    }
    rest.remove_prefix(take);
  }
}

void recompute(Inner* in) {
  Sum s;
  for (std::uint32_t i = 0; i < in->count; ++i) s.add(in->sums[i]);
  in->sum = s;
}

// Puts `nodes` (all of one level) into inner nodes of at most kMaxChildren
// children, evenly filled. `into` receives the first group when given.
void group_nodes(const std::vector<Node*>& nodes, Inner* first, std::vector<Node*>& out) {
  const std::size_t groups = (nodes.size() + kMaxChildren - 1) / kMaxChildren;
  std::size_t at = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t take = (nodes.size() - at) / (groups - g);
    Inner* in = (g == 0 && first) ? first : new Inner();
    in->count = static_cast<std::uint32_t>(take);
    for (std::size_t k = 0; k < take; ++k) {
      in->child[k] = nodes[at + k];
      in->sums[k] = nodes[at + k]->sum;
    }
    recompute(in);
    at += take;
    if (!(g == 0 && first)) out.push_back(in);
  }
}

void insert_node(Node*& slot, std::size_t ci, std::string_view text, const Sum& add,
                 std::vector<Node*>& extra) {
  Node* n = make_mut(slot);
  if (n->leaf) {
    Leaf* l = as_leaf(n);
    const std::size_t b = leaf_byte(l, ci);
    const std::size_t from = b > 0 ? b - 1 : 0;
    const std::size_t before = breaks_in(l->text, from, b);
    l->text.insert(b, text);
    const std::size_t after = breaks_in(l->text, from, b + text.size());
    l->sum.bytes += add.bytes;
    l->sum.chars += add.chars;
    l->sum.breaks = l->sum.breaks - before + after;
    if (l->text.size() > kMaxLeaf) split_leaf(l, extra);
    return;
  }
  Inner* in = as_inner(n);
  std::uint32_t i = 0;
  std::size_t offset = 0;
  while (i + 1 < in->count && ci > offset + in->sums[i].chars) offset += in->sums[i++].chars;
  std::vector<Node*> sub;
  insert_node(in->child[i], ci - offset, text, add, sub);
  in->sums[i] = in->child[i]->sum;
  if (sub.empty()) {
    in->sum.bytes += add.bytes;
    in->sum.chars += add.chars;
    in->sum.breaks = 0;
    for (std::uint32_t k = 0; k < in->count; ++k) in->sum.breaks += in->sums[k].breaks;
    return;
  }
  if (in->count + sub.size() <= kMaxChildren) {
    const auto extra_count = static_cast<std::uint32_t>(sub.size());
    for (std::uint32_t k = in->count; k-- > i + 1;) {
      in->child[k + extra_count] = in->child[k];
      in->sums[k + extra_count] = in->sums[k];
    }
    for (std::uint32_t k = 0; k < extra_count; ++k) {
      in->child[i + 1 + k] = sub[k];
      in->sums[i + 1 + k] = sub[k]->sum;
    }
    in->count += extra_count;
    recompute(in);
    return;
  }
  std::vector<Node*> all(in->child, in->child + i + 1);
  all.insert(all.end(), sub.begin(), sub.end());
  all.insert(all.end(), in->child + i + 1, in->child + in->count);
  group_nodes(all, in, extra);
}

bool underfull(const Node* n) {
  return n->leaf ? n->sum.bytes < kMinLeaf : as_inner(n)->count < kMinChildren;
}

// Merges child i + 1 into child i (same level); an overfull result is split
// again into two.
void merge_children(Inner* in, std::uint32_t i) {
  Node* a = make_mut(in->child[i]);
  Node* b = in->child[i + 1];
  std::vector<Node*> extra;
  if (a->leaf) {
    Leaf* la = as_leaf(a);
    la->text += as_leaf(b)->text;
    la->sum = text_sum(la->text);
    if (la->text.size() > kMaxLeaf) split_leaf(la, extra);
  } else {
    Inner* ia = as_inner(a);
    const Inner* ib = as_inner(b);
    std::vector<Node*> all(ia->child, ia->child + ia->count);
    for (std::uint32_t k = 0; k < ib->count; ++k) {
      ref(ib->child[k]);
      all.push_back(ib->child[k]);
    }
    group_nodes(all, ia, extra);
  }
  unref(b);
  in->sums[i] = a->sum;
  if (extra.empty()) {
    for (std::uint32_t k = i + 1; k + 1 < in->count; ++k) {
      in->child[k] = in->child[k + 1];
      in->sums[k] = in->sums[k + 1];
    }
    --in->count;
  } else {
    in->child[i + 1] = extra.front();
    in->sums[i + 1] = extra.front()->sum;
  }
}

void remove_node(Node*& slot, std::size_t start, std::size_t end) {
  Node* n = make_mut(slot);
  if (n->leaf) {
    Leaf* l = as_leaf(n);
    const std::size_t b0 = leaf_byte(l, start);
    const std::size_t b1 = leaf_byte(l, end);
    const std::size_t from = b0 > 0 ? b0 - 1 : 0;
    const std::size_t before = breaks_in(l->text, from, b1);
    const std::size_t chars = end - start;
    l->text.erase(b0, b1 - b0);
    const std::size_t after = breaks_in(l->text, from, b0);
    l->sum.bytes -= b1 - b0;
    l->sum.chars -= chars;
    l->sum.breaks = l->sum.breaks - before + after;
    return;
  }
  Inner* in = as_inner(n);
  std::size_t offset = 0;
  std::uint32_t out = 0;
  for (std::uint32_t i = 0; i < in->count; ++i) {
    const std::size_t c_start = offset;
    const std::size_t c_end = offset + in->sums[i].chars;
    offset = c_end;
    if (c_start >= end || c_end <= start) {
      in->child[out] = in->child[i];
      in->sums[out++] = in->sums[i];
    } else if (start <= c_start && c_end <= end) {
      unref(in->child[i]);
    } else {
      remove_node(in->child[i], std::max(start, c_start) - c_start, std::min(end, c_end) - c_start);
      in->child[out] = in->child[i];
      in->sums[out++] = in->child[i]->sum;
    }
  }
  in->count = out;
  // Small children are merged with a neighbour so the tree stays shallow;
  // each merge either lowers the count or leaves two well-filled nodes.
  std::uint32_t k = 0;
  while (in->count > 1 && k < in->count) {
    if (!underfull(in->child[k])) {
      ++k;
      continue;
    }
    const std::uint32_t left = k + 1 < in->count ? k : k - 1;
    const std::uint32_t before = in->count;
    merge_children(in, left);
    if (in->count == before)
      k = left + 2;
    else
      k = left;
  }
  recompute(in);
}

bool visit_node(const Node* n, std::size_t from_byte, bool (*visitor)(void*, std::string_view),
                void* context) {
  if (n->leaf) {
    std::string_view text = as_leaf(n)->text;
    if (from_byte >= text.size() && !text.empty()) return true;
    return visitor(context, text.substr(std::min(from_byte, text.size())));
  }
  const Inner* in = as_inner(n);
  std::size_t offset = 0;
  for (std::uint32_t i = 0; i < in->count; ++i) {
    const std::size_t size = in->sums[i].bytes;
    if (offset + size > from_byte) {
      if (!visit_node(in->child[i], from_byte > offset ? from_byte - offset : 0, visitor, context))
        return false;
    }
    offset += size;
  }
  return true;
}

Node* build(std::string_view text) {
  std::vector<Node*> level;
  while (!text.empty()) {
    std::size_t take = text.size();
    if (take > kMaxLeaf) {
      take = cut_point(text, kBuildLeaf);
      if (take == 0) take = text.size();
    }
    level.push_back(make_leaf(text.substr(0, take)));
    text.remove_prefix(take);
  }
  if (level.empty()) return new Leaf();
  while (level.size() > 1) {
    std::vector<Node*> next;
    group_nodes(level, nullptr, next);
    level.swap(next);
  }
  return level.front();
}

}  // namespace rope_detail

using namespace rope_detail;

RopeTextCounts rope_text_counts(std::string_view text) {
  const Sum s = text_sum(text);
  return RopeTextCounts{s.chars, s.breaks};
}

Rope::Rope() : root_(new Leaf()) {}

Rope::Rope(std::string_view text) {
  if (utf8_is_valid(text)) {
    root_ = build(text);
  } else {
    root_ = build(utf8_sanitize(text));
  }
}

Rope::Rope(const Rope& other) noexcept : root_(other.root_) { ref(root_); }
Rope::Rope(Rope&& other) noexcept : root_(other.root_) { other.root_ = new Leaf(); }
Rope& Rope::operator=(const Rope& other) noexcept {
  if (this != &other) {
    ref(other.root_);
    unref(root_);
    root_ = other.root_;
  }
  return *this;
}
Rope& Rope::operator=(Rope&& other) noexcept {
  if (this != &other) std::swap(root_, other.root_);
  return *this;
}
Rope::~Rope() { unref(root_); }

std::size_t Rope::len_bytes() const { return root_->sum.bytes; }
std::size_t Rope::len_chars() const { return root_->sum.chars; }
std::size_t Rope::len_lines() const { return root_->sum.breaks + 1; }

std::size_t Rope::char_to_line(std::size_t ci) const {
  ci = std::min(ci, len_chars());
  const Node* n = root_;
  std::size_t line = 0;
  while (!n->leaf) {
    const Inner* in = as_inner(n);
    std::uint32_t i = 0;
    while (i + 1 < in->count && ci >= in->sums[i].chars) {
      ci -= in->sums[i].chars;
      line += in->sums[i].breaks;
      ++i;
    }
    n = in->child[i];
  }
  const Leaf* l = as_leaf(n);
  const std::size_t b = leaf_byte(l, ci);
  // Scan the shorter side of the leaf.
  if (b <= l->text.size() / 2) return line + breaks_in(l->text, 0, b);
  return line + l->sum.breaks - breaks_in(l->text, b, l->text.size());
}

namespace {

constexpr std::uint64_t kWordOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kWordHigh = 0x8080808080808080ULL;

// High bit set in each byte of `w` that is zero, exactly.
std::uint64_t zero_bytes(std::uint64_t w) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((w & kLow7) + kLow7) | w) & kWordHigh;
}

// Of a word of eight bytes: the LFs (high bit per byte), and whether a byte
// may start another break (below 0x0E other than LF, or 0xC2 / 0xE2), as
// `breaks_in` tells them apart.
struct WordBreaks {
  std::uint64_t lf = 0;
  bool special = false;
};
WordBreaks word_breaks(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  const std::uint64_t below = (w - kWordOnes * 0x0E) & ~w & kWordHigh;
  const std::uint64_t lf = zero_bytes(w ^ (kWordOnes * '\n'));
  const std::uint64_t special =
      (below & ~lf) | zero_bytes(w ^ (kWordOnes * 0xC2)) | zero_bytes(w ^ (kWordOnes * 0xE2));
  return {lf, special != 0};
}
std::size_t lf_count(std::uint64_t lf) { return static_cast<std::size_t>(((lf >> 7) * kWordOnes) >> 56); }

// The byte just past the line break that starts at byte `i`, or 0 when none
// starts there (a CR followed by an LF is not one: the LF is).
std::size_t break_end_at(const unsigned char* p, std::size_t size, std::size_t i) {
  const unsigned char c = p[i];
  if (c == '\n' || c == 0x0B || c == 0x0C) return i + 1;
  if (c == '\r') return i + 1 >= size || p[i + 1] != '\n' ? i + 1 : 0;
  if (c == 0xC2) return i + 1 < size && p[i + 1] == 0x85 ? i + 2 : 0;
  if (c == 0xE2 && i + 2 < size && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) return i + 3;
  return 0;
}

// The byte just past the `want`-th line break of `text` (0 < want), or npos
// when it holds fewer. Words of eight bytes holding only LFs and ordinary
// bytes are passed at once.
std::size_t byte_after_breaks(std::string_view text, std::size_t want) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size) {
      const WordBreaks w = word_breaks(p + i);
      if (!w.special && lf_count(w.lf) < want) {
        want -= lf_count(w.lf);
        i += 8;
        continue;
      }
    }
    const std::size_t end = break_end_at(p, size, i);
    if (end != 0 && --want == 0) return end;
    ++i;
  }
  return std::string_view::npos;
}

// The same for the `want`-th break of a text that holds `breaks` of them
// (0 < want <= breaks), counted from its end: the shorter way for a line in
// the second half of a leaf.
std::size_t byte_after_breaks_from_end(std::string_view text, std::size_t want, std::size_t breaks) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t left = breaks - want + 1;  // breaks from the end, this one included
  std::size_t i = size;
  while (i > 0) {
    if (i >= 8) {
      const WordBreaks w = word_breaks(p + i - 8);
      // The byte after the word may be the LF that stops a CR in it from
      // counting: such words (a special byte) go byte by byte anyway.
      if (!w.special && lf_count(w.lf) < left) {
        left -= lf_count(w.lf);
        i -= 8;
        continue;
      }
    }
    --i;
    const std::size_t end = break_end_at(p, size, i);
    if (end != 0 && --left == 0) return end;
  }
  return 0;
}

// Where `line` (0 < line < lines) starts: the bytes and chars before its
// first byte.
struct LineStart {
  std::size_t bytes = 0;
  std::size_t chars = 0;
};
LineStart find_line_start(const Node* n, std::size_t line) {
  LineStart at;
  std::size_t want = line;  // breaks still to pass
  while (!n->leaf) {
    const Inner* in = as_inner(n);
    std::uint32_t i = 0;
    while (i + 1 < in->count && want > in->sums[i].breaks) {
      want -= in->sums[i].breaks;
      at.chars += in->sums[i].chars;
      at.bytes += in->sums[i].bytes;
      ++i;
    }
    n = in->child[i];
  }
  const Leaf* l = as_leaf(n);
  const std::string_view text = l->text;
  const std::size_t b = want > l->sum.breaks / 2 ? byte_after_breaks_from_end(text, want, l->sum.breaks)
                                                 : std::min(byte_after_breaks(text, want), text.size());
  at.bytes += b;
  // ASCII needs no count: most source text is nothing else.
  at.chars += l->sum.chars == l->sum.bytes ? b : count_chars(text.substr(0, b));
  return at;
}

}  // namespace

std::size_t Rope::line_to_char(std::size_t line) const {
  if (line == 0) return 0;
  if (line >= len_lines()) return len_chars();
  return find_line_start(root_, line).chars;
}

namespace {

// Adds the lines where `a` and `b` (at line `line`, with as many breaks)
// may differ; false when they cannot be matched line for line.
bool diff_nodes(const Node* a, const Node* b, std::size_t line, std::vector<Rope::LineRange>& out,
                std::size_t limit) {
  if (a == b) return true;
  if (a->sum.breaks != b->sum.breaks) return false;
  if (!a->leaf && !b->leaf && as_inner(a)->count == as_inner(b)->count) {
    const Inner* x = as_inner(a);
    const Inner* y = as_inner(b);
    for (std::uint32_t i = 0; i < x->count; ++i) {
      if (!diff_nodes(x->child[i], y->child[i], line, out, limit)) return false;
      line += y->sums[i].breaks;
    }
    return true;
  }
  // The node runs from inside line `line` to inside line `line + breaks`.
  const Rope::LineRange range{line, line + b->sum.breaks};
  if (!out.empty() && out.back().last >= range.first) {
    out.back().last = std::max(out.back().last, range.last);
    return true;
  }
  if (out.size() >= limit) return false;
  out.push_back(range);
  return true;
}

}  // namespace

std::optional<std::vector<Rope::LineRange>> Rope::changed_lines(const Rope& before, const Rope& after,
                                                                std::size_t limit) {
  std::vector<LineRange> out;
  if (!diff_nodes(before.root_, after.root_, 0, out, limit)) return std::nullopt;
  return out;
}

std::size_t Rope::char_to_byte(std::size_t ci) const {
  ci = std::min(ci, len_chars());
  const Node* n = root_;
  std::size_t bytes = 0;
  while (!n->leaf) {
    const Inner* in = as_inner(n);
    std::uint32_t i = 0;
    while (i + 1 < in->count && ci >= in->sums[i].chars) {
      ci -= in->sums[i].chars;
      bytes += in->sums[i].bytes;
      ++i;
    }
    n = in->child[i];
  }
  return bytes + leaf_byte(as_leaf(n), ci);
}

char32_t Rope::char_at(std::size_t ci) const {
  if (ci >= len_chars()) return 0;
  const Node* n = root_;
  while (!n->leaf) {
    const Inner* in = as_inner(n);
    std::uint32_t i = 0;
    while (i + 1 < in->count && ci >= in->sums[i].chars) ci -= in->sums[i++].chars;
    n = in->child[i];
  }
  const Leaf* l = as_leaf(n);
  std::size_t pos = leaf_byte(l, ci);
  return utf8_decode_next(l->text, pos).value_or(0xFFFD);
}

std::string Rope::slice(std::size_t start, std::size_t end) const {
  end = std::min(end, len_chars());
  if (start >= end) return {};
  const std::size_t b0 = char_to_byte(start);
  std::size_t want = char_to_byte(end) - b0;
  std::string out;
  out.reserve(want);
  for_each_chunk(
      [&](std::string_view chunk) {
        const std::size_t take = std::min(want, chunk.size());
        out.append(chunk.substr(0, take));
        want -= take;
        return want > 0;
      },
      b0);
  return out;
}

std::string Rope::line(std::size_t line) const {
  if (line >= len_lines()) return {};
  const std::size_t b0 = line == 0 ? 0 : find_line_start(root_, line).bytes;
  // The line runs to the end of its first break (a chunk never splits a
  // character or a CR LF, so each break lies in one chunk).
  std::string out;
  for_each_chunk(
      [&](std::string_view chunk) {
        const std::size_t end = byte_after_breaks(chunk, 1);
        out.append(chunk.substr(0, end));
        return end == std::string_view::npos;
      },
      b0);
  return out;
}

std::string Rope::to_string() const {
  std::string out;
  out.reserve(len_bytes());
  for_each_chunk([&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  return out;
}

void Rope::visit_chunks(std::size_t from_byte, ChunkVisitor visitor, void* context) const {
  if (from_byte >= len_bytes() && len_bytes() > 0) return;
  visit_node(root_, from_byte, visitor, context);
}

void Rope::insert_raw(std::size_t ci, std::string_view text) {
  const Sum add = text_sum(text);
  std::vector<Node*> extra;
  insert_node(root_, ci, text, add, extra);
  while (!extra.empty()) {
    std::vector<Node*> level{root_};
    level.insert(level.end(), extra.begin(), extra.end());
    extra.clear();
    std::vector<Node*> grouped;
    group_nodes(level, nullptr, grouped);
    if (grouped.size() == 1) {
      root_ = grouped.front();
    } else {
      root_ = grouped.front();
      extra.assign(grouped.begin() + 1, grouped.end());
    }
  }
}

void Rope::remove_raw(std::size_t start, std::size_t end) {
  remove_node(root_, start, end);
  while (!root_->leaf) {
    Inner* in = as_inner(root_);
    if (in->count > 1) break;
    Node* only = in->count == 1 ? in->child[0] : new Leaf();
    if (in->count == 1) ref(only);
    unref(root_);
    root_ = only;
  }
}

// Keeps a CR LF inside one chunk: when an edit left a chunk ending in CR
// before a chunk starting with LF, the LF moves over to the CR.
void Rope::heal_seam(std::size_t ci) {
  if (ci == 0 || ci >= len_chars()) return;
  const Node* n = root_;
  std::size_t local = ci;
  while (!n->leaf) {
    const Inner* in = as_inner(n);
    std::uint32_t i = 0;
    while (i + 1 < in->count && local > in->sums[i].chars) local -= in->sums[i++].chars;
    n = in->child[i];
  }
  const Leaf* l = as_leaf(n);
  if (local != l->sum.chars || l->text.empty() || l->text.back() != '\r') return;
  if (char_at(ci) != U'\n') return;
  remove_raw(ci, ci + 1);
  insert_raw(ci, "\n");
}

void Rope::insert(std::size_t ci, std::string_view text) {
  if (text.empty()) return;
  ci = std::min(ci, len_chars());
  std::string repaired;
  if (!utf8_is_valid(text)) {
    repaired = utf8_sanitize(text);
    text = repaired;
  }
  insert_raw(ci, text);
  if (text.back() == '\r') heal_seam(ci + count_chars(text));
  if (text.front() == '\n') heal_seam(ci);
}

void Rope::remove(std::size_t start, std::size_t end) {
  end = std::min(end, len_chars());
  if (start >= end) return;
  remove_raw(start, end);
  heal_seam(start);
}

}  // namespace mossvane

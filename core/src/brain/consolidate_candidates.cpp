// Near-duplicate candidates, union-find, skill redundancy and the memory
// filters of the consolidation scans.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "brain/consolidate.hpp"
#include "brain/selection_rules.hpp"
#include "memory/lifecycle.hpp"

namespace mossvane {
namespace {

// The band arithmetic ties these together: 128 planes give one bit each, packed into 16 bytes, and
// each byte is one band. `signature` indexes its result with p / 8, so kBands must stay at kPlanes
// / 8 or more.
constexpr std::size_t kPlanes = 128;
constexpr std::size_t kPlaneDims = 384;
constexpr std::size_t kBands = 16;

// Plane p, component c is the (384p + c + 1)-th output of SplitMix64 seeded
// with its own increment: +1 for an odd output, −1 for an even one. Stored
// component-major so one vector's signature is accumulated across all
// planes at once, each plane's sum still in component order.
const std::vector<float>& plane_table() {
  // The initialiser of a function-local static runs once even when several threads arrive
  // together, and the table is const afterwards, so callers need no lock.
  static const std::vector<float> table = [] {
    std::vector<float> t(kPlanes * kPlaneDims);
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (std::size_t p = 0; p < kPlanes; ++p) {
      for (std::size_t c = 0; c < kPlaneDims; ++c) {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z = z ^ (z >> 31);
        // Row c holds component c of all 128 planes side by side, so the generator's
        // plane-by-plane output is scattered here. `signature` reads with the same c * kPlanes + p
        // formula, and both must change together.
        t[c * kPlanes + p] = (z & 1) != 0 ? 1.0f : -1.0f;
      }
    }
    return t;
  }();
  return table;
}

std::array<std::uint8_t, kBands> signature(const std::vector<float>& vector) {
  const std::vector<float>& planes = plane_table();
  std::array<float, kPlanes> sums;
  // Negative zero is the exact additive identity for floats, so the first product keeps even the
  // sign of a zero.
  sums.fill(-0.0f);
  // A shorter vector uses the components it has, and components past 384 are ignored.
  const std::size_t dims = std::min(vector.size(), kPlaneDims);
  for (std::size_t c = 0; c < dims; ++c) {
    const float x = vector[c];
    const float* row = planes.data() + c * kPlanes;
    for (std::size_t p = 0; p < kPlanes; ++p) sums[p] += x * row[p];
  }
  std::array<std::uint8_t, kBands> sig{};
  for (std::size_t p = 0; p < kPlanes; ++p) {
    // Plane 13, for example, sets bit 5 of byte 1. A zero sum of either sign sets the bit, while a
    // NaN sum leaves it clear.
    if (sums[p] >= 0.0f) sig[p / 8] = static_cast<std::uint8_t>(sig[p / 8] | (1u << (p % 8)));
  }
  return sig;
}

bool all_zero(const std::vector<float>& vector) {
  // NaN compares unequal to 0, so a NaN component counts as non-zero.
  return std::all_of(vector.begin(), vector.end(), [](float x) { return x == 0.0f; });
}

bool is_skill_stop_word(std::string_view word) {
  return word == "a" || word == "an" || word == "the" || word == "from" || word == "for" || word == "of";
}

// Any byte outside ASCII letters and digits ends a word, including each byte of a multi-byte UTF-8
// character. The closing flush is needed because the last word may have no separator after it.
void add_words(std::string_view text, SkillTokenSet& out) {
  std::string word;
  auto flush = [&] {
    if (word.size() > 1 && !is_skill_stop_word(word)) out.insert(word);
    word.clear();
  };
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      flush();
      continue;
    }
    word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  flush();
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> near_duplicate_pairs(
    const std::vector<std::vector<float>>& vectors) {
  // The band number is part of the key, so the same byte value in two different bands does not
  // bring vectors together.
  std::map<std::pair<std::size_t, std::uint8_t>, std::vector<std::size_t>> buckets;
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    // An all-zero vector would get every bit set and crowd the 255 bucket of all 16 bands without
    // resembling anything.
    if (vectors[i].empty() || all_zero(vectors[i])) continue;
    const auto sig = signature(vectors[i]);
    for (std::size_t b = 0; b < kBands; ++b) buckets[{b, sig[b]}].push_back(i);
  }
  // Two vectors may meet in up to 16 buckets; the set keeps one copy of the pair and yields the
  // ascending order the result promises.
  std::set<std::pair<std::size_t, std::size_t>> pairs;
  for (const auto& [key, members] : buckets) {
    // A crowded bucket (many equal or very short texts) would otherwise
    // give every pair of its members; each member meets only the next few,
    // which still chains a run of duplicates together.
    for (std::size_t x = 0; x < members.size(); ++x) {
      const std::size_t last = std::min(members.size(), x + 1 + kNearDuplicateBucketWindow);
      for (std::size_t y = x + 1; y < last; ++y) {
        pairs.emplace(std::min(members[x], members[y]), std::max(members[x], members[y]));
      }
    }
  }
  return {pairs.begin(), pairs.end()};
}

// `parent` must hold a valid position in every slot and each chain must end in a slot that is its
// own parent, otherwise the loop does not end.
std::size_t union_find_root(std::vector<std::size_t>& parent, std::size_t index) {
  while (parent[index] != index) {
    const std::size_t grandparent = parent[parent[index]];
    parent[index] = grandparent;
    index = grandparent;
  }
  return index;
}

SkillTokenSet skill_token_set(std::string_view slug, std::string_view name) {
  SkillTokenSet out;
  add_words(slug, out);
  add_words(name, out);
  return out;
}

bool token_set_is_subset(const SkillTokenSet& smaller, const SkillTokenSet& larger) {
  // An empty `smaller` is a subset of everything, so callers that don't want that must test for
  // emptiness first.
  if (smaller.size() > larger.size()) return false;
  return std::all_of(smaller.begin(), smaller.end(),
                     [&](const std::string& w) { return larger.count(w) != 0; });
}

bool skill_is_redundant(ScoreClock::time_point now, const std::vector<SkillStat>& all,
                        const SkillStat& skill) {
  if (skill.usage_count == 0 && skill_strength(skill, 0, now) <= 0.15f) return true;
  const SkillTokenSet own = skill_token_set(skill.slug, skill.name);
  const bool named = !trim_unicode(skill.name).empty();
  for (const SkillStat& other : all) {
    // `all` may contain the skill itself, which is recognised by its slug. Two skills that were
    // both never attempted don't make each other redundant.
    if (other.slug == skill.slug || other.archived) continue;
    if (other.attempts == 0 && other.completions == 0) continue;
    // Without `named`, two blank names would count as the same name.
    if (named && ascii_iequal(skill.name, other.name)) return true;
    const SkillTokenSet theirs = skill_token_set(other.slug, other.name);
    if (own.empty() || theirs.empty()) continue;
    // The test runs both ways: {review} and {review, pr} match whichever of them is the skill
    // being judged.
    if (token_set_is_subset(own, theirs) || token_set_is_subset(theirs, own)) return true;
  }
  return false;
}

std::vector<MemoryRecord> active_episode_memories(const std::vector<MemoryRecord>& memories,
                                                  ScoreClock::time_point now) {
  std::vector<MemoryRecord> out;
  for (const MemoryRecord& m : memories) {
    if (m.status == MemoryStatus::Active && memory_lifecycle_tier(m, now) == MemoryLifecycleTier::Episode) {
      out.push_back(m);
    }
  }
  return out;
}

std::vector<MemoryRecord> consolidation_candidate_memories(const std::vector<MemoryRecord>& memories) {
  std::vector<MemoryRecord> out;
  for (const MemoryRecord& m : memories) {
    if (m.status != MemoryStatus::Active || m.kind == MemoryKind::Event) continue;
    if (is_any_episode(m) || m.mission_ownership) continue;
    out.push_back(m);
  }
  return out;
}

// Doubling must come first: done second, it would also double the backslashes added in front of
// quotes.
std::string front_matter_quote(std::string_view text) {
  std::string doubled;
  for (char c : text) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string out;
  for (char c : doubled) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace mossvane

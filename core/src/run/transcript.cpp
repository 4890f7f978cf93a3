/*
 * Each change raises a version and logs the lowest position it touched; a reader's stamp is later
 * looked up in that log to find where to resume. The log stays sorted by version and position,
 * which the binary search relies on. List numbers keep stamps of different lists apart.
 */
#include "run/transcript.hpp"

#include <atomic>

namespace mossvane {

namespace {

std::uint64_t next_list_number() {
  // Relaxed order is enough because numbers need only be unique; adding 1 keeps 0 free for "no
  // list".
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Transcript::Transcript() : list_(next_list_number()) {}

Transcript::Transcript(std::vector<TranscriptItem> items)
    : items_(std::move(items)), list_(next_list_number()) {}

Transcript::Transcript(const Transcript& other) : items_(other.items_), list_(next_list_number()) {}

Transcript::Transcript(Transcript&& other) noexcept
    : items_(std::move(other.items_)),
      changes_(std::move(other.changes_)),
      list_(other.list_),
      version_(other.version_) {
  other.items_.clear();
  other.changes_.clear();
  other.list_ = next_list_number();
  other.version_ = 0;
}

Transcript& Transcript::operator=(const Transcript& other) {
  // Goes through the vector assignment, so this list keeps its number and its old stamps yield 0.
  if (this != &other) *this = other.items_;
  return *this;
}

Transcript& Transcript::operator=(Transcript&& other) noexcept {
  if (this == &other) return *this;
  items_ = std::move(other.items_);
  changes_ = std::move(other.changes_);
  list_ = other.list_;
  version_ = other.version_;
  other.items_.clear();
  other.changes_.clear();
  other.list_ = next_list_number();
  other.version_ = 0;
  return *this;
}

Transcript& Transcript::operator=(std::vector<TranscriptItem> items) {
  touch(0);
  items_ = std::move(items);
  return *this;
}

Transcript::~Transcript() = default;

void Transcript::touch(std::size_t from) {
  ++version_;
  while (!changes_.empty() && changes_.back().from >= from) changes_.pop_back();
  changes_.push_back(Change{version_, from});
  if (changes_.size() > kMaxChanges) {
    // The older entry's position is the lower one, so no change is missed.
    changes_[1].from = changes_[0].from;
    changes_.erase(changes_.begin());
  }
}

std::optional<std::size_t> Transcript::first_change_since(const TranscriptStamp& seen) const {
  if (seen.list != list_ || seen.version > version_) return 0;
  if (seen.version == version_) return std::nullopt;
  const auto it = std::upper_bound(changes_.begin(), changes_.end(), seen.version,
                                   [](std::uint64_t v, const Change& c) { return v < c.version; });
  return it == changes_.end() ? 0 : it->from;
}

}  // namespace mossvane

// The items a conversation shows (`TranscriptItem`: a stored turn plus
// what only the live conversation keeps) and `Transcript`, the list that
// holds them and remembers where it changed.
//
// `Transcript` hands out its items read-only; every change goes through
// one of its changing calls (`edit`, `push_back`, `erase`, ...), each of
// which records the lowest position it may have touched. A view that keeps
// work per item (the focus view's rows) keeps the list's stamp with it and
// asks `first_change_since` which items to redo, instead of comparing every
// item every frame; a change the compiler lets through can only have
// passed one of those calls, so nothing changes unrecorded (as long as the
// reference `edit` gives is used for the change at hand, not kept and
// written to later).
//
// Threads: a transcript is touched by one thread at a time. Nothing here
// fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "remote/remote_event.hpp"
#include "sessions/session_records.hpp"

namespace mossvane {

// How a hook note's hook ended.
enum class HookStatus : std::uint8_t { Ran, Failed, Blocked, Other };

// How the transcript groups a tool call (the panel works it out).
enum class ActivityKind : std::uint8_t { Search, Modify, Command, Memory, Knowledge, Delegate, Other };

// A value worked out from the rest of its record and kept there so that
// readers need not work it out again. It follows from the record, so it
// takes no part in comparing records.
template <class T>
struct KeptValue {
  std::optional<T> value;
  bool operator==(const KeptValue&) const { return true; }
};

// The lines one edit changed in one file (a tally adds them up per file).
struct EditTallyEntry {
  std::string path;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  bool operator==(const EditTallyEntry&) const = default;
};

// A specialist dispatch card, carried by a summary item of the conversation
// that asked for the dispatch (the phone form is the `DispatchCard` event).
struct DispatchCard {
  std::string title;
  std::string specialist;
  std::optional<std::string> activity;
  std::string synthesis;
  std::uint64_t id = 0;
  std::uint64_t files = 0;
  std::uint32_t accent = 0;  // RGBA, red in the high byte
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
  std::uint32_t commits = 0;
  bool queued = false;
  bool running = false;
  bool needs_you = false;
  bool operator==(const DispatchCard&) const = default;
};

// One transcript entry as shown: the stored turn (notices are `Note` turns)
// plus what only the live conversation keeps (none of it is saved).
struct TranscriptItem : SessionTurn {
  // A tool item: when its call started (interface-clock seconds) and its
  // progress lines (the newest 8, oldest first).
  double started_at = 0;
  std::vector<std::string> progress;
  // A tool item: its activity kind, worked out once when the panel builds
  // or loads the item (the call's name and arguments never change after).
  KeptValue<ActivityKind> tool_activity;
  // A tool item: what its call changed, worked out when the call arrives,
  // ends or is loaded (an empty inner value: the call changed no file), so
  // the tallies drawn every frame never read its arguments again.
  KeptValue<std::optional<EditTallyEntry>> tool_edit;
  // A reasoning item: when its first fragment arrived.
  double reasoning_started_at = 0;
  // A hook note.
  std::optional<std::string> hook_event;
  std::optional<std::string> hook_detail;
  std::optional<HookStatus> hook_status;
  // A summary item: a dispatch card, the agent's progression, a campaign
  // card.
  std::optional<DispatchCard> dispatch_card;
  std::optional<remote_event::Progression> progression;
  std::optional<remote_event::CampaignCard> campaign_card;
  // A run summary whose file work (learned memories, mission checks,
  // restore point) a job still does: the job's ticket; 0 once filled in.
  std::uint64_t run_end_ticket = 0;
  // Cleared by whatever changes the stored turn in place.
  RecordRevision revision;

  TranscriptItem() = default;
  explicit TranscriptItem(SessionTurn turn) : SessionTurn(std::move(turn)) {}
  bool operator==(const TranscriptItem&) const = default;
};

// Where a reader of a transcript stood: the list (each transcript has a
// number of its own in the process; 0 is none) and its version then.
struct TranscriptStamp {
  std::uint64_t list = 0;
  std::uint64_t version = 0;
  bool operator==(const TranscriptStamp&) const = default;
};

class Transcript {
 public:
  using value_type = TranscriptItem;
  using size_type = std::size_t;
  using const_iterator = std::vector<TranscriptItem>::const_iterator;
  using iterator = const_iterator;
  using const_reverse_iterator = std::vector<TranscriptItem>::const_reverse_iterator;
  using reverse_iterator = const_reverse_iterator;

  Transcript();
  // Not explicit: a list of items is a transcript.
  Transcript(std::vector<TranscriptItem> items);
  // A copy is a list of its own (with a number of its own); a move takes
  // the list's number and history along and leaves an empty new list.
  Transcript(const Transcript& other);
  Transcript(Transcript&& other) noexcept;
  Transcript& operator=(const Transcript& other);
  Transcript& operator=(Transcript&& other) noexcept;
  // The whole list replaced.
  Transcript& operator=(std::vector<TranscriptItem> items);
  ~Transcript();

  // ---- reading ----
  const std::vector<TranscriptItem>& items() const { return items_; }
  // Readers take the items as a vector.
  operator const std::vector<TranscriptItem>&() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const TranscriptItem& operator[](std::size_t i) const { return items_[i]; }
  const TranscriptItem& front() const { return items_.front(); }
  const TranscriptItem& back() const { return items_.back(); }
  const TranscriptItem* data() const { return items_.data(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const_iterator cbegin() const { return items_.cbegin(); }
  const_iterator cend() const { return items_.cend(); }
  const_reverse_iterator rbegin() const { return items_.rbegin(); }
  const_reverse_iterator rend() const { return items_.rend(); }
  bool operator==(const Transcript& other) const { return items_ == other.items_; }
  bool operator==(const std::vector<TranscriptItem>& other) const { return items_ == other; }

  // ---- changing (each records the lowest position it touches) ----
  // Item `i` (< size), to change in place.
  TranscriptItem& edit(std::size_t i) {
    touch(i);
    return items_[i];
  }
  TranscriptItem& edit_back() { return edit(items_.size() - 1); }
  // The item `at` points to, to change in place.
  TranscriptItem& edit(const_iterator at) { return edit(static_cast<std::size_t>(at - items_.cbegin())); }
  void push_back(TranscriptItem item) {
    touch(items_.size());
    items_.push_back(std::move(item));
  }
  template <class... Args>
  TranscriptItem& emplace_back(Args&&... args) {
    touch(items_.size());
    return items_.emplace_back(std::forward<Args>(args)...);
  }
  const_iterator insert(const_iterator at, TranscriptItem item) {
    touch(static_cast<std::size_t>(at - items_.cbegin()));
    return items_.insert(at, std::move(item));
  }
  template <class It>
  const_iterator insert(const_iterator at, It first, It last) {
    touch(static_cast<std::size_t>(at - items_.cbegin()));
    return items_.insert(at, first, last);
  }
  const_iterator erase(const_iterator at) {
    touch(static_cast<std::size_t>(at - items_.cbegin()));
    return items_.erase(at);
  }
  const_iterator erase(const_iterator first, const_iterator last) {
    touch(static_cast<std::size_t>(first - items_.cbegin()));
    return items_.erase(first, last);
  }
  void pop_back() {
    touch(items_.size() - 1);
    items_.pop_back();
  }
  // Keeps the first `n` items (adds empty ones when there are fewer).
  void resize(std::size_t n) {
    touch(std::min(n, items_.size()));
    items_.resize(n);
  }
  void clear() {
    touch(0);
    items_.clear();
  }
  void reserve(std::size_t n) { items_.reserve(n); }
  // Gives item `i` its save revision (see `RecordRevision`): the saver's
  // bookkeeping, no part of what the item holds or shows, so no change.
  void keep_revision(std::size_t i, std::uint64_t value) { items_[i].revision.value = value; }
  // The items to change anywhere: the whole list counts as changed.
  std::vector<TranscriptItem>& edit_all() {
    touch(0);
    return items_;
  }

  // ---- what changed ----
  TranscriptStamp stamp() const { return TranscriptStamp{list_, version_}; }
  // The lowest position changed since `seen` (it may be the size or past
  // it: items were added there, or the list was cut there); none when
  // nothing changed. 0 for a stamp of another list or of none.
  std::optional<std::size_t> first_change_since(const TranscriptStamp& seen) const;

 private:
  // A change at `from` and everything after it.
  void touch(std::size_t from);

  // One version's change: the lowest position changed at it and every
  // later version before the next entry's. Versions and positions both
  // rise along the list, so the first entry newer than a stamp holds the
  // lowest position changed since (older entries a later change covers are
  // dropped; past the cap the two oldest merge, which can only widen the
  // answer for a stamp between them).
  struct Change {
    std::uint64_t version = 0;
    std::size_t from = 0;
  };
  static constexpr std::size_t kMaxChanges = 32;

  std::vector<TranscriptItem> items_;
  std::vector<Change> changes_;
  std::uint64_t list_ = 0;
  std::uint64_t version_ = 0;
};

}  // namespace mossvane

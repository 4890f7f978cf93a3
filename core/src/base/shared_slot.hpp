// Shared slots: a value that a producer thread publishes and the interface
// reads, each behind its own mutex.
//
// Threads: any; the helpers lock the slot they are given, only for a copy or
// a replacement. Nothing fails.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mossvane {

// A value that one thread publishes and others read, behind its own mutex.
template <class T>
struct SharedSlot {
  mutable std::mutex mutex;
  T value{};

  T get() const {
    std::lock_guard lock(mutex);
    return value;
  }
};

// Replaces the stored editor-intelligence snapshot under the slot's lock.
template <class Snapshot>
void publish_editor_snapshot(SharedSlot<Snapshot>& slot, Snapshot snapshot) {
  std::lock_guard lock(slot.mutex);
  slot.value = std::move(snapshot);
}

// Stores the text (untrimmed) when its trimmed form is not empty; clears the
// slot when it is.
void set_shared_text(SharedSlot<std::optional<std::string>>& slot, std::string_view text);

}  // namespace mossvane

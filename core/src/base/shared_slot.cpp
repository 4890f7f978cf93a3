/*
 * Stores or clears a slot's text under its lock, so `get` sees the old or new value whole.
 */
#include "base/shared_slot.hpp"

#include "base/utf8.hpp"

namespace mossvane {

void set_shared_text(SharedSlot<std::optional<std::string>>& slot, std::string_view text) {
  std::lock_guard lock(slot.mutex);
  if (trim_unicode(text).empty()) {
    slot.value.reset();
  } else {
    slot.value = std::string(text);
  }
}

}  // namespace mossvane

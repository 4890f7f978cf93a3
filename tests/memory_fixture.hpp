// Memory records for the end-to-end tests that seed a workspace brain.
#pragma once

#include <string>
#include <utility>

#include "base/time.hpp"
#include "memory/store.hpp"

namespace mossvane::testing {

// A record with `id` and `text`, created and updated now.
inline MemoryRecord memory(std::string id, std::string text) {
  MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.created_at = r.updated_at = now_rfc3339();
  return r;
}

}  // namespace mossvane::testing

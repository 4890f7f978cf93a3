/*
 * Keeps one endpoint record for the whole process behind a mutex, filled with the defaults on
 * first use; a reader gets a copy and a writer replaces the record whole.
 */
#include "providers/provider_endpoints.hpp"

#include <mutex>

namespace mossvane {

namespace {

std::mutex& endpoints_mutex() {
  static std::mutex m;
  return m;
}

// Callers hold endpoints_mutex() for as long as they use the reference.
ProviderEndpoints& endpoints_slot() {
  static ProviderEndpoints e = default_provider_endpoints();
  return e;
}

}  // namespace

ProviderEndpoints default_provider_endpoints() { return ProviderEndpoints{}; }

ProviderEndpoints provider_endpoints() {
  std::lock_guard lock(endpoints_mutex());
  return endpoints_slot();
}

void set_provider_endpoints(ProviderEndpoints endpoints) {
  std::lock_guard lock(endpoints_mutex());
  endpoints_slot() = std::move(endpoints);
}

}  // namespace mossvane

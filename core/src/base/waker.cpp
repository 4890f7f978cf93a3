/*
 * Hands out one process-wide clock, built on the first call.
 */
#include "base/waker.hpp"

namespace mossvane {
const InterfaceClock& interface_clock() {
  static const SteadyInterfaceClock clock;
  return clock;
}
}  // namespace mossvane

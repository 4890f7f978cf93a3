// A stand-in operator channel for tool tests: the gates only ask whether an
// operator is there, so a non-null handle that is never dereferenced is
// enough (the channel's own type belongs to the run loop).
//
// Threads: any. Nothing fails.
#pragma once

#include <memory>

#include "tools/context.hpp"

namespace mossvane::testing {

inline std::shared_ptr<OperatorChannel> present_operator() {
  auto anchor = std::make_shared<int>(0);
  return std::shared_ptr<OperatorChannel>(anchor, reinterpret_cast<OperatorChannel*>(anchor.get()));
}

}  // namespace mossvane::testing

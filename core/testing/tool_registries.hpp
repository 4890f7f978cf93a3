// Registries for tests of behaviour that depends on which tools a build can
// run.
#pragma once

#include <memory>

#include "tools/mod.hpp"

namespace mossvane::testing {

// Every tool body of this build except the product tools' (missions,
// campaigns, automations): a run with it is offered no mission tools.
std::shared_ptr<ToolRegistry> registry_without_product_tools();

}  // namespace mossvane::testing

/*
 * Builds a tool registry by passing one new object through seven registration functions in turn.
 */
#include "tool_registries.hpp"

#include "tools/app/app_tools.hpp"
#include "tools/code/code_tools.hpp"
#include "tools/edit/fs_write.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/github/github_tools.hpp"
#include "tools/shell/shell_registration.hpp"
#include "tools/verify/verify_tool.hpp"

namespace mossvane::testing {

// Each call returns a separate registry, so a change made by one test does not reach another. The
// list is written by hand: a group not named here stays out.
std::shared_ptr<ToolRegistry> registry_without_product_tools() {
  auto registry = std::make_shared<ToolRegistry>();
  register_reading_tool_bodies(*registry);
  register_edit_tool_bodies(*registry);
  register_code_tool_bodies(*registry);
  register_shell_tool_bodies(*registry);
  register_github_tool_bodies(*registry);
  register_window_tool_bodies(*registry);
  register_verify_tool_body(*registry);
  return registry;
}

}  // namespace mossvane::testing

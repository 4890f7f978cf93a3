#include "mcp/mcp_client.hpp"

namespace mossvane {

McpClientManager& mcp_client_manager() {
  // Never destroyed: clients may still be released by detached threads at exit.
  static McpClientManager* manager = new McpClientManager();
  return *manager;
}

}  // namespace mossvane

/*
 * Checks that null alone is replaced: an object, an empty array and a string each come back equal
 * to the input.
 */
#include "mcp/call_arguments.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(McpCallArguments, NullBecomesEmptyObject) {
  EXPECT_EQ(mcp_call_arguments(Json()), Json::object());
  const Json args = {{"path", "a"}};
  EXPECT_EQ(mcp_call_arguments(args), args);
  EXPECT_EQ(mcp_call_arguments(Json::array()), Json::array());
  EXPECT_EQ(mcp_call_arguments(Json("text")), Json("text"));
}

}  // namespace
}  // namespace mossvane

/*
 * Checks the suffix rule on fixed names, then the scan on variables set in the real process
 * environment.
 */
#include "base/withheld_env.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

namespace mossvane {
namespace {

TEST(WithheldEnv, CredentialNamesAreWithheld) {
  // "_TOKEN" alone matches because the suffix may be the whole name; "TOKEN" lacks the underscore,
  // and matching is case-sensitive.
  const struct {
    const char* name;
    bool withheld;
  } cases[] = {
      {"OPENAI_API_KEY", true}, {"GH_TOKEN", true},    {"_TOKEN", true},          {"API_KEY", false},
      {"TOKEN", false},         {"GH_TOKENS", false},  {"openai_api_key", false}, {"PATH", false},
      {"HOME", false},          {"MY_TOKEN_X", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_withheld_env_name(c.name), c.withheld) << c.name;
}

TEST(WithheldEnv, ListsTheWithheldNamesOfTheLiveEnvironment) {
  ::setenv("MOSSVANE_TEST_SECRET_API_KEY", "s3cret", 1);
  ::setenv("MOSSVANE_TEST_PLAIN", "x", 1);
  // The result holds copies of the names, so the variables can be unset before the checks.
  const auto names = withheld_env_names();
  ::unsetenv("MOSSVANE_TEST_SECRET_API_KEY");
  ::unsetenv("MOSSVANE_TEST_PLAIN");
  EXPECT_NE(std::find(names.begin(), names.end(), "MOSSVANE_TEST_SECRET_API_KEY"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "MOSSVANE_TEST_PLAIN"), names.end());
}

}  // namespace
}  // namespace mossvane

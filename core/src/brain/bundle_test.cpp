/*
 * Checks the folder rules with a made-up environment, then the process-wide value and its
 * per-thread overrides with the real one. The second test compares against whatever value was
 * fixed first, so it doesn't depend on the machine's settings.
 */
#include "brain/bundle.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

namespace mossvane {
namespace {

PathEnvironment fake_env(std::map<std::string, std::string> vars) {
  PathEnvironment env;
  // The map is captured by value because the returned environment outlives this function's
  // parameter.
  env.get_env = [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  // Without a home from the password database, HOME is the only home a case can supply, and the
  // empty case can really end with no folder.
  env.passwd_home = [] { return std::optional<std::string>(); };
  return env;
}

TEST(GlobalBrainRoot, ResolvesFromTheEnvironment) {
  const std::string home = "/home/op";
  const std::filesystem::path fallback = "/home/op/.config/mossvane/global-brain";
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<std::filesystem::path> expected;
  };
  const std::vector<Case> cases = {
      {{{"HOME", home}}, fallback},
      {{{"HOME", home}, {"MOSSVANE_GLOBAL_BRAIN", "   \t"}}, fallback},
      {{{"HOME", home}, {"MOSSVANE_GLOBAL_BRAIN", ""}}, fallback},
      {{{"HOME", home}, {"MOSSVANE_GLOBAL_BRAIN", "  /srv/brain \n"}}, std::filesystem::path("/srv/brain")},
      {{{"HOME", home}, {"MOSSVANE_GLOBAL_BRAIN", "\xe2\x80\x83/srv/b\xe2\x80\x83"}},
       std::filesystem::path("/srv/b")},  // Unicode white space trimmed too
      {{{"HOME", home}, {"MOSSVANE_GLOBAL_BRAIN", "/srv/\xff"}}, fallback},  // not valid UTF-8
      {{{"HOME", home}, {"XDG_CONFIG_HOME", "/xdg"}}, std::filesystem::path("/xdg/mossvane/global-brain")},
      {{{"MOSSVANE_GLOBAL_BRAIN", "/only/env"}}, std::filesystem::path("/only/env")},
      {{}, std::nullopt},  // no home folder, no variable: no global brain
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_global_brain_root(fake_env(c.vars)), c.expected)
        << (c.vars.count("MOSSVANE_GLOBAL_BRAIN") ? c.vars.at("MOSSVANE_GLOBAL_BRAIN") : "<unset>");
  }
}

TEST(GlobalBrainRoot, FixedOnceAndOverriddenPerThread) {
  fix_global_brain_root();
  const auto fixed = global_brain_root();
  ::setenv("MOSSVANE_GLOBAL_BRAIN", "/somewhere/else/entirely", 1);
  // The variable now names another folder, yet this second call must leave the fixed value alone.
  fix_global_brain_root();
  EXPECT_EQ(global_brain_root(), fixed);
  ::unsetenv("MOSSVANE_GLOBAL_BRAIN");

  {
    GlobalBrainRootOverride outer(std::filesystem::path("/tmp/outer"));
    EXPECT_EQ(global_brain_root(), std::filesystem::path("/tmp/outer"));
    {
      // An override of none is still an override: the answer is empty and falls back neither to
      // the outer override nor to the fixed value.
      GlobalBrainRootOverride none(std::nullopt);
      EXPECT_FALSE(global_brain_root().has_value());
    }
    EXPECT_EQ(global_brain_root(), std::filesystem::path("/tmp/outer"));
    std::optional<std::filesystem::path> seen_elsewhere;
    // Overrides are thread-local, so a new thread sees the fixed value even while this one has an
    // override. The join makes the captured result ready to read.
    std::thread([&] { seen_elsewhere = global_brain_root(); }).join();
    EXPECT_EQ(seen_elsewhere, fixed);
  }
  EXPECT_EQ(global_brain_root(), fixed);
}

}  // namespace
}  // namespace mossvane

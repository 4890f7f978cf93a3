#include "providers/model_routes.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "config_sandbox.hpp"
#include "file_contents.hpp"
#include "providers/provider_choice.hpp"

namespace mossvane {
namespace {

using testing::file_contents;

namespace pr = parsed_route;

struct RouteRow {
  const char* text;
  ParsedModelRoute expected;
  const char* label;
};

TEST(ModelRoutes, ParsesAndLabelsEveryForm) {
  const std::vector<RouteRow> rows = {
      {"", pr::None{}, "Inherit"},
      {"   ", pr::None{}, "Inherit"},
      {"GROK", pr::Subscription{SubscriptionProvider::Grok, std::nullopt}, "Grok \xC2\xB7 current model"},
      {"  xai  ", pr::Subscription{SubscriptionProvider::Grok, std::nullopt}, "Grok \xC2\xB7 current model"},
      {"grok: grok-4.6", pr::Subscription{SubscriptionProvider::Grok, "grok-4.6"}, "Grok \xC2\xB7 grok-4.6"},
      {"chatgpt:gpt-5.4", pr::Subscription{SubscriptionProvider::Codex, "gpt-5.4"}, "Codex \xC2\xB7 gpt-5.4"},
      {"github:auto", pr::Subscription{SubscriptionProvider::Copilot, "auto"},
       "GitHub Copilot \xC2\xB7 auto"},
      {"copilot:", pr::Invalid{"copilot:", "copilot bindings need a model after ':'"},
       "Unavailable \xC2\xB7 copilot:"},
      {"ChatGPT:", pr::Invalid{"ChatGPT:", "codex bindings need a model after ':'"},
       "Unavailable \xC2\xB7 ChatGPT:"},
      {"account:acc1:gpt-5.4:beta", pr::Account{"acc1", "gpt-5.4:beta"}, "acc1 \xC2\xB7 gpt-5.4:beta"},
      {"account: :m", pr::Invalid{"account: :m", std::string(kAccountRouteNeedsBoth)},
       "Unavailable \xC2\xB7 account: :m"},
      {"account:acc1: ", pr::Invalid{"account:acc1:", std::string(kAccountRouteNeedsBoth)},
       "Unavailable \xC2\xB7 account:acc1:"},
      {"account:acc1", pr::Invalid{"account:acc1", std::string(kRouteUsage)},
       "Unavailable \xC2\xB7 account:acc1"},
      {"Account:acc1:m", pr::Invalid{"Account:acc1:m", std::string(kRouteUsage)},
       "Unavailable \xC2\xB7 Account:acc1:m"},
      {"claude", pr::Invalid{"claude", std::string(kRouteUsage)}, "Unavailable \xC2\xB7 claude"},
  };
  for (const RouteRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_model_route(std::string_view(row.text)), row.expected);
    EXPECT_EQ(mission_route_label(row.text), row.label);
  }
  EXPECT_EQ(parse_model_route(std::optional<std::string>()), ParsedModelRoute(pr::None{}));
}

TEST(ModelRoutes, BuildersTrimAndFollowTheSubscriptionFlag) {
  EXPECT_EQ(subscription_route_text(SubscriptionProvider::Codex, "  gpt-5.4 "), "codex:gpt-5.4");
  EXPECT_EQ(subscription_route_text(SubscriptionProvider::Codex, "  "), "codex");
  EXPECT_EQ(join_route_parts(" acc1 ", " m "), "account:acc1:m");
  EXPECT_EQ(model_option_route(ModelOption{"grok", "Grok", "grok-4", true}), "grok:grok-4");
  EXPECT_EQ(model_option_route(ModelOption{"codex", "Codex", "gpt-5", false}), "account:codex:gpt-5");
}

void write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(ProviderChoice, LoadsLenientlyWithDefaults) {
  testing::ConfigSandbox sandbox;
  ProviderChoice none = load_provider_choice();
  EXPECT_EQ(none.active_provider, SubscriptionProvider::Grok);
  EXPECT_EQ(none.codex_model, "gpt-5.6-terra");
  EXPECT_EQ(none.copilot_model, "gpt-5.4");
  EXPECT_EQ(none.reasoning_effort, ReasoningEffort::Auto);

  write(sandbox.file("active-provider.txt"), "  codex \n");
  write(sandbox.file("codex-model.txt"), "GPT-5.6");
  write(sandbox.file("reasoning-effort.txt"), "Extra High");
  write(sandbox.file("copilot-model.txt"), " claude-x ");
  ProviderChoice c = load_provider_choice();
  EXPECT_EQ(c.active_provider, SubscriptionProvider::Codex);
  EXPECT_EQ(c.codex_model, "gpt-5.6-terra");
  EXPECT_EQ(c.reasoning_effort, ReasoningEffort::XHigh);
  EXPECT_EQ(c.copilot_model, "claude-x");

  write(sandbox.file("active-provider.txt"), "Codex");
  write(sandbox.file("codex-model.txt"), "gpt-5.6-sol ");
  write(sandbox.file("reasoning-effort.txt"), "furious");
  c = load_provider_choice();
  EXPECT_EQ(c.active_provider, SubscriptionProvider::Grok);
  EXPECT_EQ(c.codex_model, "gpt-5.6-sol");
  EXPECT_EQ(c.reasoning_effort, ReasoningEffort::Auto);
}

TEST(ProviderChoice, SavesExactValuesCreatingTheFolder) {
  testing::ConfigSandbox sandbox;
  ASSERT_FALSE(std::filesystem::exists(sandbox.config_dir()));
  save_codex_model("  gpt-5.6-luna  ");
  save_active_provider(SubscriptionProvider::Copilot);
  save_reasoning_effort(ReasoningEffort::XHigh);
  save_copilot_model("gpt-5.4");
  EXPECT_EQ(file_contents(sandbox.file("codex-model.txt")), "gpt-5.6-luna");
  EXPECT_EQ(file_contents(sandbox.file("active-provider.txt")), "copilot");
  EXPECT_EQ(file_contents(sandbox.file("reasoning-effort.txt")), "xhigh");
  const ProviderChoice c = load_provider_choice();
  EXPECT_EQ(c.active_provider, SubscriptionProvider::Copilot);
  EXPECT_EQ(c.codex_model, "gpt-5.6-luna");
}

}  // namespace
}  // namespace mossvane

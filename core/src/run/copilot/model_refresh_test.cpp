/*
 * Checks the model mapping, the refresh against a fake agent, the apply step and the agent path
 * taken from the settings. The mapping test works on JSON alone, while the refresh tests point the
 * client options at the fake program and set a scenario before each start. One list of sample
 * models feeds the mapping, refresh and task tests, so changing it shifts the expected counts in
 * all three.
 */
#include "run/copilot/model_refresh.hpp"

#include <future>

#include <gtest/gtest.h>

#include "fake_copilot.hpp"

namespace mossvane {
namespace {

using testing::FakeCopilot;

// Six entries, of which four survive: the disabled model and the one without an id are dropped.
// The rest cover a price without a batch size, a batch of 1000, an entry with no picker or
// billing, and a batch of zero.
Json listed_models() {
  return Json::array({
      Json{{"id", "gpt-5.4"},
           {"name", "GPT-5.4"},
           {"policy", Json{{"state", "enabled"}}},
           {"picker", Json{{"category", "versatile"}, {"priceCategory", "medium"}}},
           {"billing", Json{{"tokenPrices", Json{{"inputPrice", 2.5}, {"outputPrice", 15}}}}}},
      Json{{"id", "claude-opus-9"},
           {"name", "Claude Opus 9"},
           {"policy", Json{{"state", "disabled"}}},
           {"picker", Json{{"category", "powerful"}, {"priceCategory", "very_high"}}}},
      Json{{"id", "tiny"},
           {"name", "Tiny"},
           {"policy", Json{{"state", "unconfigured"}}},
           {"picker", Json{{"category", "lightweight"}, {"priceCategory", "very_high"}}},
           {"billing", Json{{"tokenPrices",
                             Json{{"inputPrice", 0.0002}, {"outputPrice", 0.0008}, {"batchSize", 1000}}}}}},
      Json{{"id", "odd"}, {"name", "Odd"}},
      Json{{"name", "no id"}},
      Json{{"id", "zero-batch"},
           {"name", "Zero"},
           {"billing", Json{{"tokenPrices", Json{{"inputPrice", 3}, {"batchSize", 0}}}}}},
  });
}

TEST(CopilotModelsFromReply, MapsEnabledModelsAndScalesPrices) {
  const std::vector<CopilotModel> models = copilot_models_from_reply(Json{{"models", listed_models()}});
  ASSERT_EQ(models.size(), 4u);

  EXPECT_EQ(models[0].id, "gpt-5.4");
  EXPECT_EQ(models[0].name, "GPT-5.4");
  EXPECT_EQ(models[0].group, "Versatile");
  EXPECT_EQ(models[0].cost, "medium");
  // No batch size is given, so the price passes through unchanged: 2.5 * 1000000 / 1000000.
  EXPECT_EQ(models[0].input_price, 2.5);
  EXPECT_EQ(models[0].output_price, 15.0);

  EXPECT_EQ(models[1].id, "tiny");
  EXPECT_EQ(models[1].group, "Lightweight");
  EXPECT_EQ(models[1].cost, "very high");
  // Must be an ASSERT, as the next lines dereference both prices.
  ASSERT_TRUE(models[1].input_price && models[1].output_price);
  // 0.0002 * 1000000 / 1000 is 0.2 up to rounding, hence the tolerant comparison.
  EXPECT_DOUBLE_EQ(*models[1].input_price, 0.2);
  EXPECT_DOUBLE_EQ(*models[1].output_price, 0.8);

  EXPECT_EQ(models[2].id, "odd");
  EXPECT_EQ(models[2].group, "Model");
  EXPECT_EQ(models[2].cost, "varies");
  EXPECT_FALSE(models[2].input_price);
  EXPECT_FALSE(models[2].output_price);

  // The zero batch falls back to one million, so 3 stays 3; the absent output price stays unset
  // instead of becoming zero.
  EXPECT_EQ(models[3].input_price, 3.0);
  EXPECT_FALSE(models[3].output_price);

  // A reply without "models", or one that is not an object at all, gives an empty list and no
  // error.
  EXPECT_TRUE(copilot_models_from_reply(Json{{"data", Json::array()}}).empty());
  EXPECT_TRUE(copilot_models_from_reply(Json("x")).empty());
}

TEST(CopilotModelRefresh, ListsTheAgentsModelsAndStopsIt) {
  FakeCopilot fake;
  fake.set_scenario(Json{{"models", listed_models()}});
  CopilotClientOptions options;
  options.program = fake.program().string();
  const CopilotModelRefresh refreshed = refresh_copilot_models(options);
  ASSERT_TRUE(refreshed) << refreshed.error().text();
  ASSERT_EQ(refreshed->size(), 4u);
  EXPECT_EQ(refreshed->front().id, "gpt-5.4");
  // One refresh sends exactly one list request.
  EXPECT_EQ(fake.received_of("models.list").size(), 1u);
}

TEST(CopilotModelRefresh, FailuresAreTextsAndLeaveTheListAlone) {
  FakeCopilot fake;
  CopilotClientOptions options;
  options.program = fake.program().string();

  fake.set_scenario(Json{{"models_error", "not signed in"}});
  const CopilotModelRefresh list_failed = refresh_copilot_models(options);
  ASSERT_FALSE(list_failed);
  EXPECT_EQ(list_failed.error().text(), "failed to list Copilot models: not signed in");

  fake.set_scenario(Json{{"ping", "exit"}});
  const CopilotModelRefresh start_failed = refresh_copilot_models(options);
  ASSERT_FALSE(start_failed);
  // A search for the prefix limited to position 0 is a starts-with test; the rest of the message
  // is left open.
  EXPECT_EQ(start_failed.error().text().rfind("failed to start Copilot SDK: ", 0), 0u)
      << start_failed.error().text();

  fake.set_scenario(Json{{"models", Json::array()}});
  const CopilotModelRefresh empty = refresh_copilot_models(options);
  // An empty list is a successful refresh; it is the apply step that declines it.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  ModelLists lists = ModelLists::at_startup(std::nullopt);
  // A copy, so the seed entries can still be compared after the apply calls.
  const std::vector<CopilotModel> seeded = lists.copilot_models;
  EXPECT_FALSE(apply_copilot_refresh(lists, list_failed));
  EXPECT_FALSE(apply_copilot_refresh(lists, empty));
  ASSERT_EQ(lists.copilot_models.size(), seeded.size());
  EXPECT_EQ(lists.copilot_models.front().id, seeded.front().id);

  const CopilotModelRefresh one = std::vector<CopilotModel>{copilot_model("m", "M", "Model", "low", 1, 2)};
  EXPECT_TRUE(apply_copilot_refresh(lists, one));
  ASSERT_EQ(lists.copilot_models.size(), 1u);
  EXPECT_EQ(lists.copilot_models.front().id, "m");
}

TEST(CopilotModelRefresh, RunsAsATaskOfTheRuntime) {
  FakeCopilot fake;
  fake.set_scenario(Json{{"models", listed_models()}});
  CopilotClientOptions options;
  options.program = fake.program().string();
  AgentRuntime runtime;
  std::promise<CopilotModelRefresh> delivered;
  ASSERT_TRUE(copilot_model_refresh_task(
      runtime, options, [&delivered](CopilotModelRefresh r) { delivered.set_value(std::move(r)); }));
  // Blocks until the task has delivered, which also keeps the promise captured by reference alive
  // until its value is set.
  const CopilotModelRefresh result = delivered.get_future().get();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->size(), 4u);
}

TEST(CopilotClientOptions, TheAgentsPathComesFromTheSettings) {
  Settings settings = default_settings();
  EXPECT_EQ(copilot_client_options(settings).program, "copilot");
  settings.copilot_cli_path = "  /opt/copilot/bin/copilot ";
  EXPECT_EQ(copilot_client_options(settings).program, "/opt/copilot/bin/copilot");
  // A path of blanks is trimmed to nothing and counts as unset, so the default program name comes
  // back.
  settings.copilot_cli_path = " ";
  EXPECT_EQ(copilot_client_options(settings).program, "copilot");
}

}  // namespace
}  // namespace mossvane

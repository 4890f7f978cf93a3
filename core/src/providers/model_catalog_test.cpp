/*
 * Pins the model lookups and predicates with tables of ids and expected answers, most of them edge
 * cases around a prefix, a version number or a separator. Each test calls the public functions
 * directly and shares no state with the others, so their order does not matter. The loops print
 * the failing id or text, so a broken row can be found without a debugger. Changes to the built-in
 * tables can require matching changes here.
 */
#include "providers/model_catalog.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

using E = ReasoningEffort;

TEST(ReasoningEffort, ParsesNamesAndAliases) {
  // Rows cover blanks around a name, including the ideographic space, and mixed case. The rows
  // without a level show that "max" is not a level name here and that near spellings are refused.
  const std::vector<std::pair<std::string, std::optional<E>>> rows = {
      {"auto", E::Auto},           {"none", E::None},        {"minimal", E::Minimal},
      {"min", E::Minimal},         {"low", E::Low},          {"light", E::Low},
      {"medium", E::Medium},       {"MEDIUM", E::Medium},    {"med", E::Medium},
      {"high", E::High},           {"xhigh", E::XHigh},      {" Extra High ", E::XHigh},
      {"extra-high", E::XHigh},    {"extra_high", E::XHigh}, {"ultra", E::Ultra},
      {"\u3000low\n", E::Low},     {"max", std::nullopt},    {"", std::nullopt},
      {"extrahigh", std::nullopt}, {"hi gh", std::nullopt},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(parse_reasoning_effort(text), expected) << text;
  // The round trip relies on the levels being numbered from 0 without gaps and on Ultra being the
  // last. A level added after Ultra is skipped until this bound is moved.
  for (int i = 0; i <= static_cast<int>(E::Ultra); ++i) {
    const auto effort = static_cast<E>(i);
    EXPECT_EQ(parse_reasoning_effort(to_string(effort)), effort);
  }
}

TEST(ModelCatalog, GrokEffortAndImageModels) {
  EXPECT_TRUE(grok_accepts_reasoning_effort("grok-4.6"));
  EXPECT_TRUE(grok_accepts_reasoning_effort(" GROK-4.5-fast "));
  // The first id has an accepted prefix but is a non-reasoning variant; "grok-4." stops one
  // character short of the eight in "grok-4.5".
  for (const char* id :
       {"grok-4.5-non-reasoning", "grok-build-0.1", "grok-composer-2.5-fast", "grok-4", "grok-4.", ""}) {
    EXPECT_FALSE(grok_accepts_reasoning_effort(id)) << id;
  }

  // Columns are the requested model, the image count, the expected model and whether it was
  // replaced. With no images even an unknown id such as "anything" passes through; with one,
  // "grok-3-mini" falls to the final replacement.
  const std::vector<std::tuple<std::string, std::size_t, std::string, bool>> rows = {
      {"grok-composer-2.5-fast", 0, "grok-composer-2.5-fast", false},
      {"anything", 0, "anything", false},
      {"grok-composer-2.5-fast", 1, "grok-build", true},
      {"x-composer_2", 2, "grok-build", true},
      {"grok-4.6", 1, "grok-4.6", false},
      {"grok-build-0.1", 1, "grok-build-0.1", false},
      {"grok-build", 1, "grok-build", false},
      {"grok-2-vision-1212", 1, "grok-2-vision-1212", false},
      {"my-vision-model", 1, "my-vision-model", false},
      {"grok-3-mini", 1, "grok-build", true},
  };
  for (const auto& [model, images, expected, changed] : rows) {
    const GrokImageModel result = grok_model_for_images(model, images);
    EXPECT_EQ(result.model, expected) << model;
    EXPECT_EQ(result.changed, changed) << model;
  }
}

TEST(ModelCatalog, EffortPredicates) {
  // The "gpt-5" rows walk the version limits: 5.0 behaves like no minor version, 5.1 gains None
  // but loses Minimal, and 5.2 gains XHigh. "gpt-5.99999999999" overflows 32 bits and so refuses
  // None, as plain "gpt-5" does.
  const std::vector<std::tuple<std::string, E, bool>> rows = {
      {"gpt-5", E::Minimal, true},
      {"gpt-5", E::None, false},
      {"gpt-5.1-codex", E::None, true},
      {"gpt-5.1", E::XHigh, false},
      {"gpt-5.2", E::XHigh, true},
      {"gpt-5.6-terra", E::Ultra, false},
      {"gpt-5.0", E::Minimal, true},
      {"gpt-5.0", E::None, false},
      {"gpt-5.1", E::Minimal, false},
      {"o3-mini", E::Low, true},
      {"o3-mini", E::XHigh, false},
      {"o1", E::None, false},
      {"claude-opus-4", E::High, false},
      {"claude-opus-4", E::Auto, true},
      {"grok-4.6", E::Medium, true},
      {"grok-4.6", E::XHigh, false},
      {"GPT-5.4", E::High, true},
      {"gpt-5.99999999999", E::None, false},
      {"openai/gpt-5.3", E::XHigh, true},
      {"", E::Auto, true},
      {"", E::Low, false},
  };
  for (const auto& [model, effort, expected] : rows) {
    EXPECT_EQ(model_accepts_reasoning_effort(model, effort), expected) << model << " " << to_string(effort);
  }
  EXPECT_TRUE(model_supports_max_effort("openai/gpt-5.6-terra"));
  EXPECT_TRUE(model_supports_max_effort("codex:gpt-6-astra"));
  EXPECT_TRUE(model_supports_max_effort(" GPT-5.6 "));
  EXPECT_FALSE(model_supports_max_effort("gpt-5.5"));
  // The family is in front of the slash here, and only the last piece is looked at.
  EXPECT_FALSE(model_supports_max_effort("gpt-5.6/other"));
}

TEST(ModelCatalog, GrokListFilter) {
  // All ten ids survive, in byte order: an id comes before longer ids that extend it, and
  // "non-reasoning" comes before "reasoning".
  EXPECT_EQ(builtin_grok_models(),
            (std::vector<std::string>{"grok-4", "grok-4.20-0309", "grok-4.20-0309-non-reasoning",
                                      "grok-4.20-0309-reasoning", "grok-4.3", "grok-4.5", "grok-4.6",
                                      "grok-build", "grok-build-0.1", "grok-composer-2.5-fast"}));
  // Trimming makes the first entry equal to the last, so they merge into one, while "GROK-4" stays
  // separate and sorts first because capitals have lower byte values.
  EXPECT_EQ(filter_grok_chat_models({" grok-4 ", "GROK-4", "grok-imagine-1", "xai-voice", "x", "grok-4"}),
            (std::vector<std::string>{"GROK-4", "grok-4"}));
  // "grok" alone is just long enough to be kept.
  EXPECT_EQ(
      filter_grok_chat_models({"xai-chat", "grok-2-image", "grok-embed", "grok-tts", "grok", "  ", "gpt-4"}),
      (std::vector<std::string>{"grok", "xai-chat"}));
}

TEST(ModelCatalog, NormaliseAndFamilies) {
  EXPECT_EQ(normalise_model_id(" Anthropic: Claude-Opus-4 (latest)"), "anthropic claude-opus-4 latest");
  // Each accented letter is two bytes. The leading pair writes nothing; the second pair and the
  // space after it share one blank.
  EXPECT_EQ(normalise_model_id("\xC3\xA9t\xC3\xA9 model"), "t model");
  EXPECT_EQ(normalise_model_id("a@@b"), "a b");
  EXPECT_EQ(normalise_model_id(":::"), "");
  // Case and runs of spaces, commas, colons and parentheses make no
  // difference; a provider prefix before a colon is a word of its own; the
  // brackets of a context suffix survive.
  EXPECT_EQ(normalise_model_id("GPT-4.1  (Mini)"), normalise_model_id("gpt-4.1, mini"));
  EXPECT_EQ(normalise_model_id("openrouter:claude-sonnet-4"), "openrouter claude-sonnet-4");
  EXPECT_EQ(normalise_model_id("claude-sonnet-4[1m]"), "claude-sonnet-4[1m]");
  EXPECT_EQ(normalise_model_id(""), "");
  EXPECT_TRUE(model_matches_family("openai/gpt-5.5", "gpt-5.5"));
  EXPECT_TRUE(model_matches_family("openai/gpt-5.5", "gpt-5"));
  EXPECT_TRUE(model_matches_family("vendor o3-mini", "o3"));
  // "o3" occurs inside the word but does not start a piece.
  EXPECT_FALSE(model_matches_family("demo3", "o3"));
}

TEST(ModelCatalog, ContextWindowsAndPrices) {
  // "gpt-5.1" and "gemini-3" have no row of their own and fall back to the general family.
  // "Vendor: O4-mini" matches through its second word once the colon and space have become one
  // blank.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> windows = {
      {"claude-sonnet-4-5[1m]", 1000000},
      {"my-model-1m", 1000000},
      {"anthropic/claude-opus-4.1", 200000},
      {"llama3", std::nullopt},
      {"", std::nullopt},
      {"gpt-5.4-mini-2026", 400000},
      {"gpt-5.4", 1050000},
      {"gpt-5.1", 400000},
      {"gemini-3", 1000000},
      {"Vendor: O4-mini", 200000},
  };
  for (const auto& [model, expected] : windows) EXPECT_EQ(context_window_for_model(model), expected) << model;

  const auto prices = [](std::string_view model) { return model_token_prices(model); };
  // The assertion ends the test when there is no price, so the dereferences below never touch an
  // empty optional.
  ASSERT_TRUE(prices("xai/grok-4"));
  EXPECT_DOUBLE_EQ(prices("xai/grok-4")->input, 3);
  EXPECT_DOUBLE_EQ(prices("xai/grok-4")->output, 15);
  ASSERT_TRUE(prices("gemini-2.5-flash-lite"));
  EXPECT_DOUBLE_EQ(prices("gemini-2.5-flash-lite")->input, 0.3);
  EXPECT_DOUBLE_EQ(prices("gemini-2.5-flash-lite")->output, 2.5);
  EXPECT_FALSE(prices("gpt-4o"));
  EXPECT_FALSE(prices(""));
}

TEST(ModelCatalog, ModelIdFromJsonAndSeedLists) {
  EXPECT_EQ(model_id_from_json(Json::parse(R"({"id":"m1","object":"model"})")), "m1");
  EXPECT_EQ(model_id_from_json(Json::parse(R"({"id":5})")), std::nullopt);
  // The raw string holds a quoted JSON text, which parses but is not an object.
  EXPECT_EQ(model_id_from_json(Json::parse(R"("m1")")), std::nullopt);
  EXPECT_EQ(chatgpt_default_models().size(), 5u);
  EXPECT_EQ(chatgpt_default_models().front(), "gpt-6-astra");
  const std::vector<CopilotModel> seed = copilot_seed_models();
  // Has to stop the test on a wrong size, since the lines below index into the list.
  ASSERT_EQ(seed.size(), 7u);
  EXPECT_EQ(seed[1].id, "gpt-5.4-mini");
  EXPECT_EQ(seed[1].name, "GPT-5.4 mini");
  EXPECT_EQ(seed[1].group, "Lightweight");
  EXPECT_EQ(seed[1].cost, "low");
  // Exact comparison works because 0.75 and 4.5 have exact binary representations.
  EXPECT_EQ(seed[1].input_price, 0.75);
  EXPECT_EQ(seed[1].output_price, 4.5);
}

}  // namespace
}  // namespace mossvane

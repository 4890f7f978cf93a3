// The shared readers of the product tools: arguments, explicit mission
// targets, titles, short ids and the route catalogue.
#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/missions.hpp"
#include "temp_dir.hpp"
#include "tools/mod.hpp"
#include "tools/product/dispatcher.hpp"
#include "tools/product/mission_board.hpp"
#include "tools/product/mission_detail.hpp"
#include "tools/product/mission_state.hpp"
#include "tools/product/mission_tools.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {
namespace {

TEST(ProductArgs, CountsClampAndFallBack) {
  struct Row {
    Json value;
    std::size_t expected;
  };
  // With a fallback of 10 and a maximum of 50, 0 and -5 rise to 1 and 500 drops to 50. The
  // fraction, the string "7" and null are not JSON integers, so they give 10.
  const std::vector<Row> rows = {
      {Json(0), 1}, {Json(-5), 1},   {Json(2.5), 10}, {Json("7"), 10},
      {Json(7), 7}, {Json(500), 50}, {Json(), 10},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(product_count(Json{{"limit", row.value}}, "limit", 10, 50), row.expected) << row.value.dump();
  }
  // An array has no keys, so the lookup finds nothing and the fallback is used.
  EXPECT_EQ(product_count(Json::array(), "limit", 10, 50), 10u);
}

TEST(ProductArgs, StringsBooleansAndLists) {
  // U+3000 is the ideographic space, which a trim of ASCII white space alone would leave in place.
  // The "true" under `f` is a string, not a JSON boolean.
  const Json args = {{"a", "  text\u3000"}, {"b", 3},      {"c", nullptr},
                     {"t", true},           {"f", "true"}, {"l", Json::array({" x ", "", 4, "  ", "y"})}};
  EXPECT_EQ(product_text(args, "a"), "text");
  EXPECT_EQ(product_text(args, "b"), "");
  EXPECT_EQ(product_text(args, "c"), "");
  EXPECT_EQ(product_text(args, "missing"), "");
  EXPECT_TRUE(product_flag(args, "t"));
  EXPECT_FALSE(product_flag(args, "f"));
  // The order of the array is kept; the number and the two strings that trim to nothing drop out.
  EXPECT_EQ(product_text_list(args, "l"), (std::vector<std::string>{"x", "y"}));
  // A lone string is not read as a list of one element.
  EXPECT_TRUE(product_text_list(args, "a").empty());
  EXPECT_EQ(product_text(Json("a"), "a"), "");
}

TEST(ProductDispatcher, NamesMatchExactly) {
  testing::TempDir dir;
  // The board in a new temporary directory is empty, which fixes the text expected from the scan
  // below.
  const ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
  EXPECT_EQ(dispatch_product_tool("missionscan", Json::object(), context).text,
            "Unknown substrate tool: missionscan");
  const ToolResult scan = dispatch_product_tool("MissionScan", Json::object(), context);
  EXPECT_TRUE(scan.ok);
  EXPECT_EQ(scan.text, "No open missions on the board.");
  // The gate reaches the same body through its registry.
  EXPECT_EQ(execute_tool("MissionScan", Json::object(), context).text, scan.text);
}

TEST(MissionTitles, LongTitlesAreCut) {
  // Sixty characters is the longest title that stays whole.
  const std::string sixty(60, 'a');
  EXPECT_EQ(normalise_mission_title(sixty), sixty);
  // A cut after 58 characters would leave a space at the end. The expected title has the two dots
  // directly after the last "b", so that space must go before the dots are added.
  const std::string sixty_one = std::string(57, 'b') + "  cdef";
  ASSERT_EQ(sixty_one.size(), 63u);
  EXPECT_EQ(normalise_mission_title(sixty_one), std::string(57, 'b') + "..");
  // 58 characters and two dots make 60, so a cut title keeps to the same limit.
  EXPECT_EQ(normalise_mission_title(std::string(61, 'c')), std::string(58, 'c') + "..");
  EXPECT_EQ(normalise_mission_title("  First line\r\nsecond"), "First line");
}

TEST(ShortRecordIds, KeepThePrefixAndEightCharacters) {
  struct Row {
    std::string id;
    std::string expected;
  };
  // With an underscore, the id keeps its prefix and up to eight characters after it; without one,
  // the first twelve. An empty prefix counts as a prefix, as "_abcdefgh" shows. The last row has
  // nine two-byte letters and keeps eight, so the count is in characters, not bytes.
  const std::vector<Row> rows = {
      {"qst_1a2b3c4d-5e6f-7081-92a3-b4c5d6e7f809", "qst_1a2b3c4d"},
      {"agt_lead", "agt_lead"},
      {"abcdefghijklmnopqrst", "abcdefghijkl"},
      {"_abcdefghij", "_abcdefgh"},
      {"m_\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "m_\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
  };
  for (const Row& row : rows) EXPECT_EQ(short_record_id(row.id), row.expected) << row.id;
}

// Two of the three stored missions share the prefix "qst_aaaa", so that prefix is ambiguous, while
// "qst_aaaa1" fits just one of them.
class ExplicitTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"qst_aaaa1111", "qst_aaaa2222", "qst_bbbb3333"}) {
      Quest q;
      q.id = id;
      q.name = id;
      q.created_at = now_rfc3339();
      ASSERT_TRUE(upsert_mission(dir.path(), q));
    }
  }
  testing::TempDir dir;
};

TEST_F(ExplicitTargets, ResolveByTheirRules) {
  struct Row {
    Json args;
    std::optional<std::string> id;
    std::string error;
  };
  // Two keys agree when they resolve to the same mission: "qst_aaaa1" and the padded "
  // qst_aaaa1111 " both do, so there is no conflict. A null, blank or numeric target counts as
  // given and is an error, not a missing key. `query` is not a target key, so that row succeeds
  // with no id.
  const std::vector<Row> rows = {
      {Json{{"mission_id", "qst_aaaa"}},
       {},
       "Explicit mission target 'qst_aaaa' not found or ambiguous; no fallback was used."},
      {Json{{"mission_id", "qst_aaaa1111"}, {"id", "qst_bbbb3333"}},
       {},
       "Conflicting explicit mission targets; no fallback was used."},
      {Json{{"mission_id", "qst_aaaa1"}, {"id", " qst_aaaa1111 "}}, "qst_aaaa1111", ""},
      {Json{{"missionId", nullptr}},
       {},
       "Invalid explicit mission target `missionId`: expected a nonempty string."},
      {Json{{"missionId", " "}},
       {},
       "Invalid explicit mission target `missionId`: expected a nonempty string."},
      {Json{{"id", 7}}, {}, "Invalid explicit mission target `id`: expected a nonempty string."},
      {Json{{"query", "x"}}, {}, ""},
  };
  for (const Row& row : rows) {
    const Result<std::optional<std::string>> got = resolve_explicit_mission(dir.path(), row.args);
    // An empty `error` means the call must succeed, even where `id` is empty too: naming no target
    // is a valid answer and not a failure.
    if (!row.error.empty()) {
      ASSERT_FALSE(got) << row.args.dump();
      EXPECT_EQ(got.error().text(), row.error);
    } else {
      ASSERT_TRUE(got) << row.args.dump();
      EXPECT_EQ(*got, row.id) << row.args.dump();
    }
  }
}

TEST_F(ExplicitTargets, AnAmbiguousPrefixNeverFallsBackToTheClaim) {
  ASSERT_TRUE(claim_mission(dir.path(), "qst_bbbb3333", "sess", "agt", "Ada", 0, false));
  ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
  // The claim above was made for session "sess", so the context must carry that id for the claim
  // to be found.
  context.session_id = "sess";
  // The session does hold a claim here, so a failure shows that the ambiguous target was not
  // quietly replaced by it.
  EXPECT_FALSE(resolve_target_mission(context, Json{{"mission_id", "qst_aaaa"}}));
  // Without a target key the claimed mission is the answer.
  const auto claimed = resolve_target_mission(context, Json::object());
  ASSERT_TRUE(claimed);
  EXPECT_EQ(*claimed, std::optional<std::string>("qst_bbbb3333"));
}

TEST(PlanningRoutes, ListEachRouteOnceInOrder) {
  EXPECT_EQ(
      planning_route_catalogue({}),
      "No explicit model routes are available in this run. Omit `model_route` and `model_rationale` so every "
      "mission inherits the operator/app default. Do not invent a route.");
  // The repeated "zeta" route must be listed once. The input order differs from the expected one,
  // which is sorted by route text: "plain" comes before the two that start with a brace, and
  // "alpha" before "zeta".
  const std::vector<RouteCatalogEntry> routes = {
      {"{\"provider\":\"zeta\"}", false, AccountMode::Local},
      {"{\"provider\":\"alpha\"}", true, AccountMode::ApiKey},
      {"{\"provider\":\"zeta\"}", false, AccountMode::Local},
      {"plain", false, AccountMode::Subscription},
  };
  // Each route is printed as a JSON string, so its inner quotes are escaped. The account mode
  // picks the cost text, and the flag set on "alpha" alone picks the text about reasoning effort.
  EXPECT_EQ(
      planning_route_catalogue(routes),
      "Connected routes (trusted allowlist for this run). Select only an exact route JSON string below, or "
      "omit `model_route` to inherit the operator/app default. Metadata is evidence-bounded; `unknown` means "
      "Mossvane has no trusted fact.\n"
      "- route \"plain\" — cost: subscription quota; exact marginal cost and quota impact unknown; "
      "capability: reasoning controls, quality, and speed unknown\n"
      "- route \"{\\\"provider\\\":\\\"alpha\\\"}\" — cost: metered API; exact tariff unknown; capability: "
      "reasoning-effort controls supported; quality and speed unknown\n"
      "- route \"{\\\"provider\\\":\\\"zeta\\\"}\" — cost: no provider token tariff; local operating cost "
      "unknown; capability: reasoning controls, quality, and speed unknown\n");
}

}  // namespace
}  // namespace mossvane

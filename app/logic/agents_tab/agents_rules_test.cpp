// The Agents tab's pure rules as tables: route labels and the match
// against the connected routes, the HEX field, the save check, loadout
// keys, tiers, the card lines and the premade filter.
#include "agents_tab/agents_rules.hpp"

#include <gtest/gtest.h>

#include "roster/roster.hpp"

namespace mossvane {
namespace {

TEST(AgentsRules, RouteLabels) {
  const struct {
    const char* route;
    const char* label;
  } cases[] = {
      {"", "Use app default"},
      {"codex:m1", "Codex \xC2\xB7 m1"},
      {"grok", "Grok \xC2\xB7 current model"},
      {"copilot:gpt-5", "GitHub Copilot \xC2\xB7 gpt-5"},
      {"account:acct1:m1", "acct1 \xC2\xB7 m1"},
  };
  for (const auto& c : cases) EXPECT_EQ(model_route_label(c.route), c.label) << c.route;
  // The rest of the label is the parser's own message, so the test pins just the prefix.
  EXPECT_EQ(model_route_label("account:only").rfind("Saved route unavailable \xC2\xB7 ", 0), 0u);
}

TEST(AgentsRules, RoutesInOptions) {
  // Two options share the model "m1" but differ in kind, and two accounts hold different models. A
  // match that ignored the kind, the id or the model would therefore fail one of the cases below.
  const std::vector<RouteOption> options = {
      {"codex", "Codex", "m1", true},
      {"acct1", "Local", "m1", false},
      {"acct2", "Local", "llama", false},
  };
  const struct {
    const char* route;
    bool in;
  } cases[] = {
      {"", true},          {"grok", true},        {"codex:m1", true},   {"codex:m2", false},
      {"account:acct1:m1", true}, {"account:codex:m1", false}, {"account:acct1:llama", false},
      {"nonsense:x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(route_in_options(c.route, options), c.in) << c.route;
  // The same ids on a subscription option do not match an account route.
  EXPECT_FALSE(route_in_options("account:codex:m1", {{"codex", "Codex", "m1", true}}));
  EXPECT_EQ(route_text_of(options[0]), "codex:m1");
  // A model of blanks drops the colon as well as the model.
  EXPECT_EQ(route_text_of({"grok", "Grok", "  ", true}), "grok");
  EXPECT_EQ(route_text_of({" acct1 ", "Local", " m1 ", false}), "account:acct1:m1");
}

TEST(AgentsRules, TheHexFieldNormalisesWhatParses) {
  // The rows cover the outcomes in turn: parsed and rewritten, kept because of the leading '#',
  // kept because of seven characters, and given a '#' when empty or short.
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"5AD1E6", "#5ad1e6"}, {" #5AD1E6 ", "#5ad1e6"}, {"#5A", "#5A"}, {"1234567", "1234567"},
      {"", "#"},             {"5a", "#5a"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_hex_field(c.typed), c.stored) << c.typed;
}

TEST(AgentsRules, ClassDefaultsNeedANameAndAColourEach) {
  std::vector<AgentClassConfig> classes;
  for (AgentClass c : kAgentClasses) classes.push_back(builtin_agent_class_config(c));
  EXPECT_TRUE(class_defaults_savable(classes));
  // One class is spoilt at a time: the name is put right again before the colour is broken, so the
  // second refusal can come from the colour alone.
  classes[3].display_name = "  ";
  EXPECT_FALSE(class_defaults_savable(classes));
  classes[3].display_name = "Auditor";
  classes[1].color = "#5A";
  EXPECT_FALSE(class_defaults_savable(classes));
}

TEST(AgentsRules, LoadoutKeysAndTicking) {
  Skill s;
  // The slug differs from the name on purpose, to show that the key comes from the name. The blank
  // inside becomes '-', and the one made from '!' is removed as an outer '-'.
  s.slug = "folder";
  s.name = " Code Review! ";
  EXPECT_EQ(loadout_key(s), "code-review");
  std::vector<std::string> loadout;
  toggle_loadout(loadout, "a", true);
  toggle_loadout(loadout, "b", true);
  EXPECT_EQ(loadout, (std::vector<std::string>{"a", "b"}));
  // Puts in a second "a", so that unticking has two copies to remove and "b" must survive.
  loadout.push_back("a");
  toggle_loadout(loadout, "a", false);
  EXPECT_EQ(loadout, (std::vector<std::string>{"b"}));
}

TEST(AgentsRules, CardLinesAndTiers) {
  Agent a = new_agent("Ada", AgentClass::Engineer, {});
  a.runs = 9;
  EXPECT_EQ(roster_stats_line(a, 3, 0.62f), "engineer \xC2\xB7 Lv 3 \xC2\xB7 reliability 62% \xC2\xB7 9 runs");
  // Run counts 0 and 2 sit at the start of a level, where the progress reads 0, and 5 lies inside
  // one. The step from 2 to 6 runs needed shows that the second number is the length of the level,
  // not a running total.
  EXPECT_EQ(roster_xp_line(0), "XP 0/2 runs to Lv 2");
  EXPECT_EQ(roster_xp_line(2), "XP 0/6 runs to Lv 3");
  EXPECT_EQ(roster_xp_line(5), "XP 3/6 runs to Lv 3");
  EXPECT_EQ(mastery_tier_label(0).text, "supervised");
  EXPECT_EQ(mastery_tier_label(1).text, "trusted");
  EXPECT_EQ(mastery_tier_label(2).colour, "#39d98a");
  // The roster count keeps its plural for one agent, while the page subtitle drops the "s".
  EXPECT_EQ(roster_count_text(1), "1 agents");
  EXPECT_EQ(agents_page_subtitle(1).rfind("1 persona on this roster.", 0), 0u);
  EXPECT_EQ(agents_page_subtitle(2).rfind("2 personas on this roster.", 0), 0u);
}

TEST(AgentsRules, PremadesOnTheRosterByExactNameAreNotOffered) {
  const std::vector<Agent> premade = premade_specialists();
  ASSERT_FALSE(premade.empty());
  std::vector<Agent> roster = {premade[0]};
  std::vector<std::size_t> offered = offered_premade(roster, premade);
  EXPECT_EQ(std::find(offered.begin(), offered.end(), 0u), offered.end());
  EXPECT_EQ(offered.size(), premade.size() - 1);
  // Lower-casing makes the name differ from the premade one, so the exact comparison offers it
  // again. The cast to unsigned char is needed because std::tolower is undefined for negative
  // values.
  for (char& ch : roster[0].display_name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  offered = offered_premade(roster, premade);
  EXPECT_EQ(offered.size(), premade.size());
  // The searched text is the class word plus three characters, " (" and ")", so finding it at size
  // - word - 3 proves that the row ends with it.
  EXPECT_EQ(library_row_text(premade[0]).find(" (" + std::string(to_string(premade[0].agent_class)) + ")"),
            library_row_text(premade[0]).size() - to_string(premade[0].agent_class).size() - 3);
}

}  // namespace
}  // namespace mossvane

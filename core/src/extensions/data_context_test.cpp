// The data snapshot's texts, flags and tones, the display text of JSON
// values, and placeholder filling into texts, actions and JSON values.
#include "extensions/data_context.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// Copies of one item that has only a title, because the tests using it look at list sizes and not
// at contents.
std::vector<ViewListItem> items(std::size_t n) { return std::vector<ViewListItem>(n, ViewListItem{"m"}); }

TEST(ExtDataContext, ThirtyActiveMissionsCountAsTheTwentyFourListed) {
  ExtDataContext d;
  // The list is overfilled past its limit of 24 on purpose, so the reading side has to cap as
  // well: 30 items count as 24, in the summary too, while the total is a stored number and stays
  // 30.
  d.open_missions = items(30);
  d.missions_total = 30;
  EXPECT_EQ(ext_data_value_text(d, "missions.open", "x"), "24");
  EXPECT_EQ(ext_data_value_text(d, "missions.summary", "x"), "24 open \u00b7 0 blocked");
  EXPECT_EQ(ext_data_value_text(d, "missions.total", "x"), "30");
}

TEST(ExtDataContext, NoBranchAndThreeChangedFiles) {
  ExtDataContext d;
  d.git_dirty = 3;
  // An empty branch shows as "-", and the zero ahead and behind counts add no text.
  EXPECT_EQ(ext_data_value_text(d, "git.status", "x"), "- \u00b7 3 dirty");
  EXPECT_TRUE(ext_data_flag(d, "git.status"));
  // A known key with an empty value fills a placeholder with nothing, whereas an empty source
  // falls back to the caller's text.
  EXPECT_EQ(interpolate_ext_placeholders(d, "on {git.branch}!"), "on !");
  EXPECT_EQ(resolve_ext_text(d, "git.branch", "no branch"), "no branch");
  d.git_branch = "main";
  EXPECT_EQ(resolve_ext_text(d, "git.branch", "no branch"), "main");
  // A text with a placeholder beats the source: the branch is "main" here, yet the result is "3
  // on".
  EXPECT_EQ(resolve_ext_text(d, "git.branch", "{git.dirty} on"), "3 on");
  // The name between the braces is matched exactly, so the leading space makes it unknown and the
  // text stays untouched.
  EXPECT_EQ(interpolate_ext_placeholders(d, "{ git.branch}"), "{ git.branch}");
  EXPECT_EQ(resolve_ext_text(d, "git.changes", "own text"), "own text");
}

TEST(ExtDataContext, OneBlockedMissionIsNotReady) {
  ExtDataContext d;
  // One blocked mission is enough to turn the flag off, and the tone derived from the source
  // replaces the "cyan" passed in.
  d.blocked_missions = items(1);
  EXPECT_EQ(ext_data_value_text(d, "ship.ready", ""), "not ready");
  EXPECT_EQ(resolve_ext_tone(d, "ship.ready", "cyan"), "red");
  EXPECT_FALSE(ext_data_flag(d, "ship.ready"));
}

TEST(ExtDataContext, AToneSourceColoursOnlyWithATonesName) {
  ExtDataContext d;
  // The value is compared with the tone names in any case but comes back in its own spelling,
  // hence "Green" and not "green".
  d.workspace_name = "Green";
  EXPECT_EQ(resolve_ext_tone(d, "workspace.name", "cyan"), "Green");
  d.workspace_name = "project";
  EXPECT_EQ(resolve_ext_tone(d, "workspace.name", "cyan"), "cyan");
  EXPECT_EQ(resolve_ext_tone(d, "", "violet"), "violet");
  // The source key is trimmed before the lookup, and a dirty count of 0 gives green.
  EXPECT_EQ(resolve_ext_tone(d, " git.dirty ", "violet"), "green");
}

TEST(ExtDataContext, VisibilityKeys) {
  ExtDataContext d;
  EXPECT_TRUE(ext_when_visible(d, "", "  "));
  // An unknown key counts as false, so it hides an element through `when` but leaves it visible
  // through `hide_when`.
  EXPECT_FALSE(ext_when_visible(d, "no.such.key", ""));
  EXPECT_TRUE(ext_when_visible(d, "", "no.such.key"));
  d.skills_count = 2;
  EXPECT_TRUE(ext_when_visible(d, "  skills.count ", ""));
  EXPECT_FALSE(ext_when_visible(d, "Skills.count", ""));
  EXPECT_FALSE(ext_when_visible(d, "", "skills.count"));
}

TEST(ExtDataContext, ListItemsOfFilesAndMissions) {
  EXPECT_EQ(changed_file_item(ChangedFileKind::Conflict, "a.rs"),
            (ViewListItem{"a.rs", "conflict", "warning", "red", OpenPathAction{"a.rs"}}));
  EXPECT_EQ(changed_file_item(ChangedFileKind::Untracked, "n").tone, "cyan");
  EXPECT_EQ(changed_file_item(ChangedFileKind::Staged, "n").icon, "check");
  EXPECT_EQ(changed_file_item(ChangedFileKind::Modified, "n").subtitle, "modified");
  // A blank next action is skipped; the description is then cut at its first newline and trimmed.
  EXPECT_EQ(open_mission_item("Ship", "m1", "  ", " First line \nsecond"),
            (ViewListItem{"Ship", "First line", "flag", "amber", FocusMissionAction{"m1"}}));
  EXPECT_EQ(open_mission_item("Ship", "m1", " Next step ", "d").subtitle, "Next step");
  EXPECT_EQ(blocked_mission_item("Ship", "m2"),
            (ViewListItem{"Ship", "blocked", "warning", "red", FocusMissionAction{"m2"}}));
}

TEST(JsonValueText, Table) {
  EXPECT_EQ(json_value_text(Json()), "");
  EXPECT_EQ(json_value_text(Json(" a ")), " a ");
  // Only a top-level string loses its quotes; strings inside an array keep them because the array
  // is written as JSON.
  EXPECT_EQ(json_value_text(Json::array({"a", "b"})), R"(["a","b"])");
  EXPECT_EQ(json_value_text(Json(42)), "42");
  EXPECT_EQ(json_value_text(Json(0.1)), "0.1");
  EXPECT_EQ(json_value_text(Json(true)), "true");
}

TEST(Placeholders, TextTable) {
  const ValueMap map = {{"name", "Zav"}};
  EXPECT_EQ(interpolate_text_placeholders("Hello {name}", map), "Hello Zav");
  EXPECT_EQ(interpolate_text_placeholders("{name}{name}", map), "ZavZav");
  EXPECT_EQ(interpolate_text_placeholders("{nope}", map), "{nope}");
  EXPECT_EQ(interpolate_text_placeholders("{ name}", map), "{ name}");
  // The first brace opens the unknown name "{name", so it is kept and the scan has to go on right
  // behind it to find "{name}".
  EXPECT_EQ(interpolate_text_placeholders("{{name}", map), "{Zav");
  EXPECT_EQ(interpolate_text_placeholders("{name", map), "{name");
  EXPECT_EQ(interpolate_text_placeholders("{name}", {{"name", "{name}"}}), "{name}");
  EXPECT_EQ(interpolate_text_placeholders("{name}", {}), "{name}");
}

TEST(Placeholders, JsonValuesFillStringsNotMemberNames) {
  const Json args = parse_json(R"({"{id}": {"q": ["x {id}", 1, null]}, "b": true})").value();
  const Json filled = interpolate_json_value(args, {{"id", "7"}});
  EXPECT_EQ(filled.dump(), R"({"{id}":{"q":["x 7",1,null]},"b":true})");
  const ExtAction mcp = InvokeMcpAction{"{id}", "t", args};
  const auto done = interpolate_ext_action(mcp, {{"id", "7"}}, true);
  ASSERT_TRUE(done);
  EXPECT_EQ(std::get<InvokeMcpAction>(*done).server, "7");
  EXPECT_EQ(std::get<InvokeMcpAction>(*done).arguments, filled);
}

TEST(Placeholders, CommandsTakeItemFieldsAsOneQuotedWord) {
  const ValueMap row = {{"title", "a;b'c"}};
  auto quoted = interpolate_ext_action(RunCommandAction{"echo {title}"}, row, true);
  ASSERT_TRUE(quoted);
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: a;b'c becomes 'a;b'\''c'.
  EXPECT_EQ(std::get<RunCommandAction>(*quoted).command, "echo 'a;b'\\''c'");

  auto in_quotes = interpolate_ext_action(RunCommandAction{"echo \"{title}\""}, row, true);
  ASSERT_FALSE(in_quotes);
  EXPECT_TRUE(in_quotes.error().text().starts_with("Refused: ")) << in_quotes.error().text();
  // Inside single quotes the value's own opening quote would end the template's quoting.
  EXPECT_FALSE(interpolate_ext_action(RunCommandAction{"echo '{title}'"}, row, true));

  // Quoting does not help here: a terminal may act on a control character before the shell sees
  // any quotes.
  auto control = interpolate_ext_action(RunCommandAction{"echo {title}"}, {{"title", "a\x15"}}, true);
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error().text(), "Refused: a value filled into the command holds a control character.");

  // Form values go in as typed; other texts take item values as they are.
  auto typed = interpolate_ext_action(RunCommandAction{"echo {q}"}, {{"q", "$(x)"}}, false);
  ASSERT_TRUE(typed);
  EXPECT_EQ(std::get<RunCommandAction>(*typed).command, "echo $(x)");
  auto url = interpolate_ext_action(OpenUrlAction{"https://x/{id}/{missing}"}, {{"id", "a b"}}, true);
  ASSERT_TRUE(url);
  EXPECT_EQ(std::get<OpenUrlAction>(*url).url, "https://x/a b/{missing}");
}

TEST(FormValues, BlocksWinOverFormsAndIdsAreTrimmed) {
  ViewContribution view;
  view.id = "v";
  ViewForm query;
  query.id = " query ";
  ViewForm other;
  other.id = "other";
  view.forms = {other};
  // The key-value block is passed over and the form without an id is left out, so only the trimmed
  // "query" remains.
  view.blocks = {ViewKv{}, query, ViewForm{}};
  const std::map<std::string, std::string> inputs = {{form_input_key("e", "v", "query"), "needle"},
                                                     {form_input_key("e", "v", "other"), "ignored"}};
  EXPECT_EQ(collect_form_values("e", "v", view, inputs), (ValueMap{{"query", "needle"}}));
  view.blocks.clear();
  EXPECT_EQ(collect_form_values("e", "v", view, {}), (ValueMap{{"other", ""}}));
  // A hex escape swallows every hex digit after it; "v" and "q" are none, but an id starting with
  // "a" would need a split literal.
  EXPECT_EQ(form_input_key("e", "v", " q "), std::string("e\x1fv\x1fq"));
}

TEST(FixtureServer, Names) {
  for (const char* yes : {" Fixture ", "FIXTURE", "fixture"}) EXPECT_TRUE(is_fixture_server(yes)) << yes;
  for (const char* no : {"fixtures", "my-fixture", ""}) EXPECT_FALSE(is_fixture_server(no)) << no;
}

}  // namespace
}  // namespace mossvane

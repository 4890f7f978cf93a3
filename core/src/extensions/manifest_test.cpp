/*
 * Checks the strict reading of extension manifests: which texts are accepted, the exact wording of
 * a refusal, and the values an accepted text yields. Small builders wrap a JSON fragment into an
 * otherwise valid manifest, so that a table row varies one detail and the error can be blamed on
 * it. The table test runs each row through the reader and compares the message without its
 * position. Separate tests then cover what the table leaves out: the position itself, the parsed
 * values, the agreement of the two action readers, deep trees and the blank id or name check that
 * follows reading.
 */
#include "extensions/manifest.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// The reading error without its " at line L column C" suffix, or "<ok>".
std::string manifest_error(std::string_view text) {
  // Reads the whole manifest rather than a fragment, so a row also proves that an error deep
  // inside a view reaches the top with its wording unchanged.
  auto manifest = deserialize_extension_manifest(text);
  // The marker lets accepted and refused texts share one expected column; it can't be confused
  // with the reader's messages, none of which in the table look like it.
  if (manifest) return "<ok>";
  std::string message = manifest.error().text();
  // Searches from the end because a message may quote manifest text that itself contains " at line
  // "; only the last occurrence is the position suffix.
  const auto at = message.rfind(" at line ");
  // A message with no suffix is returned whole, so a missing position does not fail the table.
  // ErrorsCarryTheirPosition is the test that notices it.
  return at == std::string::npos ? message : message.substr(0, at);
}

// A manifest whose one view holds `view_members` (JSON members after the
// view's id and title).
std::string with_view(std::string_view view_members) {
  // The members are pasted in unescaped after a comma, so the argument must hold at least one
  // complete JSON member; an empty one would leave a trailing comma, which JSON does not allow.
  return R"({"id": "x", "name": "X", "views": [{"id": "v", "title": "V", )" + std::string(view_members) +
         "}]}";
}

// Puts one block into the `blocks` array of the single view. Pairs of rows use this and with_view
// on the same fragment to show where reading inside `blocks` is more lenient, as with a numeric
// action tag.
std::string with_block(std::string_view block) {
  return with_view(R"("blocks": [)" + std::string(block) + "]");
}

// Builds a manifest whose deepest value sits at exactly `depth` levels, with the nesting under the
// unknown key "pad". This shows that the depth limit also counts inside values that are skipped.
// `depth` must be at least 1, since `depth - 1` is unsigned and would wrap at 0. For 127 it writes
// 126 arrays inside the object, which just meets kManifestMaxDepth; 128 goes one past it.
std::string nested_arrays(std::size_t depth) {
  // The manifest's own object is the first level.
  return R"({"id": "x", "name": "X", "pad": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
         "}";
}

// The tail of the message for an unknown action tag. The tags stand in the order of the ExtAction
// alternatives, so a new or moved alternative means changing this text as well as the index rows.
constexpr std::string_view kActionTagList =
    "expected one of `open-url`, `open-path`, `show-panel`, `focus-mission`, `run-command`, `invoke-mcp`, "
    "`refresh-view`";

// One table case. The strings are owned because many texts are assembled at start-up by the
// builders above. `name` becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
struct Row {
  std::string name;
  std::string text;
  std::string error;  // "<ok>" when the manifest reads
};

// Needs no set-up of its own; it exists to carry the Row parameter into the test below.
class ManifestReadTable : public ::testing::TestWithParam<Row> {};

// The whole message is compared, not a part of it, so rewording an error in the reader or in the
// record layer under it shows up here.
TEST_P(ManifestReadTable, ReadsOrRefusesWithTheExactText) {
  // The JSON text is added to the failure output because the row name alone does not show what was
  // read.
  EXPECT_EQ(manifest_error(GetParam().text), GetParam().error) << GetParam().text;
}

// Arrays fill fields by position, which explains some surprising errors: `"statusBar": [{"text":
// "t"}]` puts the object into the first field, `text`, hence "expected a string". In a tagged
// action the tag is not counted: `["invoke-mcp", "s"]` has length 1, and 3 elements are named as
// expected although `arguments` may be left out. Excess elements differ too: a plain record
// reports "trailing characters", while `["open-url", "a", "b"]` reports length 2. Keys that name a
// field may not repeat, but table cells may.
const Row kRows[] = {
    {"only_id_and_name", R"({"id": "x", "name": "X"})", "<ok>"},
    {"neither_id_nor_name", R"({"version": "1"})", "missing field `id`"},
    {"no_name", R"({"id": "x"})", "missing field `name`"},
    {"duplicate_id", R"({"id": "x", "id": "x", "name": "X"})", "duplicate field `id`"},
    {"byte_order_mark", "\xEF\xBB\xBF{\"id\": \"x\", \"name\": \"X\"}", "expected value"},
    {"trailing_characters", R"({"id": "x", "name": "X"} x)", "trailing characters"},
    {"white_space_around", " \t\r\n{\"id\": \"x\", \"name\": \"X\"}\r\n", "<ok>"},
    {"form_feed_is_not_space", "\f{\"id\": \"x\", \"name\": \"X\"}", "expected value"},
    {"depth_127", nested_arrays(127), "<ok>"},
    {"depth_128", nested_arrays(128), "recursion limit exceeded"},
    {"top_level_string", R"("x")", "invalid type: string \"x\", expected struct Manifest"},
    {"positional_manifest", R"(["x", "X", "1"])", "<ok>"},
    {"positional_manifest_short", R"(["x"])", "invalid length 1, expected struct Manifest with 9 elements"},
    {"positional_manifest_long", R"(["x", "X", "", "", "", [], [], null, [], 1])", "trailing characters"},
    {"views_null", R"({"id": "x", "name": "X", "views": null})", "invalid type: null, expected a sequence"},
    {"views_other_case_is_unknown", R"({"id": "x", "name": "X", "Views": 5})", "<ok>"},
    {"status_bar_array", R"({"id": "x", "name": "X", "statusBar": [{"text": "t"}]})",
     "invalid type: map, expected a string"},
    {"status_bar_null", R"({"id": "x", "name": "X", "statusBar": null})", "<ok>"},
    {"status_bar_tone_dropped", R"({"id": "x", "name": "X", "statusBar": {"text": "t", "tone": "ok"}})",
     "<ok>"},
    {"status_bar_number", R"({"id": "x", "name": "X", "statusBar": 1})",
     "invalid type: integer `1`, expected struct StatusBarContribution"},
    {"placement_float", with_view(R"("placement": "float")"), "<ok>"},
    {"placement_capital_dock", with_view(R"("placement": "Dock")"),
     "unknown variant `Dock`, expected one of `panel`, `side`, `side-panel`, `dock`, `dockable`, `float`"},
    {"placement_leading_space", with_view(R"("placement": " dock")"),
     "unknown variant ` dock`, expected one of `panel`, `side`, `side-panel`, `dock`, `dockable`, `float`"},
    {"placement_object", with_view(R"("placement": {"dock": null})"), "<ok>"},
    {"placement_null", with_view(R"("placement": null)"), "expected value"},
    {"view_without_title", R"({"id": "x", "name": "X", "views": [{"id": "v"}]})", "missing field `title`"},
    {"view_positional_short", R"({"id": "x", "name": "X", "views": [["v"]]})",
     "invalid length 1, expected struct ViewContribution with 14 elements"},
    {"command_without_action",
     R"({"id": "x", "name": "X", "commands": [{"title": "a", "action": {"type": "refresh-view"}}, {"title": "b"}]})",
     "missing field `action`"},
    {"command_action_null", R"({"id": "x", "name": "X", "commands": [{"title": "a", "action": null}]})",
     "invalid type: null, expected internally tagged enum ExtAction"},
    {"command_positional_short", R"({"id": "x", "name": "X", "commands": [["a", "c"]]})",
     "invalid length 2, expected struct CommandContribution with 3 elements"},
    {"tool_positional_short", R"({"id": "x", "name": "X", "tools": [["n", "d"]]})",
     "invalid length 2, expected struct ToolContribution with 3 elements"},
    {"tool_as_string", R"({"id": "x", "name": "X", "tools": ["n"]})",
     "invalid type: string \"n\", expected struct ToolContribution"},
    // Actions.
    {"tag_3_in_actions", with_view(R"("actions": [{"title": "t", "action": {"type": 3, "id": "m"}}])"),
     "invalid type: integer `3`, expected variant identifier"},
    {"tag_3_in_blocks", with_block(R"({"type": "action", "title": "t", "action": {"type": 3, "id": "m"}})"),
     "<ok>"},
    {"tag_7_in_blocks", with_block(R"({"type": "action", "title": "t", "action": {"type": 7}})"),
     "invalid value: integer `7`, expected variant index 0 <= i < 7"},
    {"tag_3_in_status_bar", R"({"id": "x", "name": "X", "statusBar": {"action": {"type": 3, "id": "m"}}})",
     "invalid type: integer `3`, expected variant identifier"},
    {"tag_other_case",
     with_view(R"("actions": [{"title": "t", "action": {"type": "Open-Url", "url": "u"}}])"),
     "unknown variant `Open-Url`, " + std::string(kActionTagList)},
    {"tag_underscore",
     with_view(R"("actions": [{"title": "t", "action": {"type": "open_url", "url": "u"}}])"),
     "unknown variant `open_url`, " + std::string(kActionTagList)},
    {"bad_tag_before_bad_field",
     with_view(R"("actions": [{"title": "t", "action": {"url": 1, "type": "nope"}}])"),
     "unknown variant `nope`, " + std::string(kActionTagList)},
    {"url_as_number", with_view(R"("actions": [{"title": "t", "action": {"type": "open-url", "url": 1}}])"),
     "invalid type: integer `1`, expected a string"},
    {"url_twice",
     with_view(R"("actions": [{"title": "t", "action": {"type": "open-url", "url": "a", "url": "a"}}])"),
     "duplicate field `url`"},
    {"type_twice",
     with_view(R"("actions": [{"title": "t", "action": {"type": "refresh-view", "type": "x"}}])"),
     "duplicate field `type`"},
    {"action_without_type", with_view(R"("actions": [{"title": "t", "action": {"url": "u"}}])"),
     "missing field `type`"},
    {"invoke_mcp_server_first", with_view(R"("actions": [{"title": "t", "action": {"type": "invoke-mcp"}}])"),
     "missing field `server`"},
    {"invoke_mcp_array_without_arguments", with_view(R"("actions": [["t", ["invoke-mcp", "s", "tool"]]])"),
     "<ok>"},
    {"invoke_mcp_array_short", with_view(R"("actions": [["t", ["invoke-mcp", "s"]]])"),
     "invalid length 1, expected struct variant ExtAction::InvokeMcp with 3 elements"},
    {"invoke_mcp_array_long", with_view(R"("actions": [["t", ["invoke-mcp", "s", "t", {}, 1]]])"),
     "invalid length 4, expected 3 elements in sequence"},
    {"open_url_array_empty", with_view(R"("actions": [["t", ["open-url"]]])"),
     "invalid length 0, expected struct variant ExtAction::OpenUrl with 1 element"},
    {"open_url_array_long", with_view(R"("actions": [["t", ["open-url", "a", "b"]]])"),
     "invalid length 2, expected 1 element in sequence"},
    {"refresh_view_array_long", with_view(R"("actions": [["t", ["refresh-view", 1]]])"),
     "invalid length 1, expected 0 elements in sequence"},
    {"refresh_view_ignores_keys", with_view(R"("actions": [["t", {"url": 1, "type": "refresh-view"}]])"),
     "<ok>"},
    {"action_empty_array", with_view(R"("actions": [["t", []]])"), "missing field `type`"},
    {"action_string", with_view(R"("actions": [["t", "open-url"]])"),
     "invalid type: string \"open-url\", expected internally tagged enum ExtAction"},
    {"view_action_only_title", with_view(R"("actions": [{"title": "t"}])"), "missing field `action`"},
    {"view_action_only_action", with_view(R"("actions": [{"action": {"type": "refresh-view"}}])"),
     "missing field `title`"},
    {"view_action_one_element", with_view(R"("actions": [["t"]])"),
     "invalid length 1, expected struct ViewAction with 4 elements"},
    // Refresh modes.
    {"refresh_null_in_cards", with_view(R"("cards": [{"title": "c", "refresh": null}])"), "expected value"},
    {"refresh_null_in_blocks", with_block(R"({"type": "card", "title": "c", "refresh": null})"),
     "invalid type: null, expected string or map"},
    {"refresh_capitals", with_view(R"("cards": [{"title": "c", "refresh": "On-Open"}])"),
     "unknown variant `On-Open`, expected one of `manual`, `on-open`, `on-action`"},
    {"refresh_object_null", with_view(R"("cards": [{"title": "c", "refresh": {"on-open": null}}])"), "<ok>"},
    {"refresh_empty_object_in_blocks",
     with_block(R"({"type": "card", "title": "c", "refresh": {"on-open": {}}})"), "<ok>"},
    {"refresh_empty_object_in_cards", with_view(R"("cards": [{"title": "c", "refresh": {"on-open": {}}}])"),
     "invalid type: map, expected unit variant"},
    // Blocks and per-kind records.
    {"block_without_type", with_block(R"({"label": "l"})"), "missing field `type`"},
    {"block_empty_array", with_block("[]"), "missing field `type`"},
    {"block_type_twice", with_block(R"({"type": "kv", "type": "kv", "label": "l"})"),
     "duplicate field `type`"},
    {"block_unknown_type", with_block(R"({"type": "KV", "label": "l"})"),
     "unknown variant `KV`, expected one of `kv`, `card`, `meter`, `list`, `action`, `table`, `form`, "
     "`tree`"},
    {"block_type_number", with_block(R"({"type": 0, "label": "l"})"),
     "invalid type: integer `0`, expected variant identifier"},
    {"block_string", with_block(R"("kv")"),
     "invalid type: string \"kv\", expected internally tagged enum ViewBlock"},
    {"block_type_last", with_block(R"({"label": "l", "type": "kv"})"), "<ok>"},
    {"kv_block_without_label", with_block(R"({"type": "kv"})"), "missing field `label`"},
    {"kv_without_label", with_view(R"("kv": [{"value": "v"}])"), "missing field `label`"},
    {"kv_array_of_one", with_view(R"("kv": [["x"]])"), "<ok>"},
    {"kv_array_of_ten", with_view(R"("kv": [["x", "", "", "", "", "", "", "", null, "y"]])"),
     "trailing characters"},
    {"kv_array_empty", with_view(R"("kv": [[]])"),
     "invalid length 0, expected struct ViewKv with 9 elements"},
    {"kv_array_in_blocks", with_block(R"(["kv", "x"])"),
     "invalid type: sequence, expected struct variant ViewBlock::Kv"},
    {"kv_value_number", with_view(R"("kv": [{"label": "l", "value": 5}])"),
     "invalid type: integer `5`, expected a string"},
    {"kv_element_number", with_view(R"("kv": [5])"), "invalid type: integer `5`, expected struct ViewKv"},
    {"meter_value_string", with_view(R"("meters": [{"label": "l", "value": "1"}])"),
     "invalid type: string \"1\", expected f32"},
    {"meter_array_empty", with_view(R"("meters": [[]])"),
     "invalid length 0, expected struct ViewMeter with 7 elements"},
    {"card_array_empty", with_view(R"("cards": [[]])"),
     "invalid length 0, expected struct ViewCard with 12 elements"},
    {"card_with_label_in_blocks", with_block(R"({"type": "card", "title": "c", "label": "l", "extra": [1]})"),
     "<ok>"},
    {"card_type_of_other_kind", with_view(R"("cards": [{"type": "kv", "title": "c"}])"), "<ok>"},
    {"map_null", with_view(R"("cards": [{"title": "c", "map": null}])"),
     "invalid type: null, expected struct McpResultMap"},
    {"mcp_null", with_view(R"("cards": [{"title": "c", "mcp": null}])"), "<ok>"},
    {"mcp_three_elements", with_view(R"("cards": [{"title": "c", "mcp": ["s", "t", {"a": 1}]}])"), "<ok>"},
    {"mcp_four_elements", with_view(R"("cards": [{"title": "c", "mcp": ["s", "t", {}, 1]}])"),
     "trailing characters"},
    {"mcp_string", with_view(R"("cards": [{"title": "c", "mcp": "s"}])"),
     "invalid type: string \"s\", expected struct McpBinding"},
    {"list_item_empty_array", with_view(R"("lists": [{"items": [[]]}])"),
     "invalid length 0, expected struct ViewListItem with 5 elements"},
    {"list_item_without_title", with_view(R"("lists": [{"items": [{"subtitle": "s"}]}])"),
     "missing field `title`"},
    {"list_array_of_eleven", with_view(R"("lists": [["", "", "", [], "", "", "manual", null, {}, null, 1]])"),
     "trailing characters"},
    {"list_block_array", with_block(R"(["list", "t"])"),
     "invalid type: sequence, expected struct variant ViewBlock::List"},
    {"table_row_array", with_view(R"("tables": [{"items": [["a"]]}])"),
     "invalid type: sequence, expected struct ViewTableRow"},
    {"table_row_tone_twice", with_view(R"("tables": [{"items": [{"tone": "a", "tone": "b"}]}])"),
     "duplicate field `tone`"},
    {"table_row_cells_repeat", with_view(R"("tables": [{"items": [{"a": 1, "a": [null, {}]}]}])"), "<ok>"},
    {"table_column_three", with_view(R"("tables": [{"columns": [["a", "b", "c"]]}])"), "trailing characters"},
    {"tree_node_empty_array", with_view(R"("trees": [{"nodes": [[]]}])"),
     "invalid length 0, expected struct ViewTreeNode with 6 elements"},
    {"tree_node_empty_object", with_view(R"("trees": [{"nodes": [{}]}])"), "missing field `title`"},
    {"tree_node_title_twice", with_view(R"("trees": [{"nodes": [{"title": "a", "title": "a"}]}])"),
     "duplicate field `title`"},
    {"tree_nodes_null", with_view(R"("trees": [{"nodes": null}])"),
     "invalid type: null, expected a sequence"},
    {"tree_array_in_trees", with_view(R"("trees": [["t", [["n"]]]])"), "<ok>"},
    {"tree_array_in_blocks", with_block(R"(["tree", "t", []])"),
     "invalid type: sequence, expected struct variant ViewBlock::Tree"},
    {"form_action_null", with_view(R"("forms": [{"id": "f", "action": null}])"), "<ok>"},
};

// Uses the row's name as the test suffix in place of a number, so a single case can be picked by
// filter and keeps its name when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Rows, ManifestReadTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

// Covers the suffix that manifest_error cuts off.
TEST(ManifestRead, ErrorsCarryTheirPosition) {
  // The repeated key is on the second line, so a reader that failed to count the line break, or
  // failed to restart the column after it, would report another place.
  auto manifest = deserialize_extension_manifest("{\"id\": \"x\",\n  \"name\": \"X\", \"id\": \"y\"}");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().text(), "duplicate field `id` at line 2 column 16");
}

// Mixes object and array forms, late tags, unknown keys and index tags in one text, then checks
// that each lands in the right field.
TEST(ManifestRead, FullManifestKeepsEveryValue) {
  auto manifest = deserialize_extension_manifest(R"({
    "id": "team.demo", "name": " Demo ", "version": "1.0", "author": "A",
    "statusBar": {"text": "{git.branch}", "toneSource": "git.dirty", "action": ["open-url", "https://x"]},
    "commands": [{"title": "Go", "category": "Demo", "action": {"path": "README.md", "type": "open-path"}}],
    "tools": [["hello", "Says hello", {"type": "invoke-mcp", "server": "s", "tool": "t", "arguments": {"b": 1, "a": 2}}]],
    "views": [{"id": "v", "title": "V", "placement": "dockable",
      "cards": [{"title": "ignored"}],
      "blocks": [
        {"type": "meter", "label": "Done", "value": 2},
        {"type": "table", "columns": [["id", "Id"]], "items": [{"id": 7, "tone": "ok", "note": null}],
         "refresh": {"on-action": {}}, "mcp": {"server": "s", "label": "dropped"}, "map": ["rows"]},
        {"type": "tree", "nodes": [["root", "", "", "", {"type": 3, "id": "m1"}, [{"title": "leaf"}]]]}
      ]}]
  })");
  // Must stop the test on failure, because the lines below dereference the result; the message
  // tells which part of the text was refused.
  ASSERT_TRUE(manifest) << manifest.error().text();
  // The spaces around the name survive, since reading does not trim.
  EXPECT_EQ(manifest->name, " Demo ");
  ASSERT_TRUE(manifest->status_bar);
  // The JSON key is camel case, `toneSource`, unlike the field; a key spelled `tone_source` would
  // be skipped as unknown without an error.
  EXPECT_EQ(manifest->status_bar->tone_source, "git.dirty");
  // Compares an optional with a plain action. An empty optional is unequal to any action, so a
  // dropped action fails here without a separate check.
  EXPECT_EQ(manifest->status_bar->action, ExtAction{OpenUrlAction{"https://x"}});
  ASSERT_EQ(manifest->commands.size(), 1u);
  // The tag comes after `path` in the text, so the reader has to find `type` before it can
  // interpret the other members.
  EXPECT_EQ(manifest->commands[0].action, ExtAction{OpenPathAction{"README.md"}});
  ASSERT_EQ(manifest->tools.size(), 1u);
  // std::get throws if the action was read as another alternative, so this line also checks the
  // kind.
  const auto& mcp = std::get<InvokeMcpAction>(manifest->tools[0].action);
  // Arguments keep the order written, b before a; storing them in a sorted map would give a first
  // and break the comparison.
  EXPECT_EQ(mcp.arguments.dump(), R"({"b":1,"a":2})");
  ASSERT_EQ(manifest->views.size(), 1u);
  const ViewContribution& view = manifest->views[0];
  EXPECT_EQ(view.placement, ViewPlacement::Dockable);
  // The per-kind lists are still read and kept when `blocks` is present; ignoring them is left to
  // whoever shows the view. An error inside `cards` would therefore fail the manifest even here.
  EXPECT_EQ(view.cards.size(), 1u);
  ASSERT_EQ(view.blocks.size(), 3u);
  // A meter value above 1 passes through as written, because clamping belongs to drawing. The
  // value 2 is exact in a float, so plain equality is enough.
  EXPECT_EQ(std::get<ViewMeter>(view.blocks[0]).value, 2.0f);
  const auto& table = std::get<ViewTable>(view.blocks[1]);
  // The `{"on-action": {}}` form is accepted because this table is inside `blocks`; the table of
  // rows shows the same shape refused in `cards`.
  EXPECT_EQ(table.refresh, ViewRefresh::OnAction);
  // The outer parentheses are needed: the macro would otherwise split its arguments at the comma
  // inside the braces.
  EXPECT_EQ(table.columns[0], (ViewTableColumn{"id", "Id"}));
  EXPECT_EQ(table.items[0].tone, "ok");
  // `id` is an ordinary cell here. Row objects reserve just `tone` and `action`, and the number
  // stays a number instead of becoming text.
  EXPECT_EQ(table.items[0].cell_values.at("id"), Json(7));
  // A null cell is stored, not dropped; `at` would throw if the key were absent.
  EXPECT_TRUE(table.items[0].cell_values.at("note").is_null());
  // `tone` moves into its own field and must not appear a second time as a cell.
  EXPECT_EQ(table.items[0].cell_values.count("tone"), 0u);
  ASSERT_TRUE(table.mcp);
  // The binding gives no `tool` and has an unknown `label`, and still reads: for a binding, unlike
  // an invoke-mcp action, a missing tool is no error.
  EXPECT_EQ(table.mcp->server, "s");
  EXPECT_TRUE(table.mcp->arguments.is_null());
  // The one-element array `["rows"]` fills the first field, `items`, and leaves the title and
  // subtitle paths empty.
  EXPECT_EQ(table.map.items, "rows");
  const auto& tree = std::get<ViewTree>(view.blocks[2]);
  // Tag 3 counts from 0 through ExtAction: open-url 0, open-path 1, show-panel 2, focus-mission 3.
  // The index form works at this depth because the whole tree lies inside a block.
  EXPECT_EQ(tree.nodes[0].action, ExtAction{FocusMissionAction{"m1"}});
  // The child is written as an object inside a node written as an array; each record chooses its
  // form independently.
  EXPECT_EQ(tree.nodes[0].children[0].title, "leaf");
}

// The two readers differ in what they accept, as with index tags, so the texts here keep to text
// tags. Where both accept, the resulting action must not depend on whether it came from a block.
TEST(ManifestRead, BothActionReadersAgreeWhereBothAccept) {
  const std::string_view texts[] = {
      R"({"type": "run-command", "command": " ls "})",
      R"({"command": "ls", "title": "x", "type": "run-command"})",
      R"(["invoke-mcp", "s", "t"])",
      R"({"type": "invoke-mcp", "server": "s", "tool": "t", "arguments": null})",
      R"({"type": "refresh-view", "anything": [1]})",
  };
  for (std::string_view text : texts) {
    // Both readers get the same parsed node, so a difference can only come from the readers
    // themselves.
    auto node = record::parse(text);
    ASSERT_TRUE(node);
    auto direct = read_ext_action(*node);
    auto buffered = read_buffered_ext_action(*node);
    ASSERT_TRUE(direct) << text;
    ASSERT_TRUE(buffered) << text;
    EXPECT_EQ(*direct, *buffered) << text;
  }
  // Arguments left out of an array and arguments given as null must become equal actions. Both
  // texts also appear in the loop above, which ends the test if either is refused, so the results
  // can be dereferenced directly.
  auto absent = record::parse(R"(["invoke-mcp", "s", "t"])");
  auto null = record::parse(R"({"type": "invoke-mcp", "server": "s", "tool": "t", "arguments": null})");
  EXPECT_EQ(*read_ext_action(*absent), *read_ext_action(*null));
}

// Tree nodes nest recursively, and this checks that reading keeps each level and its contents down
// to the last one.
TEST(ManifestRead, DeepTreesReadAtAnyLevel) {
  std::string nodes = R"({"title": "leaf"})";
  // Wraps the leaf from the inside out, 19 times, for 20 node levels. A level costs two levels of
  // JSON, the object and its `children` array: the first node is at depth 7 and the leaf at 7 + 2
  // * 19 = 45, well under the limit of 127.
  for (int level = 0; level < 19; ++level) nodes = R"({"title": "n", "children": [)" + nodes + "]}";
  auto manifest = deserialize_extension_manifest(with_view(R"("trees": [{"nodes": [)" + nodes + "]}]"));
  ASSERT_TRUE(manifest) << manifest.error().text();
  // Points into the manifest, which has to stay alive and unchanged during the walk.
  const ViewTreeNode* node = &manifest->views[0].trees[0].nodes[0];
  // Starts at 1 to count the top node, so 19 steps down give 20.
  int depth = 1;
  while (!node->children.empty()) {
    node = &node->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 20);
  // Reaching the right depth is not enough; the title shows that the innermost node is the leaf
  // and not an empty stand-by node.
  EXPECT_EQ(node->title, "leaf");
}

// Blankness is a separate check after reading: the reader only demands that the keys are present.
TEST(ManifestIdentity, BlankIdOrNameIsRefused) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  // The last case writes the space as a JSON escape, so it reaches the check only after decoding,
  // and shows that trimming covers Unicode white space beyond ASCII.
  const Case cases[] = {
      {R"({"id": "x", "name": "X"})", true},
      {R"({"id": "   ", "name": "X"})", false},
      {R"({"id": "x", "name": " "})", false},
      {"{\"id\": \"\\u3000\", \"name\": \"X\"}", false},  // ideographic space
  };
  for (const Case& c : cases) {
    auto manifest = deserialize_extension_manifest(c.text);
    // The blank cases must read successfully too; otherwise a refusal by the reader could pass for
    // a refusal by the identity check.
    ASSERT_TRUE(manifest) << c.text;
    Status status = validate_manifest_identity(*manifest);
    EXPECT_EQ(static_cast<bool>(status), c.accepted) << c.text;
    if (!status) {
      // One message serves both fields, so it does not tell which of them was blank.
      EXPECT_EQ(status.error().text(), "extension.json is missing required id or name");
    }
  }
}

}  // namespace
}  // namespace mossvane

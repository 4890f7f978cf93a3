// MCP results mapped into items and rows: object paths, the 24-item cap,
// flattened fields, the conversion of a finished call, and the cache reads.
#include "extensions/mcp_results.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

Json json(std::string_view text) { return parse_json(text).value(); }

TEST(JsonAtPath, SegmentsAndIndexes) {
  // "rows" has an object key that looks like an index, and "list" has a single element, so that
  // index 1 is just past its end.
  const Json v = json(R"({"data": {"items": [1, 2]}, "rows": {"0": "x"}, "list": ["a"]})");
  EXPECT_EQ(json_at_path(v, "data.items[]"), json("[1, 2]"));
  EXPECT_EQ(json_at_path(v, " data . items "), json("[1, 2]"));
  // Combines an empty segment, which is skipped, with a signed index: +1 picks the second element,
  // 2.
  EXPECT_EQ(json_at_path(v, "data..items.+1"), Json(2));
  EXPECT_EQ(json_at_path(v, "list.0"), Json("a"));
  // Numbers do not fall back to object keys, even though "0" exists here.
  EXPECT_FALSE(json_at_path(v, "rows.0"));
  EXPECT_FALSE(json_at_path(v, "list.1"));
  EXPECT_EQ(json_at_path(v, "."), v);
}

TEST(McpResultMap, ItemsPathsAndTheTwentyFourCap) {
  const Json object = json(R"({"one": {"name": "a"}})");
  // A default map has a blank items path, and then an object at the top is refused.
  EXPECT_EQ(apply_mcp_result_map(object, {}).error().text(),
            "MCP result is not an array (set map.items to an object path)");
  // The path leads to one object rather than an array, which becomes a list of one titled through
  // the default key "name".
  auto single = apply_mcp_result_map(object, {"one", "", ""});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->size(), 1u);
  // The message quotes the path trimmed, not as it was written.
  EXPECT_EQ(apply_mcp_result_map(object, {" two ", "", ""}).error().text(), "map.items path 'two' not found");

  // Elements 0 to 9 have only "x", which is no title key. The cap keeps elements 0 to 23 and the
  // title check then removes the first ten, leaving n10 to n23, 14 items.
  Json thirty = Json::array();
  for (int i = 0; i < 30; ++i)
    thirty.push_back(i < 10 ? Json{{"x", i}} : Json{{"name", "n" + std::to_string(i)}});
  auto capped = apply_mcp_result_map(thirty, {});
  ASSERT_TRUE(capped);
  ASSERT_EQ(capped->size(), 14u);
  EXPECT_EQ(capped->front().title, "n10");
  EXPECT_EQ(capped->back().title, "n23");
}

TEST(McpResultMap, FieldsAreFlattenedWithTitleAndSubtitle) {
  // Four kinds of candidate: an object with a nested member, a bare string, an object whose only
  // title key is a numeric id, and one whose title is itself an object.
  auto items =
      apply_mcp_result_map(json(R"([{"name": "a", "description": "b", "meta": {"x": 1}}, "plain", {"id": 42},
      {"title": {"k": [1]}}])"),
                           {});
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 4u);
  EXPECT_EQ((*items)[0].title, "a");
  EXPECT_EQ((*items)[0].subtitle, "b");
  // The nested member appears as "meta.x", and title and subtitle are added beside the name and
  // description they were taken from.
  EXPECT_EQ(
      (*items)[0].fields,
      (ValueMap{{"name", "a"}, {"description", "b"}, {"meta.x", "1"}, {"title", "a"}, {"subtitle", "b"}}));
  EXPECT_EQ((*items)[1].title, "plain");
  // A bare value supplies both texts, since neither lookup has keys to search.
  EXPECT_EQ((*items)[1].subtitle, "plain");
  EXPECT_EQ((*items)[1].fields, (ValueMap{{"value", "plain"}, {"title", "plain"}, {"subtitle", "plain"}}));
  EXPECT_EQ((*items)[2].title, "42");
  // A title that is not plain text is shown as compact JSON.
  EXPECT_EQ((*items)[3].title, R"({"k":[1]})");
}

TEST(McpResultEntry, FromAFinishedCall) {
  struct Row {
    Result<std::string> call;
    McpResultMap map;
    std::vector<std::string> titles;
    std::string summary;
    std::optional<std::string> error;
  };
  // The rows cover blank text, text that is not JSON, a JSON string whose content is not JSON,
  // padding around valid JSON, JSON wrapped in a string, a summary read from the whole result when
  // the list is empty, and a failed call.
  const std::vector<Row> rows = {
      {std::string("   "), {}, {}, "", std::string("MCP result is empty")},
      {std::string("not json"), {}, {}, "", std::string("MCP result is not JSON (")},
      {std::string(R"("not json inside")"), {}, {}, "", std::string("MCP result is not JSON (")},
      {std::string("  [{\"title\": \"padded\"}]\n"), {}, {"padded"}, "padded", std::nullopt},
      {std::string(R"("[{\"name\": \"Build\", \"status\": \"passing\", \"description\": \"passing\"}]")"),
       {},
       {"Build"},
       "Build \u2014 passing",
       std::nullopt},
      {std::string(R"({"list": [], "head": {"count": 3}})"),
       {"list", "head.count", ""},
       {},
       "3",
       std::nullopt},
      {fail_text("server gone"), {}, {}, "", std::string("server gone")},
  };
  for (const Row& row : rows) {
    const McpResultEntry entry = mcp_result_entry_from_call(row.call, row.map);
    std::vector<std::string> titles;
    for (const MappedItem& item : entry.items) titles.push_back(item.title);
    EXPECT_EQ(titles, row.titles);
    EXPECT_EQ(entry.summary, row.summary);
    // Stops the test when only one side has an error, so the dereference below is reached only
    // with a value present.
    ASSERT_EQ(entry.error.has_value(), row.error.has_value()) << entry.error.value_or("");
    if (row.error) {
      // Compared by prefix because the parser's own wording follows the opening parenthesis.
      EXPECT_TRUE(entry.error->starts_with(*row.error)) << *entry.error;
    }
  }
}

TEST(McpResultCache, ListsAndTablesReadTheCache) {
  ViewList list;
  // The padding checks that the cache key is built from the trimmed title.
  list.title = " Issues ";
  list.mcp = McpBinding{"gh", "list", Json()};
  list.action = OpenUrlAction{"https://x/{id}/{missing}"};
  const ExtBlockState state = new_ext_list_state("e", "v", list);
  EXPECT_EQ(state.cache_key, "list:Issues:gh:list");
  // Differs only in its empty message, which is not part of the block's identity, so both lists
  // find the same entry.
  ViewList twin = list;
  twin.empty = "Nothing yet";
  EXPECT_EQ(new_ext_list_state("e", "v", twin), state);

  McpResultCache cache;
  EXPECT_EQ(list_items_from_cache(cache, state, twin).message, "Nothing yet");
  cache[state] = mcp_result_entry_from_call(std::string(R"([{"id": 7, "title": "a"}])"), {});
  const ListItems items = list_items_from_cache(cache, state, list);
  ASSERT_EQ(items.items.size(), 1u);
  // {id} is filled from the numeric field as "7", while a placeholder without a field stays as
  // written.
  EXPECT_EQ(std::get<OpenUrlAction>(*items.items[0].action).url, "https://x/7/{missing}");

  ViewTable table;
  table.title = "Issues";
  table.mcp = list.mcp;
  table.columns = {{"id", ""}, {"", "title"}, {" ", " "}};
  // The two labelled columns and these nine make 11 usable ones, the blank third being dropped.
  // The limit of 8 keeps id, title and c0 to c5.
  for (int i = 0; i < 9; ++i) table.columns.push_back({"c" + std::to_string(i), ""});
  EXPECT_EQ(table_columns(table).size(), 8u);
  const ExtBlockState table_state = new_ext_table_state("e", "v", table);
  cache[table_state] = cache[state];
  const TableRows rows = table_rows_from_cache(cache, table_state, table);
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0].cells.at("id"), "7");
  EXPECT_EQ(rows.rows[0].cells.at("title"), "a");
  // No field is called "c0", yet the cell exists with an empty text.
  EXPECT_EQ(rows.rows[0].cells.at("c0"), "");
  // The entry keeps its items here, which shows that the error takes precedence over them.
  cache[table_state].error = "boom";
  EXPECT_EQ(table_rows_from_cache(cache, table_state, table).message, "boom");
}

}  // namespace
TEST(McpResultCache, ManifestItemsSkipUntitledOnesWithoutCountingThem) {
  ViewList list;
  // Five untitled items come first. If they used up places, the last item would be "item 18"
  // instead of "item 23".
  for (int i = 0; i < 5; ++i) list.items.push_back(ViewListItem{"  ", "blank", "", "", std::nullopt});
  for (int i = 0; i < 30; ++i)
    list.items.push_back(ViewListItem{"item " + std::to_string(i), "", "", "", std::nullopt});
  const std::vector<MappedItem> items = manifest_list_items(list);
  ASSERT_EQ(items.size(), 24u);
  EXPECT_EQ(items.front().title, "item 0");
  EXPECT_EQ(items.back().title, "item 23");
}

}  // namespace mossvane

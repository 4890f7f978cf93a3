// MCP-bound view blocks at run time: the identity of a bound card, list or
// table block (its cache key), reading a result through the block's object
// paths into display items, turning a finished call into the cache entry,
// and the items and rows the view host draws from the cache or from the
// manifest's own items.
//
// Pure functions over values: the host's frame thread calls them; the cache
// is only read here. Nothing fails: every problem is a text for the user.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "extensions/data_context.hpp"
#include "extensions/manifest.hpp"

namespace mossvane {

inline constexpr std::size_t kMcpItemsMax = 24;
inline constexpr std::size_t kTableColumnsMax = 8;

struct ExtBlockState {
  std::string extension_id;
  std::string view_id;
  std::string cache_key;
  auto operator<=>(const ExtBlockState&) const = default;
};

struct MappedItem {
  std::string title;
  std::string subtitle;
  std::string icon;
  std::string tone;
  std::optional<ExtAction> action;
  ValueMap fields;
  // Why the block's action could not be filled from this item (the item
  // then has none); empty otherwise.
  std::string action_refusal;
  bool operator==(const MappedItem&) const = default;
};

struct McpResultEntry {
  std::vector<MappedItem> items;
  std::string summary;
  std::optional<std::string> error;
  bool operator==(const McpResultEntry&) const = default;
};

using McpResultCache = std::map<ExtBlockState, McpResultEntry>;

struct TableRow {
  std::string tone;
  std::optional<ExtAction> action;
  ValueMap cells;
  ValueMap fields;
  std::string action_refusal;
  bool operator==(const TableRow&) const = default;
};

// kind ":" title, plus ":" server ":" tool with a binding (each trimmed).
std::string ext_block_cache_key(std::string_view kind, std::string_view title,
                                const std::optional<McpBinding>& binding);
ExtBlockState new_ext_card_state(std::string_view extension_id, std::string_view view_id,
                                 const ViewCard& card);
ExtBlockState new_ext_list_state(std::string_view extension_id, std::string_view view_id,
                                 const ViewList& list);
ExtBlockState new_ext_table_state(std::string_view extension_id, std::string_view view_id,
                                  const ViewTable& table);

// "a.b[].0": "." separated, trailing "[]" dropped, numbers index arrays only.
std::optional<Json> json_at_path(const Json& value, std::string_view path);
std::string json_text_at_path(const Json& value, std::string_view path,
                              const std::array<std::string_view, 3>& default_keys);
void flatten_json_fields(const Json& value, const std::string& prefix, int depth, ValueMap& fields);
Result<std::vector<MappedItem>> apply_mcp_result_map(const Json& result, const McpResultMap& map);

// A finished call as the cache stores it: the result text (a JSON string
// holding JSON is read once more) mapped with the block's map, or the
// call's error.
McpResultEntry mcp_result_entry_from_call(const Result<std::string>& call, const McpResultMap& map);

void finish_mapped_item(MappedItem& item, const std::optional<ExtAction>& block_action);
void finish_table_row(TableRow& row, const std::optional<ExtAction>& block_action);

struct ListItems {
  std::vector<MappedItem> items;
  std::string message;  // shown when there are no items
};
struct TableRows {
  std::vector<TableRow> rows;
  std::string message;
};

ListItems list_items_from_cache(const McpResultCache& cache, const ExtBlockState& state,
                                const ViewList& list);
TableRows table_rows_from_cache(const McpResultCache& cache, const ExtBlockState& state,
                                const ViewTable& table);
// The list's own items (at most 24, titled ones), finished.
std::vector<MappedItem> manifest_list_items(const ViewList& list);
// The usable columns (id or title not blank), at most 8.
std::vector<const ViewTableColumn*> table_columns(const ViewTable& table);
// The trimmed id, else the trimmed title.
std::string ext_item_label(const ViewTableColumn& column);

}  // namespace mossvane

/*
 * Turns the answer of an MCP call into the items and rows a view draws. mcp_result_entry_from_call
 * parses the text, has apply_mcp_result_map pick and map the candidates, and returns items with a
 * summary, or an error. The caller stores that entry under an ExtBlockState; list_items_from_cache
 * and table_rows_from_cache look it up again and fill the actions on copies. Items written in the
 * manifest skip the cache but go through the same finishing step.
 */
#include "extensions/mcp_results.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

constexpr std::array<std::string_view, 3> kTitleKeys = {"title", "name", "id"};
constexpr std::array<std::string_view, 3> kSubtitleKeys = {"subtitle", "description", "body"};

// Reads a path segment as an array index: "7", "+7" and "007" all give 7, while "+", "-1" and "1a"
// give none. The 18-digit limit keeps the sum within a 64-bit size_t, so the loop needs no
// overflow check.
std::optional<std::size_t> array_index(std::string_view segment) {
  if (segment.starts_with('+')) segment.remove_prefix(1);
  if (segment.empty() || segment.size() > 18) return std::nullopt;
  std::size_t n = 0;
  for (const char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// The action filled from the fields, or none with the refusal noted.
void fill_action(const std::optional<ExtAction>& block_action, std::optional<ExtAction>& action,
                 std::string& refusal, const ValueMap& fields) {
  // Copied before the reset below, because without a block action the source is the very object
  // being cleared. A block action takes precedence over the item's own.
  const std::optional<ExtAction> source = block_action ? block_action : action;
  action.reset();
  refusal.clear();
  if (!source) return;
  auto filled = interpolate_ext_action(*source, fields, true);
  if (filled) {
    action = std::move(*filled);
  } else {
    refusal = filled.error().text();
  }
}

// Overwrites the two keys where they exist and never adds them, so a field set that lacks a title
// keeps lacking it.
void refresh_title_fields(ValueMap& fields, const std::string& title, const std::string& subtitle) {
  if (auto it = fields.find("title"); it != fields.end()) it->second = title;
  if (auto it = fields.find("subtitle"); it != fields.end()) it->second = subtitle;
}

}  // namespace

// The kind prefix keeps a card and a list with the same title apart within one view. Titles that
// differ only in surrounding whitespace give the same key.
std::string ext_block_cache_key(std::string_view kind, std::string_view title,
                                const std::optional<McpBinding>& binding) {
  if (!binding) return fmt::format("{}:{}", kind, trim_unicode(title));
  return fmt::format("{}:{}:{}:{}", kind, trim_unicode(title), trim_unicode(binding->server),
                     trim_unicode(binding->tool));
}

ExtBlockState new_ext_card_state(std::string_view extension_id, std::string_view view_id,
                                 const ViewCard& card) {
  return {std::string(extension_id), std::string(view_id), ext_block_cache_key("card", card.title, card.mcp)};
}
ExtBlockState new_ext_list_state(std::string_view extension_id, std::string_view view_id,
                                 const ViewList& list) {
  return {std::string(extension_id), std::string(view_id), ext_block_cache_key("list", list.title, list.mcp)};
}
ExtBlockState new_ext_table_state(std::string_view extension_id, std::string_view view_id,
                                  const ViewTable& table) {
  return {std::string(extension_id), std::string(view_id),
          ext_block_cache_key("table", table.title, table.mcp)};
}

// Walks one segment at a time and returns a copy of the node it ends on. A blank path or "." means
// the whole value; a segment that does not fit the current node ends the walk with no result.
std::optional<Json> json_at_path(const Json& value, std::string_view raw_path) {
  const std::string_view path = trim_unicode(raw_path);
  if (path.empty() || path == ".") return value;
  const Json* current = &value;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t dot = path.find('.', start);
    std::string_view segment = trim_unicode(
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    while (segment.ends_with("[]")) segment = trim_unicode(segment.substr(0, segment.size() - 2));
    // Empty segments are passed over, so "data..items", "data.items." and "data.items[]" all reach
    // the same node.
    if (!segment.empty()) {
      // A numeric segment is never tried as an object key: "rows.0" on {"rows": {"0": "x"}} finds
      // nothing.
      if (const auto index = array_index(segment)) {
        if (!current->is_array() || *index >= current->size()) return std::nullopt;
        current = &(*current)[*index];
      } else {
        if (!current->is_object()) return std::nullopt;
        const auto it = current->find(std::string(segment));
        if (it == current->end()) return std::nullopt;
        current = &*it;
      }
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return *current;
}

std::string json_text_at_path(const Json& value, std::string_view path,
                              const std::array<std::string_view, 3>& default_keys) {
  // An explicit path is final: if it leads nowhere the text is empty, and the default keys are not
  // tried.
  if (!is_blank_text(path)) {
    const std::optional<Json> found = json_at_path(value, path);
    return found ? json_value_text(*found) : std::string();
  }
  // A bare value is its own text, which lets an array of plain strings serve as a list of titles.
  if (!value.is_object()) return json_value_text(value);
  for (const std::string_view key : default_keys) {
    const auto it = value.find(std::string(key));
    if (it == value.end()) continue;
    std::string text = json_value_text(*it);
    // A key whose text is blank does not end the search, so {"title": " ", "name": "a"} gives "a".
    if (!is_blank_text(text)) return text;
  }
  return "";
}

void flatten_json_fields(const Json& value, const std::string& prefix, int depth, ValueMap& fields) {
  // The outermost object is depth 0 and objects down to depth 3 are expanded. {"a": {"b": {"c":
  // {"d": 1}}}} yields "a.b.c.d" = "1"; if d held another object, that object would be dropped
  // without a field. Arrays are not expanded but stored as one text.
  if (depth > 3) return;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      const std::string name = prefix.empty() ? key : prefix + "." + key;
      if (member.is_object()) {
        flatten_json_fields(member, name, depth + 1, fields);
      } else {
        fields[name] = json_value_text(member);
      }
    }
    return;
  }
  // The recursion passes objects only, so this part serves an outermost value that is not an
  // object. Without a prefix it goes under "value", and an empty text adds no field.
  std::string text = json_value_text(value);
  if (!prefix.empty()) {
    fields[prefix] = std::move(text);
  } else if (!text.empty()) {
    fields["value"] = std::move(text);
  }
}

Result<std::vector<MappedItem>> apply_mcp_result_map(const Json& result, const McpResultMap& map) {
  const std::optional<Json> found = json_at_path(result, map.items);
  if (!found) return fail_text(fmt::format("map.items path '{}' not found", trim_unicode(map.items)));
  // These pointers refer into found, which has to stay alive and unchanged until the items are
  // built.
  std::vector<const Json*> candidates;
  if (found->is_array()) {
    // With a blank map.items the result itself must be an array. With a path given, a single value
    // found there counts as a list of one.
    for (const Json& element : *found) candidates.push_back(&element);
  } else if (is_blank_text(map.items)) {
    return fail_text("MCP result is not an array (set map.items to an object path)");
  } else {
    candidates.push_back(&*found);
  }
  // The cap applies before untitled candidates are dropped, so those use up places: with 30
  // elements of which the first 10 have no title, 14 items come out.
  if (candidates.size() > kMcpItemsMax) candidates.resize(kMcpItemsMax);
  std::vector<MappedItem> items;
  for (const Json* candidate : candidates) {
    MappedItem item;
    item.title = json_text_at_path(*candidate, map.title, kTitleKeys);
    if (is_blank_text(item.title)) continue;
    if (!is_blank_text(map.subtitle)) {
      const std::optional<Json> sub = json_at_path(*candidate, map.subtitle);
      item.subtitle = sub ? json_value_text(*sub) : std::string();
    } else {
      item.subtitle = json_text_at_path(*candidate, "", kSubtitleKeys);
    }
    flatten_json_fields(*candidate, "", 0, item.fields);
    // Set after flattening so that the mapped texts replace raw members of the same name, and so
    // that both keys exist even when the title came from "name" or "id".
    item.fields["title"] = item.title;
    item.fields["subtitle"] = item.subtitle;
    items.push_back(std::move(item));
  }
  return items;
}

// Each failure returns early with its message in error, leaving items and summary empty.
McpResultEntry mcp_result_entry_from_call(const Result<std::string>& call, const McpResultMap& map) {
  McpResultEntry entry;
  if (!call) {
    entry.error = call.error().text();
    return entry;
  }
  const std::string_view text = trim_unicode(*call);
  if (text.empty()) {
    entry.error = "MCP result is empty";
    return entry;
  }
  Result<Json> parsed = parse_json(text);
  if (!parsed) {
    entry.error = "MCP result is not JSON (" + parsed.error().text() + ")";
    return entry;
  }
  Json result = std::move(*parsed);
  // Tools often answer with JSON inside a text item.
  if (result.is_string()) {
    // Only one level is unwrapped. If the inner text is again a JSON string, it stays a plain
    // value, which the mapping refuses when map.items is blank.
    Result<Json> inner = parse_json(result.get<std::string>());
    if (!inner) {
      entry.error = "MCP result is not JSON (" + inner.error().text() + ")";
      return entry;
    }
    result = std::move(*inner);
  }
  auto items = apply_mcp_result_map(result, map);
  if (!items) {
    entry.error = items.error().text();
    return entry;
  }
  entry.items = std::move(*items);
  if (!entry.items.empty()) {
    const MappedItem& first = entry.items.front();
    entry.summary = is_blank_text(first.subtitle) ? first.title : first.title + " \u2014 " + first.subtitle;
  } else if (!is_blank_text(map.title)) {
    std::string text = json_text_at_path(result, map.title, kTitleKeys);
    if (!is_blank_text(text)) entry.summary = std::move(text);
  }
  return entry;
}

void finish_mapped_item(MappedItem& item, const std::optional<ExtAction>& block_action) {
  // Manifest items arrive without fields and get these two; mapped items already have theirs and
  // are only refreshed. This has to happen before fill_action, which takes its values from the
  // fields.
  if (item.fields.empty()) {
    item.fields = {{"title", item.title}, {"subtitle", item.subtitle}};
  } else {
    refresh_title_fields(item.fields, item.title, item.subtitle);
  }
  fill_action(block_action, item.action, item.action_refusal, item.fields);
}

// The row's fields and its own action must be set before this call.
void finish_table_row(TableRow& row, const std::optional<ExtAction>& block_action) {
  fill_action(block_action, row.action, row.action_refusal, row.fields);
}

ListItems list_items_from_cache(const McpResultCache& cache, const ExtBlockState& state,
                                const ViewList& list) {
  ListItems out;
  // Set first because it serves both a missing entry and an entry without items.
  out.message = nonblank_or(list.empty, "No items");
  const auto it = cache.find(state);
  if (it == cache.end()) return out;
  // An error hides any items the entry still holds.
  if (it->second.error) {
    out.message = *it->second.error;
    return out;
  }
  // Taken by value: the cached item keeps its unfilled action, so the next read fills it again
  // from the list as it is then.
  for (MappedItem item : it->second.items) {
    finish_mapped_item(item, list.action);
    out.items.push_back(std::move(item));
  }
  return out;
}

TableRows table_rows_from_cache(const McpResultCache& cache, const ExtBlockState& state,
                                const ViewTable& table) {
  TableRows out;
  out.message = nonblank_or(table.empty, "No rows");
  const auto it = cache.find(state);
  if (it == cache.end()) return out;
  if (it->second.error) {
    out.message = *it->second.error;
    return out;
  }
  const std::vector<const ViewTableColumn*> columns = table_columns(table);
  for (const MappedItem& item : it->second.items) {
    TableRow row;
    row.tone = item.tone;
    for (const ViewTableColumn* column : columns) {
      // The label is both the field looked up and the key of the cell, so a column labelled
      // "meta.x" shows a flattened nested member. Columns with the same label share one cell.
      const std::string key = ext_item_label(*column);
      const auto field = item.fields.find(key);
      // Title and subtitle fall back to the item's own members, and any other unknown label gets
      // an empty text, so there is a cell for each usable column.
      row.cells[key] = field != item.fields.end() ? field->second
                       : key == "subtitle"        ? item.subtitle
                       : key == "title"           ? item.title
                                                  : std::string();
    }
    row.fields = item.fields;
    refresh_title_fields(row.fields, item.title, item.subtitle);
    row.action = item.action;
    finish_table_row(row, table.action);
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::vector<MappedItem> manifest_list_items(const ViewList& list) {
  std::vector<MappedItem> out;
  // Untitled items are skipped and do not count towards the 24.
  for (std::size_t i = 0; i < list.items.size() && out.size() < kMcpItemsMax; ++i) {
    const ViewListItem& own = list.items[i];
    if (is_blank_text(own.title)) continue;
    // The two empty braces are the fields and the refusal; the empty fields make
    // finish_mapped_item supply title and subtitle.
    MappedItem item{own.title, own.subtitle, own.icon, own.tone, own.action, {}, {}};
    finish_mapped_item(item, list.action);
    out.push_back(std::move(item));
  }
  return out;
}

// The pointers refer into table.columns, so the table must outlive the result and keep its columns
// unchanged. Blank columns do not count towards the limit.
std::vector<const ViewTableColumn*> table_columns(const ViewTable& table) {
  std::vector<const ViewTableColumn*> out;
  for (const ViewTableColumn& column : table.columns) {
    if (is_blank_text(column.id) && is_blank_text(column.title)) continue;
    out.push_back(&column);
    if (out.size() == kTableColumnsMax) break;
  }
  return out;
}

std::string ext_item_label(const ViewTableColumn& column) {
  return std::string(is_blank_text(column.id) ? trim_unicode(column.title) : trim_unicode(column.id));
}

}  // namespace mossvane

/*
 * Measures conversations, assembles streamed tool calls and turns MCP tools into function-tool
 * definitions. Streaming state sits in a ToolCallAccumulator: add_tool_call_deltas picks a numeric
 * index for each fragment, links ids to indices on the way and merges the fragment into the call
 * stored there; finish_tool_calls then moves the calls out and empties the accumulator. On the MCP
 * side, mcp_tool_definition composes and checks the name before it builds the shortened
 * description and the adapted schema.
 */
#include "providers/request_helpers.hpp"

#include "accounts/provider_text.hpp"
#include "base/ascii.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "catalog/names.hpp"

namespace mossvane {

namespace {

// Applies before the ellipsis is added, so a shortened description can hold 481 characters.
constexpr std::size_t kMcpDescriptionLimit = 480;

// Counts the serialized form, so quotes, brackets and keys add to the total: the array [1,2]
// counts as 5.
std::size_t json_char_count(const Json& value) { return utf8_count(dump_json(value)); }

// The entry a call id names: through `index_of_id` first, then by the ids
// already stored in the calls.
AccumulatedToolCall* find_call_by_id(ToolCallAccumulator& acc, const std::string& id) {
  // The link can be stale, because a later fragment may give the same index another id. The stored
  // id is therefore compared before the entry is used.
  if (const auto it = acc.index_of_id.find(id); it != acc.index_of_id.end()) {
    if (const auto call = acc.calls.find(it->second); call != acc.calls.end() && call->second.id == id) {
      return &call->second;
    }
  }
  for (auto& [index, call] : acc.calls) {
    if (call.id == id) return &call;
  }
  return nullptr;
}

std::uint32_t smallest_free_index(const ToolCallAccumulator& acc) {
  std::uint32_t n = 0;
  // The map iterates in ascending key order, so the first key that differs from n marks a gap:
  // keys 0, 1 and 3 give 2, and an empty map gives 0.
  for (const auto& [index, call] : acc.calls) {
    if (index != n) break;
    ++n;
  }
  return n;
}

}  // namespace

std::size_t conversation_char_count(std::span<const ApiMessage> messages) {
  std::size_t total = 0;
  for (const ApiMessage& message : messages) {
    if (const auto* system = message.get_if<api_message::System>()) {
      total += utf8_count(system->text);
    } else if (const auto* user = message.get_if<api_message::User>()) {
      total += utf8_count(user->text);
    } else if (const auto* assistant = message.get_if<api_message::Assistant>()) {
      if (assistant->content) total += utf8_count(*assistant->content);
      for (const ToolCall& call : assistant->tool_calls) {
        total += utf8_count(call.name) + utf8_count(call.arguments);
      }
    } else if (const auto* tool = message.get_if<api_message::Tool>()) {
      total += utf8_count(tool->content);
    } else if (const auto* opaque = message.get_if<api_message::Opaque>()) {
      total += json_char_count(opaque->item);
    }
  }
  return total;
}

std::size_t json_values_char_count(std::span<const Json> values) {
  std::size_t total = 0;
  for (const Json& value : values) total += json_char_count(value);
  return total;
}

std::size_t estimate_tokens(std::string_view text) { return utf8_count(text) / 4; }

void add_tool_call_deltas(ToolCallAccumulator& acc, const StreamEvent& event) {
  for (const ToolCallDelta& delta : event.tool_calls) {
    const bool has_id = delta.id && !delta.id->empty();
    std::uint32_t n = 0;
    // An explicit index wins over an earlier link and relinks the id, so later fragments that
    // carry the id alone land in the same entry.
    if (delta.index) {
      n = *delta.index;
      if (has_id) acc.index_of_id[*delta.id] = n;
    } else if (has_id) {
      const auto it = acc.index_of_id.find(*delta.id);
      if (it != acc.index_of_id.end()) {
        n = it->second;
      } else {
        n = smallest_free_index(acc);
        acc.index_of_id.emplace(*delta.id, n);
      }
    }
    // Creates the entry on first use. A fragment with neither index nor id keeps n at 0 and joins
    // entry 0. Ids and names replace earlier ones, while arguments are appended because they
    // arrive in pieces.
    AccumulatedToolCall& call = acc.calls[n];
    if (has_id) call.id = *delta.id;
    if (delta.name && !delta.name->empty()) call.name = *delta.name;
    if (delta.arguments) call.arguments += *delta.arguments;
  }

  // Runs after the merge above, so a call that first appears in this same event can already be
  // found by its id.
  if (!event.raw_item || !event.raw_item->is_object()) return;
  const Json* caller = json_member(*event.raw_item, "caller");
  if (caller == nullptr || !caller->is_object()) return;
  AccumulatedToolCall* target = nullptr;
  for (const char* key : {"call_id", "id"}) {
    if (const std::optional<std::string> id = json_member_text(*event.raw_item, key)) {
      target = find_call_by_id(acc, *id);
      if (target != nullptr) break;
    }
  }
  // With a single call the caller goes to it even if the item has no id or one that matches
  // nothing. With several calls and no match it is dropped.
  if (target == nullptr && acc.calls.size() == 1) target = &acc.calls.begin()->second;
  if (target != nullptr) target->caller = dump_json(*caller);
}

std::vector<AccumulatedToolCall> finish_tool_calls(ToolCallAccumulator&& acc) {
  std::vector<AccumulatedToolCall> out;
  out.reserve(acc.calls.size());
  for (auto& [index, call] : acc.calls) out.push_back(std::move(call));
  acc.calls.clear();
  acc.index_of_id.clear();
  return out;
}

bool is_valid_provider_tool_name(std::string_view name) { return is_ascii_word(name, 64); }

std::string mcp_tool_description(std::string_view description) {
  const std::string_view trimmed = trim_unicode(description);
  if (trimmed.empty()) return {};
  // Stays the whole trimmed text if no paragraph passes has_content.
  std::string_view chosen = trimmed;
  std::size_t start = 0;
  while (start <= trimmed.size()) {
    const std::size_t end = trimmed.find("\n\n", start);
    const std::string_view piece =
        trimmed.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (provider_text::has_content(piece)) {
      chosen = piece;
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  std::string out(trim_unicode(chosen));
  if (utf8_count(out) > kMcpDescriptionLimit) {
    out.assign(utf8_cut(out, kMcpDescriptionLimit));
    // Removes blanks and full stops left at the cut, so that the ellipsis does not follow a dot or
    // a space.
    while (!out.empty()) {
      const char last = out.back();
      if (last != ' ' && last != '\t' && last != '\n' && last != '\f' && last != '\r' && last != '.') break;
      out.pop_back();
    }
    out += "\xE2\x80\xA6";
  }
  return out;
}

Json mcp_tool_parameters(const Json& input_schema) {
  if (!input_schema.is_object()) {
    Json open = Json::object();
    open["type"] = "object";
    open["additionalProperties"] = true;
    return open;
  }
  // Works on a copy and overwrites any other top-level type, so "string" becomes "object".
  Json schema = input_schema;
  schema["type"] = "object";
  for (const char* key : {"anyOf", "oneOf"}) {
    const auto it = schema.find(key);
    if (it == schema.end() || !it->is_array()) continue;
    for (Json& element : *it) {
      if (element.is_object()) {
        element["type"] = "object";
      } else {
        // A branch that is not an object, such as true or 3, is replaced in place by one that no
        // value satisfies, since the empty schema under "not" matches everything. The number and
        // order of branches stay the same.
        Json replacement = Json::object();
        replacement["type"] = "object";
        replacement["not"] = Json::object();
        element = std::move(replacement);
      }
    }
  }
  return schema;
}

std::optional<Json> mcp_tool_definition(std::string_view server, bool read_only, const CachedMcpTool& tool) {
  return mcp_tool_definition(server, read_only, tool.name, tool.description, tool.input_schema);
}

std::optional<Json> mcp_tool_definition(std::string_view server, bool read_only, std::string_view tool_name,
                                        std::string_view description, const Json& input_schema) {
  if (read_only && !mcp_tool_looks_read_only(tool_name, description)) return std::nullopt;
  // With "__" allowed here, server "a__b" with tool "c" and server "a" with tool "b__c" would
  // compose the same name.
  if (provider_text::contains(server, "__")) {
    logf(LogPrefix::Mossvane, "MCP server \"{}\" skipped: its name contains \"__\"", server);
    return std::nullopt;
  }
  std::string name = "mcp__";
  name.append(server).append("__").append(tool_name);
  // The prefix and separator take 7 of the 64 characters, which leaves 57 for server and tool
  // together.
  if (!is_valid_provider_tool_name(name)) {
    logf(LogPrefix::Mossvane,
         "MCP tool \"{}\" left out: providers accept only 1-64 of [A-Za-z0-9_-] as a name", name);
    return std::nullopt;
  }
  Json function = Json::object();
  function["name"] = name;
  function["description"] = mcp_tool_description(description);
  function["parameters"] = mcp_tool_parameters(input_schema);
  Json definition = Json::object();
  definition["type"] = "function";
  definition["function"] = std::move(function);
  return definition;
}

}  // namespace mossvane

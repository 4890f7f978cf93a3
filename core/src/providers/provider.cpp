#include "providers/provider.hpp"

#include <limits>

#include "base/utf8.hpp"

namespace mossvane {

Json ModelProvider::build_request(std::span<const ApiMessage> messages, const RequestImages& images,
                                  std::span<const Json> extra_tools, const ToolCatalogueFlags& flags) const {
  const Json catalogue = build_core_tool_definitions(flags);
  return build_request_body(messages, images, catalogue, extra_tools);
}

bool ModelProvider::is_stream_done(std::string_view data) const { return is_stream_done_marker(data); }

std::string joined_system_texts(std::span<const ApiMessage> messages) {
  std::string joined;
  bool first = true;
  for (const ApiMessage& message : messages) {
    if (const auto* system = message.get_if<api_message::System>()) {
      if (!first) joined += "\n\n";
      joined += system->text;
      first = false;
    }
  }
  return joined;
}

Json converted_tools(const Json& catalogue_tools, std::span<const Json> extra_tools,
                     std::optional<Json> (*convert)(const Json& definition)) {
  Json tools = Json::array();
  const auto add = [&](const Json& definition) {
    if (auto tool = convert(definition)) tools.push_back(std::move(*tool));
  };
  if (catalogue_tools.is_array()) {
    for (const Json& definition : catalogue_tools) add(definition);
  }
  for (const Json& definition : extra_tools) add(definition);
  return tools;
}

bool is_stream_done_marker(std::string_view data) {
  // Most events are long; trimming one costs a walk over all of it.
  if (data.find("[DONE]") == std::string_view::npos) return false;
  return trim_unicode(data) == "[DONE]";
}

void strip_tool_fields(Json& body) {
  if (!body.is_object()) return;
  body.erase("tools");
  body.erase("tool_choice");
  body.erase("parallel_tool_calls");
}

Json parse_event_data(std::string_view data) {
  Result<Json> value = parse_json(data);
  if (!value) return Json();
  return std::move(value).value();
}

std::optional<std::string> typed_event_type(std::string_view sse_type, const Json& data) {
  if (!sse_type.empty() && sse_type != "message") return std::string(sse_type);
  return json_member_text(data, "type");
}

std::optional<std::string> json_member_text(const Json& object, std::string_view key) {
  const Json* member = json_member(object, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::string> json_error_message(const Json& object) {
  const Json* error = json_member(object, "error");
  return error == nullptr ? std::nullopt : json_member_text(*error, "message");
}

std::optional<std::uint32_t> json_optional_count_u32(const Json* value) {
  if (value == nullptr) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (value->is_number_unsigned()) {
    const std::uint64_t v = value->get<std::uint64_t>();
    return static_cast<std::uint32_t>(v > kMax ? kMax : v);
  }
  if (value->is_number_integer()) {
    const std::int64_t v = value->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) > kMax ? kMax
                                                                           : static_cast<std::uint64_t>(v));
  }
  return std::nullopt;
}

std::uint32_t json_count_u32(const Json* value) { return json_optional_count_u32(value).value_or(0); }

}  // namespace mossvane

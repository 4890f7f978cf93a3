// Small builders for the tool catalogue's JSON Schemas. Every builder inserts
// keys in the order the providers must receive them ("type" first, then
// "enum"/"default"/"items"/"description" as each helper says), because the
// catalogue is serialised with insertion order kept. Internal to the tool
// definition files; pure, any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace mossvane::tool_schema {

// One named property of an object schema, in declaration order.
struct Field {
  std::string name;
  Json schema;
};

// {"type": type}
inline Json typed(std::string_view type) {
  Json j = Json::object();
  j["type"] = type;
  return j;
}

// {"type": type, "description": description}
inline Json prop(std::string_view type, std::string_view description) {
  Json j = typed(type);
  j["description"] = description;
  return j;
}

inline Json str(std::string_view description) { return prop("string", description); }
inline Json num(std::string_view description) { return prop("number", description); }
inline Json boolean(std::string_view description) { return prop("boolean", description); }
inline Json object_prop(std::string_view description) { return prop("object", description); }

inline Json string_list(std::initializer_list<std::string_view> values) {
  Json list = Json::array();
  for (auto v : values) list.push_back(v);
  return list;
}

// {"type": type, "enum": [...], "description": description}; an empty
// description leaves the key out.
inline Json enum_prop(std::string_view type, Json values, std::string_view description = {}) {
  Json j = typed(type);
  j["enum"] = std::move(values);
  if (!description.empty()) j["description"] = description;
  return j;
}

// {"type": "array", "items": items, "description": description}
inline Json array_items_first(Json items, std::string_view description) {
  Json j = typed("array");
  j["items"] = std::move(items);
  j["description"] = description;
  return j;
}

// {"type": "array", "description": description, "items": items}
inline Json array_description_first(std::string_view description, Json items) {
  Json j = typed("array");
  j["description"] = description;
  j["items"] = std::move(items);
  return j;
}

// An array of strings with "items" before "description".
inline Json string_array(std::string_view description) {
  return array_items_first(typed("string"), description);
}

inline Json properties_of(const std::vector<Field>& fields) {
  Json props = Json::object();
  for (const auto& f : fields) props[f.name] = f.schema;
  return props;
}

inline Json name_list(const std::vector<std::string>& names) {
  Json list = Json::array();
  for (const auto& n : names) list.push_back(n);
  return list;
}

// An object schema: "type", "properties", then "required" only when some
// property is required.
inline Json object_schema(const std::vector<Field>& fields, const std::vector<std::string>& required = {}) {
  Json j = typed("object");
  j["properties"] = properties_of(fields);
  if (!required.empty()) j["required"] = name_list(required);
  return j;
}

// The same, with "required" present even when empty.
inline Json object_schema_with_required(const std::vector<Field>& fields,
                                        const std::vector<std::string>& required) {
  Json j = typed("object");
  j["properties"] = properties_of(fields);
  j["required"] = name_list(required);
  return j;
}

// An object-typed property with a description: "type", "description",
// "properties", then "required" when non-empty.
inline Json described_object(std::string_view description, const std::vector<Field>& fields,
                             const std::vector<std::string>& required = {}) {
  Json j = typed("object");
  j["description"] = description;
  j["properties"] = properties_of(fields);
  if (!required.empty()) j["required"] = name_list(required);
  return j;
}

// A tool without parameters: {"type": "object", "properties": {}}.
inline Json no_parameters() { return object_schema({}); }

}  // namespace mossvane::tool_schema

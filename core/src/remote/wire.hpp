// Shared machinery of the phone protocol's writers and readers (internal to
// remote/). Each record names its members once, in wire order, in a
// `wire_fields(record, visitor)` function found by argument-dependent lookup;
// `ObjectWriter` turns that list into a JSON object and `FieldCollector` into
// the strict reader's field list, so the writer and the reader of a record
// can never disagree on a key or its order. Pure functions: any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/result.hpp"

namespace mossvane::remote_wire {

template <class E, class T>
concept Is = std::same_as<std::remove_const_t<E>, T>;

// ---- writing -------------------------------------------------------------

inline Json to_wire(const std::string& value) { return value; }
inline Json to_wire(bool value) { return value; }
inline Json to_wire(std::uint64_t value) { return value; }
inline Json to_wire(std::uint32_t value) { return value; }
inline Json to_wire(std::int32_t value) { return value; }
inline Json to_wire(float value) { return json_f32(value); }  // shortest text; null if not finite
inline Json to_wire(const Json& value) { return value; }
template <class T>
Json to_wire(const std::optional<T>& value);
template <class T>
Json to_wire(const std::vector<T>& values);
template <class T>
Json to_wire(const std::map<std::string, T>& values);

class ObjectWriter {
 public:
  explicit ObjectWriter(Json& out) : out_(out) {}

  // Always written; an absent optional as null.
  template <class T>
  void field(std::string_view name, const T& value) {
    out_[std::string(name)] = to_wire(value);
  }
  // Written like `field`; a reader takes an absent member as the default.
  template <class T>
  void with_default(std::string_view name, const T& value) {
    field(name, value);
  }
  template <class T>
  void omit_if_absent(std::string_view name, const std::optional<T>& value) {
    if (value) out_[std::string(name)] = to_wire(*value);
  }
  void only_if_true(std::string_view name, const bool& value) {
    if (value) out_[std::string(name)] = true;
  }

 private:
  Json& out_;
};

template <class T>
concept HasWireFields = requires(const T& record, ObjectWriter& writer) {
  wire_fields(record, writer);
};

// The record as a JSON object of its members in wire order.
template <HasWireFields T>
Json record_json(const T& record) {
  Json out = Json::object();
  ObjectWriter writer(out);
  wire_fields(record, writer);
  return out;
}

template <class T>
Json to_wire(const std::optional<T>& value) {
  return value ? to_wire(*value) : Json(nullptr);
}

template <class T>
Json to_wire(const std::vector<T>& values) {
  Json out = Json::array();
  for (const T& value : values) out.push_back(to_wire(value));
  return out;
}

template <class T>
Json to_wire(const std::map<std::string, T>& values) {
  Json out = Json::object();
  for (const auto& [key, value] : values) out[key] = to_wire(value);
  return out;
}

// ---- reading -------------------------------------------------------------

class FieldCollector {
 public:
  template <class T>
  void field(std::string_view name, T& value) {
    fields_.push_back(record::required(name, value));
  }
  // "X or null": null and absence both read as none.
  template <class T>
  void field(std::string_view name, std::optional<T>& value) {
    fields_.push_back(record::optional(name, value));
  }
  template <class T>
  void with_default(std::string_view name, T& value) {
    fields_.push_back(record::optional(name, value));
  }
  template <class T>
  void omit_if_absent(std::string_view name, std::optional<T>& value) {
    fields_.push_back(record::optional(name, value));
  }
  void only_if_true(std::string_view name, bool& value) { fields_.push_back(record::optional(name, value)); }

  const std::vector<record::Field>& fields() const { return fields_; }

 private:
  std::vector<record::Field> fields_;
};

// Reads a record strictly: unknown members skipped, duplicates and missing
// required members rejected, every value of its own JSON type.
template <class T>
Status read_record(const record::Node& node, T& out, std::string_view expected) {
  FieldCollector collector;
  wire_fields(out, collector);
  return record::read_struct(node, expected, collector.fields());
}

}  // namespace mossvane::remote_wire

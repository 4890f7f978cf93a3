// The compact JSON writer of the brain's record files (quests.json,
// skills.json): keys in the order the caller writes them, strings escaped as
// JSON requires and no further (non-ASCII stays UTF-8), u32 as plain
// decimals, f32 as the shortest text that reads back as the same float
// (always with a fraction part, null when not finite). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/json_escape.hpp"

namespace mossvane::json_writer {

// Writes one object into `out`: "{" on construction, "}" on `close`.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  void close() { out_ += '}'; }
  void key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }
  void str(std::string_view name, std::string_view value) {
    key(name);
    out_ += json_escape::quote(value);
  }
  void opt_str(std::string_view name, const std::optional<std::string>& value) {
    key(name);
    out_ += value ? json_escape::quote(*value) : std::string("null");
  }
  void u32(std::string_view name, std::uint32_t value) {
    key(name);
    out_ += std::to_string(value);
  }
  void boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
  }
  void f32(std::string_view name, float value) {
    key(name);
    out_ += format_f32_shortest(value);
  }
  void strings(std::string_view name, const std::vector<std::string>& values) {
    key(name);
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      out_ += json_escape::quote(values[i]);
    }
    out_ += ']';
  }
  // A list whose elements `write_one` appends to the same output.
  template <class T, class F>
  void list(std::string_view name, const std::vector<T>& values, F write_one) {
    key(name);
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      write_one(values[i]);
    }
    out_ += ']';
  }
  void raw(std::string_view name, std::string_view text) {
    key(name);
    out_ += text;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace mossvane::json_writer

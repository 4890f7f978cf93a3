/*
 * Turns a JSON value into indented text and reads whole files as bytes. The printer walks the
 * value recursively and appends to one string; it lays out containers and floats itself and leaves
 * keys and other scalars to dump_json.
 */
#include "settings/json_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "base/regular_file.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane::json_record {

namespace {

// The caller has already padded the line on which v starts, so indent serves only the child lines,
// two columns deeper, and the closing bracket.
void dump_into(const Json& v, int indent, std::string& out) {
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out.append(static_cast<std::size_t>(indent + 2), ' ');
        out += dump_json(Json(it.key()));
        out += ": ";
        dump_into(it.value(), indent + 2, out);
      }
      out += '\n';
      out.append(static_cast<std::size_t>(indent), ' ');
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ",\n";
        first = false;
        out.append(static_cast<std::size_t>(indent + 2), ' ');
        dump_into(item, indent + 2, out);
      }
      out += '\n';
      out.append(static_cast<std::size_t>(indent), ' ');
      out += ']';
      return;
    }
    case Json::value_t::number_float:
      // Narrowing to float first makes 0.38f print as 0.38 and not as the longer digits of its
      // double value.
      out += format_f32_shortest(static_cast<float>(v.get<double>()));
      return;
    default:
      out += dump_json(v);
      return;
  }
}

}  // namespace

std::string dump_pretty(const Json& value) {
  std::string out;
  out.reserve(128);
  dump_into(value, 0, out);
  return out;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  // A pipe in place of settings.json must not hold the start-up forever.
  auto bytes = read_regular_file(path);
  // Keeps the code, so callers can still tell a missing file from other failures.
  if (!bytes) return Error{bytes.error().code, path.string() + ": " + bytes.error().text()};
  return bytes;
}

}  // namespace mossvane::json_record

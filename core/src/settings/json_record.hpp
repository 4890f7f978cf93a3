// Writing the per-user configuration files (settings, accounts, stored
// sign-ins): the two-space pretty layout with every float as the shortest
// text of its 32-bit value, and reading a whole file. Their strict reading
// is the record reader's (`record::json` in base/record_reader.hpp). Any
// thread. Failures come back as `Error` values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane::json_record {

// Pretty text: "{" and a line break, two spaces per nesting level, ": "
// between key and value, empty arrays and objects as [] and {}, no line break
// at the end. Every floating-point number is written as the shortest text of
// the 32-bit float it holds (`format_f32_shortest`): the records written this
// way only hold 32-bit floats, put in with `json_f32`.
std::string dump_pretty(const Json& value);

// Reads a whole file as bytes. A missing file is an error whose code is
// std::errc::no_such_file_or_directory.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace mossvane::json_record

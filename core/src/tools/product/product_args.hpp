// How every product tool reads its arguments. Strings are trimmed of
// Unicode white space and read as empty when missing or of another type;
// counts take a JSON integer, fall back on anything else and are clamped to
// [1, maximum]; booleans are true only for JSON true; text lists keep the
// trimmed, non-empty string elements. Arguments that are not an object read
// as if every key were missing.
//
// Threads: any. Failures: none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/context.hpp"

namespace mossvane {

std::string product_text(const Json& arguments, std::string_view key);
std::size_t product_count(const Json& arguments, std::string_view key, std::size_t fallback,
                          std::size_t maximum);
bool product_flag(const Json& arguments, std::string_view key);
std::vector<std::string> product_text_list(const Json& arguments, std::string_view key);
// The trimmed, non-empty string elements of a JSON array; empty for any
// other value.
std::vector<std::string> trimmed_texts(const Json& value);

// The failed tool result that says what a store or brain call's error says.
ToolResult product_failure(const Error& error);

}  // namespace mossvane

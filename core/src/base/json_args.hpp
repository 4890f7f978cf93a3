// Reading one argument of a tool call (or of any JSON object a caller
// hands over): a string member or an integer member with a fallback.
//
// Threads: any. Nothing here keeps state. Failures: none; a missing or
// mistyped member gives the empty text or the fallback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace mossvane {

// The member `key` when `arguments` is an object and the member is a string
// (unchanged, not trimmed); empty text otherwise.
std::string arg_str(const Json& arguments, std::string_view key);

// The member `key` as a signed 64-bit integer: integers as they are (an
// unsigned one above the signed range gives the maximum), numbers with a
// fraction or exponent truncated toward zero and saturated (NaN gives 0);
// `fallback` for anything else, including numbers written as strings.
std::int64_t arg_int(const Json& arguments, std::string_view key, std::int64_t fallback);

}  // namespace mossvane

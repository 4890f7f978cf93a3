// Short texts and small list filters shared across the product: byte sizes
// for the interface, joined lists, short excerpts, the non-blank strings of
// a JSON array and the texts of the verified entries of a status list.
//
// Threads: any. Nothing here keeps state. Nothing fails: input that does not
// qualify gives no result (an empty text or list).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace mossvane {

// "1.50 MB", "512.00 B", "0 B": the largest of GB, MB, KB, B (powers of
// 1024) not above the count, with exactly two decimals. Sizes above a
// terabyte stay in GB.
std::string format_byte_size(std::uint64_t bytes);

// The texts with `separator` between each two.
std::string join_strings(const std::vector<std::string>& texts, std::string_view separator);

// The text trimmed at both ends and cut to its first 80 characters
// (Unicode scalar values).
std::string short_excerpt(std::string_view text);

// The trimmed text of each element of a JSON array that is a string and not
// blank, in order; other elements (and a value that is not an array) give
// nothing.
std::vector<std::string> nonblank_json_strings(const Json& array);

// One entry of a status-tagged list (a plan step, a todo) with its texts.
struct StatusTexts {
  std::string status;
  std::vector<std::string> texts;
};

// The texts of every entry whose status is exactly "verified" or
// "completed", in order.
std::vector<std::string> verified_item_texts(const std::vector<StatusTexts>& entries);

}  // namespace mossvane

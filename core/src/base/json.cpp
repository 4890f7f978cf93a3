#include "base/json.hpp"

#include <algorithm>

namespace mossvane {

namespace {
// nlohmann reports a byte offset; people want line and column.
std::string position_text(std::string_view text, std::size_t byte) {
  byte = std::min(byte, text.size());
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}
}  // namespace

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    return make_error(std::errc::invalid_argument, position_text(text, e.byte == 0 ? 0 : e.byte - 1) + ": " +
                                                       std::string(e.what()));
  } catch (const std::exception& e) {
    return make_error(std::errc::invalid_argument, e.what());
  }
}

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace mossvane

/*
 * Builds each result in a new string or vector by one pass over the input. The excerpt and the
 * JSON filter both rely on trim_unicode, whose result is a view, so they copy it into an owning
 * string before returning.
 */
#include "base/text_format.hpp"

#include <cstdio>

#include "base/utf8.hpp"

namespace mossvane {

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes == 0) return "0 B";
  struct Unit {
    std::uint64_t divisor;
    const char* name;
  };
  // Must stay ordered from largest to smallest, since the first divisor that fits wins: 1536
  // passes over GB and MB and gives 1.50 KB. The divisor 1 catches whatever is left.
  static constexpr Unit kUnits[] = {{1ull << 30, "GB"}, {1ull << 20, "MB"}, {1ull << 10, "KB"}, {1, "B"}};
  for (const auto& unit : kUnits) {
    if (unit.divisor <= bytes) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.2f %s",
                    static_cast<double>(bytes) / static_cast<double>(unit.divisor), unit.name);
      return buffer;
    }
  }
  return "0 B";
}

std::string join_strings(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// Trimming comes first so that leading blanks don't use up the 80 characters.
std::string short_excerpt(std::string_view text) { return std::string(utf8_cut(trim_unicode(text), 80)); }

std::vector<std::string> nonblank_json_strings(const Json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    if (!element.is_string()) continue;
    std::string_view trimmed = trim_unicode(element.get_ref<const std::string&>());
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::vector<std::string> verified_item_texts(const std::vector<StatusTexts>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    if (entry.status != "verified" && entry.status != "completed") continue;
    out.insert(out.end(), entry.texts.begin(), entry.texts.end());
  }
  return out;
}

}  // namespace mossvane

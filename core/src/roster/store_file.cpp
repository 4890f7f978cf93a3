/*
 * Provides the strict checks behind reading a store file and the step that keeps an unreadable
 * one. Parsing builds the whole tree first and then walks it for repeated keys; a failure can then
 * be wrapped in an error that keeps its code and names the file.
 */
#include "roster/store_file.hpp"

#include <array>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "store/fs_atomic.hpp"

namespace mossvane::roster_store {

namespace fs = std::filesystem;

bool has_duplicate_key(const record::Node& node) {
  if (node.is_object()) {
    // One set for each object, so a key may recur at another level: {"a":{"a":1}} passes,
    // {"a":1,"a":2} does not.
    std::set<std::string_view> keys;
    for (const record::Member& member : node.members) {
      if (!keys.insert(member.key).second) return true;
      if (has_duplicate_key(member.value)) return true;
    }
  } else if (node.is_array()) {
    for (const record::Node& item : node.items) {
      if (has_duplicate_key(item)) return true;
    }
  }
  return false;
}

Result<record::Node> parse_store_json(std::string_view text) {
  auto node = record::parse(text);
  if (!node) return std::move(node).error();
  if (has_duplicate_key(*node)) return fail_text("a key occurs twice in one object");
  return node;
}

Status read_tool_posture(const record::Node& node, ToolPosture& out) {
  static constexpr std::array<std::string_view, 4> kPostureWords = {"full", "docs-only", "read-only",
                                                                    "read-web"};
  auto index = record::read_variant_name(node, kPostureWords);
  if (!index) return std::move(index).error();
  // Relies on parse_tool_posture accepting every word in the table, so a new word must be known to
  // both. On failure `out` keeps its old value.
  out = parse_tool_posture(kPostureWords[*index]).value();
  return ok();
}

Error unreadable_store_error(const fs::path& path, const Error& reason) {
  return Error{reason.code, fmt::format("{} could not be read ({}); it was left unchanged",
                                        path.filename().string(), reason.text())};
}

Status keep_unreadable_copy(const fs::path& path, const std::function<bool(std::string_view)>& parses) {
  auto aside = set_aside_if_unreadable(path, [&parses](std::string_view text) -> Status {
    if (parses(text)) return ok();
    return fail_text("not a readable store");
  });
  if (!aside) return std::move(aside).error();
  return ok();
}

}  // namespace mossvane::roster_store

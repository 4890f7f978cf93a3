/*
 * Parses stored text into nodes, reads a versioned store from its array or object form, and words
 * the error for a file that must not be overwritten because it cannot be read. The helpers share
 * no state.
 */
#include "memory/brain_file.hpp"

#include <limits>
#include <string>

namespace mossvane::brain_file {

Result<record::Node> parse(std::string_view text) {
  constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
  record::ReadLimits limits;
  limits.max_bytes = kUnlimited;
  // Nesting is the one limit kept; the others are set to the largest size_t.
  limits.max_depth = 127;
  limits.max_string_bytes = kUnlimited;
  limits.max_values = kUnlimited;
  return record::parse(text, limits);
}

Status read_versioned_store(const record::Node& node, std::string_view struct_name,
                            std::string_view length_expected, std::string_view list_key,
                            std::uint32_t& schema_version,
                            const std::function<Status(const record::Node&)>& read_list) {
  if (node.is_array()) {
    if (node.items.size() > 2) return record::invalid_length(node.items.size(), length_expected, node.pos);
    // The array form is [version, list] and may stop early. A missing part leaves schema_version
    // as the caller set it or read_list uncalled, so the caller supplies the defaults.
    if (!node.items.empty()) {
      if (auto st = record::read_value(node.items[0], schema_version); !st) return st;
    }
    if (node.items.size() > 1) return read_list(node.items[1]);
    return ok();
  }
  if (!node.is_object()) return record::invalid_type(node, "struct " + std::string(struct_name));
  record::FieldSet seen(node);
  for (const record::Member& member : node.members) {
    Status st;
    if (member.key == "schemaVersion") {
      if (st = seen.see(member.key, member.key_pos); st)
        st = record::read_value(member.value, schema_version);
    } else if (member.key == list_key) {
      if (st = seen.see(member.key, member.key_pos); st) st = read_list(member.value);
    }
    if (!st) return st;
  }
  return ok();
}

Error refuse_to_replace(const std::filesystem::path& path, const Error& cause) {
  // The cause's code is kept, so callers can still tell failures apart.
  return Error{cause.code, "refusing to replace " + path.filename().string() +
                               ", which cannot be read (repair or remove it first): " + cause.text()};
}

}  // namespace mossvane::brain_file

// Shared steps of the brain's list files (memories.json, edges.json,
// artifacts.json, quests.json, ...): how they are parsed (the record reader
// with the stores' limits), the versioned envelope most of them share, and
// the refusal to replace a file that could not be read (writers read
// strictly with `read_text_if_present` first). Pure functions apart from the
// paths they name; any worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/record_reader.hpp"
#include "base/result.hpp"

namespace mossvane::brain_file {

// A whole brain file as a record tree. A brain only grows, so no size,
// string or count limit applies; nesting is refused at the 128th level.
// Errors have the kind `record::kInvalidData`.
Result<record::Node> parse(std::string_view text);

// The envelope every brain store file shares: an object with "schemaVersion"
// (u32) and one list member, or the positional form [version, list].
// Other members are ignored; a repeated one is refused. `length_expected` is
// the text after "expected " in the too-long-array error.
Status read_versioned_store(const record::Node& node, std::string_view struct_name,
                            std::string_view length_expected, std::string_view list_key,
                            std::uint32_t& schema_version,
                            const std::function<Status(const record::Node&)>& read_list);

// The error a writer returns instead of replacing a file it could not read:
// the cause's code, with a message that names the file.
Error refuse_to_replace(const std::filesystem::path& path, const Error& cause);

}  // namespace mossvane::brain_file

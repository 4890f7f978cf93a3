// How the roster, class and personas stores read and replace their files.
// Their loaders are lenient (a broken file reads as empty or as the
// built-ins), but a writer must never replace a file it could not read: a
// hand-edited roster with one bad record would otherwise read as empty and
// be overwritten by the default team. Writers therefore read strictly first
// with `read_store_document`; an operator's explicit "replace everything"
// keeps the unreadable file as "<name>.bad" before writing.
//
// Threads: any worker thread (reads and writes retry with short sleeps).
// Failures: error texts that name the file and the reason.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/record_reader.hpp"
#include "base/result.hpp"
#include "catalog/names.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane::roster_store {

// Whether any object anywhere in the tree holds one key twice.
bool has_duplicate_key(const record::Node& node);

// Parses a whole store document strictly: JSON, nothing but white space
// after it, and no key twice in any object.
Result<record::Node> parse_store_json(std::string_view text);

// The document at `path` as `T`, none when the file is missing, or an error
// naming the file when it exists but cannot be read or parsed by `parse`.
template <class T>
Result<std::optional<T>> read_store_document(const std::filesystem::path& path,
                                             const std::function<Result<T>(std::string_view)>& parse);

// A tool posture stored by its word ("full", "docs-only", "read-only",
// "read-web"); any other value is an error.
Status read_tool_posture(const record::Node& node, ToolPosture& out);

// "<file name> could not be read (<reason>); it was left unchanged".
Error unreadable_store_error(const std::filesystem::path& path, const Error& reason);

// Before the operator's explicit reset replaces the file: when `path` exists
// and `parses` says its text is unusable (or it cannot be read), sets it
// aside as "<path>.bad" (the stores' one rule, `set_aside_if_unreadable`: an
// older kept copy is never replaced). Missing and readable files are left
// alone. Fails when it could not be set aside, so the caller does not go on
// to replace the only copy of the operator's data.
Status keep_unreadable_copy(const std::filesystem::path& path,
                            const std::function<bool(std::string_view)>& parses);

// ---- template definition ---------------------------------------------------

template <class T>
Result<std::optional<T>> read_store_document(const std::filesystem::path& path,
                                             const std::function<Result<T>(std::string_view)>& parse) {
  auto read = read_text_if_present(path);
  if (!read) return unreadable_store_error(path, read.error());
  if (!*read) return std::optional<T>();
  auto parsed = parse(**read);
  if (!parsed) return unreadable_store_error(path, parsed.error());
  return std::optional<T>(std::move(parsed).value());
}

}  // namespace mossvane::roster_store

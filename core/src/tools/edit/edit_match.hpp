// Edit matching: finding the piece of a file's text that an `Edit` or
// `MultiEdit` item names and replacing it, in three stages (exact; CR LF and
// LF taken as equal; line by line with trailing white space ignored), the
// diagnostic given back when nothing matches, and the report texts the edit
// tools build from an outcome.
//
// Everything works on text in memory: the calling tool reads the file, asks
// for the edit and writes the new text only when it succeeded.
//
// Threads: any. Pure functions of their arguments.
// Failures: `apply_string_edit` returns the failure message the model is
// shown ("old_string cannot be empty", the several-matches refusal, or the
// not-found text with its hint), which callers frame but never alter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

struct EditOutcome {
  // The whole file text after every span was replaced.
  std::string new_content;
  // What was put in place of each span: `new_string` unchanged after an
  // exact match, with the file's line breaks after a tolerant one.
  std::string inserted;
  // The number of spans replaced, at least 1.
  std::uint64_t count = 0;
  // The match needed no tolerance (stage 1).
  bool exact = false;
};

// The three-stage search and replacement. The failure's message is the
// model-facing text.
Result<EditOutcome> apply_string_edit(std::string_view content, std::string_view old_string,
                                      std::string_view new_string, bool replace_all);

// Appends "{sign} {line}\n" for at most 40 lines, then "{sign} ... ({n} more)\n"
// when there are more.
void append_diff_lines(std::string& out, char sign, const std::vector<std::string_view>& lines);

// One applied item of a `MultiEdit`, for its summary.
struct AppliedEdit {
  std::string old_string;
  std::string inserted;
};

// "MultiEdit: applied {n} edit(s) to {path} (+{added} -{removed}, {before} ->
// {after} bytes)\n" and the signed lines of every item ("@@ edit {i}" headers
// when there is more than one).
std::string multi_edit_summary(std::string_view path, const std::vector<AppliedEdit>& edits,
                               std::size_t bytes_before, std::size_t bytes_after);

// "{tool}: missing file_path (received arg keys: [{keys}])" with the argument
// object's member names in their received order.
std::string missing_path_message(std::string_view tool, const Json& arguments);

}  // namespace mossvane

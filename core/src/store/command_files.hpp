// A trust record covers the files a trusted command names, not only its
// definition: `sh scripts/post.sh` approved once must not run whatever a
// later command (a sandboxed one included) wrote into scripts/post.sh. The
// digest of a command is its definition's SHA-256 combined with the bytes
// of every file of code inside the workspace that one of its words names
// (a word, or the part after "=" in `--opt=path`, taken relative to the
// folder the command runs in; a file of code is an executable one or a
// script by its ending, .sh, .py, .js and the like, so a log the command
// writes does not count). A command that names no such file keeps its
// definition's own SHA-256, so older records of it still match; a file
// that appears, changes or goes away changes the digest and asks again.
//
// Threads: any thread but the interface thread (reads files). Failures: a
// named file that cannot be read counts by its path and the error, so the
// digest still changes when it does.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

// The words of a shell command line, as far as they can name files:
// split at blanks and shell operators, quotes removed, with no expansion.
std::vector<std::string> command_line_words(std::string_view line);

// The files inside `root` that `words` name, run from `folder`: canonical
// paths, sorted, unique.
std::vector<std::filesystem::path> files_named_by(const std::vector<std::string>& words,
                                                  const std::filesystem::path& folder,
                                                  const std::filesystem::path& root);

// `definition_sha256` when the words name no file inside `root`; else the
// SHA-256 (lower-case hex) of it together with each named file's path and
// bytes.
std::string command_trust_sha256(std::string_view definition_sha256, const std::vector<std::string>& words,
                                 const std::filesystem::path& folder, const std::filesystem::path& root);

}  // namespace mossvane

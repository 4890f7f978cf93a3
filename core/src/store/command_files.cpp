/*
 * Turns a shell command line into words, finds the files of code in the workspace that those words
 * name, and folds their contents into one digest. The caller splits the line first and hands the
 * words to `command_trust_sha256`, which gets its list from `files_named_by`; that function runs
 * each word through `consider`, where the checks for kind and place sit. Nothing is remembered
 * between calls: the disk is read again each time, so equal arguments can give another digest once
 * a file has changed.
 */
#include "store/command_files.hpp"

#include <algorithm>
#include <system_error>

#include "base/hash.hpp"
#include "base/regular_file.hpp"

namespace mossvane {

namespace fs = std::filesystem;

// `in_word` is tracked apart from the text, because a quoted empty string is a word although it
// holds no characters. Quotes do not split: `sh 'a b'.py` gives `sh` and `a b.py`.
std::vector<std::string> command_line_words(std::string_view line) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  char quote = 0;
  auto end_word = [&] {
    if (in_word) out.push_back(word);
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (quote == '"' && c == '\\' && i + 1 < line.size()) {
        // Between double quotes the backslash is dropped and the next character kept, so an
        // escaped quote does not end the string. Between single quotes a backslash is an ordinary
        // character.
        word.push_back(line[++i]);
      } else {
        word.push_back(c);
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word.push_back(line[++i]);
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' ||
               c == '>' || c == '(' || c == ')' || c == '`') {
      // Repeated separators add no empty words: in `x>>log.txt` the first `>` ends `x` and the
      // second finds `in_word` false.
      end_word();
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  // The last word has no separator after it; an unclosed quote also ends here.
  end_word();
  return out;
}

namespace {

// Files a command runs or loads as code: executable ones, and scripts by
// their ending. A log or marker file a command writes is neither, so a
// hook that appends to one is not asked about again after every run.
bool holds_code(const fs::path& file) {
  std::error_code ec;
  // A failed status reports unknown permissions, which have the execute bits set, so `ec` must be
  // checked before the bits are.
  const fs::perms perms = fs::status(file, ec).permissions();
  if (!ec &&
      (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none)
    return true;
  static const char* const kEndings[] = {".sh",  ".bash", ".zsh", ".fish", ".py",  ".pyw", ".js",  ".mjs",
                                         ".cjs", ".ts",   ".mts", ".cts",  ".rb",  ".pl",  ".pm",  ".php",
                                         ".lua", ".tcl",  ".jar", ".ps1",  ".bat", ".cmd", ".exs", ".jl"};
  const std::string ending = file.extension().string();
  for (const char* known : kEndings)
    if (ending == known) return true;
  return false;
}

// Compares whole path components: against `/ws`, `/ws/a` gives `a`, while `/ws2/a` gives
// `../ws2/a` and is refused. The root itself gives `.` and counts as inside.
bool lies_within(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

void consider(const std::string& text, const fs::path& folder, const fs::path& root,
              const fs::path& real_root, std::vector<fs::path>& out) {
  // The system would end the path at a NUL and look at a different file from the one written here.
  if (text.empty() || text.find('\0') != std::string::npos) return;
  const fs::path given(text);
  const fs::path joined = (given.is_absolute() ? given : folder / given).lexically_normal();
  std::error_code ec;
  if (!fs::is_regular_file(joined, ec)) return;
  const fs::path real = fs::canonical(joined, ec);
  if (ec || !holds_code(real)) return;
  // Named through the workspace (a link there can be rewritten), or
  // landing in it.
  if (lies_within(joined, root) || lies_within(real, real_root)) out.push_back(real);
}

}  // namespace

std::vector<fs::path> files_named_by(const std::vector<std::string>& words, const fs::path& folder,
                                     const fs::path& root) {
  std::error_code ec;
  const fs::path abs_root = fs::absolute(root, ec).lexically_normal();
  // The root is kept in two forms, as spelled and with links resolved, because `consider` compares
  // each with a path of the same form.
  fs::path real_root = fs::canonical(root, ec);
  if (ec) real_root = abs_root;
  const fs::path abs_folder = fs::absolute(folder.empty() ? root : folder, ec).lexically_normal();
  std::vector<fs::path> out;
  for (const std::string& word : words) {
    consider(word, abs_folder, abs_root, real_root, out);
    // In `--script=scripts/post.sh` the first `=` is at 8, so the text from 9 on is tried as a
    // path too.
    if (const std::size_t eq = word.find('='); eq != std::string::npos)
      consider(word.substr(eq + 1), abs_folder, abs_root, real_root, out);
  }
  // Sorting makes the digest independent of the order of the words, and a file named twice counts
  // once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string command_trust_sha256(std::string_view definition_sha256, const std::vector<std::string>& words,
                                 const fs::path& folder, const fs::path& root) {
  const std::vector<fs::path> files = files_named_by(words, folder, root);
  if (files.empty()) return std::string(definition_sha256);
  std::string input(definition_sha256);
  input.push_back('\n');
  for (const fs::path& file : files) {
    // The NUL and the newline mark where each path and each digest ends, so different lists do not
    // run together into the same input.
    input += file.string();
    input.push_back('\0');
    auto bytes = read_regular_file(file);
    input += bytes ? sha256_hex(*bytes) : "unreadable: " + bytes.error().text();
    input.push_back('\n');
  }
  return sha256_hex(input);
}

}  // namespace mossvane

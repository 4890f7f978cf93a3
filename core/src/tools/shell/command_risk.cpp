/*
 * Judges a command line by its text alone, without running it, and keeps the project's list of
 * allowed commands. command_segments cuts the line, words are reduced to plain program names, and
 * the checks return a reason phrase or nothing; classify_command_risk combines several of them and
 * gives the first reason that fits. The allowlist is a JSON file whose text needs a trust record
 * before load_command_allowlist returns it. Saving writes the file and then records its hash, and
 * command_is_allowlisted compares a command with the loaded entries.
 */
#include "tools/shell/command_risk.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/regex.hpp"
#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"
#include "store/trust_store.hpp"
#include "tools/shell/shell_support.hpp"

namespace mossvane {
using shell_detail::split_unicode_words;

namespace {

// Reason phrases are put right after "this command" in the refusal texts, so they start with a
// verb and have no full stop.
constexpr std::string_view kReachesNetwork = "reaches the network";
constexpr std::string_view kNetworkAccess = "performs network access (fetch/install/clone)";

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Programs that run the command named after them, so the checks look past them to the next word.
// The entries are lower case because words are lowered before they are compared.
constexpr std::array<std::string_view, 9> kWrappers = {"sudo", "env",  "command", "nohup", "time",
                                                       "nice", "doas", "xargs",   "stdbuf"};
// These count whatever their arguments are. Programs that use the network only for some
// subcommands belong in network_rows.
constexpr std::array<std::string_view, 18> kNetworkPrograms = {
    "curl",  "wget",   "lynx", "aria2c", "aria2", "httpie", "nc",   "ncat",  "netcat",
    "socat", "telnet", "ftp",  "tftp",   "ssh",   "scp",    "sftp", "rsync", "svn"};

// Any program of a row with any subcommand of the same row is a hit: "git fetch" matches and "git
// status" does not.
struct NetworkRow {
  std::vector<std::string_view> programs;
  std::vector<std::string_view> subcommands;
};

const std::vector<NetworkRow>& network_rows() {
  static const std::vector<NetworkRow> rows = {
      {{"go"}, {"get", "mod", "install"}},
      {{"git"}, {"pull", "push", "clone", "fetch", "remote", "ls-remote", "submodule"}},
      {{"npm", "pnpm", "yarn", "bun"}, {"i", "ci", "add", "audit", "update", "create", "install", "publish"}},
      {{"pip", "pip3"}, {"install", "download", "wheel"}},
      {{"gem"}, {"push", "fetch", "update", "install"}},
      {{"apt", "apt-get", "dnf", "yum", "apk", "brew", "choco", "nuget", "pacman", "zypper"},
       {"add", "get", "fetch", "update", "install", "upgrade"}},
      {{"cargo"}, {"add", "search", "install", "publish"}},
  };
  return rows;
}

bool contains(const std::vector<std::string_view>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// FOO=1 is an assignment, while a leading dash marks an option with a value, such as --depth=1.
bool is_assignment(std::string_view word) {
  return word.find('=') != std::string_view::npos && (word.empty() || word.front() != '-');
}

RegexOptions end_only_dollar() {
  RegexOptions options;
  options.dollar_end_only = true;
  return options;
}

struct CatastrophicPatterns {
  Pcre2Regex mkfs = compile_fixed_regex(R"((?i)\bmkfs(\.[a-z0-9]+)?\b[^\n]*?/dev/)");
  // Only the output side is matched, since reading a device with if= overwrites nothing on it.
  Pcre2Regex dd = compile_fixed_regex(R"((?i)\bdd\b[^\n]*\bof=\s*/dev/[a-z])");
  // Limited to disk names, so the common "> /dev/null" does not match.
  Pcre2Regex raw_write = compile_fixed_regex(R"((?i)>\s*/dev/(?:sd|nvme|hd|disk|vd)[a-z0-9]*)");
  Pcre2Regex no_preserve_root = compile_fixed_regex(R"((?i)--no-preserve-root)");
  // One flag word must hold both letters, in either order: -rf, -fr and -Rfv match. The run before
  // it stops at |, ; and &, which keeps out the flags of a later command.
  Pcre2Regex combined_rf =
      compile_fixed_regex(R"((?i)\brm\b[^|;&\n]*?\s-(?:[a-z]*r[a-z]*f|[a-z]*f[a-z]*r)[a-z]*\b)");
  // `$` is the end of the text only, never before a final line feed.
  Pcre2Regex root_target = compile_fixed_regex(
      R"((?:^|\s)(?:/|/\*|~|~/|\$HOME|\$\{HOME\}|/root/?|/home/?)(?:\s|$))", end_only_dollar());
};

// Compiled on the first call and then reused; a function-local static is initialised once even
// when several threads arrive together.
const CatastrophicPatterns& catastrophic_patterns() {
  static const CatastrophicPatterns patterns;
  return patterns;
}

// Quotes are not considered, so a > inside a quoted text counts as well. That errs towards not
// matching an allowlist entry.
bool has_bypass_syntax(std::string_view segment) {
  return segment.find("$(") != std::string_view::npos || segment.find('`') != std::string_view::npos ||
         segment.find('<') != std::string_view::npos || segment.find('>') != std::string_view::npos;
}

bool is_bare_name(std::string_view word) {
  return word.find('/') == std::string_view::npos && word.find('\\') == std::string_view::npos;
}

}  // namespace

// Cuts without regard to quotes. "a && b" gives "a ", an empty segment and " b", so callers have
// to skip segments without words. The views point into command, which must outlive them.
std::vector<std::string_view> command_segments(std::string_view command) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ';' || c == '&' || c == '|' || c == '\n') {
      out.push_back(command.substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest after the last separator is added even when empty, so the result has at least one
  // item.
  out.push_back(command.substr(start));
  return out;
}

// "/usr/bin/Curl" becomes "curl". A word that ends in a slash becomes empty, so callers cannot
// count on a first character.
std::string normalize_command_word(std::string_view word) {
  const auto cut = word.find_last_of("/\\");
  if (cut != std::string_view::npos) word = word.substr(cut + 1);
  return ascii_lowered(word);
}

// Judges only the word in the program's place and the one after it, so "echo curl" is no hit.
// "FOO=1 sudo git clone x" skips two words and finds git with clone.
std::optional<std::string> network_egress_reason(std::string_view command) {
  for (const auto segment : command_segments(command)) {
    const auto words = split_unicode_words(segment);
    std::size_t i = 0;
    while (i < words.size() &&
           (is_assignment(words[i]) || one_of(normalize_command_word(words[i]), kWrappers))) {
      ++i;
    }
    // The segment was empty or held nothing but assignments and wrappers.
    if (i >= words.size()) continue;
    const std::string program = normalize_command_word(words[i]);
    const std::string sub = i + 1 < words.size() ? normalize_command_word(words[i + 1]) : std::string();
    if (one_of(program, kNetworkPrograms)) return std::string(kReachesNetwork);
    for (const auto& row : network_rows()) {
      if (contains(row.programs, program) && contains(row.subcommands, sub))
        return std::string(kNetworkAccess);
    }
  }
  return std::nullopt;
}

// Matches against the whole text and not its segments, because the fork bomb itself contains the
// separators at which command_segments cuts.
std::optional<std::string> catastrophic_reason(std::string_view command) {
  // White space is removed first, so the spaced and the tight spelling compare as one.
  if (shell_detail::remove_unicode_space(command).find(":(){:|:&};:") != std::string::npos) {
    return std::string("fork bomb");
  }
  const auto& p = catastrophic_patterns();
  if (p.mkfs.is_match(command)) return std::string("formats a disk device (mkfs)");
  if (p.dd.is_match(command)) return std::string("writes directly to a raw disk device (dd of=/dev/…)");
  if (p.raw_write.is_match(command)) return std::string("overwrites a raw disk device");
  if (p.no_preserve_root.is_match(command))
    return std::string("disables rm's root guard (--no-preserve-root)");
  // ASCII lower-casing finds the same needles as full Unicode lower-casing:
  // no other character lower-cases to a plain "rm", "--recursive" or "--force".
  const std::string lower = ascii_lowered(command);
  const bool long_flags = lower.find("rm ") != std::string::npos &&
                          lower.find("--recursive") != std::string::npos &&
                          lower.find("--force") != std::string::npos;
  // Both halves are needed, the forced recursive delete and a bare root or home target. "rm -rf /"
  // matches but "rm -rf ./build" does not, because the target must have white space or an end of
  // the text on each side.
  if ((long_flags || p.combined_rf.is_match(command)) && p.root_target.is_match(command)) {
    return std::string("recursively force-deletes the filesystem root or home directory");
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view kReadsSecrets = "reads credentials or the program's own profile";
constexpr std::string_view kWritesGitFolder =
    "writes into the repository's git folder or git settings (hooks, config)";

// Whether `text` names `part` as a whole path: what comes before ends a
// word or a folder, what follows ends it or goes on below it.
bool names_path(std::string_view text, std::string_view part) {
  constexpr std::string_view kBefore = "/~ \t\n'\"`=:;(<>|&";
  constexpr std::string_view kAfter = "/ \t\n'\"`;:)|&<>*";
  // A hit with the wrong neighbours does not end the search. In "cat a.ssh ~/.ssh/id" the first
  // .ssh follows a letter and is passed over, and the second counts.
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    // A part that begins with a slash marks its own start, so it may follow any character.
    const bool starts =
        at == 0 || kBefore.find(text[at - 1]) != std::string_view::npos || part.front() == '/';
    const std::size_t end = at + part.size();
    const bool ends = end == text.size() || kAfter.find(text[end]) != std::string_view::npos;
    if (starts && ends) return true;
  }
  return false;
}

// The credential stores and the program's profile a command must not read
// unasked.
bool reads_secrets(std::string_view command) {
  // names_path wants a boundary after each entry, and a dot is none, which is why
  // .cargo/credentials.toml is listed beside .cargo/credentials.
  static constexpr std::array<std::string_view, 23> kStores = {".ssh",
                                                               ".gnupg",
                                                               ".aws",
                                                               ".azure",
                                                               ".kube",
                                                               ".docker",
                                                               ".netrc",
                                                               ".git-credentials",
                                                               ".password-store",
                                                               ".pypirc",
                                                               ".npmrc",
                                                               ".config/gh",
                                                               ".config/hub",
                                                               ".config/gcloud",
                                                               ".config/git/credentials",
                                                               ".config/mossvane",
                                                               ".local/share/mossvane",
                                                               ".local/share/keyrings",
                                                               ".local/share/python_keyring",
                                                               ".cargo/credentials",
                                                               ".cargo/credentials.toml",
                                                               ".gem/credentials",
                                                               ".Xauthority"};
  for (std::string_view store : kStores) {
    if (names_path(command, store)) return true;
  }
  // Also where the environment moves the profile.
  for (const auto& dir : {app_config_dir(), app_data_dir()}) {
    // The test for an empty path has to stay in front, as names_path reads the first character of
    // the part.
    if (dir && !dir->empty() && names_path(command, dir->string())) return true;
  }
  return false;
}

// A word (quotes left out, after an "x=" of an option) that names a git
// folder or something in one.
bool names_git_folder(std::string_view raw) {
  // A shell joins quoted and plain pieces into one word, so the quotes are dropped before
  // comparing: '.git'/hooks becomes .git/hooks.
  std::string word;
  for (char c : raw) {
    if (c != '\'' && c != '"' && c != '`') word.push_back(c);
  }
  std::string_view w(word);
  if (const auto eq = w.find('='); eq != std::string_view::npos) w.remove_prefix(eq + 1);
  // The slashes in these tests keep names such as .gitignore and repo.git from counting.
  return w == ".git" || w.starts_with(".git/") || w.find("/.git/") != std::string_view::npos ||
         w.ends_with("/.git");
}

// The words right after each output redirection of a segment.
std::vector<std::string_view> redirect_targets(std::string_view segment) {
  std::vector<std::string_view> out;
  for (std::size_t at = segment.find('>'); at != std::string_view::npos; at = segment.find('>', at + 1)) {
    std::size_t from = at + 1;
    // Skips the rest of the operator and the blanks after it, so "> x" and ">> x" both give x.
    while (from < segment.size() &&
           (segment[from] == '>' || segment[from] == '|' || segment[from] == ' ' || segment[from] == '\t'))
      ++from;
    std::size_t to = from;
    while (to < segment.size() && segment[to] != ' ' && segment[to] != '\t' && segment[to] != '>') ++to;
    if (to > from) out.push_back(segment.substr(from, to - from));
    // Steps to the last byte of the word so that the next search starts right behind it. "a >b>c"
    // gives b and then c.
    at = to > at ? to - 1 : at;
  }
  return out;
}

// `git config` that changes a setting rather than reading one.
bool sets_git_config(const std::vector<std::string_view>& words, std::size_t git_at) {
  std::size_t i = git_at + 1;
  while (i < words.size() && words[i].starts_with("-")) {
    // -C and -c take their value as a separate word, so two words are skipped; in "git -C dir
    // config" the subcommand is found behind dir.
    i += (words[i] == "-C" || words[i] == "-c") ? 2 : 1;
  }
  if (i >= words.size() || normalize_command_word(words[i]) != "config") return false;
  static constexpr std::array<std::string_view, 13> kWrites = {
      "--add", "--unset", "--unset-all", "--replace-all", "--rename-section", "--remove-section",
      "-e",    "--edit",  "set",         "unset",         "rename-section",   "remove-section",
      "edit"};
  static constexpr std::array<std::string_view, 10> kReads = {
      "--get", "--get-all", "--get-regexp", "--get-urlmatch", "--list",
      "-l",    "get",       "list",         "--get-color",    "--get-colorbool"};
  // Without a telling option the number of plain words decides: "git config user.name" reads, and
  // "git config user.name x" has two and writes.
  std::size_t values = 0;
  for (std::size_t k = i + 1; k < words.size(); ++k) {
    // The first word found in either list settles the matter, and the count is then not used.
    if (one_of(words[k], kWrites)) return true;
    if (one_of(words[k], kReads)) return false;
    if (!words[k].starts_with("-")) ++values;
  }
  return values >= 2;
}

// Goes through the segments in order and remembers whether the last cd or pushd named a git
// folder. In "cd .git/hooks && cp x pre-commit" the cp names no such folder itself, but the
// remembered flag makes it a hit.
bool writes_git_folder(std::string_view command) {
  static constexpr std::array<std::string_view, 13> kWriters = {
      "cp",    "mv",       "tee", "ln",    "install", "chmod", "chown",
      "touch", "truncate", "dd",  "mkdir", "patch",   "unzip"};
  bool inside_git_folder = false;
  for (const auto segment : command_segments(command)) {
    const auto words = split_unicode_words(segment);
    if (words.empty()) continue;
    std::size_t i = 0;
    std::string program = normalize_command_word(words[0]);
    // Stops at the last word even if that is a wrapper or an assignment, so i remains a valid
    // index.
    while ((program.find('=') != std::string::npos || one_of(program, kWrappers)) && i + 1 < words.size()) {
      ++i;
      program = normalize_command_word(words[i]);
    }
    bool names_git = false;
    bool in_place = false;
    // Starts behind the program, so the program's own path is not taken for an argument.
    for (std::size_t k = i + 1; k < words.size(); ++k) {
      names_git = names_git || names_git_folder(words[k]);
      const std::string_view w = words[k];
      // sed and perl write to their files only when asked to edit in place. perl also takes the i
      // inside a bundle such as -pi, which needs the extra test.
      in_place = in_place || w.starts_with("-i") || w == "--in-place" ||
                 (program == "perl" && w.starts_with("-") && !w.starts_with("--") &&
                  w.find('i') != std::string_view::npos);
    }
    if (program == "cd" || program == "pushd") {
      // Set anew from the words of each cd, so a cd to another folder clears it.
      inside_git_folder = names_git;
      continue;
    }
    const std::vector<std::string_view> targets = redirect_targets(segment);
    const bool redirects = !targets.empty();
    // A redirection writes whatever the program is: "echo x > .git/config" counts although echo is
    // not among the writers.
    for (std::string_view target : targets) {
      if (names_git_folder(target)) return true;
    }
    const bool writer = one_of(program, kWriters) || ((program == "sed" || program == "perl") && in_place);
    if (writer && names_git) return true;
    // Inside a git folder plain relative names reach its files, so here a writer or a redirection
    // is enough without the folder being named.
    if (inside_git_folder && (writer || redirects)) return true;
    if (program == "git" && sets_git_config(words, i)) return true;
  }
  return false;
}

}  // namespace

// The first three checks look at the whole command, so their reasons win over those found segment
// by segment. Both network phrases become the shorter one here, because only the presence of a
// network reason is tested.
std::optional<std::string> classify_command_risk(std::string_view command) {
  if (network_egress_reason(command)) return std::string(kReachesNetwork);
  if (reads_secrets(command)) return std::string(kReadsSecrets);
  if (writes_git_folder(command)) return std::string(kWritesGitFolder);
  static constexpr std::array<std::string_view, 4> kEscalate = {"sudo", "doas", "runas", "su"};
  static constexpr std::array<std::string_view, 9> kDelete = {
      "rm", "rmdir", "rd", "del", "erase", "remove-item", "ri", "shred", "trash"};
  static constexpr std::array<std::string_view, 12> kSystem = {
      "reg",     "regedit", "sc",       "schtasks",         "netsh",        "bcdedit", "icacls",
      "takeown", "setx",    "shutdown", "restart-computer", "stop-computer"};
  static constexpr std::array<std::string_view, 3> kKill = {"taskkill", "stop-process", "spps"};
  for (const auto segment : command_segments(command)) {
    const auto words = split_unicode_words(segment);
    if (words.empty()) continue;
    if (one_of(normalize_command_word(words[0]), kEscalate)) return std::string("escalates privileges");
    std::size_t i = 0;
    std::string program = normalize_command_word(words[0]);
    // Skips leading assignments, so "FOO=1 rm x" is judged by rm. A word containing = is not
    // empty, so front() has a character to read.
    while (program.find('=') != std::string::npos && program.front() != '-' && i + 1 < words.size()) {
      ++i;
      program = normalize_command_word(words[i]);
    }
    if (one_of(program, kDelete)) return std::string("deletes files");
    if (one_of(program, kSystem)) return std::string("changes system configuration");
    if (one_of(program, kKill)) return std::string("kills processes");
    if (program == "git") {
      const std::string sub = i + 1 < words.size() ? normalize_command_word(words[i + 1]) : std::string();
      // Lowering the whole segment lets the one test for " -d" find "git branch -D" too.
      const std::string seg = ascii_lowered(segment);
      const auto has = [&seg](std::string_view needle) { return seg.find(needle) != std::string::npos; };
      // clean counts by itself, while branch, reset and stash need the word that removes
      // something, so "git stash list" is no hit.
      if ((sub == "branch" && (has(" -d") || has("--delete"))) || (sub == "reset" && has("--hard")) ||
          sub == "clean" || (sub == "stash" && (has("drop") || has("clear")))) {
        return std::string("destroys git state");
      }
    }
  }
  return std::nullopt;
}

// The reason must read on from "this command", as the phrases of classify_command_risk do.
std::string unapproved_command_refusal(std::string_view reason, std::string_view command) {
  return fmt::format(
      "[denied] Command approval is on and this command {}, but no operator is here to approve it:\n$ "
      "{}\nWork around it, or ask the lead/operator to allowlist the command.",
      reason, command);
}

std::filesystem::path command_allowlist_path(const std::filesystem::path& project) {
  return workspace_state_dir(project) / "agent" / "command-allowlist.json";
}

namespace {

// One item that is not a string voids the whole list. No value means that the text is not a valid
// list, whereas [] gives an empty one; remember_allowed_command treats these two differently.
std::optional<std::vector<std::string>> parse_allowlist(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *doc) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<std::string> read_allowlist_file(const std::filesystem::path& project) {
  // A `.mossvane` that is a symbolic link could point the list anywhere.
  if (auto s = check_workspace_state_dir(project); !s) return s.error();
  return read_text_with_retry(command_allowlist_path(project));
}

}  // namespace

// Asks for no trust record, so the result must not decide whether a command may run;
// load_command_allowlist is for that. A failed read and an invalid list both come back as an empty
// list.
std::vector<std::string> read_command_allowlist_untrusted(const std::filesystem::path& project) {
  auto text = read_allowlist_file(project);
  if (!text) return {};
  return parse_allowlist(*text).value_or(std::vector<std::string>{});
}

// The file lies in the project, so its content alone does not show that it was approved here; the
// hash of its text must be on record. The text is read once, then both parsed and hashed, so an
// edit cannot come between the two. Each failure gives an empty list, which allows nothing.
std::vector<std::string> load_command_allowlist(const std::filesystem::path& project) {
  auto text = read_allowlist_file(project);
  if (!text) return {};
  auto entries = parse_allowlist(*text);
  if (!entries || entries->empty()) return {};
  if (!is_trusted(kCommandAllowlistTrustKind, project, sha256_hex(*text))) return {};
  return *entries;
}

// The file is replaced first and its hash recorded after. If the recording fails, the new list is
// already on disk, but load_command_allowlist returns nothing for a text that was not recorded
// before.
Status save_command_allowlist(const std::filesystem::path& project, const std::vector<std::string>& entries) {
  if (auto s = check_workspace_state_dir(project); !s) return s;
  Json doc = Json::array();
  for (const auto& e : entries) doc.push_back(e);
  const std::string text = dump_json(doc, 2);
  AtomicWriteOptions options;
  options.create_parents = true;
  if (auto s = write_file_atomic_with(command_allowlist_path(project), text, options); !s) return s;
  // Hashes the string handed to the write and not a file read again, so a change made by someone
  // else in between is not recorded.
  return record_trust(kCommandAllowlistTrustKind, project, sha256_hex(text));
}

// Records the file's present text without parsing it; load_command_allowlist still returns nothing
// if that text is no valid list. A later edit changes the hash and needs a new record.
Status trust_command_allowlist(const std::filesystem::path& project) {
  auto text = read_allowlist_file(project);
  if (!text) return text.error();
  return record_trust(kCommandAllowlistTrustKind, project, sha256_hex(*text));
}

// Each segment with words must match an entry, so with "cargo check" listed, "cargo check && rm x"
// is still not allowed. An entry matches as a prefix of whole words: "rm -f" covers "rm -f a" but
// not "rm -fr a".
bool command_is_allowlisted(std::string_view command, const std::vector<std::string>& entries) {
  if (entries.empty()) return false;
  // Split once, since each segment may be compared with all entries. The views point into entries.
  std::vector<std::vector<std::string_view>> entry_words;
  entry_words.reserve(entries.size());
  for (const auto& e : entries) entry_words.push_back(split_unicode_words(e));
  // Stays false for a command without any words, so that having nothing to match does not count as
  // allowed.
  bool any_allowed = false;
  for (const auto segment : command_segments(command)) {
    const auto words = split_unicode_words(segment);
    if (words.empty()) continue;
    // Substitutions and redirections can make a harmless-looking prefix do
    // anything; such a segment always goes to the operator.
    if (has_bypass_syntax(segment)) return false;
    bool allowed = false;
    for (const auto& ew : entry_words) {
      // An entry without words would match every command, as the loop below would have nothing to
      // compare.
      if (ew.empty() || ew.size() > words.size()) continue;
      bool match = true;
      for (std::size_t i = 0; i < ew.size() && match; ++i) {
        if (i == 0) {
          // A program given by path (./evil/cargo) is a different program
          // than the bare name on PATH; only bare names compare loosely.
          match = (is_bare_name(ew[0]) && is_bare_name(words[0])) ? ew[0] == ascii_lowered(words[0])
                                                                  : ew[0] == words[0];
        } else {
          // Only the command's word is lowered, so entries are expected in lower case, as
          // remember_allowed_command writes them. The second comparison accepts a path by its last
          // part.
          match = ew[i] == ascii_lowered(words[i]) || ew[i] == normalize_command_word(words[i]);
        }
      }
      if (match) {
        allowed = true;
        break;
      }
    }
    if (!allowed) return false;
    any_allowed = true;
  }
  return any_allowed;
}

// Builds an entry from the first segment that has words: the program and, if it looks like a
// subcommand, the next word. "cargo build --release" gives "cargo build" and "rm -f x" gives "rm".
std::string command_allowlist_key(std::string_view command) {
  for (const auto segment : command_segments(command)) {
    const auto words = split_unicode_words(segment);
    if (words.empty()) continue;
    std::string key = normalize_command_word(words[0]);
    if (words.size() < 2) return key;
    const std::string_view sub = words[1];
    // Only letters, digits and inner dashes pass, so a flag, a path, a URL or a file name with a
    // dot does not become part of the key.
    const bool plain =
        !sub.empty() && sub.front() != '-' && sub.find("://") == std::string_view::npos &&
        std::all_of(sub.begin(), sub.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        });
    if (plain) key += " " + ascii_lowered(sub);
    return key;
  }
  // No segment had words; remember_allowed_command takes the empty key as nothing to do.
  return {};
}

// Entries of a list without a trust record are not carried over, so remembering one command does
// not approve the others that stood in the file.
Status remember_allowed_command(const std::filesystem::path& project, std::string_view key) {
  // Lowered words with single spaces give each entry one form, which lets the search for a
  // duplicate below compare whole strings.
  std::string normalised;
  for (const auto word : split_unicode_words(key)) {
    if (!normalised.empty()) normalised += ' ';
    normalised += ascii_lowered(word);
  }
  if (normalised.empty()) return ok();
  // The file is read here directly and not through read_allowlist_file, because an absent file
  // must be told from an unreadable one, so the state folder needs its own check.
  if (auto s = check_workspace_state_dir(project); !s) return s;
  const std::filesystem::path path = command_allowlist_path(project);
  auto text = read_text_if_present(path);
  // A list we could not read must not be replaced by one holding only the
  // new entry.
  if (!text) return text.error();
  std::vector<std::string> entries;
  // Returned only after the new list has been saved, so an error from this function can also mean
  // that the entry was stored and the old file moved aside.
  std::optional<Error> kept_aside;
  // An absent or blank file simply starts a new list; there is nothing worth setting aside.
  if (*text && !trim_unicode(**text).empty()) {
    if (auto parsed = parse_allowlist(**text)) {
      if (is_trusted(kCommandAllowlistTrustKind, project, sha256_hex(**text))) entries = std::move(*parsed);
    } else {
      // If the invalid file cannot be moved away, the call ends here, as saving would overwrite
      // it.
      auto bad = set_aside_as_bad(path);
      if (!bad) return bad.error();
      kept_aside = fail_text(fmt::format(
          "{} could not be read (not a JSON list of texts); it was kept as {} and a new list was saved",
          path.filename().string(), bad->filename().string()));
    }
  }
  // entries holds only what came from a list with a trust record, so a duplicate needs neither a
  // write nor a new record.
  if (std::find(entries.begin(), entries.end(), normalised) != entries.end()) return ok();
  entries.push_back(std::move(normalised));
  if (auto saved = save_command_allowlist(project, entries); !saved) return saved;
  if (kept_aside) return *kept_aside;
  return ok();
}

}  // namespace mossvane

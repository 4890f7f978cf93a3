/*
 * Builds the outline index of a scope and decides when a stored one may stand in for it.
 * build_repo_index asks git for HEAD and a filtered status, loads the JSON document kept for the
 * scope, and returns its files if the version, scope, both git answers and the size and time of
 * the listed files still match. Otherwise index_repo_files walks the scope, picks a language by
 * extension and keeps the lines that fit that language's pattern; an uncancelled result is then
 * written back. repo_index_cache_text and parse_cache have to agree on the fields, or the stored
 * document would be refused and rebuilt on the next call.
 */
#include "tools/code/repo_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/regex.hpp"
#include "base/utf8.hpp"
#include "git/commands.hpp"
#include "tools/args.hpp"
#include "tools/code/code_text.hpp"
#include "tools/search/walk.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kIndexWalkCap = 4000;
constexpr std::uint64_t kMaxFileBytes = 512000;
constexpr std::size_t kMaxOutlineLines = 40;
constexpr std::size_t kMaxOutlineChars = 120;

struct LanguagePattern {
  std::string_view language;
  std::string_view pattern;
};

// Patterns run on the trimmed line, so ^ means the first non-blank character and an indented
// method such as "    def run(self):" is kept as well. The language names must equal those
// repo_index_language returns, because outline_pattern looks them up by text.
const LanguagePattern kOutlinePatterns[] = {
    {"rust",
     R"(^(pub(\([^)]*\))?\s+)?(default\s+)?(async\s+)?(unsafe\s+)?(extern\s+)?(fn|struct|enum|trait|impl|mod|const|static|type|union)\b|^macro_rules!\s)"},
    {"python", R"(^(async\s+)?(def|class)\s)"},
    {"js",
     R"(^(export\s+)?(default\s+)?(declare\s+)?(abstract\s+)?(async\s+)?(function|class|interface|type|enum|namespace)\b)"},
    {"go", R"(^(func|type)\s)"},
    {"ruby", R"(^(class|module|def)\s)"},
    {"java",
     R"(^(public\s+|private\s+|protected\s+|abstract\s+|final\s+|static\s+|sealed\s+)*(class|interface|enum|record|fun)\b)"},
    {"c", R"(^(struct|class|enum|union|namespace|template|typedef)\b)"},
};

const Pcre2Regex* outline_pattern(std::string_view language) {
  // Compiled once, on the first call, and never freed, so the pointers handed out stay valid until
  // the process ends.
  static const auto* compiled = [] {
    auto* out = new std::vector<std::pair<std::string_view, Pcre2Regex>>();
    for (const LanguagePattern& entry : kOutlinePatterns) {
      auto regex = Pcre2Regex::compile(entry.pattern);
      if (!regex.has_value()) std::abort();  // constants: a typo is a bug
      out->emplace_back(entry.language, std::move(regex.value()));
    }
    return out;
  }();
  for (const auto& [name, regex] : *compiled) {
    if (name == language) return &regex;
  }
  return nullptr;
}

struct FileMeta {
  std::uint64_t mtime_ms = 0;
  std::uint64_t len = 0;
};

// Whole milliseconds, rounded down: 5 s and 250999999 ns give 5250. A time before the epoch leaves
// mtime_ms at 0, which cached_files_unchanged refuses to match.
std::optional<FileMeta> file_meta(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileMeta meta;
  meta.len = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) {
    meta.mtime_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  }
  return meta;
}

// Lines of git's output with "\n" and "\r\n" ends dropped.
std::vector<std::string_view> output_lines(std::string_view text) { return codetext::split_lines(text); }

// Whether no component of the cache path below the root is a symbolic link
// (missing components are fine: they will be made as folders).
bool cache_path_is_plain(const fs::path& root, std::string_view key) {
  // O_NOFOLLOW guards just the last component of a path, so the folders above the cache file are
  // checked here one by one. symlink_status reports on a link itself, not on its target.
  fs::path path = root;
  for (const char* part : {".mossvane", "cache", "repo-index"}) {
    path /= part;
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return true;
    // A plain file standing where a folder belongs also rules the cache out.
    if (fs::is_symlink(status) || !fs::is_directory(status)) return false;
  }
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path / (std::string(key) + ".json"), ec);
  return ec || !fs::is_symlink(status);
}

std::optional<std::string> read_cache_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the fstat below
  // then turns away whatever is not a regular file. Checking the descriptor, not the path, means
  // the file tested is the file read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and keeps the text; a negative result drops what was read so
    // far.
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Writes in place after emptying the file, and gives up silently on an error. A document cut short
// lacks its closing brace, so parse_cache refuses it and the next build starts afresh.
void write_cache_file(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    // One write may take fewer bytes than asked, hence the loop from the offset already reached.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// A non-negative number may be held as signed or unsigned, so both forms pass. A negative one is
// refused because reading it as unsigned would wrap to a huge value.
bool is_unsigned_integer(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

struct CacheDocument {
  std::uint64_t version = 0;
  std::string root;
  std::optional<std::string> git_head;
  std::optional<std::string> git_status;
  bool walk_capped = false;
  std::vector<RepoIndexFile> files;
};

// Three outcomes: the outer optional is empty for an absent key or a wrong type, the inner one is
// empty for a JSON null, and otherwise the text is inside both.
std::optional<std::optional<std::string>> text_or_null(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::nullopt;
  return std::optional<std::string>{it->get<std::string>()};
}

// All or nothing: one missing or mistyped field refuses the whole document. Whether the version
// and scope are the wanted ones is left to build_repo_index.
std::optional<CacheDocument> parse_cache(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed.has_value() || !parsed.value().is_object()) return std::nullopt;
  const Json& doc = parsed.value();
  CacheDocument out;
  auto version = doc.find("version");
  if (version == doc.end() || !is_unsigned_integer(*version) ||
      version->get<std::uint64_t>() > 0xFFFFFFFFull) {
    return std::nullopt;
  }
  out.version = version->get<std::uint64_t>();
  auto root = doc.find("root");
  if (root == doc.end() || !root->is_string()) return std::nullopt;
  out.root = root->get<std::string>();
  auto head = text_or_null(doc, "git_head");
  auto status = text_or_null(doc, "git_status");
  // Tests the outer optionals, so a stored null gets through here.
  if (!head || !status) return std::nullopt;
  out.git_head = *head;
  out.git_status = *status;
  auto capped = doc.find("walk_capped");
  if (capped == doc.end() || !capped->is_boolean()) return std::nullopt;
  out.walk_capped = capped->get<bool>();
  auto files = doc.find("files");
  if (files == doc.end() || !files->is_array()) return std::nullopt;
  for (const Json& entry : *files) {
    if (!entry.is_object()) return std::nullopt;
    auto rel = entry.find("rel");
    auto mtime = entry.find("mtime_ms");
    auto len = entry.find("len");
    auto symbols = entry.find("symbols");
    if (rel == entry.end() || !rel->is_string() || mtime == entry.end() || !is_unsigned_integer(*mtime) ||
        len == entry.end() || !is_unsigned_integer(*len) || symbols == entry.end() || !symbols->is_array()) {
      return std::nullopt;
    }
    RepoIndexFile file;
    file.rel = rel->get<std::string>();
    // The walk only ever records paths below the root; anything else is not
    // a cache this program wrote.
    fs::path rel_path(file.rel);
    // Compares whole components, so "a..b/c.rs" passes while "src/../c.rs" is refused.
    if (file.rel.empty() || rel_path.is_absolute() ||
        std::any_of(rel_path.begin(), rel_path.end(), [](const fs::path& part) { return part == ".."; })) {
      return std::nullopt;
    }
    file.mtime_ms = mtime->get<std::uint64_t>();
    file.len = len->get<std::uint64_t>();
    for (const Json& symbol : *symbols) {
      if (!symbol.is_string()) return std::nullopt;
      file.symbols.push_back(symbol.get<std::string>());
    }
    out.files.push_back(std::move(file));
  }
  return out;
}

// Looks at the listed files alone, so an added file has to show up in the git comparison instead.
// An empty list counts as unchanged, and a time of 0 never matches, even against another 0.
bool cached_files_unchanged(const fs::path& root, const std::vector<RepoIndexFile>& files) {
  for (const RepoIndexFile& file : files) {
    auto meta = file_meta(root / file.rel);
    if (!meta || meta->len != file.len || meta->mtime_ms == 0 || meta->mtime_ms != file.mtime_ms)
      return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> repo_index_language(std::string_view rel) {
  std::size_t dot = rel.rfind('.');
  // The last dot is sought in the whole path, so "dir.rs/file" yields "rs/file", which is in no
  // row. Lowering the case lets "notes.C" count as "c".
  std::string ext = ascii_lowered(dot == std::string_view::npos ? rel : rel.substr(dot + 1));
  struct Row {
    std::string_view ext;
    std::string_view language;
  };
  static const Row rows[] = {
      {"c", "c"},   {"h", "c"},     {"cc", "c"},      {"hh", "c"},      {"cpp", "c"},
      {"hpp", "c"}, {"cxx", "c"},   {"rs", "rust"},   {"py", "python"}, {"js", "js"},
      {"ts", "js"}, {"jsx", "js"},  {"tsx", "js"},    {"mjs", "js"},    {"cjs", "js"},
      {"go", "go"}, {"rb", "ruby"}, {"java", "java"}, {"kt", "java"},
  };
  for (const Row& row : rows) {
    if (row.ext == ext) return row.language;
  }
  return std::nullopt;
}

std::optional<std::string> repo_index_outline_line(std::string_view language, std::string_view line) {
  const Pcre2Regex* pattern = outline_pattern(language);
  if (pattern == nullptr) return std::nullopt;
  std::string_view trimmed = trim_unicode(line);
  if (trimmed.empty() || !pattern->is_match(trimmed)) return std::nullopt;
  std::string collapsed = codetext::collapse_whitespace(trimmed);
  // Strips a mixed tail in one go: "struct s { : {" becomes "struct s". A line ending in "}" keeps
  // its braces, as in "fn a() {}".
  while (!collapsed.empty() &&
         (collapsed.back() == '{' || collapsed.back() == ' ' || collapsed.back() == ':')) {
    collapsed.pop_back();
  }
  std::string cut(utf8_cut(collapsed, kMaxOutlineChars));
  if (cut.empty()) return std::nullopt;
  return cut;
}

bool keep_status_line(std::string_view line) {
  std::string_view path = line.size() < 3 ? line : line.substr(3);
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  if (path.substr(0, 2) == "./") path.remove_prefix(2);
  for (std::string_view folder : {std::string_view(".mossvane"), std::string_view(".fernvale")}) {
    if (path == folder) return false;
    if (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
        path[folder.size()] == '/') {
      return false;
    }
  }
  return true;
}

// Compares component by component, so "/w2/a" is not taken to lie under "/w".
std::string relative_scope(const fs::path& scope, const fs::path& root) {
  fs::path s = normalize_path_lexically(scope);
  fs::path r = normalize_path_lexically(root);
  auto si = s.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri) {
    // A trailing slash, as in "/w/", leaves an empty last component that the scope has no match
    // for.
    if (ri->empty()) continue;
    if (si == s.end() || *si != *ri) return ".";
    ++si;
  }
  fs::path rest;
  for (; si != s.end(); ++si) {
    if (!si->empty()) rest /= *si;
  }
  if (rest.empty()) return ".";
  return codetext::path_text(rest);
}

// Works on bytes, so a two-byte UTF-8 letter turns into "__". Keys are not unique: "a-b" and "a_b"
// share one file, and the stored "root" field is what stops one scope from being served the
// other's index.
std::string repo_index_cache_key(std::string_view rel_scope) {
  if (rel_scope == ".") return "root";
  std::string key(rel_scope);
  for (char& c : key) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  return key;
}

fs::path repo_index_cache_path(const fs::path& root, std::string_view rel_scope) {
  return root / ".mossvane" / "cache" / "repo-index" / (repo_index_cache_key(rel_scope) + ".json");
}

std::string repo_index_cache_text(std::string_view root_rel, const std::optional<std::string>& git_head,
                                  const std::optional<std::string>& git_status, const RepoIndex& index) {
  Json doc = Json::object();
  doc["version"] = 1;
  doc["root"] = std::string(root_rel);
  // An absent value is written as null instead of being left out, since text_or_null refuses a
  // missing key.
  doc["git_head"] = git_head ? Json(*git_head) : Json(nullptr);
  doc["git_status"] = git_status ? Json(*git_status) : Json(nullptr);
  doc["walk_capped"] = index.walk_capped;
  Json files = Json::array();
  for (const RepoIndexFile& file : index.files) {
    Json entry = Json::object();
    entry["rel"] = file.rel;
    entry["mtime_ms"] = file.mtime_ms;
    entry["len"] = file.len;
    entry["symbols"] = file.symbols;
    files.push_back(std::move(entry));
  }
  doc["files"] = std::move(files);
  return dump_json(doc);
}

RepoIndex index_repo_files(const fs::path& scope, const fs::path& root, const std::atomic<bool>* cancel) {
  RepoIndex index;
  WalkResult walk = walk_workspace_files(scope, root, kIndexWalkCap, cancel);
  index.walk_capped = walk.capped;
  index.cancelled = walk.cancelled;
  // A cancelled walk gives up its entries too, so the file list is empty here.
  if (walk.cancelled) return index;
  for (const WalkEntry& entry : walk.entries) {
    if (cancel != nullptr && cancel->load()) {
      index.cancelled = true;
      return index;
    }
    auto language = repo_index_language(entry.rel);
    if (!language) continue;
    // The size and time are taken before the content is read. If the file is changed in between,
    // the older time is stored and the next comparison sees a mismatch.
    auto meta = file_meta(entry.path);
    // Decided before reading, so an oversized file is never loaded; exactly 512000 bytes still
    // passes.
    if (!meta || meta->len > kMaxFileBytes) continue;
    auto text = codetext::read_utf8_file(entry.path);
    if (!text) continue;
    RepoIndexFile file{entry.rel, meta->mtime_ms, meta->len, {}};
    for (std::string_view line : codetext::split_lines(*text)) {
      auto outline = repo_index_outline_line(*language, line);
      if (!outline) continue;
      file.symbols.push_back(std::move(*outline));
      if (file.symbols.size() >= kMaxOutlineLines) break;
    }
    // A file with no outline lines is listed all the same, with empty symbols.
    index.files.push_back(std::move(file));
  }
  return index;
}

RepoIndex build_repo_index(const fs::path& scope, const fs::path& root, const RepoIndexOptions& options) {
  GitRunner& git = options.git != nullptr ? *options.git : system_git_runner();
  std::optional<std::string> head;
  // Git is asked before the files are read, so a change git reports during the build is missing
  // from the stored status and makes the next build start afresh. rev-parse fails in a repository
  // without commits, which leaves head empty.
  GitOutput head_run = run_git_output(git_query_args({"rev-parse", "HEAD"}), root, git);
  if (!head_run.spawn_error && head_run.code == 0) head = trim_ascii(head_run.stdout);
  std::optional<std::string> status;
  if (head) {
    GitOutput status_run =
        run_git_output(git_query_args({"status", "--porcelain=v1", "--untracked-files=all"}), root, git);
    if (!status_run.spawn_error && status_run.code == 0) {
      std::string joined;
      bool first = true;
      for (std::string_view line : output_lines(status_run.stdout)) {
        if (!keep_status_line(line)) continue;
        if (!first) joined.push_back('\n');
        joined.append(line);
        first = false;
      }
      // A tree with nothing to report gives an empty string, which still counts as a status; no
      // value at all means that git failed.
      status = std::move(joined);
    }
  }
  std::string rel = relative_scope(scope, root);
  if (!head || !status) return index_repo_files(scope, root, options.cancel);

  std::string key = repo_index_cache_key(rel);
  // Settled once for both the read and the write below.
  bool cache_usable = cache_path_is_plain(root, key);
  fs::path cache_path = repo_index_cache_path(root, rel);
  if (cache_usable) {
    if (auto text = read_cache_file(cache_path)) {
      if (auto doc = parse_cache(*text)) {
        // The cheap comparisons come first, so the stat of each listed file happens only when they
        // all agree.
        if (doc->version == 1 && doc->root == rel && doc->git_head == head && doc->git_status == status &&
            cached_files_unchanged(root, doc->files)) {
          return RepoIndex{std::move(doc->files), doc->walk_capped, false};
        }
      }
    }
  }
  RepoIndex index = index_repo_files(scope, root, options.cancel);
  // A cancelled index is partial and would later pass for the full one, so it is not stored. A
  // capped index is stored, along with its flag.
  if (!index.cancelled && cache_usable) {
    write_cache_file(cache_path, repo_index_cache_text(rel, head, status, index));
  }
  return index;
}

}  // namespace mossvane

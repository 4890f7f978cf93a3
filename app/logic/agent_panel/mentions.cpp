/*
 * Turns the "@" words of a prompt and the attached documents into a bounded set of file contexts,
 * and ranks paths for the menu shown while a mention is typed. On sending, mentions are parsed,
 * joined to the workspace documents, checked against the workspace root and read one by one; a
 * refused path becomes an error and the rest go on. The menu side takes the last word as a query,
 * scores the indexed paths and writes the accepted one back. Its ranking is kept in the panel
 * under the query and index generation.
 */
#include "agent_panel/mentions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/perf.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "store/path_within.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Stripped from the end of a mention, repeatedly. A leading quote is not touched, so "@'quoted'"
// gives "'quoted".
constexpr std::string_view kTrailing = "\"')],.:;]}";

// The normal components of a path, joined with "/".
std::string normal_context_path(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  // Equality lets a path ending in a separator yield one last empty part, which is dropped; `end +
  // 1` then passes the size and ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // A drive counts only before anything was kept: "C:\a\.\b" becomes "a/b". A ".." part is kept,
    // so this function confines nothing.
    const bool drive = out.empty() && part.size() == 2 && part[1] == ':';
    if (!part.empty() && part != "." && !drive) {
      if (!out.empty()) out.push_back('/');
      out.append(part);
    }
    start = end + 1;
  }
  return out;
}

FileContext cut_context(std::string path, std::string_view text) {
  // The limit counts characters while the comparison below counts bytes, so any dropped character
  // marks the context as truncated.
  const std::string_view head = utf8_cut(text, kFileContextChars);
  return FileContext{std::move(path), std::string(head), head.size() < text.size()};
}

std::string system_text(int err) { return std::error_code(err, std::system_category()).message(); }

// The head of a regular file as UTF-8 text (at most `kMentionReadBytes`; a
// character cut by the limit is left out), or the failed step's error.
struct Head {
  std::string text;
  bool more = false;  // the read stopped at its limit
  std::optional<MentionError> error;
};

Head read_head(const fs::path& file, const std::string& mention) {
  Head out;
  const auto io = [&](std::string message) {
    out.error = MentionError{mention, std::move(message), MentionErrorKind::Io};
    return out;
  };
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the regular-file check
  // below then refuses it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return io(fmt::format("could not read UTF-8 file: {}", system_text(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return io(fmt::format("could not inspect file: {}", system_text(err)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    out.error = MentionError{mention, "resolved path is not a regular file", MentionErrorKind::NotAFile};
    return out;
  }
  std::string bytes(kMentionReadBytes, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until the buffer is full or the file
  // ends.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return io(fmt::format("could not read UTF-8 file: {}", system_text(err)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  // Only a full buffer may have split a character at the limit. A shorter file that ends
  // mid-character keeps its broken tail and fails the check below.
  if (got == kMentionReadBytes) bytes.resize(utf8_floor_boundary(bytes, got));
  if (!utf8_is_valid(bytes)) return io("could not read UTF-8 file: stream did not contain valid UTF-8");
  out.text = std::move(bytes);
  // A file that filled the read holds more than 8000 characters even when
  // every one of them took four bytes.
  out.more = got == kMentionReadBytes;
  return out;
}

}  // namespace

std::vector<std::string> parse_file_mentions(std::string_view prompt) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < prompt.size()) {
    std::size_t start = pos;
    std::optional<char32_t> c;
    // Skip white space.
    while (start < prompt.size()) {
      std::size_t next = start;
      c = utf8_decode_next(prompt, next);
      // A byte that does not decode is no white space, so it begins or continues a word.
      if (!c || !is_unicode_white_space(*c)) break;
      start = next;
    }
    std::size_t end = start;
    while (end < prompt.size()) {
      std::size_t next = end;
      c = utf8_decode_next(prompt, next);
      if (c && is_unicode_white_space(*c)) break;
      end = next;
    }
    pos = end;
    std::string_view token = prompt.substr(start, end - start);
    if (!token.starts_with('@')) continue;
    token.remove_prefix(1);
    while (!token.empty() && kTrailing.find(token.back()) != std::string_view::npos) token.remove_suffix(1);
    // Tested after the trimming, so a lone "@" or "@)" is dropped as empty.
    if (token.empty() || token.find('@') != std::string_view::npos) continue;
    // Compares exact spelling; "a.txt" and "./a.txt" both stay.
    if (std::find(out.begin(), out.end(), token) != out.end()) continue;
    out.emplace_back(token);
  }
  return out;
}

namespace {

// Where the last word of `text` begins (after its last white space).
std::size_t last_word_start(std::string_view text) {
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    // `pos` is already past the white space here. Text that ends in white space gives its own
    // size, an empty last word.
    if (c && is_unicode_white_space(*c)) start = pos;
  }
  return start;
}

// Matches the query's bytes as a subsequence: "smr" fits "src/main.rs" at offsets 0, 4 and 9.
bool in_order(std::string_view query, std::string_view path) {
  std::size_t at = 0;
  for (const char c : query) {
    at = path.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

std::optional<std::string> mention_query(std::string_view text) {
  const std::string_view word = text.substr(last_word_start(text));
  if (!word.starts_with('@')) return std::nullopt;
  std::string rest(word.substr(1));
  // A closing character ends the query, though the parser would trim it from a finished mention.
  // The dot is not in this set because paths need it while being typed.
  if (rest.find_first_of("@\"'),:;]}") != std::string::npos) return std::nullopt;
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return unicode_lower(rest);
}

std::optional<std::int32_t> score_mention_path(std::string_view raw_path, std::string_view query) {
  // Only the path is lower-cased here; the query must come in lower case, as `mention_query`
  // returns it.
  const std::string path = unicode_lower(raw_path);
  const std::size_t slash = path.rfind('/');
  const std::string_view base =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  std::int32_t score = 0;
  if (query.empty()) {
    score = 1;
  } else if (path == query) {
    score = 1000;
  } else if (path.starts_with(query)) {
    score = 800;
  } else if (base.starts_with(query)) {
    score = 650;
  } else if (path.find(query) != std::string::npos) {
    score = 400;
  } else if (in_order(query, path)) {
    score = 120;
  } else {
    return std::nullopt;
  }
  // The deduction never exceeds 120, less than the gap between the neighbouring kinds of match
  // from 1000 down to 120, so a long path prefix (800 - 120 = 680) still beats the shortest
  // base-name prefix. Length decides within one kind.
  return score - static_cast<std::int32_t>(std::min<std::size_t>(raw_path.size(), 120));
}

std::vector<std::string> mention_candidates(const std::vector<std::string>& paths, std::string_view query) {
  // Points into `paths`, so only the winners are copied.
  std::vector<std::pair<std::int32_t, const std::string*>> scored;
  for (const std::string& path : paths) {
    if (const auto score = score_mention_path(path, query)) scored.emplace_back(*score, &path);
  }
  std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : *a.second < *b.second;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < scored.size() && i < 8; ++i) out.push_back(*scored[i].second);
  return out;
}

const std::vector<std::string>& kept_mention_candidates(AgentPanel& panel, std::string_view query) {
  auto& kept = panel.mention_candidates_kept;
  // The generation stands in for comparing the paths, so it must change whenever
  // `file_index_paths` does. The returned reference holds until the next ranking replaces the kept
  // value.
  if (!kept || kept->query != query || kept->index_generation != panel.file_index_generation) {
    perf_count("mention_rank");
    kept = AgentPanel::MentionCandidates{std::string(query), panel.file_index_generation,
                                         mention_candidates(panel.file_index_paths, query)};
  }
  return kept->paths;
}

std::string accept_mention(std::string_view text, std::string_view path) {
  std::string out(text.substr(0, last_word_start(text)));
  out += '@';
  out += path;
  out += ' ';
  return out;
}

ResolvedContext resolve_file_mention(const AgentPanel& panel, const fs::path& workspace,
                                     std::string_view prompt) {
  return resolve_file_mention(panel.session.composer_documents, workspace, prompt);
}

ResolvedContext resolve_file_mention(const std::vector<ContextAttachment>& documents,
                                     const fs::path& workspace, std::string_view prompt) {
  ResolvedContext out;
  // Paths whose text a document already supplied; a mention of one is not read from disk as well.
  std::vector<std::string> taken;

  // Documents that hold their text.
  for (const ContextAttachment& doc : documents) {
    if (out.file_contexts.size() >= kMaxFileContexts) {
      out.omitted.push_back(doc.context_path);
      continue;
    }
    if (doc.source == DocumentSource::Workspace || !doc.text) continue;
    if (std::find(taken.begin(), taken.end(), doc.context_path) != taken.end()) continue;
    taken.push_back(doc.context_path);
    out.file_contexts.push_back(cut_context(normal_context_path(doc.context_path), *doc.text));
  }

  // The paths to read: workspace documents, then mentions.
  std::vector<std::string> paths;
  for (const ContextAttachment& doc : documents) {
    if (doc.source == DocumentSource::Workspace) paths.push_back(doc.context_path);
  }
  for (std::string& mention : parse_file_mentions(prompt)) {
    if (std::find(paths.begin(), paths.end(), mention) == paths.end()) paths.push_back(std::move(mention));
  }
  std::erase_if(
      paths, [&](const std::string& p) { return std::find(taken.begin(), taken.end(), p) != taken.end(); });

  if (out.file_contexts.size() >= kMaxFileContexts) {
    for (std::string& p : paths) out.omitted.push_back(std::move(p));
    return out;
  }
  std::error_code ec;
  // Resolved like the files below, so both sides of the containment check are free of links. A
  // workspace reached through a link would otherwise seem not to contain its own files.
  fs::path root = fs::canonical(workspace, ec);
  if (ec) root = workspace;
  // Only successful reads use this up. With three pasted documents two reads remain, and a refused
  // mention costs neither.
  const std::size_t budget = kMaxFileContexts - out.file_contexts.size();
  std::size_t resolved = 0;
  std::vector<std::string> handled;
  for (const std::string& written : paths) {
    std::string m(trim_unicode(written));
    std::replace(m.begin(), m.end(), '\\', '/');
    if (m.empty()) {
      out.errors.push_back({written, "empty file mention", MentionErrorKind::Empty});
      continue;
    }
    // Catches duplicates that differed only in slashes or outer white space, such as "docs\a.md"
    // and "docs/a.md".
    if (std::find(handled.begin(), handled.end(), m) != handled.end()) continue;
    handled.push_back(m);
    // Comes before the refusals, so once the budget is spent even an absolute path is listed as
    // omitted, not as an error.
    if (resolved >= budget) {
      out.omitted.push_back(m);
      continue;
    }
    // Joining an absolute path to `root` would discard `root`.
    if (m.starts_with('/')) {
      out.errors.push_back(
          {m, "absolute paths cannot be attached as workspace context", MentionErrorKind::Absolute});
      continue;
    }
    const fs::path relative(m);
    // Compares whole components, so a name like "a..b" passes.
    if (std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; })) {
      out.errors.push_back({m, "parent-directory segments cannot be attached as workspace context",
                            MentionErrorKind::EscapesWorkspace});
      continue;
    }
    std::error_code cec;
    // Follows links and needs the file to exist. A link inside the workspace that points elsewhere
    // yields its target, which the containment check refuses.
    const fs::path file = fs::canonical(root / relative, cec);
    if (cec) {
      if (cec == std::errc::no_such_file_or_directory) {
        out.errors.push_back({m, "file does not exist", MentionErrorKind::Missing});
      } else {
        out.errors.push_back(
            {m, fmt::format("could not resolve file: {}", cec.message()), MentionErrorKind::Io});
      }
      continue;
    }
    if (!path_is_within(root, file)) {
      out.errors.push_back({m, "resolved path is outside the workspace", MentionErrorKind::EscapesWorkspace});
      continue;
    }
    Head head = read_head(file, m);
    if (head.error) {
      out.errors.push_back(std::move(*head.error));
      continue;
    }
    // Named after the mention as written, not the target of a link.
    FileContext context = cut_context(normal_context_path(m), head.text);
    // Either cut counts: the character limit or the read that stopped at its byte limit.
    context.truncated = context.truncated || head.more;
    out.file_contexts.push_back(std::move(context));
    ++resolved;
  }
  return out;
}

}  // namespace mossvane

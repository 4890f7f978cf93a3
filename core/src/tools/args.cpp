// Tool arguments and workspace paths.
#include "tools/args.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"
#include "store/path_within.hpp"

namespace mossvane {
namespace fs = std::filesystem;

std::string arg_str(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return {};
  auto it = arguments.find(std::string(key));
  if (it == arguments.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::int64_t arg_int(const Json& arguments, std::string_view key, std::int64_t fallback) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (!arguments.is_object()) return fallback;
  auto it = arguments.find(std::string(key));
  if (it == arguments.end()) return fallback;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::isnan(d)) return 0;
    // 2^63 is the first double above the range; -2^63 is the minimum itself.
    if (d >= 9223372036854775808.0) return kMax;
    if (d <= -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(std::trunc(d));
  }
  return fallback;
}

fs::path normalize_path_lexically(const fs::path& path) {
  fs::path root;
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    if (part == path.root_name() || part == path.root_directory()) {
      if (parts.empty()) root /= part;
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  fs::path out = root;
  for (const auto& part : parts) out /= part;
  return out;
}

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

Error refusal(std::string text) { return fail_text(std::move(text)); }

}  // namespace

Result<fs::path> resolve_workspace_path(const fs::path& workspace_root, std::string_view requested) {
  const std::string req(requested);
  fs::path requested_path(req);
  fs::path joined = requested_path.is_absolute() ? requested_path : workspace_root / requested_path;

  fs::path normal = normalize_path_lexically(joined);
  fs::path normal_root = normalize_path_lexically(workspace_root);
  if (!path_is_within(normal_root, normal)) {
    return refusal("Refused: " + req + " resolves outside the workspace (" + normal.string() + ").");
  }

  auto cannot_resolve = [&](const std::string& error) {
    return refusal("Refused: cannot resolve " + req + " safely within the workspace: " + error);
  };
  // The system calls below stop at a NUL byte, so such a path would be
  // checked as one name and used as another.
  if (req.find('\0') != std::string::npos) return cannot_resolve(errno_text(EINVAL));

  std::error_code ec;
  fs::path canonical_root = fs::canonical(workspace_root, ec);
  if (ec) {
    return refusal("Refused: cannot establish the workspace boundary at " + workspace_root.string() + ": " +
                   ec.message());
  }

  // The deepest part that exists; a final link counts as existing even when
  // it points nowhere, so canonicalising it below fails instead of the link
  // being treated as a new file.
  fs::path existing = normal;
  std::vector<fs::path> missing;
  while (true) {
    struct stat st;
    if (::lstat(existing.c_str(), &st) == 0) break;
    int err = errno;
    if (err != ENOENT) return cannot_resolve(errno_text(err));
    fs::path name = existing.filename();
    if (name.empty() || name == "." || name == ".." || existing == existing.root_path() ||
        !existing.has_parent_path()) {
      return cannot_resolve(errno_text(ENOENT));
    }
    missing.push_back(name);
    existing = existing.parent_path();
  }

  fs::path resolved = fs::canonical(existing, ec);
  if (ec) return cannot_resolve(ec.message());
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) resolved /= *it;

  if (!path_is_within(canonical_root, resolved)) {
    return refusal("Refused: " + req + " resolves through a link outside the workspace (" +
                   resolved.string() + ").");
  }
  return resolved;
}

Result<int> open_resolved_path(const fs::path& resolved, int flags, mode_t mode, bool create_parents) {
  if (!resolved.is_absolute()) return errno_error(EINVAL, "path is not absolute: " + resolved.string());
  std::vector<std::string> names;
  for (const auto& part : resolved.relative_path()) {
    if (!part.empty()) names.push_back(part.string());
  }
  if (names.empty()) return errno_error(EISDIR);
  for (const auto& name : names) {
    if (name == "." || name == "..")
      return errno_error(EINVAL, "path is not normalised: " + resolved.string());
  }

  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno_error(errno);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    int next = ::openat(dir, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create_parents) {
      if (::mkdirat(dir, names[i].c_str(), 0777) != 0 && errno != EEXIST) {
        int err = errno;
        ::close(dir);
        return errno_error(err);
      }
      next = ::openat(dir, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    int err = errno;
    ::close(dir);
    // A link on the way shows as ENOTDIR under O_DIRECTORY|O_NOFOLLOW on
    // some kernels and ELOOP on others; both refuse the write.
    if (next < 0) return errno_error(err);
    dir = next;
  }
  int fd = ::openat(dir, names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  int err = errno;
  ::close(dir);
  if (fd < 0) return errno_error(err);
  return fd;
}

namespace {

bool is_identifier_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Result<std::string> identifier_at_position(const fs::path& workspace_root, std::string_view requested,
                                           std::uint64_t line, std::uint64_t column) {
  auto resolved = resolve_workspace_path(workspace_root, requested);
  if (!resolved) return resolved.error();
  const std::string req(requested);
  auto text = read_text_with_retry(*resolved);
  if (!text) {
    return fail_text("could not read `" + req + "` for position fallback: " + text.error().text());
  }

  // Lines as a text editor counts them: a final line feed ends the last
  // line rather than starting an empty one.
  std::string_view body = *text;
  std::string_view wanted;
  bool found = false;
  std::uint64_t number = 0;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t nl = body.find('\n', pos);
    std::string_view current =
        body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    ++number;
    if (number == line) {
      wanted = current;
      found = true;
      break;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (!found) return fail_text("line " + std::to_string(line) + " is outside `" + req + "`");

  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < wanted.size();) {
    auto cp = utf8_decode_next(wanted, i);
    chars.push_back(cp.value_or(U'\uFFFD'));
  }
  if (chars.empty()) return fail_text("position is on an empty line");

  const std::size_t last = chars.size() - 1;
  std::size_t i = column == 0 ? last : static_cast<std::size_t>(std::min<std::uint64_t>(column - 1, last));
  if (!is_identifier_char(chars[i]) && i > 0 && is_identifier_char(chars[i - 1])) --i;
  if (!is_identifier_char(chars[i])) return fail_text("position is not on an identifier");

  std::size_t start = i;
  while (start > 0 && is_identifier_char(chars[start - 1])) --start;
  std::size_t end = i + 1;
  while (end < chars.size() && is_identifier_char(chars[end])) ++end;
  std::string out;
  for (std::size_t k = start; k < end; ++k) out.push_back(static_cast<char>(chars[k]));
  return out;
}

std::string glob_to_regex_text(std::string_view glob) {
  std::string out = "^";
  for (std::size_t i = 0; i < glob.size();) {
    char c = glob[i];
    if (c == '*') {
      if (i + 1 < glob.size() && glob[i + 1] == '*') {
        out += ".*";
        i += 2;
        if (i < glob.size() && glob[i] == '/') ++i;
      } else {
        out += "[^/]*";
        ++i;
      }
      continue;
    }
    if (c == '?') {
      out += "[^/]";
      ++i;
      continue;
    }
    if (std::strchr(".+^${}()|[]\\", c) != nullptr && c != '\0') {
      out.push_back('\\');
      out.push_back(c);
      ++i;
      continue;
    }
    // Copy one whole character (multi-byte ones stay intact).
    std::size_t next = i;
    (void)utf8_decode_next(glob, next);
    out.append(glob.substr(i, next - i));
    i = next;
  }
  out += "$";
  return out;
}

Pcre2Regex glob_to_regex(std::string_view glob) {
  RegexOptions options;
  options.dollar_end_only = true;
  auto compiled = Pcre2Regex::compile(glob_to_regex_text(glob), options);
  if (compiled) return std::move(compiled).value();
  return Pcre2Regex::compile("^$", options).value_or(Pcre2Regex());
}

}  // namespace mossvane

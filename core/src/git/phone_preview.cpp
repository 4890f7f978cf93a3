#include "git/phone_preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace mossvane {
namespace {

constexpr std::size_t kReadLimit = kPreviewLimit + 1;

std::string errno_text(int err) { return std::strerror(err); }

// Reads at most kReadLimit bytes of an open descriptor that must be a
// regular file (a FIFO or device would block or never end).
Result<PreviewRead> read_open_file(int fd, const std::string& shown) {
  auto failure = [&](int err) { return fail_text("Couldn't read " + shown + ": " + errno_text(err)); };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(errno);
  if (!S_ISREG(st.st_mode)) return fail_text("Couldn't read " + shown + ": not a regular file");
  std::string bytes;
  bytes.resize(kReadLimit);
  std::size_t got = 0;
  bool at_end = false;
  while (got < kReadLimit) {
    const ssize_t n = ::read(fd, bytes.data() + got, kReadLimit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    if (n == 0) {
      at_end = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  if (!at_end) {
    // Exactly at the limit may still be the whole file.
    char probe = 0;
    ssize_t n;
    do {
      n = ::read(fd, &probe, 1);
    } while (n < 0 && errno == EINTR);
    at_end = n == 0;
  }
  PreviewRead read;
  read.binary = bytes.find('\0') != std::string::npos;
  read.complete = at_end;
  if (!read.binary) read.text = utf8_sanitize(bytes);
  return read;
}

Result<PreviewRead> read_path(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail_text("Couldn't read " + file.string() + ": " + errno_text(errno));
  return read_open_file(fd.get(), file.string());
}

// Opens root/parts... walking one component at a time with O_NOFOLLOW, so
// no symbolic link inside the workspace can lead the read elsewhere. The
// root itself is the operator's chosen folder and is opened as it is.
Result<UniqueFd> open_inside(const std::filesystem::path& root, const std::vector<std::string>& parts) {
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno_error(errno, "open workspace");
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    UniqueFd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return errno_error(errno, "open " + parts[i]);
    dir = std::move(next);
  }
  UniqueFd file(::openat(dir.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return errno_error(errno, "open " + parts.back());
  return file;
}

bool is_regular(const UniqueFd& fd) {
  struct stat st {};
  return fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

FilePreview text_preview(std::string_view path, std::string kind, std::string_view text) {
  auto cut = truncate_preview(text);
  return FilePreview{std::string(path), std::move(kind), std::move(cut.text), cut.truncated};
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// git with the query guards and literal pathspecs (a requested name such
// as "*.rs" or ":(glob)x" names exactly that file).
std::vector<std::string> preview_git_args(std::vector<std::string> args) {
  args.insert(args.begin(), "--literal-pathspecs");
  return git_query_args(std::move(args));
}

}  // namespace

TruncatedPreview truncate_preview(std::string_view text) {
  if (text.size() <= kPreviewLimit) return TruncatedPreview{std::string(text), false};
  std::size_t cut = utf8_floor_boundary(text, kPreviewLimit);
  const auto newline = text.substr(0, cut).rfind('\n');
  if (newline != std::string_view::npos) cut = newline + 1;
  std::string out(text.substr(0, cut));
  if (out.empty() || out.back() != '\n') out += '\n';
  out += kPreviewTruncatedMarker;
  return TruncatedPreview{std::move(out), true};
}

FilePreview file_preview_error(std::string_view path, std::string_view message) {
  return FilePreview{std::string(path), "error", std::string(message), false};
}

FilePreview binary_file_preview(std::string_view path) {
  return FilePreview{std::string(path), "binary", std::string(kBinaryPreviewText), false};
}

Result<PreviewRead> read_preview_file(const std::filesystem::path& file) { return read_path(file); }

std::optional<TruncatedPreview> head_file_preview(const std::filesystem::path& folder, std::string_view path,
                                                  GitRunner& runner) {
  // "HEAD:./x" is relative to the folder git runs in, which may lie below
  // the repository's top folder; "HEAD:x" would be read from the top.
  std::vector<std::string> args = {"show"};
  args.insert(args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
  args.push_back("--no-show-signature");
  args.push_back("--end-of-options");
  args.push_back("HEAD:./" + std::string(path));
  GitOutput out = run_git(preview_git_args(std::move(args)), folder, runner);
  if (out.code != 0 || out.stdout.find('\0') != std::string::npos) return std::nullopt;
  return truncate_preview(out.stdout);
}

FilePreview current_file_preview(std::string_view path, const Result<PreviewRead>& read) {
  if (!read) return file_preview_error(path, read.error().text());
  if (read->binary) return binary_file_preview(path);
  return text_preview(path, "file", read->text);
}

FilePreview current_file_preview(std::string_view path, const std::filesystem::path& file) {
  return current_file_preview(path, read_path(file));
}

FilePreview new_file_preview(std::string_view path, const Result<PreviewRead>& read) {
  if (!read) return file_preview_error(path, read.error().text());
  if (read->binary) return binary_file_preview(path);
  const std::string& content = read->text;
  std::size_t lines = std::count(content.begin(), content.end(), '\n');
  if (!content.empty() && content.back() != '\n') ++lines;

  const std::string p(path);
  std::string text = "diff --git a/" + p + " b/" + p + "\nnew file mode 100644\n--- /dev/null\n+++ b/" + p +
                     "\n@@ -0,0 +1," + std::to_string(lines) + " @@\n";
  text.reserve(text.size() + content.size() + lines);
  std::size_t pos = 0;
  while (pos < content.size()) {
    const auto end = content.find('\n', pos);
    text += '+';
    if (end == std::string::npos) {
      text.append(content, pos, std::string::npos);
      break;
    }
    text.append(content, pos, end - pos + 1);
    pos = end + 1;
  }
  return text_preview(path, "new", text);
}

FilePreview new_file_preview(std::string_view path, const std::filesystem::path& file) {
  return new_file_preview(path, read_path(file));
}

bool is_inside_work_tree(const std::filesystem::path& folder, GitRunner& runner) {
  return run_git(git_query_args({"rev-parse", "--is-inside-work-tree"}), folder, runner).code == 0;
}

bool has_binary_extension(std::string_view path) {
  static constexpr std::array<std::string_view, 30> kBinary = {
      "png", "jpg", "jpeg", "gif", "webp", "ico",   "bmp",  "pdf",  "zip",   "gz",
      "7z",  "rar", "exe",  "dll", "so",   "dylib", "wasm", "woff", "woff2", "ttf",
      "otf", "mp3", "mp4",  "wav", "webm", "mov",   "avi",  "bin",  "pdb",   "obj"};
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = lower(name.substr(dot + 1));
  return std::find(kBinary.begin(), kBinary.end(), ext) != kBinary.end();
}

FilePreview build_file_diff_preview(const std::filesystem::path& workspace_root, std::string_view requested,
                                    GitRunner& runner) {
  const std::string shown(trim_unicode(requested));
  constexpr std::string_view kOutside = "Path must stay inside the project.";
  if (shown.empty()) return file_preview_error(shown, "Empty path.");
  if (shown.find('\0') != std::string::npos) return file_preview_error(shown, "Invalid path.");
  std::string slashed = shown;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.front() == '/' || slashed.rfind("~/", 0) == 0 ||
      (slashed.size() >= 2 && is_ascii_letter(slashed[0]) && slashed[1] == ':')) {
    return file_preview_error(shown, kOutside);
  }
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= slashed.size()) {
    auto end = slashed.find('/', pos);
    if (end == std::string::npos) end = slashed.size();
    std::string part = slashed.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return file_preview_error(shown, kOutside);
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return file_preview_error(shown, "Empty path.");
  std::string relative;
  for (const auto& part : parts) {
    if (!relative.empty()) relative += '/';
    relative += part;
  }

  if (has_binary_extension(relative)) return binary_file_preview(relative);

  std::vector<std::string> diff_args = {"diff"};
  diff_args.insert(diff_args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
  diff_args.insert(diff_args.end(), {"HEAD", "--", relative});
  GitOutput diff = run_git(preview_git_args(std::move(diff_args)), workspace_root, runner);
  if (diff.code == 0) {
    if (diff.stdout.find("Binary files") != std::string::npos ||
        diff.stdout.find("GIT binary patch") != std::string::npos) {
      return binary_file_preview(relative);
    }
    if (!trim_ascii(diff.stdout).empty()) return text_preview(relative, "diff", diff.stdout);
  }

  const bool tracked =
      run_git(preview_git_args({"ls-files", "--error-unmatch", "--", relative}), workspace_root, runner)
          .code == 0;
  const std::string file_text = (workspace_root / relative).string();
  auto open_regular = [&]() -> std::optional<UniqueFd> {
    auto opened = open_inside(workspace_root, parts);
    if (!opened || !is_regular(*opened)) return std::nullopt;
    return std::move(*opened);
  };
  auto file = open_regular();

  if (tracked) {
    if (file) return current_file_preview(relative, read_open_file(file->get(), file_text));
    if (auto head = head_file_preview(workspace_root, relative, runner)) {
      return FilePreview{relative, "file", std::move(head->text), head->truncated};
    }
    return FilePreview{relative, "clean", std::string(kCleanPreviewText), false};
  }
  if (file) return new_file_preview(relative, read_open_file(file->get(), file_text));
  if (diff.code == 0 || is_inside_work_tree(workspace_root, runner)) {
    return file_preview_error(relative, "File not found in this project.");
  }
  if (auto again = open_regular()) return new_file_preview(relative, read_open_file(again->get(), file_text));
  return file_preview_error(relative, "Not a Git repository, and that file is not on disk.");
}

}  // namespace mossvane

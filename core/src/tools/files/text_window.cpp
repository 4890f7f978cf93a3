// Windowed, block-wise reading of text files.
#include "tools/files/text_window.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "tools/args.hpp"
#include "tools/files/read_cache.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// How many line breaks back from a block's end a safe cut is looked for
// before the block is grown instead.
constexpr int kCutSearchLines = 4096;

Error errno_text_error(int err) {
  return errno_error(err, std::error_code(err, std::generic_category()).message());
}

// The end of the last line of `buffer` after which a cut keeps every
// redaction intact, or npos. Cuts fall just after a '\n'.
std::size_t safe_cut(std::string_view buffer) {
  std::size_t end = buffer.size();
  if (auto open = unclosed_private_key_block(buffer)) end = *open;
  for (int examined = 0; examined < kCutSearchLines && end > 0; ++examined) {
    const std::size_t nl = buffer.rfind('\n', end - 1);
    if (nl == std::string_view::npos) return std::string_view::npos;
    const std::size_t prev = nl == 0 ? std::string_view::npos : buffer.rfind('\n', nl - 1);
    const std::size_t start = prev == std::string_view::npos ? 0 : prev + 1;
    if (!secret_may_continue_after(buffer.substr(start, nl - start))) return nl + 1;
    end = nl;
  }
  return std::string_view::npos;
}

class WindowCollector {
 public:
  WindowCollector(std::uint64_t offset, std::uint64_t limit, std::size_t byte_cap)
      : offset_(offset), limit_(limit), byte_cap_(byte_cap) {}

  // One block's text, already redacted.
  void add_block(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      std::string_view line =
          text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      add_line(line);
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
  }

  void finish(TextWindow& out) {
    out.total_lines = number_;
    out.lines = std::move(lines_);
    out.byte_capped = byte_capped_;
    out.outline = outline_.text();
  }

 private:
  void add_line(std::string_view line) {
    ++number_;
    outline_.add(number_, line);
    if (number_ < offset_ || number_ - offset_ >= limit_ || byte_capped_) return;
    if (!lines_.empty() && bytes_ + line.size() > byte_cap_) {
      byte_capped_ = true;
      return;
    }
    bytes_ += line.size() + 1;
    lines_.emplace_back(line);
  }

  std::uint64_t offset_;
  std::uint64_t limit_;
  std::size_t byte_cap_;
  std::uint64_t number_ = 0;
  std::size_t bytes_ = 0;
  bool byte_capped_ = false;
  std::vector<std::string> lines_;
  OutlineBuilder outline_;
};

}  // namespace

Result<int> open_text_file(const std::filesystem::path& path, bool no_follow) {
  int fd = -1;
  if (no_follow) {
    auto opened = open_resolved_path(path, O_RDONLY | O_NONBLOCK, 0, false);
    if (!opened) {
      const int err = opened.error().code.value();
      return errno_text_error(err);
    }
    fd = *opened;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno_text_error(errno);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return errno_text_error(err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return errno_text_error(EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail_text("not a regular file");
  }
  // Regular files never block; the flag only kept a FIFO from stalling the
  // open itself.
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result<TextWindow> read_text_window(int fd, std::uint64_t offset, std::uint64_t limit,
                                    const TextWindowOptions& options) {
  if (offset == 0) offset = 1;
  if (limit == 0) limit = 1;
  ContentHasher hasher;
  WindowCollector collector(offset, limit, options.window_byte_cap);
  std::string buffer;
  std::size_t target = options.block_bytes;
  bool eof = false;

  auto process = [&](std::string_view block) -> Status {
    if (!utf8_is_valid(block)) return fail_text(std::string(kNotUtf8));
    hasher.update(block);
    collector.add_block(redact_secrets(block));
    return {};
  };

  while (true) {
    while (!eof && buffer.size() < target) {
      const std::size_t old = buffer.size();
      buffer.resize(std::max(target, old + 65536));
      const ssize_t n = ::read(fd, buffer.data() + old, buffer.size() - old);
      if (n < 0) {
        const int err = errno;
        buffer.resize(old);
        if (err == EINTR) continue;
        return errno_text_error(err);
      }
      buffer.resize(old + static_cast<std::size_t>(n));
      if (n == 0) eof = true;
    }
    std::size_t cut = buffer.size();
    if (!eof) {
      cut = safe_cut(buffer);
      if (cut == std::string::npos) {
        if (buffer.size() < options.max_block_bytes) {
          target = buffer.size() + options.block_bytes;
          continue;
        }
        // Nothing safe within the largest block: cut at the last line
        // break all the same rather than holding the file whole.
        const std::size_t nl = buffer.rfind('\n');
        if (nl == std::string::npos) {
          return fail_text("a line is longer than " + std::to_string(options.max_block_bytes) +
                           " bytes; this file cannot be shown as text lines");
        }
        cut = nl + 1;
      }
    }
    if (auto status = process(std::string_view(buffer).substr(0, cut)); !status) return status.error();
    buffer.erase(0, cut);
    target = options.block_bytes;
    if (eof) break;
  }

  TextWindow window;
  window.content_hash = hasher.finish();
  collector.finish(window);
  return window;
}

}  // namespace mossvane

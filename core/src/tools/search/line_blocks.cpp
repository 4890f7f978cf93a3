#include "tools/search/line_blocks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mossvane {

namespace {

constexpr std::size_t kReadBytes = 1u << 20;

// The length of `text` without a trailing UTF-8 sequence that is cut short.
std::size_t without_cut_character(const std::string& text, std::size_t from) {
  std::size_t end = text.size();
  std::size_t back = 0;
  while (back < 3 && end - back > from && (static_cast<unsigned char>(text[end - back - 1]) & 0xC0) == 0x80)
    ++back;
  if (end - back == from) return end;  // only continuation bytes: not ours to repair
  const auto lead = static_cast<unsigned char>(text[end - back - 1]);
  std::size_t need = 1;
  if ((lead & 0xE0) == 0xC0) {
    need = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 4;
  }
  return back + 1 < need ? end - back - 1 : end;
}

}  // namespace

LineBlockReader::LineBlockReader(std::size_t line_limit, std::size_t block_bytes)
    : line_limit_(line_limit == 0 ? 1 : line_limit), block_bytes_(block_bytes == 0 ? 1 : block_bytes) {}

LineBlockReader::~LineBlockReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineBlockReader::open(const std::filesystem::path& path) {
  return open_fd(AT_FDCWD, path.c_str(), true);
}

bool LineBlockReader::open_listed(int dir_fd, const char* name) { return open_fd(dir_fd, name, false); }

bool LineBlockReader::open_fd(int dir_fd, const char* name, bool check_type) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  raw_end_ = 0;
  raw_at_ = 0;
  line_length_ = 0;
  skipping_ = false;
  eof_ = false;
  failed_ = false;
  read_total_ = 0;
  size_known_ = false;
  // The walk never lists links, and O_NOFOLLOW keeps a link swapped in
  // since from being followed; O_NONBLOCK keeps a FIFO from blocking open
  // or a read.
  fd_ = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  if (!check_type) return true;
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_at_open_ = static_cast<std::uint64_t>(st.st_size);
  size_known_ = true;
  return true;
}

bool LineBlockReader::take(std::string& block) {
  while (raw_at_ < raw_end_) {
    const char* begin = raw_.data() + raw_at_;
    const std::size_t left = raw_end_ - raw_at_;
    if (!skipping_ && line_length_ == 0 && line_limit_ >= kReadBytes && block.size() < block_bytes_) {
      // Lines that start and end inside one read are never longer than the
      // read, so they fit the limit: copy them in one piece, up to the line
      // that fills the block.
      const std::size_t fill = block_bytes_ - block.size();
      if (fill <= left) {
        if (const void* nl = std::memchr(begin + fill - 1, '\n', left - (fill - 1))) {
          const auto n = static_cast<std::size_t>(static_cast<const char*>(nl) - begin) + 1;
          block.append(begin, n);
          raw_at_ += n;
          return true;
        }
      }
      if (const void* last = ::memrchr(begin, '\n', left)) {
        const auto n = static_cast<std::size_t>(static_cast<const char*>(last) - begin) + 1;
        block.append(begin, n);
        raw_at_ += n;
        if (block.size() >= block_bytes_) return true;
        continue;
      }
    }
    const void* nl = std::memchr(begin, '\n', left);
    const std::size_t piece =
        nl == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(nl) - begin);
    if (skipping_) {
      raw_at_ += piece;
      if (nl == nullptr) return false;
      ++raw_at_;
      block.push_back('\n');
      skipping_ = false;
      line_length_ = 0;
    } else if (line_length_ + piece > line_limit_) {
      const std::size_t line_start = block.size() - line_length_;
      block.append(begin, line_limit_ - line_length_);
      block.resize(without_cut_character(block, line_start));
      raw_at_ += line_limit_ - line_length_;
      line_length_ = block.size() - line_start;
      skipping_ = true;
      ++cut_lines_;
      continue;
    } else {
      block.append(begin, piece);
      raw_at_ += piece;
      line_length_ += piece;
      if (nl == nullptr) return false;
      ++raw_at_;
      block.push_back('\n');
      line_length_ = 0;
    }
    if (block.size() >= block_bytes_) return true;
  }
  return false;
}

bool LineBlockReader::fill() {
  // Sized once: growing it for every read would clear a megabyte each time.
  if (raw_.size() < kReadBytes) raw_.resize(kReadBytes);
  raw_at_ = 0;
  raw_end_ = 0;
  while (raw_end_ < kReadBytes) {
    ssize_t n = 0;
    do {
      n = ::read(fd_, raw_.data() + raw_end_, kReadBytes - raw_end_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      failed_ = true;
      return false;
    }
    if (n == 0) {
      eof_ = true;
      break;
    }
    raw_end_ += static_cast<std::size_t>(n);
    read_total_ += static_cast<std::uint64_t>(n);
    // A read that reaches the size the file had when opened ends it, unless
    // the buffer is full; asking again would only confirm it.
    if (size_known_ && read_total_ >= size_at_open_) {
      if (raw_end_ < kReadBytes) eof_ = true;
      break;
    }
  }
  return true;
}

bool LineBlockReader::next(std::string& block) {
  block.clear();
  if (fd_ < 0) return false;
  for (;;) {
    if (take(block)) return true;
    if (eof_) break;
    if (!fill()) return false;
  }
  return !block.empty();
}

bool LineBlockReader::next(std::string_view& block) {
  block = {};
  if (fd_ < 0) return false;
  const bool fresh = read_total_ == 0 && !eof_ && raw_end_ == 0;
  if (fresh && (!size_known_ || size_at_open_ < kReadBytes)) {
    if (!fill()) return false;
    // Every line of a file no longer than the limit fits it, and a file no
    // longer than a block is one block: the bytes read are the block.
    if (eof_ && raw_end_ <= line_limit_ && raw_end_ <= block_bytes_) {
      block = std::string_view(raw_.data(), raw_end_);
      raw_at_ = raw_end_;
      return raw_end_ > 0;
    }
  }
  const bool got = next(block_);
  block = block_;
  return got;
}

}  // namespace mossvane

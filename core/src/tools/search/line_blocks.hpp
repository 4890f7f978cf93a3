// Reading a file as blocks of whole lines, for searches that must not hold
// a whole file: each block is a run of complete lines of about
// `kLineBlockBytes`, every line but possibly the file's last one ending in
// "\n". A line longer than the reader's line limit is cut to its first
// bytes (never inside a UTF-8 character) and the rest of it is skipped, so
// memory stays bounded whatever the file holds: one block, one read buffer
// and at most one cut line.
//
// Threads: one reader used by one thread; `open` starts the next file, so
// one reader (and its read buffer) serves a whole walk.
// Failures: `open` is false when the path is not a regular file that can be
// opened (links are never followed); a read error ends `next` early and
// sets `failed`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace mossvane {

inline constexpr std::size_t kLineBlockBytes = 8u << 20;

class LineBlockReader {
 public:
  explicit LineBlockReader(std::size_t line_limit, std::size_t block_bytes = kLineBlockBytes);
  ~LineBlockReader();
  LineBlockReader(const LineBlockReader&) = delete;
  LineBlockReader& operator=(const LineBlockReader&) = delete;

  bool open(const std::filesystem::path& path);
  // `name` opened relative to the folder open as `dir_fd` (AT_FDCWD: the
  // working folder), as `openat` does, for a name just listed as a regular
  // file: it is not looked at again before reading. Links are still never
  // followed; a folder swapped in since fails the first read, a pipe reads
  // without waiting (as empty, or as a read error once its writer pauses),
  // a socket does not open. The end of the file is the first empty read.
  bool open_listed(int dir_fd, const char* name);
  // The next block into `block` (replacing what it held); false at the end
  // of the file or after a read error.
  bool next(std::string& block);
  // The same block as a view, valid until the next `next` or `open`. A
  // file that one read takes whole and that holds no line over the limit
  // is handed out from the read buffer itself, without a copy.
  bool next(std::string_view& block);
  bool failed() const { return failed_; }
  // The file has been read to its end: the next `next` gives nothing.
  bool at_end() const { return fd_ >= 0 && eof_ && raw_at_ >= raw_end_; }
  // How many lines were cut at the line limit so far.
  std::uint64_t cut_lines() const { return cut_lines_; }

 private:
  // Moves bytes of `raw_` from `raw_at_` into `block`; true when the block
  // is full and ends at a line break.
  bool take(std::string& block);
  // Reads into `raw_` until it is full or the file ends; false on a read
  // error.
  bool fill();
  bool open_fd(int dir_fd, const char* name, bool check_type);

  std::size_t line_limit_;
  std::size_t block_bytes_;
  int fd_ = -1;
  std::string raw_;  // the read buffer; bytes up to `raw_end_` are read
  std::string block_;  // the block handed out as a view when it is not `raw_`
  std::size_t raw_end_ = 0;
  std::size_t raw_at_ = 0;
  std::size_t line_length_ = 0;  // bytes of the open line already in the block
  bool skipping_ = false;        // inside the cut-off rest of a long line
  bool eof_ = false;
  bool failed_ = false;
  std::uint64_t cut_lines_ = 0;
  std::uint64_t size_at_open_ = 0;
  bool size_known_ = false;
  std::uint64_t read_total_ = 0;
};

}  // namespace mossvane

// Output capture and shaping for shell commands: the bounded capture of a
// foreground command's stream (first and last 25,000 bytes), the capped
// output text of a background job (200,000 bytes), incremental UTF-8
// decoding of pipe pieces (a character split between two reads stays
// whole), `last_lines`, and the digest of a failed build log.
//
// Threads: `PipeCapture` and `Utf8StreamDecoder` belong to one reader;
// `JobOutput` is shared by a job's reader and the job table's users and
// locks itself. The text shapers are pure. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace mossvane {

inline constexpr std::size_t kPipeReadSize = 8192;
inline constexpr std::size_t kCaptureHeadBytes = 25'000;
inline constexpr std::size_t kCaptureTailBytes = 25'000;
inline constexpr std::size_t kCaptureWholeLimit = 50'000;
inline constexpr std::size_t kJobOutputCap = 200'000;
inline constexpr std::string_view kOutputCappedMarker = "\n[output capped]";

// Turns pieces of a byte stream into UTF-8 text, holding back an unfinished
// character at the end of a piece until the next piece completes it.
// Ill-formed sequences become U+FFFD.
class Utf8StreamDecoder {
 public:
  std::string feed(std::string_view bytes);
  // Whatever is held back, as replacement characters (end of stream).
  std::string finish();

 private:
  std::string pending_;
};

// Keeps the first 25,000 and the last 25,000 bytes of one stream.
class PipeCapture {
 public:
  void add(std::string_view piece);
  std::uint64_t total() const { return total_; }
  // The whole text when at most 50,000 bytes arrived; otherwise head, the
  // truncation line and tail. A character cut by the head or tail boundary
  // is left out of both (and counted as omitted), never mangled.
  std::string text() const;

 private:
  std::string head_;
  std::string tail_;  // ring: `tail_start_` is the oldest byte once full
  std::size_t tail_start_ = 0;
  std::uint64_t total_ = 0;
};

// The shared output text of one background job. Both streams append to it
// piece by piece, so their lines interleave in arrival order.
class JobOutput {
 public:
  // Appends what fits under the cap (decoded with the stream's decoder);
  // once the cap is reached the marker is added once and later pieces are
  // dropped.
  void append(Utf8StreamDecoder& decoder, std::string_view piece);
  // Flushes a stream's held-back bytes at its end.
  void finish_stream(Utf8StreamDecoder& decoder);

  std::size_t size() const;
  // Bytes from `offset` (moved forward to a character boundary) to the end.
  std::string from(std::size_t offset) const;
  // Everything from the `shown` mark on, and moves the mark to the end.
  std::string take_unseen();
  // The last `max_bytes` (cut moved forward to a character boundary).
  std::string tail_bytes(std::size_t max_bytes) const;
  // Increases with every append (cheap change detection for listings).
  std::uint64_t generation() const;

 private:
  mutable std::mutex mu_;
  std::string text_;
  std::size_t shown_ = 0;
  bool capped_ = false;
  std::uint64_t generation_ = 0;
};

// The last `n` lines joined by line feeds (all when there are fewer). Lines:
// cut at LF, a CR before the LF dropped, no empty line after a final LF.
std::string last_lines(std::string_view text, std::size_t n);

// After its leading white space the line begins with "error" and contains
// neither "could not compile" nor "aborting due to".
bool is_compiler_error_line(std::string_view line);

// A failed verification log shortened to its compiler errors, or to its head
// and tail.
std::string digest_failure_output(std::string_view text);

}  // namespace mossvane

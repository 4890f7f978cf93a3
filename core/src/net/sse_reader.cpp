/*
 * Finds line ends, interprets field lines and ends the stream, either normally or past a limit.
 * The feed template cuts the body into lines and passes the non-empty ones on to process_field,
 * whose results collect in members until an empty line completes the event. Once failure_ is set,
 * feed and finish return at once.
 */
#include "net/sse_reader.hpp"

#include <cstring>

#include <fmt/format.h>

namespace mossvane {

std::size_t SseReader::find_line_end(std::string_view text, std::size_t from) {
  const char* begin = text.data() + from;
  const std::size_t len = text.size() - from;
  // Model streams are mostly long data lines; memchr for both terminators
  // keeps the scan at memory speed.
  const void* lf = std::memchr(begin, '\n', len);
  const std::size_t lf_at =
      lf == nullptr ? len : static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
  // Searching only up to the LF makes the earlier terminator win: "a\r\nb" from 0 gives 1, and
  // feed then skips the LF.
  const void* cr = std::memchr(begin, '\r', lf_at);
  if (cr != nullptr) return from + static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
  if (lf != nullptr) return from + lf_at;
  return std::string_view::npos;
}

void SseReader::process_field(std::string_view line) {
  if (line.front() == ':') return;  // comment
  std::string_view field = line;
  std::string_view value;
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    // The extra one is the line feed appended below.
    if (data_.size() + value.size() + 1 > kSseEventLimit) {
      failure_ = fmt::format("a stream event was larger than {} bytes", kSseEventLimit);
      release();
      return;
    }
    data_.append(value);
    data_.push_back('\n');
    has_data_ = true;
  } else if (field == "event") {
    event_type_.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_event_id_.assign(value);
  } else if (field == "retry") {
    if (value.empty()) return;
    std::uint64_t ms = 0;
    for (const char ch : value) {
      if (ch < '0' || ch > '9') return;
      // Tested before multiplying so the sum cannot wrap; an oversized or non-numeric value leaves
      // the earlier time in place.
      if (ms > (UINT64_MAX - 9) / 10) return;
      ms = ms * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    retry_ms_ = ms;
  }
}

void SseReader::fail_line() {
  failure_ = fmt::format("a stream line was longer than {} bytes", kSseLineLimit);
  release();
}

void SseReader::release() {
  // Swapping with an empty string gives the memory back, which clear() would keep.
  std::string().swap(line_);
  std::string().swap(data_);
  event_type_.clear();
  has_data_ = false;
}

void SseReader::finish() {
  if (failure_) return;
  if (!line_.empty()) {
    std::string last = std::move(line_);
    line_.clear();
    auto ignore = [](SseEvent&&) {};
    // The last line may still set the id or the retry time, which outlive the dropped event.
    process_line(std::string_view(last), ignore);
  }
  data_.clear();
  event_type_.clear();
  has_data_ = false;
  skip_lf_ = false;
}

}  // namespace mossvane

// Server-sent events: an incremental reader of a "text/event-stream" body.
// Feed it the body in whatever pieces the network delivers; it gives every
// complete event with its type ("message" when the event named none) and
// its data (the "data" lines joined with line feeds). Lines may end with CR,
// LF or CRLF (a CRLF split between two pieces counts once), comment lines
// (starting with ':') are skipped, one leading byte-order mark is dropped,
// and an event is complete at the empty line that follows it. Events with
// no data line are not dispatched. An event still open when the body ends is
// dropped, as browsers do.
//
// A line longer than `kSseLineLimit` or an event whose data grows past
// `kSseEventLimit` puts the reader in a failed state: it keeps nothing more
// of the stream and `failure()` names the limit, so a hostile or broken
// server cannot make the reader hold an unbounded body in memory.
//
// Threads: one reader per stream, used by one thread at a time.
// Failures: none is thrown; past a limit `failure()` is set and every later
// byte is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

// Well above the largest event a model stream sends (a Responses stream
// repeats a whole multi-megabyte tool call in one "output_item.done" line),
// far below what would strain the process.
inline constexpr std::size_t kSseLineLimit = 16u << 20;
inline constexpr std::size_t kSseEventLimit = 16u << 20;

struct SseEvent {
  std::string event;  // "message" when the stream named no type
  std::string data;
  std::string id;  // the last event id seen so far (it persists across events)

  bool operator==(const SseEvent&) const = default;
};

class SseReader {
 public:
  // Feeds the next piece of the body; calls `on_event(SseEvent&&)` for each
  // event it completes, in order.
  template <class OnEvent>
  void feed(std::string_view chunk, OnEvent&& on_event) {
    if (failure_) return;
    std::size_t pos = 0;
    if (skip_lf_ && !chunk.empty()) {
      skip_lf_ = false;
      if (chunk[0] == '\n') pos = 1;
    }
    while (pos < chunk.size()) {
      const std::size_t end = find_line_end(chunk, pos);
      const std::size_t piece = (end == std::string_view::npos ? chunk.size() : end) - pos;
      if (line_.size() + piece > kSseLineLimit) {
        fail_line();
        return;
      }
      if (end == std::string_view::npos) {
        line_.append(chunk.data() + pos, chunk.size() - pos);
        return;
      }
      if (line_.empty()) {
        process_line(chunk.substr(pos, end - pos), on_event);
      } else {
        line_.append(chunk.data() + pos, end - pos);
        process_line(std::string_view(line_), on_event);
        line_.clear();
      }
      if (failure_) return;
      pos = end + 1;
      if (chunk[end] == '\r') {
        if (pos < chunk.size()) {
          if (chunk[pos] == '\n') ++pos;
        } else {
          skip_lf_ = true;
        }
      }
    }
  }

  // Convenience: the events completed by this piece.
  std::vector<SseEvent> feed(std::string_view chunk) {
    std::vector<SseEvent> out;
    feed(chunk, [&](SseEvent&& e) { out.push_back(std::move(e)); });
    return out;
  }

  // The end of the body: an unterminated last line is read as a line, and
  // an event it leaves open is dropped.
  void finish();

  // The reconnection time the stream asked for ("retry" field), if any.
  std::optional<std::uint64_t> retry_ms() const { return retry_ms_; }
  const std::string& last_event_id() const { return last_event_id_; }

  // Set once a line or an event went past its limit: what was exceeded.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  void fail_line();
  void release();

  static std::size_t find_line_end(std::string_view text, std::size_t from);

  template <class OnEvent>
  void process_line(std::string_view line, OnEvent& on_event) {
    if (first_line_) {
      first_line_ = false;
      if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    }
    if (line.empty()) {
      if (has_data_) {
        if (!data_.empty() && data_.back() == '\n') data_.pop_back();
        SseEvent event{event_type_.empty() ? std::string("message") : std::move(event_type_),
                       std::move(data_), last_event_id_};
        data_.clear();
        event_type_.clear();
        has_data_ = false;
        on_event(std::move(event));
      } else {
        data_.clear();
        event_type_.clear();
      }
      return;
    }
    process_field(line);
  }

  void process_field(std::string_view line);

  std::string line_;        // the unfinished line carried between pieces
  std::string data_;        // the data lines of the open event, each + '\n'
  std::string event_type_;  // the open event's type
  std::string last_event_id_;
  std::optional<std::uint64_t> retry_ms_;
  std::optional<std::string> failure_;
  bool has_data_ = false;
  bool skip_lf_ = false;  // the last piece ended in CR: a leading LF belongs to it
  bool first_line_ = true;
};

}  // namespace mossvane

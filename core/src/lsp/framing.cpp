/*
 * Writes JSON messages as length-prefixed frames and cuts a byte stream back into messages. On the
 * reading side FdReader buffers the descriptor; read_lsp_stream takes header lines from it until a
 * blank one, then exactly the announced number of body bytes, and passes the parsed value to a
 * callback. Both steps draw on the same buffer, so bytes read past a header or body are kept for
 * the next step. read_lsp_messages runs this loop on a thread, turns its results into worker
 * commands and closes the descriptor.
 */
#include "lsp/framing.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/thread_name.hpp"
#include "base/utf8.hpp"

namespace mossvane::lsp {

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno, "write to language server");
    }
    // A pipe may take only part of the bytes, so just the written part is dropped and the loop
    // sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

// A buffered reader over a descriptor that it does not own.
class FdReader {
 public:
  FdReader(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

  enum class Got { Ok, End, Error, TooLong, Stopped };

  // One line through its "\n" (the "\n" included), at most `limit` bytes.
  Got read_line(std::string& line, std::size_t limit) {
    line.clear();
    for (;;) {
      for (std::size_t i = pos_; i < len_; ++i) {
        if (buf_[i] == '\n') {
          line.append(buf_ + pos_, i + 1 - pos_);
          pos_ = i + 1;
          // The size includes the newline, so a line of exactly `limit` bytes still passes.
          return line.size() > limit ? Got::TooLong : Got::Ok;
        }
      }
      // The unread tail has to be saved before fill() overwrites the buffer. As the limit is
      // checked after each append, a line never holds more than the limit plus one buffer.
      line.append(buf_ + pos_, len_ - pos_);
      pos_ = len_ = 0;
      if (line.size() > limit) return Got::TooLong;
      const Got g = fill();
      // A last line without a newline is still delivered; End is reported once nothing is left.
      if (g == Got::End) return line.empty() ? Got::End : Got::Ok;
      if (g != Got::Ok) return g;
    }
  }

  Got read_exact(std::string& out, std::size_t count) {
    out.clear();
    // Reserves the full count at once, so the caller must bound it first.
    out.reserve(count);
    while (out.size() < count) {
      if (pos_ == len_) {
        const Got g = fill();
        if (g != Got::Ok) return g == Got::End ? Got::End : g;
      }
      // Taking no more than is missing leaves the start of the next frame in the buffer.
      const std::size_t take = std::min(count - out.size(), len_ - pos_);
      out.append(buf_ + pos_, take);
      pos_ += take;
    }
    return Got::Ok;
  }

 private:
  Got fill() {
    for (;;) {
      if (stop_fd_ >= 0) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return Got::Error;
        }
        // Checked before the data, so a stop wins even when both descriptors are ready. Bytes
        // already buffered are still consumed first, because fill() runs only when the buffer is
        // empty.
        if (fds[1].revents != 0) return Got::Stopped;
      }
      const ssize_t n = ::read(fd_, buf_, sizeof buf_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Got::Error;
      }
      if (n == 0) return Got::End;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
      return Got::Ok;
    }
  }

  int fd_;
  int stop_fd_;
  char buf_[kLspReadBufferSize];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// The announced length: an unsigned decimal number with an optional "+";
// anything else, or a value too large for the machine word, gives 0.
std::size_t parse_length(std::string_view text) {
  // from_chars accepts no plus sign, so one is removed here; "+12" gives 12 and "++12" gives 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

std::string frame_lsp_message(const Json& message) {
  const std::string body = dump_json(message);
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  frame += body;
  return frame;
}

// Header and body go out in separate writes without a lock, so two threads writing to one
// descriptor could mix their frames.
Status write_lsp_message(int fd, const Json& message) {
  const std::string body = dump_json(message);
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  if (auto st = write_all(fd, header); !st) return st;
  return write_all(fd, body);
}

// Counts open brackets outside strings without parsing. With a limit of 2, "[[[" exceeds it at the
// third bracket, while brackets inside a quoted string count for nothing. Mismatched brackets are
// left to the parser.
bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

LspReadEnd read_lsp_stream(int fd, const std::function<bool(Json)>& on_message, int stop_fd) {
  FdReader reader(fd, stop_fd);
  std::string line;
  std::string body;
  // Carries over from one header line to the next until a body has been read; 0 means no usable
  // length.
  std::size_t content_length = 0;
  static constexpr std::string_view kLengthHeader = "Content-Length:";
  for (;;) {
    switch (reader.read_line(line, kLspMaxHeaderLine)) {
      case FdReader::Got::Ok:
        break;
      case FdReader::Got::End:
        return LspReadEnd::EndOfStream;
      case FdReader::Got::Error:
        return LspReadEnd::ReadError;
      case FdReader::Got::TooLong:
        return LspReadEnd::HeaderTooLong;
      case FdReader::Got::Stopped:
        return LspReadEnd::Stopped;
    }
    if (!utf8_is_valid(line)) return LspReadEnd::InvalidHeader;
    const std::string_view trimmed = trim_unicode_end(line);
    if (trimmed.empty()) {
      // Without a usable length the blank line is skipped, and whatever follows is read as header
      // lines again.
      if (content_length == 0) continue;
      // Must come before read_exact, which reserves memory for the whole announced length.
      if (content_length > kLspMaxBody) return LspReadEnd::BodyTooLarge;
      switch (reader.read_exact(body, content_length)) {
        case FdReader::Got::Ok:
          break;
        case FdReader::Got::End:
          return LspReadEnd::EndOfStream;
        case FdReader::Got::Stopped:
          return LspReadEnd::Stopped;
        default:
          return LspReadEnd::ReadError;
      }
      // Reset before the body is judged, so that a dropped body leaves no old length behind for
      // the next blank line.
      content_length = 0;
      if (json_nesting_exceeds(body, kLspMaxNesting)) continue;
      Result<Json> value = parse_json(body, kLspMaxNesting);
      if (!value) continue;
      if (!on_message(std::move(value).value())) return LspReadEnd::ReceiverGone;
      continue;
    }
    // The match is case-sensitive and other headers are ignored. A repeated length replaces the
    // earlier one, even when it parses to 0.
    if (trimmed.size() >= kLengthHeader.size() && trimmed.substr(0, kLengthHeader.size()) == kLengthHeader) {
      content_length = parse_length(trim_unicode(trimmed.substr(kLengthHeader.size())));
    }
  }
}

void read_lsp_messages(int fd, std::string pool_key, std::uint64_t restart_count, std::string thread_suffix,
                       Sender<LspCommand> sender, int stop_fd) {
  set_current_thread_name("lsp-read-" + thread_suffix);
  // Stays in place if the loop throws, so that case also ends in a ServerExited.
  LspReadEnd end = LspReadEnd::ReadError;
  try {
    end = read_lsp_stream(
        fd,
        [&](Json message) {
          return sender.send(
              LspCommand{LspCommand::ServerMessage{pool_key, std::move(message), restart_count}});
        },
        stop_fd);
  } catch (...) {
    // Out of memory while holding a body: the server counts as gone.
  }
  ::close(fd);
  if (end != LspReadEnd::ReceiverGone && end != LspReadEnd::Stopped)
    sender.send(LspCommand{LspCommand::ServerExited{pool_key, restart_count}});
}

}  // namespace mossvane::lsp

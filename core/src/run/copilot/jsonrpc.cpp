/*
 * Carries requests and answers over two descriptors. One reader thread polls the input, has it cut
 * into bodies, and files each parsed message either under the pending request with its id or in
 * the incoming queue; callers sleep on one condition variable and look at both under `mutex_`.
 * Writers hold `write_mutex_` for a whole frame and take `mutex_` briefly inside it, so code
 * holding `mutex_` must not write or call `fail`. Stream faults meet in `fail`, which keeps the
 * first text, hands it to the unanswered requests and wakes the sleepers.
 */
#include "run/copilot/jsonrpc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "base/ascii.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The blank line that separates the headers of a message from its body.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// The longest sleep in `wait_response` between two looks at the cancel flag; setting that flag
// notifies nobody.
constexpr milliseconds kWaitTick{50};

// Strips spaces and tabs only. The result is a view into the caller's text, so it lives no longer
// than that text.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The body length a header block announces, or the fault.
Result<std::size_t> parse_header_block(std::string_view block, std::size_t max_body) {
  // Unset means no such header yet, which differs from a length of 0, a legal empty body.
  std::optional<std::size_t> length;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    // The block was cut before its blank line, so the last header has no "\r\n" after it; the rest
    // then becomes empty and the loop ends.
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return fail_text("the agent sent a malformed message header");
    }
    // Other headers are skipped, but only after they passed the colon check above.
    if (!ascii_iequal(trim_blanks(line.substr(0, colon)), "content-length")) continue;
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    // Nineteen digits hold at most 9,999,999,999,999,999,999, which is below 2^64, so the sum
    // below cannot overflow a 64-bit size. A sign or an inner blank fails the digit check.
    if (value.empty() || value.size() > 19 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return fail_text(fmt::format("the agent sent an invalid Content-Length \"{}\"", value.substr(0, 40)));
    }
    std::size_t parsed = 0;
    for (char c : value) parsed = parsed * 10 + static_cast<std::size_t>(c - '0');
    // A repeat with the same value is accepted; with different values the end of the body would be
    // ambiguous.
    if (length && *length != parsed) return fail_text("the agent sent two different Content-Length headers");
    length = parsed;
  }
  if (!length) return fail_text("the agent sent a message without a Content-Length header");
  // Refused on the header alone, before the decoder starts to gather the body in memory. A length
  // equal to the cap passes.
  if (*length > max_body) {
    return fail_text(
        fmt::format("the agent sent a message of {} bytes, more than the {} allowed", *length, max_body));
  }
  return *length;
}

// Prefers a non-empty "message", then an integer "code", then a fixed text, so the caller gets a
// usable line for any shape of error. {"code": -1} alone gives "the agent answered with error -1".
std::string error_text_of(const Json& error) {
  if (error.is_object()) {
    const auto message = error.find("message");
    if (message != error.end() && message->is_string() && !message->get_ref<const std::string&>().empty()) {
      return message->get<std::string>();
    }
    const auto code = error.find("code");
    if (code != error.end() && code->is_number_integer()) {
      return fmt::format("the agent answered with error {}", code->get<std::int64_t>());
    }
  }
  return "the agent answered with an error";
}

}  // namespace

// The length counts bytes, not characters: an "é" in UTF-8 adds two.
std::string encode_jsonrpc_frame(std::string_view body) {
  std::string frame = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  frame.append(body);
  return frame;
}

// ---- FrameDecoder ---------------------------------------------------------------

Status FrameDecoder::feed(std::string_view bytes, std::vector<std::string>& out) {
  // After a framing fault there is no telling where the next message starts, so later bytes are
  // dropped and the same error is returned again.
  if (failed_) return *failed_;
  buffer_.append(bytes);
  for (;;) {
    // An unset `body_length_` means a header is being read, a set one that its body is awaited.
    // The loop goes on until the buffer runs short, since one chunk may end one message and hold
    // several more.
    if (!body_length_) {
      const std::size_t end = buffer_.find(kHeaderEnd);
      // Without a blank line the whole buffer counts as header, so a peer that sends no header end
      // is stopped at the limit instead of filling memory.
      const std::size_t header_size = end == std::string::npos ? buffer_.size() : end;
      if (header_size > kJsonRpcMaxHeaderBytes) {
        failed_ = fail_text(
            fmt::format("the agent sent a message header longer than {} bytes", kJsonRpcMaxHeaderBytes));
        return *failed_;
      }
      if (end == std::string::npos) return {};
      // The block is a view into `buffer_`, so it must be parsed before the erase below.
      Result<std::size_t> length = parse_header_block(std::string_view(buffer_).substr(0, end), max_body_);
      if (!length) {
        failed_ = length.error();
        return *failed_;
      }
      body_length_ = *length;
      buffer_.erase(0, end + kHeaderEnd.size());
    }
    // A length of 0 passes at once and yields an empty body without further input.
    if (buffer_.size() < *body_length_) return {};
    out.push_back(buffer_.substr(0, *body_length_));
    buffer_.erase(0, *body_length_);
    body_length_.reset();
  }
}

// ---- JsonRpcConnection ------------------------------------------------------------

JsonRpcConnection::JsonRpcConnection(int read_fd, int write_fd, JsonRpcOptions options)
    : read_fd_(read_fd), write_fd_(write_fd), options_(options) {
  // Non-blocking, so that a full pipe makes a write return EAGAIN and `write_message` can keep its
  // deadline and see the stop flag.
  if (write_fd_ >= 0) {
    const int flags = ::fcntl(write_fd_, F_GETFL);
    if (flags >= 0) ::fcntl(write_fd_, F_SETFL, flags | O_NONBLOCK);
  }
  // Started in the constructor's body, when the mutexes, queue and flags that the loop uses have
  // been built.
  reader_ = std::thread([this] { reader_loop(); });
}

// The reader uses this object's members, and destroying a joinable std::thread ends the process,
// so it is joined here.
JsonRpcConnection::~JsonRpcConnection() { shutdown(); }

// The reader sees the flag within about one `reader_tick`. `fail` comes after the join, so a fault
// the reader met first keeps its text. A later call finds nothing to join and a failure already
// set.
void JsonRpcConnection::shutdown() {
  stop_.store(true);
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  fail("the connection to the agent was closed");
}

// The first failure wins. Answers that already arrived stay: with request 1 answered and request 2
// outstanding, only request 2 gets this text.
void JsonRpcConnection::fail(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
    failure_ = text;
    for (auto& [id, pending] : pending_) {
      if (!pending.answer) pending.answer = Result<Json>(fail_text(text));
    }
  }
  cv_.notify_all();
}

// An exception leaving a thread's function would end the process, so the handlers below turn it
// into a connection failure.
void JsonRpcConnection::reader_loop() {
  try {
    FrameDecoder decoder(options_.max_body_bytes);
    std::vector<char> chunk(64 * 1024);
    std::vector<std::string> bodies;
    while (!stop_.load()) {
      // Polls with a time limit because a blocking read would not notice `stop_` while the agent
      // is silent.
      pollfd fd{read_fd_, POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(options_.reader_tick.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        fail(fmt::format("waiting for the agent failed: {}", std::strerror(errno)));
        return;
      }
      if (ready == 0) continue;
      const ssize_t n = ::read(read_fd_, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        fail(fmt::format("reading from the agent failed: {}", std::strerror(errno)));
        return;
      }
      if (n == 0) {
        // Set before `fail`, so a caller woken by the failure already finds `peer_closed` true.
        peer_closed_.store(true);
        fail(decoder.mid_message() ? "the agent closed its output in the middle of a message"
                                   : "the agent closed the connection");
        return;
      }
      bodies.clear();
      Status fed = decoder.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)), bodies);
      // Bodies completed before a framing fault are delivered first; `fed` is looked at
      // afterwards. Once the connection has failed, the remaining bodies are dropped.
      for (const std::string& body : bodies) {
        dispatch(body);
        if (closed()) return;
      }
      if (!fed) {
        fail(fed.error().text());
        return;
      }
    }
  } catch (const std::exception& e) {
    fail(fmt::format("the agent connection failed: {}", e.what()));
  } catch (...) {
    fail("the agent connection failed");
  }
}

void JsonRpcConnection::dispatch(std::string_view body) {
  Result<Json> parsed = parse_json(body);
  if (!parsed) {
    fail(fmt::format("the agent sent a message that is not JSON ({})", parsed.error().text()));
    return;
  }
  Json& message = *parsed;
  if (!message.is_object()) {
    fail("the agent sent a message that is not a JSON object");
    return;
  }
  // "method" is looked at before "id": a request from the peer carries an id too and must not be
  // taken for an answer to one of ours.
  const auto method = message.find("method");
  if (method != message.end()) {
    if (!method->is_string()) {
      fail("the agent sent a message whose method is not a text");
      return;
    }
    JsonRpcIncoming incoming;
    incoming.method = method->get<std::string>();
    if (const auto params = message.find("params"); params != message.end()) incoming.params = *params;
    // A null id counts as absent, which makes the message a notification. The id is kept as JSON
    // so that the reply can repeat it in its own type, text or number.
    if (const auto id = message.find("id"); id != message.end() && !id->is_null()) incoming.id = *id;
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(incoming));
    }
    cv_.notify_all();
    return;
  }
  const auto id = message.find("id");
  // Our ids come from an unsigned counter, so a text or negative id cannot belong to any request;
  // it closes the connection.
  if (id == message.end() || !id->is_number_unsigned()) {
    fail("the agent sent a message that is neither a request nor a response");
    return;
  }
  Result<Json> answer = Json();
  // An "error" of null is passed over, so a peer that sends both keys with a null error still
  // delivers its result.
  if (const auto error = message.find("error"); error != message.end() && !error->is_null()) {
    answer = fail_text(error_text_of(*error));
  } else if (const auto result = message.find("result"); result != message.end()) {
    answer = *result;
  } else {
    fail("the agent sent a response without a result or an error");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(id->get<std::uint64_t>());
    if (it == pending_.end() || it->second.answer) return;  // abandoned, or a repeat
    it->second.answer = std::move(answer);
  }
  cv_.notify_all();
}

Status JsonRpcConnection::write_message(const Json& message) {
  const std::string frame = encode_jsonrpc_frame(dump_json(message));
  // Held for the whole frame, as two frames mixed together would break the peer's framing.
  std::lock_guard write_lock(write_mutex_);
  // Looked at after taking the lock, because the writer before this one may have failed while we
  // waited.
  if (std::optional<std::string> why = failure()) {
    return fail_text("the connection to the agent is closed: " + *why);
  }
  // One deadline for the whole frame, not renewed by progress; it is checked when the pipe takes
  // no more bytes.
  const auto deadline = Clock::now() + options_.write_timeout;
  std::size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = ::write(write_fd_, frame.data() + done, frame.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      const std::string text = fmt::format("writing to the agent failed: {}", std::strerror(errno));
      fail(text);
      return fail_text(text);
    }
    if (stop_.load() || closed()) return fail_text("the connection to the agent is closed");
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      // Half a frame went out: the stream cannot be used any more.
      const std::string text = "the agent stopped reading its input";
      fail(text);
      return fail_text(text);
    }
    // Sleeps at most 100 ms at a time, so a shutdown or a reader's failure is noticed long before
    // the deadline.
    pollfd fd{write_fd_, POLLOUT, 0};
    ::poll(&fd, 1, static_cast<int>(std::min(left, milliseconds(100)).count()));
  }
  return {};
}

Result<std::uint64_t> JsonRpcConnection::start_request(std::string_view method, Json params) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return fail_text("the connection to the agent is closed: " + *failure_);
    id = next_id_++;
    // Entered before the frame is written: the answer may arrive before the write returns, and
    // `dispatch` drops answers whose id is not here.
    pending_[id] = Pending{std::string(method), std::nullopt};
  }
  Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // Null parameters leave the "params" key out altogether.
  if (!params.is_null()) message["params"] = std::move(params);
  if (Status sent = write_message(message); !sent) {
    abandon(id);
    return sent.error();
  }
  return id;
}

// Does not block. None means still outstanding, while an id that is unknown or already collected
// gives an error.
std::optional<Result<Json>> JsonRpcConnection::take_response(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = pending_.find(id);
  if (it == pending_.end()) return Result<Json>(fail_text("no such request"));
  if (!it->second.answer) return std::nullopt;
  Result<Json> answer = std::move(*it->second.answer);
  pending_.erase(it);
  return answer;
}

Result<Json> JsonRpcConnection::wait_response(std::uint64_t id, milliseconds timeout,
                                              const std::atomic<bool>* cancel) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Looked up anew each round, since the lock is released while sleeping and another thread may
    // have removed the entry.
    const auto it = pending_.find(id);
    if (it == pending_.end()) return fail_text("no such request");
    // The answer comes before cancel and deadline, so one that has arrived is returned even with
    // the flag set or a timeout of 0.
    if (it->second.answer) {
      Result<Json> answer = std::move(*it->second.answer);
      pending_.erase(it);
      return answer;
    }
    if (cancel != nullptr && cancel->load()) {
      pending_.erase(it);
      return fail_text("cancelled");
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      const std::string method = it->second.method;
      // Forgotten here, so a late answer is dropped by `dispatch`.
      pending_.erase(it);
      return fail_text(fmt::format("the agent did not answer \"{}\" within {} s", method,
                                   std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    }
    cv_.wait_for(lock, std::min<Clock::duration>(deadline - now, kWaitTick));
  }
}

// The cancel flag is first read in the wait, so the request goes out even when the flag is already
// set.
Result<Json> JsonRpcConnection::call(std::string_view method, Json params, milliseconds timeout,
                                     const std::atomic<bool>* cancel) {
  Result<std::uint64_t> id = start_request(method, std::move(params));
  if (!id) return id.error();
  return wait_response(*id, timeout, cancel);
}

// An unknown id is ignored. A thread still waiting for this id gets "no such request" at its next
// look.
void JsonRpcConnection::abandon(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  pending_.erase(id);
}

Status JsonRpcConnection::respond(const Json& id, Json result) {
  return write_message(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

Status JsonRpcConnection::respond_error(const Json& id, int code, std::string_view message) {
  return write_message(
      Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", code}, {"message", message}}}});
}

IncomingPoll JsonRpcConnection::next_incoming(milliseconds wait) {
  std::unique_lock lock(mutex_);
  // A wait of 0 only looks. The queue is tested before the failure below, so messages received
  // before the end are still handed out.
  cv_.wait_for(lock, wait, [this] { return !incoming_.empty() || failure_.has_value(); });
  IncomingPoll poll;
  if (!incoming_.empty()) {
    poll.status = IncomingStatus::Message;
    poll.message = std::move(incoming_.front());
    incoming_.pop_front();
  } else {
    poll.status = failure_ ? IncomingStatus::Closed : IncomingStatus::Empty;
  }
  return poll;
}

// An answer counts until it is collected, so a loop around this call must take or abandon answered
// requests, or it will spin.
void JsonRpcConnection::wait_for_activity(milliseconds wait) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, wait, [this] {
    if (!incoming_.empty() || failure_) return true;
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const auto& p) { return p.second.answer.has_value(); });
  });
}

// Returns a copy made under `mutex_`, which is not recursive: a caller already holding it must
// read `failure_` directly.
std::optional<std::string> JsonRpcConnection::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace mossvane

// The model request of one turn: sending with its header deadline and
// retries, reading the streamed reply with its stall rules, and sorting the
// finished reply into the tool step, the finish protocol or a retry.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/channel.hpp"
#include "base/utf8.hpp"
#include "net/sse_reader.hpp"
#include "providers/provider_anthropic.hpp"
#include "providers/provider_responses.hpp"
#include "providers/request_helpers.hpp"
#include "run/compaction.hpp"
#include "run/run_loop_internal.hpp"

namespace mossvane::run_loop_detail {

namespace am = api_message;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

struct HttpItem {
  enum class Kind { Head, Chunk, End, Error };
  Kind kind = Kind::End;
  HttpResponseHead head;
  std::string data;  // a body piece, or the error text
  // The failure is worth another attempt, by its text or by its kind (the
  // client's texts say "Couldn't connect" where the kind says refused).
  bool transient = false;
};

constexpr std::string_view kClosedBeforeHeaders = "connection closed before the response headers arrived";

std::int64_t ms_since(Clock::time_point t) { return duration_cast<milliseconds>(Clock::now() - t).count(); }

remote_event::Usage usage_event(const StreamUsage& u) {
  remote_event::Usage e;
  e.prompt_tokens = u.input_tokens;
  e.completion_tokens = u.output_tokens;
  e.total_tokens = u.total_tokens;
  e.reasoning_tokens = u.reasoning_tokens;
  e.cache_read_tokens = u.cache_read_tokens;
  e.cache_creation_tokens = u.cache_write_tokens;
  return e;
}

bool is_retryable_status(int status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504 ||
         (status >= 520 && status <= 524);
}

bool power_of_two(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The format's own sign that the reply is complete; a body that ends without
// it was cut off, however cleanly the connection closed. The typed formats
// close with an event of their own ("response.completed" and its failed or
// incomplete forms, "message_stop"); the Chat Completions formats with a
// finish reason (or "[DONE]", which the caller handles).
bool ends_reply(const ModelProvider& provider, const std::optional<StreamEvent>& parsed, bool terminal) {
  const bool typed = dynamic_cast<const ResponsesProvider*>(&provider) != nullptr ||
                     dynamic_cast<const AnthropicProvider*>(&provider) != nullptr;
  if (!typed) return parsed && parsed->finish_reason;
  return terminal;
}

// Built in place: g++ 12 misreads moving a temporary message that holds a
// JSON alternative as a read of uninitialised memory.
void append_assistant(std::vector<ApiMessage>& messages, const std::string& text,
                      std::vector<ApiToolCall> calls) {
  auto& assistant = messages.emplace_back().value.emplace<am::Assistant>();
  if (!text.empty()) assistant.content = text;
  assistant.tool_calls = std::move(calls);
}

}  // namespace

// One request whose response arrives item by item on a thread of its own,
// so the loop can wait in ticks and walk away (the transfer is cancelled
// when the call is dropped). The body pieces waiting for the loop are held
// to a few MiB: past that the transfer thread waits, so a server that sends
// faster than the loop reads never fills memory.
class StreamingCall {
 public:
  static constexpr std::size_t kBacklogLimit = 8u << 20;

  StreamingCall(std::shared_ptr<const HttpClient> client, HttpRequest request)
      : backlog_(std::make_shared<Backlog>()) {
    Channel<HttpItem> channel = make_channel<HttpItem>();
    receiver_ = std::move(channel.receiver);
    thread_ =
        std::jthread([client = std::move(client), request = std::move(request),
                      sender = std::move(channel.sender), backlog = backlog_](std::stop_token stop) mutable {
          try {
            HttpStreamHandlers handlers;
            handlers.on_head = [&](const HttpResponseHead& head) {
              sender.send(HttpItem{HttpItem::Kind::Head, head, {}});
              return !stop.stop_requested();
            };
            handlers.on_chunk = [&](std::string_view piece) {
              {
                std::unique_lock lock(backlog->mutex);
                backlog->drained.wait(lock, stop, [&] { return backlog->bytes < kBacklogLimit; });
                if (stop.stop_requested()) return false;
                backlog->bytes += piece.size();
              }
              sender.send(HttpItem{HttpItem::Kind::Chunk, {}, std::string(piece)});
              return !stop.stop_requested();
            };
            Result<HttpResponseHead> done = client->send_streaming(request, handlers, stop);
            if (!done) {
              const std::string text = done.error().text();
              const bool transient =
                  is_transient_network_error(text) || is_transient_network_error(done.error().code.message());
              sender.send(HttpItem{HttpItem::Kind::Error, {}, text, transient});
            } else {
              sender.send(HttpItem{HttpItem::Kind::End, {}, {}});
            }
          } catch (const std::exception& e) {
            sender.send(HttpItem{HttpItem::Kind::Error, {}, e.what()});
          } catch (...) {
            sender.send(HttpItem{HttpItem::Kind::Error, {}, "unknown transport failure"});
          }
        });
  }
  ~StreamingCall() { thread_.request_stop(); }
  StreamingCall(const StreamingCall&) = delete;
  StreamingCall& operator=(const StreamingCall&) = delete;

  Received<HttpItem> next(milliseconds timeout) {
    Received<HttpItem> got = receiver_.recv(timeout);
    if (got.has_message() && got.value->kind == HttpItem::Kind::Chunk) {
      {
        std::lock_guard lock(backlog_->mutex);
        backlog_->bytes -= std::min(backlog_->bytes, got.value->data.size());
      }
      backlog_->drained.notify_all();
    }
    return got;
  }

 private:
  struct Backlog {
    std::mutex mutex;
    std::condition_variable_any drained;
    std::size_t bytes = 0;
  };
  std::shared_ptr<Backlog> backlog_;
  Receiver<HttpItem> receiver_;
  std::jthread thread_;  // last: joined before the receiver goes
};

namespace {

// A whole (non-streamed) answer: the head and body, a transport error, or
// the run's cancellation.
struct CollectedResponse {
  std::optional<HttpResponseHead> head;
  std::string body;
  std::optional<std::string> error;
  bool cancelled = false;
  bool timed_out = false;
  bool truncated = false;
};

// An error reply is read only this far: the texts shown and logged are far
// shorter, and the rest of a huge body is never fetched.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
// A native compaction reply is a whole JSON document and must fit.
constexpr std::size_t kCompactionBodyLimit = 16u << 20;

// Reads until the body ends or `max_bytes` were kept (then `truncated` is
// set and the caller drops the call, ending the transfer).
void collect_body(StreamingCall& call, CollectedResponse& out, milliseconds tick, milliseconds limit,
                  const std::atomic<bool>& cancel, std::size_t max_bytes) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    Received<HttpItem> got = call.next(tick);
    if (got.has_message()) {
      HttpItem& item = *got.value;
      switch (item.kind) {
        case HttpItem::Kind::Head:
          out.head = std::move(item.head);
          break;
        case HttpItem::Kind::Chunk:
          out.body.append(item.data, 0, std::min(item.data.size(), max_bytes - out.body.size()));
          if (out.body.size() >= max_bytes) {
            out.truncated = true;
            return;
          }
          break;
        case HttpItem::Kind::End:
          return;
        case HttpItem::Kind::Error:
          if (!out.head) out.error = std::move(item.data);
          return;
      }
      continue;
    }
    if (got.closed()) return;
    if (cancel.load()) {
      out.cancelled = true;
      return;
    }
    if (Clock::now() >= deadline) {
      out.timed_out = true;
      return;
    }
  }
}

}  // namespace

void TurnLoop::request_turn() {
  const milliseconds tick = in_.timings.tick;
  // A stream retry is the same turn again: its wait goes on counting.
  if (!retrying_turn_) quiet_since_ = turn_now();
  retrying_turn_ = false;
  for (;;) {
    if (cancelled()) {
      end_run(std::string(remote_event::kStopCancelled));
      return;
    }
    // A sign-in can expire during a long run: the provider makes it usable
    // before every send (and reads the renewed token itself).
    if (Status ready = in_.provider->prepare_send(); !ready) {
      end_with_error(ready.error().text(), ready.error().text());
      return;
    }
    HttpRequest request = HttpRequest::post(in_.provider->endpoint_url());
    in_.provider->apply_headers(request);
    request.json(body_);
    auto call = std::make_unique<StreamingCall>(in_.http, std::move(request));
    const auto deadline = Clock::now() + in_.timings.header_deadline;

    std::optional<HttpResponseHead> head;
    std::optional<std::string> network_error;
    bool network_transient = false;
    for (;;) {
      Received<HttpItem> got = call->next(tick);
      if (got.has_message()) {
        HttpItem& item = *got.value;
        if (item.kind == HttpItem::Kind::Head) {
          head = std::move(item.head);
          break;
        }
        if (item.kind == HttpItem::Kind::Error) {
          network_error = std::move(item.data);
          network_transient = item.transient;
          break;
        }
        if (item.kind == HttpItem::Kind::End) {
          network_error = std::string(kClosedBeforeHeaders);
          break;
        }
        continue;
      }
      if (got.closed()) {
        network_error = std::string(kClosedBeforeHeaders);
        break;
      }
      if (cancelled()) {
        end_run(std::string(remote_event::kStopCancelled));
        return;
      }
      if (steering_pending()) {
        log("steer-interrupt", "operator steered before the model responded");
        return;
      }
      if (Clock::now() >= deadline) break;
      if (turn_wait_spent()) {
        give_up_waiting();
        return;
      }
    }
    const std::int64_t elapsed = ms_since(turn_start_);

    if (!head && !network_error) {
      if (http_attempts_ < 3) {
        const std::uint32_t n = ++http_attempts_;
        static constexpr std::int64_t kWaits[] = {2000, 5000, 10000};
        const milliseconds wait(kWaits[n - 1]);
        log("http-retry", fmt::format("timeout after {}ms attempt={} wait={}ms", elapsed, n, wait.count()));
        notice(fmt::format("No response from the model yet — waiting {}s before retrying ({}/{})…",
                           wait.count() / 1000, n, 3));
        call.reset();
        if (!retry_pause(wait)) return;
        continue;
      }
      log("http-error", fmt::format("timed out waiting for headers after {}ms", elapsed));
      end_with_error("network error: timed out waiting for the model to respond",
                     std::string(remote_event::kStopNetworkError));
      return;
    }

    if (network_error) {
      const std::string& e = *network_error;
      if (http_attempts_ < 3) {
        const std::uint32_t n = ++http_attempts_;
        static constexpr std::int64_t kTransientWaits[] = {2000, 5000, 10000};
        const milliseconds wait(network_transient || is_transient_network_error(e) ? kTransientWaits[n - 1]
                                                                                   : 500 << (n - 1));
        log("http-retry", fmt::format("err={} attempt={} wait={}ms", e, n, wait.count()));
        if (wait >= milliseconds(2000)) {
          notice(fmt::format("Connection blip — waiting {}s before retrying the request ({}/{})…",
                             wait.count() / 1000, n, 3));
        }
        call.reset();
        if (!retry_pause(wait)) return;
        continue;
      }
      log("http-error", fmt::format("network err={}", e));
      end_with_error("network error: " + e, std::string(remote_event::kStopNetworkError));
      return;
    }

    if (head->is_success()) {
      log("http-ok", fmt::format("status={} in {}ms", head->status, elapsed));
      StreamedReply reply = read_stream(*call, Clock::now(), *head);
      if (ended_) return;
      classify_reply(std::move(reply));
      return;
    }

    const int status = head->status;
    if (status == 401 && !auth_refreshed_) {
      if (std::optional<Status> renewed = in_.provider->refresh_after_rejection()) {
        auth_refreshed_ = true;
        if (!*renewed) {
          end_with_error(renewed->error().text(), renewed->error().text());
          return;
        }
        log("auth-refresh", fmt::format("retried {} request after session refresh", in_.provider->id()));
        continue;
      }
    }
    const std::uint32_t max_attempts = status == 429 ? 5 : 3;
    if (is_retryable_status(status) && http_attempts_ < max_attempts) {
      const std::uint32_t c = http_attempts_;
      const std::uint32_t n = ++http_attempts_;
      milliseconds wait;
      if (status == 429) {
        if (std::optional<milliseconds> asked = retry_after_delay(head->headers)) {
          wait = std::clamp(*asked, milliseconds(1000), milliseconds(90'000));
          if (*asked < milliseconds(1000)) wait = milliseconds(1000);
        } else {
          wait = std::min(milliseconds(2000 << std::min<std::uint32_t>(c, 5)), milliseconds(45'000));
        }
      } else {
        wait = milliseconds(500 << std::min<std::uint32_t>(c, 4));
      }
      log("http-retry", fmt::format("code={} attempt={} wait={}ms", status, n, wait.count()));
      if (status == 429 && wait >= milliseconds(5000)) {
        notice(fmt::format("Rate limited by the provider — waiting {}s before retrying ({}/{}).",
                           wait.count() / 1000, n, max_attempts));
      }
      // The error body is not needed; dropping the call ends its transfer.
      call.reset();
      if (status == 429) {
        // The provider asked for this wait (and it has its own cap): it is
        // not time spent waiting on a silent model.
        if (!pause(wait)) {
          end_run(std::string(remote_event::kStopCancelled));
          return;
        }
        quiet_since_ += wait;
        continue;
      }
      if (!retry_pause(wait)) return;
      continue;
    }

    CollectedResponse rest;
    rest.head = head;
    collect_body(*call, rest, tick, in_.timings.header_deadline, *in_.context.cancel_flag, kErrorBodyLimit);
    call.reset();
    if (rest.cancelled) {
      end_run(std::string(remote_event::kStopCancelled));
      return;
    }
    const std::string& body = rest.body;
    log("http-error", fmt::format("code={} body={}", status, utf8_cut(body, 200)));

    const bool overflow = status == 413 || (status == 400 && is_context_overflow_text(body));
    if (overflow && overflow_attempts_ < 2) {
      const std::uint32_t m = ++overflow_attempts_;
      const std::uint64_t forced = m == 1 ? window_ * 3 / 4 : window_ / 2;
      CompactionOptions options{in_.context.workspace_root,
                                in_.context.brain_root,
                                in_.services.maintenance->summariser(in_.context),
                                {&prompt_anchor_, &turn_image_anchor_}};
      const std::size_t elided = maybe_compact(in_.messages, forced, reserve_, options);
      log("overflow-compact",
          fmt::format("code={} forced_window={} elided={} attempt={}", status, forced, elided, m));
      if (elided > 0) {
        notice(fmt::format(
            "The provider rejected the request as too large — compacted {} older message(s) and retrying.",
            elided));
        check_image_anchor();
        if (capture_allowed(in_.context, in_.can_delegate, cancelled())) {
          std::string transcript = summariser_transcript(in_.messages);
          if (utf8_count(transcript) < 40) transcript.clear();
          in_.services.maintenance->compaction_capture(in_.context, std::move(transcript), in_.sink);
        }
        build_request_body();
        continue;
      }
      // Nothing left to elide: sending the same request again cannot help.
    }
    end_with_error(fmt::format("HTTP {}: {}", status, utf8_cut(body, 400)),
                   fmt::format("{}{}", remote_event::kStopHttpPrefix, status));
    return;
  }
}

StreamedReply TurnLoop::read_stream(StreamingCall& call, Clock::time_point head_at,
                                    const HttpResponseHead& head) {
  reply_text_started_ = false;
  StreamedReply reply;
  ToolCallAccumulator accumulator;
  SseReader reader;
  std::deque<SseEvent> events;
  const milliseconds stall = in_.timings.stall_after;
  const auto stall_secs = duration_cast<seconds>(stall).count();
  auto last_data = Clock::now();
  auto last_meaningful = head_at;
  bool first_data = true;
  bool body_ended = false;
  bool done = false;
  bool finished = false;  // the format's own end-of-reply signal arrived
  std::uint64_t ignored = 0;
  std::uint64_t unreadable = 0;

  // The request asked for no compression, so a compressed body cannot be
  // read as events; waiting for events in it would only end in a stall.
  if (std::optional<std::string> encoding = head.header("content-encoding")) {
    const std::string_view e = trim_unicode(*encoding);
    if (!e.empty() && !ascii_iequal(e, "identity")) {
      reply.broken = fmt::format(
          "the model's reply body is unreadable: it came compressed ({}), which was not "
          "asked for",
          utf8_cut(e, 40));
      return reply;
    }
  }

  auto meaningful_stall = [&] {
    log("stream-meaningful-stall",
        fmt::format("no usable content/tool/finish events for {}s; ignored_events={}", stall_secs, ignored));
    reply.failure = fmt::format(
        "stream stalled: the model connection stayed open but produced no usable text, tool calls, or finish "
        "event for {}s",
        stall_secs);
    done = true;
  };

  while (!done) {
    if (events.empty()) {
      if (body_ended) break;
      Received<HttpItem> got = call.next(in_.timings.tick);
      if (got.has_message()) {
        HttpItem& item = *got.value;
        last_data = Clock::now();
        if (first_data && item.kind == HttpItem::Kind::Chunk && item.data.size() >= 2 &&
            static_cast<unsigned char>(item.data[0]) == 0x1f &&
            static_cast<unsigned char>(item.data[1]) == 0x8b) {
          reply.broken =
              "the model's reply body is unreadable: it is gzip-compressed data, not an event stream";
          break;
        }
        if (first_data) {
          first_data = false;
          log("stream-first", fmt::format("after {}ms", ms_since(head_at)));
        }
        if (item.kind == HttpItem::Kind::Chunk) {
          reader.feed(item.data, [&](SseEvent&& e) { events.push_back(std::move(e)); });
          if (reader.failure()) {
            // Events read before the limit are still handled; nothing after it.
            reply.broken = "the model's reply broke a size limit: " + *reader.failure();
            body_ended = true;
          }
        } else if (item.kind == HttpItem::Kind::End) {
          reader.finish();
          body_ended = true;
        } else if (item.kind == HttpItem::Kind::Error) {
          const std::string e = item.data;
          log("stream-error", e);
          if (item.transient || is_transient_network_error(e)) {
            reply.failure = "stream interrupted: " + e;
            done = true;
          } else {
            if (trim_unicode(reply.text).empty()) restore_set_aside_partial();
            set_aside_partial_.reset();
            keep_partial_text(reply.text);
            end_with_error("stream error: " + e, std::string(remote_event::kStopNetworkError));
            return reply;
          }
        }
      } else if (got.closed()) {
        body_ended = true;
      } else {
        const auto now = Clock::now();
        if (now - last_data >= stall) {
          log("stream-stall", fmt::format("no data for {}s", stall_secs));
          reply.failure = fmt::format("stream stalled: no data from the model for {}s", stall_secs);
          done = true;
        } else if (now - last_meaningful >= stall) {
          meaningful_stall();
        } else if (turn_wait_spent()) {
          // The newer partial reply, when there is one, replaces the older.
          if (trim_unicode(reply.text).empty()) restore_set_aside_partial();
          set_aside_partial_.reset();
          keep_partial_text(reply.text);
          give_up_waiting();
          return reply;
        }
      }
    } else {
      SseEvent event = std::move(events.front());
      events.pop_front();
      // A bad byte spoils only itself: the rest of the piece is still text.
      if (!utf8_is_valid(event.data)) event.data = utf8_sanitize(event.data);
      // The end marker ends the reply, even when the server keeps the
      // connection open after it.
      if (in_.provider->is_stream_done(event.data)) {
        finished = true;
        done = true;
        break;
      }
      std::optional<StreamEvent> delta = in_.provider->parse_stream_event(event.event, event.data);
      // Told once per event: a named event needs no parse, and the data of
      // an unnamed one is only read when it could name a terminal kind.
      const bool terminal = is_terminal_stream_event(event.event, event.data);
      const bool finishes = ends_reply(*in_.provider, delta, terminal);
      if (finishes) finished = true;
      if (!delta && finishes) {
        // A closing event with nothing else in it ("message_stop").
        done = true;
      } else if (!delta) {
        ++ignored;
        if (ignored <= 5 || power_of_two(ignored)) {
          log("stream-ignored",
              fmt::format("event={} count={}", stream_event_label(event.event, event.data), ignored));
        }
        const std::string_view trimmed = trim_unicode(event.data);
        if (!trimmed.empty() && trimmed != "null" && parse_event_data(event.data).is_null() &&
            ++unreadable == 1) {
          notice(
              "Part of the model's reply could not be read (a stream event that is not JSON) and was "
              "skipped.");
        }
        if (Clock::now() - last_meaningful >= stall) meaningful_stall();
      } else {
        if (delta->text || delta->reasoning || !delta->tool_calls.empty() || delta->finish_reason ||
            delta->usage || delta->raw_item) {
          last_meaningful = Clock::now();
          quiet_since_ = turn_now();
        }
        add_tool_call_deltas(accumulator, *delta);
        if (delta->finish_reason && *delta->finish_reason == "error") {
          // A provider error reported inside the stream is not the answer.
          reply.error_text = delta->text.value_or("the provider reported an error");
          reply.finish_reason = "error";
          done = true;
          break;
        }
        if (delta->text) {
          reply.text += *delta->text;
          emit(remote_event::Text{*delta->text});
        }
        if (delta->reasoning) emit(remote_event::Reasoning{*delta->reasoning});
        if (delta->usage) emit(usage_event(*delta->usage));
        if (delta->finish_reason) reply.finish_reason = delta->finish_reason;
        if (delta->raw_item) reply.raw_items.push_back(*delta->raw_item);
        if (terminal) done = true;
      }
    }
    if (!done) {
      if (cancelled()) {
        reply.cancelled = true;
        break;
      }
      if (steering_pending()) {
        reply.steered = true;
        break;
      }
    }
  }
  if (unreadable > 0) log("stream-unreadable", fmt::format("events that are not JSON: {}", unreadable));
  // A body that ended, however cleanly, without the format's end signal was
  // cut off: never a finished reply.
  if (!finished && !reply.failure && !reply.broken && !reply.error_text && !reply.cancelled &&
      !reply.steered) {
    reply.failure = "stream ended without the provider's finish signal (the reply was cut off)";
  }
  for (AccumulatedToolCall& call : finish_tool_calls(std::move(accumulator))) {
    reply.calls.push_back(ApiToolCall{std::move(call.id), std::move(call.name), std::move(call.arguments),
                                      std::move(call.caller)});
  }
  return reply;
}

void TurnLoop::classify_reply(StreamedReply reply) {
  // The reply of a retried turn takes the place of the cut one set aside.
  if (set_aside_partial_) {
    if (!trim_unicode(reply.text).empty() || !reply.calls.empty()) {
      set_aside_partial_.reset();
    } else {
      restore_set_aside_partial();
    }
  }
  if (reply.broken) {
    log("stream-error", *reply.broken);
    keep_partial_text(reply.text);
    end_with_error("stream error: " + *reply.broken, std::string(remote_event::kStopNetworkError));
    return;
  }
  auto log_end = [&] {
    log("stream-end", fmt::format("chars={} tool_calls={} finish={}", utf8_count(reply.text),
                                  reply.calls.size(), reply.finish_reason.value_or("none")));
  };
  const bool was_cancelled = reply.cancelled || cancelled();
  if (was_cancelled) {
    log_end();
    if (delegated_) {
      keep_partial_text(reply.text);
      end_run(std::string(remote_event::kStopCancelled));
      return;
    }
    // What the model wrote stays; calls it sent are answered as cancelled at
    // the run end, and half-streamed ones are dropped.
    std::vector<ApiToolCall> complete;
    for (ApiToolCall& call : reply.calls) {
      if (!tool_call_invalid(call)) complete.push_back(std::move(call));
    }
    if (!reply.text.empty() && !wrap_up_after_answer_) result_.final_text = reply.text;
    if (!trim_unicode(reply.text).empty() || !complete.empty()) {
      append_assistant(in_.messages, reply.text, std::move(complete));
    }
    settle_mission_on_cancel();
    end_run(std::string(remote_event::kStopCancelled));
    return;
  }
  if (reply.error_text) {
    log_end();
    log("stream-error", *reply.error_text);
    // The provider declared this reply failed: what it streamed before the
    // error is not an answer and is not kept as one.
    end_with_error(*reply.error_text, std::string(remote_event::kStopNetworkError));
    return;
  }
  if (!report_only_ && !reply.failure && !reply.steered &&
      stream_ended_incomplete(reply.finish_reason, reply.text, reply.calls)) {
    reply.failure = "stream ended with no finish_reason and empty text or incomplete tool JSON";
  }
  log_end();
  if (reply.failure) {
    handle_stream_failure(reply);
    return;
  }
  if (reply.steered) {
    log("steer-interrupt", "restarting turn with operator steer");
    keep_partial_text(reply.text);
    return;
  }
  if (delegated_) {
    if (reply.calls.empty()) {
      if (!trim_unicode(reply.text).empty() && reply.finish_reason == std::optional<std::string>("stop")) {
        keep_partial_text(reply.text);
        end_run(std::string(remote_event::kStopReported));
        return;
      }
      keep_partial_text(reply.text);
      report_phase_ = true;
      return;
    }
    if (report_only_) {
      report_phase_ = true;
      return;
    }
  }
  for (Json& item : reply.raw_items)
    in_.messages.emplace_back().value.emplace<am::Opaque>(am::Opaque{std::move(item)});
  if (!reply.text.empty() && !wrap_up_after_answer_) result_.final_text = reply.text;
  if (!reply.text.empty() || !reply.calls.empty()) {
    append_assistant(in_.messages, reply.text, reply.calls);
  }
  if (length_nudged_) {
    refresh_claimed_mission_card();
    end_run(std::string(remote_event::kStopLength));
    return;
  }
  if (!reply.calls.empty()) {
    tool_step(reply.calls, reply.finish_reason, reply.text);
    return;
  }
  finish_protocol(reply.text, false, reply.finish_reason);
}

void TurnLoop::handle_stream_failure(StreamedReply& reply) {
  const std::string reason = reply.failure.value_or("");
  if (stream_retries_ >= 2) {
    keep_partial_text(reply.text);
    end_with_error(stall_give_up_text(3, reason.empty() ? "stream stalled: no usable model output" : reason),
                   std::string(remote_event::kStopNetworkError));
    return;
  }
  const std::uint32_t k = stream_retries_;
  const std::uint32_t attempt = k + 2;
  const milliseconds wait(k == 0 ? 2000 : 5000);
  if (turn_now() + wait > quiet_since_ + turn_wait_limit()) {
    keep_partial_text(reply.text);
    give_up_waiting();
    return;
  }
  ++stream_retries_;
  log("stream-stall-retry", fmt::format("attempt={} wait={}ms reason={}", attempt, wait.count(),
                                        reason.empty() ? "stall" : reason));
  notice(
      fmt::format("Model connection interrupted — retrying request (attempt {} of {}) — waiting {}s for the "
                  "connection to recover…",
                  attempt, 3, wait.count() / 1000));
  // Kept aside, not appended: the retried turn re-sends the same request and
  // its reply replaces this one, so a cut reply never piles up in the history.
  if (!trim_unicode(reply.text).empty()) {
    if (!wrap_up_after_answer_) result_.final_text = reply.text;
    set_aside_partial_ = reply.text;
  }
  retrying_turn_ = true;
  if (!pause(wait)) {
    settle_mission_on_cancel();
    end_run(std::string(remote_event::kStopCancelled));
  }
}

milliseconds TurnLoop::turn_wait_limit() const {
  const milliseconds stalls = 3 * in_.timings.stall_after + milliseconds(2000 + 5000);
  const milliseconds headers = 4 * in_.timings.header_deadline + milliseconds(2000 + 5000 + 10'000);
  // A second of slack, so either rule ends its own way first.
  return std::max(stalls, headers) + milliseconds(1000);
}

bool TurnLoop::turn_wait_spent() const { return turn_now() - quiet_since_ >= turn_wait_limit(); }

bool TurnLoop::retry_pause(milliseconds wait) {
  if (turn_now() + wait > quiet_since_ + turn_wait_limit()) {
    give_up_waiting();
    return false;
  }
  if (!pause(wait)) {
    end_run(std::string(remote_event::kStopCancelled));
    return false;
  }
  return true;
}

void TurnLoop::give_up_waiting() {
  const auto secs = duration_cast<seconds>(turn_wait_limit()).count();
  const std::string reason =
      fmt::format("no usable model output for {}s in this turn, retries included", secs);
  log("stream-stall", reason);
  end_with_error(stall_give_up_text(stream_retries_ + 1, reason),
                 std::string(remote_event::kStopNetworkError));
}

void TurnLoop::restore_set_aside_partial() {
  if (!set_aside_partial_) return;
  std::string text = std::move(*set_aside_partial_);
  set_aside_partial_.reset();
  keep_partial_text(text);
}

bool TurnLoop::native_compaction(std::uint64_t) {
  const auto* responses = dynamic_cast<const ResponsesProvider*>(in_.provider.get());
  if (responses == nullptr) return false;
  HttpRequest request = HttpRequest::post(responses->compact_endpoint_url());
  responses->apply_headers(request);
  request.json(build_responses_compact_request(responses->model(), in_.messages));
  StreamingCall call(in_.http, std::move(request));
  CollectedResponse response;
  collect_body(call, response, in_.timings.tick, in_.timings.header_deadline, *in_.context.cancel_flag,
               kCompactionBodyLimit);
  if (response.cancelled) return false;
  if (response.truncated) {
    log("provider-compact",
        fmt::format("reply larger than {} bytes; fallback to maybe_compact", kCompactionBodyLimit));
    return false;
  }
  if (response.error || response.timed_out || !response.head) {
    log("provider-compact",
        fmt::format("network fallback to maybe_compact: {}", response.error.value_or("timed out")));
    return false;
  }
  if (!response.head->is_success()) {
    log("provider-compact", fmt::format("status={} fallback to maybe_compact", response.head->status));
    return false;
  }
  Result<Json> json = parse_json(response.body);
  if (!json) {
    log("provider-compact", fmt::format("bad json fallback to maybe_compact: {}", json.error().text()));
    return false;
  }
  std::optional<Json> item = find_compaction_item(*json);
  if (!item) {
    log("provider-compact", "no compaction item; fallback to maybe_compact");
    return false;
  }
  // The removed turns go to the history file before they leave the conversation.
  std::vector<ApiMessage> before = in_.messages;
  std::optional<std::size_t>* anchors[] = {&prompt_anchor_};
  if (!apply_native_compaction(in_.messages, *item, anchors)) return false;
  write_compaction_history(in_.context.brain_root, in_.context.workspace_root, before);
  log("provider-compact", "native compact applied");
  notice(
      "Codex native context compaction applied — retained the provider's opaque compaction item. Mossvane "
      "requested this for context management; it does not establish the model's capacity.");
  check_image_anchor();
  return true;
}

}  // namespace mossvane::run_loop_detail

/*
 * Checks the framing rules on plain byte strings, then the connection against a far end that the
 * test plays over real pipes. Both use tables for the faulty inputs and single tests for sequences
 * of steps. `Peer` owns all four descriptors and is declared before the connection in each test,
 * so the connection is destroyed first and its reader has ended before they close. The waits of 5
 * and 10 seconds are upper limits; a passing run returns as soon as the message or fault arrives.
 */
#include "run/copilot/jsonrpc.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

using std::chrono::milliseconds;

// ---- FrameDecoder ---------------------------------------------------------------

struct DecodeCase {
  // Becomes part of the test's name, for which GoogleTest takes only letters, digits and
  // underscores, and no duplicates in one suite.
  const char* name;
  // Each chunk is one `feed` call, so where the text is split is part of the case.
  std::vector<std::string> chunks;
  // The bodies expected from all chunks together, including those completed before a fault.
  std::vector<std::string> bodies;
  const char* error;  // part of the error text; null: no error
};

std::string frame(std::string_view body) { return encode_jsonrpc_frame(body); }

// One string per byte, the worst way a stream can be split: header, blank line and body are all
// cut.
std::vector<std::string> bytewise(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) out.emplace_back(1, c);
  return out;
}

class FrameDecoderCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FrameDecoderCases, CutsBodiesAndReportsFaults) {
  const DecodeCase& c = GetParam();
  // The cap that "over_the_cap" exceeds by one byte and that its error text names.
  FrameDecoder decoder(1024);
  std::vector<std::string> bodies;
  std::optional<std::string> error;
  for (const std::string& chunk : c.chunks) {
    // Feeding goes on after a fault: a failed decoder yields nothing more.
    Status fed = decoder.feed(chunk, bodies);
    // Keeps the first fault; a failed decoder repeats it on each later feed.
    if (!fed && !error) error = fed.error().text();
  }
  EXPECT_EQ(bodies, c.bodies);
  if (c.error == nullptr) {
    EXPECT_FALSE(error) << *error;
  } else {
    // Fatal, because the next line reads the text out of the optional.
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(c.error), std::string::npos) << *error;
  }
}

// Several cases sit at a limit: "over_the_cap" fails on its header alone, with no body sent;
// "huge_number" has more than 19 digits and is refused before any arithmetic; "header_without_end"
// passes 8192 bytes without a blank line. "empty_body" puts a second frame behind a length of 0 to
// show that the decoder goes on, and "stays_failed" sends a good frame after a bad one and expects
// no body from it.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameDecoderCases,
    ::testing::Values(
        DecodeCase{"whole", {frame(R"({"a":1})")}, {R"({"a":1})"}, nullptr},
        DecodeCase{"two_in_one_chunk", {frame("[1]") + frame("[2]")}, {"[1]", "[2]"}, nullptr},
        DecodeCase{"byte_by_byte", bytewise(frame(R"({"x":"\u00e9"})")), {R"({"x":"\u00e9"})"}, nullptr},
        DecodeCase{"other_headers_and_case",
                   {"content-length: 2\r\nContent-Type: application/json\r\n\r\n{}"},
                   {"{}"},
                   nullptr},
        DecodeCase{"empty_body", {"Content-Length: 0\r\n\r\n" + frame("1")}, {"", "1"}, nullptr},
        DecodeCase{"missing_length", {"Content-Type: x\r\n\r\n{}"}, {}, "without a Content-Length"},
        DecodeCase{"not_a_number", {"Content-Length: 12a\r\n\r\n"}, {}, "invalid Content-Length"},
        DecodeCase{"negative", {"Content-Length: -4\r\n\r\n"}, {}, "invalid Content-Length"},
        DecodeCase{
            "huge_number", {"Content-Length: 99999999999999999999999\r\n\r\n"}, {}, "invalid Content-Length"},
        DecodeCase{"over_the_cap", {"Content-Length: 1025\r\n\r\n"}, {}, "more than the 1024 allowed"},
        DecodeCase{"two_lengths", {"Content-Length: 2\r\nContent-Length: 3\r\n\r\n"}, {}, "two different"},
        DecodeCase{"stray_text", {"hello there\r\n\r\n"}, {}, "malformed message header"},
        DecodeCase{"header_without_end", {std::string(9000, 'x')}, {}, "longer than 8192 bytes"},
        DecodeCase{"bodies_before_fault_kept",
                   {frame("[1]") + "Content-Length: x\r\n\r\n"},
                   {"[1]"},
                   "invalid Content-Length"},
        DecodeCase{
            "stays_failed", {"Content-Length: x\r\n\r\n", frame("[1]")}, {}, "invalid Content-Length"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameDecoder, KnowsWhenItIsInsideAMessage) {
  FrameDecoder decoder;
  std::vector<std::string> bodies;
  EXPECT_FALSE(decoder.mid_message());
  // One header line without the blank line: the bytes stay in the buffer, which counts as inside a
  // message.
  ASSERT_TRUE(decoder.feed("Content-Length: 5\r\n", bodies));
  EXPECT_TRUE(decoder.mid_message());
  // The blank line completes the header, so the length 5 is known and 3 body bytes are held; the
  // "2]" below brings the remaining two.
  ASSERT_TRUE(decoder.feed("\r\n[1,", bodies));
  EXPECT_TRUE(decoder.mid_message());
  ASSERT_TRUE(decoder.feed("2]", bodies));
  EXPECT_FALSE(decoder.mid_message());
  EXPECT_EQ(bodies, std::vector<std::string>{"[1,2]"});
}

// ---- JsonRpcConnection over real pipes ----------------------------------------------

// The far end of a connection: what the test writes reaches the connection's
// reader, and what the connection writes the test reads back as messages.
class Peer {
 public:
  // Two one-way pipes, one for each direction; index 0 is the read end. The checks are EXPECT
  // because GoogleTest's fatal assertions return from the function and cannot be used in a
  // constructor.
  Peer() {
    int to_us[2];
    int to_peer[2];
    EXPECT_EQ(::pipe2(to_us, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(to_peer, O_CLOEXEC), 0);
    our_read_ = to_us[0];
    peer_write_ = to_us[1];
    peer_read_ = to_peer[0];
    our_write_ = to_peer[1];
  }
  ~Peer() {
    // An end closed earlier by the test is -1 and is skipped: closing its number again could hit a
    // descriptor opened since.
    for (int fd : {our_read_, peer_write_, peer_read_, our_write_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  int our_read() const { return our_read_; }
  int our_write() const { return our_write_; }

  // A pipe may take only part of the bytes, so the rest is written in further rounds.
  void write(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(peer_write_, bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send(const Json& message) const { write(encode_jsonrpc_frame(dump_json(message))); }
  // The connection's reader first gets what is still in the pipe and then the end of the stream.
  void close_output() {
    ::close(peer_write_);
    peer_write_ = -1;
  }
  void close_input() {
    ::close(peer_read_);
    peer_read_ = -1;
  }

  // The next message the connection wrote.
  Json next() {
    // Blocks until a whole message is there, so call it only when the connection has written one
    // or is sure to. Null JSON means the stream ended or the read failed.
    std::vector<std::string> bodies;
    while (pending_.empty()) {
      char chunk[4096];
      const ssize_t n = ::read(peer_read_, chunk, sizeof chunk);
      if (n <= 0) return Json();
      bodies.clear();
      EXPECT_TRUE(decoder_.feed(std::string_view(chunk, static_cast<std::size_t>(n)), bodies));
      // One read can bring several frames; the extra ones wait in `pending_` for later calls.
      for (auto& b : bodies) pending_.push_back(parse_json(b).value());
    }
    Json out = pending_.front();
    pending_.erase(pending_.begin());
    return out;
  }

 private:
  int our_read_ = -1;
  int peer_write_ = -1;
  int peer_read_ = -1;
  int our_write_ = -1;
  // Kept between calls, since a read may end in the middle of a frame.
  FrameDecoder decoder_;
  std::vector<Json> pending_;
};

TEST(JsonRpcConnection, RequestIsAnsweredByItsId) {
  Peer peer;
  JsonRpcConnection connection(peer.our_read(), peer.our_write());
  Result<std::uint64_t> first = connection.start_request("alpha", Json{{"n", 1}});
  Result<std::uint64_t> second = connection.start_request("beta", Json());
  ASSERT_TRUE(first && second);

  // Frames arrive in the order they were written, so this is "alpha" and the next is "beta". The
  // ids for the answers are taken from these messages, as a real peer would do.
  const Json a = peer.next();
  const Json b = peer.next();
  EXPECT_EQ(a["jsonrpc"], "2.0");
  EXPECT_EQ(a["method"], "alpha");
  EXPECT_EQ(a["params"], (Json{{"n", 1}}));
  // The null parameters given for "beta" must not appear as a key.
  EXPECT_FALSE(b.contains("params"));
  // Answered out of order: each answer reaches its own request.
  peer.send(Json{{"jsonrpc", "2.0"}, {"id", b["id"]}, {"error", Json{{"code", -1}, {"message", "no beta"}}}});
  peer.send(Json{{"jsonrpc", "2.0"}, {"id", a["id"]}, {"result", Json{{"ok", true}}}});

  // Collected in the other order than sent: the answer for "beta" came first and waits in its own
  // entry until asked for.
  Result<Json> answer_a = connection.wait_response(*first, milliseconds(5000));
  Result<Json> answer_b = connection.wait_response(*second, milliseconds(5000));
  ASSERT_TRUE(answer_a);
  EXPECT_EQ(*answer_a, (Json{{"ok", true}}));
  ASSERT_FALSE(answer_b);
  EXPECT_EQ(answer_b.error().text(), "no beta");
}

TEST(JsonRpcConnection, PeerRequestsAndNotificationsQueueInOrderAndAreAnswered) {
  Peer peer;
  JsonRpcConnection connection(peer.our_read(), peer.our_write());
  peer.send(Json{{"jsonrpc", "2.0"}, {"method", "note"}, {"params", Json{{"i", 1}}}});
  // A text id, unlike the numbers this side hands out, to show that a peer may choose its own
  // form.
  peer.send(Json{{"jsonrpc", "2.0"}, {"id", "q-7"}, {"method", "ask"}});

  IncomingPoll first = connection.next_incoming(milliseconds(5000));
  IncomingPoll second = connection.next_incoming(milliseconds(5000));
  ASSERT_EQ(first.status, IncomingStatus::Message);
  ASSERT_EQ(second.status, IncomingStatus::Message);
  EXPECT_EQ(first.message.method, "note");
  EXPECT_FALSE(first.message.is_request());
  EXPECT_EQ(first.message.params, (Json{{"i", 1}}));
  EXPECT_EQ(second.message.method, "ask");
  ASSERT_TRUE(second.message.is_request());
  // Both messages are taken and the pipe is still open, so the result is `Empty` and not `Closed`.
  EXPECT_EQ(connection.next_incoming(milliseconds(0)).status, IncomingStatus::Empty);

  ASSERT_TRUE(connection.respond(*second.message.id, Json{{"fine", 1}}));
  const Json answer = peer.next();
  // The reply must carry the peer's id unchanged, still a text.
  EXPECT_EQ(answer["id"], "q-7");
  EXPECT_EQ(answer["result"], (Json{{"fine", 1}}));
}

TEST(JsonRpcConnection, PeerEndingMidMessageFailsWaitersAndClosesAfterTheQueue) {
  Peer peer;
  JsonRpcConnection connection(peer.our_read(), peer.our_write());
  Result<std::uint64_t> id = connection.start_request("slow", Json());
  ASSERT_TRUE(id);
  peer.send(Json{{"jsonrpc", "2.0"}, {"method", "before-the-end"}});
  // Announces 40 body bytes but sends 10, so the end of the stream falls inside a body.
  peer.write("Content-Length: 40\r\n\r\n{\"jsonrpc\"");
  peer.close_output();

  // Waiting for the failure first makes the polls below exact: the notification was queued before
  // the stream ended, so a wait of 0 is enough.
  Result<Json> answer = connection.wait_response(*id, milliseconds(10'000));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().text().find("middle of a message"), std::string::npos) << answer.error().text();
  // What arrived before the end is still handed out, then "closed".
  IncomingPoll queued = connection.next_incoming(milliseconds(0));
  ASSERT_EQ(queued.status, IncomingStatus::Message);
  EXPECT_EQ(queued.message.method, "before-the-end");
  EXPECT_EQ(connection.next_incoming(milliseconds(0)).status, IncomingStatus::Closed);
  // Nothing more can be sent.
  EXPECT_FALSE(connection.start_request("after", Json()));
}

struct BadStreamCase {
  const char* name;
  std::string bytes;
  const char* error;
};

// Runs each faulty stream against a fresh connection with one request outstanding.
class BadStreams : public ::testing::TestWithParam<BadStreamCase> {};

TEST_P(BadStreams, FailTheOutstandingRequestInsteadOfHanging) {
  Peer peer;
  JsonRpcConnection connection(peer.our_read(), peer.our_write());
  // Sent before the bad bytes, because a connection that has already failed would refuse it.
  Result<std::uint64_t> id = connection.start_request("x", Json());
  ASSERT_TRUE(id);
  peer.write(GetParam().bytes);
  // The request must end with the stream's own fault as its text, not with the time-out message.
  Result<Json> answer = connection.wait_response(*id, milliseconds(10'000));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().text().find(GetParam().error), std::string::npos) << answer.error().text();
  EXPECT_TRUE(connection.closed());
}

// Each row stops at a different step: the length, the header limit, the JSON parser, the object
// check and the id check. "[1,2]" is valid JSON, so it gets past the parser and fails only because
// it is not an object.
INSTANTIATE_TEST_SUITE_P(
    Streams, BadStreams,
    ::testing::Values(BadStreamCase{"bad_length", "Content-Length: ten\r\n\r\n", "invalid Content-Length"},
                      BadStreamCase{"huge_header", std::string(20'000, 'h'), "longer than 8192"},
                      BadStreamCase{"not_json", encode_jsonrpc_frame("{nope"), "not JSON"},
                      BadStreamCase{"not_an_object", encode_jsonrpc_frame("[1,2]"), "not a JSON object"},
                      BadStreamCase{"response_without_id",
                                    encode_jsonrpc_frame(R"({"jsonrpc":"2.0","result":1})"),
                                    "neither a request nor a response"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRpcConnection, CancelEndsAWaitThatWouldOtherwiseLast) {
  Peer peer;
  JsonRpcConnection connection(peer.our_read(), peer.our_write());
  // Set before the call: the request is still sent, and the first look in the wait finds the flag.
  // With a limit of 600 s, a wait that ignored it would hold the test for ten minutes.
  std::atomic<bool> cancel{true};
  Result<Json> answer = connection.call("never-answered", Json(), milliseconds(600'000), &cancel);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "cancelled");
  // Cancelling gives up one request and leaves the connection open for others.
  EXPECT_FALSE(connection.closed());
}

TEST(JsonRpcConnection, WritingToAPeerThatStoppedReadingFails) {
  Peer peer;
  JsonRpcConnection connection(peer.our_read(), peer.our_write());
  peer.close_input();
  Result<std::uint64_t> id = connection.start_request("x", Json{{"big", std::string(200'000, 'z')}});
  // The fault shows in `start_request` itself, so there is no id to wait for, and the connection
  // counts as closed from then on.
  ASSERT_FALSE(id);
  EXPECT_NE(id.error().text().find("writing to the agent failed"), std::string::npos) << id.error().text();
  EXPECT_TRUE(connection.closed());
}

TEST(JsonRpcConnection, AnAnswerForAnAbandonedRequestIsDropped) {
  Peer peer;
  JsonRpcConnection connection(peer.our_read(), peer.our_write());
  Result<std::uint64_t> id = connection.start_request("x", Json());
  ASSERT_TRUE(id);
  // Reads the request from the pipe to learn the id that the late answer must carry.
  const Json request = peer.next();
  connection.abandon(*id);
  peer.send(Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", 1}});
  // Works as a marker: the reader handles messages in order, so once "later" comes out of the
  // queue the unwanted answer has been dealt with, and no sleep is needed.
  peer.send(Json{{"jsonrpc", "2.0"}, {"method", "later"}});
  IncomingPoll later = connection.next_incoming(milliseconds(5000));
  ASSERT_EQ(later.status, IncomingStatus::Message);
  EXPECT_EQ(later.message.method, "later");
  // An answer nobody waits for is not a fault of the stream.
  EXPECT_FALSE(connection.closed());
}

}  // namespace
}  // namespace mossvane

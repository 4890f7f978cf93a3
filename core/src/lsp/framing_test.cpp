/*
 * Tests the framing code over real pipes, from single frames up to the reader thread and its
 * command channel. read_through_pipe feeds raw bytes from a second thread and records the messages
 * and the reason the reader stopped; the table test and the large-body test build on it. The
 * thread tests run read_lsp_messages itself, join it, and then look at what it posted. Closing the
 * pipe's writing end is what gives the reader its end of stream, so the tests that expect
 * EndOfStream depend on that close.
 */
#include "lsp/framing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.hpp"

namespace mossvane::lsp {
namespace {

struct ReadOutcome {
  std::vector<Json> messages;
  LspReadEnd end = LspReadEnd::ReadError;
};

// Feeds `bytes` through a real pipe (from a writer thread, so bodies larger
// than the pipe buffer work) and collects what the reader makes of it.
ReadOutcome read_through_pipe(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // The descriptor is copied, but the bytes are held by reference, which is sound because the
  // thread is joined before this function returns.
  std::thread writer([fd = fds[1], &bytes] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  ReadOutcome out;
  out.end = read_lsp_stream(fds[0], [&](Json value) {
    out.messages.push_back(std::move(value));
    return true;
  });
  ::close(fds[0]);
  // Comes after the reading end is closed: if the reader gave up early, a writer blocked on a full
  // pipe then gets an error and leaves its loop instead of hanging the join.
  writer.join();
  return out;
}

// Builds the frame by hand rather than with frame_lsp_message, so a body may be broken JSON and
// the reader is tested apart from the writer.
std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(LspFraming, ReaderCases) {
  const std::string body17 = R"({"jsonrpc":"2.0"})";
  // The table below writes the length 17 out as a literal, so a changed body must fail here first.
  ASSERT_EQ(body17.size(), 17u);
  // One level over kLspMaxNesting, while the next string sits exactly on it.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  const std::string ok_deep = std::string(128, '[') + std::string(128, ']');
  // Rows ending in EndOfStream show what the reader survives. With the lower-case header no length
  // is stored, so the blank line is skipped, {"a":1} is read as a header line and ignored, and the
  // next frame still arrives. In the rows with other end values the reader must stop at once: the
  // frame after the bad header is never delivered, and the 65 MiB row needs no body because the
  // length alone is refused.
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> expected;  // compact JSON of each message
    LspReadEnd end;
  } cases[] = {
      {"one message", frame(body17), {body17}, LspReadEnd::EndOfStream},
      {"content type after the length",
       "Content-Length: 17\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" + body17,
       {body17},
       LspReadEnd::EndOfStream},
      {"content type before the length",
       "Content-Type: x\r\nContent-Length: 17\r\n\r\n" + body17,
       {body17},
       LspReadEnd::EndOfStream},
      {"two messages in one read",
       frame(R"({"a":1})") + frame(R"({"b":2})"),
       {R"({"a":1})", R"({"b":2})"},
       LspReadEnd::EndOfStream},
      {"lower-case length is ignored",
       "content-length: 7\r\n\r\n{\"a\":1}\r\n" + frame(R"({"b":2})"),
       {R"({"b":2})"},
       LspReadEnd::EndOfStream},
      {"letters count as 0", "Content-Length: abc\r\n\r\n" + frame("[1]"), {"[1]"}, LspReadEnd::EndOfStream},
      {"negative counts as 0", "Content-Length: -3\r\n\r\n" + frame("[2]"), {"[2]"}, LspReadEnd::EndOfStream},
      {"plus sign is accepted",
       "Content-Length: +12\r\n\r\n{\"abc\":\"de\"}",
       {R"({"abc":"de"})"},
       LspReadEnd::EndOfStream},
      {"later length replaces earlier",
       "Content-Length: 99\r\nContent-Length: 3\r\n\r\n[3]",
       {"[3]"},
       LspReadEnd::EndOfStream},
      {"invalid JSON is skipped", frame("{nope") + frame("[4]"), {"[4]"}, LspReadEnd::EndOfStream},
      {"body cut short", "Content-Length: 50\r\n\r\n{\"a\":", {}, LspReadEnd::EndOfStream},
      {"nested 129 deep is dropped", frame(deep) + frame("[5]"), {"[5]"}, LspReadEnd::EndOfStream},
      {"nested 128 deep is kept", frame(ok_deep), {ok_deep}, LspReadEnd::EndOfStream},
      {"invalid UTF-8 header ends the reader",
       "X-Junk: \xff\xfe\r\n\r\n" + frame("[6]"),
       {},
       LspReadEnd::InvalidHeader},
      {"header over 8 KiB ends the reader",
       "X-Long: " + std::string(9000, 'a') + "\r\n\r\n" + frame("[7]"),
       {},
       LspReadEnd::HeaderTooLong},
      {"65 MiB length ends the reader",
       "Content-Length: " + std::to_string(65u << 20) + "\r\n\r\n",
       {},
       LspReadEnd::BodyTooLarge},
      {"overflowing length counts as 0",
       "Content-Length: 99999999999999999999999\r\n\r\n" + frame("[8]"),
       {"[8]"},
       LspReadEnd::EndOfStream},
  };
  for (const auto& c : cases) {
    const auto out = read_through_pipe(c.input);
    std::vector<std::string> got;
    for (const auto& m : out.messages) got.push_back(m.dump());
    EXPECT_EQ(got, c.expected) << c.name;
    // Checked along with the messages, since an empty list alone would not tell a cut-off body
    // from a refused header.
    EXPECT_EQ(out.end, c.end) << c.name;
  }
}

TEST(LspFraming, ALargeBodyArrivesWhole) {
  // 3 MiB is far above the 8192-byte read buffer, so the body has to be pieced together from many
  // reads, yet it stays below the 64 MiB limit.
  const std::string text(3 << 20, 'x');
  const std::string body = "{\"text\":\"" + text + "\"}";
  const auto out = read_through_pipe(frame(body));
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0]["text"].get<std::string>().size(), text.size());
}

TEST(LspFraming, WriterFramesCompactBodies) {
  EXPECT_EQ(frame_lsp_message(Json::object()), "Content-Length: 2\r\n\r\n{}");
  Json m = Json::object();
  m["jsonrpc"] = "2.0";
  m["id"] = 2;
  m["text"] = "é";
  const std::string f = frame_lsp_message(m);
  // The length counts bytes: the body has 35 characters, but é takes two bytes in UTF-8, which
  // makes 36. The members also keep the order in which they were added.
  EXPECT_EQ(f, "Content-Length: 36\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":2,\"text\":\"é\"}");

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Writing before anyone reads works only because this short frame fits into the pipe's buffer.
  ASSERT_TRUE(write_lsp_message(fds[1], m));
  ::close(fds[1]);
  std::vector<Json> got;
  EXPECT_EQ(read_lsp_stream(fds[0],
                            [&](Json v) {
                              got.push_back(std::move(v));
                              return true;
                            }),
            LspReadEnd::EndOfStream);
  ::close(fds[0]);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], m);

  // A closed reading end is an error, not a crash (SIGPIPE is ignored).
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  EXPECT_FALSE(write_lsp_message(fds[1], m));
  ::close(fds[1]);
}

TEST(LspFraming, ReaderThreadPostsMessagesThenOneExit) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // The garbage line has no blank line after it, so it counts as one more header of the frame that
  // follows. That frame's body does not parse and is dropped, and [2] must still arrive.
  const std::string bytes = frame("[1]") + "garbage line\r\n" + frame("{bad") + frame("[2]");
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  auto channel = make_channel<LspCommand>();
  std::string thread_name;
  std::thread reader([&, sender = channel.sender] {
    // The key literal is split after the separator because the f of "file" is a hex digit and
    // would otherwise join the escape.
    read_lsp_messages(fds[0],
                      "clangd\x1e"
                      "file:///p",
                      4, "typescript", sender);
    // Read on the reader's own thread after the call returns, as the name belongs to the thread
    // that set it.
    thread_name = current_thread_name();
  });
  // After the join the name can be read without a race, and all that the reader posted is already
  // in the channel.
  reader.join();
  EXPECT_EQ(thread_name, "lsp-read-typescript");
  // Linux thread names hold 15 bytes: "lsp-read-" takes 9, which leaves 6 for "typesc".
  EXPECT_EQ(os_thread_name(thread_name), "lsp-read-typesc");
  std::vector<std::string> seen;
  for (;;) {
    auto got = channel.receiver.try_recv();
    if (!got.has_message()) break;
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, LspCommand::ServerMessage>) {
            EXPECT_EQ(c.pool_key,
                      "clangd\x1e"
                      "file:///p");
            EXPECT_EQ(c.restart_count, 4u);
            seen.push_back(c.message.dump());
          } else if constexpr (std::is_same_v<T, LspCommand::ServerExited>) {
            EXPECT_EQ(c.restart_count, 4u);
            seen.push_back("exited");
          } else {
            seen.push_back("other");
          }
        },
        got.value->value);
  }
  // The exit has to come last and only once, after the messages read before the stream ended.
  EXPECT_EQ(seen, (std::vector<std::string>{"[1]", "[2]", "exited"}));
  // The reader closed its descriptor.
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
}

// A reader given a stop descriptor ends when it is signalled, even though
// the pipe's writer is still open, and posts no exit: its owner dropped the
// server on purpose.
TEST(LspFraming, AStoppedReaderEndsWithTheWriterStillOpen) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Starts at zero and so is not readable; the reader keeps waiting until something is written to
  // it.
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(stop, 0);
  const std::string bytes = frame("[1]");
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  auto channel = make_channel<LspCommand>();
  std::thread reader(
      [&, sender = channel.sender] { read_lsp_messages(fds[0], "k", 1, "clangd", sender, stop); });
  // The first message comes through while the reader waits for more.
  Received<LspCommand> first;
  // Polls for at most about five seconds (500 tries, 10 ms apart), so a reader that delivers
  // nothing fails the test instead of hanging it.
  for (int i = 0; i < 500 && !first.has_message(); ++i) {
    first = channel.receiver.try_recv();
    if (!first.has_message()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(first.has_message());
  EXPECT_TRUE(std::holds_alternative<LspCommand::ServerMessage>(first.value->value));
  const std::uint64_t one = 1;
  // An eventfd takes an 8-byte integer; adding 1 makes it readable and wakes the reader's poll.
  ASSERT_EQ(::write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  reader.join();
  EXPECT_FALSE(channel.receiver.try_recv().has_message());
  // The reader closes its pipe end after a stop too, but leaves the stop descriptor to its owner,
  // here the test.
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  ::close(fds[1]);
  ::close(stop);
}

}  // namespace
}  // namespace mossvane::lsp

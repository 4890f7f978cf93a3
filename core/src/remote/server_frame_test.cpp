/*
 * Pins the exact bytes of the frames as well as their meaning. Expected texts are compared whole,
 * so key order and omitted fields count, and successful writes are parsed back and compared with
 * the original values.
 */
#include "remote/server_frame.hpp"

#include <string>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// A failed write is reported but does not stop the test; the caller then gets whatever was in
// `out`.
std::string written(const ServerFrame& frame) {
  std::string out;
  auto status = write_server_frame(frame, out);
  EXPECT_TRUE(status.has_value());
  return out;
}

TEST(ServerFrameHello, SmallestAndFullForms) {
  EXPECT_EQ(written(server_frame::Hello{}),
            R"({"type":"Hello","data":{"protocol":1,"transports":["direct"]}})");
  server_frame::Hello full;
  full.project = "alpha";
  full.vapid = "BPk3";
  EXPECT_EQ(
      written(full),
      R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"project":"alpha","vapid":"BPk3"}})");
  server_frame::Hello vapid_only;
  vapid_only.vapid = "BPk3";
  EXPECT_EQ(written(vapid_only),
            R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"vapid":"BPk3"}})");

  for (const auto& hello : {server_frame::Hello{}, full, vapid_only}) {
    auto parsed = parse_server_frame(written(hello));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(*parsed, ServerFrame{hello});
  }
}

TEST(ServerFrameEvent, WrapsTheEventObject) {
  std::string text = written(server_frame::Event{remote_event::Text{"hi"}});
  EXPECT_EQ(text, R"({"type":"Event","data":{"type":"Text","data":"hi"}})");
  auto parsed = parse_server_frame(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, ServerFrame{server_frame::Event{remote_event::Text{"hi"}}});

  // The existing "x" must survive, which shows that writing appends and does not replace.
  std::string direct = "x";
  ASSERT_TRUE(write_event_frame(remote_event::Text{"hi"}, direct).has_value());
  EXPECT_EQ(direct, "x" + text);
}

TEST(ServerFrameEvent, FailedEventAppendsNothing) {
  std::string out = "kept";
  // The bytes C0 AF are an overlong form of "/", which UTF-8 forbids, so converting the event
  // fails.
  auto status = write_server_frame(server_frame::Event{remote_event::OpenWorkspace{"\xC0\xAF"}}, out);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(out, "kept");
}

TEST(ServerFrameReading, RejectsUnknownFrames) {
  // The keep-alive reply is not a ServerFrame. Column 9 is the opening quote of "Pong", counting
  // from 1.
  auto parsed = parse_server_frame(R"({"type":"Pong"})");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().text(),
            "unknown variant `Pong`, expected one of `Hello`, `Event` at line 1 column 9");
  // Fails because the required "protocol" is absent.
  EXPECT_FALSE(parse_server_frame(R"({"type":"Hello","data":{"transports":[]}})").has_value());
}

}  // namespace
}  // namespace mossvane

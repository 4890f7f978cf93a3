/*
 * Checks what phones receive by subscribing to a real channel and comparing the frames that come
 * out as exact JSON text. The serialization counter shows when work is skipped and when one frame
 * serves several receivers. Two further tests call `remote_history_from_messages` directly, to pin
 * down the trimming and the choice of replies without going through a channel.
 */
#include "remote/publisher.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/server_frame.hpp"

namespace mossvane {
namespace {

using namespace remote_event;

// Stops at the first result that is not a message, a lag report included, so it suits tests that
// send fewer events than the ring holds.
std::vector<std::string> drain(PhoneEventReceiver& receiver) {
  std::vector<std::string> out;
  while (true) {
    PhoneRecv recv = receiver.try_recv();
    if (recv.kind != PhoneRecv::Kind::Message) break;
    out.push_back(*recv.text);
  }
  return out;
}

TEST(BroadcastPhoneEvent, NothingIsBuiltWhileNobodyListens) {
  auto channel = new_phone_event_channel();
  // The counter belongs to the whole process and other tests raise it too, so only the difference
  // from this value means anything.
  auto before = phone_event_serialization_count();
  broadcast_phone_event(channel, Text{"unheard"});
  // A `History` has its own check for receivers, made before the conversation is converted, so
  // here neither the conversion nor the JSON is done.
  mirror_run_event(channel, History{{api_message::User{"hi"}}}, "/w");
  EXPECT_EQ(phone_event_serialization_count(), before);

  auto receiver = channel.subscribe();
  broadcast_phone_event(channel, Text{"heard"});
  EXPECT_EQ(phone_event_serialization_count(), before + 1);
  EXPECT_EQ(drain(receiver),
            (std::vector<std::string>{R"({"type":"Event","data":{"type":"Text","data":"heard"}})"}));
}

TEST(BroadcastPhoneEvent, SerializedOnceForAllPhones) {
  auto channel = new_phone_event_channel();
  auto a = channel.subscribe();
  auto b = channel.subscribe();
  auto before = phone_event_serialization_count();
  broadcast_phone_event(channel, ToolStart{"c1", "Read", "Read a.txt"});
  EXPECT_EQ(phone_event_serialization_count(), before + 1);
  PhoneRecv ra = a.try_recv();
  PhoneRecv rb = b.try_recv();
  ASSERT_EQ(ra.kind, PhoneRecv::Kind::Message);
  // Equal pointers, not just equal words, show that both phones share the one serialized text.
  EXPECT_EQ(ra.text.get(), rb.text.get());
  auto frame = parse_server_frame(*ra.text);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, (ServerFrame{server_frame::Event{ToolStart{"c1", "Read", "Read a.txt"}}}));
}

TEST(BroadcastPhoneEvent, UnwritableEventIsDropped) {
  auto channel = new_phone_event_channel();
  auto receiver = channel.subscribe();
  // The byte 0xFF cannot occur in UTF-8, so no frame can be written for this path. The `End` after
  // it must still arrive, as the first and only frame.
  broadcast_phone_event(channel, OpenWorkspace{"/bad/\xFF"});
  broadcast_phone_event(channel, End{"idle"});
  EXPECT_EQ(
      drain(receiver),
      (std::vector<std::string>{R"({"type":"Event","data":{"type":"End","data":{"stop_reason":"idle"}}})"}));
}

TEST(MirrorRunEvent, PhonesGetTheirViewOfARun) {
  auto channel = new_phone_event_channel();
  auto receiver = channel.subscribe();
  mirror_run_event(channel, OpenWorkspace{"/w/other"}, "/w/alpha");
  mirror_run_event(channel, AppControl{app_action::Quit{}}, "/w/alpha");
  // The blank reply is not an answer in words, so it neither appears nor hides " Done. ", which
  // keeps its spaces because only user texts are trimmed. "Phoneless" stays whole, since the
  // prefix includes the colon. The system, tool and opaque messages add no items, and the reply
  // with only a tool call has no words to show.
  mirror_run_event(
      channel,
      History{{api_message::System{"system prompt"}, api_message::User{"  Phone:   fix the tests \n"},
               api_message::Assistant{" \n\t", {}}, api_message::Tool{"c1", "ok"},
               api_message::Assistant{std::nullopt, {ApiToolCall{"c1", "Read", "{}", std::nullopt}}},
               api_message::Assistant{" Done. ", {}}, api_message::User{"Phoneless"},
               api_message::Opaque{Json::object()}}},
      "/w/alpha");
  // The panel publishes the run's progression itself, once, after the end.
  Progression progression;
  progression.agent = "Scribe";
  progression.leveled_up = true;
  mirror_run_event(channel, progression, "/w/alpha");
  mirror_run_event(channel, End{"completed"}, "/w/alpha");
  // Five events went in and two frames come out: the workspace, app control and progression events
  // are held back.
  EXPECT_EQ(drain(receiver),
            (std::vector<std::string>{
                R"({"type":"Event","data":{"type":"RemoteHistory","data":{"root":"/w/alpha","items":[)"
                R"({"User":"fix the tests"},{"Assistant":" Done. "},{"User":"Phoneless"}]}}})",
                R"({"type":"Event","data":{"type":"End","data":{"stop_reason":"completed"}}})"}));
}

TEST(RemoteHistoryFromMessages, TrimsUnicodeSpaceAndThePhonePrefix) {
  // The escapes are the UTF-8 forms of U+3000, U+00A0 and U+2003, spaces outside ASCII. They stand
  // before the prefix, after it and at the end, so both trims are needed to leave "ask".
  std::vector<ApiMessage> messages = {api_message::User{"\xE3\x80\x80Phone:\xC2\xA0"
                                                        "ask\xE2\x80\x83"},
                                      api_message::User{"Phone:"}, api_message::Assistant{"\xC2\xA0", {}}};
  auto history = remote_history_from_messages("/r", messages);
  EXPECT_EQ(history.root, "/r");
  ASSERT_EQ(history.items.size(), 2u);
  EXPECT_EQ(history.items[0], RemoteHistoryItem{history_item::User{"ask"}});
  // A user message that is only the prefix still gives an item with empty text, whereas the blank
  // assistant reply gives none.
  EXPECT_EQ(history.items[1], RemoteHistoryItem{history_item::User{""}});
}

// The run's history as it reaches the phone at its end (the hidden wrap-up
// prompts already left out): what the model said after it had answered in
// words, to the wrap-up prompt, is no reply the operator saw; replies with
// a tool call, and any reply after the next user message, are.
TEST(RemoteHistoryFromMessages, LeavesOutWhatFollowsAnAnswerUntilTheNextUserMessage) {
  const ApiToolCall edit{"c1", "Edit", "{}", std::nullopt};
  const ApiToolCall remember{"c2", "MemoryRemember", "{}", std::nullopt};
  const std::vector<ApiMessage> messages = {
      api_message::User{"fix it"},
      api_message::Assistant{"Looking at the file.", {edit}},
      api_message::Tool{"c1", "edited"},
      api_message::Assistant{"Fixed the value.", {}},
      api_message::Assistant{"One lesson worth keeping.", {remember}},
      api_message::Tool{"c2", "remembered"},
      api_message::Assistant{"Nothing more to record.", {}},
      api_message::User{"and the docs"},
      api_message::Assistant{"Docs updated.", {}}};
  // "Looking at the file." comes with a tool call and so does not count as the answer; "Fixed the
  // value." does. The two replies after it are dropped, even the one that calls a tool, until "and
  // the docs" starts afresh. Nine messages become five items.
  const auto history = remote_history_from_messages("/r", messages);
  const std::vector<RemoteHistoryItem> expected = {
      history_item::User{"fix it"}, history_item::Assistant{"Looking at the file."},
      history_item::Assistant{"Fixed the value."}, history_item::User{"and the docs"},
      history_item::Assistant{"Docs updated."}};
  EXPECT_EQ(history.items, expected);
}

}  // namespace
}  // namespace mossvane

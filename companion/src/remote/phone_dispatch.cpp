/*
 * Sorts one text from a phone by trying three readers in turn: the keep-alive test, the push
 * registration frames, and the command parser, whose result is filed into the hub. The first to
 * recognise the text ends the search, and only the keep-alive returns true.
 */
#include "remote/phone_dispatch.hpp"

#include "base/record_reader.hpp"
#include "remote/client_frame.hpp"
#include "remote/server_frame.hpp"

namespace mossvane::companion {

namespace {

// Carries out a push registration frame; false when the text is not one.
bool handle_push_frame(std::string_view text, WebPushState* push) {
  auto root = record::parse(text, kClientFrameLimits);
  if (!root || !root->is_object()) return false;
  const std::string* type = text_member(*root, "type");
  if (type == nullptr) return false;
  const record::Node* data = root->find("data");
  if (*type == kUnsubscribePushType) {
    const std::string* endpoint =
        data != nullptr && data->is_object() ? text_member(*data, "endpoint") : nullptr;
    // The endpoint may stand inside "data" or beside "type"; the nested one wins.
    if (endpoint == nullptr) endpoint = text_member(*root, "endpoint");
    if (endpoint != nullptr && push != nullptr) push->remove_push_subscription(*endpoint);
    return true;
  }
  if (*type == kSubscribePushType) {
    auto subscription = parse_push_subscription(data != nullptr ? *data : *root);
    if (subscription && push != nullptr) (void)push->add_push_subscription(std::move(*subscription));
    return true;
  }
  return false;
}

}  // namespace

bool dispatch_client_frame(std::string_view text, RemoteHub& hub, WebPushState* push, std::string* refusal) {
  if (is_ping_frame(text)) return true;
  // A push frame stops here even with no store or with unusable keys, so it never reaches the
  // command parser.
  if (handle_push_frame(text, push)) return false;
  auto frame = parse_client_frame(text);
  // The refusal text is left untouched when the text is no command or was filed.
  if (frame && !record_phone_request(hub, *frame) && refusal != nullptr) *refusal = inbox_full_frame();
  return false;
}

std::string inbox_full_frame() {
  std::string out;
  (void)write_event_frame(RemoteEvent(remote_event::Error{std::string(kPhoneInboxFullText)}), out);
  return out;
}

}  // namespace mossvane::companion

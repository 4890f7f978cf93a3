// Every text a phone sends, over the direct socket or a relay, goes through
// `dispatch_client_frame`: the keep-alive is recognised, the two Web Push
// registration frames act on the push store, and everything else that reads
// as a command is filed into the hub. Nothing here replies or logs; a text
// that is none of these is dropped. A command the hub refuses because its
// queues are full gets an error frame for the caller to send back.
//
// Threads: the link's own; takes the push store's lock or the hub's, one at
// a time.
#pragma once

#include <string_view>

#include "remote/web_push_store.hpp"
#include "run/phone_inbox.hpp"

namespace mossvane::companion {

// True when the text was the keep-alive (the caller answers it). `push` may
// be null (no push store): the push frames then do nothing. When the hub
// refused the command, `refusal` (if given) receives the error frame to send.
bool dispatch_client_frame(std::string_view text, RemoteHub& hub, WebPushState* push,
                           std::string* refusal = nullptr);

// The error event a phone gets for a command the full inbox refused.
std::string inbox_full_frame();

}  // namespace mossvane::companion

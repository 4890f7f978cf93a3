// Every text a phone sends, over the direct socket or a relay, goes through
// `dispatch_client_frame`: the keep-alive is recognised, the two Web Push
// registration frames act on the push store, and everything else that reads
// as a command is filed into the hub. Nothing here replies or logs; a text
// that is none of these is dropped.
//
// Threads: the link's own; takes the push store's lock or the hub's, one at
// a time.
#pragma once

#include <string_view>

#include "remote/web_push_store.hpp"
#include "run/phone_inbox.hpp"

namespace mossvane::companion {

// True when the text was the keep-alive (the caller answers it). `push` may
// be null (no push store): the push frames then do nothing.
bool dispatch_client_frame(std::string_view text, RemoteHub& hub, WebPushState* push);

}  // namespace mossvane::companion

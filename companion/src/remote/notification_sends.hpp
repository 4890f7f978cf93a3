// Phone notifications that go out on threads of their own (Web Push and
// ntfy posts), counted so the program can let them finish before it exits.
//
// Any thread. A send that throws is dropped (best effort).
#pragma once

#include <chrono>
#include <functional>

namespace mossvane::companion {

// Runs `send` on a new detached thread, counted until it returns.
void spawn_notification_send(std::function<void()> send);

// Waits until every counted send has ended, at most `limit`; false when
// some are still going. The program calls it before it exits, so no send is
// cut off inside the TLS library's teardown.
bool wait_for_notification_sends(std::chrono::milliseconds limit);

}  // namespace mossvane::companion

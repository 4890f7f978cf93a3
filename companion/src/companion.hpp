// The phone companion server (serving the phone web app, pairing, relay and
// Web Push). It depends on the core only; nothing here is built yet beyond
// the library's identity.
#pragma once
namespace mossvane::companion {
// Version of the phone protocol this server speaks.
int protocol_version();
}

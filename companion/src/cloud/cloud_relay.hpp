// The managed relay's credentials from the cloud account: a pairing session
// (the relay's origin, a desktop ticket and the phone's one-time install
// link) when the operator asks for an install QR, or a fresh desktop ticket
// when the desktop has to dial the relay again. Both are authenticated
// requests under the rules of the cloud account client, and every reply is
// checked before the desktop uses it: an https origin, a lifetime of 1 to
// 300 seconds, an install link on the relay's own origin.
//
// Threads: the jobs run on threads of their own and set one result each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/oneshot.hpp"
#include "base/result.hpp"
#include "cloud/cloud_account.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane::companion {

struct RelaySession {
  std::string relay_origin;
  std::string desktop_ticket;
  std::string phone_url;
  std::uint64_t expires_in = 0;
};

// Performs the request at `path` and checks the reply; with `for_pairing`
// the install link gets the "host" pair of `host_label` (when it has none
// and the label is not empty).
Result<RelaySession> start_cloud_relay_pairing(const CloudEndpoint& endpoint, std::string_view path,
                                               bool for_pairing, std::string_view host_label);

// Reads and checks a reply body.
Result<RelaySession> check_relay_session(std::string_view body, bool for_pairing,
                                         std::string_view host_label);

void run_cloud_relay_session_job(const CloudEndpoint& endpoint, std::string host_label,
                                 const std::shared_ptr<OneShot<Result<RelaySession>>>& out);
void run_cloud_relay_ticket_job(const CloudEndpoint& endpoint,
                                const std::shared_ptr<OneShot<Result<RelaySession>>>& out);

// Same scheme, host and port (a missing port is the scheme's default).
bool same_url_origin(const ParsedUrl& a, const ParsedUrl& b);

// The link unchanged when it does not parse or already names a "host";
// otherwise its query pairs re-encoded in order, followed by "host" = label
// when the label is not empty.
std::string with_phone_host_label(std::string_view link, std::string_view label);

}  // namespace mossvane::companion

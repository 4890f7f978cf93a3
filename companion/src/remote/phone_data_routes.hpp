// The phone's read-only data routes over the open workspace: the roster
// with levels and portrait sources ("/roster"), the progress statistics and
// achievements ("/progress"), one saved prompt draft ("/draft/{id}"), and
// each agent's portrait ("/avatar/{agent_id}[/{expr}]", the stored file, else
// the built-in picture of a default agent).
//
// Threads: the server's thread; files are read directly, the workspace root
// is copied under its lock first. Failures: none answer 500. The token
// routes answer 401 for an unpaired phone; a missing workspace, file or
// entry gives an empty result ("/roster", "/progress") or 404.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/phone_http.hpp"
#include "remote/phone_server.hpp"

namespace mossvane::companion {

PhoneResponse handle_roster(const PhoneRequest& request, const PhoneServerState& state);
PhoneResponse handle_progress(const PhoneRequest& request, const PhoneServerState& state);
// `id_text`: the decoded path segment.
PhoneResponse handle_draft(const PhoneRequest& request, std::string_view id_text,
                           const PhoneServerState& state);
// No expression: the agent's icon portrait.
PhoneResponse serve_agent_avatar(const PhoneServerState& state, std::string_view agent_id,
                                 std::optional<std::string_view> expression);

}  // namespace mossvane::companion

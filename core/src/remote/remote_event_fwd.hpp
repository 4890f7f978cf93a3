// Declarations of `RemoteEvent` and of the kinds that headers name without
// building or reading them (a parameter, a return type). A header that only
// passes events along includes this one; the files that build or read
// events include remote/remote_event.hpp, whose fifty kinds and their
// variant cost every file that parses them.
#pragma once

namespace mossvane {

struct RemoteEvent;

namespace remote_event {
struct ContextBreakdown;
struct RemoteHistory;
struct ToolStart;
}  // namespace remote_event

}  // namespace mossvane

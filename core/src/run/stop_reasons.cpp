/*
 * Maps a run's stop reason to a process exit status by comparing it with the remote event
 * constants; a reason that matches none of them falls through to 1.
 */
#include "run/stop_reasons.hpp"

#include "remote/remote_event.hpp"

namespace mossvane {

int run_exit_status(std::string_view stop_reason) {
  namespace re = remote_event;
  if (stop_reason == re::kStopCancelled) return 3;
  if (stop_reason == re::kStopNetworkError) return 4;
  // Matched by prefix because the status code follows it: `http-401` gives 5.
  if (stop_reason.starts_with(re::kStopHttpPrefix)) return 5;
  if (stop_reason == re::kStopMaxTurns) return 6;
  for (std::string_view finished : {re::kStopEndTurn, re::kStopNoReply, re::kStopLength, re::kStopToolCalls,
                                    re::kStopParkedOnBackground, re::kStopHandedOff}) {
    if (stop_reason == finished) return 0;
  }
  return 1;
}

}  // namespace mossvane

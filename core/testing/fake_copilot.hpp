// A stand-in for the Copilot command-line agent: a small python3 program in a
// temp folder that speaks JSON-RPC with "Content-Length" framing over its
// standard input and output, as the real agent's client expects, and plays
// a scenario the test writes (scenario.json beside the program).
//
// Scenario members (all optional):
//   "ping":         "ok" (default), "exit" (exit 3 at once, after writing
//                   "copilot: not signed in" to stderr), "silent" (never answer)
//   "create_error": answer "session.create" with this error message
//   "models":       the "models" of the "models.list" answer
//   "models_error": answer "models.list" with this error message
//   "turns":        one list of steps per "session.send" (after the answer);
//                   a send with no turn left only sends "session.idle"
//   "abort":        steps played when "session.abort" arrives, before it is
//                   answered
// Steps: {"event": type, "data": value}, {"idle": true},
// {"permission": request} (sends "permission.request" and waits for the
// answer), {"wait_abort": true} (waits until "session.abort" arrived; the
// turn ends there), {"raw": text} (bytes as they are), {"stderr": text},
// {"exit": code}. A turn also ends when an abort arrives while it waits.
//
// Every message the fake receives is appended to received.jsonl. For tests
// only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "temp_dir.hpp"

namespace mossvane::testing {

class FakeCopilot {
 public:
  FakeCopilot();

  std::filesystem::path program() const { return dir_ / "copilot"; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  void set_scenario(const Json& scenario) const;

  // Every message received, oldest first.
  std::vector<Json> received() const;
  // The requests (or notifications) of one method, oldest first.
  std::vector<Json> received_of(std::string_view method) const;
  // The responses the fake received (answers to its permission requests).
  std::vector<Json> responses() const;

  // Step builders.
  static Json event(std::string_view type, Json data = Json::object());
  static Json delta(std::string_view text) {
    return event("assistant.message_delta", Json{{"deltaContent", text}});
  }
  static Json idle() { return Json{{"idle", true}}; }
  static Json permission(Json request) { return Json{{"permission", std::move(request)}}; }
  static Json wait_abort() { return Json{{"wait_abort", true}}; }
  static Json raw(std::string_view bytes) { return Json{{"raw", bytes}}; }
  static Json exit_with(int code) { return Json{{"exit", code}}; }

 private:
  TempDir dir_;
};

}  // namespace mossvane::testing

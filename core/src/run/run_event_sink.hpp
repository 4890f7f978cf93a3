// The run event sink of a conversation's runs: every event a run emits is
// mirrored to the paired phones while the conversation is in front, raises
// the phone notifications it deserves (titles and bodies redacted), is queued on the run's own event
// channel for the panel's drain, and wakes the interface through a shared
// throttle so a streaming reply repaints at most once per interval (later
// events in the interval schedule one delayed repaint).
//
// It also routes phone answers: an `AskUser` registers the question with
// the phone hub against the conversation's operator channel, and its
// `AskResolved` forgets it. A question still open when the run's `End`
// passes (or when the sink goes away without one) is resolved first, so
// the panel, the hub and the phones never keep a question of a run that is
// gone.
//
// Threads: `emit` is called from the run's threads (several runs call their
// own sinks at once); it never blocks on anything but short locks and
// never fails: a closed channel or a missing hook only changes what is done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/waker.hpp"
#include "remote/phone_event_channel.hpp"
#include "run/live_session.hpp"
#include "run/phone_inbox.hpp"
#include "run/phone_notify.hpp"
#include "run/run_services.hpp"

namespace mossvane {

// The kind of the notification for a run's end: failure for a stop reason
// that contains "error", for the failed starts ("not-signed-in",
// "context-prep-failed") and for a run that reported an `Error` before its
// end (a denied hook), for an HTTP error status ("http-401"); attention for one that contains
// "needs you"; completion otherwise.
PhoneNotificationKind end_notification_kind(std::string_view stop_reason, bool reported_error = false);

// The project name the notifications carry: the folder's last component
// when it is valid UTF-8 and not empty, else "Mossvane".
std::string project_display_name(const std::filesystem::path& workspace);

struct RunEventSinkParts {
  std::string workspace_root;  // as text, sent with mirrored history
  std::string label;           // the project display name
  SharedFlag mirror;           // the conversation's in-front flag
  std::optional<PhoneEventSender> phones;
  std::shared_ptr<RemoteHub> hub;  // answer routing; may be null
  std::shared_ptr<OperatorChannel> operator_channel;
  PhoneNotifyHandles notify;
  Sender<RemoteEvent> events;
  std::shared_ptr<RepaintThrottle> repaint;
  std::shared_ptr<std::atomic<std::uint64_t>> repaint_interval_ms;
  std::shared_ptr<Waker> waker;
  const InterfaceClock* clock = &interface_clock();
};

class SessionRunEventSink final : public RunEventSink {
 public:
  explicit SessionRunEventSink(RunEventSinkParts parts) : p_(std::move(parts)) {}
  ~SessionRunEventSink() override;
  SessionRunEventSink(const SessionRunEventSink&) = delete;
  SessionRunEventSink& operator=(const SessionRunEventSink&) = delete;
  void emit(RemoteEvent event) override;

 private:
  void deliver(RemoteEvent event);
  void notify(const RemoteEvent& event);
  void repaint();
  // Takes the questions still open (leaving none).
  std::vector<std::string> take_open_questions();

  RunEventSinkParts p_;
  std::mutex state_mu_;
  std::vector<std::string> open_questions_;
  bool reported_error_ = false;
};

}  // namespace mossvane

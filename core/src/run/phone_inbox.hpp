// The phone request inbox: `RemoteHub` is the process's one store of what
// paired phones ask of the desktop, and `record_phone_request` files each
// decoded `ClientFrame` into it. Answers, steering and cancellation act at
// once on the running conversation's shared handles; every other frame
// waits in a slot (a newer request replaces an older one), a queue (every
// request kept in arrival order) or a flag until the interface's per-frame
// logic pass takes it with `take_requests`. Blank requests are dropped.
//
// A steering text that finds the run's queue closed (the run has just
// ended) is kept as a queued prompt.
//
// Answers are routed by question id: an answer naming a question that is
// not open anywhere is dropped, and only an answer without an id goes to
// the conversation's current question.
//
// The queues (prompts, queued prompts, draft operations, dequeues) are
// bounded together in count and in bytes: a phone can send faster than the
// desktop takes, and each prompt may carry megabytes of images. A request
// that would pass a bound is refused, and the caller tells the phone.
//
// Threads: any. The hub's lock is held only while filing or taking; the
// wake-up callback runs after it is released. Nothing fails; a request that
// cannot be filed is dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "remote/client_frame.hpp"
#include "run/operator_channel.hpp"
#include "run/steering_queue.hpp"
#include "tools/context.hpp"

namespace mossvane {

// A prompt from the phone: its text and images (data URLs).
struct PhonePrompt {
  std::string text;
  std::vector<std::string> images;
  bool operator==(const PhonePrompt&) const = default;
};

// One queued operation on the prompt drafts.
using DraftOperation =
    std::variant<client_frame::DraftAdd, client_frame::DraftEdit, client_frame::DraftRemove,
                 client_frame::DraftMove, client_frame::DraftRun>;

// Everything pending for the interface's logic pass.
struct PhoneRequests {
  // queues
  std::vector<PhonePrompt> prompts;
  std::vector<PhonePrompt> queued_prompts;  // trimmed texts
  std::vector<std::uint64_t> dequeues;
  std::vector<DraftOperation> draft_operations;
  // slots
  std::optional<std::uint64_t> session_switch;
  std::optional<std::uint64_t> kill_bg_job;
  std::optional<std::uint64_t> draft_to_send;
  std::optional<std::string> mode;
  std::optional<std::pair<std::string, std::string>> model;  // (provider, model)
  std::optional<std::string> project;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> reauthenticate;  // only ever "grok"
  std::optional<std::string> focus_mission;
  std::optional<std::string> resume_mission;
  std::optional<std::string> campaign_merge;
  std::optional<std::string> start_campaign;
  std::optional<std::string> focus_campaign;
  std::optional<std::string> campaign_launch_test;
  std::optional<std::string> campaign_draft_pr;
  std::optional<std::string> abort_campaign;
  std::optional<std::string> commit_message;
  std::optional<std::string> file_diff;
  std::optional<std::pair<std::string, std::string>> mcp_secret;  // (trimmed key, value)
  std::optional<client_frame::AddMcpServer> mcp_server;           // name trimmed
  // flags
  bool resync = false;
  bool sync_source_control = false;
  bool stage_all_source_control = false;
  bool progress = false;
  bool mcp_hub = false;
  // the last SetQueuePaused value, when one came
  std::optional<bool> queue_paused;

  bool operator==(const PhoneRequests&) const = default;
};

class RemoteHub {
 public:
  // The running conversation's handles the phone acts on directly; any may
  // be null (no run: answers without an id, steering and cancel drop).
  void set_run_handles(std::shared_ptr<OperatorChannel> current_answer,
                       std::shared_ptr<SteeringQueue> steering, SharedFlag cancel);
  void clear_run_handles();
  // Routes answers naming `question_id` to `channel` while it is open.
  void register_question(const std::string& question_id, std::shared_ptr<OperatorChannel> channel);
  void forget_question(const std::string& question_id);
  // Called after each filed frame, outside the hub's lock (a repaint request).
  void set_wake(std::function<void()> wake);
  // Calls the wake-up callback (a phone connected or went away).
  void notify_phone_presence_changed() const;

  // The open workspace's project name, carried by the phone greeting.
  void set_shared_project_name(std::optional<std::string> name);
  std::optional<std::string> project_name() const;

  // Takes everything pending, leaving the hub empty.
  PhoneRequests take_requests();
  // Runs `take` on the pending requests under the hub's lock, so each
  // consumer moves out only the requests it handles and leaves the rest.
  // `take` must not call back into the hub.
  void take_some(const std::function<void(PhoneRequests&)>& take);

  // Takes only the provider a phone asked to sign in again (the window's
  // own step), leaving the rest pending.
  std::optional<std::string> take_reauthenticate();
  // A copy of what is pending (for tests and diagnostics).
  PhoneRequests pending() const;

 private:
  friend bool record_phone_request(RemoteHub& hub, const ClientFrame& frame);

  mutable std::mutex mutex_;
  PhoneRequests requests_;
  std::map<std::string, std::weak_ptr<OperatorChannel>, std::less<>> questions_;
  std::shared_ptr<OperatorChannel> current_answer_;
  std::shared_ptr<SteeringQueue> steering_;
  SharedFlag cancel_;
  std::shared_ptr<const std::function<void()>> wake_;
  std::optional<std::string> project_name_;
};

// The workspace folder the phone data routes read; empty until one opens.
class PhoneWorkspaceRoot {
 public:
  void set(std::optional<std::filesystem::path> root);
  std::optional<std::filesystem::path> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> root_;
};

// The bounds of the hub's queues, all of them together.
inline constexpr std::size_t kPhoneInboxMaxItems = 200;
inline constexpr std::size_t kPhoneInboxMaxBytes = std::size_t{64} << 20;
// What the phone is told when its request was refused for them.
inline constexpr std::string_view kPhoneInboxFullText =
    "The desktop has too many requests waiting; this one was not taken. Send it again once the desktop has "
    "caught up.";

// Files one phone frame into the hub, then wakes the interface. False when
// the frame was refused because the queues are full (nothing was filed).
bool record_phone_request(RemoteHub& hub, const ClientFrame& frame);

}  // namespace mossvane

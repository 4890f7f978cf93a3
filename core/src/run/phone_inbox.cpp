#include "run/phone_inbox.hpp"

#include <type_traits>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace cf = client_frame;

namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

// Stores the trimmed id in `slot` unless it is blank.
void store_id(std::optional<std::string>& slot, std::string_view id) {
  std::string t = trimmed(id);
  if (!t.empty()) slot = std::move(t);
}

std::size_t prompt_bytes(const std::string& text, const std::vector<std::string>& images) {
  std::size_t bytes = text.size();
  for (const std::string& image : images) bytes += image.size();
  return bytes;
}

// What the queues hold now, in items and bytes.
std::pair<std::size_t, std::size_t> queued_load(const PhoneRequests& r) {
  std::size_t items =
      r.prompts.size() + r.queued_prompts.size() + r.draft_operations.size() + r.dequeues.size();
  std::size_t bytes = r.dequeues.size() * sizeof(std::uint64_t);
  for (const auto* list : {&r.prompts, &r.queued_prompts})
    for (const PhonePrompt& p : *list) bytes += prompt_bytes(p.text, p.images);
  for (const DraftOperation& op : r.draft_operations) {
    bytes += std::visit(
        [](const auto& o) -> std::size_t {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, cf::DraftAdd> || std::is_same_v<T, cf::DraftEdit>)
            return prompt_bytes(o.text, o.images);
          return sizeof(o);
        },
        op);
  }
  return {items, bytes};
}

// Whether one more item of `bytes` fits the queues' bounds.
bool queue_has_room(const PhoneRequests& r, std::size_t bytes) {
  const auto [items, held] = queued_load(r);
  return items < kPhoneInboxMaxItems && bytes <= kPhoneInboxMaxBytes && held <= kPhoneInboxMaxBytes - bytes;
}

}  // namespace

void RemoteHub::set_run_handles(std::shared_ptr<OperatorChannel> current_answer,
                                std::shared_ptr<SteeringQueue> steering, SharedFlag cancel) {
  std::lock_guard lock(mutex_);
  current_answer_ = std::move(current_answer);
  steering_ = std::move(steering);
  cancel_ = std::move(cancel);
}

void RemoteHub::clear_run_handles() { set_run_handles(nullptr, nullptr, nullptr); }

void RemoteHub::register_question(const std::string& question_id, std::shared_ptr<OperatorChannel> channel) {
  if (question_id.empty() || !channel) return;
  std::lock_guard lock(mutex_);
  questions_[question_id] = channel;
}

void RemoteHub::forget_question(const std::string& question_id) {
  std::lock_guard lock(mutex_);
  questions_.erase(question_id);
}

void RemoteHub::set_wake(std::function<void()> wake) {
  auto shared = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
  std::lock_guard lock(mutex_);
  wake_ = std::move(shared);
}

void RemoteHub::notify_phone_presence_changed() const {
  std::shared_ptr<const std::function<void()>> wake;
  {
    std::lock_guard lock(mutex_);
    wake = wake_;
  }
  if (wake) (*wake)();
}

void RemoteHub::set_shared_project_name(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  project_name_ = std::move(name);
}

std::optional<std::string> RemoteHub::project_name() const {
  std::lock_guard lock(mutex_);
  return project_name_;
}

void PhoneWorkspaceRoot::set(std::optional<std::filesystem::path> root) {
  std::lock_guard lock(mutex_);
  root_ = std::move(root);
}

std::optional<std::filesystem::path> PhoneWorkspaceRoot::get() const {
  std::lock_guard lock(mutex_);
  return root_;
}

PhoneRequests RemoteHub::take_requests() {
  std::lock_guard lock(mutex_);
  return std::exchange(requests_, PhoneRequests{});
}

void RemoteHub::take_some(const std::function<void(PhoneRequests&)>& take) {
  std::lock_guard lock(mutex_);
  take(requests_);
}

std::optional<std::string> RemoteHub::take_reauthenticate() {
  std::lock_guard lock(mutex_);
  return std::exchange(requests_.reauthenticate, std::nullopt);
}

PhoneRequests RemoteHub::pending() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool record_phone_request(RemoteHub& hub, const ClientFrame& frame) {
  bool refused = false;
  std::shared_ptr<const std::function<void()>> wake;
  // Acted on after the hub's lock is released: an answer slot and the
  // steering queue take their own locks.
  std::shared_ptr<OperatorChannel> answer_to;
  std::optional<OperatorAnswer> answer;
  std::shared_ptr<SteeringQueue> steer_to;
  std::optional<std::string> steer_text;
  {
    std::lock_guard lock(hub.mutex_);
    PhoneRequests& r = hub.requests_;
    std::visit(
        [&](const auto& f) {
          using T = std::decay_t<decltype(f)>;
          // Every frame that adds to a queue first checks for room.
          if constexpr (std::is_same_v<T, cf::Prompt> || std::is_same_v<T, cf::QueuePrompt> ||
                        std::is_same_v<T, cf::DraftAdd> || std::is_same_v<T, cf::DraftEdit>) {
            if (!queue_has_room(r, prompt_bytes(f.text, f.images))) {
              refused = true;
              return;
            }
          } else if constexpr (std::is_same_v<T, cf::Dequeue> || std::is_same_v<T, cf::DraftRemove> ||
                               std::is_same_v<T, cf::DraftMove> || std::is_same_v<T, cf::DraftRun>) {
            if (!queue_has_room(r, sizeof(f))) {
              refused = true;
              return;
            }
          }
          if constexpr (std::is_same_v<T, cf::Prompt>) {
            r.prompts.push_back(PhonePrompt{f.text, f.images});
          } else if constexpr (std::is_same_v<T, cf::Answer>) {
            if (!f.id.empty()) {
              if (auto it = hub.questions_.find(f.id); it != hub.questions_.end()) {
                answer_to = it->second.lock();
                if (!answer_to) hub.questions_.erase(it);
              }
              // The current question may carry the id without being
              // registered; the channel refuses any other id.
              if (!answer_to) answer_to = hub.current_answer_;
            } else {
              answer_to = hub.current_answer_;
            }
            if (answer_to) answer = OperatorAnswer{f.id, f.text, std::nullopt};
          } else if constexpr (std::is_same_v<T, cf::Steer>) {
            steer_to = hub.steering_;
            steer_text = f.text;
          } else if constexpr (std::is_same_v<T, cf::Cancel>) {
            if (hub.cancel_) hub.cancel_->store(true);
          } else if constexpr (std::is_same_v<T, cf::SetMode>) {
            r.mode = f.mode;
          } else if constexpr (std::is_same_v<T, cf::SetModel>) {
            r.model = std::make_pair(f.key, f.model);
          } else if constexpr (std::is_same_v<T, cf::SetProject>) {
            r.project = f.root;
          } else if constexpr (std::is_same_v<T, cf::SetReasoningEffort>) {
            r.reasoning_effort = f.effort;
          } else if constexpr (std::is_same_v<T, cf::Reauthenticate>) {
            if (ascii_iequal(f.provider, "grok")) r.reauthenticate = "grok";
          } else if constexpr (std::is_same_v<T, cf::FocusMission>) {
            store_id(r.focus_mission, f.id);
          } else if constexpr (std::is_same_v<T, cf::ResumeMission>) {
            store_id(r.resume_mission, f.id);
          } else if constexpr (std::is_same_v<T, cf::CampaignMerge>) {
            store_id(r.campaign_merge, f.id);
          } else if constexpr (std::is_same_v<T, cf::StartCampaign>) {
            store_id(r.start_campaign, f.id);
          } else if constexpr (std::is_same_v<T, cf::FocusCampaign>) {
            store_id(r.focus_campaign, f.id);
          } else if constexpr (std::is_same_v<T, cf::CampaignLaunchTest>) {
            store_id(r.campaign_launch_test, f.id);
          } else if constexpr (std::is_same_v<T, cf::CampaignDraftPr>) {
            store_id(r.campaign_draft_pr, f.id);
          } else if constexpr (std::is_same_v<T, cf::AbortCampaign>) {
            store_id(r.abort_campaign, f.id);
          } else if constexpr (std::is_same_v<T, cf::Resync>) {
            r.resync = true;
          } else if constexpr (std::is_same_v<T, cf::SyncSourceControl>) {
            r.sync_source_control = true;
          } else if constexpr (std::is_same_v<T, cf::StageAllSourceControl>) {
            r.stage_all_source_control = true;
          } else if constexpr (std::is_same_v<T, cf::GetProgress>) {
            r.progress = true;
          } else if constexpr (std::is_same_v<T, cf::GetMcpHub>) {
            r.mcp_hub = true;
          } else if constexpr (std::is_same_v<T, cf::SwitchSession>) {
            r.session_switch = f.seq;
          } else if constexpr (std::is_same_v<T, cf::KillBgJob>) {
            r.kill_bg_job = f.id;
          } else if constexpr (std::is_same_v<T, cf::GetDraft>) {
            r.draft_to_send = f.id;
          } else if constexpr (std::is_same_v<T, cf::QueuePrompt>) {
            std::string text = trimmed(f.text);
            if (!text.empty() || !f.images.empty())
              r.queued_prompts.push_back(PhonePrompt{std::move(text), f.images});
          } else if constexpr (std::is_same_v<T, cf::Dequeue>) {
            r.dequeues.push_back(f.id);
          } else if constexpr (std::is_same_v<T, cf::SetQueuePaused>) {
            r.queue_paused = f.paused;
          } else if constexpr (std::is_same_v<T, cf::DraftAdd>) {
            std::string text = trimmed(f.text);
            if (!text.empty() || !f.images.empty()) {
              r.draft_operations.emplace_back(cf::DraftAdd{std::move(text), f.images});
            }
          } else if constexpr (std::is_same_v<T, cf::DraftEdit> || std::is_same_v<T, cf::DraftRemove> ||
                               std::is_same_v<T, cf::DraftMove> || std::is_same_v<T, cf::DraftRun>) {
            r.draft_operations.emplace_back(f);
          } else if constexpr (std::is_same_v<T, cf::CommitSourceControl>) {
            store_id(r.commit_message, f.message);
          } else if constexpr (std::is_same_v<T, cf::GetFileDiff>) {
            store_id(r.file_diff, f.path);
          } else if constexpr (std::is_same_v<T, cf::SetMcpSecret>) {
            std::string key = trimmed(f.name);
            if (!key.empty() && !trim_unicode(f.value).empty())
              r.mcp_secret = std::make_pair(std::move(key), f.value);
          } else if constexpr (std::is_same_v<T, cf::AddMcpServer>) {
            cf::AddMcpServer server = f;
            server.name = trimmed(f.name);
            if (!server.name.empty()) r.mcp_server = std::move(server);
          }
        },
        frame.value);
    wake = hub.wake_;
  }
  if (answer_to && answer) (void)answer_to->answer(std::move(*answer));
  if (steer_to && steer_text && !steer_to->push(*steer_text)) {
    // The run ended (its queue is closed) before the text arrived: it waits
    // as a queued prompt for the conversation instead of being lost.
    std::string text = trimmed(*steer_text);
    if (!text.empty()) {
      std::lock_guard lock(hub.mutex_);
      if (queue_has_room(hub.requests_, text.size())) {
        hub.requests_.queued_prompts.push_back(PhonePrompt{std::move(text), {}});
      } else {
        refused = true;
      }
    }
  }
  if (refused) return false;
  if (wake && *wake) (*wake)();
  return true;
}

}  // namespace mossvane

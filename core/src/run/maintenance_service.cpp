#include "run/maintenance_service.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "base/cancel_watch.hpp"
#include "base/log.hpp"
#include "base/thread_name.hpp"
#include "brain/maintenance.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

namespace {

// The capture passes need a model; without one no thread is started.
bool capture_possible() { return !sleep_memory_disabled() && maintenance_provider_configured(); }

std::function<void(const std::string&)> notice_through(std::shared_ptr<RunEventSink> sink) {
  return [sink = std::move(sink)](const std::string& text) {
    if (sink) sink->emit(remote_event::Notice{text});
  };
}

// Starts `body` on a detached thread; a thread that cannot start is
// skipped with a log line.
void start_detached(const char* name, std::function<void()> body) {
  try {
    std::thread([name, body = std::move(body)] {
      set_current_thread_name(name);
      try {
        body();
      } catch (...) {
        // The passes are silent; nothing may escape the thread.
      }
    }).detach();
  } catch (const std::exception& e) {
    logf(LogPrefix::Mossvane, "{} skipped: its thread could not start ({})", name, e.what());
  }
}

}  // namespace

ConversationSummariser BrainRunMaintenance::summariser(const ToolContext& context) {
  if (!maintenance_provider_configured()) return {};
  return
      [cancel = context.cancel_flag](std::string_view system, std::string_view user) -> Result<std::string> {
        const CancelWatch watch(cancel);
        auto reply = maintenance_chat(system, user, watch.token());
        if (!reply) return fail_text("the maintenance model gave no summary");
        return std::move(*reply);
      };
}

void BrainRunMaintenance::compaction_capture(const ToolContext& context, std::string transcript,
                                             std::shared_ptr<RunEventSink> sink) {
  if (!capture_possible()) return;
  std::optional<std::string> recent;
  if (!transcript.empty()) recent = std::move(transcript);
  start_detached("brain-sleep", [root = state_root(context), recent = std::move(recent),
                                 notice = notice_through(std::move(sink))]() mutable {
    sleep_rewrite_and_report(root, std::move(recent), notice);
  });
}

void BrainRunMaintenance::run_end_capture(const ToolContext& context, std::string transcript,
                                          std::shared_ptr<RunEventSink> sink) {
  if (!capture_possible()) return;
  start_detached("brain-extract", [root = state_root(context), transcript = std::move(transcript),
                                   notice = notice_through(std::move(sink))] {
    extract_run_memories(root, transcript, notice);
  });
}

std::shared_ptr<RunMaintenance> make_brain_run_maintenance() {
  return std::make_shared<BrainRunMaintenance>();
}

}  // namespace mossvane

/*
 * Copies the dialog's fields out, writes them in a job and returns the outcome as a closure
 * applied to the tab state. The saving flag spans that whole trip: it goes up before the job
 * starts, bars a second save meanwhile, and comes down in the closure or when the start fails.
 */
#include "memory/remember_form.hpp"

#include <utility>

#include "base/log.hpp"
#include "brain/brain_ops.hpp"
#include "memory/timeline.hpp"

namespace mossvane {

namespace {

std::string_view trimmed_text(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  // For " ab\n" first is 1 and last is 2, so the view is the two characters "ab". It points into
  // the caller's text and must not outlive it.
  return text.substr(first, last - first + 1);
}

}  // namespace

bool remember_can_save(const RememberForm& form) { return !trimmed_text(form.text).empty() && !form.saving; }

void save_remember_form(MemoryTabState& state, const MemoryTabJobs& jobs,
                        const std::optional<std::filesystem::path>& workspace) {
  RememberForm& form = state.remember;
  if (!workspace || !remember_can_save(form)) return;
  form.saving = true;
  const MemoryKind kind = form.kind;
  // Passed on as typed; trimming only decides whether the text is blank.
  std::string text = form.text;
  std::vector<std::string> tags = split_memory_tags(form.tags);
  const std::filesystem::path root = *workspace;
  const bool started = jobs.start([jobs, root, kind, text = std::move(text), tags = std::move(tags)] {
    auto saved = remember_memory(root, kind, text, tags);
    std::optional<std::string> error;
    if (saved) {
      // A timeline note that fails after the save does not undo it.
      (void)append_timeline_event(root, "memory", "remembered a note");
    } else {
      error = saved.error().text();
    }
    jobs.hand_back([error = std::move(error)](MemoryTabState& tab) mutable {
      RememberForm& f = tab.remember;
      f.saving = false;
      if (error) {
        f.error = std::move(error);
        return;
      }
      f.text.clear();
      f.tags.clear();
      f.error.reset();
      f.close_requested = true;
      invalidate_memory_tab(tab);
    });
    jobs.waker->request_repaint();
  });
  if (!started) {
    log_line(LogPrefix::Mossvane, "memory tab: the Remember save could not start");
    // No closure will come to lower the flag here, and left up it would block each later save.
    form.saving = false;
    form.error = "The memory could not be saved: the save did not start.";
  }
}

void cancel_remember_form(RememberForm& form) { form.close_requested = true; }

}  // namespace mossvane

/*
 * Reports work that ended outside the foreground conversation. `report_automation_results` takes
 * finished automation conversations out of the panel on the interface thread and posts a job for
 * each; the job updates the automations file and hands back an update that writes the note and
 * raises the attention item. Draft pull request results need no store and are applied at once.
 * `panel_result_hooks` binds these functions, and the campaign ship result, to the drain.
 */
#include "agent_panel/campaign_results.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/campaign_ships.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/automations.hpp"
#include "run/phone_notify.hpp"
#include "store/brain_lock.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Searches from the newest entry back for an assistant reply with text, so a blank last reply does
// not hide an earlier one. Null when there is none.
std::optional<std::string> last_reply_synthesis(const LiveSession& s) {
  for (auto it = s.transcript.rbegin(); it != s.transcript.rend(); ++it) {
    if (it->role == TurnRole::Assistant && !is_blank_text(it->text)) return reply_synthesis(it->text);
  }
  return std::nullopt;
}

std::int64_t unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The newest goes to the front and the oldest fall off the back, so a thirteenth item pushes out
// the first.
void raise_attention(AgentPanel& panel, AttentionItem item) {
  panel.attention.push_front(std::move(item));
  while (panel.attention.size() > kAttentionInboxLimit) panel.attention.pop_back();
}

}  // namespace

// A present `url` is what marks success; without it the error text, or nothing when that is
// missing too, ends the sentence. The chat note and the phone message carry the same outcome.
bool apply_draft_pr_result(AgentPanel& panel, DraftPrResult result) {
  const std::string where = fmt::format("campaign \"{}\" from `{}`: ", result.campaign, result.branch);
  if (result.url) {
    push_system_note(panel, "Draft PR opened for " + where + *result.url);
  } else {
    push_system_note(panel, "Could not open a draft PR for " + where + result.error.value_or(std::string()));
  }
  panel.session.dirty = true;
  notify_phone_status(panel.phone_notify, PhoneNotificationKind::Completion,
                      result.workspace_name + " \xE2\x80\x94 campaign finished",
                      std::string("Every mission verified Done. ") +
                          (result.url ? "Draft PR opened: " + *result.url
                                      : "Draft PR failed: " + result.error.value_or(std::string())));
  return true;
}

std::optional<std::string> mark_automation_fired(const fs::path& root, const std::string& id) {
  // Held until the function returns, so no other holder of the lock can change the file between
  // the load and the save.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error().text();
  std::vector<Automation> automations = load_automations(root);
  const auto it =
      std::find_if(automations.begin(), automations.end(), [&](const Automation& a) { return a.id == id; });
  if (it == automations.end()) return std::string(kAutomationNotFound);
  it->last_run = now_rfc3339();
  // A once-scheduled automation is disabled in the same save that sets its last run; the other
  // kinds stay enabled.
  if (it->schedule.kind == Schedule::Kind::Once) it->enabled = false;
  if (Status saved = save_automations(root, automations); !saved) return saved.error().text();
  return std::nullopt;
}

void pause_automation(const fs::path& root, const std::string& id, const std::string& reason) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return;
  std::vector<Automation> automations = load_automations(root);
  const auto it =
      std::find_if(automations.begin(), automations.end(), [&](const Automation& a) { return a.id == id; });
  if (it == automations.end()) return;
  // Reason and switch are set together, so the automation is both disabled and shown with its
  // cause.
  it->paused_reason = reason;
  it->enabled = false;
  (void)save_automations(root, automations);
}

void report_automation_results(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  // Highest index first, so taking one out moves none of the others.
  for (std::size_t i = panel.background_sessions.size(); i-- > 0;) {
    // A reference into the vector: what the report needs is copied out before the erase below ends
    // its life.
    const LiveSession& s = panel.background_sessions[i];
    if (!s.automation_key || s.running) continue;
    AutomationRunReport report{*s.automation_key, s.last_error, last_reply_synthesis(s)};
    // Taken out before the job is posted, so the next drain does not find the same run and report
    // it twice.
    panel.background_sessions.erase(panel.background_sessions.begin() + static_cast<std::ptrdiff_t>(i));
    panel.automation_fires.erase(report.automation_id);
    // Emptied here and again in the job's update, because the automations file changes only while
    // the job runs and a read in between would keep the old state.
    panel.attention_cache = {};
    (void)post_panel_job(panel, gui, [root, report = std::move(report)]() -> PanelUpdate {
      std::string title = "Automation";
      for (const Automation& a : load_automations(root)) {
        if (a.id == report.automation_id) title = a.title;
      }
      // A failed run is paused and not marked fired, so its last run stays as it was. It raises no
      // result item here; the pause reason in the store is what the attention list shows.
      if (report.last_error) {
        const std::string error = ellipsize_middle(*report.last_error, 160);
        pause_automation(root, report.automation_id, "run failed: " + error);
        return [title, error](AgentPanel& panel, const PanelGui&) {
          push_system_note(panel, fmt::format("Automation \"{}\" failed and was paused: {}",
                                              ellipsize_middle(title, 60), error));
          panel.session.dirty = true;
          panel.attention_cache = {};
        };
      }
      const std::optional<std::string> failed = mark_automation_fired(root, report.automation_id);
      // A missing or empty synthesis reads as "completed".
      const std::string result = report.synthesis && !report.synthesis->empty()
                                     ? ellipsize_middle(*report.synthesis, 120)
                                     : std::string("completed");
      return [title, result, failed, id = report.automation_id](AgentPanel& panel, const PanelGui&) {
        panel.session.dirty = true;
        panel.attention_cache = {};
        // The run did finish, but its bookkeeping did not: the operator gets a note with the cause
        // and no result item is raised.
        if (failed) {
          push_system_note(panel, fmt::format("Automation \"{}\" finished but mark_fired failed: {}",
                                              ellipsize_middle(title, 60), *failed));
          return;
        }
        push_system_note(panel,
                         fmt::format("Automation \"{}\" finished: {}", ellipsize_middle(title, 60), result));
        AttentionItem item;
        item.target = attention_target::Current{};
        // The time in milliseconds keeps the results of repeated runs of one automation apart.
        item.id = fmt::format("automation-result:{}:{}", id, unix_millis());
        item.title = ellipsize_middle(title, 48) + " \xE2\x80\x94 " + result;
        item.source = "automation \xC2\xB7 " + short_id_label(id);
        item.kind = AttentionKind::AutomationResult;
        raise_attention(panel, std::move(item));
      };
    });
  }
}

AgentDrainHooks panel_result_hooks(const PanelGui& gui) {
  AgentDrainHooks hooks;
  hooks.draft_pr_result = [](AgentPanel& panel, DraftPrResult result) {
    return apply_draft_pr_result(panel, std::move(result));
  };
  hooks.ship_result = [](AgentPanel& panel, CampaignShipResult result) {
    return apply_campaign_ship_result(panel, std::move(result));
  };
  // Captures a copy of the gui, since the hooks are called after this function has returned.
  hooks.automation_results = [gui](AgentPanel& panel, const fs::path& root) {
    report_automation_results(panel, gui, root);
  };
  return hooks;
}

}  // namespace mossvane

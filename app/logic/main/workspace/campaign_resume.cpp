#include "main/workspace/campaign_resume.hpp"

#include <vector>

#include "brain/campaign.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/campaign_display.hpp"
#include "brain/quest_store.hpp"
#include "store/brain_lock.hpp"
#include "tools/app/restart.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The campaign's failed missions become active again.
void reset_failed_campaign_missions(const fs::path& root, const std::string& id) {
  if (!quest_store_writable(root)) return;
  QuestStoreFile store = load_quest_store(root);
  bool changed = false;
  for (Quest& q : store.quests) {
    if (q.campaign_id == id && q.status == QuestStatus::Failed) {
      q.status = QuestStatus::Active;
      changed = true;
    }
  }
  if (changed) (void)save_quest_store(root, store);
}

// The marked campaign the operator's record names, resumed; under the lock.
std::optional<std::string> resume_marked_campaign(const fs::path& root) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return std::nullopt;
  // A store that does not read is left for its own repair, never saved over.
  Result<std::vector<Campaign>> campaigns = load_campaigns_checked(root);
  if (!campaigns) return std::nullopt;
  std::vector<std::string> marked;
  for (Campaign& c : *campaigns) {
    if (c.restart_resume_pending) marked.push_back(c.id);
    c.restart_resume_pending = false;
  }
  if (marked.empty()) return std::nullopt;
  (void)save_campaigns(root, *campaigns);
  // The operator's record allows one continuation: it is spent now.
  const bool recorded = marked.size() == 1 && campaign_resume_recorded(root, marked.front());
  (void)record_campaign_resume(root, std::nullopt);
  if (!recorded || !check_restart_continuation(root, *campaigns, marked.front())) return std::nullopt;
  const std::string id = marked.front();
  reset_failed_campaign_missions(root, id);
  if (advance_campaign(root, id).kind == CampaignAdvance::Kind::Stopped) return std::nullopt;
  return id;
}

}  // namespace

std::optional<std::string> resume_campaign_after_restart(const fs::path& root) {
  std::optional<std::string> resumed = resume_marked_campaign(root);
  // Whatever else the closed window was running is not running now: the
  // store says so before any view reads it.
  (void)reconcile_campaigns_on_open(root, resumed);
  return resumed;
}

}  // namespace mossvane

/*
 * Filters a mission's verification plan down to its runnable command lines; the lookup by id finds
 * the mission in the cached store and passes it to that filter.
 */
#include "brain/mission_checks.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "brain/quest_store.hpp"

namespace mossvane {

std::vector<std::string> mission_verify_commands(const Quest& quest) {
  std::vector<std::string> out;
  for (const VerificationStep& step : quest.verification_plan) {
    const std::string_view command = trim_unicode(step.value);
    if (ascii_iequal(step.kind, "command") && !command.empty()) out.emplace_back(command);
  }
  return out;
}

std::vector<std::string> mission_verify_commands(const std::filesystem::path& root,
                                                 std::string_view mission_id) {
  // Holding the shared pointer keeps the store alive while the loop refers to its quests.
  std::shared_ptr<const QuestStoreFile> store = load_quest_store_cached(root);
  for (const Quest& quest : store->quests) {
    if (quest.id == mission_id) return mission_verify_commands(quest);
  }
  return {};
}

}  // namespace mossvane

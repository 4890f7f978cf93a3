// Seeds a project's quest store for tests that start from missions already
// on disk.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brain/quest_store.hpp"

namespace mossvane::testing {

// Writes `quests` as the whole quest store of the project at `root`; a failed
// write fails the calling test.
inline void store_quests(const std::filesystem::path& root, std::vector<Quest> quests) {
  QuestStoreFile store;
  store.quests = std::move(quests);
  ASSERT_TRUE(save_quest_store(root, store).has_value());
}

}  // namespace mossvane::testing

/*
 * Checks that blank text empties a slot, and that snapshots published by one thread reach a reader
 * whole and in order.
 */
#include "base/shared_slot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace mossvane {
namespace {

TEST(SharedText, StoresUntrimmedClearsOnBlank) {
  SharedSlot<std::optional<std::string>> slot;
  set_shared_text(slot, "  code 1234 ");
  EXPECT_EQ(slot.get(), std::optional<std::string>("  code 1234 "));
  set_shared_text(slot, " \t\n ");
  EXPECT_EQ(slot.get(), std::nullopt);
  set_shared_text(slot, "x");
  set_shared_text(slot, "");
  EXPECT_EQ(slot.get(), std::nullopt);
}

TEST(PublishEditorSnapshot, LatestWinsAcrossThreads) {
  struct Snapshot {
    int generation = 0;
    std::vector<std::string> symbols;
  };
  SharedSlot<Snapshot> slot;
  std::thread writer([&] {
    for (int i = 1; i <= 1000; ++i) publish_editor_snapshot(slot, Snapshot{i, {"s" + std::to_string(i)}});
  });
  int last = 0;
  for (int i = 0; i < 1000; ++i) {
    Snapshot seen = slot.get();
    EXPECT_GE(seen.generation, last);  // never goes back
    // Generation 0 is the slot's initial value, read before the first publish; its `symbols` is
    // empty, so `front` must not be called.
    if (seen.generation > 0) {
      EXPECT_EQ(seen.symbols.front(), "s" + std::to_string(seen.generation));
    }
    last = seen.generation;
  }
  writer.join();
  // The reader may finish before the writer does, so the final generation is certain only after
  // the join.
  EXPECT_EQ(slot.get().generation, 1000);
}

}  // namespace
}  // namespace mossvane

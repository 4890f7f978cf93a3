#include "main/frame/keys_promise.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(KeysPromise, TypingWaitsUntilAFrameEndsWithThePanelHoldingTheKeys) {
  KeysPromise keys;
  EXPECT_FALSE(keys.holds(100)) << "nothing promised";
  keys.promise(1'000);
  EXPECT_TRUE(keys.holds(1'000));
  EXPECT_EQ(keys.wait_ms(1'200), KeysPromise::kKeysPromiseMs - 200);
  // The shortcut's frame took the keys from the file; the shell is not up,
  // so nothing holds them yet.
  keys.frame_drawn(1'016, false);
  keys.frame_drawn(1'300, false);
  EXPECT_TRUE(keys.holds(1'300));
  // The terminal's canvas is drawn and takes them.
  keys.frame_drawn(1'350, true);
  EXPECT_FALSE(keys.holds(1'350));
  EXPECT_FALSE(keys.wait_ms(1'350));
}

TEST(KeysPromise, APanelThatNeverTakesTheKeysHoldsTypingOnlyForTheLimit) {
  KeysPromise keys;
  keys.promise(5'000);
  keys.frame_drawn(5'010, false);
  EXPECT_TRUE(keys.holds(5'000 + KeysPromise::kKeysPromiseMs - 1));
  EXPECT_FALSE(keys.holds(5'000 + KeysPromise::kKeysPromiseMs));
  // A new shortcut promises afresh.
  keys.promise(9'000);
  EXPECT_TRUE(keys.holds(9'001));
}

}  // namespace
}  // namespace mossvane

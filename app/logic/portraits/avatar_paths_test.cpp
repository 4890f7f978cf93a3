// The files tried for an avatar picture.
#include "portraits/avatar_paths.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(AvatarCandidates, TheOwnPathFirstThenTheOtherPictureExtensions) {
  using Paths = std::vector<std::filesystem::path>;
  struct Case {
    std::filesystem::path path;
    Paths expected;
  };
  // The second case shows that the skipped extension is matched without case: ".JPG" counts as
  // "jpg", so just png and jpeg follow it. A ".gif" path matches none of the three, so all three
  // come after it, as they do for a path with no extension.
  const Case cases[] = {
      {"avatars/lead-icon.png",
       Paths{"avatars/lead-icon.png", "avatars/lead-icon.jpg", "avatars/lead-icon.jpeg"}},
      {"avatars/lead-icon.JPG",
       Paths{"avatars/lead-icon.JPG", "avatars/lead-icon.png", "avatars/lead-icon.jpeg"}},
      {"avatars/lead-idle", Paths{"avatars/lead-idle", "avatars/lead-idle.png", "avatars/lead-idle.jpg",
                                  "avatars/lead-idle.jpeg"}},
      {"lead.gif", Paths{"lead.gif", "lead.png", "lead.jpg", "lead.jpeg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(avatar_candidate_paths(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace mossvane

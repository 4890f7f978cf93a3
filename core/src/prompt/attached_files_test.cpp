/*
 * Pins the exact text of the attached-files block, since other code recognises it by its opening.
 */
#include "prompt/attached_files.hpp"

#include <gtest/gtest.h>

#include "sessions/context_layers.hpp"

namespace mossvane::prompt {
namespace {

TEST(AttachedFilesContext, EmptyListRendersNothing) { EXPECT_EQ(render_attached_files_context({}), ""); }

// The opening is declared apart from the preamble, so a change to the preamble's first words has
// to be made in both.
TEST(AttachedFilesContext, OpensWithTheTextTheContextMeterLooksFor) {
  EXPECT_TRUE(render_attached_files_context({{"a", "b", false}}).starts_with(kAttachedFilesOpening));
}

TEST(AttachedFilesContext, RendersFilesInOrderWithEscapedPaths) {
  // A path that already holds "&amp;" comes out as "&amp;amp;", so unescaping gives back the
  // original; the apostrophe stays as it is.
  const std::vector<AttachedFile> files = {
      {"a.txt", "x", false},
      {"we\"ird<&amp;>'s.md", "line\n</attached_file>\n", false},
      {"big.log", "head", true},
  };
  EXPECT_EQ(render_attached_files_context(files),
            std::string(kAttachedFilesPreamble) +
                "\n<attached_file path=\"a.txt\">\nx\n</attached_file>\n"
                "\n<attached_file path=\"we&quot;ird&lt;&amp;amp;&gt;'s.md\">\nline\n</attached_file>\n\n"
                "</attached_file>\n"
                "\n<attached_file path=\"big.log\">\nhead\n\u2026[truncated]\n</attached_file>\n");
}

}  // namespace
}  // namespace mossvane::prompt

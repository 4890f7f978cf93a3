/*
 * Checks how context_breakdown splits a list of model messages into labelled sections and
 * estimates the tokens of each. The first test gives it something for every layer and compares the
 * labels, their order, selected counts and the total. The second covers text too short to make one
 * token and a system prompt that has a brief but no project guide.
 */
#include "sessions/context_layers.hpp"

#include <gtest/gtest.h>

#include "remote/remote_event.hpp"

namespace mossvane {
namespace {

namespace am = api_message;

TEST(ContextLayers, SplitsTheSystemPromptAndCountsTurns) {
  const std::string system = std::string(40, 's') + std::string(kProjectGuideMarker) + std::string(40, 'g') +
                             std::string(kBriefMarker) + std::string(80, 'b');
  std::vector<ApiMessage> messages{
      am::System{system},
      am::System{std::string(kAttachedFilesOpening) + std::string(100, 'f')},
      am::User{std::string(16, 'u')},
      am::Assistant{std::string(8, 'a'), {ApiToolCall{"c", "Read", std::string(12, 'x'), std::nullopt}}},
      am::Tool{"c", std::string(40, 'r')},
      am::User{std::string(20, 'n')},
  };
  const auto b = context_breakdown(messages, 7);
  std::vector<std::string> labels;
  for (const auto& s : b.sections) labels.push_back(s.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"System instructions", "Project guides", "Rodododad brief",
                                              "Attached files", "Current prompt", "Prior user turns",
                                              "Assistant history", "Tool results", "Tool schemas"}));
  EXPECT_EQ(b.sections[0].tokens, 10u);
  // The last user message is the current prompt, 20 / 4 = 5; the earlier one is a prior turn, 16 /
  // 4 = 4.
  EXPECT_EQ(b.sections[4].tokens, 5u);
  EXPECT_EQ(b.sections[5].tokens, 4u);
  // Reply text 8 / 4, tool name "Read" 4 / 4 and arguments 12 / 4; the call id adds nothing.
  EXPECT_EQ(b.sections[6].tokens, 2u + 1u + 3u);
  EXPECT_EQ(b.sections[8].tokens, 7u);
  std::uint32_t sum = 0;
  for (const auto& s : b.sections) sum += s.tokens;
  EXPECT_EQ(b.total_tokens, sum);
}

TEST(ContextLayers, EdgeCases) {
  const auto tiny = context_breakdown(std::vector<ApiMessage>{am::System{"ab"}, am::User{"hi"}}, 0);
  ASSERT_EQ(tiny.sections.size(), 1u);  // 0-token instructions still show; a 0-token prompt does not
  EXPECT_EQ(tiny.sections[0].label, "System instructions");
  const auto brief_only =
      context_breakdown(std::vector<ApiMessage>{am::System{"rules" + std::string(kBriefMarker) + "x"}}, 0);
  ASSERT_EQ(brief_only.sections.size(), 2u);
  EXPECT_EQ(brief_only.sections[1].label, "Rodododad brief");
}

}  // namespace
}  // namespace mossvane

/*
 * Checks the recognition of harness openings with a table of texts, then runs a mixed history
 * through the visibility test and compares the variant names that survive, in order.
 */
#include "providers/harness_texts.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(HarnessText, RecognisedOpenings) {
  struct Row {
    const char* text;
    bool harness;
  };
  // The false rows pin the limits: wrong case, an opening that is not at the start, and a text
  // shorter than the prefix.
  const Row rows[] = {
      {"Before we wrap up, record what you learned.", true},
      {"  \n\tYou are running the mission \"x\"", true},
      {"\u3000Before we wrap up", true},  // ideographic space is white space
      {"before we wrap up", false},
      {"Please: Before we wrap up", false},
      {"You are running", false},
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_harness_user_text(row.text), row.harness) << row.text;
}

TEST(OperatorVisibleMessage, HidesSystemAndHarnessPrompts) {
  std::vector<ApiMessage> history = {
      api_message::System{"system prompt"},
      api_message::User{"fix the build"},
      api_message::Assistant{std::string("on it"), {ApiToolCall{"c1", "Bash", "{}", std::nullopt}}},
      api_message::Tool{"c1", "ok"},
      api_message::User{" Before we wrap up, save a memory."},
      api_message::Opaque{Json{{"type", "reasoning"}}},
  };
  std::vector<std::string_view> kept;
  for (const auto& m : history) {
    if (is_operator_visible_message(m)) kept.push_back(m.variant_name());
  }
  // Two of the six messages drop out: the system prompt, and the second user message, whose
  // leading blank is skipped before the prefix test.
  EXPECT_EQ(kept, (std::vector<std::string_view>{"User", "Assistant", "Tool", "Opaque"}));
}

}  // namespace
}  // namespace mossvane

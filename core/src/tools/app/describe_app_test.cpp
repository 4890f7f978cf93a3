/*
 * Checks the reference text, the choice of sections by topic, and the tool that wraps both.
 * Expected results are mostly compared with ref(), so wording in the section bodies can change
 * freely, while headings and their order are pinned. The provider registered in the last test
 * stays for the rest of the process, but the other tests call the reference functions directly and
 * do not go through it.
 */
#include "tools/app/describe_app.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

std::string ref() { return std::string(capabilities_reference_text()); }

TEST(DescribeApp, TheReferenceHasItsTitleAndSections) {
  const std::string text = ref();
  EXPECT_EQ(text.rfind("# Mossvane \u2014 capabilities & how-to reference\n\n", 0), 0u);
  EXPECT_NE(text.back(), '\n');
  const char* headings[] = {"Panels & screens",
                            "Connecting a model (do this first \u2014 nothing runs without it)",
                            "Opening or cloning a project",
                            "Trust levels & permission modes (safety)",
                            "Campaigns & the swarm",
                            "Memory (the brain)",
                            "Phone companion",
                            "Restarting Mossvane (apply a rebuild from the phone)",
                            "Current beta boundaries",
                            "Live tutorials (agent-guided)",
                            "Themes",
                            "Data & backup",
                            "Settings sections",
                            "Updating"};
  // Each search starts just past the previous hit, so the headings must appear in this order as
  // well as exist. The LF on both sides makes a longer or shorter heading fail.
  std::size_t at = 0;
  for (const char* heading : headings) {
    const std::size_t found = text.find(std::string("\n## ") + heading + "\n", at);
    ASSERT_NE(found, std::string::npos) << heading;
    at = found + 1;
  }
}

TEST(DescribeApp, TopicsSelectSectionsByHeading) {
  auto whole = ref();
  EXPECT_EQ(capabilities_reference(std::nullopt), whole);
  EXPECT_EQ(capabilities_reference("   "), whole);

  auto model = capabilities_reference("model");
  EXPECT_EQ(model.rfind("## Connecting a model", 0), 0u);
  EXPECT_EQ(model.find("\n## "), std::string::npos);  // one section only

  auto memory = capabilities_reference("MEMORY");
  EXPECT_EQ(memory.rfind("## Memory (the brain)\n", 0), 0u);
  EXPECT_EQ(memory.find("\n## "), std::string::npos);

  // The blanks show that the topic is trimmed, and two headings contain the word, which exercises
  // the joining of sections.
  auto phone = capabilities_reference(" phone ");
  EXPECT_EQ(phone.rfind("## Phone companion\n", 0), 0u);
  const auto second = phone.find("\n## ");
  ASSERT_NE(second, std::string::npos);
  // 57 is the length of the expected string: four for the break, 52 for the heading and one for
  // the closing LF.
  EXPECT_EQ(phone.substr(second, 57), "\n## Restarting Mossvane (apply a rebuild from the phone)\n");
  EXPECT_EQ(phone.find("\n## ", second + 1), std::string::npos);

  // The title takes part in the search and keeps its own "# " after the added marker.
  EXPECT_EQ(
      capabilities_reference("capabilities").rfind("## # Mossvane \u2014 capabilities & how-to reference", 0),
      0u);

  EXPECT_EQ(capabilities_reference("billing"),
            "No section titled like \"billing\". Here is the full Mossvane reference:\n\n" + whole);
  // Only headings are searched: "keychain" occurs in bodies only.
  ASSERT_NE(whole.find("keychain"), std::string::npos);
  EXPECT_EQ(capabilities_reference("Keychain").rfind("No section titled like \"Keychain\"", 0), 0u);
}

TEST(DescribeApp, TheToolReadsAStringTopicOnly) {
  ToolContext context;
  EXPECT_EQ(describe_app_tool(Json::object(), context).text, ref());
  // A number is ignored, not turned into the text "7".
  EXPECT_EQ(describe_app_tool(Json{{"topic", 7}}, context).text, ref());
  auto themed = describe_app_tool(Json{{"topic", "themes"}}, context);
  EXPECT_TRUE(themed.ok);
  EXPECT_EQ(themed.text.rfind("## Themes\n", 0), 0u);
  // The application's provider answers the same text; a second provider is ignored.
  set_describe_provider(
      [](const std::optional<std::string>& topic) { return capabilities_reference(topic); });
  // Had this call replaced the first provider, the tool would answer "second" below.
  set_describe_provider([](const std::optional<std::string>&) { return std::string("second"); });
  EXPECT_EQ(describe_app_tool(Json{{"topic", "themes"}}, context).text, themed.text);
}

}  // namespace
}  // namespace mossvane

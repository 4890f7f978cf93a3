// The skill tools through the tool gate: creating, reading (which books a
// use), listing, deprecating and staging for the team.
#include "tools/product/skill_tools.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "brain/skill_stats.hpp"
#include "memory/team_outbox.hpp"
#include "skills/skill.hpp"
#include "temp_dir.hpp"
#include "tools/mod.hpp"
#include "tools/product/skill_install.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class SkillTools : public ::testing::Test {
 protected:
  // Goes through execute_tool rather than calling the functions directly, so the tool names and
  // the gate are tested as well.
  ToolResult call(const std::string& name, const Json& arguments) {
    return execute_tool(name, arguments, context_);
  }
  ToolResult create(const std::string& slug, const std::string& title, const std::string& description,
                    const std::string& body) {
    return call("SkillCreate",
                Json{{"slug", slug}, {"title", title}, {"description", description}, {"body", body}});
  }

  testing::TempDir dir_;
  // Built from dir_'s path, so it has to be declared after dir_.
  ToolContext context_ = headless_tool_context(dir_.path(), kSandboxAdvisory);
};

TEST_F(SkillTools, CreateWritesTheExactFileAndItReadsBackAsWritten) {
  // Quotes and backslashes both need escaping in the front matter. The backslash at the very end
  // would escape the closing quote if it were written as it stands.
  const std::string title = R"(Say "hi" \ then C:\dir\)";
  const ToolResult created =
      create("greet", title, R"(Greets "politely")", "\n\n  Say hello.\n\n  Then wave.  \n\n");
  ASSERT_TRUE(created.ok) << created.text;
  EXPECT_EQ(
      created.text,
      "Created skill greet at .mossvane/skills/greet/SKILL.md and registered its skill stat. It enters at "
      "level 1 and earns its level through use.");
  // The body loses its outer blank lines and the indent of its first line, while the indent of
  // "Then wave." stays. The file ends in exactly one newline.
  EXPECT_EQ(dir_.read(".mossvane/skills/greet/SKILL.md"),
            "---\nname: \"Say \\\"hi\\\" \\\\ then C:\\\\dir\\\\\"\ndescription: \"Greets "
            "\\\"politely\\\"\"\n---\n\n"
            "Say hello.\n\n  Then wave.\n");
  const std::vector<Skill> skills = list_skills(dir_.path());
  ASSERT_EQ(skills.size(), 1u);
  // The name read back equals the original title, so the escaping on writing and the unescaping on
  // reading cancel out.
  EXPECT_EQ(skills[0].name, title);
  EXPECT_EQ(skills[0].description, R"(Greets "politely")");
  // Its statistic stands in skills.json, keyed by the name's slug.
  const std::vector<SkillStat> stats = load_skill_stats(dir_.path());
  ASSERT_EQ(stats.size(), 1u);
  // The key comes from the title and not from the folder slug "greet".
  EXPECT_EQ(stats[0].slug, skill_slug(title));
  EXPECT_EQ(stats[0].name, title);

  // Never an overwrite, whatever stands under the slug.
  EXPECT_EQ(
      create("greet", "Other", "d", "b").text,
      "SkillCreate: skill slug `greet` already exists. Deprecate it first with SkillDeprecate if you want to "
      "replace it.");
  // A plain file under the slug has to block the creation just as a skill folder does, and must
  // keep its content.
  dir_.write(".mossvane/skills/plain", "a file, not a folder\n");
  EXPECT_EQ(
      create("plain", "Plain", "d", "b").text,
      "SkillCreate: skill slug `plain` already exists. Deprecate it first with SkillDeprecate if you want to "
      "replace it.");
  EXPECT_EQ(dir_.read(".mossvane/skills/plain"), "a file, not a folder\n");
}

TEST_F(SkillTools, TwoCreatesOfOneSlugNeverOverwriteEachOther) {
  // Several rounds give the two threads more chances to meet. Each round uses a slug of its own,
  // as the one before is taken.
  for (int round = 0; round < 5; ++round) {
    const std::string slug = "race-" + std::to_string(round);
    ToolResult first, second;
    std::thread a([&] { first = create(slug, "First", "d", "one"); });
    std::thread b([&] { second = create(slug, "Second", "d", "two"); });
    // Both threads must be joined before the results are read, since they write to first and
    // second without a lock.
    a.join();
    b.join();
    // The two flags must differ: exactly one creation wins. Two successes would mean an overwrite,
    // two failures that neither got the slug.
    ASSERT_NE(first.ok, second.ok) << first.text << " / " << second.text;
    const ToolResult& lost = first.ok ? second : first;
    EXPECT_TRUE(lost.text.starts_with("SkillCreate: skill slug `" + slug + "` already exists.")) << lost.text;
    // The file must match the winner's text as a whole, so a mixture of both writes would be
    // noticed.
    EXPECT_EQ(dir_.read(".mossvane/skills/" + slug + "/SKILL.md"),
              first.ok ? compose_skill_markdown("First", "d", "one")
                       : compose_skill_markdown("Second", "d", "two"));
  }
}

TEST_F(SkillTools, CreateRefusesBadArgumentsBeforeTouchingTheDisk) {
  struct Row {
    Json arguments;
    std::string error;
  };
  // A set of arguments that would succeed. Each row changes one field of it, so the error can only
  // come from that field.
  const Json good = {{"slug", "a2"}, {"title", "T"}, {"description", "D"}, {"body", "B"}};
  const auto with = [&](const std::string& key, const Json& value) {
    Json changed = good;
    changed[key] = value;
    return changed;
  };
  // Missing covers more than absent: a number as the title, blanks as the description and empty
  // lines as the body all count. A slug must not have capitals, underscores or a leading hyphen. A
  // lone carriage return breaks a line just as a newline does.
  const std::vector<Row> rows = {
      {with("slug", ""), "SkillCreate: missing slug."},
      {with("slug", "Review-PR"),
       "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`)."},
      {with("slug", "-x"),
       "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`)."},
      {with("slug", "snake_case"),
       "SkillCreate: slug must be lowercase ASCII words separated by hyphens (e.g. `review-pr`)."},
      {with("title", 5), "SkillCreate: missing title."},
      {with("title", "one\rtwo"), "SkillCreate: title must be a single line."},
      {with("title", "one\ntwo"), "SkillCreate: title must be a single line."},
      {with("description", "  "), "SkillCreate: missing description."},
      {with("description", "a\r\nb"), "SkillCreate: description must be a single line."},
      {with("body", "\n\n"), "SkillCreate: missing body."},
  };
  for (const Row& row : rows) {
    const ToolResult result = call("SkillCreate", row.arguments);
    EXPECT_FALSE(result.ok) << row.arguments.dump();
    EXPECT_EQ(result.text, row.error) << row.arguments.dump();
  }
  // Checked after the whole table: none of the refused calls may have created even the base
  // folder.
  EXPECT_FALSE(fs::exists(dir_ / ".mossvane"));
  // Inner double hyphens are in slug form.
  EXPECT_TRUE(call("SkillCreate", with("slug", "a--b")).ok);
}

TEST_F(SkillTools, CreateSizeLimitIsExact) {
  // The length of the text around an empty body. What the limit leaves after it is the room for
  // the body.
  const std::string framing = compose_skill_markdown("T", "D", "");
  const std::string at_limit(kSkillSizeLimit - framing.size(), 'b');
  // Confirms the sum before relying on it. If composing a body added other bytes than an empty one
  // does, the test would stop here instead of giving a misleading result below.
  ASSERT_EQ(compose_skill_markdown("T", "D", at_limit).size(), kSkillSizeLimit);
  const ToolResult fits = create("fits", "T", "D", at_limit);
  ASSERT_TRUE(fits.ok) << fits.text;
  EXPECT_EQ(fs::file_size(dir_ / ".mossvane/skills/fits/SKILL.md"), kSkillSizeLimit);
  // One byte more than fits. The limit applies to the whole file and not to the body alone.
  const ToolResult over = create("over", "T", "D", at_limit + "b");
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.text, "SkillCreate: generated SKILL.md exceeds the size limit.");
  // The size is checked before anything is written, so no empty folder may remain.
  EXPECT_FALSE(fs::exists(dir_ / ".mossvane/skills/over"));
}

TEST_F(SkillTools, ListReadBooksAUseAndDeprecate) {
  EXPECT_EQ(call("SkillsList", Json::object()).text, "No skills defined for this project.");
  // One skill of the project and one of the team. The list shows both and marks the team's with
  // "[TEAM]".
  dir_.write(".mossvane/skills/deploy/SKILL.md",
             "---\nname: Deploy\ndescription: Ship it\n---\n# Deploying\n\nRun make.\n");
  dir_.write(".mossvane-team/skills/review/SKILL.md",
             "---\nname: Review\ndescription: Look twice\n---\nRead.\n");
  EXPECT_EQ(call("SkillsList", Json::object()).text,
            "- Deploy \u2014 Ship it\n- Review \u2014 Look twice [TEAM]");

  EXPECT_EQ(call("SkillRead", Json{{"name", " "}}).text, "SkillRead: missing name");
  EXPECT_EQ(call("SkillRead", Json{{"name", "nothing"}}).text,
            "No skill named \"nothing\". Call SkillsList to see the available skills.");
  // Neither the blank name nor the unknown one may have booked a use.
  EXPECT_TRUE(load_skill_stats(dir_.path()).empty());
  // Capitals differ from the name "Deploy", so the match is made through the slug.
  const ToolResult read = call("SkillRead", Json{{"name", "DEPLOY"}});
  ASSERT_TRUE(read.ok) << read.text;
  // The heading appears twice: the tool puts the title in front, which here comes from the body's
  // first heading, and the body keeps its own.
  EXPECT_EQ(read.text, "# Deploying\n\n# Deploying\n\nRun make.");
  const std::vector<SkillStat> stats = load_skill_stats(dir_.path());
  // Only the skill that was read has a statistic; listing both of them created none.
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].slug, "deploy");
  EXPECT_EQ(stats[0].usage_count, 1u);

  // An unknown slug is answered with a plain sentence and changes nothing.
  EXPECT_EQ(call("SkillDeprecate", Json{{"slug", "ghost"}}).text, "No skill with slug ghost.");
  EXPECT_EQ(call("SkillDeprecate", Json{{"slug", "deploy"}}).text,
            "Deprecated skill deploy (archived + moved to _archived/; reversible).");
  // Deprecating moves the folder instead of deleting it, so the skill can be brought back.
  EXPECT_TRUE(fs::exists(dir_ / ".mossvane/skills/_archived/deploy/SKILL.md"));
  // The archived skill is gone from the list, and the team's skill is not affected.
  EXPECT_EQ(call("SkillsList", Json::object()).text, "- Review \u2014 Look twice [TEAM]");
}

TEST_F(SkillTools, PromoteStagesTheSlugOfADisplayNameOnce) {
  dir_.write(".mossvane/skills/deploy-guide/SKILL.md",
             "---\nname: Deploy Guide\ndescription: d\n---\nSteps.\n");
  // A display name with blanks around it is accepted and turned into the slug "deploy-guide",
  // which is also the folder's name.
  const ToolResult staged = call("SkillPromoteTeam", Json{{"slug", " Deploy Guide "}});
  ASSERT_TRUE(staged.ok) << staged.text;
  EXPECT_EQ(staged.text,
            "Staged skill deploy-guide in the local team brain "
            "(.mossvane-team/skills/deploy-guide/SKILL.md). No Git "
            "commit or push was performed; publication uses the separate exact-content path.");
  // The team's copy is the same text byte for byte, and the check below shows that the local
  // original stays in place.
  EXPECT_EQ(dir_.read(".mossvane-team/skills/deploy-guide/SKILL.md"),
            dir_.read(".mossvane/skills/deploy-guide/SKILL.md"));
  EXPECT_TRUE(fs::exists(dir_ / ".mossvane/skills/deploy-guide/SKILL.md"));
  // Staged again: still one proposal.
  ASSERT_TRUE(call("SkillPromoteTeam", Json{{"slug", "deploy-guide"}}).ok);
  auto outbox = load_team_outbox(dir_.path());
  ASSERT_TRUE(outbox) << outbox.error().text();
  // Staging again must update the existing proposal rather than add another. Its id is made from
  // the kind and the slug, "skill:deploy-guide", and so is the same both times.
  ASSERT_EQ(outbox->proposals.size(), 1u);
  EXPECT_EQ(outbox->proposals[0].id, "skill:deploy-guide");
  EXPECT_EQ(outbox->proposals[0].rel_path, ".mossvane-team/skills/deploy-guide/SKILL.md");
  EXPECT_EQ(outbox->proposals[0].kind, "skill");
}

TEST_F(SkillTools, PromoteOfAMissingSkillCreatesNoTeamFolder) {
  // "--" is not empty, but nothing is left of it as a slug, so it counts as missing.
  EXPECT_EQ(call("SkillPromoteTeam", Json{{"slug", "--"}}).text, "SkillPromoteTeam: missing slug.");
  EXPECT_EQ(call("SkillPromoteTeam", Json{{"slug", "Ghost"}}).text,
            "SkillPromoteTeam: no local skill `ghost` at .mossvane/skills/ghost/SKILL.md.");
  // Both calls failed, and neither may leave a team folder behind.
  EXPECT_FALSE(fs::exists(dir_ / ".mossvane-team"));
}

TEST_F(SkillTools, MissingSourcesAndALinkedSkillsFolder) {
  EXPECT_EQ(call("SkillPreview", Json::object()).text, "SkillPreview: missing source");
  EXPECT_EQ(call("SkillInstall", Json{{"source", "  "}}).text, "SkillInstall: missing source");
  // No approval was granted in this context, yet the reply names the source as the reason. This
  // fixes the order in which the tool checks the two.
  EXPECT_EQ(call("SkillInstall", Json{{"source", "/etc/passwd"}}).text,
            "Only https:// skill URLs are allowed.");

  // A skills folder that is a link is never written through.
  testing::TempDir elsewhere;
  fs::create_directories(dir_ / ".mossvane");
  // The link leads to an empty folder outside the project, so a single file written through it
  // would show up in the last check.
  fs::create_directory_symlink(elsewhere.path(), dir_ / ".mossvane/skills");
  const ToolResult created = create("linked", "T", "D", "B");
  EXPECT_FALSE(created.ok);
  // Only this part is compared, as the rest of the message is not fixed by this test.
  EXPECT_NE(created.text.find("is a symbolic link"), std::string::npos) << created.text;
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace mossvane

// Dispatch, deferred tools, repository cloning, working notes and the
// project timeline through the product dispatcher.
#include "tools/product/session_tools.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/utf8.hpp"
#include "git_repo.hpp"
#include "memory/agent_notes.hpp"
#include "memory/timeline.hpp"
#include "temp_dir.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/product/dispatcher.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Runs the tools by name through the product dispatcher, on a context whose desktop slots are left
// unset until a test fills them in. One test can therefore check both the unwired and the wired
// answer.
class SessionTools : public ::testing::Test {
 protected:
  // `dir` must stay above `context`: members are initialised in the order they are declared, and
  // `context` is built from its path.
  testing::TempDir dir;
  ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
  ToolResult call(std::string_view name, const Json& arguments = Json::object()) {
    return dispatch_product_tool(name, arguments, context);
  }
  // A call the operator approved at the tool gate.
  ToolResult approved(std::string_view name, const Json& arguments) {
    // Each call gets an id of its own, "call-1" then "call-2", so an approval granted for one
    // cannot serve the next. The context must carry the same id that the approval is granted for.
    const std::string id = "call-" + std::to_string(++calls);
    context.current_call_id->set(id);
    grant_app_tool_approval(context, id, name);
    return call(name, arguments);
  }
  int calls = 0;
  void write_timeline(const std::string& bytes) {
    // An output stream creates the file but not its directories.
    fs::create_directories(timeline_path(dir.path()).parent_path());
    // Binary mode keeps "\r\n" as written. The stream is a temporary, so the file is flushed and
    // closed by the end of the statement, before a tool reads it.
    std::ofstream(timeline_path(dir.path()), std::ios::binary) << bytes;
  }
};

TEST_F(SessionTools, LoadToolsUnlocksOncePerRun) {
  const ToolResult first = call("LoadTools");
  ASSERT_TRUE(first.ok);
  // The count is in characters; the dash in the text takes three bytes, so `size()` would give
  // more. A change to the long gaps in the text shows up here.
  EXPECT_EQ(utf8_count(first.text), 1063u);
  EXPECT_EQ(first.text, kDeferredToolsUnlockedText);
  EXPECT_TRUE(context.deferred_unlocked->load());
  EXPECT_EQ(call("LoadTools").text, kDeferredToolsAlreadyUnlockedText);

  // No run's flag to set: the call fails rather than claim an unlock.
  context.deferred_unlocked.reset();
  // The flag was set a moment ago, yet without it the call must fail and not report that the tools
  // are already unlocked.
  const ToolResult unwired = call("LoadTools");
  EXPECT_FALSE(unwired.ok);
  EXPECT_EQ(unwired.text, kLoadToolsWithoutRunText);
}

TEST_F(SessionTools, DispatchFillsTheSlotOrSaysWhereItWorks) {
  const ToolResult unwired = call("Dispatch", {{"task", "run the suite"}});
  EXPECT_FALSE(unwired.ok) << "nothing would run the task";
  EXPECT_EQ(unwired.text, "Dispatch is only available in the desktop console (no target here).");
  // There is still no slot here, so this answer also fixes the order: the task is checked before
  // the console.
  EXPECT_EQ(call("Dispatch", {{"task", "  "}}).text, "Dispatch: missing task");
  context.dispatch_slot = std::make_shared<Guarded<std::optional<DispatchRequest>>>();
  const ToolResult sent = call("Dispatch", {{"task", "run the suite"}, {"specialist", "   "}});
  EXPECT_TRUE(sent.ok);
  EXPECT_EQ(sent.text,
            "Dispatched to a specialist. It's running in the background; its result will fold back into the "
            "console when it finishes. You can keep working or wrap up.");
  const std::optional<DispatchRequest> request = context.dispatch_slot->take();
  ASSERT_TRUE(request);
  // The blank specialist is trimmed to an empty string and stays empty in the request, although
  // the answer names "a specialist".
  EXPECT_EQ(request->specialist, "");
  EXPECT_EQ(request->task, "run the suite");
}

TEST_F(SessionTools, NotesAreCutOnACharacterBoundary) {
  context.working_notes_slot = std::make_shared<Guarded<std::optional<std::string>>>();
  // 4,096 bytes is the most that is kept whole.
  const std::string exact(4096, 'n');
  EXPECT_EQ(call("NotesSet", {{"notes", exact}}).text, "Working notes updated.");
  EXPECT_EQ(read_working_notes(dir.path()), exact);
  EXPECT_EQ(context.working_notes_slot->take(), std::optional<std::string>(exact));

  // 4,095 ASCII bytes, then "é" over bytes 4,095 and 4,096: 4,097 bytes in all.
  const std::string over = std::string(4095, 'n') + "\u00e9";
  ASSERT_EQ(over.size(), 4097u);
  EXPECT_EQ(call("NotesSet", {{"notes", over}}).text, "Working notes updated.");
  // A cut at 4,096 bytes would split the two-byte letter, so the whole letter goes and 4,095 bytes
  // stay, followed by the marker.
  EXPECT_EQ(read_working_notes(dir.path()), std::string(4095, 'n') + "\n\u2026(notes truncated)");

  // White space alone trims to empty notes, which removes the file instead of leaving an empty
  // one.
  EXPECT_EQ(call("NotesSet", {{"notes", " \n "}}).text, "Working notes cleared.");
  EXPECT_FALSE(fs::exists(agent_notes_path(dir.path())));
  // A missing key reads as empty too, and clearing again succeeds with the file already gone.
  EXPECT_EQ(call("NotesSet", Json::object()).text, "Working notes cleared.");
  // Three calls have set the slot since the last `take`, and the latest value is the one left. It
  // is an empty string and not an empty optional, so a reader can tell cleared notes from no
  // change.
  EXPECT_EQ(context.working_notes_slot->take(), std::optional<std::string>(""));
}

TEST_F(SessionTools, ProjectEventsListsNewestFirst) {
  EXPECT_EQ(call("ProjectEvents").text, "No project events recorded yet.");
  // The lines cover a Windows line end, text that is not JSON, a blank line and a last line
  // without a newline. Three of them hold events.
  write_timeline(
      "{\"ts\":\"2026-01-01T10:00:00Z\",\"kind\":\"log\",\"message\":\"first\"}\r\n"
      "not json\n"
      "\n"
      "{\"ts\":\"2026-01-02\",\"kind\":\"log\",\"message\":\"second\"}\n"
      "{\"ts\":\"short\",\"kind\":\"log\",\"message\":\"third\"}");
  EXPECT_EQ(call("ProjectEvents", {{"limit", 1000}}).text,
            "- short \u2014 third\n- 2026-01-02 \u2014 second\n- 2026-01-01 \u2014 first");
  // A limit of 0 is raised to 1, so the newest event is still listed.
  EXPECT_EQ(call("ProjectEvents", {{"limit", 0}}).text, "- short \u2014 third");

  EXPECT_EQ(call("WikiAppendLog", {{"entry", "Shipped \"v2\"\nafter review"}}).text,
            "Recorded to the project timeline.");
  EXPECT_EQ(call("WikiAppendLog", {{"entry", " "}}).text, "WikiAppendLog: empty entry");
  // The new entry is stamped when it is written, so only the end of its line can be compared. Its
  // quotes and line break must come back unchanged.
  const std::string newest = call("ProjectEvents", {{"limit", 1}}).text;
  EXPECT_TRUE(newest.ends_with(" \u2014 Shipped \"v2\"\nafter review")) << newest;
  // Three events from the file and one appended make four. The blank entry added nothing, and the
  // append did not run into the last line, which had no newline.
  EXPECT_EQ(read_timeline_events(dir.path()).size(), 4u);
}

TEST_F(SessionTools, ProjectEventsStopsAtFiveHundred) {
  std::string lines;
  // 501 events, "e0" to "e500", are one more than the tool lists, so the oldest has to drop out.
  for (int i = 0; i < 501; ++i)
    lines +=
        "{\"ts\":\"2026-01-01T00:00:00Z\",\"kind\":\"log\",\"message\":\"e" + std::to_string(i) + "\"}\n";
  write_timeline(lines);
  const std::string listing = call("ProjectEvents", {{"limit", 1000}}).text;
  // 500 lines joined by newlines hold 499 of them, as none follows the last line.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 499);
  EXPECT_TRUE(listing.starts_with("- 2026-01-01 \u2014 e500\n"));
}

TEST_F(SessionTools, CloneRepoClonesALocalRepositoryAndAsksToOpenIt) {
  testing::GitTestRepo origin;
  // A bare clone on the same disk serves as the remote, so the test needs no network.
  const fs::path bare = dir.path() / "origin.git";
  origin.git({"clone", "--bare", origin.path().string(), bare.string()});
  // The parent "clones" does not exist yet, so the clone has to create it as well.
  const fs::path dest = dir.path() / "clones" / "work";

  // These three calls have no approval, yet they get the argument errors, which shows that the
  // arguments are checked first.
  EXPECT_EQ(call("CloneRepo", {{"url", bare.string()}}).text, "CloneRepo: missing dest");
  EXPECT_EQ(call("CloneRepo", {{"dest", dest.string()}}).text, "CloneRepo: missing url");
  EXPECT_EQ(call("CloneRepo", {{"url", bare.string()}, {"dest", "rel/\"x\""}}).text,
            "CloneRepo: dest must be an absolute path (got \"rel/\\\"x\\\"\"). Use e.g. /path/to/repo.");
  EXPECT_FALSE(fs::exists(dir.path() / "rel"));

  // Only a call the operator approved fetches anything.
  const ToolResult unapproved = call("CloneRepo", {{"url", bare.string()}, {"dest", dest.string()}});
  EXPECT_FALSE(unapproved.ok);
  EXPECT_EQ(
      unapproved.text,
      "[denied] CloneRepo brings code onto this machine and needs the operator's approval, and none was "
      "given for this call (a run with no operator cannot approve it). Nothing was cloned.");
  EXPECT_FALSE(fs::exists(dest));

  const ToolResult headless = approved("CloneRepo", {{"url", bare.string()}, {"dest", dest.string()}});
  ASSERT_TRUE(headless.ok) << headless.text;
  EXPECT_EQ(headless.text, "Cloned " + bare.string() + " into " + dest.string() +
                               " (no desktop to open it in this context).");
  EXPECT_TRUE(fs::exists(dest / "README.md"));

  // This call has a fresh approval, so the refusal comes from the existing directory and not from
  // the gate.
  const ToolResult existing = approved("CloneRepo", {{"url", bare.string()}, {"dest", dest.string()}});
  EXPECT_FALSE(existing.ok);
  EXPECT_EQ(existing.text, "Destination already exists: " + dest.string());

  context.open_workspace_slot = std::make_shared<Guarded<std::optional<fs::path>>>();
  const fs::path second = dir.path() / "second";
  const ToolResult opened = approved("CloneRepo", {{"url", bare.string()}, {"dest", second.string()}});
  ASSERT_TRUE(opened.ok) << opened.text;
  EXPECT_EQ(opened.text,
            "Cloned " + bare.string() + " into " + second.string() + ". Opening it in Mossvane now.");
  // The slot receives the same path that was cloned into, which is what the desktop opens.
  EXPECT_EQ(context.open_workspace_slot->take(), std::optional<fs::path>(second));
}

TEST_F(SessionTools, CloneRepoNeverTakesTheUrlAsAnOption) {
  const fs::path dest = dir.path() / "never";
  const fs::path marker = dir.path() / "marker";
  // Git takes `--upload-pack` as the name of a program to run, so the marker file would appear if
  // the text reached it as an option. The call is approved, so the refusal must come from the
  // check on the URL.
  const ToolResult result =
      approved("CloneRepo", {{"url", "--upload-pack=touch " + marker.string()}, {"dest", dest.string()}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "Repository URL must not start with \"-\".");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(marker));

  // A missing repository fails with git's own words, not a prompt.
  const ToolResult missing =
      approved("CloneRepo", {{"url", (dir.path() / "nope.git").string()}, {"dest", dest.string()}});
  EXPECT_FALSE(missing.ok);
  // Only a fragment is compared, because the rest of git's message contains the temporary path.
  EXPECT_NE(missing.text.find("does not exist"), std::string::npos) << missing.text;
}

}  // namespace
}  // namespace mossvane

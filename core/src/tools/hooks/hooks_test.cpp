/*
 * Exercises the hook functions from reading the configuration to running whole stages, using real
 * temporary workspaces and real `sh` commands. The first cases write a hooks.json and load it; the
 * middle ones hand ready-made definitions, contexts and outputs to the matcher, the runner and the
 * decision parser; the last ones call the stages, where matching, running and deciding come
 * together. Hook commands leave files in the workspace as evidence: a file shows that its command
 * ran and what it was given, an absent one that the command was skipped. Cases that touch the disk
 * make their own temporary folder, so no state passes between them.
 */
#include "tools/hooks/hooks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::file_contents;

using namespace std::chrono_literals;
using testing::TempDir;

// Definitions built here bypass the loader and its validation, so a case can hand any pattern
// straight to the matcher. The name comes before the matcher, which is why a hook with a matcher
// but no name passes an empty string in between. `enabled` keeps its default of true.
HookDef make_hook(HookEvent event, std::string command, std::string name = {}, std::string matcher = {},
                  std::vector<std::string> paths = {}) {
  HookDef hook;
  hook.event = event;
  hook.matcher = std::move(matcher);
  hook.paths = std::move(paths);
  hook.command = std::move(command);
  hook.name = std::move(name);
  return hook;
}

// ---- the hooks file ----

TEST(HooksConfigTest, MissingFileAndEmptyDocumentsLoadAsNoHooks) {
  TempDir dir;
  // Loaded before anything is written, so even the ".mossvane" folder is absent; that must still
  // count as an empty configuration and not as an error.
  auto missing = load_hooks_config(dir.path());
  ASSERT_TRUE(missing.has_value()) << missing.error().text();
  EXPECT_TRUE(missing.value().hooks.empty());
  EXPECT_FALSE(missing.value().allowed);
  // The top level may be an object without "hooks" or a bare array. Neither text here carries the
  // flag, so `allowed` must fall back to false.
  for (const char* text : {"{}", "  []\n"}) {
    dir.write(".mossvane/hooks.json", text);
    auto loaded = load_hooks_config(dir.path());
    ASSERT_TRUE(loaded.has_value()) << text << ": " << loaded.error().text();
    EXPECT_TRUE(loaded.value().hooks.empty());
    EXPECT_FALSE(loaded.value().allowed);
  }
}

TEST(HooksConfigTest, LoadsEnabledHooksWithDefaultsAndAliases) {
  TempDir dir;
  // The unknown keys "comment" and "x" must be ignored, the padded event name trimmed, and the
  // kebab and snake spellings accepted. The hooks without "enabled" count as enabled.
  dir.write(".mossvane/hooks.json", R"({"comment": "ignored", "allowed": true, "hooks": [
    {"event": "  PreToolUse ", "command": "make lint", "matcher": "Write", "paths": ["src"], "name": "lint", "x": 1},
    {"event": "user-prompt-submitted", "command": "echo hi"},
    {"event": "stop", "command": "true", "enabled": false},
    {"event": "run_finished", "command": "echo done"}
  ]})");
  auto loaded = load_hooks_config(dir.path());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  const HooksConfig& config = loaded.value();
  EXPECT_TRUE(config.allowed);
  // Four entries go in and the disabled Stop hook is dropped, so the fourth entry of the file ends
  // up at index 2.
  ASSERT_EQ(config.hooks.size(), 3u);
  EXPECT_EQ(config.hooks[0].event, HookEvent::PreToolUse);
  EXPECT_EQ(config.hooks[0].matcher, "Write");
  EXPECT_EQ(config.hooks[0].paths, std::vector<std::string>{"src"});
  EXPECT_EQ(config.hooks[0].name, "lint");
  EXPECT_EQ(config.hooks[1].event, HookEvent::UserPromptSubmitted);
  EXPECT_TRUE(config.hooks[1].enabled);
  EXPECT_TRUE(config.hooks[1].matcher.empty());
  EXPECT_EQ(config.hooks[2].event, HookEvent::RunFinished);
}

TEST(HooksConfigTest, BadFilesAreRefusedWholeWithThePathFirst) {
  struct Row {
    const char* text;
    const char* expected_part;
  };
  // Messages count hooks from one: the blank command sits at index 1 and is reported as hook #2.
  // The second row shows that a disabled hook is validated too, and the third that a path is
  // trimmed before it is judged and quoted. An empty expected part matches any text, so for the
  // two rows with broken JSON only the path prefix and the refusal itself are checked.
  const Row rows[] = {
      {R"({"hooks": [{"event": "PreToolUse", "command": "a"}, {"event": "Stop", "command": "  "}]})",
       "hook #2: command must not be empty"},
      {R"({"hooks": [{"event": "Stop", "command": "x", "enabled": false, "paths": ["src/../secrets"]}]})",
       "hook #1: path matcher src/../secrets must stay inside the workspace"},
      {R"({"hooks": [{"event": "Stop", "command": "x", "paths": [" /etc "]}]})",
       "hook #1: path matcher /etc must stay inside the workspace"},
      {R"({"hooks": [{"event": "Stop", "command": "x", "paths": [" "]}]})",
       "hook #1: path matcher must not be empty"},
      {R"({"hooks": [{"event": "pretooluse", "command": "x"}]})",
       "unknown hook event \"pretooluse\"; expected SessionStart, UserPromptSubmitted, PreToolUse, "
       "PostToolUse, "
       "RunFinished, or PreMissionComplete"},
      {R"({"hooks": [{"event": "Pre.Tool.Use", "command": "x"}]})", "unknown hook event \"Pre.Tool.Use\""},
      {R"({"hooks": [{"event": "Stop"}]})", "missing field `command`"},
      {R"({"hooks": [{"event": "Stop", "command": "a", "command": "b"}]})", "duplicate field `command`"},
      {R"({"hooks": [{"event": "Stop", "command": "a", "enabled": "yes"}]})", "invalid type"},
      {R"({"hooks": [] } trailing)", ""},
      {R"({"hooks": [)", ""},
  };
  for (const Row& row : rows) {
    TempDir dir;
    dir.write(".mossvane/hooks.json", row.text);
    auto loaded = load_hooks_config(dir.path());
    ASSERT_FALSE(loaded.has_value()) << row.text;
    const std::string text = loaded.error().text();
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // starts-with test.
    EXPECT_EQ(text.rfind(hooks_config_path(dir.path()).string() + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(row.expected_part), std::string::npos) << text;
  }
}

TEST(HooksConfigTest, AcceptedPathPatternsAndLinkedFolderRefused) {
  TempDir dir;
  dir.write(
      ".mossvane/hooks.json",
      R"({"hooks": [{"event": "PostToolUse", "command": "x", "paths": ["./src", "src//lib", "a\\..\\b"]}]})");
  auto loaded = load_hooks_config(dir.path());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ(loaded.value().hooks.size(), 1u);

  TempDir other;
  // The file behind the link is valid and would load one hook, so the refusal below can only come
  // from the folder being a link.
  other.write("real/hooks.json", R"({"allowed": true, "hooks": [{"event": "Stop", "command": "x"}]})");
  TempDir linked;
  std::filesystem::create_directory_symlink(other / "real", linked / ".mossvane");
  auto refused = load_hooks_config(linked.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("symbolic link"), std::string::npos);
}

TEST(HooksConfigTest, EventNamesRoundTrip) {
  // The list is written out by hand: a new enumerator is not covered until it is added here, and
  // the compiler will not point that out.
  for (HookEvent event :
       {HookEvent::SessionStart, HookEvent::UserPromptSubmitted, HookEvent::PreToolUse,
        HookEvent::PostToolUse, HookEvent::RunFinished, HookEvent::PreMissionComplete, HookEvent::Stop}) {
    EXPECT_EQ(parse_hook_event(hook_event_name(event)), event);
  }
  // The name is wrapped in a no-break space and an ideographic space, so trimming has to know
  // Unicode white space and not just the ASCII kind.
  EXPECT_EQ(parse_hook_event("\u00a0pre_tool_use\u3000"), HookEvent::PreToolUse);
  // Spelling variants do not extend to letter case or to blanks between the words.
  EXPECT_FALSE(parse_hook_event("STOP"));
  EXPECT_FALSE(parse_hook_event("pre tool use"));
}

// ---- matching ----

TEST(HookMatchTest, Table) {
  struct Row {
    HookDef hook;
    HookContext context;
    bool expected;
  };
  // Builds a context whose tool name is set. A tool event without a name is a different case, so
  // the table spells that one out with `std::nullopt`.
  const auto tool = [](HookEvent event, std::string name, std::vector<std::string> paths = {}) {
    return HookContext{event, std::move(name), std::move(paths)};
  };
  // These contexts carry no tool and no paths, so a hook that lists paths can never match them,
  // while one without paths is decided by its event alone.
  const HookContext stop{HookEvent::Stop, std::nullopt, {}};
  const HookContext finished{HookEvent::RunFinished, std::nullopt, {}};
  const HookContext session{HookEvent::SessionStart, std::nullopt, {}};
  // Mixes both separators and a blank on purpose: the matcher has to split at commas and at bars
  // and trim each piece before comparing it with the tool name, case included.
  const std::string rwb = "Read, Write|Bash";
  const Row rows[] = {
      {make_hook(HookEvent::RunFinished, "x"), stop, true},
      {make_hook(HookEvent::Stop, "x"), finished, true},
      {make_hook(HookEvent::PreToolUse, "x"), tool(HookEvent::PostToolUse, "Read"), false},
      {make_hook(HookEvent::PreToolUse, "x", "", rwb), tool(HookEvent::PreToolUse, "Read"), true},
      {make_hook(HookEvent::PreToolUse, "x", "", rwb), tool(HookEvent::PreToolUse, "Write"), true},
      {make_hook(HookEvent::PreToolUse, "x", "", rwb), tool(HookEvent::PreToolUse, "Bash"), true},
      {make_hook(HookEvent::PreToolUse, "x", "", rwb), tool(HookEvent::PreToolUse, "Edit"), false},
      {make_hook(HookEvent::PreToolUse, "x", "", " * "), tool(HookEvent::PreToolUse, "Edit"), true},
      {make_hook(HookEvent::PreToolUse, "x", "", "read"), tool(HookEvent::PreToolUse, "Read"), false},
      {make_hook(HookEvent::PreToolUse, "x"), HookContext{HookEvent::PreToolUse, std::nullopt, {}}, false},
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"src"}), tool(HookEvent::PostToolUse, "W", {"src"}),
       true},
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"src"}),
       tool(HookEvent::PostToolUse, "W", {"src/main.rs"}), true},
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"src"}),
       tool(HookEvent::PostToolUse, "W", {"srcx/a.rs"}), false},
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"src/*.rs"}),
       tool(HookEvent::PostToolUse, "W", {"src/a/b.rs"}), true},
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"src/*.rs"}),
       tool(HookEvent::PostToolUse, "W", {"src/a/b.ts"}), false},
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"\\src\\"}),
       tool(HookEvent::PostToolUse, "W", {"src/a.rs"}), true},
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"**"}),
       tool(HookEvent::PostToolUse, "W", {"any/thing"}), true},
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"lib"}),
       tool(HookEvent::PostToolUse, "W", {"./src/../lib/a.rs"}), true},
      // ".." cannot carry a path out from under a guarded folder.
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"secrets"}),
       tool(HookEvent::PostToolUse, "W", {"src/../secrets/key"}), true},
      {make_hook(HookEvent::PostToolUse, "x", "", "", {"src"}), tool(HookEvent::PostToolUse, "W", {}), false},
      {make_hook(HookEvent::SessionStart, "x", "", "", {"src"}), session, false},
      {make_hook(HookEvent::Stop, "x", "", "", {"src"}), stop, false},
      {make_hook(HookEvent::SessionStart, "x"), session, true},
      {make_hook(HookEvent::SessionStart, "x"), stop, false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(hook_matches(rows[i].hook, rows[i].context), rows[i].expected) << "row " << i;
  }
}

TEST(HookMatchTest, ToolPathsFromArguments) {
  TempDir dir;
  // Eight names shrink to three. "./b.txt" joins "b.txt" and "a//c.txt" joins "a/c.txt" once
  // normalised, the parent path and the absolute one leave the workspace and are dropped, and the
  // empty "path" adds nothing. Names are found both inside the nested edits and in the "paths"
  // list.
  const Json args = parse_json(R"({"edits": [{"file_path": "b.txt"}, {"path": "a/c.txt"}, {"file": "./b.txt"},
      {"path": "../outside.txt"}, {"path": "/etc/passwd"}], "paths": ["z.txt", "a//c.txt"], "path": ""})")
                        .value();
  // The workspace is empty, so paths must resolve without the files existing, as they do for a
  // call that is about to create one.
  const HookContext context = hook_tool_paths(HookEvent::PreToolUse, "MultiEdit", args, dir.path());
  EXPECT_EQ(context.event, HookEvent::PreToolUse);
  EXPECT_EQ(context.tool_name, "MultiEdit");
  EXPECT_EQ(context.touched_paths, (std::vector<std::string>{"a/c.txt", "b.txt", "z.txt"}));
}

// ---- running one hook ----

TEST(HookRunTest, PayloadEnvironmentAndExitCode) {
  TempDir dir;
  const Json args = parse_json(R"({"command": "ls"})").value();
  const std::string payload =
      hook_stdin_payload(HookEvent::PostToolUse, "Bash", args, dir.path(), std::string("out"));
  // Compared as text, so key order is part of the expectation. Tool, arguments and result each
  // appear under two keys with equal values. The workspace path is pasted in unescaped, which
  // holds only while it contains nothing that JSON would escape.
  EXPECT_EQ(payload, R"({"event":"PostToolUse","tool":"Bash","tool_name":"Bash","args":{"command":"ls"},)"
                     R"("tool_input":{"command":"ls"},"workspace":")" +
                         dir.path().string() + R"(","result":"out","tool_response":"out"})");
  auto out = run_hook_command(
      R"sh(cat > payload.json; printf '%s|%s|%s|%s' "$MOSSVANE_HOOK_EVENT" "$MOSSVANE_TOOL_NAME" "$MOSSVANE_WORKSPACE" "$(pwd)"; echo err >&2; exit 2)sh",
      HookEvent::PostToolUse, "Bash", dir.path(), payload);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(out.value().exit_code, 2);
  // The variable carries the workspace path exactly as passed, while `pwd` is expected to print
  // the canonical one. They differ when the temporary folder is reached through a symbolic link.
  const std::string root = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(out.value().stdout_text, "PostToolUse|Bash|" + dir.path().string() + "|" + root);
  EXPECT_EQ(out.value().stderr_text, "err\n");
  EXPECT_EQ(file_contents(dir / "payload.json"), payload);
}

TEST(HookRunTest, PromptVariableInvalidUtf8AndSignal) {
  TempDir dir;
  // `run_hook_command` has no parameter for the prompt, so the variable checked below has to be
  // taken from the "prompt" field of this payload.
  const Json payload = {{"event", "UserPromptSubmitted"}, {"prompt", "fix it"}};
  auto prompt = run_hook_command("printf %s \"$MOSSVANE_HOOK_PROMPT\"", HookEvent::UserPromptSubmitted, "",
                                 dir.path(), dump_json(payload));
  ASSERT_TRUE(prompt.has_value());
  EXPECT_EQ(prompt.value().stdout_text, "fix it");

  // The octal escapes emit bytes that are not valid UTF-8. The two streams are treated
  // differently: standard output is discarded whole, standard error keeps its text with U+FFFD in
  // place of the bad byte, and the exit code stays 0 either way.
  auto bad =
      run_hook_command("printf '\\377\\376'; printf '\\377' >&2", HookEvent::Stop, "", dir.path(), "{}");
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad.value().stdout_text, "");
  EXPECT_EQ(bad.value().stderr_text, "\xEF\xBF\xBD");
  EXPECT_EQ(bad.value().exit_code, 0);

  // `$$` is the shell's own process id, and KILL cannot be caught, so the shell ends by a signal
  // and there is no exit code to report. That is still a result, not a launch error.
  auto killed = run_hook_command("kill -9 $$", HookEvent::Stop, "", dir.path(), "{}");
  ASSERT_TRUE(killed.has_value());
  EXPECT_FALSE(killed.value().exit_code.has_value());
}

TEST(HookRunTest, TimeLimitKillsTheHookAndItsChildren) {
  TempDir dir;
  HookRunLimits limits;
  limits.time_limit = 200ms;
  limits.kill_grace = 100ms;
  // A background child holding the output pipe open must not keep the call
  // waiting: the whole group goes.
  auto out = run_hook_command("echo started; sleep 30 & sleep 30", HookEvent::PreToolUse, "Bash", dir.path(),
                              "{}", limits);
  // Running out of time is a value, not an error, and what the hook printed before the limit is
  // kept.
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_FALSE(out.value().exit_code.has_value());
  EXPECT_EQ(out.value().stdout_text, "started\n");
  // Without an exit code the decision is only a note, so a hook that hangs does not block the tool
  // call. `std::get` throws if the variant holds another alternative, which fails the test.
  EXPECT_EQ(std::get<HookNote>(pre_tool_hook_decision(out.value().exit_code, out.value().stdout_text,
                                                      out.value().stderr_text))
                .text,
            "PreToolUse hook did not exit cleanly (timed out)");
}

TEST(HookRunTest, StopTokenEndsARunningHook) {
  TempDir dir;
  std::stop_source source;
  HookRunLimits limits;
  limits.stop = source.get_token();
  limits.kill_grace = 100ms;
  // The stop has to come from a second thread because `run_hook_command` blocks this one. Left
  // alone, the hook would end by itself with code 0 after 30 seconds, well inside the default
  // limit of 60, so a missing exit code proves that the stop ended it.
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    source.request_stop();
  });
  auto out = run_hook_command("sleep 30", HookEvent::Stop, "", dir.path(), "{}", limits);
  // Joined before the first assertion: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable terminates the process.
  stopper.join();
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out.value().exit_code.has_value());
}

TEST(HookRunTest, LaunchFailureIsAnErrorText) {
  TempDir dir;
  // The command itself is harmless; the launch fails because the folder it should run in does not
  // exist.
  auto out = run_hook_command("true", HookEvent::Stop, "", dir / "missing", "{}");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().text().rfind("hook failed to launch: ", 0), 0u) << out.error().text();
}

// ---- decisions ----

TEST(HookDecisionTest, Table) {
  // Exit code 2 blocks before any JSON is considered, so even an "allow" object merely becomes the
  // reason text. With another exit code a decision object wins over the code: 7 with "continue"
  // allows. Standard output is tried first, then standard error. Without a decision, 0 allows, and
  // any other code or a missing one gives a note.
  struct Row {
    std::optional<int> exit_code;
    const char* out;
    const char* err;
    int kind;  // variant index: 0 allow, 1 approval, 2 block, 3 note
    const char* text;
  };
  // Two rows share the object with "permissionDecision": 3 and differ in the exit code: 1 yields a
  // note, so the object is no decision at all, and the allow at 0 comes from the code alone. The
  // wrong type does not fall through to "decision". Likewise a "reason" of 5 gives the default
  // text instead of trying "message".
  const Row rows[] = {
      {2, "  line  \n", "", 2, "line"},
      {2, "", " ", 2, "blocked by a PreToolUse hook"},
      {2, R"({"decision": "allow"})", "", 2, R"({"decision": "allow"})"},
      {0, R"({"decision": "  DENY "})", "", 2, "blocked by a PreToolUse hook"},
      {0, R"({"decision": "deny"} extra)", R"({"action": "ask", "message": " why "})", 1, "why"},
      {0,
       R"({"hookSpecificOutput": {"permissionDecision": "ask", "permissionDecisionReason": "check"}, "decision": "allow"})",
       "", 1, "check"},
      {0, R"({"permissionDecision": 3, "decision": "allow"})", "", 0, ""},
      {1, R"({"permissionDecision": 3, "decision": "allow"})", "", 3,
       R"(PreToolUse hook exited 1 (non-blocking): {"permissionDecision": 3, "decision": "allow"})"},
      {1, R"({"decision": "block", "reason": 5, "message": "m"})", "", 2, "blocked by a PreToolUse hook"},
      {1, R"({"decision": "request-approval"})", "", 1, "a PreToolUse hook requires operator approval"},
      {7, R"({"decision": "continue"})", "", 0, ""},
      {0, R"({"hookSpecificOutput": "x", "decision": "deny"})", "", 0, ""},
      {0, R"({"decision": "maybe"})", "", 0, ""},
      {1, "", " broken \n", 3, "PreToolUse hook exited 1 (non-blocking): broken"},
      {1, " ", "", 3, "PreToolUse hook exited 1 (non-blocking): no output"},
      {std::nullopt, "partial", "", 3, "PreToolUse hook did not exit cleanly (timed out)"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const HookDecision decision = pre_tool_hook_decision(row.exit_code, row.out, row.err);
    // The expected kind is a position in the variant, so reordering the alternatives of
    // `HookDecision` would break the table. ASSERT stops at the first mismatch, as the text
    // comparison would then mean nothing.
    ASSERT_EQ(decision.index(), static_cast<std::size_t>(row.kind)) << "row " << i;
    std::string text;
    // At most one of these pointers is set. An allow sets none and leaves the text empty, which is
    // what its rows expect.
    if (const auto* a = std::get_if<HookRequireApproval>(&decision)) text = a->reason;
    if (const auto* b = std::get_if<HookBlock>(&decision)) text = b->reason;
    if (const auto* n = std::get_if<HookNote>(&decision)) text = n->text;
    EXPECT_EQ(text, row.text) << "row " << i;
  }
}

TEST(HookDecisionTest, Messages) {
  // The chosen candidate is returned trimmed, but the fallback is handed back untouched, blanks
  // included.
  EXPECT_EQ(first_nonblank_text("  ", " b ", "f"), "b");
  EXPECT_EQ(first_nonblank_text("", "", " f "), " f ");
  EXPECT_EQ(prefix_hook_name(" guard ", "m"), "guard: m");
  EXPECT_EQ(prefix_hook_name("   ", "m"), "m");
  // A name made only of blanks counts as no name and switches to the generic wording, so the
  // message never shows empty quotes.
  EXPECT_EQ(hook_block_message(" lint ", "r"), "[blocked by hook \"lint\"] r");
  EXPECT_EQ(hook_block_message(" ", "r"), "[blocked by a PreToolUse hook] r");
  EXPECT_EQ(hook_approval_message("lint", "r"), "[approval required by hook \"lint\"] r");
  EXPECT_EQ(hook_approval_message("", "r"), "[approval required by a PreToolUse hook] r");
  const std::vector<HookDef> hooks = {make_hook(HookEvent::PreToolUse, "make lint"),
                                      make_hook(HookEvent::Stop, "x", "  named  "),
                                      make_hook(HookEvent::Stop, "y")};
  // The limit of 2 cuts off the third hook.
  EXPECT_EQ(hook_labels(hooks, 2), (std::vector<std::string>{"PreToolUse (make lint)", "named"}));
}

// ---- stages, with real hook scripts ----

TEST(HookStageTest, PreToolFirstBlockStopsTheRestAndApprovalKeepsTheFirst) {
  TempDir dir;
  const Json args = parse_json(R"({"file_path": "src/a.rs"})").value();
  // The order carries the test. The two asking hooks do not end the stage and only the first is
  // kept, "noisy" leaves a warning, the Read hook is skipped for a Write call, and "guard" blocks.
  // "after" has to stand last to show that nothing runs once a block is found.
  std::vector<HookDef> hooks = {
      make_hook(HookEvent::PreToolUse, "echo '{\"decision\":\"ask\",\"reason\":\"first\"}'", "one"),
      make_hook(HookEvent::PreToolUse, "echo '{\"decision\":\"ask\",\"reason\":\"second\"}'", "two"),
      make_hook(HookEvent::PreToolUse, "echo odd >&2; exit 1", "noisy"),
      make_hook(HookEvent::PreToolUse, "touch never-skipped", "", "Read"),
      make_hook(HookEvent::PreToolUse, "cat > seen.json; echo 'no edits here' >&2; exit 2", " guard ",
                "Write", {"src"}),
      make_hook(HookEvent::PreToolUse, "touch after-block", "after"),
  };
  const PreToolHooksResult result = run_pre_tool_hooks(hooks, "Write", args, dir.path());
  EXPECT_EQ(result.block, "[blocked by hook \"guard\"] no edits here");
  // An approval gathered before the block is still reported next to it, so a caller can receive
  // both at once.
  EXPECT_EQ(result.approval, "[approval required by hook \"one\"] first");
  EXPECT_EQ(result.warnings, std::vector<std::string>{"noisy: PreToolUse hook exited 1 (non-blocking): odd"});
  EXPECT_FALSE(std::filesystem::exists(dir / "after-block"));
  EXPECT_FALSE(std::filesystem::exists(dir / "never-skipped"));
  const Json seen = parse_json(file_contents(dir / "seen.json")).value();
  EXPECT_EQ(seen["event"], "PreToolUse");
  EXPECT_EQ(seen["tool_input"], args);
}

TEST(HookStageTest, StopHooksAllRunAndFirstBlockIsKept) {
  TempDir dir;
  // A block does not end this stage, unlike the gating one: the hooks behind "first" still run.
  // The first hook sends its output to a file and prints nothing, so its block falls back to the
  // default reason.
  std::vector<HookDef> hooks = {
      make_hook(HookEvent::RunFinished, "printf %s \"$MOSSVANE_HOOK_EVENT\" > event.txt; exit 2", "first"),
      make_hook(HookEvent::Stop, "echo '{\"decision\":\"block\",\"reason\":\"later\"}'", "second"),
      make_hook(HookEvent::Stop, "echo '{\"decision\":\"ask\",\"reason\":\"why\"}'", "guard"),
      make_hook(HookEvent::Stop, "echo all good", ""),
      make_hook(HookEvent::SessionStart, "touch wrong-stage"),
  };
  const StopHooksResult result = run_stop_hooks(hooks, dir.path());
  // The hook was registered for RunFinished but is told the event of the stage, which is Stop.
  EXPECT_EQ(file_contents(dir / "event.txt"), "Stop");
  EXPECT_EQ(result.block, "first: blocked by a PreToolUse hook");
  // An approval request has no effect at this stage and turns into a warning. The block from
  // "second" is dropped without one, as this list has a single entry.
  EXPECT_EQ(result.warnings,
            std::vector<std::string>{"guard: Stop hook requested approval (ignored for Stop): why"});
  EXPECT_EQ(result.feedback, std::vector<std::string>{"all good"});
  EXPECT_FALSE(std::filesystem::exists(dir / "wrong-stage"));
}

TEST(HookStageTest, PromptSessionAndPostStages) {
  TempDir dir;
  // Plain output becomes context for the model's prompt, whereas output that parses as an allow
  // decision adds nothing, not even its reason. The asking hook lets the stage go on; "stopper"
  // ends it.
  std::vector<HookDef> prompt_hooks = {
      make_hook(HookEvent::UserPromptSubmitted, "cat > prompt.json; echo 'remember the style guide'", "ctx"),
      make_hook(HookEvent::UserPromptSubmitted, "echo '{\"decision\":\"allow\",\"reason\":\"fine\"}'",
                "quiet"),
      make_hook(HookEvent::UserPromptSubmitted, "echo '{\"decision\":\"ask\"}'", ""),
      make_hook(HookEvent::UserPromptSubmitted, "echo nope >&2; exit 2", "stopper"),
      make_hook(HookEvent::UserPromptSubmitted, "touch after-block"),
  };
  const UserPromptHooksResult prompt = run_user_prompt_hooks(prompt_hooks, "fix \"it\"", dir.path());
  EXPECT_EQ(prompt.extra_context, std::vector<std::string>{"ctx: remember the style guide"});
  EXPECT_EQ(prompt.approval,
            "[approval required by a PreToolUse hook] a PreToolUse hook requires operator approval");
  EXPECT_EQ(prompt.block, "[blocked by hook \"stopper\"] nope");
  EXPECT_FALSE(std::filesystem::exists(dir / "after-block"));
  // The tool fields stay in the payload for a prompt event, with empty values, and the prompt
  // appears under two keys with its quotes escaped.
  EXPECT_EQ(
      file_contents(dir / "prompt.json"),
      R"({"event":"UserPromptSubmitted","tool":"","tool_name":"","args":{},"tool_input":{},"workspace":")" +
          dir.path().string() + R"(","prompt":"fix \"it\"","user_prompt":"fix \"it\""})");

  std::vector<HookDef> session_hooks = {
      make_hook(HookEvent::SessionStart, "echo ' hello '", "greet"),
      make_hook(HookEvent::SessionStart, "true"),
  };
  const SessionStartHooksResult session = run_session_start_hooks(session_hooks, dir.path());
  // The output is trimmed before the name is put in front, and a silent hook contributes no entry.
  EXPECT_EQ(session.outputs, std::vector<std::string>{"greet: hello"});
  EXPECT_TRUE(session.warnings.empty());

  std::vector<HookDef> post_hooks = {
      make_hook(HookEvent::PostToolUse, "echo out; echo err >&2", "both", "Edit"),
      make_hook(HookEvent::PostToolUse, "cat > post.json", "", "Edit"),
      make_hook(HookEvent::PostToolUse, "echo not-for-docs", "", "Edit", {"docs"}),
  };
  const Json args = parse_json(R"({"path": "src/x.cpp"})").value();
  const PostToolHooksResult post = run_post_tool_hooks(post_hooks, "Edit", args, "edited", dir.path());
  // The first hook writes to both streams and only its standard error is reported. The second is
  // silent, and the third wants a path under "docs" while the call touched "src/x.cpp".
  EXPECT_EQ(post.feedback, std::vector<std::string>{"both: err"});
  EXPECT_EQ(parse_json(file_contents(dir / "post.json")).value()["tool_response"], "edited");

  // A hook that cannot start becomes a warning, not a failed stage.
  const SessionStartHooksResult broken = run_session_start_hooks(session_hooks, dir / "gone");
  // One warning for each hook shows that a failed launch does not end the stage. ASSERT also
  // protects the index on the next line.
  ASSERT_EQ(broken.warnings.size(), 2u);
  EXPECT_EQ(broken.warnings[0].rfind("greet: hook failed to launch: ", 0), 0u) << broken.warnings[0];
}

}  // namespace
}  // namespace mossvane

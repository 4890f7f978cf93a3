/*
 * Pins the wire format of RemoteEvent and checks that the reader undoes the writer. The golden
 * rows pair an event value with its exact text; each row is written, compared, read back and
 * compared again, and the kinds met are counted so that a new kind without a row fails. The
 * smaller tests cover what those rows leave open: absent members, tagged actions, float printing,
 * invalid UTF-8 and the error texts of the reader. They work through the public functions and
 * share no mutable state.
 */
#include "remote/remote_event.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/remote_event_json.hpp"

namespace mossvane {
namespace {

using namespace remote_event;

// A fully filled entry shared by several tests, with a different string in each of the four avatar
// members so that a swap between them shows. 0.25f is exact in binary, so its text is simply 0.25.
RosterEntry ada() {
  return RosterEntry{"a1",  "Ada",       "Engineer",       "#3fae5a",        3,
                     0.25f, "img/a.png", "img/a-idle.png", "img/a-exec.png", "img/a-err.png"};
}

// The text for ada(), spelled out and not produced by the serializer. It has to be changed
// together with ada() and is spliced into larger golden texts below.
const char* const kAdaJson =
    R"({"id":"a1","displayName":"Ada","class":"Engineer","color":"#3fae5a","level":3,"bar":0.25,)"
    R"("avatarUrl":"img/a.png","idleAvatarUrl":"img/a-idle.png","executeAvatarUrl":"img/a-exec.png",)"
    R"("errorAvatarUrl":"img/a-err.png"})";

// text must match the serializer's output byte for byte, with no spaces and with the members in
// wire order.
struct GoldenEvent {
  RemoteEvent value;
  std::string text;
};

// One row per kind, every member set to a distinct value, the text written
// out by hand in the order of the protocol's tables.
std::vector<GoldenEvent> golden_events() {
  std::vector<GoldenEvent> rows;
  // established is true here, so the member appears; the false case, where it is left out, is
  // checked in AbsentValuesFollowTheirMember.
  rows.push_back({RunStart{"fix the build", ada(), true},
                  std::string(R"({"type":"RunStart","data":{"prompt":"fix the build","agent":)") + kAdaJson +
                      R"(,"established":true}})"});
  // A text kind has a bare string as its data. The quotes and the line feed check that escaping
  // works in both directions. Inside the raw literal, \n is the two characters that JSON uses for
  // the escape.
  rows.push_back({Text{"Hello \"world\"\n"}, R"({"type":"Text","data":"Hello \"world\"\n"})"});
  rows.push_back(
      {Reasoning{"[Stop hook] not done"}, R"({"type":"Reasoning","data":"[Stop hook] not done"})"});
  rows.push_back(
      {ToolStart{"call_1", "Read", "Read src/main.cpp"},
       R"({"type":"ToolStart","data":{"id":"call_1","name":"Read","summary":"Read src/main.cpp"}})"});
  rows.push_back({ToolDone{"call_1", false, "[error] cancelled: the operator stopped the run."},
                  R"({"type":"ToolDone","data":{"id":"call_1","ok":false,)"
                  R"("result":"[error] cancelled: the operator stopped the run."}})"});
  rows.push_back({SubProgress{"call_2", "Bash cargo test"},
                  R"({"type":"SubProgress","data":{"id":"call_2","label":"Bash cargo test"}})"});
  rows.push_back({AskUser{"q1", "Which one?", {"a", "b"}, true, 1},
                  R"({"type":"AskUser","data":{"id":"q1","question":"Which one?","options":["a","b"],)"
                  R"("multi":true,"recommended":1}})"});
  rows.push_back({AskResolved{"q1"}, R"({"type":"AskResolved","data":{"id":"q1"}})"});
  rows.push_back({Notice{"Retrying in 2s"}, R"({"type":"Notice","data":"Retrying in 2s"})"});
  rows.push_back({Image{"data:image/png;base64,AAAA", "chart"},
                  R"({"type":"Image","data":{"data_url":"data:image/png;base64,AAAA","caption":"chart"}})"});
  rows.push_back(
      {OpenWorkspace{"/home/op/project"}, R"({"type":"OpenWorkspace","data":{"path":"/home/op/project"}})"});
  rows.push_back({Dispatch{"tester", "run the suite"},
                  R"({"type":"Dispatch","data":{"specialist":"tester","task":"run the suite"}})"});
  // Three wrappers meet here: the event's data, the action member and the tag OpenProject. The
  // unset agent is written as null.
  rows.push_back({AppControl{app_action::OpenProject{"/p", "go", std::nullopt, true}},
                  R"({"type":"AppControl","data":{"action":{"OpenProject":)"
                  R"({"path":"/p","prompt":"go","agent":null,"focus":true}}}})"});
  rows.push_back(
      {WorkingNotes{"Focus: \"parser\""}, R"({"type":"WorkingNotes","data":"Focus: \"parser\""})"});
  // The four counts 2, 10, 3 and 1 differ from each other, so an exchange of files, insertions,
  // deletions or commits changes the text.
  rows.push_back(
      {DispatchCard{7, "tester", "Run tests", "#3fae5a", false, true, "running cargo", "all green", 2, 10, 3,
                    1, true},
       R"({"type":"DispatchCard","data":{"id":7,"specialist":"tester","title":"Run tests",)"
       R"("accent":"#3fae5a","queued":false,"running":true,"activity":"running cargo",)"
       R"("synthesis":"all green","files":2,"insertions":10,"deletions":3,"commits":1,"needs_you":true}})"});
  rows.push_back({CampaignCard{"c1", "Speed", "Faster builds", 4, "ready_for_review", "review",
                               "integration worktree", true},
                  R"({"type":"CampaignCard","data":{"id":"c1","title":"Speed","goal":"Faster builds",)"
                  R"("mission_count":4,"kind":"ready_for_review","status":"review",)"
                  R"("placement":"integration worktree","promote_is_merge":true}})"});
  rows.push_back(
      {Hook{"PreToolUse", "blocked", "policy says no"},
       R"({"type":"Hook","data":{"event":"PreToolUse","status":"blocked","detail":"policy says no"}})"});
  rows.push_back({ModelSelected{"gpt-5"}, R"({"type":"ModelSelected","data":"gpt-5"})"});
  rows.push_back({Mode{"Accept edits"}, R"({"type":"Mode","data":"Accept edits"})"});
  // The braces open the kind, then its list of items, then one entry each. On the wire the list is
  // the data itself, with no member called items.
  rows.push_back(
      {Models{{{"codex", "ChatGPT", "gpt-5", true}, {"acc-1", "Local", "llama", false}}},
       R"({"type":"Models","data":[{"key":"codex","group":"ChatGPT","model":"gpt-5","current":true},)"
       R"({"key":"acc-1","group":"Local","model":"llama","current":false}]})"});
  // A list kind with a single record still writes an array. It reuses kAdaJson, which ties the
  // roster entry to the same text as the agent of RunStart.
  rows.push_back({Roster{{ada()}}, std::string(R"({"type":"Roster","data":[)") + kAdaJson + "]}"});
  rows.push_back(
      {SlashCatalog{{{"/compact", "command", "Compact the context"}, {"/review", "skill", "Review"}}},
       R"({"type":"SlashCatalog","data":[{"trigger":"/compact","kind":"command",)"
       R"("desc":"Compact the context"},{"trigger":"/review","kind":"skill","desc":"Review"}]})"});
  rows.push_back({FileIndex{{"a.rs", "b/c.rs"}, true},
                  R"({"type":"FileIndex","data":{"paths":["a.rs","b/c.rs"],"loading":true}})"});
  rows.push_back(
      {ReasoningEffort{"xhigh", "Extra High", true, {"auto", "low", "xhigh"}},
       R"({"type":"ReasoningEffort","data":{"effort":"xhigh","label":"Extra High","supported":true,)"
       R"("options":["auto","low","xhigh"]}})"});
  rows.push_back(
      {DeviceAuthorization{"grok", "https://x.test/device", "https://x.test/device?code=AB-CD", "AB-CD", 900},
       R"({"type":"DeviceAuthorization","data":{"provider":"grok",)"
       R"("verification_uri":"https://x.test/device",)"
       R"("verification_uri_complete":"https://x.test/device?code=AB-CD","user_code":"AB-CD",)"
       R"("expires_in":900}})"});
  rows.push_back({DeviceAuthorizationComplete{"grok", true, "Signed in"},
                  R"({"type":"DeviceAuthorizationComplete","data":{"provider":"grok","ok":true,)"
                  R"("message":"Signed in"}})"});
  // expired is not given, so it takes its default, false, and is still written. The next row sets
  // it to true; both rows count as one kind in the coverage set.
  rows.push_back(
      {ProviderAuthStatus{"grok", false},
       R"({"type":"ProviderAuthStatus","data":{"provider":"grok","connected":false,"expired":false}})"});
  rows.push_back(
      {ProviderAuthStatus{"grok", true, true},
       R"({"type":"ProviderAuthStatus","data":{"provider":"grok","connected":true,"expired":true}})"});
  // The first entry has each optional member set and the second has none, which shows null for
  // agent, campaign and campaign_title and [] for empty deps.
  rows.push_back({Board{{{"m1", "Tests", "active", {"m0"}, "Ada", "c1", "Speed"},
                         {"m2", "Docs", "queued", {}, std::nullopt, std::nullopt, std::nullopt}}},
                  R"({"type":"Board","data":[{"id":"m1","title":"Tests","status":"active","deps":["m0"],)"
                  R"("agent":"Ada","campaign":"c1","campaign_title":"Speed"},{"id":"m2","title":"Docs",)"
                  R"("status":"queued","deps":[],"agent":null,"campaign":null,"campaign_title":null}]})"});
  // Counting up from 1 to 12 gives each number member its own value, so two counters exchanged in
  // wire_fields would show in the text.
  rows.push_back(
      {Traffic{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, true, 11, 12, {"writer limit reached"}},
       R"({"type":"Traffic","data":{"writers":1,"writer_limit":2,"worktrees":3,"worktree_limit":4,)"
       R"("pending_merges":5,"queued_prompts":6,"pending_kickoffs":7,"pending_dispatches":8,)"
       R"("pending_asks":9,"background_wakeups":10,"conductor_active":true,"inflight_missions":11,)"
       R"("retrying_missions":12,"deferrals":["writer limit reached"]}})"});
  // The two jobs mirror each other: the first has readiness but no exit, the second exit -9 but no
  // readiness. awaits_active_session is left out when false, and the start times need more than 32
  // bits.
  rows.push_back(
      {BgJobs{{{1, "npm run dev", 30, 1700000000000, true, std::nullopt, "listening on 5173", true},
               {2, "make", 5, 1700000001000, false, -9, std::nullopt, false}}},
       R"({"type":"BgJobs","data":[{"id":1,"command":"npm run dev","elapsed_secs":30,)"
       R"("started_unix_ms":1700000000000,"running":true,"readiness":"listening on 5173",)"
       R"("awaits_active_session":true},{"id":2,"command":"make","elapsed_secs":5,)"
       R"("started_unix_ms":1700000001000,"running":false,"exit":-9}]})"});
  // running is unset for alpha and false for beta, and the texts null and false must stay apart.
  rows.push_back(
      {Projects{{{"alpha", "/w/alpha", true, std::nullopt}, {"beta", "/w/beta", false, false}}},
       R"({"type":"Projects","data":[{"name":"alpha","root":"/w/alpha","active":true,"running":null},)"
       R"({"name":"beta","root":"/w/beta","active":false,"running":false}]})"});
  rows.push_back(
      {Sessions{{{1, "Main", true, false, true, false}, {4, "Side", false, true, false, true}}},
       R"({"type":"Sessions","data":[{"seq":1,"label":"Main","running":true,"needs_you":false,)"
       R"("active":true,"console":false},{"seq":4,"label":"Side","running":false,"needs_you":true,)"
       R"("active":false,"console":true}]})"});
  rows.push_back({Queue{true, {{1, "next", 0}}, {{2, "draft", 3}}},
                  R"({"type":"Queue","data":{"paused":true,"running":[{"id":1,"text":"next","images":0}],)"
                  R"("drafts":[{"id":2,"text":"draft","images":3}]}})"});
  // conflicted is empty and writes [], while the unset error writes null.
  rows.push_back(
      {SourceControl{true, "main", "origin/main", 1, 2, {"a"}, {"b"}, {"c"}, {}, std::nullopt},
       R"({"type":"SourceControl","data":{"is_repo":true,"branch":"main","upstream":"origin/main",)"
       R"("ahead":1,"behind":2,"staged":["a"],"unstaged":["b"],"untracked":["c"],"conflicted":[],)"
       R"("error":null}})"});
  rows.push_back(
      {FileDiff{"src/a.rs", "diff", "@@ -1 +1 @@\n-a\n+b\n", false},
       R"({"type":"FileDiff","data":{"path":"src/a.rs","kind":"diff","text":"@@ -1 +1 @@\n-a\n+b\n",)"
       R"("truncated":false}})"});
  // 0.9f sits among whole numbers and must come out as 0.9, not as the widened 0.8999999761581421.
  // The second achievement has no next threshold and no date, so both are null.
  rows.push_back(
      {Progress{
           ProgressStats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0.9f, 12, 13, 14},
           {Achievement{"first", "First", "Do it", "star", 3, 1, 3, "Bronze", 10, "2025-01-01T00:00:00Z"},
            Achievement{"all", "All", "Do all", "crown", 50, 3, 3, "Gold", std::nullopt, std::nullopt}}},
       R"({"type":"Progress","data":{"stats":{"changesTotal":1,"features":2,"fixes":3,"refactors":4,"docs":5,)"
       R"("missionsCompleted":6,"levelUps":7,"memories":8,"skills":9,"brainLevel":10,"topSkillLevel":11,)"
       R"("peakReliability":0.9,"dayStreak":12,"onboardingDone":13,"activeDays":14},)"
       R"("achievements":[{"id":"first","title":"First","desc":"Do it","iconKey":"star","value":3,)"
       R"("tiersReached":1,"totalTiers":3,"tierLabel":"Bronze","nextThreshold":10,)"
       R"("earnedAt":"2025-01-01T00:00:00Z"},{"id":"all","title":"All","desc":"Do all","iconKey":"crown",)"
       R"("value":50,"tiersReached":3,"totalTiers":3,"tierLabel":"Gold","nextThreshold":null,"earnedAt":null}]}})"});
  rows.push_back({Draft{4, "hi", {"data:image/jpeg;base64,/9j/"}, true},
                  R"({"type":"Draft","data":{"id":4,"text":"hi","images":["data:image/jpeg;base64,/9j/"],)"
                  R"("truncated":true}})"});
  // An empty missing list is still written, as []. The secrets list shows names with a flag and no
  // values.
  rows.push_back({McpHub{{{"gh", true, "stdio", "npx gh-mcp", {"GH_TOKEN"}, {}, 12}},
                         {{"GH_TOKEN", true}, {"OTHER", false}},
                         "need a command or a URL"},
                  R"({"type":"McpHub","data":{"servers":[{"name":"gh","enabled":true,"transport":"stdio",)"
                  R"("detail":"npx gh-mcp","secret_refs":["GH_TOKEN"],"missing":[],"tools":12}],)"
                  R"("secrets":[{"name":"GH_TOKEN","set":true},{"name":"OTHER","set":false}],)"
                  R"("error":"need a command or a URL"}})"});
  // The three items cover a target with an id, no target at all, and a target whose id is unset:
  // an object, null, and an object with "id":null.
  rows.push_back(
      {Attention{{{"x1", "question", "Q", "Ada", "Answer", AttentionTarget{"session", "3"}},
                  {"x2", "review", "R", "campaign", "Review", std::nullopt},
                  {"x3", "board", "B", "board", "Open", AttentionTarget{"board", std::nullopt}}}},
       R"({"type":"Attention","data":[{"id":"x1","kind":"question","title":"Q","source":"Ada",)"
       R"("action":"Answer","target":{"kind":"session","id":"3"}},{"id":"x2","kind":"review",)"
       R"("title":"R","source":"campaign","action":"Review","target":null},{"id":"x3","kind":"board",)"
       R"("title":"B","source":"board","action":"Open","target":{"kind":"board","id":null}}]})"});
  rows.push_back({Usage{100, 20, 120, 7, 50, 5},
                  R"({"type":"Usage","data":{"prompt_tokens":100,"completion_tokens":20,"total_tokens":120,)"
                  R"("reasoning_tokens":7,"cache_read_tokens":50,"cache_creation_tokens":5}})"});
  rows.push_back(
      {ContextBreakdown{{{"System", 1200, "prompt"}, {"Tools", 300, "12 tools"}}, 1500},
       R"({"type":"ContextBreakdown","data":{"sections":[{"label":"System","tokens":1200,)"
       R"("detail":"prompt"},{"label":"Tools","tokens":300,"detail":"12 tools"}],"total_tokens":1500}})"});
  rows.push_back({MemoryStrength{0.3f}, R"({"type":"MemoryStrength","data":{"strength":0.3}})"});
  // Covers all five message kinds. The assistant turn without content writes null, the first call
  // leaves caller out and the second has it, and arguments appear as an escaped string. The Opaque
  // object must return with its members unchanged.
  rows.push_back(
      {History{{api_message::System{"sys"}, api_message::User{"hi"},
                api_message::Assistant{std::nullopt,
                                       {ApiToolCall{"c1", "Read", R"({"path":"a"})", std::nullopt},
                                        ApiToolCall{"c2", "Bash", "{}", "sub-agent"}}},
                api_message::Assistant{"done", {}}, api_message::Tool{"c1", "ok"},
                api_message::Opaque{Json::parse(R"({"type":"reasoning","id":"r1","summary":[]})")}}},
       R"({"type":"History","data":[{"System":"sys"},{"User":"hi"},{"Assistant":{"content":null,"tool_calls":[)"
       R"({"id":"c1","name":"Read","arguments":"{\"path\":\"a\"}"},)"
       R"({"id":"c2","name":"Bash","arguments":"{}","caller":"sub-agent"}]}},)"
       R"({"Assistant":{"content":"done","tool_calls":[]}},{"Tool":{"tool_call_id":"c1","content":"ok"}},)"
       R"({"Opaque":{"type":"reasoning","id":"r1","summary":[]}}]})"});
  // One item of each sort: three carry a bare text under their tag, and Action carries a record.
  rows.push_back(
      {RemoteHistory{"/w/alpha",
                     {history_item::User{"hi"}, history_item::Assistant{"hello"},
                      history_item::Notice{"compacted"}, history_item::Action{"Read", "Read a", "ok", true}}},
       R"({"type":"RemoteHistory","data":{"root":"/w/alpha","items":[{"User":"hi"},)"
       R"({"Assistant":"hello"},{"Notice":"compacted"},)"
       R"({"Action":{"name":"Read","summary":"Read a","result":"ok","ok":true}}]}})"});
  rows.push_back({Mission{"m1", "Faster tests", "active"},
                  R"({"type":"Mission","data":{"id":"m1","title":"Faster tests","status":"active"}})"});
  // Uses each of the three states once, which pins every entry of the name table, including the
  // hyphen in in-progress.
  rows.push_back(
      {Todos{{{"plan", TodoStatus::Done}, {"build", TodoStatus::InProgress}, {"ship", TodoStatus::Pending}}},
       R"({"type":"Todos","data":[{"text":"plan","status":"done"},)"
       R"({"text":"build","status":"in-progress"},{"text":"ship","status":"pending"}]})"});
  // Touches all three scopes: origin is team, and the aliases use project and global. An alias is
  // an array of scope and text, not an object.
  rows.push_back(
      {Recalled{{{"mem1",
                  "fact",
                  MemoryScope::Team,
                  "Use tabs",
                  {"pinned"},
                  {"keyword"},
                  {{MemoryScope::Project, "tabs"}, {MemoryScope::Global, "indent"}}}}},
       R"({"type":"Recalled","data":[{"id":"mem1","kind":"fact","origin":"team","text":"Use tabs",)"
       R"("flags":["pinned"],"via":["keyword"],"aliases":[["project","tabs"],["global","indent"]]}]})"});
  rows.push_back({Handoff{"a2", "Bob"}, R"({"type":"Handoff","data":{"agent_id":"a2","agent_name":"Bob"}})"});
  // bar is 0.1f, which has no exact binary form, and bar_before is 0.75f, which has one. The
  // desktop members stay unset here, because the text does not carry them and reading could not
  // restore them.
  rows.push_back({Progression{"Ada", 4, true, 0.1f, 0.75f, 12, "m1", {{"skill", "git bisect"}}},
                  R"({"type":"Progression","data":{"agent":"Ada","level":4,"leveled_up":true,"bar":0.1,)"
                  R"("bar_before":0.75,"runs":12,"mission":"m1","learned":[{"kind":"skill",)"
                  R"("summary":"git bisect"}]}})"});
  // changed_files is unset and leaves no trace in the text; the next row sets it.
  rows.push_back({End{"handed-off"}, R"({"type":"End","data":{"stop_reason":"handed-off"}})"});
  // The run's changed files ride on its end; the steering it never read
  // stays on the desktop.
  rows.push_back({End{"EndTurn", {}, std::vector<std::string>{"src/a.c", "notes.md"}},
                  R"({"type":"End","data":{"stop_reason":"EndTurn","changed_files":["src/a.c","notes.md"]}})"});
  rows.push_back({remote_event::Error{"Failed to prepare workspace context: boom"},
                  R"({"type":"Error","data":"Failed to prepare workspace context: boom"})"});
  return rows;
}

// Writes one event and returns its text. A failed write is reported as a non-fatal failure and
// gives an empty string, so the caller's comparison with a real text fails as well.
std::string serialized(const RemoteEvent& event) {
  std::string out;
  auto status = serialize_remote_event(event, out);
  EXPECT_TRUE(status.has_value()) << (status.has_value() ? "" : status.error().text());
  return out;
}

// The order matters because the readers dispatch by index. The table lists 51 names, and moving a
// kind within the variant makes the comparison fail from the first shifted name on.
TEST(RemoteEventKinds, FiftyNamesInDeclarationOrder) {
  const std::vector<std::string> expected = {"RunStart",
                                             "Text",
                                             "Reasoning",
                                             "ToolStart",
                                             "ToolDone",
                                             "SubProgress",
                                             "AskUser",
                                             "AskResolved",
                                             "Notice",
                                             "Image",
                                             "OpenWorkspace",
                                             "Dispatch",
                                             "AppControl",
                                             "WorkingNotes",
                                             "DispatchCard",
                                             "CampaignCard",
                                             "Hook",
                                             "ModelSelected",
                                             "Mode",
                                             "Models",
                                             "Roster",
                                             "SlashCatalog",
                                             "FileIndex",
                                             "ReasoningEffort",
                                             "DeviceAuthorization",
                                             "DeviceAuthorizationComplete",
                                             "ProviderAuthStatus",
                                             "Board",
                                             "Traffic",
                                             "BgJobs",
                                             "Projects",
                                             "Sessions",
                                             "Queue",
                                             "SourceControl",
                                             "FileDiff",
                                             "Progress",
                                             "Draft",
                                             "McpHub",
                                             "Attention",
                                             "Usage",
                                             "ContextBreakdown",
                                             "MemoryStrength",
                                             "History",
                                             "RemoteHistory",
                                             "Mission",
                                             "Todos",
                                             "Recalled",
                                             "Handoff",
                                             "Progression",
                                             "End",
                                             "Error"};
  auto names = remote_event_kind_names();
  // A fatal check, because the loop below indexes expected with k and would run past its end if
  // there were more names than that.
  ASSERT_EQ(names.size(), 51u);
  for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(names[k], expected[k]);
}

// Checks both directions against the spelled-out text. Round trips alone would miss a wrong member
// name, since writer and reader share wire_fields and would agree on the mistake.
TEST(RemoteEventGolden, EveryKindWritesAndReadsItsText) {
  std::set<std::string> covered;
  for (const auto& row : golden_events()) {
    EXPECT_EQ(serialized(row.value), row.text) << row.value.kind_name();
    auto parsed = parse_remote_event(row.text);
    ASSERT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error().text();
    EXPECT_TRUE(*parsed == row.value) << row.value.kind_name();
    covered.insert(std::string(row.value.kind_name()));
  }
  // covered is a set of names, so the second rows for ProviderAuthStatus and End add nothing. A
  // kind added to the variant without a golden row leaves the set one short.
  EXPECT_EQ(covered.size(), kRemoteEventKindCount);
}

// A member without a value follows its own rule: an empty string, [], null, or no member at all.
TEST(RemoteEventWriting, AbsentValuesFollowTheirMember) {
  EXPECT_EQ(serialized(Text{""}), R"({"type":"Text","data":""})");
  // With established false the object closes right after the agent, hence the two braces that end
  // the text.
  EXPECT_EQ(serialized(RunStart{"", ada(), false}),
            std::string(R"({"type":"RunStart","data":{"prompt":"","agent":)") + kAdaJson + "}}");
  EXPECT_EQ(
      serialized(AskUser{"q", "Go?", {}, false, std::nullopt}),
      R"({"type":"AskUser","data":{"id":"q","question":"Go?","options":[],"multi":false,"recommended":null}})");
  // An unset optional gives null, while the cache counts of 0 stay numbers.
  EXPECT_EQ(serialized(Usage{1, 2, 3, std::nullopt, 0, 0}),
            R"({"type":"Usage","data":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,)"
            R"("reasoning_tokens":null,"cache_read_tokens":0,"cache_creation_tokens":0}})");
  // NaN and infinity both become null, since JSON has no number for them. Only writing is checked,
  // because null no longer tells which of the two it was.
  EXPECT_EQ(serialized(Progression{"Ada",
                                   1,
                                   false,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   0,
                                   std::nullopt,
                                   {}}),
            R"({"type":"Progression","data":{"agent":"Ada","level":1,"leveled_up":false,"bar":null,)"
            R"("bar_before":null,"runs":0,"mission":null,"learned":[]}})");
  // The desktop's own fields never reach a phone.
  Progression desktop{"Ada", 2, false, 0.5f, 0.25f, 3, "m1", {}};
  // These are set after construction and hold recognisable values. The text expected below has the
  // eight wire members only, so a desktop member added to wire_fields fails here.
  desktop.agent_id = "agt_ada";
  desktop.created_at = 12.5;
  desktop.credit = CompletionCredit{
      "m1", "Docs", {{"docs", 20, true, 1, 2, 0.5f}}, {{"mem_1", "lesson", "secret-ish note", 1, 1, 0.5f}}};
  EXPECT_EQ(serialized(desktop),
            R"({"type":"Progression","data":{"agent":"Ada","level":2,"leveled_up":false,"bar":0.5,)"
            R"("bar_before":0.25,"runs":3,"mission":"m1","learned":[]}})");
  // status is set but placement and promote_is_merge are not: each one is dropped on its own.
  EXPECT_EQ(serialized(CampaignCard{"c", "T", "G", 0, "create", "ready", std::nullopt, std::nullopt}),
            R"({"type":"CampaignCard","data":{"id":"c","title":"T","goal":"G","mission_count":0,)"
            R"("kind":"create","status":"ready"}})");
  EXPECT_EQ(
      serialized(DeviceAuthorization{"grok", "https://x.test/d", std::nullopt, "C", 60}),
      R"({"type":"DeviceAuthorization","data":{"provider":"grok","verification_uri":"https://x.test/d",)"
      R"("user_code":"C","expires_in":60}})");
  // A default event is still complete, with empty strings or an empty list in place of values.
  EXPECT_EQ(serialized(Mission{}), R"({"type":"Mission","data":{"id":"","title":"","status":""}})");
  EXPECT_EQ(serialized(Todos{}), R"({"type":"Todos","data":[]})");
}

// Runs eight actions through the event that carries them. Those with content become an object with
// one key, and DismissGuide and Quit a bare string.
TEST(RemoteEventWriting, AppActionsAreExternallyTagged) {
  struct Row {
    AppAction action;
    std::string json;
  };
  const Row rows[] = {
      {app_action::OpenPanel{"source-control"}, R"({"OpenPanel":"source-control"})"},
      {app_action::OpenProject{"/p", std::nullopt, "Ada", false},
       R"({"OpenProject":{"path":"/p","prompt":null,"agent":"Ada","focus":false}})"},
      {app_action::SetSetting{"theme", "dark"}, R"({"SetSetting":{"key":"theme","value":"dark"}})"},
      {app_action::ShowCoachMark{"Hi", "Body", "agent.input", std::nullopt, "files"},
       R"({"ShowCoachMark":{"title":"Hi","body":"Body","target":"agent.input","advance":null,"open_panel":"files"}})"},
      {app_action::StartGuide{"Tour", {GuideStep{"One", "First", std::nullopt, "click", std::nullopt}}},
       R"({"StartGuide":{"title":"Tour","steps":[{"title":"One","body":"First","target":null,"advance":"click",)"
       R"("open_panel":null}]}})"},
      {app_action::StartTour{"welcome"}, R"({"StartTour":{"id":"welcome"}})"},
      {app_action::DismissGuide{}, R"("DismissGuide")"},
      {app_action::Quit{}, R"("Quit")"},
  };
  for (const Row& row : rows) {
    std::string golden = R"({"type":"AppControl","data":{"action":)" + row.json + "}}";
    EXPECT_EQ(serialized(AppControl{row.action}), golden);
    auto parsed = parse_remote_event(golden);
    ASSERT_TRUE(parsed.has_value()) << golden << ": " << parsed.error().text();
    // get_if cannot give null here, since golden names AppControl and parsing succeeded.
    EXPECT_EQ(parsed->get_if<AppControl>()->action, row.action) << golden;
  }
}

// Floats are printed with the fewest digits that read back as the same float. Printing them as
// double would give 0.30000001192092896 for 0.3f. Whole values keep a decimal point, and a very
// small one uses an exponent, as in 1e-07.
TEST(RemoteEventWriting, FloatsAreShortestForm) {
  const std::pair<float, std::string> rows[] = {
      {0.3f, "0.3"},   {0.1f, "0.1"}, {1.0f, "1.0"}, {0.0f, "0.0"}, {1.0f / 3.0f, "0.33333334"},
      {1e-7f, "1e-07"}};
  for (const auto& [value, text] : rows) {
    EXPECT_EQ(serialized(MemoryStrength{value}),
              R"({"type":"MemoryStrength","data":{"strength":)" + text + "}}");
    auto parsed = parse_remote_event(serialized(MemoryStrength{value}));
    ASSERT_TRUE(parsed.has_value());
    // Exact equality is intended: the shortest text has to give back the same float, not a near
    // one.
    EXPECT_EQ(parsed->get_if<MemoryStrength>()->strength, value);
  }
}

TEST(RemoteEventWriting, OnlyAnOpenWorkspacePathCanFail) {
  // Starts filled to show that a failed write leaves earlier text alone.
  std::string out = "prefix";
  auto status = serialize_remote_event(OpenWorkspace{"/home/\xFF\xFE"}, out);
  ASSERT_FALSE(status.has_value());
  // The message is spelled out instead of using kInvalidPathUtf8, so a change to the constant is
  // noticed.
  EXPECT_EQ(status.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(out, "prefix");
  // Elsewhere invalid UTF-8 is replaced rather than failing the event.
  EXPECT_EQ(serialized(Notice{"bad \xFF byte"}), "{\"type\":\"Notice\",\"data\":\"bad \xEF\xBF\xBD byte\"}");
}

// Each row pairs a bad text with the start of its error. Columns count from 1: in the first row
// the 5 is the 23rd character, and in the ToolDone row column 46 is the brace that closes data,
// where result is found missing.
TEST(RemoteEventReading, RejectsMalformedEvents) {
  // The last two rows concern tags: an object with two of them is refused, and so is the bare
  // string OpenPanel, which needs content.
  const std::pair<std::string, std::string> rows[] = {
      {R"({"type":"Text","data":5})", "invalid type: integer `5`, expected a string at line 1 column 23"},
      {R"({"type":"Todos","data":[{"text":"a","status":"later"}]})",
       "unknown variant `later`, expected one of `pending`, `in-progress`, `done` at line 1 column 46"},
      {R"({"type":"Recalled","data":[{"id":"1","kind":"k","origin":"team","text":"t","flags":[],"via":[],)"
       R"("aliases":[["team"]]}]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 114"},
      {R"({"type":"ToolDone","data":{"id":"1","ok":true}})", "missing field `result` at line 1 column 46"},
      {R"({"type":"Nope","data":1})", "unknown variant `Nope`"},
      {R"({"type":"History","data":[{"System":"a","User":"b"}]})",
       "invalid length 2, expected map with a single key"},
      {R"({"type":"AppControl","data":{"action":"OpenPanel"}})",
       "invalid type: unit variant, expected content of AppAction::OpenPanel"},
  };
  for (const auto& [text, error] : rows) {
    auto parsed = parse_remote_event(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    // Compares only the beginning, as long as the row's text, so a row without a position, such as
    // the one for Nope, leaves the rest of the message open.
    EXPECT_EQ(parsed.error().text().substr(0, error.size()), error) << parsed.error().text();
  }
}

}  // namespace
}  // namespace mossvane

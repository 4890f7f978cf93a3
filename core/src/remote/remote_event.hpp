// `RemoteEvent`: what a run reports of itself and what the desktop mirrors to
// paired phones, one type for both (there is no separate run event type). The
// 50 kinds are the structs of `remote_event`, each carrying its wire name in
// `kName`; code that maps kinds between types maps them by that name, never
// by position. Their JSON forms are in remote/remote_event_json.hpp.
// Plain values: any thread may build, copy and read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "providers/api_message.hpp"
#include "remote/app_action.hpp"

namespace mossvane {

namespace remote_event {

// How a kind's `data` is written: a JSON string, a JSON array, or an object.
enum class Shape : std::uint8_t { Text, List, Record };

// ---- shared nested records -----------------------------------------------

// One roster agent as the phone shows it.
struct RosterEntry {
  static constexpr std::string_view kName = "RosterEntry";
  std::string id;
  std::string display_name;  // "displayName"
  std::string agent_class;   // "class"
  std::string color;
  std::uint32_t level = 0;
  float bar = 0;  // progress toward the next level, 0..1
  std::string avatar_url;
  std::string idle_avatar_url;
  std::string execute_avatar_url;
  std::string error_avatar_url;
  bool operator==(const RosterEntry&) const = default;
};

// Written as "project", "global" or "team".
enum class MemoryScope : std::uint8_t { Project, Global, Team };
std::string_view to_string(MemoryScope scope);
std::optional<MemoryScope> parse_memory_scope(std::string_view text);

// Written as "pending", "in-progress" or "done".
enum class TodoStatus : std::uint8_t { Pending, InProgress, Done };
std::string_view to_string(TodoStatus status);
std::optional<TodoStatus> parse_todo_status(std::string_view text);

struct QueueItem {
  static constexpr std::string_view kName = "QueueItem";
  std::uint64_t id = 0;
  std::string text;
  std::uint32_t images = 0;  // how many images are attached
  bool operator==(const QueueItem&) const = default;
};

struct TodoItem {
  static constexpr std::string_view kName = "TodoItem";
  std::string text;
  TodoStatus status = TodoStatus::Pending;
  bool operator==(const TodoItem&) const = default;
};

// ---- run stream kinds ----------------------------------------------------

struct RunStart {
  static constexpr std::string_view kName = "RunStart";
  static constexpr Shape kShape = Shape::Record;
  std::string prompt;
  RosterEntry agent;
  bool established = false;  // written only when true
  bool operator==(const RunStart&) const = default;
};

struct Text {
  static constexpr std::string_view kName = "Text";
  static constexpr Shape kShape = Shape::Text;
  std::string text;
  bool operator==(const Text&) const = default;
};

struct Reasoning {
  static constexpr std::string_view kName = "Reasoning";
  static constexpr Shape kShape = Shape::Text;
  std::string text;
  bool operator==(const Reasoning&) const = default;
};

// The most of a call's raw arguments a `ToolStart` carries, in characters.
inline constexpr std::size_t kToolStartArgumentsCap = 4000;

struct ToolStart {
  static constexpr std::string_view kName = "ToolStart";
  static constexpr Shape kShape = Shape::Record;
  std::string id;
  std::string name;  // canonical, also for a malformed call
  std::string summary;
  // Desktop only: the arguments as the model sent them (secrets redacted,
  // capped at `kToolStartArgumentsCap`). Never written to the wire, so
  // phones never get them.
  std::optional<std::string> raw_arguments;
  bool operator==(const ToolStart&) const = default;
};

struct ToolDone {
  static constexpr std::string_view kName = "ToolDone";
  static constexpr Shape kShape = Shape::Record;
  std::string id;
  bool ok = false;
  std::string result;
  bool operator==(const ToolDone&) const = default;
};

struct SubProgress {
  static constexpr std::string_view kName = "SubProgress";
  static constexpr Shape kShape = Shape::Record;
  std::string id;
  std::string label;
  bool operator==(const SubProgress&) const = default;
};

struct AskUser {
  static constexpr std::string_view kName = "AskUser";
  static constexpr Shape kShape = Shape::Record;
  std::string id;
  std::string question;
  std::vector<std::string> options;
  bool multi = false;
  std::optional<std::uint64_t> recommended;  // written as null when absent
  bool operator==(const AskUser&) const = default;
};

struct AskResolved {
  static constexpr std::string_view kName = "AskResolved";
  static constexpr Shape kShape = Shape::Record;
  std::string id;
  bool operator==(const AskResolved&) const = default;
};

struct Notice {
  static constexpr std::string_view kName = "Notice";
  static constexpr Shape kShape = Shape::Text;
  std::string text;
  bool operator==(const Notice&) const = default;
};

struct Image {
  static constexpr std::string_view kName = "Image";
  static constexpr Shape kShape = Shape::Record;
  std::string data_url;
  std::string caption;
  bool operator==(const Image&) const = default;
};

// Desktop only: never mirrored to phones by the run event sink.
struct OpenWorkspace {
  static constexpr std::string_view kName = "OpenWorkspace";
  static constexpr Shape kShape = Shape::Record;
  std::string path;  // must be valid UTF-8 to be written
  bool operator==(const OpenWorkspace&) const = default;
};

struct Dispatch {
  static constexpr std::string_view kName = "Dispatch";
  static constexpr Shape kShape = Shape::Record;
  std::string specialist;
  std::string task;
  bool operator==(const Dispatch&) const = default;
};

// Desktop only: never mirrored to phones by the run event sink.
struct AppControl {
  static constexpr std::string_view kName = "AppControl";
  static constexpr Shape kShape = Shape::Record;
  AppAction action;
  bool operator==(const AppControl&) const = default;
};

// Desktop only: the working notes a tool just saved (empty when cleared).
struct WorkingNotes {
  static constexpr std::string_view kName = "WorkingNotes";
  static constexpr Shape kShape = Shape::Text;
  std::string text;
  bool operator==(const WorkingNotes&) const = default;
};

struct DispatchCard {
  static constexpr std::string_view kName = "DispatchCard";
  static constexpr Shape kShape = Shape::Record;
  std::uint64_t id = 0;
  std::string specialist;
  std::string title;
  std::string accent;  // "#rrggbb", lower case
  bool queued = false;
  bool running = false;
  std::optional<std::string> activity;  // written as null when absent
  std::string synthesis;
  std::uint64_t files = 0;
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
  std::uint32_t commits = 0;
  bool needs_you = false;
  bool operator==(const DispatchCard&) const = default;
};

struct Hook {
  static constexpr std::string_view kName = "Hook";
  static constexpr Shape kShape = Shape::Record;
  std::string event;
  std::string status;
  std::string detail;
  bool operator==(const Hook&) const = default;
};

struct Usage {
  static constexpr std::string_view kName = "Usage";
  static constexpr Shape kShape = Shape::Record;
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
  std::optional<std::uint32_t> reasoning_tokens;  // written as null when absent
  std::uint32_t cache_read_tokens = 0;
  std::uint32_t cache_creation_tokens = 0;
  bool operator==(const Usage&) const = default;
};

struct ContextSection {
  static constexpr std::string_view kName = "ContextSection";
  std::string label;
  std::uint32_t tokens = 0;
  std::string detail;
  bool operator==(const ContextSection&) const = default;
};

struct ContextBreakdown {
  static constexpr std::string_view kName = "ContextBreakdown";
  static constexpr Shape kShape = Shape::Record;
  std::vector<ContextSection> sections;
  std::uint32_t total_tokens = 0;
  bool operator==(const ContextBreakdown&) const = default;
};

// The conversation as the model sees it; phones get a `RemoteHistory` instead.
struct History {
  static constexpr std::string_view kName = "History";
  static constexpr Shape kShape = Shape::List;
  std::vector<ApiMessage> items;
  bool operator==(const History&) const = default;
};

namespace history_item {
struct User {
  static constexpr std::string_view kName = "User";
  std::string text;
  bool operator==(const User&) const = default;
};
struct Assistant {
  static constexpr std::string_view kName = "Assistant";
  std::string text;
  bool operator==(const Assistant&) const = default;
};
struct Notice {
  static constexpr std::string_view kName = "Notice";
  std::string text;
  bool operator==(const Notice&) const = default;
};
struct Action {
  static constexpr std::string_view kName = "Action";
  std::string name;
  std::string summary;
  std::string result;
  bool ok = false;
  bool operator==(const Action&) const = default;
};
}  // namespace history_item

struct RemoteHistoryItem {
  using Value =
      std::variant<history_item::User, history_item::Assistant, history_item::Notice, history_item::Action>;
  Value value;

  RemoteHistoryItem() = default;
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, RemoteHistoryItem> && std::is_constructible_v<Value, T&&>)
      RemoteHistoryItem(T&& v)
      : value(std::forward<T>(v)) {}
  bool operator==(const RemoteHistoryItem&) const = default;
};

struct RemoteHistory {
  static constexpr std::string_view kName = "RemoteHistory";
  static constexpr Shape kShape = Shape::Record;
  std::string root;
  std::vector<RemoteHistoryItem> items;
  bool operator==(const RemoteHistory&) const = default;
};

struct ScopedAlias {
  MemoryScope scope = MemoryScope::Project;
  std::string alias;
  bool operator==(const ScopedAlias&) const = default;
};

struct RecalledItem {
  static constexpr std::string_view kName = "RecalledItem";
  std::string id;
  std::string kind;
  MemoryScope origin = MemoryScope::Project;
  std::string text;
  std::vector<std::string> flags;
  std::vector<std::string> via;
  std::vector<ScopedAlias> aliases;  // each written as [scope, alias]
  bool operator==(const RecalledItem&) const = default;
};

struct Recalled {
  static constexpr std::string_view kName = "Recalled";
  static constexpr Shape kShape = Shape::List;
  std::vector<RecalledItem> items;
  bool operator==(const Recalled&) const = default;
};

struct Handoff {
  static constexpr std::string_view kName = "Handoff";
  static constexpr Shape kShape = Shape::Record;
  std::string agent_id;
  std::string agent_name;
  bool operator==(const Handoff&) const = default;
};

struct LearnedItem {
  static constexpr std::string_view kName = "LearnedItem";
  std::string kind;
  std::string summary;
  bool operator==(const LearnedItem&) const = default;
};

// What a mission completed in a run paid out (desktop only, never written
// to phones): the experience each of its skills gained and the memories
// that were in context and gained outcome credit.
struct CreditedSkill {
  std::string name;  // the skill's slug
  std::uint32_t xp = 0;
  bool leveled_up = false;
  std::uint32_t old_level = 0;
  std::uint32_t new_level = 0;
  float strength = 0;  // 0..1 after the award
  bool operator==(const CreditedSkill&) const = default;
};
struct CreditedMemory {
  std::string id;
  std::string label;  // the memory's kind, shown before its short id
  std::string text;
  std::uint32_t recalls = 0;
  std::uint32_t outcomes = 0;
  float strength = 0;  // 0..1
  bool operator==(const CreditedMemory&) const = default;
};
struct CompletionCredit {
  std::string mission_id;
  std::string mission_title;
  std::vector<CreditedSkill> skill_gains;
  std::vector<CreditedMemory> memory_credits;
  bool operator==(const CompletionCredit&) const = default;
};

struct Progression {
  static constexpr std::string_view kName = "Progression";
  static constexpr Shape kShape = Shape::Record;
  std::string agent;
  std::uint32_t level = 0;
  bool leveled_up = false;
  float bar = 0;
  float bar_before = 0;
  std::uint32_t runs = 0;
  std::optional<std::string> mission;  // written as null when absent
  std::vector<LearnedItem> learned;
  // Desktop only (never written to phones): the agent's roster id, the
  // mission completion's credit (after a clean completion in the run) and
  // when the panel recorded it (interface-clock seconds; 0: none).
  std::string agent_id;
  std::optional<CompletionCredit> credit;
  double created_at = 0;
  bool operator==(const Progression&) const = default;
};

struct End {
  static constexpr std::string_view kName = "End";
  static constexpr Shape kShape = Shape::Record;
  std::string stop_reason;
  // Desktop only (never written to phones): the steering texts the run
  // never read, handed back so the conversation can queue them again.
  std::vector<std::string> unread_steering;
  // The workspace files the run changed, whichever tool changed them (a
  // shell command's included); left out when the end is not a run's own
  // (a run that never started), and a phone then keeps its own count.
  std::optional<std::vector<std::string>> changed_files;
  bool operator==(const End&) const = default;
};

// Stop reasons that one side writes into `End` and another reads back (the
// phone notifications, the run performance records, the headless runner's
// exit status). Producers and parsers use these constants, never the text.
//
// A natural finish: the reply ended ("EndTurn"; a provider's own finish
// reason such as "length" or "tool_calls" passes through), or the last reply
// had neither text nor calls ("none").
inline constexpr std::string_view kStopEndTurn = "EndTurn";
inline constexpr std::string_view kStopNoReply = "none";
inline constexpr std::string_view kStopLength = "length";
inline constexpr std::string_view kStopToolCalls = "tool_calls";
// A delegate's finished report (never an `End` of the lead run).
inline constexpr std::string_view kStopReported = "stop";
// The operator (or the program) stopped the run.
inline constexpr std::string_view kStopCancelled = "cancelled";
// Failed requests: no answer, an HTTP error status ("http-" and the
// status), a request the provider could not build.
inline constexpr std::string_view kStopNetworkError = "network-error";
inline constexpr std::string_view kStopHttpPrefix = "http-";
inline constexpr std::string_view kStopClientError = "client-error";
inline constexpr std::string_view kStopInternalError = "internal-error";
// The turn cap was reached; a delegate ran out of report attempts.
inline constexpr std::string_view kStopMaxTurns = "max-turns-reached";
inline constexpr std::string_view kStopReportExhausted = "report-exhausted";
// These three end a run for now only: the conversation goes on in the
// background, with another agent, or waits idle.
inline constexpr std::string_view kStopParkedOnBackground = "parked-on-bg";
inline constexpr std::string_view kStopHandedOff = "handed-off";
inline constexpr std::string_view kStopIdle = "idle";
// A run that failed before it started, and any run that failed outright.
inline constexpr std::string_view kStopContextPrepFailed = "context-prep-failed";
inline constexpr std::string_view kStopNotSignedIn = "not-signed-in";
inline constexpr std::string_view kStopError = "error";

struct Error {
  static constexpr std::string_view kName = "Error";
  static constexpr Shape kShape = Shape::Text;
  std::string text;
  bool operator==(const Error&) const = default;
};

// ---- workspace and state kinds -------------------------------------------

struct Mission {
  static constexpr std::string_view kName = "Mission";
  static constexpr Shape kShape = Shape::Record;
  std::string id;  // empty when the conversation has no mission
  std::string title;
  std::string status;
  bool operator==(const Mission&) const = default;
};

struct Todos {
  static constexpr std::string_view kName = "Todos";
  static constexpr Shape kShape = Shape::List;
  std::vector<TodoItem> items;
  bool operator==(const Todos&) const = default;
};

struct CampaignCard {
  static constexpr std::string_view kName = "CampaignCard";
  static constexpr Shape kShape = Shape::Record;
  std::string id;
  std::string title;
  std::string goal;
  std::uint64_t mission_count = 0;
  std::string kind;                      // "create" or "ready_for_review"
  std::optional<std::string> status;     // left out when absent
  std::optional<std::string> placement;  // left out when absent
  std::optional<bool> promote_is_merge;  // left out when absent
  bool operator==(const CampaignCard&) const = default;
};

struct BoardEntry {
  static constexpr std::string_view kName = "BoardEntry";
  std::string id;
  std::string title;
  std::string status;
  std::vector<std::string> deps;
  std::optional<std::string> agent;           // null when absent
  std::optional<std::string> campaign;        // null when absent
  std::optional<std::string> campaign_title;  // null when absent
  bool operator==(const BoardEntry&) const = default;
};

struct Board {
  static constexpr std::string_view kName = "Board";
  static constexpr Shape kShape = Shape::List;
  std::vector<BoardEntry> items;
  bool operator==(const Board&) const = default;
};

struct Traffic {
  static constexpr std::string_view kName = "Traffic";
  static constexpr Shape kShape = Shape::Record;
  std::uint64_t writers = 0;
  std::uint64_t writer_limit = 0;
  std::uint64_t worktrees = 0;
  std::uint64_t worktree_limit = 0;
  std::uint64_t pending_merges = 0;
  std::uint64_t queued_prompts = 0;
  std::uint64_t pending_kickoffs = 0;
  std::uint64_t pending_dispatches = 0;
  std::uint64_t pending_asks = 0;
  std::uint64_t background_wakeups = 0;
  bool conductor_active = false;
  std::uint64_t inflight_missions = 0;
  std::uint64_t retrying_missions = 0;
  std::vector<std::string> deferrals;
  bool operator==(const Traffic&) const = default;
};

struct AttentionTarget {
  static constexpr std::string_view kName = "AttentionTarget";
  std::string kind;
  std::optional<std::string> id;  // null when absent
  bool operator==(const AttentionTarget&) const = default;
};

struct AttentionItem {
  static constexpr std::string_view kName = "AttentionItem";
  std::string id;
  std::string kind;
  std::string title;
  std::string source;
  std::string action;
  std::optional<AttentionTarget> target;  // null when absent
  bool operator==(const AttentionItem&) const = default;
};

struct Attention {
  static constexpr std::string_view kName = "Attention";
  static constexpr Shape kShape = Shape::List;
  std::vector<AttentionItem> items;
  bool operator==(const Attention&) const = default;
};

struct ProgressStats {
  static constexpr std::string_view kName = "ProgressStats";
  std::uint64_t changes_total = 0;
  std::uint64_t features = 0;
  std::uint64_t fixes = 0;
  std::uint64_t refactors = 0;
  std::uint64_t docs = 0;
  std::uint64_t missions_completed = 0;
  std::uint64_t level_ups = 0;
  std::uint64_t memories = 0;
  std::uint64_t skills = 0;
  std::uint32_t brain_level = 0;
  std::uint32_t top_skill_level = 0;
  float peak_reliability = 0;
  std::uint64_t day_streak = 0;
  std::uint64_t onboarding_done = 0;
  std::uint64_t active_days = 0;
  bool operator==(const ProgressStats&) const = default;
};

struct Achievement {
  static constexpr std::string_view kName = "Achievement";
  std::string id;
  std::string title;
  std::string desc;
  std::string icon_key;
  std::uint64_t value = 0;
  std::uint64_t tiers_reached = 0;
  std::uint64_t total_tiers = 0;
  std::string tier_label;
  std::optional<std::uint64_t> next_threshold;  // null when every tier is reached
  std::optional<std::string> earned_at;         // null when absent
  bool operator==(const Achievement&) const = default;
};

struct Progress {
  static constexpr std::string_view kName = "Progress";
  static constexpr Shape kShape = Shape::Record;
  ProgressStats stats;
  std::vector<Achievement> achievements;
  bool operator==(const Progress&) const = default;
};

struct MemoryStrength {
  static constexpr std::string_view kName = "MemoryStrength";
  static constexpr Shape kShape = Shape::Record;
  float strength = 0;
  bool operator==(const MemoryStrength&) const = default;
};

struct SourceControl {
  static constexpr std::string_view kName = "SourceControl";
  static constexpr Shape kShape = Shape::Record;
  bool is_repo = false;
  std::optional<std::string> branch;    // null when absent
  std::optional<std::string> upstream;  // null when absent
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::vector<std::string> staged;
  std::vector<std::string> unstaged;
  std::vector<std::string> untracked;
  std::vector<std::string> conflicted;
  std::optional<std::string> error;  // null when absent
  bool operator==(const SourceControl&) const = default;
};

struct FileIndex {
  static constexpr std::string_view kName = "FileIndex";
  static constexpr Shape kShape = Shape::Record;
  std::vector<std::string> paths;
  bool loading = false;
  bool operator==(const FileIndex&) const = default;
};

struct FileDiff {
  static constexpr std::string_view kName = "FileDiff";
  static constexpr Shape kShape = Shape::Record;
  std::string path;
  std::string kind;  // "diff", "binary", "clean", "file" or "error"
  std::string text;
  bool truncated = false;
  bool operator==(const FileDiff&) const = default;
};

struct ProjectEntry {
  static constexpr std::string_view kName = "ProjectEntry";
  std::string name;
  std::string root;
  bool active = false;
  std::optional<bool> running;  // null when unknown
  bool operator==(const ProjectEntry&) const = default;
};

struct Projects {
  static constexpr std::string_view kName = "Projects";
  static constexpr Shape kShape = Shape::List;
  std::vector<ProjectEntry> items;
  bool operator==(const Projects&) const = default;
};

struct SessionEntry {
  static constexpr std::string_view kName = "SessionEntry";
  std::uint64_t seq = 0;
  std::string label;
  bool running = false;
  bool needs_you = false;
  bool active = false;
  bool console = false;
  bool operator==(const SessionEntry&) const = default;
};

struct Sessions {
  static constexpr std::string_view kName = "Sessions";
  static constexpr Shape kShape = Shape::List;
  std::vector<SessionEntry> items;
  bool operator==(const Sessions&) const = default;
};

struct Queue {
  static constexpr std::string_view kName = "Queue";
  static constexpr Shape kShape = Shape::Record;
  bool paused = false;
  std::vector<QueueItem> running;
  std::vector<QueueItem> drafts;
  bool operator==(const Queue&) const = default;
};

struct Draft {
  static constexpr std::string_view kName = "Draft";
  static constexpr Shape kShape = Shape::Record;
  std::uint64_t id = 0;
  std::string text;
  std::vector<std::string> images;
  bool truncated = false;
  bool operator==(const Draft&) const = default;
};

struct ModelEntry {
  static constexpr std::string_view kName = "ModelEntry";
  std::string key;
  std::string group;
  std::string model;
  bool current = false;
  bool operator==(const ModelEntry&) const = default;
};

struct Models {
  static constexpr std::string_view kName = "Models";
  static constexpr Shape kShape = Shape::List;
  std::vector<ModelEntry> items;
  bool operator==(const Models&) const = default;
};

struct ModelSelected {
  static constexpr std::string_view kName = "ModelSelected";
  static constexpr Shape kShape = Shape::Text;
  std::string text;
  bool operator==(const ModelSelected&) const = default;
};

struct Mode {
  static constexpr std::string_view kName = "Mode";
  static constexpr Shape kShape = Shape::Text;
  std::string text;  // "Plan", "Accept edits" or "Full access"
  bool operator==(const Mode&) const = default;
};

struct ReasoningEffort {
  static constexpr std::string_view kName = "ReasoningEffort";
  static constexpr Shape kShape = Shape::Record;
  std::string effort;
  std::string label;
  bool supported = false;
  std::vector<std::string> options;
  bool operator==(const ReasoningEffort&) const = default;
};

struct ProviderAuthStatus {
  static constexpr std::string_view kName = "ProviderAuthStatus";
  static constexpr Shape kShape = Shape::Record;
  std::string provider;
  bool connected = false;
  // The stored sign-in's access token has expired: it exists but needs
  // signing in again (what a paired phone offers to do).
  bool expired = false;
  bool operator==(const ProviderAuthStatus&) const = default;
};

struct DeviceAuthorization {
  static constexpr std::string_view kName = "DeviceAuthorization";
  static constexpr Shape kShape = Shape::Record;
  std::string provider;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;  // left out when absent
  std::string user_code;
  std::uint64_t expires_in = 0;
  bool operator==(const DeviceAuthorization&) const = default;
};

struct DeviceAuthorizationComplete {
  static constexpr std::string_view kName = "DeviceAuthorizationComplete";
  static constexpr Shape kShape = Shape::Record;
  std::string provider;
  bool ok = false;
  std::string message;
  bool operator==(const DeviceAuthorizationComplete&) const = default;
};

struct McpServerEntry {
  static constexpr std::string_view kName = "McpServerEntry";
  std::string name;
  bool enabled = false;
  std::string transport;
  std::string detail;
  std::vector<std::string> secret_refs;
  std::vector<std::string> missing;
  std::uint64_t tools = 0;
  bool operator==(const McpServerEntry&) const = default;
};

struct McpSecretEntry {
  static constexpr std::string_view kName = "McpSecretEntry";
  std::string name;
  bool set = false;
  bool operator==(const McpSecretEntry&) const = default;
};

struct McpHub {
  static constexpr std::string_view kName = "McpHub";
  static constexpr Shape kShape = Shape::Record;
  std::vector<McpServerEntry> servers;
  std::vector<McpSecretEntry> secrets;
  std::optional<std::string> error;  // null when absent
  bool operator==(const McpHub&) const = default;
};

struct BgJobEntry {
  static constexpr std::string_view kName = "BgJobEntry";
  std::uint64_t id = 0;
  std::string command;
  std::uint64_t elapsed_secs = 0;
  std::uint64_t started_unix_ms = 0;
  bool running = false;
  std::optional<std::int32_t> exit;      // left out when absent
  std::optional<std::string> readiness;  // left out when absent
  bool awaits_active_session = false;    // written only when true
  bool operator==(const BgJobEntry&) const = default;
};

struct BgJobs {
  static constexpr std::string_view kName = "BgJobs";
  static constexpr Shape kShape = Shape::List;
  std::vector<BgJobEntry> items;
  bool operator==(const BgJobs&) const = default;
};

struct Roster {
  static constexpr std::string_view kName = "Roster";
  static constexpr Shape kShape = Shape::List;
  std::vector<RosterEntry> items;
  bool operator==(const Roster&) const = default;
};

struct SlashEntry {
  static constexpr std::string_view kName = "SlashEntry";
  std::string trigger;
  std::string kind;  // "command" or "skill"
  std::string desc;
  bool operator==(const SlashEntry&) const = default;
};

struct SlashCatalog {
  static constexpr std::string_view kName = "SlashCatalog";
  static constexpr Shape kShape = Shape::List;
  std::vector<SlashEntry> items;
  bool operator==(const SlashCatalog&) const = default;
};

}  // namespace remote_event

// The kinds in their declaration order.
struct RemoteEvent {
  using Value = std::variant<
      remote_event::RunStart, remote_event::Text, remote_event::Reasoning, remote_event::ToolStart,
      remote_event::ToolDone, remote_event::SubProgress, remote_event::AskUser, remote_event::AskResolved,
      remote_event::Notice, remote_event::Image, remote_event::OpenWorkspace, remote_event::Dispatch,
      remote_event::AppControl, remote_event::WorkingNotes, remote_event::DispatchCard,
      remote_event::CampaignCard, remote_event::Hook, remote_event::ModelSelected, remote_event::Mode,
      remote_event::Models, remote_event::Roster, remote_event::SlashCatalog, remote_event::FileIndex,
      remote_event::ReasoningEffort, remote_event::DeviceAuthorization,
      remote_event::DeviceAuthorizationComplete, remote_event::ProviderAuthStatus, remote_event::Board,
      remote_event::Traffic, remote_event::BgJobs, remote_event::Projects, remote_event::Sessions,
      remote_event::Queue, remote_event::SourceControl, remote_event::FileDiff, remote_event::Progress,
      remote_event::Draft, remote_event::McpHub, remote_event::Attention, remote_event::Usage,
      remote_event::ContextBreakdown, remote_event::MemoryStrength, remote_event::History,
      remote_event::RemoteHistory, remote_event::Mission, remote_event::Todos, remote_event::Recalled,
      remote_event::Handoff, remote_event::Progression, remote_event::End, remote_event::Error>;
  Value value;

  RemoteEvent() = default;
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, RemoteEvent> && std::is_constructible_v<Value, T&&>)
      RemoteEvent(T&& v)
      : value(std::forward<T>(v)) {}

  // The kind's wire name ("ToolStart").
  std::string_view kind_name() const {
    return std::visit([](const auto& v) { return std::remove_cvref_t<decltype(v)>::kName; }, value);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const RemoteEvent&) const = default;
};

inline constexpr std::size_t kRemoteEventKindCount = std::variant_size_v<RemoteEvent::Value>;

// The 50 kind names in declaration order.
std::span<const std::string_view> remote_event_kind_names();

}  // namespace mossvane

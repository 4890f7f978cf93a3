/*
 * Turns a RemoteEvent into the compact JSON sent on the phone socket and reads it back. Writing
 * and reading share one wire_fields walk per record, so names and order cannot drift apart between
 * the two directions. Overloads of to_wire and read_value carry that walk into nested records and
 * enumerations, while tagged unions are matched by index in name tables built from the variants
 * themselves. An event's Shape decides whether its data is a bare string, a list or an object.
 * Nothing here keeps mutable state, and errors travel back as values.
 */
#include "remote/remote_event_json.hpp"

#include <array>
#include <utility>

#include "base/enum_names.hpp"
#include "base/utf8.hpp"
#include "remote/wire.hpp"

namespace mossvane {

using remote_wire::Is;

// ---- members of the records in wire order ---------------------------------
// Each function names a record's members once; the writer and the reader
// both walk it.

template <Is<ApiToolCall> E, class V>
static void wire_fields(E& e, V& v) {
  // The walk is a template over E because to_wire holds a const record and read_value a mutable
  // one. The order of these calls is the order of the members in the JSON text.
  v.field("id", e.id);
  v.field("name", e.name);
  // These are JSON text kept as a string, so writing escapes them: {"path":"a"} goes out as
  // "{\"path\":\"a\"}" and is not parsed here.
  v.field("arguments", e.arguments);
  // An empty optional leaves the member out altogether, whereas field writes null for one.
  // Swapping the two calls changes the text a phone receives.
  v.omit_if_absent("caller", e.caller);
}

template <Is<GuideStep> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("title", e.title);
  v.field("body", e.body);
  v.field("target", e.target);
  v.field("advance", e.advance);
  v.field("open_panel", e.open_panel);
}

namespace api_message {
template <Is<Assistant> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("content", e.content);
  v.field("tool_calls", e.tool_calls);
}
template <Is<Tool> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("tool_call_id", e.tool_call_id);
  v.field("content", e.content);
}
}  // namespace api_message

namespace app_action {
template <Is<OpenProject> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("path", e.path);
  v.field("prompt", e.prompt);
  v.field("agent", e.agent);
  v.field("focus", e.focus);
}
template <Is<SetSetting> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("key", e.key);
  v.field("value", e.value);
}
template <Is<ShowCoachMark> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("title", e.title);
  v.field("body", e.body);
  v.field("target", e.target);
  v.field("advance", e.advance);
  v.field("open_panel", e.open_panel);
}
template <Is<StartGuide> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("title", e.title);
  v.field("steps", e.steps);
}
template <Is<StartTour> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}
}  // namespace app_action

namespace remote_event {

namespace history_item {
template <Is<Action> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("name", e.name);
  v.field("summary", e.summary);
  v.field("result", e.result);
  v.field("ok", e.ok);
}
}  // namespace history_item

// This record uses camelCase wire names, and agent_class travels as class, a word C++ reserves.
// The strings are the contract with the phone; the C++ names can change freely.
template <Is<RosterEntry> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("displayName", e.display_name);
  v.field("class", e.agent_class);
  v.field("color", e.color);
  v.field("level", e.level);
  v.field("bar", e.bar);
  v.field("avatarUrl", e.avatar_url);
  v.field("idleAvatarUrl", e.idle_avatar_url);
  v.field("executeAvatarUrl", e.execute_avatar_url);
  v.field("errorAvatarUrl", e.error_avatar_url);
}

// images is a plain number in this record, for example 3, while the Draft record further down
// carries a list of data URLs under the same name.
template <Is<QueueItem> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("text", e.text);
  v.field("images", e.images);
}

template <Is<TodoItem> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("text", e.text);
  v.field("status", e.status);
}

template <Is<RunStart> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("prompt", e.prompt);
  v.field("agent", e.agent);
  // Left out when false, so the data of a run with established false ends right after the agent
  // object. A reader that finds no such member leaves the flag false.
  v.only_if_true("established", e.established);
}

template <Is<ToolStart> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("name", e.name);
  v.field("summary", e.summary);
}

template <Is<ToolDone> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("ok", e.ok);
  v.field("result", e.result);
}

template <Is<SubProgress> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("label", e.label);
}

template <Is<AskUser> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("question", e.question);
  v.field("options", e.options);
  v.field("multi", e.multi);
  v.field("recommended", e.recommended);
}

template <Is<AskResolved> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<Image> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("data_url", e.data_url);
  v.field("caption", e.caption);
}

template <Is<OpenWorkspace> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("path", e.path);
}

template <Is<Dispatch> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("specialist", e.specialist);
  v.field("task", e.task);
}

// The action is a tagged union, so the nesting is two deep:
// {"action":{"OpenPanel":"source-control"}}, or {"action":"Quit"} for one without content.
template <Is<AppControl> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("action", e.action);
}

template <Is<DispatchCard> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("specialist", e.specialist);
  v.field("title", e.title);
  v.field("accent", e.accent);
  v.field("queued", e.queued);
  v.field("running", e.running);
  v.field("activity", e.activity);
  v.field("synthesis", e.synthesis);
  v.field("files", e.files);
  v.field("insertions", e.insertions);
  v.field("deletions", e.deletions);
  v.field("commits", e.commits);
  v.field("needs_you", e.needs_you);
}

template <Is<Hook> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("event", e.event);
  v.field("status", e.status);
  v.field("detail", e.detail);
}

// reasoning_tokens is optional and becomes null when unset, which stays distinct from a counted 0.
// The two cache counts are plain numbers and write 0.
template <Is<Usage> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("prompt_tokens", e.prompt_tokens);
  v.field("completion_tokens", e.completion_tokens);
  v.field("total_tokens", e.total_tokens);
  v.field("reasoning_tokens", e.reasoning_tokens);
  v.field("cache_read_tokens", e.cache_read_tokens);
  v.field("cache_creation_tokens", e.cache_creation_tokens);
}

template <Is<ContextSection> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("label", e.label);
  v.field("tokens", e.tokens);
  v.field("detail", e.detail);
}

template <Is<ContextBreakdown> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("sections", e.sections);
  v.field("total_tokens", e.total_tokens);
}

template <Is<RemoteHistory> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("root", e.root);
  v.field("items", e.items);
}

// origin travels as the scope's name and each alias as a two-element array, so one alias reads
// ["project","tabs"] rather than an object.
template <Is<RecalledItem> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("kind", e.kind);
  v.field("origin", e.origin);
  v.field("text", e.text);
  v.field("flags", e.flags);
  v.field("via", e.via);
  v.field("aliases", e.aliases);
}

template <Is<Handoff> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("agent_id", e.agent_id);
  v.field("agent_name", e.agent_name);
}

template <Is<LearnedItem> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("kind", e.kind);
  v.field("summary", e.summary);
}

// The struct also has agent_id, created_at and credit, which this list leaves out. Naming them
// here would send desktop data to phones; a reader never sets them.
template <Is<Progression> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("agent", e.agent);
  v.field("level", e.level);
  v.field("leveled_up", e.leveled_up);
  // bar and bar_before are floats. A NaN or infinite value is written as null, since JSON has no
  // number for either.
  v.field("bar", e.bar);
  v.field("bar_before", e.bar_before);
  v.field("runs", e.runs);
  v.field("mission", e.mission);
  v.field("learned", e.learned);
}

// End has one more member, between these two, that is not sent. changed_files is left out when
// unset, so a plain end is just {"stop_reason":"handed-off"}.
template <Is<End> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("stop_reason", e.stop_reason);
  v.omit_if_absent("changed_files", e.changed_files);
}

template <Is<Mission> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("title", e.title);
  v.field("status", e.status);
}

template <Is<CampaignCard> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("title", e.title);
  v.field("goal", e.goal);
  v.field("mission_count", e.mission_count);
  v.field("kind", e.kind);
  v.omit_if_absent("status", e.status);
  v.omit_if_absent("placement", e.placement);
  v.omit_if_absent("promote_is_merge", e.promote_is_merge);
}

template <Is<BoardEntry> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("title", e.title);
  v.field("status", e.status);
  v.field("deps", e.deps);
  v.field("agent", e.agent);
  v.field("campaign", e.campaign);
  v.field("campaign_title", e.campaign_title);
}

template <Is<Traffic> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("writers", e.writers);
  v.field("writer_limit", e.writer_limit);
  v.field("worktrees", e.worktrees);
  v.field("worktree_limit", e.worktree_limit);
  v.field("pending_merges", e.pending_merges);
  v.field("queued_prompts", e.queued_prompts);
  v.field("pending_kickoffs", e.pending_kickoffs);
  v.field("pending_dispatches", e.pending_dispatches);
  v.field("pending_asks", e.pending_asks);
  v.field("background_wakeups", e.background_wakeups);
  v.field("conductor_active", e.conductor_active);
  v.field("inflight_missions", e.inflight_missions);
  v.field("retrying_missions", e.retrying_missions);
  v.field("deferrals", e.deferrals);
}

template <Is<AttentionTarget> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("kind", e.kind);
  v.field("id", e.id);
}

// target has two levels of absence: null when the item has none, or an object whose own id is
// null, as in {"kind":"board","id":null}.
template <Is<AttentionItem> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("kind", e.kind);
  v.field("title", e.title);
  v.field("source", e.source);
  v.field("action", e.action);
  v.field("target", e.target);
}

template <Is<ProgressStats> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("changesTotal", e.changes_total);
  v.field("features", e.features);
  v.field("fixes", e.fixes);
  v.field("refactors", e.refactors);
  v.field("docs", e.docs);
  v.field("missionsCompleted", e.missions_completed);
  v.field("levelUps", e.level_ups);
  v.field("memories", e.memories);
  v.field("skills", e.skills);
  v.field("brainLevel", e.brain_level);
  v.field("topSkillLevel", e.top_skill_level);
  // A float in its shortest decimal, so 0.9f is written as 0.9 and not as the widened
  // 0.8999999761581421.
  v.field("peakReliability", e.peak_reliability);
  v.field("dayStreak", e.day_streak);
  v.field("onboardingDone", e.onboarding_done);
  v.field("activeDays", e.active_days);
}

template <Is<Achievement> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("title", e.title);
  v.field("desc", e.desc);
  v.field("iconKey", e.icon_key);
  v.field("value", e.value);
  v.field("tiersReached", e.tiers_reached);
  v.field("totalTiers", e.total_tiers);
  v.field("tierLabel", e.tier_label);
  v.field("nextThreshold", e.next_threshold);
  v.field("earnedAt", e.earned_at);
}

template <Is<Progress> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("stats", e.stats);
  v.field("achievements", e.achievements);
}

template <Is<MemoryStrength> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("strength", e.strength);
}

template <Is<SourceControl> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("is_repo", e.is_repo);
  v.field("branch", e.branch);
  v.field("upstream", e.upstream);
  v.field("ahead", e.ahead);
  v.field("behind", e.behind);
  v.field("staged", e.staged);
  v.field("unstaged", e.unstaged);
  v.field("untracked", e.untracked);
  v.field("conflicted", e.conflicted);
  v.field("error", e.error);
}

template <Is<FileIndex> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("paths", e.paths);
  v.field("loading", e.loading);
}

template <Is<FileDiff> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("path", e.path);
  v.field("kind", e.kind);
  v.field("text", e.text);
  v.field("truncated", e.truncated);
}

// running has three states on the wire: true, false, and null when the optional is unset. Writing
// false for null would lose the difference.
template <Is<ProjectEntry> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("name", e.name);
  v.field("root", e.root);
  v.field("active", e.active);
  v.field("running", e.running);
}

template <Is<SessionEntry> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("seq", e.seq);
  v.field("label", e.label);
  v.field("running", e.running);
  v.field("needs_you", e.needs_you);
  v.field("active", e.active);
  v.field("console", e.console);
}

// Both running and drafts hold QueueItem records; running is a list here and not a flag as in
// ProjectEntry and SessionEntry above.
template <Is<Queue> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("paused", e.paused);
  v.field("running", e.running);
  v.field("drafts", e.drafts);
}

template <Is<Draft> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("text", e.text);
  v.field("images", e.images);
  v.field("truncated", e.truncated);
}

template <Is<ModelEntry> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("key", e.key);
  v.field("group", e.group);
  v.field("model", e.model);
  v.field("current", e.current);
}

template <Is<ReasoningEffort> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("effort", e.effort);
  v.field("label", e.label);
  v.field("supported", e.supported);
  v.field("options", e.options);
}

template <Is<ProviderAuthStatus> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("provider", e.provider);
  v.field("connected", e.connected);
  v.field("expired", e.expired);
}

template <Is<DeviceAuthorization> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("provider", e.provider);
  v.field("verification_uri", e.verification_uri);
  v.omit_if_absent("verification_uri_complete", e.verification_uri_complete);
  v.field("user_code", e.user_code);
  v.field("expires_in", e.expires_in);
}

template <Is<DeviceAuthorizationComplete> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("provider", e.provider);
  v.field("ok", e.ok);
  v.field("message", e.message);
}

template <Is<McpServerEntry> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("name", e.name);
  v.field("enabled", e.enabled);
  v.field("transport", e.transport);
  v.field("detail", e.detail);
  v.field("secret_refs", e.secret_refs);
  v.field("missing", e.missing);
  v.field("tools", e.tools);
}

// Only the name of a secret and whether it is set go to the phone. A member for the value must not
// be added here.
template <Is<McpSecretEntry> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("name", e.name);
  v.field("set", e.set);
}

template <Is<McpHub> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("servers", e.servers);
  v.field("secrets", e.secrets);
  v.field("error", e.error);
}

template <Is<BgJobEntry> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("command", e.command);
  v.field("elapsed_secs", e.elapsed_secs);
  v.field("started_unix_ms", e.started_unix_ms);
  v.field("running", e.running);
  v.omit_if_absent("exit", e.exit);
  v.omit_if_absent("readiness", e.readiness);
  v.only_if_true("awaits_active_session", e.awaits_active_session);
}

template <Is<SlashEntry> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("trigger", e.trigger);
  v.field("kind", e.kind);
  v.field("desc", e.desc);
}

// ---- enumerations --------------------------------------------------------

namespace {
// Position is meaning: entry i is the name of the MemoryScope with value i, for writing and for
// reading. A new scope needs its name at the same place, and the array size raised.
constexpr std::array<std::string_view, 3> kScopeNames = {"project", "global", "team"};
constexpr std::array<std::string_view, 3> kTodoStatusNames = {"pending", "in-progress", "done"};

// Reads a name and turns its position in names into the enumerator. An unknown name fails with a
// message that lists the accepted ones and gives the place in the text; out is then left
// untouched.
template <class E, std::size_t N>
Status read_enum(const record::Node& node, const std::array<std::string_view, N>& names,
                 std::string_view expected, E& out) {
  auto k = record::read_variant_name(node, names, expected);
  if (!k) return std::move(k).error();
  out = static_cast<E>(*k);
  return ok();
}

}  // namespace

// scope must be one of the named enumerators, since its value indexes the table directly. The view
// points at static text and stays valid.
std::string_view to_string(MemoryScope scope) { return kScopeNames[static_cast<std::size_t>(scope)]; }

std::optional<MemoryScope> parse_memory_scope(std::string_view text) {
  return enum_named<MemoryScope>(kScopeNames, text);
}

std::string_view to_string(TodoStatus status) { return kTodoStatusNames[static_cast<std::size_t>(status)]; }

std::optional<TodoStatus> parse_todo_status(std::string_view text) {
  return enum_named<TodoStatus>(kTodoStatusNames, text);
}

// ---- writers and readers found by argument-dependent lookup --------------

static Json to_wire(MemoryScope scope) { return std::string(to_string(scope)); }
static Json to_wire(TodoStatus status) { return std::string(to_string(status)); }
// An alias becomes a pair by position, scope first: ["global","indent"]. The reader below expects
// exactly this order and length.
static Json to_wire(const ScopedAlias& alias) { return Json::array({to_wire(alias.scope), alias.alias}); }
// Declared ahead because the definition needs tagged, which comes later. History items have no
// wire_fields, so the record template below does not take them.
static Json to_wire(const RemoteHistoryItem& item);

// Takes the types of this namespace that have a wire_fields function. A new nested record
// therefore needs only that function and, for reading, a kName.
template <remote_wire::HasWireFields T>
static Json to_wire(const T& record) {
  return remote_wire::record_json(record);
}

static Status read_value(const record::Node& node, MemoryScope& out) {
  return read_enum(node, kScopeNames, "enum MemoryScope", out);
}

static Status read_value(const record::Node& node, TodoStatus& out) {
  return read_enum(node, kTodoStatusNames, "enum TodoStatus", out);
}

// Reads the pair written above. An array of another length is refused before an element is read,
// so ["team"] gives "invalid length 1, expected a tuple of size 2".
static Status read_value(const record::Node& node, ScopedAlias& out) {
  auto items = record::read_fixed_array(node, 2, "a tuple of size 2");
  if (!items) return std::move(items).error();
  if (auto status = read_value((*items)[0], out.scope); !status) return status;
  return record::read_value((*items)[1], out.alias);
}

static Status read_value(const record::Node& node, RemoteHistoryItem& out);

template <remote_wire::HasWireFields T>
static Status read_value(const record::Node& node, T& out) {
  return remote_wire::read_record(node, out, "struct " + std::string(T::kName));
}

}  // namespace remote_event

// These overloads sit in mossvane and not in remote_event because argument-dependent lookup
// searches the namespace of the argument's type.
static Json to_wire(const ApiToolCall& call) { return remote_wire::record_json(call); }
static Json to_wire(const GuideStep& step) { return remote_wire::record_json(step); }
static Json to_wire(const ApiMessage& message) { return api_message_json(message); }
static Json to_wire(const AppAction& action) { return app_action_json(action); }

static Status read_value(const record::Node& node, ApiToolCall& out) {
  return remote_wire::read_record(node, out, "struct ApiToolCall");
}
static Status read_value(const record::Node& node, GuideStep& out) {
  return remote_wire::read_record(node, out, "struct GuideStep");
}
// Bridges two conventions: read_api_message returns a Result, while the read_value overloads
// return a Status and fill an out parameter. out is assigned only on success.
static Status read_value(const record::Node& node, ApiMessage& out) {
  auto message = read_api_message(node);
  if (!message) return std::move(message).error();
  out = std::move(message).value();
  return ok();
}
static Status read_value(const record::Node& node, AppAction& out) {
  auto action = read_app_action(node);
  if (!action) return std::move(action).error();
  out = std::move(action).value();
  return ok();
}

// ---- externally tagged enumerations --------------------------------------

namespace {

// Builds the table of kName strings in the order of the variant's alternatives, at compile time.
// Index k in a table is therefore the same as the variant's index(), which the readers rely on
// when they dispatch.
template <class Variant>
constexpr auto variant_names() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::variant_alternative_t<I, Variant>::kName...};
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// The switch in read_api_message hard-codes these positions: System 0, User 1, Assistant 2, Tool 3
// and Opaque last. Reordering the alternatives means changing the switch too.
constexpr auto kApiMessageNames = variant_names<ApiMessage::Value>();
constexpr auto kAppActionNames = variant_names<AppAction::Value>();
constexpr auto kHistoryItemNames = variant_names<remote_event::RemoteHistoryItem::Value>();
constexpr auto kRemoteEventNames = variant_names<RemoteEvent::Value>();

// {"Name": content}
Json tagged(std::string_view name, Json content) {
  Json out = Json::object();
  out[std::string(name)] = std::move(content);
  return out;
}

std::string qualified(std::string_view type, std::string_view variant) {
  return std::string(type) + "::" + std::string(variant);
}

}  // namespace

// Picks the content by alternative: the bare text for System and User, the stored JSON for Opaque,
// and a record for Assistant and Tool. The result has one key, as in {"User":"hi"}.
Json api_message_json(const ApiMessage& message) {
  using namespace api_message;
  return std::visit(
      [](const auto& m) -> Json {
        using M = std::remove_cvref_t<decltype(m)>;
        if constexpr (std::is_same_v<M, System> || std::is_same_v<M, User>) {
          return tagged(M::kName, m.text);
        } else if constexpr (std::is_same_v<M, Opaque>) {
          return tagged(M::kName, m.item);
        } else {
          return tagged(M::kName, remote_wire::record_json(m));
        }
      },
      message.value);
}

// Reads an object with a single key and uses the key's index in kApiMessageNames to choose the
// case. Two keys, as in {"System":"a","User":"b"}, fail with "invalid length 2".
Result<ApiMessage> read_api_message(const record::Node& node) {
  using namespace api_message;
  ApiMessage out;
  record::TaggedEnum shape{"ApiMessage", kApiMessageNames, {}};
  auto status =
      record::read_externally_tagged(node, shape, [&](std::size_t k, const record::Node* content) -> Status {
        const record::Node& c = *content;  // no variant is a unit variant
        switch (k) {
          case 0: {
            System m;
            if (auto s = record::read_value(c, m.text); !s) return s;
            out = std::move(m);
            return ok();
          }
          case 1: {
            User m;
            if (auto s = record::read_value(c, m.text); !s) return s;
            out = std::move(m);
            return ok();
          }
          case 2: {
            Assistant m;
            if (auto s = remote_wire::read_record(c, m, "struct variant ApiMessage::Assistant"); !s) return s;
            out = std::move(m);
            return ok();
          }
          case 3: {
            Tool m;
            if (auto s = remote_wire::read_record(c, m, "struct variant ApiMessage::Tool"); !s) return s;
            out = std::move(m);
            return ok();
          }
          // Index 4, Opaque. The content is kept as JSON without a look at its shape, so members
          // unknown to this code survive the trip.
          default:
            out = Opaque{record::to_json(c)};
            return ok();
        }
      });
  if (!status) return std::move(status).error();
  return out;
}

Json app_action_json(const AppAction& action) {
  using namespace app_action;
  return std::visit(
      [](const auto& a) -> Json {
        using A = std::remove_cvref_t<decltype(a)>;
        // The two actions without content are written as a bare string, "Quit", and not as an
        // object. The reader and its unit-variant test name the same two, so another such action
        // has to be added in all three places.
        if constexpr (std::is_same_v<A, DismissGuide> || std::is_same_v<A, Quit>) {
          return std::string(A::kName);
        } else if constexpr (std::is_same_v<A, OpenPanel>) {
          return tagged(A::kName, a.panel);
        } else {
          return tagged(A::kName, remote_wire::record_json(a));
        }
      },
      action.value);
}

namespace {

template <class Variant, std::size_t I>
Status read_app_action_variant(const record::Node* content, AppAction& out) {
  using A = std::variant_alternative_t<I, Variant>;
  A a;
  if constexpr (std::is_same_v<A, app_action::DismissGuide> || std::is_same_v<A, app_action::Quit>) {
    (void)content;
  } else if constexpr (std::is_same_v<A, app_action::OpenPanel>) {
    // content is not null here: a bare "OpenPanel" is refused beforehand with "unit variant,
    // expected content of AppAction::OpenPanel".
    if (auto s = record::read_value(*content, a.panel); !s) return s;
  } else {
    if (auto s = remote_wire::read_record(*content, a, "struct variant " + qualified("AppAction", A::kName));
        !s) {
      return s;
    }
  }
  out = std::move(a);
  return ok();
}

}  // namespace

Result<AppAction> read_app_action(const record::Node& node) {
  using Value = AppAction::Value;
  using Reader = Status (*)(const record::Node*, AppAction&);
  // A table of function pointers, one per alternative, built in variant order. Since
  // kAppActionNames has the same order, the index found for a name picks the matching reader, and
  // a new record action needs no new case here.
  static constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(I)>{&read_app_action_variant<Value, I>...};
  }
  (std::make_index_sequence<std::variant_size_v<Value>>{});
  AppAction out;
  // The third member tells which indices are unit variants and may come as a bare string. An empty
  // one, as in read_api_message, means that there are none.
  record::TaggedEnum shape{"AppAction", kAppActionNames, [](std::size_t k) {
                             return kAppActionNames[k] == app_action::DismissGuide::kName ||
                                    kAppActionNames[k] == app_action::Quit::kName;
                           }};
  auto status = record::read_externally_tagged(
      node, shape, [&](std::size_t k, const record::Node* content) { return kReaders[k](content, out); });
  if (!status) return std::move(status).error();
  return out;
}

namespace remote_event {

static Json to_wire(const RemoteHistoryItem& item) {
  return std::visit(
      [](const auto& i) -> Json {
        using I = std::remove_cvref_t<decltype(i)>;
        if constexpr (std::is_same_v<I, history_item::Action>) {
          return tagged(I::kName, remote_wire::record_json(i));
        } else {
          return tagged(I::kName, i.text);
        }
      },
      item.value);
}

static Status read_value(const record::Node& node, RemoteHistoryItem& out) {
  record::TaggedEnum shape{"RemoteHistoryItem", kHistoryItemNames, {}};
  return record::read_externally_tagged(
      node, shape, [&](std::size_t k, const record::Node* content) -> Status {
        const record::Node& c = *content;
        std::string text;
        // The case numbers follow RemoteHistoryItem::Value: User 0, Assistant 1, Notice 2, then
        // Action. They must change along with the variant.
        switch (k) {
          case 0:
            if (auto s = record::read_value(c, text); !s) return s;
            out = history_item::User{std::move(text)};
            return ok();
          case 1:
            if (auto s = record::read_value(c, text); !s) return s;
            out = history_item::Assistant{std::move(text)};
            return ok();
          case 2:
            if (auto s = record::read_value(c, text); !s) return s;
            out = history_item::Notice{std::move(text)};
            return ok();
          default: {
            history_item::Action action;
            if (auto s = remote_wire::read_record(c, action, "struct variant RemoteHistoryItem::Action"); !s)
              return s;
            out = std::move(action);
            return ok();
          }
        }
      });
}

}  // namespace remote_event

// ---- RemoteEvent ---------------------------------------------------------

std::span<const std::string_view> remote_event_kind_names() { return kRemoteEventNames; }

namespace {

template <class K>
Json payload_json(const K& kind) {
  using remote_event::Shape;
  // The shape is a compile-time constant of the kind, so only the branch that fits is compiled. A
  // list kind need not have a text, nor a text kind items, which an ordinary if would demand.
  if constexpr (K::kShape == Shape::Text) {
    return kind.text;
  } else if constexpr (K::kShape == Shape::List) {
    using remote_wire::to_wire;
    return to_wire(kind.items);
  } else {
    return remote_wire::record_json(kind);
  }
}

// The reading twin of payload_json: both branch on kShape in the same way and have to stay in
// step, or an event would be written in a form that cannot be read back.
template <std::size_t I>
Status read_event_variant(const record::Node* content, RemoteEvent& out) {
  using K = std::variant_alternative_t<I, RemoteEvent::Value>;
  using remote_event::Shape;
  K kind;
  if constexpr (K::kShape == Shape::Text) {
    if (auto s = record::read_value(*content, kind.text); !s) return s;
  } else if constexpr (K::kShape == Shape::List) {
    if (auto s = record::read_value(*content, kind.items); !s) return s;
  } else {
    if (auto s =
            remote_wire::read_record(*content, kind, "struct variant " + qualified("RemoteEvent", K::kName));
        !s) {
      return s;
    }
  }
  out = std::move(kind);
  return ok();
}

}  // namespace

Result<Json> remote_event_json(const RemoteEvent& event) {
  // Only this kind is checked. In other events invalid UTF-8 is replaced when the text is dumped,
  // but a path with replaced bytes would name a different place.
  if (const auto* open = event.get_if<remote_event::OpenWorkspace>()) {
    if (!utf8_is_valid(open->path)) return fail_text(std::string(kInvalidPathUtf8));
  }
  // type is set before data because members keep the order of insertion, and the text has to begin
  // with the type.
  Json out = Json::object();
  out["type"] = std::string(event.kind_name());
  out["data"] = std::visit([](const auto& kind) { return payload_json(kind); }, event.value);
  return out;
}

// Builds the whole JSON before touching out, so a failure leaves the earlier contents as they
// were. On success the text is appended, not assigned, so a caller that wants a single event
// passes an empty string.
Status serialize_remote_event(const RemoteEvent& event, std::string& out) {
  auto json = remote_event_json(event);
  if (!json) return std::move(json).error();
  out += dump_json(*json);
  return ok();
}

// Looks the type name up in kRemoteEventNames and calls the reader with the same index on data.
// out starts as a default event and is returned only if the reader succeeded.
Result<RemoteEvent> read_remote_event(const record::Node& node) {
  using Reader = Status (*)(const record::Node*, RemoteEvent&);
  static constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(I)>{&read_event_variant<I>...};
  }
  (std::make_index_sequence<kRemoteEventKindCount>{});
  RemoteEvent out;
  record::TaggedEnum shape{"RemoteEvent", kRemoteEventNames, {}};
  auto status = record::read_adjacently_tagged(
      node, shape, [&](std::size_t k, const record::Node* content) { return kReaders[k](content, out); });
  if (!status) return std::move(status).error();
  return out;
}

// Errors in the text itself come back from parse; errors in the content come from
// read_remote_event. Both reach the caller in the same Result.
Result<RemoteEvent> parse_remote_event(std::string_view text) {
  auto node = record::parse(text);
  if (!node) return std::move(node).error();
  return read_remote_event(*node);
}

// These three give the bare record without the type and data wrapper, so a value embedded
// elsewhere has the same members as inside an event.
Json roster_entry_json(const remote_event::RosterEntry& entry) { return remote_wire::record_json(entry); }
Json queue_item_json(const remote_event::QueueItem& item) { return remote_wire::record_json(item); }
Json todo_item_json(const remote_event::TodoItem& item) { return remote_wire::record_json(item); }

}  // namespace mossvane

// The agent panel's state: every open conversation of the workspace as a
// `LiveSession` (the foreground one in `session`, the others in
// `background_sessions`, those of other open workspaces in
// `parked_projects`), the provider choice and model lists, the connection
// snapshot the pickers read, the result queues that background jobs report
// through, run traffic, requests to the application and the panel's copies
// of settings.
//
// Every operation works on `session`; to act on another conversation the
// controller swaps it into the slot and back (`with_swapped_background`,
// `with_swapped_parked`), so operations take the panel, never a
// conversation.
//
// Threads: the interface thread only. Runs, refresh tasks and jobs never
// touch the panel; they report through the `Channel`s held here, which the
// per-frame drain reads without blocking. Nothing here fails.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "accounts/accounts.hpp"
#include "accounts/oauth_loopback.hpp"
#include "accounts/runtime.hpp"
#include "accounts/selected_account.hpp"
#include "agent_panel/mcp_trust_prompt.hpp"
#include "agent_panel/phones/phone_mirror_memory.hpp"
#include "agent_panel/transcript/conversation_layout.hpp"
#include "base/channel.hpp"
#include "base/waker.hpp"
#include "brain/automations.hpp"
#include "brain/campaign_display.hpp"
#include "brain/campaign_ship.hpp"
#include "brain/memory_cleanup.hpp"
#include "brain/quest.hpp"
#include "brain/recommend.hpp"
#include "commands/review_findings.hpp"
#include "git/github.hpp"
#include "portraits/avatar_textures.hpp"
#include "providers/model_catalog.hpp"
#include "providers/model_routes.hpp"
#include "remote/app_action.hpp"
#include "remote/phone_event_channel.hpp"
#include "roster/agent.hpp"
#include "run/copilot/client.hpp"
#include "run/launch.hpp"
#include "run/live_session.hpp"
#include "run/phone_inbox.hpp"
#include "run/run_event_sink.hpp"
#include "sessions/prompt_drafts.hpp"
#include "settings/settings.hpp"
#include "skills/skill.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"
#include "widgets/project_entries.hpp"

namespace mossvane::companion {
class NtfyTopicSlot;
}  // namespace mossvane::companion

namespace mossvane {

// The conversations of an open workspace that is not the current one.
struct ParkedProject {
  LiveSession session;
  std::vector<LiveSession> background_sessions;
};

// ---- results of background work --------------------------------------------

struct FileIndexResult {
  std::filesystem::path root;
  std::vector<std::string> paths;
};

// The signed-in account's display name, or an error text.
struct SignInResult {
  std::optional<std::string> name;
  std::optional<std::string> error;
};

struct GrokModelResult {
  std::vector<std::string> models;
  std::optional<std::string> error;
};

struct CopilotModelResult {
  std::vector<CopilotModel> models;
  std::optional<std::string> error;
};

struct DraftPrResult {
  std::optional<std::string> url;
  std::optional<std::string> error;
  std::string workspace_name;
  std::string campaign;
  std::string branch;
};

// One provider account with whether it can be used now (its key is set, or
// it needs none).
struct AccountReadiness {
  Account account;
  bool ready = false;
};

// What the model pickers and `has_connected_model` read, filled by a job
// (sign-in files, the secret store's names and gh all wait on something)
// and handed to the interface as a whole.
struct ConnectionSnapshot {
  std::vector<AccountReadiness> accounts;
  bool grok_signed_in = false;
  std::optional<std::string> grok_account;  // e-mail, else name
  bool grok_expired = false;                // the access token has expired
  bool codex_signed_in = false;
  std::optional<std::string> codex_account;
  bool gh_installed = false;
  std::optional<std::string> gh_account;
  // The Mossvane Cloud account's refresh token is stored.
  bool cloud_signed_in = false;
};

// What a connection check reads (the real sign-ins and the secret store by
// default; tests answer them).
struct ConnectionProbe {
  std::function<bool()> grok_signed_in;
  std::function<bool()> codex_signed_in;
  std::function<bool(const Account&)> account_ready;
  std::function<bool()> cloud_signed_in;
};

// Left by a sign-in result for the check that follows it.
struct SignInFollowup {
  bool broadcast_grok = false;  // tell phones whether xAI is connected
  bool refresh_grok = false;    // refresh the xAI list when it is
};

// What a run end's job found and did: the learned memories, the mission's
// checks, the restore point, and the oldest model messages it archived
// (empty when it archived none).
struct RunEndResult {
  std::uint64_t ticket = 0;
  std::vector<remote_event::LearnedItem> learned;
  std::optional<remote_event::CompletionCredit> credit;
  std::optional<VerifySnapshot> verify;
  std::uint64_t restore_seq = 0;
  std::vector<ApiMessage> archived;
  // The conversation was in front when its run ended (the phone hears its
  // learned memories only then).
  bool foreground = false;
};

// A workspace roster as a job read it.
struct RosterCopy {
  std::filesystem::path root;
  RankingInputs ranking;
  std::vector<Skill> skills;  // the slash menu's skill entries
};

// A kept roster: read once and again after each run end (`fresh` false),
// `reload` when it went stale while being read.
struct KeptRoster {
  RankingInputs ranking;
  std::vector<Skill> skills;
  bool have = false;
  bool fresh = false;
  bool loading = false;
  bool reload = false;
};

// ---- run traffic, dispatches, requests ------------------------------------

struct PendingDispatch {
  std::string specialist;
  std::string task;
  std::uint64_t card_id = 0;
};

// A finished isolated run waiting to merge back.
struct PendingMerge {
  std::string mission_id;
  std::string mission_title;
  ConversationWorktree worktree;
  std::filesystem::path repo;
};

// An app-control action of a run waiting for the application.
using AppControlRequest = AppActionRequest;

struct ChatSaveLine;

// What the frame gives the controller: the waker, the frame's clock, and a
// monotonic stopwatch (nanoseconds) that bounds the work per call. All three
// are injectable so tests drain frame by frame.
struct PanelGui {
  std::shared_ptr<Waker> waker;
  const InterfaceClock* clock = &interface_clock();
  std::function<std::uint64_t()> stopwatch_ns;

  double now() const { return clock->now_seconds(); }
  std::uint64_t elapsed_ns_since(std::uint64_t start) const;
  std::uint64_t stopwatch() const;
  void request_repaint() const {
    if (waker) waker->request_repaint();
  }
};

// Where the panel's runs are started from: the services of the core's run
// start (the runtime is filled by `ensure_agent_runtime`).
struct PanelRunServices {
  LaunchServices launch;
  // Called instead of `launch_agent_run` when set (tests that only look at
  // what would start).
  std::function<void(LiveSession&, const RouteChoice&, LaunchArgs, const LaunchServices&)> launch_override;
};

// One entry of the operator's attention list.
enum class AttentionKind : std::uint8_t {
  Ask,
  Dispatch,
  CampaignStuck,
  Merge,
  CampaignReview,
  AiReview,
  AutomationPaused,
  AutomationResult,
};
namespace attention_target {
struct Current {
  bool operator==(const Current&) const = default;
};
struct Conversation {
  std::uint64_t seq = 0;
  bool operator==(const Conversation&) const = default;
};
struct Dispatch {
  std::uint64_t dispatch_id = 0;
  bool operator==(const Dispatch&) const = default;
};
struct Campaign {
  std::string id;
  bool operator==(const Campaign&) const = default;
};
struct Mission {
  std::string id;
  bool operator==(const Mission&) const = default;
};
struct None {
  bool operator==(const None&) const = default;
};
}  // namespace attention_target
using AttentionTarget =
    std::variant<attention_target::Current, attention_target::Conversation, attention_target::Dispatch,
                 attention_target::Campaign, attention_target::Mission, attention_target::None>;
struct AttentionItem {
  AttentionTarget target;
  std::string id;
  std::string title;
  std::string source;
  std::optional<std::string> mission;
  std::optional<std::string> campaign;
  AttentionKind kind = AttentionKind::Ask;
  bool operator==(const AttentionItem&) const = default;
};

// A request for the mission board.
namespace board_request {
struct OpenMission {
  std::string id;
};
struct FocusMission {
  std::string id;
};
// The campaign's blueprint on the board, zoomed to it.
struct FocusCampaign {
  std::string id;
};
}  // namespace board_request
using BoardRequest =
    std::variant<board_request::OpenMission, board_request::FocusMission, board_request::FocusCampaign>;

// What the campaign conductor remembered of the workspace's git state.
struct ConductorSnapshot {
  std::string campaign_id;
  std::string status_text;
  std::string log_text;
};

// The workspace's git state when a serial campaign mission's run was
// continued, so its next end can tell whether the run changed anything.
struct MissionRunBaseline {
  std::string mission_id;
  std::string fingerprint;
  bool operator==(const MissionRunBaseline&) const = default;
};

// The question the conductor put to the operator before a serial mission
// would run in a main checkout holding changes it did not make.
struct CheckoutQuestion {
  std::string campaign_id;
  std::string ask_id;
  bool operator==(const CheckoutQuestion&) const = default;
};

// A Copilot-route launch held until the operator answered whether the
// project's untrusted MCP servers may start (the conversation by its key).
struct HeldCopilotLaunch {
  std::string key;
  std::filesystem::path brain_root;
  RouteChoice choice;
  LaunchArgs args;
  LaunchServices services;
};

// The communicator's level readouts and what they were read for.
struct VexilStats {
  std::optional<std::string> agent_id;
  std::optional<std::filesystem::file_time_type> memories_mtime;
  std::optional<std::filesystem::file_time_type> skills_mtime;
  std::uint64_t corpus_hash = 0;
  double read_at = 0;  // interface-clock seconds
  std::uint64_t memory_count = 0;
  std::uint64_t skill_count = 0;
  std::uint32_t brain_level = 0;
  float brain_fraction = 0;
  std::uint32_t agent_level = 0;
  float agent_fraction = 0;
  float agent_strength = 0;
};

// A texture handle of the window's texture cache (0: none).
using PanelTexture = std::uint64_t;

struct AgentPanel;

// What the panel's later features plug into run events: mission cards,
// to-do lists and hand-offs, campaign plans read from finished tool calls,
// the campaign card offered at a run's end, the transcript fold. Each may
// be empty (the event is then taken and dropped).
struct PanelRunHooks {
  std::function<void(AgentPanel&, const remote_event::Mission&)> mission;
  std::function<void(AgentPanel&, const remote_event::Todos&)> todos;
  std::function<void(AgentPanel&, const remote_event::Handoff&)> handoff;
  // A tool item finished (by its index in the transcript).
  std::function<void(AgentPanel&, std::size_t item)> tool_done;
  std::function<void(AgentPanel&, const std::optional<std::filesystem::path>& root)> post_campaign_card;
  std::function<void(AgentPanel&)> fold_transcript;
};

// A result of the panel's own file jobs (opening a saved conversation,
// decoding images, reading drafts), applied by the next drain.
using PanelUpdate = std::function<void(AgentPanel&, const PanelGui&)>;

struct AgentPanel {
  // Defined in agent_panel.cpp: the panel's members are many, and the
  // implicit ones would be compiled again in every file that uses it.
  AgentPanel();
  ~AgentPanel();
  AgentPanel& operator=(AgentPanel&&) noexcept;

  // ---- conversations ----
  LiveSession session;
  std::vector<LiveSession> background_sessions;
  std::vector<ParkedProject> parked_projects;

  // ---- runtime, phones, run start ----
  std::shared_ptr<AgentRuntime> runtime;
  // The process's one phone hub and event channel (shared with the phone
  // server), never a second pair of the panel's own.
  std::shared_ptr<RemoteHub> remote_hub;
  std::optional<PhoneEventSender> phone_events;
  PhoneNotifyHandles phone_notify;
  // The ntfy topic the notifications are also posted to (set from the
  // settings at start-up and by the connect-phone dialog).
  std::shared_ptr<companion::NtfyTopicSlot> ntfy_topic;
  PermissionMode permission_mode = PermissionMode::AcceptEdits;
  PanelRunServices run_services;
  PanelRunHooks run_hooks;
  // Copilot-route launches wait here, oldest first, for the MCP trust
  // question of `mcp_trust` (asked about the first one).
  std::deque<HeldCopilotLaunch> held_copilot_launches;
  McpTrustPrompt mcp_trust;

  // ---- model choice, accounts, provider status ----
  SubscriptionProvider provider = SubscriptionProvider::Grok;
  std::string model_override;
  std::string codex_model;
  std::vector<std::string> codex_models;
  std::string copilot_model;
  std::vector<CopilotModel> copilot_models;
  ReasoningEffort reasoning_effort = ReasoningEffort::Auto;
  std::optional<AccountSelection> selected_account;
  std::vector<Account> accounts;
  std::string active_model_label;
  std::vector<std::string> grok_models;
  bool grok_refreshing = false;
  bool grok_models_fetched = false;
  std::optional<std::string> grok_status;
  bool copilot_refreshing = false;
  std::optional<std::string> copilot_status;
  std::optional<std::string> signin_status;
  std::uint8_t signin_provider = 255;
  bool signin_running = false;
  bool gh_installed = false;
  std::optional<std::string> gh_account;
  bool gh_checked = false;
  double gh_checked_at = 0;
  bool gh_login_waiting = false;
  std::optional<bool> connected_model_cache;
  // The last connection snapshot and whether a check is on its way (and
  // another one asked for meanwhile).
  std::optional<ConnectionSnapshot> connections;
  bool connections_checking = false;
  bool connections_recheck = false;
  // How the connection job reaches gh and reads sign-ins (tests point them
  // at fakes).
  GhCli gh_cli;
  ConnectionProbe connection_probe;
  // What a sign-in result waits for from the next check.
  std::optional<SignInFollowup> signin_followup;
  // How the Copilot agent is started for its model list.
  CopilotClientOptions copilot_client;
  // Runs one browser sign-in to its end on a runtime thread (null: the real
  // xAI and ChatGPT sign-ins).
  std::function<SignInOutcome(SubscriptionProvider)> sign_in_flow;
  // A command the embedded terminal runs when it next shows.
  std::optional<std::string> terminal_command;
  // The run settings popup: its open menu (0 Model, 1 Effort, 2 Mode), the
  // model menu's search text, size (Tall when set) and remembered tab.
  std::uint8_t run_settings_menu = 0;
  std::string model_search;
  bool model_list_tall = false;
  std::optional<std::string> model_tab;
  // The reasoning effort last told to phones; forgotten so they hear again.
  std::optional<std::string> phone_effort_signature;
  // Phones are sent the whole panel state again in the next frame (set by
  // whoever changes the conversation or workspace they see, a phone's own
  // switch included); the mirror clears it.
  bool phone_resync_requested = false;
  // What the phone mirror last sent.
  PhoneMirrorMemory phone_mirror;
  // Staged folders of drafts a phone ran, deleted once the conversation
  // whose queue holds the prompt has been saved (its key, the workspace,
  // the draft id).
  struct PhoneDraftFolder {
    std::string key;
    std::filesystem::path root;
    std::uint64_t id = 0;
  };
  std::vector<PhoneDraftFolder> phone_draft_folders;
  // The workspace whose drafts file the panel had finished reading when
  // the phones' draft operations last looked (they wait until then), and
  // whether that look is on its way down the file line.
  std::optional<std::filesystem::path> phone_drafts_read;
  bool phone_drafts_checking = false;

  // ---- result queues (drained every frame) ----
  Channel<FileIndexResult> file_index_results = make_channel<FileIndexResult>();
  Channel<SignInResult> signin_results = make_channel<SignInResult>();
  Channel<GrokModelResult> grok_model_results = make_channel<GrokModelResult>();
  Channel<CopilotModelResult> copilot_model_results = make_channel<CopilotModelResult>();
  Channel<DraftPrResult> draft_pr_results = make_channel<DraftPrResult>();
  Channel<CampaignShipResult> ship_results = make_channel<CampaignShipResult>();
  Channel<ConnectionSnapshot> connection_results = make_channel<ConnectionSnapshot>();
  Channel<RunEndResult> run_end_results = make_channel<RunEndResult>();
  Channel<RosterCopy> roster_results = make_channel<RosterCopy>();
  Channel<PanelUpdate> updates = make_channel<PanelUpdate>();
  // The foreground conversation's save in flight (see chat_saves.hpp);
  // made on first use.
  std::shared_ptr<ChatSaveLine> chat_save_line;
  // Runs file work after the workspace's earlier file jobs (set by the
  // window); empty: the work goes to the agent runtime.
  std::function<void(std::function<void()>)> file_jobs;

  // ---- run traffic, dispatches, campaigns ----
  std::deque<std::string> traffic_notes;
  std::deque<PendingMerge> merge_queue;
  std::deque<PendingDispatch> dispatch_queue;
  std::optional<std::string> active_campaign;
  std::map<std::string, std::uint64_t> inflight_missions;  // mission id -> run id
  std::map<std::string, std::uint32_t> mission_retries;    // mission id -> attempts
  std::optional<std::string> foreground_mission;
  std::deque<std::pair<std::string, bool>> ship_queue;
  std::set<std::string> ships_in_flight;
  // The last ship of each campaign that failed, by campaign id: what the
  // campaign's card and its row in the Campaigns list say under the button
  // that was pressed, until the next ship of it starts or succeeds.
  std::map<std::string, std::string> ship_failures;
  // Each campaign's state word and colour as the Campaigns list words it,
  // kept by the host each frame: the chat's campaign cards say the same.
  std::map<std::string, std::pair<std::string, Rgba>> campaign_state_chips;
  bool board_dirty = false;
  // A campaign the relaunch armed for one more continuation (its
  // workspace, its id), waiting for a quiet frame in that workspace.
  std::optional<std::pair<std::filesystem::path, std::string>> restart_resume_campaign;

  std::optional<ConductorSnapshot> conductor_snapshot;
  // The campaign conductor's memory between frames: the serial mission
  // last handed to the foreground conversation, the baseline of a
  // continued run, and whether its one job is on its way.
  std::optional<std::string> last_dispatched_mission;
  std::optional<MissionRunBaseline> mission_run_baseline;
  bool conductor_job_running = false;
  // The operator's answers about the main checkout: the campaign they let
  // run there although it held their uncommitted changes (until it is
  // started again), and the campaigns they sent to worktrees instead.
  std::optional<CheckoutQuestion> checkout_question;
  std::optional<std::string> main_checkout_allowed;
  // The campaigns whose missions run in worktrees, and those that run in
  // the main checkout, as their records say (the worktree switch decides
  // for a campaign in neither).
  std::set<std::string> worktree_campaigns;
  std::set<std::string> checkout_campaigns;
  // The approach the operator ticked on a campaign's card before its start
  // (true: worktrees), until the start writes it to the campaign's record.
  std::map<std::string, bool> campaign_isolation_ticks;
  // A finished isolated mission run is being settled (its git and store
  // work runs as one job; the rest of the conductor waits for it).
  bool isolated_outcome_running = false;
  std::optional<BoardRequest> board_request;
  // The dispatch whose worktree a job is making; the queue starts no other
  // meanwhile.
  std::optional<std::uint64_t> dispatch_starting;
  // Conversations (by key) whose isolated worktree a job is making.
  std::set<std::string> isolating_chats;
  // Conversations (by key) whose finished isolated work a job is merging.
  std::set<std::string> merging_chats;

  // ---- attention and automations ----
  std::deque<AttentionItem> attention;  // newest first, at most 12
  std::pair<double, std::vector<AttentionItem>> attention_cache;
  // The workspace the cache was read for, and whether a read is on its way.
  std::optional<std::filesystem::path> attention_cache_root;
  bool attention_reading = false;
  // The automations whose background conversation is still open.
  std::set<std::string> automation_fires;
  // When the automation tick last looked (interface-clock seconds).
  double automation_tick_at = 0;
  // When the panel fired each automation: a run that fails before it
  // writes its "lastRun" is not fired again at the next tick.
  std::map<std::string, std::chrono::system_clock::time_point> automation_fired_at;
  // The due automations a job read (for the workspace of `due_root`), and
  // whether a read is on its way.
  std::optional<std::vector<Automation>> due_automations;
  std::optional<std::filesystem::path> due_root;
  bool automations_reading = false;
  // Prompts taken from the phones, oldest first, not yet a kickoff; one
  // naming a skill is read by a job meanwhile.
  std::deque<PhonePrompt> phone_prompt_queue;
  bool phone_skill_reading = false;

  // ---- caches ----
  std::vector<Agent> roster_cache;
  std::optional<std::filesystem::path> roster_cache_root;
  // The agent each chat read back from its file ran as (agent id by the
  // chat's key), until the roster of the chat's workspace is in the cache:
  // the chat then runs as that agent again and is named for it.
  std::map<std::string, std::string, std::less<>> saved_chat_agents;
  // The conversations (by key) whose last run the operator stopped: a
  // mission such a run left "In progress" is not being worked on.
  std::set<std::string, std::less<>> stopped_conversations;
  // The rosters prompts are ranked against, by workspace root.
  std::map<std::filesystem::path, KeptRoster> roster_copies;
  std::map<std::string, std::pair<std::uint32_t, float>> agent_stats;  // agent id -> (level, strength)
  // The roster's icons as textures, uploaded by the window from
  // `avatar_images` (by agent id).
  std::map<std::string, TextureRef> avatar_textures;
  // The decoded avatars the view uploads (by agent id).
  std::map<std::string, std::shared_ptr<const DecodedImage>> avatar_images;
  ExpressionCache portrait_textures;  // "agent id:expression"
  // Bumped whenever the icons are read afresh, so the window forgets the
  // pictures it loaded (the files may have changed).
  std::uint64_t avatar_generation = 0;
  std::pair<std::optional<std::filesystem::path>, bool> initialized_cache;
  struct LiveCampaignsCache {
    std::vector<std::string> mission_ids;
    std::optional<std::filesystem::file_time_type> quests_stamp;
    double at = 0;
    std::set<std::string> campaign_ids;
    bool reading = false;  // a job is reading the store
  } live_campaigns_cache;
  // What the composer's top rows offer, read by a job for the workspace
  // and conversation they name: the mission to resume and whether the
  // folder looks new.
  struct ComposerOffers {
    struct Resume {
      std::string id;
      std::string name;
      std::optional<std::string> next_action;
    };
    std::optional<std::filesystem::path> root;
    std::string session_key;
    std::optional<std::filesystem::file_time_type> quests_stamp;
    double read_at = 0;
    bool reading = false;
    bool read_once = false;
    std::optional<Resume> resume;
    bool looks_new = false;
  } composer_offers;
  std::optional<std::filesystem::path> file_index_root;
  std::vector<std::string> file_index_paths;
  // Bumped whenever `file_index_paths` changes.
  std::uint64_t file_index_generation = 0;
  bool file_index_loading = false;
  // The @ menu's candidates, kept while the query and the index stay.
  struct MentionCandidates {
    std::string query;
    std::uint64_t index_generation = 0;
    std::vector<std::string> paths;
  };
  std::optional<MentionCandidates> mention_candidates_kept;
  std::vector<OpenProjectEntry> open_projects;  // the project list of this frame
  std::vector<std::string> recent_projects;     // at most 8

  // ---- transcript view ----
  TranscriptViewState transcript_view;

  // ---- the communicator header ----
  bool memory_cleanup_recommended = false;
  std::uint64_t cleanup_request_id = 0;
  JobCancel cleanup_cancel = std::make_shared<std::atomic<bool>>(false);
  Channel<CleanupVerdict> cleanup_results = make_channel<CleanupVerdict>();
  // Seen when the latest check started; the hash is absent before the
  // first check.
  std::optional<std::uint64_t> cleanup_corpus_hash;
  std::optional<std::filesystem::file_time_type> cleanup_memories_mtime;
  // The readouts (read by a job at most about once a second, at once when
  // the agent changes) and whether a read is on its way.
  std::optional<VexilStats> vexil_stats_cache;
  bool vexil_stats_reading = false;
  // Where the header drew its prompts button, itself and its delegate chip
  // this frame (for the bubbles below it).
  std::optional<Rect> last_prompt_anchor;
  std::optional<Rect> vexil_anchor;
  std::optional<Rect> delegate_chip_rect;
  bool last_prompt_bubble_open = false;
  bool delegate_bubble_open = false;
  std::size_t prompt_bubble_index = 0;

  // ---- the tab rail, the mission card and the panel's dialogs ----
  // The conversation (by its `seq`) waiting for the close confirmation: a
  // list that changes while the dialog shows cannot redirect the close.
  std::optional<std::uint64_t> close_confirm;
  // The conversation (its key) whose claim on the mission (its id) was
  // seen once; the card shows from then on without asking the store.
  std::optional<std::pair<std::string, std::string>> mission_claim_confirmed;
  // The claim read in flight or last answered: (key, mission id, when).
  struct ClaimCheck {
    std::string key;
    std::string mission_id;
    double at = 0;
    bool reading = false;
  };
  std::optional<ClaimCheck> claim_check;
  // What a job last read of the card's mission: its to-dos (state 2:
  // done), its verification commands and, for a done mission, its name,
  // retrospective, start and the evidence of its log.
  struct ChecklistCache {
    std::string mission_id;
    double at = 0;
    bool reading = false;
    // The store changed after the read on its way began: when it lands it
    // answers for nothing.
    bool outdated = false;
    bool found = false;
    std::vector<std::pair<std::string, std::uint8_t>> items;
    std::vector<std::string> gates;
    std::string name;
    std::optional<std::string> retro_artifact;
    std::string created_at;
    std::vector<std::pair<std::string, std::vector<std::string>>> evidence;
    // The quest as read, for a finished mission's outcome.
    std::optional<Quest> quest;
    // The campaign it belongs to and that campaign's mission counts, so the
    // card shows the campaign's state when nothing drives it.
    std::optional<Campaign> campaign;
    CampaignDisplayCounts campaign_counts;
    std::vector<std::string> campaign_mission_ids;
  };
  std::optional<ChecklistCache> checklist_cache;
  std::uint64_t card_signature = 0;
  double card_flash_until = 0;
  // A gate removal is on its way (its note follows its result).
  bool gate_removal_running = false;
  // The operator dismissed the Command Console card.
  bool command_console_dismissed = false;
  // The In mind popup (opened from the agent's avatar in the header).
  bool in_mind_open = false;
  // The consult report window: (title, markdown body) and whether it is
  // collapsed to its title strip.
  std::optional<std::pair<std::string, std::string>> consult_report;
  bool consult_report_collapsed = false;

  // ---- floating windows ----
  // The image the preview window shows (the conversation's `image_preview`
  // names it), and the Copilot MCP question's window.
  std::optional<ImageAttachment> preview_image;
  // The operator's picture for the rail's account button (none: the
  // "Account" button).
  std::optional<TextureRef> operator_portrait;

  // ---- prompt drafts and composer ----
  bool composer_focus_request = false;
  // The prompt box's caret goes to the end of its text the next time it is
  // drawn (after a menu put text into it).
  bool composer_caret_to_end = false;
  std::vector<PromptDraft> prompt_drafts;
  std::optional<std::filesystem::path> prompt_drafts_root;
  std::uint64_t next_prompt_draft_id = 1;
  std::optional<std::string> composer_notice;
  // The conversation (its key) whose send waits for the first look at the
  // model accounts: it goes once that look is back.
  std::optional<std::string> send_after_accounts;
  // Ctrl+V was held during the previous frame (the image chord fires once
  // per press).
  bool paste_chord_down = false;
  // The slash list was dismissed with Esc for this query (it shows again
  // once the query changes).
  std::optional<std::string> slash_dismissed_query;
  // A sent "/clear" or "/compact" waiting for the operator's yes.
  std::optional<std::string> slash_confirm;
  std::optional<std::string> mention_dismissed_query;
  // The chat display popup's choices as the panel holds them (taken from
  // the settings once), and whether they changed since the window saved
  // them.
  ChatFont chat_font = ChatFont::Sans;
  float chat_font_size = 12.0f;
  bool chat_display_loaded = false;
  bool ui_settings_dirty = false;
  // The slash and @ menus' last query and selected entry (a changed query
  // selects the first entry again; no query: none remembered).
  std::optional<std::string> slash_query;
  std::size_t slash_index = 0;
  // The slash menu was shown last frame (its skills are read again each
  // time it opens).
  bool slash_menu_shown = false;
  // The title of the campaign the slash menu offers to run, read by a job
  // each time the menu opens.
  std::optional<std::string> slash_campaign;
  std::optional<std::string> mention_query;
  std::size_t mention_index = 0;
  // Conversations (by key) whose sent prompt waits for its file context.
  std::set<std::string> sends_resolving;
  // Queued prompts (by id) whose file context is still being read; the
  // queue starts none of them until it is in.
  std::set<std::uint64_t> queued_contexts_reading;
  // Queued prompts (by id) that name an agent whose roster is still being
  // read; none of them starts until the agent is known, so its run is the
  // named agent's.
  std::set<std::uint64_t> queued_agents_reading;
  bool startup_restore_done = false;
  // The conversation to bring back instead of the newest one (a restart's
  // resumed chat).
  std::optional<std::string> pending_restore_session;
  // The workspace a roster read was last asked for (its result lands in
  // `roster_cache_root`).
  std::optional<std::filesystem::path> roster_cache_requested;
  bool session_just_loaded = false;

  // ---- requests to the application ----
  // Set by the model and account menu, cleared by the window when it acts.
  bool account_manager_request = false;
  bool activity_request = false;
  bool progress_request = false;
  // Where the menu drew its Account Manager item (x0, y0, x1, y1).
  std::optional<std::array<float, 4>> account_manager_item_rect;
  // Where the prompt box was last drawn, and the operator's avatar that
  // opens the profile menu (x0, y0, x1, y1); kept between frames for the
  // window's guided tours.
  std::optional<std::array<float, 4>> composer_rect;
  std::optional<std::array<float, 4>> profile_button_rect;
  std::vector<AppControlRequest> app_requests;
  std::optional<std::vector<ReviewFinding>> review_findings;
  // The read-only change review of the workspace, taken by the event pump.
  bool review_changes_requested = false;
  // What the Git changes drawer above the prompt box asked for, taken by
  // the event pump: a file to open in the editor, a file's diff on one side
  // in the change review, or the whole Source Control review.
  struct DiffPreviewRequest {
    std::string path;  // as the status lists it
    bool staged = false;
    bool operator==(const DiffPreviewRequest&) const = default;
  };
  std::optional<std::filesystem::path> open_file_request;
  std::optional<DiffPreviewRequest> diff_preview_request;
  bool source_control_review_request = false;
  // The Remember dialog, opened by the panel's frame.
  bool remember_requested = false;
  std::optional<std::filesystem::path> open_workspace_request;
  bool git_refresh_request = false;
  bool settings_save_requested = false;
  bool console_intro_seen_request = false;
  bool mission_settings_dirty = false;
  bool vexil_dirty = false;
  bool command_center_open = false;
  // The title bar's Review Queue window: open flag, the notice it shows
  // after a jump to something gone, and its show-every-item switch. Both
  // windows' places (x, y) are kept while the program runs, none until
  // first shown.
  bool review_queue_open = false;
  std::optional<std::string> review_queue_notice;
  bool review_queue_show_all = false;
  std::optional<std::array<float, 2>> review_queue_pos;
  std::optional<std::array<float, 2>> command_center_pos;
  // The agent's latest working notes per workspace folder, from the runs'
  // events and a read of the file when the Command Center opens. Each
  // event counts up `revision`, so a read that started before it is
  // dropped.
  struct WorkingNotes {
    std::string text;
    std::uint64_t revision = 0;
    bool read = false;
  };
  std::map<std::filesystem::path, WorkingNotes> working_notes;

  // ---- settings as the panel holds them ----
  std::uint32_t mission_concurrency = 1;
  bool worktree_isolation = false;
  bool manual_agent_pick = false;
  bool agent_handles_campaigns = false;
  bool first_edit_review = true;
  VexilSize vexil_size = VexilSize::Full;
  bool vexil_collapsed = false;
  bool mission_auto_continue = false;
  bool agent_publishes_team_memory = false;
  BusySendMode busy_send_mode = BusySendMode::Queue;
  std::int32_t ask_timeout_secs = 0;
  SandboxMode sandbox_mode = SandboxMode::Advisory;
  bool command_approval = true;
  bool edit_review = false;
  bool quality_gate = false;
  bool ci_auto_fix = false;
  bool auto_draft_pr_on_campaign_finish = false;
  bool console_intro_seen = false;
};

// ---- helpers --------------------------------------------------------------

// The process-wide dispatch card counter (1, 2, ...).
std::uint64_t next_dispatch_card_id();

// The route choice a launch reads, from the panel's values.
RouteChoice route_choice(const AgentPanel& panel);

// Brings the background conversation carrying `dispatch_id` to the front;
// false and nothing changed when none does.
bool focus_session(AgentPanel& panel, std::uint64_t dispatch_id);

// The panel's runtime, built on first use.
AgentRuntime& ensure_agent_runtime(AgentPanel& panel);

// The model the next run of the active subscription provider uses.
std::string current_model_id(const AgentPanel& panel);

bool any_agent_run_active(const AgentPanel& panel);

std::vector<std::string> in_flight_mission_ids(const AgentPanel& panel);
// The conductor's step for `active_campaign` is on its way: its job, a
// finished isolated run being settled, or a dispatch being started.
bool conductor_stepping(const AgentPanel& panel);
// The campaigns a question waits on: the conductor's checkout question, or
// a question a run of one of their missions asked.
std::set<std::string> campaigns_asking(const AgentPanel& panel);

// 255: no open project has that root; 2: one of its conversations waits on
// a question; 1: one runs; 0: idle.
std::uint8_t project_agent_state(const AgentPanel& panel, const std::filesystem::path& root);

// Temporary swaps: the conversation is moved into `session`, `op` runs, and
// everything is moved back (the `foreground` flags are left alone).
void with_swapped_background(AgentPanel& panel, std::size_t index, const std::function<void()>& op);
// Swaps the project's foreground conversation and its background list in.
void with_swapped_parked(AgentPanel& panel, std::size_t index, const std::function<void()>& op);
// Swaps only the project's foreground conversation, or one of its
// background conversations, into `session`.
void with_swapped_parked_session(AgentPanel& panel, std::size_t project,
                                 std::optional<std::size_t> background, const std::function<void()>& op);

// Appends a note item to the foreground conversation; marks nothing changed.
// One more than the highest conversation number anywhere in the panel
// (foreground, background and parked projects), for a new conversation.
std::uint64_t next_conversation_seq(const AgentPanel& panel);

void push_system_note(AgentPanel& panel, std::string text);

// The folder a conversation is kept under: its `session_root`, else its
// `work_root`.
std::optional<std::filesystem::path> conversation_root(const LiveSession& session);
// The folder a conversation's run works in: the `work_root` of an isolated
// conversation that has one, else `root`.
std::filesystem::path conversation_folder(const LiveSession& session, const std::filesystem::path& root);

}  // namespace mossvane

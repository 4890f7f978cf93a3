// `LiveSession`: one open conversation of the agent panel with its run.
// The panel keeps conversations by value and moves them between the
// foreground, the background list and parked workspaces, so everything a
// run shares with its conversation (the in-front flag, the cancel flag, the
// steering queue, the operator channel, the repaint throttle and interval,
// the sending end of the run event channel) sits behind `std::shared_ptr`,
// and the run never holds a reference to the session itself.
//
// Conversation key: `mission_session_id`, a v4 UUID made with the
// conversation, keys everything a run files away; `session_id` is the
// session file's id, unset until the first save.
//
// Also here: `deliver_handoff_to_session`, which hands a finished
// cross-project hand-off to the conversation it came from.
//
// Threads: a `LiveSession` is touched only on the interface thread; its
// shared handles are safe from any thread. Nothing here fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "brain/agent_levels.hpp"
#include "providers/api_message.hpp"
#include "providers/model_catalog.hpp"
#include "providers/route_catalog.hpp"
#include "remote/remote_event.hpp"
#include "roster/agent.hpp"
#include "run/operator_channel.hpp"
#include "run/steering_queue.hpp"
#include "run/transcript.hpp"
#include "sessions/context_breakdown.hpp"
#include "sessions/session_records.hpp"
#include "settings/settings.hpp"
#include "tools/context.hpp"

namespace mossvane {

struct SessionSaveMemory;

// A question of a run waiting for the operator's answer.
struct PendingAsk {
  std::optional<std::uint64_t> recommended;
  std::string id;
  std::string question;
  std::vector<std::string> options;
  std::vector<bool> selected;  // one per option, all false at first
  std::string other_text;
  bool multi = false;
  bool operator==(const PendingAsk&) const = default;
};
// Images and documents attached to the prompt being typed.
using ImageAttachment = DraftImage;
using ContextAttachment = DocumentRecord;
using UsageSnapshot = remote_event::Usage;
using RunProgression = remote_event::Progression;
using ModelPricing = ModelPrices;

// The git worktree a conversation's runs work in.
struct ConversationWorktree {
  std::filesystem::path path;
  std::string branch;
  bool operator==(const ConversationWorktree&) const = default;
};

// Set by the campaign conductor on the conversations it starts.
struct CampaignRunInfo {
  std::string campaign_id;
  std::string mission_id;
  bool operator==(const CampaignRunInfo&) const = default;
};

// A kickoff prompt waiting for its lane: the text shown and the prompt sent.
struct PendingKickoff {
  std::string display;
  std::string prompt;
  // The run starts in plan mode whatever the operator's permission mode.
  bool plan = false;
  // The files the prompt mentions with "@", read off the interface thread
  // before the run starts; none until they are read.
  std::optional<std::vector<FileContext>> file_contexts;
  bool reading_contexts = false;
  // Interface-clock seconds the read started at; a read that has not come
  // back in time is given up, and the run starts without the files' text.
  double reading_since = 0;
  bool contexts_given_up = false;
  bool operator==(const PendingKickoff&) const = default;
};

// A skill picked from the slash menu for the next prompt: its name and
// instructions.
struct PickedSkill {
  std::string name;
  std::string instructions;
  bool operator==(const PickedSkill&) const = default;
};

// A ranked agent pick waiting for the operator's confirmation: the ranking
// (the chosen agent and the candidates, best first), the roster it was made
// from, and the operator prompt that waits for the pick.
struct PendingDispatchConfirmation {
  std::string specialist;
  std::string task;
  std::optional<std::string> card_id;
  std::optional<Agent> chosen;
  std::vector<Agent> candidates;
  // The ranking's score of each candidate (0..1, by position) and whether
  // it found a clear winner.
  std::vector<float> scores;
  bool confident = false;
  std::vector<Agent> roster;
  // The effective tool posture of each roster agent (by position).
  std::vector<ToolPosture> postures;
  // The id of the agent the operator picked on the card (starts as the
  // best-ranked one's).
  std::string selection;
  std::filesystem::path root;
  std::string display_text;
  std::string prompt_text;
  std::string model_id;
  PermissionMode permission_mode = PermissionMode::AcceptEdits;
  std::vector<FileContext> file_contexts;
  std::vector<DraftImage> images;
  std::vector<DocumentRecord> documents;
  bool operator==(const PendingDispatchConfirmation&) const = default;
};

// An operator prompt sent before the first copy of its workspace's roster
// was read: it starts, ranked against that copy, once the copy is kept.
struct RosterHeldPrompt {
  std::filesystem::path root;
  std::string model_id;
  PermissionMode permission_mode = PermissionMode::AcceptEdits;
  QueuedPrompt prompt;
};

// What the last successful save covered.
struct SaveFingerprint {
  std::size_t transcript_len = 0;
  std::size_t api_messages_len = 0;
  std::uint64_t content_hash = 0;
  bool operator==(const SaveFingerprint&) const = default;
};

enum class CampaignDraftPhase : std::uint8_t { None, Awaiting, Ready };

// The campaign plan a run was asked to draft.
struct CampaignDraftState {
  std::string request;
  std::string title;
  std::vector<CampaignDraftMission> missions;
  std::vector<std::string> notes;
  std::optional<std::string> error;
  CampaignDraftPhase state = CampaignDraftPhase::None;
  // An approval is being written to the stores on a job: the planner
  // keeps its fields and offers no button until the job answers.
  bool approving = false;
};

// A campaign created by the run's plan tool.
struct CampaignCardOffer {
  std::string campaign_id;
  std::string title;
  std::string note;
  std::uint32_t mission_count = 0;
  // The campaign had started (a review card rather than a new plan's).
  bool started = false;
};

// The panel view's cached lookup of the mission record.
struct MissionViewCache {
  std::string mission_id;
  std::string title;
  std::string status;
};

// The next instant (interface-clock seconds) an immediate repaint is
// allowed, shared by every run of the conversation.
struct RepaintThrottle {
  std::mutex mutex;
  double next_at = 0;
};

// The agent's level information after a run was counted, for the
// communicator panel.
struct AgentLevelInfo {
  std::string agent_id;
  AgentRunProgress progress;
};

// A run id that is never reused in this process (never 0).
std::uint64_t next_run_id();

struct LiveSession {
  // ---- identity and place ----
  std::optional<std::uint64_t> dispatch_id;
  std::optional<std::string> session_id;
  std::optional<std::filesystem::path> session_root;
  std::string mission_session_id;
  std::uint64_t seq = 0;
  bool console = false;
  // The conversation was brought back from its saved file with turns (at
  // start-up or when opened), not begun in this window.
  bool restored_conversation = false;
  std::optional<std::string> automation_key;
  std::optional<CampaignRunInfo> campaign_run;
  std::optional<Agent> pinned_agent;
  std::optional<CrossProjectOrigin> cross_project_origin;

  // ---- folders ----
  std::optional<std::filesystem::path> work_root;
  std::optional<std::filesystem::path> brain_root;
  std::optional<ConversationWorktree> worktree;
  std::optional<std::filesystem::path> worktree_repo;
  bool isolated = false;
  bool merge_pending = false;

  // ---- conversation and composer ----
  // Changed only through its changing calls, which record where (see
  // `Transcript`).
  Transcript transcript;
  std::deque<TranscriptItem> folded_transcript;  // at most 640
  std::vector<ApiMessage> api_messages;
  // The revision of each model message (0: unknown; see `RecordRevision`),
  // kept beside the history by `history_changed_from`.
  std::vector<std::uint64_t> api_message_revisions;
  std::string composer_text;
  std::vector<ImageAttachment> composer_images;
  std::vector<ContextAttachment> composer_documents;  // at most 5
  std::optional<PickedSkill> picked_skill;
  std::optional<SaveFingerprint> save_fingerprint;
  // What the conversation's saves keep from one to the next (made by the
  // first save or open).
  std::shared_ptr<SessionSaveMemory> save_memory;
  bool dirty = false;

  // ---- queue and waiting work ----
  std::deque<QueuedPrompt> queue;
  bool queue_paused = false;
  std::optional<PendingKickoff> pending_kickoff;
  // The images (data URLs) that go with the pending kickoff.
  std::vector<std::string> kickoff_images;
  // The plan approval bar is offered: a plan-mode run ended other than
  // cancelled. Cleared when a run starts and when the conversation resets.
  bool plan_bar_visible = false;
  bool auto_kickoff = false;
  bool kickoff_armed = false;
  std::optional<PendingDispatchConfirmation> pending_dispatch;
  // In sending order; the conversation starts nothing else before them.
  std::deque<RosterHeldPrompt> roster_held;
  std::optional<PendingAsk> pending_ask;
  std::shared_ptr<OperatorChannel> operator_channel = std::make_shared<OperatorChannel>();

  // ---- run ----
  bool running = false;
  // The current run's id; 0 while idle.
  std::uint64_t run_id = 0;
  // Replaced by a fresh flag at every launch.
  SharedFlag cancel = make_shared_flag();
  std::shared_ptr<SteeringQueue> steer_inbox = std::make_shared<SteeringQueue>();
  // The receiving end of the current run's event channel (a fresh channel
  // per run).
  Receiver<RemoteEvent> events;
  std::shared_ptr<RepaintThrottle> repaint_throttle = std::make_shared<RepaintThrottle>();
  std::shared_ptr<std::atomic<std::uint64_t>> repaint_interval_ms =
      std::make_shared<std::atomic<std::uint64_t>>(50);
  std::optional<std::string> last_error;
  std::optional<RemoteEvent> run_start_event;
  double launched_at = 0;
  double run_started_at = 0;
  std::optional<double> first_output_at;
  bool output_seen = false;
  bool run_ended = false;
  bool resume_pending = false;
  SharedFlag resume_hold = make_shared_flag();
  bool parked_on_background = false;
  bool awaiting_cross_project = false;
  bool memory_review = false;
  std::set<std::string> known_memory_ids;
  // The newest checkpoint number of the conversation: raised by its runs'
  // tools as they save, and once from the index by a job
  // (`checkpoint_seeded` says it was asked for), so the interface reads it
  // without touching the index.
  std::shared_ptr<std::atomic<std::uint64_t>> latest_checkpoint =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  bool checkpoint_seeded = false;
  // Set by the seed job once the counter holds the index's number: until
  // then a prompt records no rewind watermark (a low one would undo earlier
  // turns' edits).
  std::shared_ptr<std::atomic<bool>> checkpoint_known = std::make_shared<std::atomic<bool>>(false);
  // Run ends whose file work a job still does (see the panel's run end).
  std::vector<std::uint64_t> run_end_tickets;
  std::vector<remote_event::RecalledItem> recalled;
  std::optional<RunProgression> progression;
  std::optional<std::string> model_label;
  std::optional<std::string> route_label;
  std::optional<ModelPricing> pricing;

  // ---- display of the running conversation ----
  SharedFlag foreground = make_shared_flag();
  // The conversation with the lowest `seq` among the open ones (recomputed
  // every frame by the panel).
  bool main_channel = false;
  std::uint32_t unseen_events = 0;
  std::optional<std::size_t> streaming_item;
  // The reply the run's text is still going into: notes the operator's
  // actions add meanwhile stay after it; any other run event closes it.
  std::optional<std::size_t> open_reply_item;
  double reveal_chars = 0;
  double reveal_clock = 0;
  double tool_activity_at = 0;
  double memory_activity_at = 0;
  double delegate_pulse_until = 0;

  // ---- usage and cost ----
  std::optional<UsageSnapshot> last_usage;
  std::optional<ContextBreakdown> context_breakdown;
  std::uint32_t session_tokens = 0;
  std::uint32_t session_cache_read = 0;
  double session_cost = 0;
  double run_cost = 0;

  // ---- mission and campaign ----
  std::optional<std::string> mission_id;
  std::string mission_title;
  std::string mission_status;
  std::vector<remote_event::TodoItem> mission_todos;
  std::uint64_t mission_verify_count = 0;
  bool mission_changed = false;
  bool todos_active = false;
  std::optional<MissionViewCache> mission_view_cache;
  bool campaign_watch = false;
  bool campaign_run_done = false;
  bool awaiting_activity = false;
  CampaignDraftState campaign_draft;
  std::optional<CampaignCardOffer> campaign_card;

  // ---- view state ----
  bool queue_window_open = false;
  std::optional<std::pair<std::uint64_t, std::string>> image_preview;   // (texture id, name)
  std::optional<std::pair<std::string, std::string>> document_preview;  // (name, text)
  bool show_all_transcript = false;
  std::optional<std::size_t> scroll_to_index;
  std::optional<std::size_t> highlight_index;
  std::optional<std::string> scroll_to_key;
  std::optional<std::string> highlight_key;
  double highlight_deadline = 0;
  bool rewind_dialog_open = false;
  bool campaign_planner_open = false;

  // ---- what the run start reads and writes ----
  // The current task text (shown with the run; recorded by the tracer).
  std::optional<std::string> task_text;
  // The operator asked for the next run to start with a fresh context.
  bool fresh_context_request = false;
  // The effort for the next run only; taken out by the launch.
  std::optional<ReasoningEffort> reasoning_override;
  // The run is in plan mode (by the permission mode or its request).
  bool plan_mode = false;
  // Review settings (the panel copies them from the settings each frame).
  bool review_every_edit = false;
  bool review_first_edit = true;
  // The first edit of this conversation was already reviewed or always
  // allowed.
  bool first_edit_reviewed = false;
  // The first-edit review flag the run's tool gate consults.
  SharedFlag first_edit_pending = make_shared_flag();
  // The agent's level information after the last counted run, and whether
  // the roster panel still has to pick it up.
  std::optional<AgentLevelInfo> agent_level;
  bool roster_update_pending = false;
  // Interface-clock time of the current run's last event.
  double last_activity_at = 0;
  // Paths the prompt builder keeps for the conversation.
  std::vector<std::string> prompt_paths;
  // The route catalogue of the current run's launch.
  std::vector<RouteCatalogEntry> route_catalogue;
  // The context window of the run's model, in tokens; none when unknown.
  std::optional<std::uint32_t> context_window;
  // A pending cross-project hand-off: (note, follow-up text).
  std::optional<std::pair<std::string, std::string>> pending_handoff;
  // How many model messages of the conversation lay before the window the
  // current run was given: a `History` from the run replaces only what
  // follows them.
  std::size_t history_prefix = 0;
  // Raised whenever the model history is reshaped in a way that moves
  // messages (older turns archived, a compaction), so user turns recorded
  // before no longer know where their messages begin.
  std::uint64_t history_generation = 0;

  // Defined in live_session.cpp: compiled once there instead of in every
  // file that holds a conversation.
  LiveSession();
  ~LiveSession();
  LiveSession(LiveSession&&) noexcept;
  LiveSession& operator=(LiveSession&&) noexcept;
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;
};

// A new conversation with a fresh conversation key.
LiveSession new_live_session(std::uint64_t seq);

// After the model history changed from message `from` on (truncated,
// replaced, appended to): the revisions take its length again and count
// the messages from `from` on as unknown.
void history_changed_from(LiveSession& session, std::size_t from);

// Appends a `Note` turn holding `text` to the transcript.
void add_notice(LiveSession& session, std::string text);

// Hands a cross-project hand-off to `session` when it is the conversation
// the work came from: it has a `session_root` naming the same folder as
// `origin_root` and its `mission_session_id` equals `conversation_id` byte
// for byte (an empty key matches nothing). Then the note is appended as a
// `Note` turn, (note, follow-up) becomes the pending hand-off and the
// pending kickoff (replacing earlier ones), the kickoff is marked automatic
// and armed, the conversation is marked dirty and no longer awaits
// cross-project work; true. False and nothing changed otherwise.
bool deliver_handoff_to_session(LiveSession& session, const std::filesystem::path& origin_root,
                                std::string_view conversation_id, const std::string& note,
                                const std::string& follow_up);

}  // namespace mossvane

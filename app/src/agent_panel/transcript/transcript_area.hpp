// The transcript area of the agent column: everything below the header,
// bubbles and channel tabs. Each frame it paces the reveal of the reply
// being written, fades the highlight of a jumped-to prompt, rebuilds the
// row plan and recap rows, draws the main channel's intro card, hosts the
// conversation view in a scroll area that sticks to the bottom, offers the
// jump-to-latest button in a strip of its own under that area (so it never
// stands over the conversation's text), and then acts on what the operator clicked in the
// conversation (file and memory links, previews, change review, rewind).
//
// `show_conversation_view` is the scroll content on its own: the empty
// state, the recap, or the full timeline with its virtual window, notice
// cards and live tail.
//
// It draws the agent panel's state with what the window lends it
// (`TranscriptAreaEnv`); a file link the operator followed is left in
// `AgentPanelRequests` for the host to open.
//
// Interface thread, inside an ImGui frame. Nothing fails: links that leave
// the workspace are refused with a note in the conversation.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/chips.hpp"
#include "agent_panel/transcript/conversation_layout.hpp"
#include "agent_panel/transcript/focus_rows.hpp"
#include "agent_panel/transcript/row_plan.hpp"
#include "agent_panel/transcript/work_cards.hpp"
#include "base/waker.hpp"
#include "commands/agent_panel_requests.hpp"
#include "git/status.hpp"
#include "run/live_session.hpp"
#include "settings/settings.hpp"
#include "widgets/markdown_view.hpp"

namespace mossvane {

// What the conversation view reads and fills in one frame.
struct ConversationViewInput {
  ChatFont chat_font = ChatFont::Sans;
  float chat_font_size = 12;
  const Transcript* transcript = nullptr;
  bool recap = false;
  const std::vector<RecapRow>* recap_rows = nullptr;
  std::optional<std::size_t> selected_recap_row;
  bool running = false;
  bool waiting_for_first_event = false;
  bool still = false;
  std::optional<std::size_t> revealing_item;
  std::size_t revealed_chars = 0;
  // The focus view (runs of tool work folded into counted groups) rather
  // than the full timeline; its rows and heights are kept in `focus_cache`.
  bool focus = false;
  FocusRowsCache* focus_cache = nullptr;
  // Counts of focus groups change without animation.
  bool static_counts = false;
  // The line about a running background task of this chat, if any.
  std::optional<std::string> background_task_line;
  const std::vector<RowPlanEntry>* row_plan = nullptr;
  std::uint64_t hidden_units = 0;
  bool show_all = false;
  std::optional<std::size_t> scroll_target;
  std::optional<std::size_t> highlight_target;
  float highlight_fade = 0;
  std::optional<std::string> tool_focus_id;
  std::optional<std::string> tool_highlight_id;
  // Campaigns queued for shipping, the active one and the live ones (the
  // campaign cards' borders).
  std::set<std::string> shipping_campaigns;
  std::optional<std::string> active_campaign;
  bool conductor_stepping = false;  // the conductor's step for the active one is on its way
  const std::set<std::string>* live_campaigns = nullptr;
  // The campaign settings the campaign cards show: whether each card's
  // campaign runs in worktrees (by campaign id), and the panel-wide limit.
  std::function<bool(const std::string&)> isolation_of;
  // The last failed ship of each campaign, by id (under its card's buttons).
  const std::map<std::string, std::string>* ship_failures = nullptr;
  // Each campaign's state word and colour, as every other view says it.
  const std::map<std::string, std::pair<std::string, Rgba>>* campaign_states = nullptr;
  std::uint64_t max_parallel = 1;
  // The interface clock (progression cards animate from their record's
  // time).
  double now = 0;
  const std::vector<Agent>* roster = nullptr;
  // Roster agents' uploaded portraits (by agent id).
  const std::map<std::string, TextureRef>* portraits = nullptr;
  // Roster agent id -> (level, reliability).
  const std::map<std::string, std::pair<std::uint32_t, float>>* agent_stats = nullptr;
  // The question the run waits on, if any (its tool row says so).
  const PendingAsk* pending_ask = nullptr;
  const std::optional<std::filesystem::path>* workspace_root = nullptr;
  MarkdownState* markdown = nullptr;
  const FileNameIndex* file_index = nullptr;
  ConversationLayout* layout = nullptr;

  // ---- outputs ----
  struct RecapAction {
    std::size_t row = 0;
    bool open_in_timeline = false;
  };
  std::optional<RecapAction> recap_action;
  std::optional<ImagePreviewRequest> message_action;
  // true: show every earlier step; false: fold them again.
  std::optional<bool> earlier_history_action;
  std::optional<std::string> open_request;
  // A files-touched card's count asks for the file's changes.
  std::optional<std::string> diff_request;
  // A specialist report's avatar: (role, report) for the report window.
  std::optional<std::pair<std::string, std::string>> report_action;
  std::optional<std::uint8_t> recovery_action;
  std::optional<DispatchAction> dispatch_action;
  std::optional<ChatCampaignAction> campaign_action;
  // A progression card's mission chip: the mission to open.
  std::optional<std::string> mission_details;
  bool scroll_target_drawn = false;
  bool highlight_drawn = false;
  std::optional<std::string> focused_tool_id;
  std::optional<float> pending_scroll_correction;
  // Rows laid out this frame (the virtual window), for the frame's perf
  // counters and tests.
  std::size_t rows_drawn = 0;
  // Out: where the last reply of the conversation ends (the content's own
  // offset, as the cursor's), when the view knows it.
  std::optional<float> last_reply_bottom;
  bool tail_drawn = false;
};

// One notice of the conversation as a card: a run end (its status card and
// the files `touched` gives), a hook outcome, a dispatch or campaign card,
// a background wait or a note.
void show_conversation_notice(ConversationViewInput& in, std::uint64_t absolute, const TranscriptItem& item,
                              const std::function<std::vector<EditTallyEntry>()>& touched);

// Where an image chosen in a prompt waits for the preview window (the
// window's per-id memory).
inline constexpr std::string_view kImagePreviewKey = "pending_image_preview";

// The scroll content: draws the conversation and fills the outputs.
// `visible_top` and `visible_bottom` are in the content's own coordinates
// (the scroll offset and the offset plus the viewport height).
void show_conversation_view(ConversationViewInput& in, float visible_top, float visible_bottom);

// What the transcript area reads of the window.
struct TranscriptAreaEnv {
  // The root of the conversation's file links; none: a link opens nothing.
  const std::optional<std::filesystem::path>& workspace;
  // The chat font; none: the default.
  std::shared_ptr<const Settings> settings;
  std::shared_ptr<Waker> waker = std::make_shared<NullWaker>();
  // The workspace's latest Git status (none while the first read is on its
  // way): a touched file's diff button opens that file's diff from it.
  std::shared_ptr<const GitStatusSnapshot> git_status;
};

// The whole transcript area for the foreground conversation of `panel`,
// drawn from the cursor to the bottom of the current window. A followed
// file link lands in `requests.open_file`. `still`: live indicators without
// animation.
void draw_transcript_area(AgentPanel& panel, const TranscriptAreaEnv& env, AgentPanelRequests& requests,
                          bool still);

}  // namespace mossvane

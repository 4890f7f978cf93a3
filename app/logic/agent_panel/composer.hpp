// The composer without drawing: what the prompt box's keys and buttons ask
// for, the send path from the composer's content to a new operator turn
// (slash commands, the model check, the display and prompt texts, the
// mention notes), the Queue and Steer actions while a run works, the queue
// strip's texts, the attachment chips' actions and the toolbar's model chip
// and session statistics.
//
// Every operation acts on the foreground conversation `panel.session`.
//
// Threads: the interface thread. The send reads its mentions and records a
// picked skill's use on a job, and its run starts when that job lands (a
// queued prompt's mentions are read on a job too); the
// effort file written by the chip goes through the panel's choice-file job.
// Nothing fails: every refusal is a transcript note or the composer notice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/mentions.hpp"
#include "agent_panel/slash_commands.hpp"
#include "platform/native_dialog.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// ---- requests -----------------------------------------------------------------

enum class ComposerRequest : std::uint8_t { None, Send, Queue, Steer, RunIsolated };

// Text (trimmed) not empty, a picked skill, or a pending image or document.
bool composer_has_content(const LiveSession& session);
// What Ctrl+Enter in the focused prompt box asks for: a send when idle and
// something is there to send; while a run works a queue or a steer (by the
// busy-send choice) when the trimmed text is not empty.
ComposerRequest command_enter_request(const LiveSession& session, BusySendMode busy_mode);

// ---- texts of the send path -----------------------------------------------------

// What stands for a prompt without text: "Image attachment", "<n> image
// attachments", the one document's name, "<n> document attachments", else
// "".
std::string attachment_summary(const std::vector<ImageAttachment>& images,
                               const std::vector<ContextAttachment>& documents);
// The prompt a picked skill wraps the request in.
std::string skill_prompt_text(std::string_view name, std::string_view instructions, std::string_view request);
// "Resolving <n> @ file mention(s) + <m> document attachment(s) as run
// context...", the parts present only when not zero.
std::string resolving_note(std::size_t mentions, std::size_t documents);
// "Tip: type @ followed by a workspace path ..." for a text holding an "@"
// that names no file.
std::string mention_tip_note();
// The notes after resolving: attached files, failed mentions, omitted
// mentions, each only when it has something to say.
std::vector<std::string> resolution_notes(const ResolvedContext& resolved);

// ---- send, queue, steer -----------------------------------------------------------

enum class SendOutcome : std::uint8_t {
  Ignored,      // nothing to send, or a run is active
  Slash,        // the text was a slash command and ran
  NoModel,      // no model connected: the Account Manager is asked for
  NoWorkspace,  // the turn and a warning were shown; nothing started
  Sent,         // handed to the prompt start
  NotStarted,   // the job that reads its files could not start: a warning
                // says so and the composer keeps everything
  AwaitingAccounts,  // the accounts are still being read: the composer
                     // keeps everything and sends once they are in
};

// What the send reaches beyond the panel.
struct SendServices {
  SlashCommandServices slash;
  // Records the use of skills for a workspace (empty: the brain's record);
  // called on a job.
  std::function<void(const std::filesystem::path& root, const std::vector<std::string>& slugs)>
      record_skills_used;
};

// The send path of the composer's content. On `Sent` the composer is
// emptied and the notes known at once are shown; the file context is read
// on a job, whose landing adds the attachment notes and starts the run on
// the conversation that sent (in front or not). Until then that
// conversation sends nothing more (`Ignored`, the text stays). The caller
// sets the frame's sent flag on `Sent` and clears it on `Slash` and
// `NoModel`.
SendOutcome send_composer_prompt(AgentPanel& panel, const PanelGui& gui,
                                 const std::optional<std::filesystem::path>& root,
                                 const std::string& model_id, PermissionMode mode,
                                 const SendServices& services = {});

// "Reading your model accounts…": the composer's notice while a send waits
// for the first look at the accounts.
std::string_view awaiting_accounts_notice();
// Whether the conversation in front has a send that waited for the first
// look at the accounts, now back: true once (the wait and its notice end
// here), and the caller sends as if the operator had.
bool take_send_after_accounts(AgentPanel& panel);

// "\n\n[queued task] ..." appended to a queued prompt.
std::string_view queued_task_suffix();
// Queues the composer's content behind the running work; false when it held
// nothing (no text, no image, no document), or when the job that reads its
// @ files and documents could not start (a warning says so and the
// composer keeps it all). A picked skill stays. The prompt takes its place
// in the queue at once; the queue starts it only once its files are in.
bool queue_composer_prompt(AgentPanel& panel, const PanelGui& gui,
                           const std::optional<std::filesystem::path>& root);

enum class SteerOutcome : std::uint8_t { Empty, Steered, RunEnded };
// Hands the composer's text to the running run. After the run stopped taking
// steering the text stays in the composer behind a warning note. Images and
// documents always stay.
SteerOutcome steer_composer_prompt(AgentPanel& panel);

// ---- queue strip -------------------------------------------------------------------

struct QueueStripView {
  std::string label;  // the front item's, cut in the middle to 72 characters
  std::size_t items = 0;
  std::size_t images = 0;
  bool held = false;
  std::string hold_icon;
  std::string hold_label;
  std::string hold_hint;
  Rgba hold_accent;
  bool steer_offered = false;
};
// None while the queue is empty.
std::optional<QueueStripView> queue_strip_view(const LiveSession& session);

struct QueueStripClicks {
  bool steer = false;
  bool hold = false;
  bool strip = false;
};
// Applies at most one: steer, else the hold flip, else opening the queue
// window.
void apply_queue_strip(AgentPanel& panel, const QueueStripClicks& clicks);

// ---- attachment chips ---------------------------------------------------------------

void remove_composer_image(LiveSession& session, std::size_t index);
void remove_composer_document(LiveSession& session, std::size_t index);
// Moves a document into the text: its content on a new line, else " @path".
void insert_composer_document(LiveSession& session, std::size_t index);

enum class AttachKind : std::uint8_t { Images, Documents };
// The chooser of the attach menu's "Attach image" ("Images": png, jpg,
// jpeg, gif, webp) and "Attach file" ("Documents": text and source files).
FilesPickerRequest attach_picker_request(AttachKind kind);
using FilesPicker = std::function<std::vector<std::filesystem::path>(const FilesPickerRequest&)>;
// Runs the chooser on a job; the drain that receives the answer attaches
// each file, in the order picked, to the conversation that asked while it
// is still in front (images as images; documents by the workspace rules).
// A cancelled chooser changes nothing. False when the job could not start.
bool start_attach_picker(AgentPanel& panel, const PanelGui& gui, AttachKind kind,
                         const std::optional<std::filesystem::path>& root, FilesPicker picker = {});
// Files dropped on the window, in drop order, by the workspace rules.
void attach_dropped_files(AgentPanel& panel, const PanelGui& gui,
                          const std::vector<std::filesystem::path>& files,
                          const std::optional<std::filesystem::path>& root);

// ---- toolbar ---------------------------------------------------------------------------

// "Plan", "Accept", "Full".
std::string_view permission_mode_chip_label(PermissionMode mode);

struct ComposerChip {
  std::string text;   // the icon, a space, the cut text
  std::string full;   // the text before the cut
  std::string hover;  // the hover text
  bool connected = false;
  float min_width = 148;
};
// The model chip. A stored effort the active provider does not offer is
// put back to the provider's replacement and saved (the first frame it is
// seen). `compact` while the composer holds any text.
ComposerChip composer_chip(AgentPanel& panel, std::string_view model_id, bool connected, bool compact);

// A label of the row and its hover text; `dot` when a "·" follows it.
struct ToolbarLabel {
  std::string text;
  std::string hover;
  bool dot = false;
  bool operator==(const ToolbarLabel&) const = default;
};
// The model of the run in progress (cut to 22 characters); none while idle
// or when the run's model is unknown. A "·" follows unless the sandbox is
// off and no token was counted yet.
std::optional<ToolbarLabel> run_model_note(const LiveSession& session, SandboxMode sandbox);
// The sandbox's badge (its icon and name); none with the sandbox off. A "·"
// follows once tokens were counted.
std::optional<ToolbarLabel> sandbox_badge(SandboxMode sandbox, std::uint32_t session_tokens);

struct SessionStats {
  std::string label;
  std::string hover;
  // The context in use over the model's window (0..1) when both are known.
  std::optional<float> context_fraction;
  std::optional<std::string> gauge_hover;
};
// None before the conversation processed any token.
std::optional<SessionStats> session_stats(const LiveSession& session);
// The gauge's fill: red from 0.85, amber from 0.6, else green.
Rgba context_gauge_colour(float fraction);

// The row's geometry (points).
inline constexpr float kAttachButtonSize = 32;  // a circle
inline constexpr float kAttachPlusArm = 6;      // the plus reaches this far from the centre
inline constexpr float kAttachPlusStroke = 2.6f;
inline constexpr float kChipHeight = 22;
inline constexpr float kChipRounding = 255;  // fully rounded ends
inline constexpr float kContextPopupWidth = 340;
inline constexpr float kContextPopupGap = 4;
inline constexpr float kUsageButtonWidth = 26;
inline constexpr float kUsageButtonHeight = 22;
inline constexpr float kUsageButtonRounding = 6;
inline constexpr float kGaugeWidth = 56;
inline constexpr float kGaugeHeight = 6;
inline constexpr float kGaugeRounding = 2;
inline constexpr float kHoverRingRounding = 7;
// How long the hover ring takes to grow in (seconds).
inline constexpr float kHoverRingSeconds = 1.0f / 12;

// The row's colours from the theme's roles: the composer accent (the
// selection stroke on a dark theme, the selection fill on a light one),
// the inactive widgets' background, the weak text and the extreme
// background.
struct ToolbarColours {
  Rgba accent;
  Rgba attach_fill;
  Rgba attach_stroke;
  Rgba chip;  // the accent with a model connected, else the weak text
  Rgba chip_fill;
  Rgba chip_stroke;
  Rgba usage_fill;
  Rgba usage_stroke;
  Rgba gauge_track;
  bool operator==(const ToolbarColours&) const = default;
};
ToolbarColours toolbar_colours(Rgba accent, Rgba widget_fill, Rgba weak_text, Rgba extreme_bg,
                               bool connected);

// The hover ring round a rectangle at animation value `t` (0..1): how far
// it stands out, its stroke width and the strength of its colour; none at
// t = 0.
struct HoverRing {
  float grow = 0;
  float width = 0;
  float strength = 0;
};
std::optional<HoverRing> hover_ring_at(float t);

// The usage page the Grok button opens: the setting when it is an https
// address, else none.
std::optional<std::string> grok_usage_address(std::string_view setting);

}  // namespace mossvane

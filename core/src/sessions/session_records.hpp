// The records nested in a session file: transcript turns (`SessionTurn`
// with its tool call, documents and the `RunRecord` of a finished run),
// model-history messages (`ApiMessage` in its stored form), the composer
// draft and the queued prompts. Each has a writer that emits the keys in
// their fixed order and a restoring reader that fills defaults, drops what
// cannot be restored, and never fails the whole conversation.
//
// The same stored `ApiMessage` form is the line format of the evicted
// messages log.
//
// Pure functions over values (documents check the disk only to re-attach a
// workspace file); any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/image_prep.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "providers/api_message.hpp"
#include "sessions/context_breakdown.hpp"

namespace mossvane {

enum class TurnRole { User, Assistant, Reasoning, Tool, Summary, Note, Error };
std::string_view to_string(TurnRole role);
std::optional<TurnRole> parse_turn_role(std::string_view text);

enum class AuthRecovery { Grok, Codex, Copilot };
std::string_view to_string(AuthRecovery value);
// Also reads the former spellings "chatgpt" (codex) and "github" (copilot).
std::optional<AuthRecovery> parse_auth_recovery(std::string_view text);

enum class DocumentSource { Paste, Workspace, External };
std::string_view to_string(DocumentSource source);
// "workspace" and "external"; anything else is a paste.
DocumentSource parse_document_source(std::string_view text);

// A document attached to a prompt as context.
struct DocumentRecord {
  std::string name;
  std::string context_path;
  DocumentSource source = DocumentSource::Paste;
  std::uint64_t char_count = 0;
  std::uint64_t line_count = 0;
  std::optional<std::string> text;  // absent for workspace documents and dropped texts
  bool operator==(const DocumentRecord&) const = default;
};

// A file's content attached to a queued prompt.
struct FileContext {
  std::string path;
  std::string contents;
  bool truncated = false;
  bool operator==(const FileContext&) const = default;
};

// The tool call a tool turn shows.
struct TurnTool {
  std::string id;
  std::string name;
  std::string summary;
  std::string result;
  bool ok = true;                   // false only for a failed call
  std::optional<std::uint64_t> ms;  // none while the call runs
  // The desktop's capped copy of the call's raw arguments; written as the
  // extra key "raw_arguments" only when present, so older files (and files
  // for older readers) stay as they were.
  std::optional<std::string> raw_arguments;
  bool operator==(const TurnTool&) const = default;
};

struct ApprovalTally {
  std::uint32_t approved = 0;
  std::uint32_t denied = 0;
  std::uint32_t rejected_edits = 0;
  bool operator==(const ApprovalTally&) const = default;
};

struct VerifySnapshot {
  std::optional<std::string> mission_id;
  std::optional<std::string> mission_title;
  std::uint64_t command_count = 0;
  bool ran = false;
  std::vector<std::string> evidence;
  bool operator==(const VerifySnapshot&) const = default;
};

// The summary of one run, kept on the turn that ends it.
struct RunRecord {
  std::string model;
  std::string stop_reason;
  std::uint64_t duration_ms = 0;
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
  std::uint32_t tokens_total = 0;
  std::uint32_t cache_read = 0;
  std::uint32_t tool_calls = 0;
  std::optional<double> cost_usd;
  ApprovalTally approvals;
  VerifySnapshot verify;
  std::optional<std::uint64_t> restore_seq;
  std::optional<std::string> restore_label;
  bool review_first_edit = false;
  std::uint32_t compact_events = 0;
  std::optional<std::string> compact_note;
  bool operator==(const RunRecord&) const = default;
};

// One transcript entry.
struct SessionTurn {
  TurnRole role = TurnRole::User;
  std::string text;
  std::optional<std::uint64_t> ms;
  std::optional<std::uint64_t> checkpoint_watermark;
  std::optional<std::uint64_t> history_watermark;
  // A user turn: the conversation's history generation when its
  // `history_watermark` was taken. The watermark still points into the
  // model history only while the two match; a turn saved without it counts
  // as older than any reshaping.
  std::optional<std::uint64_t> history_generation;
  std::vector<std::string> images;  // data URLs
  std::vector<DocumentRecord> documents;
  std::optional<TurnTool> tool;
  std::optional<ContextBreakdown> context_breakdown;
  std::optional<AuthRecovery> auth_recovery;
  std::optional<RunRecord> run_record;
  bool operator==(const SessionTurn&) const = default;
};

// An image attached to a prompt: its name and data URL (what is stored and
// sent) and, once decoded, its RGBA pixels (shared, never changed) with the
// name a window's texture cache keeps them under. Two images are equal when
// their name and URL are: the pixels only follow from the URL.
struct DraftImage {
  std::string name;
  std::string data_url;
  std::shared_ptr<const DecodedImage> rgba;
  std::string texture_name;
  bool operator==(const DraftImage& other) const { return name == other.name && data_url == other.data_url; }
};

// The composer's unsent content.
struct ComposerDraft {
  std::string input;
  std::vector<DraftImage> attachments;
  std::vector<DocumentRecord> documents;
  bool operator==(const ComposerDraft&) const = default;
  bool empty() const { return input.empty() && attachments.empty() && documents.empty(); }
};

// The conversation in another project that handed work over (or asked for
// it): its folder and conversation key, and the project it asked to open.
struct CrossProjectOrigin {
  std::filesystem::path workspace_root;
  std::string mission_session_id;
  std::optional<std::filesystem::path> target;
  bool operator==(const CrossProjectOrigin&) const = default;
};

// A prompt waiting behind the running agent. Images are stored as bare data
// URLs; the names are given again on restore. The id (from a process-wide
// counter) and the cross-project origin live in memory only: neither is
// written, and a restored prompt has id 0 and no origin.
struct QueuedPrompt {
  std::string display;
  std::string prompt;
  std::vector<FileContext> file_contexts;
  std::vector<DraftImage> images;
  std::vector<DocumentRecord> documents;
  std::uint64_t id = 0;
  std::optional<CrossProjectOrigin> cross_project_origin;
  // The run starts in plan mode whatever the operator's permission mode.
  bool plan_request = false;
  bool operator==(const QueuedPrompt&) const = default;
};

// The next queued-prompt id of the process (1, 2, ...; atomic).
std::uint64_t next_queued_prompt_id();

// What a saver knows of a record's content without reading it: a number
// never given twice in the process (`next_record_revision`), taken by a
// record that is copied for a save and cleared (0: unknown) whenever the
// record changes, so two records of one revision hold the same content.
// Not part of the record's value: records compare equal whatever their
// revisions.
struct RecordRevision {
  std::uint64_t value = 0;
  bool operator==(const RecordRevision&) const { return true; }
};
// 1, 2, ... (atomic).
std::uint64_t next_record_revision();

// ---- writing ---------------------------------------------------------------

Json run_record_json(const RunRecord& record);
Json session_turn_json(const SessionTurn& turn);
Json api_message_record_json(const ApiMessage& message);
std::vector<Json> serialize_session_turns(const std::vector<SessionTurn>& turns);
std::vector<Json> serialize_api_messages(const std::vector<ApiMessage>& messages);
Json composer_draft_json(const ComposerDraft& draft);
Json queued_prompt_json(const QueuedPrompt& prompt);
// The draft and queue form of a document: none for a paste or external
// document whose text is not held.
std::optional<Json> draft_document_value(const DocumentRecord& document);

// ---- restoring -------------------------------------------------------------

Result<ApprovalTally> read_approval_tally(const Json& value);
Result<VerifySnapshot> read_verify_snapshot(const Json& value);
Result<RunRecord> read_run_record(const Json& value);
// None when the turn has no listed role.
std::optional<SessionTurn> read_session_turn(const Json& value);
// None when the role is missing or unknown, or a system or user message has
// no text.
std::optional<ApiMessage> read_api_message_record(const Json& value);

// The id a stored tool turn without one gets: "synth_" and 16 hex digits of
// SipHash-1-3 over name, summary, the first 256 characters of the result
// and the result's byte length.
std::string synth_tool_id(std::string_view name, std::string_view summary, std::string_view result);

// Whether a data URL holds an image that decodes.
bool data_url_image_decodes(std::string_view data_url);

// Draft and queue documents are restored against the workspace: a
// workspace document comes back (without text) only when its path resolves
// inside `workspace_root`.
std::optional<ComposerDraft> read_composer_draft(const Json& value,
                                                 const std::filesystem::path& workspace_root);
std::optional<QueuedPrompt> read_queued_prompt(const Json& value,
                                               const std::filesystem::path& workspace_root);

// Makes the history valid to send: a tool result whose call is not the
// open call of the assistant message before it is dropped, and a call left
// without a result gets `kUnfinishedToolResult` right after its reply's
// results. Returns how many messages were dropped and added.
struct HistoryRepair {
  std::size_t dropped_results = 0;
  std::size_t added_results = 0;
};
inline constexpr std::string_view kUnfinishedToolResult =
    "[cancelled] the run stopped before this tool call finished.";
HistoryRepair repair_tool_results(std::vector<ApiMessage>& messages);

}  // namespace mossvane

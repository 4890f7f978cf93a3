// Writing and restoring the records nested in a session file.
#include "sessions/session_records.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <system_error>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/image_prep.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "store/path_within.hpp"

namespace mossvane {
namespace {

// Converts session state to JSON and back: transcript turns, model messages, the composer draft
// and queued prompts. The two directions form pairs, so a key written by a writer here has to
// match what its reader looks up. Readers go through small member helpers that turn a missing or
// wrongly typed member into "none"; the caller then picks a default, skips that item or gives up
// the whole record. Run records are stricter and report errors as results, which the turn reader
// turns into a turn without a run record. A separate pass, repair_tool_results, works on messages
// already in memory and pairs tool calls with their results. The only state kept between calls is
// two atomic counters.
constexpr std::array<std::string_view, 7> kTurnRoleNames{"user",    "assistant", "reasoning", "tool",
                                                         "summary", "note",      "error"};
// The position of a name is the numeric value of its enumerator, here and in the two tables around
// it. Reordering an enum without its table would write wrong names, and an enumerator without a
// name would index past the end of the array.
constexpr std::array<std::string_view, 3> kAuthRecoveryNames{"grok", "codex", "copilot"};
constexpr std::array<std::string_view, 3> kDocumentSourceNames{"paste", "workspace", "external"};

// A member that is a string, else none.
std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A member that is a non-negative JSON integer, else none.
std::optional<std::uint64_t> count_member(const Json& object, std::string_view key) {
  // A number stored as a float, such as 3.0, is not an integer here and gives none. The unsigned
  // case is taken first so that values above the signed 64-bit maximum survive; only the rest go
  // through int64, where -1 gives none.
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto v = it->get<std::int64_t>();
  if (v < 0) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

// Returns a pointer into the caller's object, not a copy, so it is valid only while that object
// lives and is not changed. Null stands for both a missing member and one of another type, which
// lets callers skip the list with a plain if.
const Json* array_member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return nullptr;
  return &*it;
}

// Counts newlines plus one, so a trailing newline adds a last, empty line: "a\nb" gives 2 and
// "a\nb\n" gives 3. Empty text has 0 lines, not 1.
std::uint64_t line_count_of(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// Drops a carriage return only when a newline follows directly; a lone one stays. For example
// "a\r\nb\rc" becomes "a\nb\rc". The bound check comes before the look at the next character, so a
// carriage return at the very end is kept.
std::string replace_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The transcript form of a document. It stores the counts beside the text, so they are still there
// when the text itself is absent; draft_document_value writes the shorter form for drafts and
// queued prompts.
Json document_turn_json(const DocumentRecord& doc) {
  Json out = Json::object();
  out["name"] = doc.name;
  out["contextPath"] = doc.context_path;
  out["source"] = to_string(doc.source);
  out["charCount"] = doc.char_count;
  out["lineCount"] = doc.line_count;
  if (doc.text) out["text"] = *doc.text;
  return out;
}

// Only a missing name loses the document. No path is checked here, unlike in read_draft_document,
// because the entry is restored as a record of what was attached and no file is looked up.
std::optional<DocumentRecord> read_turn_document(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto name = string_member(value, "name");
  if (!name) return std::nullopt;
  DocumentRecord doc;
  doc.name = std::move(*name);
  doc.context_path = string_member(value, "contextPath").value_or(doc.name);
  doc.source = parse_document_source(string_member(value, "source").value_or(""));
  doc.text = string_member(value, "text");
  const std::string_view text = doc.text ? std::string_view(*doc.text) : std::string_view();
  // Stored counts win over counting, since a document whose text was not kept would otherwise come
  // back as 0 characters and 0 lines. The view above points into doc.text, so the text has to be
  // set before this.
  doc.char_count = count_member(value, "charCount").value_or(utf8_count(text));
  doc.line_count = count_member(value, "lineCount").value_or(line_count_of(text));
  return doc;
}

// A workspace document's path, when it resolves inside the workspace.
bool resolves_inside(const std::filesystem::path& root, const std::string& context_path) {
  if (root.empty() || context_path.empty()) return false;
  std::error_code ec;
  const auto base = std::filesystem::weakly_canonical(root, ec);
  if (ec) return false;
  const std::filesystem::path raw(context_path);
  // Both paths are made canonical before they are compared, which resolves ".." and symbolic
  // links: with root /w and no links involved, "../x" becomes /x and is refused. The weak form
  // also accepts a path whose last parts do not exist, so a deleted file is not refused for that
  // reason. A relative path is taken from the root, not from the process's current directory.
  const auto target = std::filesystem::weakly_canonical(raw.is_absolute() ? raw : root / raw, ec);
  if (ec) return false;
  return path_is_within(base, target);
}

// A document of a draft or a queued prompt.
std::optional<DocumentRecord> read_draft_document(const Json& value, const std::filesystem::path& root,
                                                  bool queued) {
  if (!value.is_object()) return std::nullopt;
  DocumentRecord doc;
  doc.name = string_member(value, "name").value_or("");
  if (doc.name.empty()) doc.name = "document.txt";
  doc.context_path = string_member(value, "contextPath").value_or(doc.name);
  doc.source = parse_document_source(string_member(value, "source").value_or(""));
  if (doc.source == DocumentSource::Workspace) {
    // A stored path is outside input: re-attaching one that leads out of the
    // workspace would send any file of the machine to the model.
    if (!resolves_inside(root, doc.context_path)) return std::nullopt;
    // Returned without text and with both counts at 0, even if the stored value carries a text.
    // From here on the document is only a reference to a file in the workspace.
    return doc;
  }
  // A paste or external document has no other source for its content, so without a stored text
  // there is nothing to restore. An empty text is still accepted for a draft.
  auto text = string_member(value, "text");
  if (!text) return std::nullopt;
  if (queued) {
    *text = replace_crlf(*text);
    // Only queued documents lose their CRLF line ends and are dropped when blank; a draft keeps
    // its text exactly as stored.
    if (trim_unicode(*text).empty()) return std::nullopt;
  }
  // The counts are computed from the text, as the draft form does not store them. This comes after
  // the CRLF change, so they describe the final text, and before the move below, which empties the
  // local string.
  doc.char_count = utf8_count(*text);
  doc.line_count = line_count_of(*text);
  doc.text = std::move(*text);
  return doc;
}

std::optional<TurnTool> read_turn_tool(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  TurnTool tool;
  tool.name = string_member(value, "name").value_or("");
  tool.summary = string_member(value, "summary").value_or("");
  tool.result = string_member(value, "result").value_or("");
  tool.id = string_member(value, "id").value_or("");
  // The id depends only on the stored content, so loading the same file again gives the same id.
  // Two calls with equal name, summary and result also share one.
  if (tool.id.empty()) tool.id = synth_tool_id(tool.name, tool.summary, tool.result);
  const auto ok_it = value.find("ok");
  // Only a literal false marks the call as failed. A missing member, null or the string "false"
  // all read as a success.
  tool.ok = !(ok_it != value.end() && ok_it->is_boolean() && !ok_it->get<bool>());
  tool.ms = count_member(value, "ms");
  tool.raw_arguments = string_member(value, "raw_arguments");
  return tool;
}

}  // namespace

std::string_view to_string(TurnRole role) { return kTurnRoleNames[static_cast<std::size_t>(role)]; }

// The reverse of to_string: the index of the matching name becomes the enumerator. The comparison
// is exact, so "User" is not a role, and read_session_turn then drops that turn.
std::optional<TurnRole> parse_turn_role(std::string_view text) {
  for (std::size_t i = 0; i < kTurnRoleNames.size(); ++i) {
    if (kTurnRoleNames[i] == text) return static_cast<TurnRole>(i);
  }
  return std::nullopt;
}

std::string_view to_string(AuthRecovery value) { return kAuthRecoveryNames[static_cast<std::size_t>(value)]; }

// The two former spellings are matched before the table and are not written again: a turn read
// with "github" is saved with "copilot".
std::optional<AuthRecovery> parse_auth_recovery(std::string_view text) {
  if (text == "chatgpt") return AuthRecovery::Codex;
  if (text == "github") return AuthRecovery::Copilot;
  for (std::size_t i = 0; i < kAuthRecoveryNames.size(); ++i) {
    if (kAuthRecoveryNames[i] == text) return static_cast<AuthRecovery>(i);
  }
  return std::nullopt;
}

std::string_view to_string(DocumentSource source) {
  return kDocumentSourceNames[static_cast<std::size_t>(source)];
}

// An unknown source falls back to Paste, which means the document must bring its own text when a
// draft or queued prompt is restored. It is thus never treated as a path to look up on disk.
DocumentSource parse_document_source(std::string_view text) {
  if (text == "workspace") return DocumentSource::Workspace;
  if (text == "external") return DocumentSource::External;
  return DocumentSource::Paste;
}

// ---- writing ---------------------------------------------------------------

Json run_record_json(const RunRecord& r) {
  Json approvals = Json::object();
  approvals["approved"] = r.approvals.approved;
  approvals["denied"] = r.approvals.denied;
  approvals["rejected_edits"] = r.approvals.rejected_edits;
  Json verify = Json::object();
  verify["mission_id"] = json_text_or_null(r.verify.mission_id);
  verify["mission_title"] = json_text_or_null(r.verify.mission_title);
  verify["command_count"] = r.verify.command_count;
  verify["ran"] = r.verify.ran;
  verify["evidence"] = r.verify.evidence;
  Json out = Json::object();
  out["model"] = r.model;
  out["stop_reason"] = r.stop_reason;
  out["duration_ms"] = r.duration_ms;
  out["tokens_in"] = r.tokens_in;
  out["tokens_out"] = r.tokens_out;
  out["tokens_total"] = r.tokens_total;
  out["cache_read"] = r.cache_read;
  out["tool_calls"] = r.tool_calls;
  // Null rather than a missing key, so that an unknown cost stays distinct from a cost of 0.
  out["cost_usd"] = r.cost_usd ? Json(*r.cost_usd) : Json(nullptr);
  out["approvals"] = std::move(approvals);
  out["verify"] = std::move(verify);
  out["restore_seq"] = r.restore_seq ? Json(*r.restore_seq) : Json(nullptr);
  out["restore_label"] = json_text_or_null(r.restore_label);
  out["review_first_edit"] = r.review_first_edit;
  out["compact_events"] = r.compact_events;
  out["compact_note"] = json_text_or_null(r.compact_note);
  return out;
}

// Unset optional members and empty lists leave their key out, and read_session_turn turns the
// missing key back into the same unset or empty value. Code that adds a member should keep both
// sides in step.
Json session_turn_json(const SessionTurn& turn) {
  Json out = Json::object();
  out["role"] = to_string(turn.role);
  out["text"] = turn.text;
  if (turn.ms) out["ms"] = *turn.ms;
  if (turn.checkpoint_watermark) out["checkpoint_watermark"] = *turn.checkpoint_watermark;
  if (turn.history_watermark) out["history_watermark"] = *turn.history_watermark;
  if (turn.history_generation) out["history_generation"] = *turn.history_generation;
  if (!turn.images.empty()) out["images"] = turn.images;
  if (!turn.documents.empty()) {
    Json docs = Json::array();
    for (const auto& doc : turn.documents) docs.push_back(document_turn_json(doc));
    out["documents"] = std::move(docs);
  }
  if (turn.tool) {
    Json tool = Json::object();
    tool["id"] = turn.tool->id;
    tool["name"] = turn.tool->name;
    tool["summary"] = turn.tool->summary;
    tool["result"] = turn.tool->result;
    tool["ok"] = turn.tool->ok;
    // Inside the tool object an unset time is written as null instead of being left out. The
    // reader sees null as "not a number" and restores none, so a call without a time survives the
    // round trip.
    tool["ms"] = turn.tool->ms ? Json(*turn.tool->ms) : Json(nullptr);
    if (turn.tool->raw_arguments) tool["raw_arguments"] = *turn.tool->raw_arguments;
    out["tool"] = std::move(tool);
  }
  if (turn.context_breakdown) out["context_breakdown"] = context_breakdown_json(*turn.context_breakdown);
  if (turn.auth_recovery) out["auth_recovery"] = to_string(*turn.auth_recovery);
  if (turn.run_record) out["run_record"] = run_record_json(*turn.run_record);
  return out;
}

Json api_message_record_json(const ApiMessage& message) {
  using namespace api_message;
  Json out = Json::object();
  if (const auto* m = message.get_if<System>()) {
    out["role"] = "system";
    out["content"] = m->text;
  } else if (const auto* u = message.get_if<User>()) {
    out["role"] = "user";
    out["content"] = u->text;
  } else if (const auto* a = message.get_if<Assistant>()) {
    out["role"] = "assistant";
    // Null and "" are kept apart: null is read back as no content, "" as an empty text. A reply
    // that consists only of tool calls can have no content at all.
    out["content"] = a->content ? Json(*a->content) : Json(nullptr);
    if (!a->tool_calls.empty()) {
      Json calls = Json::array();
      for (const auto& call : a->tool_calls) {
        Json c = Json::object();
        c["id"] = call.id;
        c["name"] = call.name;
        c["arguments"] = call.arguments;
        calls.push_back(std::move(c));
      }
      out["tool_calls"] = std::move(calls);
    }
  } else if (const auto* t = message.get_if<Tool>()) {
    out["role"] = "tool";
    out["tool_call_id"] = t->tool_call_id;
    out["content"] = t->content;
  } else if (const auto* o = message.get_if<Opaque>()) {
    out["role"] = "opaque";
    out["item"] = o->item;
  }
  return out;
}

std::vector<Json> serialize_session_turns(const std::vector<SessionTurn>& turns) {
  std::vector<Json> out;
  out.reserve(turns.size());
  for (const auto& turn : turns) out.push_back(session_turn_json(turn));
  return out;
}

std::vector<Json> serialize_api_messages(const std::vector<ApiMessage>& messages) {
  std::vector<Json> out;
  out.reserve(messages.size());
  for (const auto& message : messages) out.push_back(api_message_record_json(message));
  return out;
}

// Counts are left out because the reader computes them from the text. A workspace document is
// written without its text even when one is held, since only its path is used on restore.
std::optional<Json> draft_document_value(const DocumentRecord& document) {
  Json out = Json::object();
  out["name"] = document.name;
  out["contextPath"] = document.context_path;
  out["source"] = to_string(document.source);
  if (document.source == DocumentSource::Workspace) return out;
  if (!document.text) return std::nullopt;
  out["text"] = *document.text;
  return out;
}

Json composer_draft_json(const ComposerDraft& draft) {
  Json attachments = Json::array();
  for (const auto& image : draft.attachments) {
    Json a = Json::object();
    a["name"] = image.name;
    a["dataUrl"] = image.data_url;
    attachments.push_back(std::move(a));
  }
  Json documents = Json::array();
  for (const auto& doc : draft.documents) {
    // Documents that have no writable form are skipped without a sign, so the stored list can be
    // shorter than the one in the draft.
    if (auto v = draft_document_value(doc)) documents.push_back(std::move(*v));
  }
  Json out = Json::object();
  out["input"] = draft.input;
  out["attachments"] = std::move(attachments);
  out["documents"] = std::move(documents);
  return out;
}

Json queued_prompt_json(const QueuedPrompt& prompt) {
  Json contexts = Json::array();
  for (const auto& fc : prompt.file_contexts) {
    Json c = Json::object();
    c["path"] = fc.path;
    c["contents"] = fc.contents;
    c["truncated"] = fc.truncated;
    contexts.push_back(std::move(c));
  }
  Json images = Json::array();
  for (const auto& image : prompt.images) images.push_back(image.data_url);
  Json documents = Json::array();
  for (const auto& doc : prompt.documents) {
    if (auto v = draft_document_value(doc)) documents.push_back(std::move(*v));
  }
  Json out = Json::object();
  out["display"] = prompt.display;
  out["prompt"] = prompt.prompt;
  out["fileContexts"] = std::move(contexts);
  out["images"] = std::move(images);
  out["documents"] = std::move(documents);
  // Written only when set: a queued review restored after a restart must
  // still start in plan mode, without Write, Edit or Bash.
  if (prompt.plan_request) out["planRequest"] = true;
  return out;
}

// ---- restoring -------------------------------------------------------------

Result<ApprovalTally> read_approval_tally(const Json& value) {
  ApprovalTally out;
  // The fields are tied to the members of out, and read_struct fills them directly. On an error
  // the partly filled struct is thrown away and only the error is returned.
  const std::array fields{record::json::required("approved", out.approved),
                          record::json::required("denied", out.denied),
                          record::json::required("rejected_edits", out.rejected_edits)};
  if (auto s = record::json::read_struct(value, "struct ApprovalTally", fields); !s)
    return std::move(s).error();
  return out;
}

Result<VerifySnapshot> read_verify_snapshot(const Json& value) {
  VerifySnapshot out;
  const std::array fields{record::json::optional("mission_id", out.mission_id),
                          record::json::optional("mission_title", out.mission_title),
                          record::json::required("command_count", out.command_count),
                          record::json::required("ran", out.ran),
                          record::json::required("evidence", out.evidence)};
  if (auto s = record::json::read_struct(value, "struct VerifySnapshot", fields); !s)
    return std::move(s).error();
  return out;
}

// All or nothing: an error in one member, including the nested tally and snapshot, fails the whole
// run record. read_session_turn then leaves the record out but keeps the turn.
Result<RunRecord> read_run_record(const Json& value) {
  RunRecord out;
  // The nested records have their own readers, so these callbacks adapt them to a field: they pass
  // an error up as a status and store the value in out only on success. They capture out by
  // reference and are used only within this call.
  auto approvals = [&](const Json& v) -> Status {
    auto r = read_approval_tally(v);
    if (!r) return std::move(r).error();
    out.approvals = *r;
    return ok();
  };
  auto verify = [&](const Json& v) -> Status {
    auto r = read_verify_snapshot(v);
    if (!r) return std::move(r).error();
    out.verify = std::move(*r);
    return ok();
  };
  const std::array fields{record::json::required("model", out.model),
                          record::json::required("stop_reason", out.stop_reason),
                          record::json::required("duration_ms", out.duration_ms),
                          record::json::required("tokens_in", out.tokens_in),
                          record::json::required("tokens_out", out.tokens_out),
                          record::json::required("tokens_total", out.tokens_total),
                          record::json::required("cache_read", out.cache_read),
                          record::json::required("tool_calls", out.tool_calls),
                          record::json::optional("cost_usd", out.cost_usd),
                          record::json::Field{"approvals", true, approvals},
                          record::json::Field{"verify", true, verify},
                          record::json::optional("restore_seq", out.restore_seq),
                          record::json::optional("restore_label", out.restore_label),
                          record::json::optional("review_first_edit", out.review_first_edit),
                          record::json::optional("compact_events", out.compact_events),
                          record::json::optional("compact_note", out.compact_note)};
  if (auto s = record::json::read_struct(value, "struct RunRecord", fields); !s) return std::move(s).error();
  return out;
}

// Only the role decides whether the turn survives; other damaged members fall away one by one. For
// example {"role":"user","images":["x"]} gives a user turn with empty text and no images, since
// "x" has no comma and so is no data URL.
std::optional<SessionTurn> read_session_turn(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto role_text = string_member(value, "role");
  if (!role_text) return std::nullopt;
  const auto role = parse_turn_role(*role_text);
  if (!role) return std::nullopt;
  SessionTurn turn;
  turn.role = *role;
  turn.text = string_member(value, "text").value_or("");
  turn.ms = count_member(value, "ms");
  turn.checkpoint_watermark = count_member(value, "checkpoint_watermark");
  turn.history_watermark = count_member(value, "history_watermark");
  turn.history_generation = count_member(value, "history_generation");
  if (const Json* images = array_member(value, "images")) {
    for (const Json& image : *images) {
      // The type test must come first, because get_ref throws on a value that is not a string. The
      // reference also avoids copying a long data URL before it is known to decode.
      if (image.is_string() && data_url_image_decodes(image.get_ref<const std::string&>())) {
        turn.images.push_back(image.get<std::string>());
      }
    }
  }
  if (const Json* docs = array_member(value, "documents")) {
    for (const Json& doc : *docs) {
      if (auto d = read_turn_document(doc)) turn.documents.push_back(std::move(*d));
    }
  }
  if (const auto it = value.find("tool"); it != value.end()) turn.tool = read_turn_tool(*it);
  if (const auto it = value.find("context_breakdown"); it != value.end()) {
    if (auto b = read_context_breakdown(*it)) turn.context_breakdown = std::move(*b);
  }
  if (auto recovery = string_member(value, "auth_recovery"))
    turn.auth_recovery = parse_auth_recovery(*recovery);
  if (const auto it = value.find("run_record"); it != value.end()) {
    if (auto r = read_run_record(*it)) turn.run_record = std::move(*r);
  }
  return turn;
}

std::optional<ApiMessage> read_api_message_record(const Json& value) {
  using namespace api_message;
  if (!value.is_object()) return std::nullopt;
  const auto role = string_member(value, "role");
  if (!role) return std::nullopt;
  if (*role == "system" || *role == "user") {
    auto content = string_member(value, "content");
    if (!content) return std::nullopt;
    if (*role == "system") return ApiMessage(System{std::move(*content)});
    return ApiMessage(User{std::move(*content)});
  }
  if (*role == "assistant") {
    Assistant a;
    // Unlike system and user messages, an assistant message without text is kept, as its tool
    // calls may be all it holds.
    a.content = string_member(value, "content");
    if (const Json* calls = array_member(value, "tool_calls")) {
      for (const Json& c : *calls) {
        if (!c.is_object()) continue;
        auto id = string_member(c, "id");
        auto name = string_member(c, "name");
        // A call without an id or a name is skipped while its siblings stay. A stored result for
        // it then has no call to answer, and repair_tool_results drops such a result when it runs
        // over the history.
        if (!id || !name) continue;
        ApiToolCall call;
        call.id = std::move(*id);
        call.name = std::move(*name);
        call.arguments = string_member(c, "arguments").value_or("");
        call.caller = string_member(c, "caller");
        a.tool_calls.push_back(std::move(call));
      }
    }
    return ApiMessage(std::move(a));
  }
  if (*role == "tool") {
    // A missing id becomes "" instead of losing the message. The repair pass keeps such a result
    // only if a call with an empty id is open.
    return ApiMessage(Tool{string_member(value, "tool_call_id").value_or(""),
                           string_member(value, "content").value_or("")});
  }
  if (*role == "opaque") {
    const auto it = value.find("item");
    // The item is carried whole and uninterpreted. A missing one becomes null, which is why
    // repair_tool_results checks for an object before it reads from an item.
    return ApiMessage(Opaque{it == value.end() ? Json(nullptr) : *it});
  }
  return std::nullopt;
}

std::string synth_tool_id(std::string_view name, std::string_view summary, std::string_view result) {
  std::string bytes;
  const std::string_view head = utf8_cut(result, 256);
  // The extra 11 bytes are the three separators and the eight length bytes appended below.
  bytes.reserve(name.size() + summary.size() + head.size() + 11);
  // The byte 0xFF cannot occur in valid UTF-8, so it marks the field ends without doubt: name "ab"
  // with summary "c" and name "a" with summary "bc" give different bytes.
  bytes.append(name).push_back('\xFF');
  bytes.append(summary).push_back('\xFF');
  bytes.append(head).push_back('\xFF');
  // The full length goes in as eight bytes, lowest first, whatever the platform's byte order: 258
  // gives 02 01 and six zero bytes. Results that share their beginning but differ in length
  // therefore hash different input.
  std::uint64_t length = result.size();
  for (int i = 0; i < 8; ++i) {
    bytes.push_back(static_cast<char>(length & 0xFF));
    length >>= 8;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t hash = siphash13(bytes);
  std::string id = "synth_";
  std::string digits(16, '0');
  // Fills the digits from the right, four bits at a time, so leading zeros are kept and the width
  // is fixed: a hash of 0x1f gives fourteen zeros and then "1f".
  for (int i = 15; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
    hash >>= 4;
  }
  return id + digits;
}

// Takes what follows the first comma as base64 and decodes it fully as an image. The pixels are
// dropped again, so each call pays for a whole decode. The part before the comma is not looked at.
bool data_url_image_decodes(std::string_view data_url) {
  const auto comma = data_url.find(',');
  if (comma == std::string_view::npos) return false;
  auto bytes = base64_decode(data_url.substr(comma + 1));
  if (!bytes) return false;
  return decode_image(*bytes).has_value();
}

std::optional<ComposerDraft> read_composer_draft(const Json& value,
                                                 const std::filesystem::path& workspace_root) {
  // Null means there is no draft and gives none; any other value that is not an object gives an
  // empty draft, so callers can tell the two apart.
  if (value.is_null()) return std::nullopt;
  ComposerDraft draft;
  if (!value.is_object()) return draft;
  draft.input = string_member(value, "input").value_or("");
  if (const Json* images = array_member(value, "attachments")) {
    for (const Json& image : *images) {
      if (!image.is_object()) continue;
      auto url = string_member(image, "dataUrl");
      if (!url || !data_url_image_decodes(*url)) continue;
      std::string name = string_member(image, "name").value_or("");
      if (name.empty()) name = "Draft image";
      draft.attachments.push_back(DraftImage{std::move(name), std::move(*url)});
    }
  }
  if (const Json* docs = array_member(value, "documents")) {
    for (const Json& doc : *docs) {
      if (auto d = read_draft_document(doc, workspace_root, /*queued=*/false)) draft.documents.push_back(*d);
    }
  }
  return draft;
}

std::optional<QueuedPrompt> read_queued_prompt(const Json& value,
                                               const std::filesystem::path& workspace_root) {
  if (!value.is_object()) return std::nullopt;
  auto prompt = string_member(value, "prompt");
  if (!prompt) return std::nullopt;
  const std::string_view trimmed = trim_unicode(*prompt);
  // A prompt of only white space has nothing to run, so the whole entry is dropped together with
  // its attachments.
  if (trimmed.empty()) return std::nullopt;
  QueuedPrompt out;
  out.display = string_member(value, "display").value_or("");
  // The shown text falls back to the trimmed prompt, while the prompt itself stays untrimmed: "
  // fix it \n" is shown as "fix it". The trimmed view points into the prompt string, so this copy
  // has to be made before the move on the next line.
  if (out.display.empty()) out.display = std::string(trimmed);
  out.prompt = std::move(*prompt);
  if (const Json* contexts = array_member(value, "fileContexts")) {
    for (const Json& c : *contexts) {
      if (!c.is_object()) continue;
      auto path = string_member(c, "path");
      auto contents = string_member(c, "contents");
      if (!path || !contents) continue;
      const auto t = c.find("truncated");
      out.file_contexts.push_back(FileContext{std::move(*path), std::move(*contents),
                                              t != c.end() && t->is_boolean() && t->get<bool>()});
    }
  }
  if (const Json* images = array_member(value, "images")) {
    for (std::size_t i = 0; i < images->size(); ++i) {
      const Json& image = (*images)[i];
      if (!image.is_string() || !data_url_image_decodes(image.get_ref<const std::string&>())) continue;
      // The number is the position in the stored list, not in the restored one: if the first of
      // two images does not decode, the other is still named "Queued image 2".
      out.images.push_back(DraftImage{"Queued image " + std::to_string(i + 1), image.get<std::string>()});
    }
  }
  if (const Json* docs = array_member(value, "documents")) {
    for (const Json& doc : *docs) {
      if (auto d = read_draft_document(doc, workspace_root, /*queued=*/true)) out.documents.push_back(*d);
    }
  }
  const auto plan = value.find("planRequest");
  // A missing key reads as false, which matches the writer leaving it out for ordinary prompts.
  out.plan_request = plan != value.end() && plan->is_boolean() && plan->get<bool>();
  return out;
}

// Builds a new list in one pass while tracking which calls still wait for a result. If a reply
// calls A and B and only B has a result before the next user message, the outcome is the reply,
// B's result, a placeholder for A and then the user message, with one added result reported.
HistoryRepair repair_tool_results(std::vector<ApiMessage>& messages) {
  using namespace api_message;
  HistoryRepair repair;
  std::vector<ApiMessage> out;
  out.reserve(messages.size());
  // Calls of the latest assistant reply that have no result yet, in call order.
  std::vector<std::string> open;
  // Answers the calls still open with placeholders, in call order, and forgets them. A real result
  // that turns up later finds no open call and is dropped.
  auto close_open = [&] {
    for (const auto& id : open) {
      out.push_back(Tool{id, std::string(kUnfinishedToolResult)});
      ++repair.added_results;
    }
    open.clear();
  };
  for (auto& message : messages) {
    if (const auto* tool = message.get_if<Tool>()) {
      const auto it = std::find(open.begin(), open.end(), tool->tool_call_id);
      if (it == open.end()) {
        ++repair.dropped_results;
        continue;
      }
      // Removing the id lets a call be answered only once; a second result for it counts as
      // dropped. Results may arrive in another order than the calls.
      open.erase(it);
      out.push_back(std::move(message));
      continue;
    }
    if (const auto* opaque = message.get_if<Opaque>()) {
      // Provider items pass through untouched and keep the reply's calls
      // open; a verbatim function call item opens its own.
      if (opaque->item.is_object()) {
        const auto type = string_member(opaque->item, "type");
        const auto call_id = string_member(opaque->item, "call_id");
        if (type && *type == "function_call" && call_id) open.push_back(*call_id);
      }
      out.push_back(std::move(message));
      continue;
    }
    // A system, user or assistant message ends the wait for results. Closing has to happen before
    // that message is appended, or the placeholders would land after it instead of with their
    // reply.
    close_open();
    if (const auto* assistant = message.get_if<Assistant>()) {
      std::set<std::string> seen;
      for (const auto& call : assistant->tool_calls) {
        // An id repeated within one reply is opened once. Opened twice, it would get a placeholder
        // beside its real result.
        if (seen.insert(call.id).second) open.push_back(call.id);
      }
    }
    out.push_back(std::move(message));
  }
  // Covers a history that ends while calls are still waiting, where no later message closes them.
  close_open();
  messages = std::move(out);
  return repair;
}

std::uint64_t next_queued_prompt_id() {
  static std::atomic<std::uint64_t> counter{1};
  // Relaxed order is enough, as only the uniqueness of the number matters and no other data is
  // published through it. Starting at 1 leaves 0 free for prompts that have no id yet.
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// Counts separately from the prompt ids, so the same number can appear in both; the two must not
// be compared.
std::uint64_t next_record_revision() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace mossvane

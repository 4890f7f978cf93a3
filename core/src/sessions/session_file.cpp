// Reading, writing and restoring chat session files.
#include "sessions/session_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "base/hash.hpp"
#include "base/record_reader.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "sessions/private_store.hpp"
#include "sessions/session_index.hpp"
#include "store/paths.hpp"

namespace mossvane {
namespace {

// A string member that may also be null or missing (absent); false when it
// has another type.
bool read_optional_string(Json& object, std::string_view key, std::optional<std::string>& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = std::move(it->get_ref<std::string&>());
  return true;
}

// An array member: missing leaves `out` empty; anything but an array fails.
bool read_array(Json& object, std::string_view key, std::vector<Json>& out) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_array()) return false;
  auto& array = it->get_ref<Json::array_t&>();
  out.assign(std::make_move_iterator(array.begin()), std::make_move_iterator(array.end()));
  return true;
}

std::uint64_t hash_text(std::string_view text, std::uint64_t seed) { return fnv1a64(text, seed); }

std::uint64_t hash_number(std::uint64_t value, std::uint64_t seed) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return fnv1a64(std::string_view(bytes, 8), seed);
}

std::string count_title(std::size_t n, std::string_view one, std::string_view many) {
  if (n == 1) return std::string(one);
  return std::to_string(n) + std::string(many);
}

// One element of a top-level array as the two-space dump writes it, without
// the indentation of its first line: the element's own dump with every
// further line moved in by two levels (strings hold no raw line feeds).
std::string render_element(const Json& value) {
  const std::string flat = dump_json(value, 2);
  std::string out;
  out.reserve(flat.size() + flat.size() / 8);
  std::size_t from = 0;
  for (std::size_t at = flat.find('\n'); at != std::string::npos; at = flat.find('\n', from)) {
    out.append(flat, from, at + 1 - from);
    out.append(4, ' ');
    from = at + 1;
  }
  out.append(flat, from, std::string::npos);
  return out;
}

// A key of a record taken straight from its members, for the plain turns
// and messages a long chat is mostly made of: equal members write equal
// text, so the key stands for the record's JSON without building it. The
// structured bindings name every member, so a member added to one of these
// records stops the build here until it is keyed too. Records with anything
// else (images, documents, run records...) have no such key.
class MemberKey {
 public:
  explicit MemberKey(std::uint64_t kind) : h_(mix(kind)) {}
  MemberKey& number(std::uint64_t value) {
    h_ = mix(h_ ^ mix(value + 0x9e3779b97f4a7c15ULL));
    return *this;
  }
  MemberKey& text(std::string_view value) {
    number(value.size());
    return number(xxh64(value));
  }
  MemberKey& optional_number(const std::optional<std::uint64_t>& value) {
    return value ? number(1).number(*value) : number(0);
  }
  MemberKey& optional_text(const std::optional<std::string>& value) {
    return value ? number(1).text(*value) : number(0);
  }
  std::uint64_t value() const { return h_; }

 private:
  static std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
  }
  std::uint64_t h_;
};

std::optional<std::uint64_t> member_key(const SessionTurn& turn) {
  const auto& [role, text, ms, checkpoint_watermark, history_watermark, history_generation, images,
               documents, tool, context_breakdown, auth_recovery, run_record] = turn;
  if (!images.empty() || !documents.empty() || context_breakdown || auth_recovery || run_record) {
    return std::nullopt;
  }
  MemberKey key(1);
  key.number(static_cast<std::uint64_t>(role)).text(text).optional_number(ms);
  key.optional_number(checkpoint_watermark).optional_number(history_watermark).number(tool ? 1 : 0);
  key.optional_number(history_generation);
  if (tool) {
    const auto& [id, name, summary, result, ok, tool_ms, raw_arguments] = *tool;
    key.text(id).text(name).text(summary).text(result).number(ok ? 1 : 0).optional_number(tool_ms);
    key.optional_text(raw_arguments);
  }
  return key.value();
}

std::optional<std::uint64_t> member_key(const ApiMessage& message) {
  if (const auto* user = message.get_if<api_message::User>()) {
    const auto& [text] = *user;
    return MemberKey(2).text(text).value();
  }
  if (const auto* tool = message.get_if<api_message::Tool>()) {
    const auto& [tool_call_id, content] = *tool;
    return MemberKey(3).text(tool_call_id).text(content).value();
  }
  if (const auto* reply = message.get_if<api_message::Assistant>()) {
    const auto& [content, tool_calls] = *reply;
    MemberKey key(4);
    key.optional_text(content).number(tool_calls.size());
    for (const ApiToolCall& call : tool_calls) {
      const auto& [id, name, arguments, caller] = call;
      key.text(id).text(name).text(arguments).optional_text(caller);
    }
    return key.value();
  }
  return std::nullopt;
}

// The rendered elements of `records`: the text of the last save where it
// was written from the same record, else a fresh render (kept in `fresh`,
// whose elements do not move). A record of known revision is found by it
// anywhere in the last save's list without being read; another one is
// compared by its key (its member key, else the hash of its JSON) with the
// record the last save wrote at its place. Reused texts keep their order in
// the old text, which the in-place assembly relies on.
template <class Record, class ToJson>
void render_records(const std::vector<Record>& records, const std::vector<std::uint64_t>& revisions,
                    const std::vector<SessionRenderCache::Span>& old, std::string_view old_text,
                    std::deque<std::string>& fresh, std::vector<std::string_view>& pieces,
                    std::vector<SessionRenderCache::Span>& spans, ToJson&& to_json) {
  pieces.clear();
  spans.clear();
  pieces.reserve(records.size());
  spans.reserve(records.size());
  const bool revised = revisions.size() == records.size();
  // Where a revision stood in the last save: records keep their order (the
  // list is cut, appended to, or loses its oldest), so mostly right after
  // the last one found, or at the same place; else in a map built once.
  // Revisions only grow, so one above all the last save's is new.
  std::unordered_map<std::uint64_t, std::size_t> by_revision;
  std::optional<std::uint64_t> newest_old;
  std::size_t next_old = 0;
  const auto find_old = [&](std::size_t i, std::uint64_t revision) -> std::optional<std::size_t> {
    if (next_old < old.size() && old[next_old].revision == revision) return next_old;
    if (i < old.size() && old[i].revision == revision) return i;
    if (!newest_old) {
      newest_old = 0;
      for (const SessionRenderCache::Span& span : old) newest_old = std::max(*newest_old, span.revision);
    }
    if (revision > *newest_old) return std::nullopt;
    if (by_revision.empty()) {
      for (std::size_t j = 0; j < old.size(); ++j) {
        if (old[j].revision != 0) by_revision.emplace(old[j].revision, j);
      }
    }
    if (const auto at = by_revision.find(revision); at != by_revision.end()) return at->second;
    return std::nullopt;
  };
  std::size_t reusable_from = 0;  // where the last reused text ended
  const auto reuse = [&](const SessionRenderCache::Span& span) {
    if (span.offset < reusable_from || span.offset + span.length > old_text.size()) return false;
    pieces.push_back(old_text.substr(span.offset, span.length));
    reusable_from = span.offset + span.length;
    return true;
  };
  // A record whose place the load of the file read (no revision, a key)
  // is compared by its key there, whatever its own revision.
  const auto loaded_key_at = [&](std::size_t i) -> std::optional<std::uint64_t> {
    if (i >= old.size() || old[i].revision != 0 || old[i].hash == 0) return std::nullopt;
    const std::optional<std::uint64_t> key = member_key(records[i]);
    if (!key) return std::nullopt;
    return std::max<std::uint64_t>(*key, 1);
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint64_t revision = revised ? revisions[i] : 0;
    if (revision != 0) {
      const std::optional<std::size_t> at = find_old(i, revision);
      const SessionRenderCache::Span* found = at ? &old[*at] : nullptr;
      if (at) next_old = *at + 1;
      if (found && reuse(*found)) {
        spans.push_back({revision, found->hash, 0, 0});
      } else if (const std::optional<std::uint64_t> hash = loaded_key_at(i);
                 hash && old[i].hash == *hash && reuse(old[i])) {
        // The record is still the one the load read there, now revised.
        spans.push_back({revision, *hash, 0, 0});
      } else {
        fresh.push_back(render_element(to_json(records[i])));
        pieces.push_back(fresh.back());
        spans.push_back({revision, 0, 0, 0});
      }
      continue;
    }
    std::optional<Json> value;
    std::uint64_t hash = 0;
    if (const std::optional<std::uint64_t> key = member_key(records[i])) {
      hash = *key;
    } else {
      value = to_json(records[i]);
      hash = std::hash<Json>{}(*value);
    }
    hash = std::max<std::uint64_t>(hash, 1);  // 0 means no hash was taken
    if (!(i < old.size() && old[i].hash == hash && reuse(old[i]))) {
      fresh.push_back(render_element(value ? *value : to_json(records[i])));
      pieces.push_back(fresh.back());
    }
    spans.push_back({0, hash, 0, 0});
  }
}

// What the two-space dump writes between two elements of a top-level array.
constexpr std::string_view kElementSeparator = ",\n    ";

// The new file text as a list of segments, each either a part of the last
// save's text or a text of its own. Parts of the old text that follow one
// another there join into one segment, so a save that changed one record
// of a long chat moves and copies a few long runs rather than every
// element and separator.
struct Layout {
  std::string_view old_text;
  std::vector<std::string_view> segments;
  std::size_t size = 0;

  bool in_old(std::string_view segment) const {
    return segment.data() >= old_text.data() &&
           segment.data() + segment.size() <= old_text.data() + old_text.size();
  }
  void add(std::string_view segment) {
    if (segment.empty()) return;
    size += segment.size();
    if (!segments.empty() && in_old(segments.back()) && in_old(segment) &&
        segment.data() == segments.back().data() + segments.back().size()) {
      segments.back() = std::string_view(segments.back().data(), segments.back().size() + segment.size());
      return;
    }
    segments.push_back(segment);
  }
  // An element after `separator`. The old text was laid out here too, so
  // an element that starts just a separator's length after the last one
  // ends was the next element of the same array, with the same separator
  // between them: the run goes on over both without reading the old text.
  void add_element(std::string_view separator, std::string_view element) {
    if (!segments.empty() && in_old(segments.back()) && in_old(element) &&
        element.data() == segments.back().data() + segments.back().size() + separator.size()) {
      segments.back() = std::string_view(segments.back().data(),
                                         segments.back().size() + separator.size() + element.size());
      size += separator.size() + element.size();
      return;
    }
    add(separator);
    add(element);
  }
};

// The array as the two-space dump writes it for a top-level member; each of
// `spans` (one per element) gains the place its element lands at.
void add_array(Layout& out, const std::vector<std::string_view>& pieces,
               std::vector<SessionRenderCache::Span>& spans) {
  if (pieces.empty()) {
    out.add("[]");
    return;
  }
  out.add("[\n    ");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    spans[i].offset = out.size + (i == 0 ? 0 : kElementSeparator.size());
    spans[i].length = pieces[i].size();
    if (i == 0) {
      out.add(pieces[i]);
    } else {
      out.add_element(kElementSeparator, pieces[i]);
    }
  }
  out.add("\n  ]");
}

// Lays `segments` out one after the other in `text`, which some of them are
// parts of. The parts move inside the buffer (those going left in order,
// then those going right in reverse order, so none is overwritten before it
// has moved) and the other segments are copied in last: a save of a long
// chat neither holds a second copy of its text nor touches fresh memory
// for it.
void assemble_in_place(std::string& text, const std::vector<std::string_view>& segments, std::size_t size) {
  const char* const old_begin = text.data();
  const char* const old_end = old_begin + text.size();
  struct Move {
    std::size_t from, to, length;
  };
  std::vector<Move> moves;
  std::vector<std::pair<std::string_view, std::size_t>> copies;
  std::size_t at = 0;
  for (const std::string_view segment : segments) {
    if (!segment.empty() && segment.data() >= old_begin && segment.data() + segment.size() <= old_end) {
      // A part already in its place stays untouched.
      const auto from = static_cast<std::size_t>(segment.data() - old_begin);
      if (from != at) moves.push_back({from, at, segment.size()});
    } else {
      copies.emplace_back(segment, at);
    }
    at += segment.size();
  }
  if (size > text.size()) text.resize(size);
  char* const data = text.data();
  for (const Move& m : moves) {
    if (m.to <= m.from) std::memmove(data + m.to, data + m.from, m.length);
  }
  for (auto m = moves.rbegin(); m != moves.rend(); ++m) {
    if (m->to > m->from) std::memmove(data + m->to, data + m->from, m->length);
  }
  for (const auto& [segment, to] : copies) std::memcpy(data + to, segment.data(), segment.size());
  text.resize(size);
}

// The file text, in place of the last one: the top-level members through
// the ordinary dump, the two long arrays spliced in from their elements.
void render_with_elements(const RawSession& s, const std::vector<std::string_view>& turns,
                          std::vector<SessionRenderCache::Span> turn_spans,
                          const std::vector<std::string_view>& messages,
                          std::vector<SessionRenderCache::Span> message_spans, SessionRenderCache& cache) {
  RawSession top = s;
  top.turns.clear();
  top.api_messages.clear();
  const std::string skeleton = render_session_file(top);
  const std::string_view frame(skeleton);
  // A key at the start of a line cannot be inside a string.
  static constexpr std::string_view kTurns = "\n  \"turns\": [],";
  static constexpr std::string_view kMessages = "\n  \"apiMessages\": [],";
  const std::size_t t = skeleton.find(kTurns);
  const std::size_t m = skeleton.find(kMessages);
  Layout layout;
  layout.old_text = cache.file_text;
  layout.add(frame.substr(0, t + kTurns.size() - 3));
  add_array(layout, turns, turn_spans);
  layout.add(frame.substr(t + kTurns.size() - 1, m + kMessages.size() - 3 - (t + kTurns.size() - 1)));
  add_array(layout, messages, message_spans);
  layout.add(frame.substr(m + kMessages.size() - 1));
  assemble_in_place(cache.file_text, layout.segments, layout.size);
  cache.turns = std::move(turn_spans);
  cache.messages = std::move(message_spans);
}

}  // namespace

std::uint64_t session_record_key(const SessionTurn& turn) {
  const std::optional<std::uint64_t> key = member_key(turn);
  return key ? std::max<std::uint64_t>(*key, 1) : 0;
}

std::uint64_t session_record_key(const ApiMessage& message) {
  const std::optional<std::uint64_t> key = member_key(message);
  return key ? std::max<std::uint64_t>(*key, 1) : 0;
}

std::filesystem::path sessions_dir(const std::filesystem::path& root) {
  return workspace_state_dir(root) / kSessionsDirName;
}

Result<std::filesystem::path> session_file_path(const std::filesystem::path& root, std::string_view id) {
  if (!is_valid_session_id(id)) return make_error(std::errc::invalid_argument, "invalid session id");
  return sessions_dir(root) / (std::string(id) + ".json");
}

bool is_valid_session_id(std::string_view text) {
  if (text.size() < 8 || text.size() > 64) return false;
  for (const char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string normalize_agent_kind(std::string_view kind) { return kind == "grok" ? "grok" : "claude"; }

std::optional<SessionFileStamp> session_file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return session_file_stamp_of(st);
}

SessionFileCarry session_file_carry(const RawSession& top, const SessionFileStamp& stamp) {
  return SessionFileCarry{
      top.id, top.created_at, top.first_user_prompt, top.cli_session_id, top.agent_id, top.mission_session_id,
      stamp};
}

SessionFileStamp session_file_stamp_of(const struct stat& st) {
  return SessionFileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                          static_cast<std::uint64_t>(st.st_size),
                          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                              static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<RawSession> parse_session_file(std::string_view text) {
  record::json::ParseOptions options;
  options.reject_duplicates_to_depth = 1;  // nested records are plain values
  auto parsed = record::json::parse(text, options);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Json& doc = *parsed;
  RawSession out;
  SessionHeaderTexts header;
  if (!read_optional_string(doc, "id", header.id) ||
      !read_optional_string(doc, "agentKind", header.agent_kind) ||
      !read_optional_string(doc, "cliSessionId", out.cli_session_id) ||
      !read_optional_string(doc, "createdAt", header.created_at) ||
      !read_optional_string(doc, "updatedAt", header.updated_at) ||
      !read_optional_string(doc, "firstUserPrompt", header.first_prompt) ||
      !read_optional_string(doc, "agentId", out.agent_id) ||
      !read_optional_string(doc, "missionSessionId", header.mission)) {
    return std::nullopt;
  }
  if (!read_array(doc, "turns", out.turns) || !read_array(doc, "apiMessages", out.api_messages))
    return std::nullopt;
  if (const auto it = doc.find("queuePaused"); it != doc.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    out.queue_paused = it->get<bool>();
  }
  if (const auto it = doc.find("historyGeneration"); it != doc.end() && it->is_number_unsigned()) {
    out.history_generation = it->get<std::uint64_t>();
  }
  if (const auto it = doc.find("composerDraft"); it != doc.end() && !it->is_null()) {
    out.composer_draft = std::move(*it);
  }
  if (const auto it = doc.find("queuedPrompts"); it != doc.end() && !it->is_null()) {
    out.queued_prompts = std::move(*it);
  }
  if (!apply_session_header(std::move(header), out)) return std::nullopt;
  return out;
}

bool apply_session_header(SessionHeaderTexts texts, RawSession& out) {
  if (!texts.id || !is_valid_session_id(*texts.id)) return false;
  out.id = std::move(*texts.id);
  out.agent_kind = normalize_agent_kind(texts.agent_kind.value_or(""));
  if (out.cli_session_id && out.cli_session_id->empty()) out.cli_session_id.reset();
  if (out.agent_id && out.agent_id->empty()) out.agent_id.reset();
  if (texts.mission && !is_blank_text(*texts.mission)) out.mission_session_id = std::move(texts.mission);
  out.created_at = texts.created_at ? std::move(*texts.created_at) : now_rfc3339();
  out.updated_at = texts.updated_at ? std::move(*texts.updated_at) : now_rfc3339();
  out.first_user_prompt = texts.first_prompt.value_or("");
  return true;
}

std::optional<RawSession> load_session_file(const std::filesystem::path& root, std::string_view id) {
  auto path = session_file_path(root, id);
  if (!path) return std::nullopt;
  auto text = read_text_with_retry(*path);
  if (!text) return std::nullopt;
  return parse_session_file(*text);
}

std::string render_session_file(const RawSession& s) {
  Json doc = Json::object();
  doc["id"] = s.id;
  doc["agentKind"] = s.agent_kind;
  doc["cliSessionId"] = s.cli_session_id ? Json(*s.cli_session_id) : Json(nullptr);
  doc["createdAt"] = s.created_at;
  doc["updatedAt"] = s.updated_at;
  doc["firstUserPrompt"] = s.first_user_prompt;
  doc["agentId"] = s.agent_id ? Json(*s.agent_id) : Json(nullptr);
  doc["turns"] = Json::array_t(s.turns.begin(), s.turns.end());
  doc["apiMessages"] = Json::array_t(s.api_messages.begin(), s.api_messages.end());
  if (s.composer_draft) doc["composerDraft"] = *s.composer_draft;
  doc["queuedPrompts"] = s.queued_prompts ? *s.queued_prompts : Json::array();
  if (s.queue_paused) doc["queuePaused"] = *s.queue_paused;
  if (s.mission_session_id) doc["missionSessionId"] = *s.mission_session_id;
  if (s.history_generation) doc["historyGeneration"] = *s.history_generation;
  return dump_json(doc, 2);
}

std::string normalize_session_title(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = utf8_decode_next(text, pos);
    if (pos == start) ++pos;  // never stall on a byte the decoder refused
    if (cp && is_unicode_white_space(*cp)) {
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed.push_back(' ');
    pending_space = false;
    collapsed.append(text.substr(start, pos - start));
  }
  if (utf8_count(collapsed) <= 120) return collapsed;
  std::string out(utf8_cut(collapsed, 117));
  out += "\u2026";
  return out;
}

std::string session_title_candidate(const SessionChat& chat) {
  for (const auto& turn : chat.turns) {
    if (turn.role == TurnRole::User) return turn.text;
  }
  const std::string_view input = trim_unicode(chat.composer.input);
  if (!input.empty()) return std::string(input);
  if (!chat.composer.attachments.empty()) {
    return count_title(chat.composer.attachments.size(), "Image attachment draft", " image attachment draft");
  }
  if (!chat.composer.documents.empty()) {
    return count_title(chat.composer.documents.size(), "Document attachment draft",
                       " document attachment draft");
  }
  return "";
}

std::uint64_t session_save_fingerprint(const SessionChat& chat) {
  std::uint64_t h = kFnv64Offset;
  h = hash_number(chat.turns.size(), h);
  if (!chat.turns.empty()) {
    h = hash_number(chat.last_turn_version, h);
    h = hash_text(chat.turns.back().text, h);
  }
  h = hash_number(chat.api_messages.size(), h);
  // A record changed anywhere in the chat has a new revision.
  for (const std::vector<std::uint64_t>* revisions : {&chat.turn_revisions, &chat.message_revisions}) {
    std::uint64_t mixed = revisions->size();
    for (const std::uint64_t revision : *revisions) mixed = (mixed ^ revision) * 0x9e3779b97f4a7c15ULL;
    h = hash_number(mixed, h);
  }
  h = hash_number(chat.composer.empty() ? 0 : fnv1a64(dump_json(composer_draft_json(chat.composer))), h);
  h = hash_number(chat.queued_prompts.size(), h);
  if (!chat.queued_prompts.empty()) h = hash_text(chat.queued_prompts.front().prompt, h);
  h = hash_number(chat.queue_paused ? (*chat.queue_paused ? 2 : 1) : 0, h);
  h = hash_number(chat.history_generation ? *chat.history_generation + 1 : 0, h);
  return h;
}

Result<SessionSaveOutcome> save_chat_session(const std::filesystem::path& root, SessionChat& chat,
                                             const SessionSaveOptions& options) {
  if (chat.turns.empty() && chat.queued_prompts.empty() && chat.composer.empty()) {
    return SessionSaveOutcome::Skipped;
  }
  const std::uint64_t fingerprint = session_save_fingerprint(chat);
  if (chat.saved_fingerprint == fingerprint) return SessionSaveOutcome::Skipped;
  const std::string title = session_title_candidate(chat);
  if (auto s = private_store::ensure_dir(root, sessions_dir(root)); !s) return std::move(s).error();

  RawSession record;
  record.updated_at = options.now.empty() ? now_rfc3339() : options.now;
  record.id = chat.session_id && is_valid_session_id(*chat.session_id) ? *chat.session_id : new_uuid_v4();
  auto path = session_file_path(root, record.id);
  if (!path) return std::move(path).error();
  // The conversation's memory lends the chat what its last save kept, and
  // takes back what this one leaves, whatever becomes of it.
  std::unique_lock<std::mutex> memory_lock;
  struct GiveBack {
    SessionChat& chat;
    ~GiveBack() {
      if (!chat.memory) return;
      chat.memory->carried = chat.carried;
      chat.memory->render_cache = std::move(chat.render_cache);
    }
  };
  if (chat.memory) {
    memory_lock = std::unique_lock(chat.memory->mutex);
    if (!chat.carried) chat.carried = std::move(chat.memory->carried);
    if (chat.render_cache.file_text.empty()) chat.render_cache = std::move(chat.memory->render_cache);
  }
  const GiveBack give_back{chat};
  // What the previous file carries over comes from memory when this chat
  // read or wrote that very file last; otherwise from the file itself.
  std::optional<RawSession> existing;
  if (chat.carried && chat.carried->id == record.id && session_file_stamp(*path) == chat.carried->stamp) {
    const SessionFileCarry& carried = *chat.carried;
    existing.emplace();
    existing->created_at = carried.created_at;
    existing->first_user_prompt = carried.first_user_prompt;
    existing->cli_session_id = carried.cli_session_id;
    existing->agent_id = carried.agent_id;
    existing->mission_session_id = carried.mission_session_id;
  } else {
    existing = load_session_file(root, record.id);
  }
  record.created_at = existing ? existing->created_at : record.updated_at;
  record.first_user_prompt = existing && !existing->first_user_prompt.empty()
                                 ? existing->first_user_prompt
                                 : normalize_session_title(title);
  if (existing) record.cli_session_id = existing->cli_session_id;
  record.agent_id = chat.agent_id && !chat.agent_id->empty() ? chat.agent_id
                                                             : (existing ? existing->agent_id : std::nullopt);
  record.mission_session_id = chat.mission_session_id && !is_blank_text(*chat.mission_session_id)
                                  ? chat.mission_session_id
                                  : (existing ? existing->mission_session_id : std::nullopt);
  record.agent_kind = "grok";
  if (!chat.composer.empty()) record.composer_draft = composer_draft_json(chat.composer);
  Json queue = Json::array();
  for (const auto& prompt : chat.queued_prompts) queue.push_back(queued_prompt_json(prompt));
  record.queued_prompts = std::move(queue);
  record.queue_paused = chat.queue_paused;
  record.history_generation = chat.history_generation;

  // The new text takes the place of the last one (reusing its unchanged
  // records); the cache always follows the text it holds, whatever becomes
  // of this save.
  SessionRenderCache& cache = chat.render_cache;
  {
    std::deque<std::string> fresh;
    std::vector<std::string_view> turn_pieces, message_pieces;
    std::vector<SessionRenderCache::Span> turn_spans, message_spans;
    render_records(chat.turns, chat.turn_revisions, cache.turns, cache.file_text, fresh, turn_pieces,
                   turn_spans, session_turn_json);
    render_records(chat.api_messages, chat.message_revisions, cache.messages, cache.file_text, fresh,
                   message_pieces, message_spans, api_message_record_json);
    render_with_elements(record, turn_pieces, std::move(turn_spans), message_pieces, std::move(message_spans),
                         cache);
  }
  const std::string& written_text = cache.file_text;

  if (!existing) {
    // A file that is there but does not read is kept aside rather than
    // silently replaced: it may hold what the chat in memory lost.
    // When it cannot be moved, the save fails rather than overwrite it.
    std::error_code ec;
    if (std::filesystem::is_regular_file(*path, ec)) {
      if (auto aside = set_aside_as_bad(*path); !aside) return std::move(aside).error();
    }
  }
  std::optional<struct stat> written_stat;
  auto written = private_store::replace_file(*path, written_text, options.ops, &written_stat);
  if (!written) return std::move(written).error();
  chat.saved_fingerprint = fingerprint;
  chat.session_id = record.id;
  // The stamp is the written file's own: once renamed, the path may
  // already name another writer's file.
  if (written_stat) {
    chat.carried = session_file_carry(record, session_file_stamp_of(*written_stat));
  } else {
    chat.carried.reset();
  }
  update_session_index(root, SessionSummary{record.id, record.agent_kind, record.created_at,
                                            record.updated_at, record.first_user_prompt, chat.turns.size()});
  return SessionSaveOutcome::Written;
}

std::string partial_restore_notice(std::size_t turns, std::size_t messages) {
  return "Resumed this conversation, but " + std::to_string(turns) + " transcript turn(s) and " +
         std::to_string(messages) +
         " model-history message(s) couldn't be restored (the saved session looks partial or is from an "
         "older "
         "format).";
}

LoadedChat restore_chat_session(RawSession raw, const std::filesystem::path& root) {
  std::vector<SessionTurn> turns;
  std::size_t dropped_turns = 0;
  turns.reserve(raw.turns.size());
  for (const Json& value : raw.turns) {
    if (auto turn = read_session_turn(value)) {
      turns.push_back(std::move(*turn));
    } else {
      ++dropped_turns;
    }
  }
  std::vector<ApiMessage> messages;
  std::size_t dropped_messages = 0;
  messages.reserve(raw.api_messages.size());
  for (const Json& value : raw.api_messages) {
    if (auto message = read_api_message_record(value)) {
      messages.push_back(std::move(*message));
    } else {
      ++dropped_messages;
    }
  }
  raw.turns.clear();
  raw.api_messages.clear();
  return restore_read_chat(std::move(raw), std::move(turns), dropped_turns, std::move(messages),
                           dropped_messages, root);
}

LoadedChat restore_read_chat(RawSession raw, std::vector<SessionTurn> turns, std::size_t dropped_turns,
                             std::vector<ApiMessage> messages, std::size_t dropped_messages,
                             const std::filesystem::path& root) {
  LoadedChat out;
  SessionChat& chat = out.chat;
  chat.turns = std::move(turns);
  chat.api_messages = std::move(messages);
  out.dropped_turns = dropped_turns;
  out.dropped_messages = dropped_messages;
  out.repair = repair_tool_results(chat.api_messages);
  chat.session_id = raw.id;
  chat.mission_session_id = raw.mission_session_id;
  chat.agent_id = raw.agent_id;
  if (raw.composer_draft) {
    if (auto draft = read_composer_draft(*raw.composer_draft, root)) chat.composer = std::move(*draft);
  }
  chat.queue_paused = raw.queue_paused;
  chat.history_generation = raw.history_generation;
  if (raw.queued_prompts && raw.queued_prompts->is_array()) {
    for (const Json& value : *raw.queued_prompts) {
      if (auto prompt = read_queued_prompt(value, root)) chat.queued_prompts.push_back(std::move(*prompt));
    }
  }
  if (out.dropped_turns != 0 || out.dropped_messages != 0) {
    SessionTurn note;
    note.role = TurnRole::Note;
    note.text = partial_restore_notice(out.dropped_turns, out.dropped_messages);
    chat.turns.push_back(std::move(note));
  }
  raw.turns.clear();
  raw.api_messages.clear();
  out.raw = std::move(raw);
  return out;
}

void revise_loaded_records(LoadedChat& loaded) {
  SessionChat& chat = loaded.chat;
  const auto revise = [](std::size_t count, std::vector<std::uint64_t>& revisions,
                         std::vector<SessionRenderCache::Span>& places, bool places_hold) {
    revisions.resize(count);
    for (std::uint64_t& revision : revisions) revision = next_record_revision();
    // The load's places stand for the records read, in order; a history
    // the repair changed is no longer that list.
    if (!places_hold || places.size() > count) {
      places.clear();
      return;
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (places[i].revision == 0) places[i].revision = revisions[i];
    }
  };
  SessionRenderCache& cache = chat.render_cache;
  revise(chat.turns.size(), chat.turn_revisions, cache.turns, true);
  revise(chat.api_messages.size(), chat.message_revisions, cache.messages,
         loaded.repair.dropped_results == 0 && loaded.repair.added_results == 0);
}

Result<LoadedChat> open_or_start_chat(const std::filesystem::path& root, std::string_view id) {
  if (!is_valid_session_id(id)) return make_error(std::errc::invalid_argument, "invalid session id");
  if (auto loaded = load_chat_session(root, id)) return std::move(*loaded);
  LoadedChat fresh;
  fresh.chat.session_id = std::string(id);
  fresh.raw.id = std::string(id);
  auto path = session_file_path(root, id);
  struct stat st {};
  if (!path || ::lstat(path->c_str(), &st) != 0) return fresh;
  // There but unreadable: say why, and keep it where the operator can find
  // it rather than let the first save replace it unannounced.
  std::string reason = "not a session file";
  if (auto text = read_text_with_retry(*path); !text) {
    reason = text.error().text();
  } else if (auto read = read_chat_session(*text, root); !read) {
    reason = read.error().text();
  }
  Result<std::filesystem::path> kept = set_aside_as_bad(*path);
  if (!kept) return kept.error();
  fresh.unreadable = "The saved conversation " + std::string(id) + " could not be read (" + reason +
                     "); it was kept as " + kept->string() + ". A new conversation was started.";
  return fresh;
}

}  // namespace mossvane

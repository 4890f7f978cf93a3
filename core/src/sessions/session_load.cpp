// Loading a chat session file without building a JSON value of it: the
// text is parsed once (simdjson) and the common record shapes (plain turns,
// tool turns, user, assistant and tool messages) are read straight from the
// parsed document. Any other record shape is turned into a JSON value and
// read by the ordinary record readers, so both paths restore the same chat.
//
// The strict rules of the ordinary reader hold: a document the fast parser
// refuses is handed to the ordinary parser for its exact error text (and, if
// that parser accepts it after all, read the ordinary way); the only rule
// left to check here is a top-level key given twice.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "base/record_reader.hpp"
#include "sessions/session_file.hpp"

namespace mossvane {
namespace {

namespace dom = simdjson::dom;

constexpr std::size_t kSessionMaxDepth = record::json::kMaxDepth;

Error not_a_session() { return make_error(std::errc::invalid_argument, "not a session file"); }

// The value as nlohmann would have built it from the same text: of a key
// given twice the last value wins at the first one's place, and
// non-negative integers are unsigned.
Json to_json(dom::element value) {
  switch (value.type()) {
    case dom::element_type::OBJECT: {
      Json out = Json::object();
      for (const dom::key_value_pair field : dom::object(value)) {
        out[std::string(field.key)] = to_json(field.value);
      }
      return out;
    }
    case dom::element_type::ARRAY: {
      Json out = Json::array();
      for (const dom::element item : dom::array(value)) out.push_back(to_json(item));
      return out;
    }
    case dom::element_type::STRING:
      return Json(std::string(value.get_string().value_unsafe()));
    case dom::element_type::INT64: {
      const std::int64_t v = value.get_int64().value_unsafe();
      if (v >= 0) return Json(static_cast<std::uint64_t>(v));
      return Json(v);
    }
    case dom::element_type::UINT64:
      return Json(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
      return Json(value.get_double().value_unsafe());
    case dom::element_type::BOOL:
      return Json(value.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE:
      break;
  }
  return Json(nullptr);
}

bool is_string(const dom::element* v) { return v != nullptr && v->type() == dom::element_type::STRING; }

std::optional<std::string> string_of(const dom::element* v) {
  if (!is_string(v)) return std::nullopt;
  return std::string(v->get_string().value_unsafe());
}

// A non-negative JSON integer, else none.
std::optional<std::uint64_t> count_of(const dom::element* v) {
  if (v == nullptr) return std::nullopt;
  if (v->type() == dom::element_type::UINT64) return v->get_uint64().value_unsafe();
  if (v->type() != dom::element_type::INT64) return std::nullopt;
  const std::int64_t n = v->get_int64().value_unsafe();
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

// The last value of each listed key (a later one replaces an earlier one, as
// in the JSON value); false when the object has a key not listed.
template <std::size_t N>
bool collect(dom::object object, const std::array<std::string_view, N>& keys,
             std::array<std::optional<dom::element>, N>& out) {
  for (const dom::key_value_pair field : object) {
    std::size_t i = 0;
    while (i < N && keys[i] != field.key) ++i;
    if (i == N) return false;
    out[i] = field.value;
  }
  return true;
}

template <std::size_t N>
const dom::element* at(const std::array<std::optional<dom::element>, N>& values, std::size_t i) {
  return values[i] ? &*values[i] : nullptr;
}

constexpr std::array<std::string_view, 6> kToolKeys{"id", "name", "summary", "result", "ok", "ms"};

// A tool turn's call; false when it has a shape the fast reader leaves to
// the ordinary one.
bool read_tool(dom::element value, TurnTool& tool) {
  if (value.type() != dom::element_type::OBJECT) return false;
  std::array<std::optional<dom::element>, 6> v;
  if (!collect(dom::object(value), kToolKeys, v)) return false;
  tool.name = string_of(at(v, 1)).value_or("");
  tool.summary = string_of(at(v, 2)).value_or("");
  tool.result = string_of(at(v, 3)).value_or("");
  tool.id = string_of(at(v, 0)).value_or("");
  if (tool.id.empty()) tool.id = synth_tool_id(tool.name, tool.summary, tool.result);
  const dom::element* ok = at(v, 4);
  tool.ok = !(ok != nullptr && ok->type() == dom::element_type::BOOL && !ok->get_bool().value_unsafe());
  tool.ms = count_of(at(v, 5));
  return true;
}

constexpr std::array<std::string_view, 7> kTurnKeys{
    "role", "text", "ms", "checkpoint_watermark", "history_watermark", "tool", "history_generation"};

// A transcript turn: none when it cannot be restored (as the ordinary
// reader decides).
std::optional<SessionTurn> read_turn(dom::element value) {
  if (value.type() == dom::element_type::OBJECT) {
    std::array<std::optional<dom::element>, 7> v;
    if (collect(dom::object(value), kTurnKeys, v)) {
      SessionTurn turn;
      const dom::element* role_value = at(v, 0);
      if (!is_string(role_value)) return std::nullopt;
      const auto role = parse_turn_role(role_value->get_string().value_unsafe());
      if (!role) return std::nullopt;
      turn.role = *role;
      bool simple = true;
      if (const dom::element* tool = at(v, 5)) {
        TurnTool call;
        simple = read_tool(*tool, call);
        if (simple) turn.tool = std::move(call);
      }
      if (simple) {
        turn.text = string_of(at(v, 1)).value_or("");
        turn.ms = count_of(at(v, 2));
        turn.checkpoint_watermark = count_of(at(v, 3));
        turn.history_watermark = count_of(at(v, 4));
        turn.history_generation = count_of(at(v, 6));
        return turn;
      }
    }
  }
  return read_session_turn(to_json(value));
}

constexpr std::array<std::string_view, 4> kCallKeys{"id", "name", "arguments", "caller"};

bool read_calls(dom::element value, std::vector<ApiToolCall>& out) {
  if (value.type() != dom::element_type::ARRAY) return false;
  for (const dom::element item : dom::array(value)) {
    if (item.type() != dom::element_type::OBJECT) continue;
    std::array<std::optional<dom::element>, 4> v;
    if (!collect(dom::object(item), kCallKeys, v)) return false;
    auto id = string_of(at(v, 0));
    auto name = string_of(at(v, 1));
    if (!id || !name) continue;
    ApiToolCall call;
    call.id = std::move(*id);
    call.name = std::move(*name);
    call.arguments = string_of(at(v, 2)).value_or("");
    call.caller = string_of(at(v, 3));
    out.push_back(std::move(call));
  }
  return true;
}

constexpr std::array<std::string_view, 4> kMessageKeys{"role", "content", "tool_calls", "tool_call_id"};

std::optional<ApiMessage> read_message(dom::element value) {
  using namespace api_message;
  if (value.type() == dom::element_type::OBJECT) {
    std::array<std::optional<dom::element>, 4> v;
    if (collect(dom::object(value), kMessageKeys, v)) {
      const dom::element* role_value = at(v, 0);
      if (!is_string(role_value)) return std::nullopt;
      const std::string_view role = role_value->get_string().value_unsafe();
      if (role == "system" || role == "user") {
        auto content = string_of(at(v, 1));
        if (!content) return std::nullopt;
        if (role == "system") return ApiMessage(System{std::move(*content)});
        return ApiMessage(User{std::move(*content)});
      }
      if (role == "assistant") {
        std::vector<ApiToolCall> calls;
        const dom::element* listed = at(v, 2);
        if (listed == nullptr || read_calls(*listed, calls)) {
          ApiMessage message;
          auto& assistant = message.value.emplace<Assistant>();
          assistant.content = string_of(at(v, 1));
          assistant.tool_calls = std::move(calls);
          return message;
        }
      } else if (role == "tool") {
        return ApiMessage(Tool{string_of(at(v, 3)).value_or(""), string_of(at(v, 1)).value_or("")});
      } else if (role != "opaque") {
        return std::nullopt;
      }
    }
  }
  return read_api_message_record(to_json(value));
}

// The ordinary reader, for documents the fast parser refused: its error
// text when it refuses them too.
Result<LoadedChat> read_the_ordinary_way(std::string_view text, const std::filesystem::path& root) {
  record::json::ParseOptions options;
  options.reject_duplicates_to_depth = 1;
  auto parsed = record::json::parse(text, options);
  if (!parsed) return std::move(parsed).error();
  auto raw = parse_session_file(text);
  if (!raw) return not_a_session();
  return restore_chat_session(std::move(*raw), root);
}

// A string member that may also be null or missing; false for another type.
bool optional_string(const dom::element* v, std::optional<std::string>& out) {
  if (v == nullptr || v->type() == dom::element_type::NULL_VALUE) return true;
  if (v->type() != dom::element_type::STRING) return false;
  out = std::string(v->get_string().value_unsafe());
  return true;
}

constexpr std::array<std::string_view, 14> kTopKeys{
    "id",          "agentKind",     "cliSessionId", "createdAt",        "updatedAt",
    "firstUserPrompt", "agentId",   "turns",        "apiMessages",      "composerDraft",
    "queuedPrompts", "queuePaused", "missionSessionId", "historyGeneration"};

// The parser's buffers and the file buffer are kept from load to load (up
// to `kKeptBufferBytes`), since allocating and first touching them again
// costs more than the parse itself; one load at a time uses them.

// A large session's buffers are touched once, front to back, and let go:
// faulted in 4 KB at a time, on a virtual machine, their pages cost more
// than the parse. Huge pages where the kernel allows them on request; it is
// only advice, and changes nothing where it is not taken.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

void advise_huge_pages(const void* block) {
  if (block == nullptr) return;
  const std::size_t size = ::malloc_usable_size(const_cast<void*>(block));
  if (size < 2 * kHugePageBytes) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The parser allocates its tape, string and index buffers untouched. (They
// are the parser's own members, public in the simdjson this is built with.)
void advise_huge_pages(dom::parser& parser) {
  advise_huge_pages(parser.doc.tape.get());
  advise_huge_pages(parser.doc.string_buf.get());
  if (parser.implementation) advise_huge_pages(parser.implementation->structural_indexes.get());
}

constexpr std::size_t kKeptBufferBytes = std::size_t{8} << 20;

// A whole file with simdjson's padding after it. Growing it does not clear
// it: the read fills what the parse looks at. With `into_text`, a file
// larger than a kept buffer goes into `text` instead (cleared first, once),
// which the load hands to the chat's first save rather than copy it: a
// buffer that size is let go after the load anyway.
struct FileBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  bool into_text = false;
  std::string text;

  char* reserve(std::size_t size) {
    if (into_text && size > kKeptBufferBytes) {
      bytes.reset();
      capacity = 0;
      text = std::string();
      // Room for that save to grow the text into (pages it does not
      // write to cost nothing).
      text.reserve(size + size / 8 + 4096);
      advise_huge_pages(text.data());
      text.resize(size);
      return text.data();
    }
    text = std::string();
    if (size > capacity) {
      bytes.reset();
      bytes.reset(new char[size]);
      capacity = size;
      advise_huge_pages(bytes.get());
    }
    return bytes.get();
  }
  const char* data() const { return text.empty() ? bytes.get() : text.data(); }
};

struct Reusable {
  std::mutex mutex;
  dom::parser parser;
  FileBuffer file;
};

Reusable& reusable() {
  static Reusable* kept = new Reusable;  // never destroyed: loads may run at exit
  return *kept;
}

// Where each element of the file's two long arrays stands in its text, for
// the first save after the load to copy what did not change. The text is
// JSON the parser accepted (raw line feeds only between tokens, no top-level
// key twice), so a walk that skips strings whole finds every element; only
// the two-space layout a save writes is taken, so that what the save lays
// out around the copied elements is what stood there.
class ElementFinder {
 public:
  explicit ElementFinder(std::string_view text) : text_(text) {}

  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;  // offset, length

  // False when the text is not laid out as a save lays it out.
  bool find(Spans& turns, Spans& messages) {
    at_ = 0;
    if (!expect('{')) return false;
    while (true) {
      skip_space();
      if (peek() != '"') return false;
      const std::size_t key_start = at_ + 1;
      skip_string();
      const std::string_view key = text_.substr(key_start, at_ - 1 - key_start);
      skip_space();
      if (!expect(':')) return false;
      skip_space();
      if (key == "turns" || key == "apiMessages") {
        if (!elements(key == "turns" ? turns : messages)) return false;
      } else {
        skip_value();
      }
      skip_space();
      if (peek() == '}') return true;
      if (!expect(',')) return false;
    }
  }

 private:
  static constexpr std::string_view kOpen = "[\n    ";
  static constexpr std::string_view kBetween = ",\n    ";
  static constexpr std::string_view kClose = "\n  ]";

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool expect(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  bool expect(std::string_view s) {
    if (text_.substr(at_, s.size()) != s) return false;
    at_ += s.size();
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' ||
                                  text_[at_] == '\t'))
      ++at_;
  }
  // From an opening quote to just past its closing one: a quote ends the
  // string unless an odd run of backslashes stands before it.
  void skip_string() {
    std::size_t from = at_ + 1;
    while (true) {
      const std::size_t quote = text_.find('"', from);
      if (quote == std::string_view::npos) {
        at_ = text_.size();
        return;
      }
      std::size_t slashes = 0;
      while (quote - slashes > from && text_[quote - slashes - 1] == '\\') ++slashes;
      from = quote + 1;
      if (slashes % 2 == 0) break;
    }
    at_ = from;
  }
  void skip_value() {
    const char first = peek();
    if (first == '"') return skip_string();
    if (first == '{' || first == '[') {
      std::size_t depth = 0;
      while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c == '"') {
          skip_string();
          continue;
        }
        ++at_;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return;
      }
      return;
    }
    while (at_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[at_]) == std::string_view::npos)
      ++at_;
  }
  bool elements(Spans& out) {
    out.clear();
    if (expect(std::string_view("[]"))) return true;
    if (!expect(kOpen)) return false;
    while (true) {
      const std::size_t start = at_;
      if (start >= text_.size() || std::string_view(" \t\r\n,]").find(text_[start]) != std::string_view::npos)
        return false;
      skip_value();
      out.emplace_back(start, at_ - start);
      if (expect(kClose)) return true;
      if (!expect(kBetween)) return false;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The places of the records read (those dropped have none), each keyed by
// what was read from it; none when the arrays are not as the parse saw them.
template <class Record>
bool keyed_places(const ElementFinder::Spans& places, const std::vector<bool>& kept,
                  const std::vector<Record>& records, std::vector<SessionRenderCache::Span>& out) {
  if (places.size() != kept.size()) return false;
  out.clear();
  out.reserve(records.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i]) continue;
    if (out.size() >= records.size()) return false;
    out.push_back({0, session_record_key(records[out.size()]), places[i].first, places[i].second});
  }
  return out.size() == records.size();
}

// `text` is followed by at least simdjson's padding of readable bytes. With
// `cache`, the places of the records read are left in it (its text is the
// caller's to set).
Result<LoadedChat> read_padded(std::string_view text, const std::filesystem::path& root,
                               dom::parser& parser, SessionRenderCache* cache = nullptr) {
  // The document's buffers too are made here, before the parse first
  // touches them, so that the advice comes first.
  if (parser.allocate(text.size(), kSessionMaxDepth) != simdjson::SUCCESS ||
      (parser.doc.capacity() < text.size() && parser.doc.allocate(text.size()) != simdjson::SUCCESS))
    return read_the_ordinary_way(text, root);
  advise_huge_pages(parser);
  dom::element doc;
  if (parser.parse(text.data(), text.size(), /*realloc_if_needed=*/false).get(doc) != simdjson::SUCCESS) {
    return read_the_ordinary_way(text, root);
  }
  if (doc.type() != dom::element_type::OBJECT) return not_a_session();

  std::array<std::optional<dom::element>, kTopKeys.size()> top;
  std::unordered_set<std::string_view> seen;
  for (const dom::key_value_pair field : dom::object(doc)) {
    if (!seen.insert(field.key).second) {
      return make_error(std::errc::illegal_byte_sequence, "duplicate field `" + std::string(field.key) + "`");
    }
    for (std::size_t i = 0; i < top.size(); ++i) {
      if (kTopKeys[i] == field.key) top[i] = field.value;
    }
  }

  RawSession raw;
  SessionHeaderTexts header;
  if (!optional_string(at(top, 0), header.id) || !optional_string(at(top, 1), header.agent_kind) ||
      !optional_string(at(top, 2), raw.cli_session_id) || !optional_string(at(top, 3), header.created_at) ||
      !optional_string(at(top, 4), header.updated_at) || !optional_string(at(top, 5), header.first_prompt) ||
      !optional_string(at(top, 6), raw.agent_id) || !optional_string(at(top, 12), header.mission)) {
    return not_a_session();
  }
  const dom::element* turns = at(top, 7);
  const dom::element* messages = at(top, 8);
  if ((turns != nullptr && turns->type() != dom::element_type::ARRAY) ||
      (messages != nullptr && messages->type() != dom::element_type::ARRAY)) {
    return not_a_session();
  }
  if (const dom::element* paused = at(top, 11); paused != nullptr && !paused->is_null()) {
    if (paused->type() != dom::element_type::BOOL) return not_a_session();
    raw.queue_paused = paused->get_bool().value_unsafe();
  }
  if (const dom::element* generation = at(top, 13)) raw.history_generation = count_of(generation);
  if (const dom::element* draft = at(top, 9); draft != nullptr && !draft->is_null())
    raw.composer_draft = to_json(*draft);
  if (const dom::element* queue = at(top, 10); queue != nullptr && !queue->is_null())
    raw.queued_prompts = to_json(*queue);
  if (!apply_session_header(std::move(header), raw)) return not_a_session();

  std::vector<SessionTurn> read_turns;
  std::size_t dropped_turns = 0;
  std::vector<bool> kept_turns, kept_messages;
  if (turns != nullptr) {
    const dom::array list(*turns);
    read_turns.reserve(list.size());
    kept_turns.reserve(list.size());
    for (const dom::element item : list) {
      auto turn = read_turn(item);
      kept_turns.push_back(turn.has_value());
      if (turn) {
        read_turns.push_back(std::move(*turn));
      } else {
        ++dropped_turns;
      }
    }
  }
  std::vector<ApiMessage> read_messages;
  std::size_t dropped_messages = 0;
  if (messages != nullptr) {
    const dom::array list(*messages);
    read_messages.reserve(list.size());
    kept_messages.reserve(list.size());
    for (const dom::element item : list) {
      auto message = read_message(item);
      kept_messages.push_back(message.has_value());
      if (message) {
        read_messages.push_back(std::move(*message));
      } else {
        ++dropped_messages;
      }
    }
  }
  if (cache != nullptr) {
    // Keyed before the history is mended: a message the repair changes no
    // longer matches the text it was read from.
    ElementFinder::Spans turn_places, message_places;
    if (!ElementFinder(text).find(turn_places, message_places) ||
        !keyed_places(turn_places, kept_turns, read_turns, cache->turns) ||
        !keyed_places(message_places, kept_messages, read_messages, cache->messages)) {
      cache->turns.clear();
      cache->messages.clear();
    }
  }
  return restore_read_chat(std::move(raw), std::move(read_turns), dropped_turns, std::move(read_messages),
                           dropped_messages, root);
}

}  // namespace

Result<LoadedChat> read_chat_session(std::string_view text, const std::filesystem::path& root) {
  FileBuffer padded;
  char* const data = padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  std::copy(text.begin(), text.end(), data);
  std::fill_n(data + text.size(), simdjson::SIMDJSON_PADDING, '\0');
  dom::parser parser;
  return read_padded(std::string_view(data, text.size()), root, parser);
}

namespace {

// Reads the whole file into `out` (followed by simdjson's padding) and gives
// its size and stamp; none when it cannot be read in one go (the caller then
// takes the ordinary way, with its retries).
std::optional<std::pair<std::size_t, SessionFileStamp>> read_padded_file(const std::filesystem::path& path,
                                                                         FileBuffer& out) {
  // Non-blocking: a FIFO in the file's place must not hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::size_t size = 0;
  if (ok) {
    size = static_cast<std::size_t>(st.st_size);
    char* const data = out.reserve(size + simdjson::SIMDJSON_PADDING);
    std::size_t done = 0;
    while (ok && done < size) {
      const ssize_t n = ::read(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    // A file that grew since the stat is not read in one go.
    char more = 0;
    ssize_t extra = 0;
    while (ok && (extra = ::read(fd, &more, 1)) < 0 && errno == EINTR) {
    }
    if (extra != 0) ok = false;
    std::fill_n(data + size, simdjson::SIMDJSON_PADDING, '\0');
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return std::make_pair(size, session_file_stamp_of(st));
}

}  // namespace

std::optional<LoadedChat> load_chat_session(const std::filesystem::path& root, std::string_view id) {
  auto path = session_file_path(root, id);
  if (!path) return std::nullopt;
  std::optional<LoadedChat> loaded;
  std::optional<SessionFileStamp> stamp;
  {
    // A load that finds the kept buffers busy uses its own rather than wait.
    Reusable& kept = reusable();
    std::unique_lock lock(kept.mutex, std::try_to_lock);
    FileBuffer own_file;
    dom::parser own_parser;
    FileBuffer& buffer = lock.owns_lock() ? kept.file : own_file;
    dom::parser& parser = lock.owns_lock() ? kept.parser : own_parser;
    buffer.into_text = true;
    if (auto file = read_padded_file(*path, buffer)) {
      stamp = file->second;
      const std::string_view text(buffer.data(), file->first);
      SessionRenderCache cache;
      if (auto read = read_padded(text, root, parser, &cache)) {
        loaded = std::move(*read);
        if (!cache.turns.empty() || !cache.messages.empty()) {
          if (buffer.text.empty()) {
            cache.file_text.reserve(text.size() + text.size() / 8 + 4096);
            cache.file_text.assign(text);
          } else {
            cache.file_text = std::move(buffer.text);
            cache.file_text.resize(file->first);
          }
          loaded->chat.render_cache = std::move(cache);
        }
      }
    }
    if (lock.owns_lock() && (kept.file.capacity > kKeptBufferBytes || !kept.file.text.empty() ||
                             kept.parser.capacity() > kKeptBufferBytes)) {
      kept.file = FileBuffer();
      kept.parser = dom::parser();
    }
  }
  // A file that did not read in one go (or changed size while read) takes
  // the ordinary way, with its retries; so does one the fast read refused.
  if (!loaded) {
    stamp.reset();
    if (auto raw = load_session_file(root, id)) loaded = restore_chat_session(std::move(*raw), root);
  }
  if (!loaded) return std::nullopt;
  // Only a file read in one go under its own id is known well enough for a
  // save to skip reading it again.
  const RawSession& raw = loaded->raw;
  if (stamp && raw.id == id) loaded->chat.carried = session_file_carry(raw, *stamp);
  return loaded;
}

}  // namespace mossvane

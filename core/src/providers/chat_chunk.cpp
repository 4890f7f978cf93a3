#include "providers/chat_chunk.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/json_builder.hpp"
#include "base/utf8.hpp"
#include "providers/stream_fast.hpp"

namespace mossvane {

namespace {

// What an error chunk's text starts with (the provider failing mid-reply
// ends the reply with the finish reason "error").
constexpr std::string_view kChatErrorPrefix = "[provider error] ";

// Which record an object or array of the chunk is, so that repeated keys
// can be refused exactly where the reader would look at them.
enum class Role : std::uint8_t {
  Other,
  Chunk,
  Choices,  // array of Choice
  Choice,
  Delta,
  ToolCalls,  // array of ToolCall
  ToolCall,
  Function,
  Usage,
  Details,
};

struct RoleKeys {
  std::array<std::string_view, 4> keys;
  std::array<Role, 4> child;
};

const RoleKeys& keys_of(Role role) {
  static const RoleKeys kNone{};
  static const RoleKeys kChunk{{"choices", "usage"}, {Role::Choices, Role::Usage}};
  static const RoleKeys kChoice{{"delta", "finish_reason"}, {Role::Delta, Role::Other}};
  static const RoleKeys kDelta{{"content", "reasoning_content", "tool_calls"},
                               {Role::Other, Role::Other, Role::ToolCalls}};
  static const RoleKeys kToolCall{{"index", "id", "function"}, {Role::Other, Role::Other, Role::Function}};
  static const RoleKeys kFunction{{"name", "arguments"}, {Role::Other, Role::Other}};
  static const RoleKeys kUsage{
      {"prompt_tokens", "completion_tokens", "total_tokens", "completion_tokens_details"},
      {Role::Other, Role::Other, Role::Other, Role::Details}};
  static const RoleKeys kDetails{{"reasoning_tokens"}, {Role::Other}};
  switch (role) {
    case Role::Chunk:
      return kChunk;
    case Role::Choice:
      return kChoice;
    case Role::Delta:
      return kDelta;
    case Role::ToolCall:
      return kToolCall;
    case Role::Function:
      return kFunction;
    case Role::Usage:
      return kUsage;
    case Role::Details:
      return kDetails;
    default:
      return kNone;
  }
}

// Builds the value through the linear, depth-limited builder, and stops at a
// key that is read and appears twice in one object.
class StrictChunkSax {
 public:
  explicit StrictChunkSax(Json& result) : dom_(result) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }

  bool start_object(std::size_t n) {
    stack_.push_back(Frame{child_role(), 0, -1});
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    Frame& frame = stack_.back();
    frame.key_slot = -1;
    const RoleKeys& table = keys_of(frame.role);
    for (std::size_t i = 0; i < table.keys.size(); ++i) {
      if (!table.keys[i].empty() && table.keys[i] == k) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        if ((frame.seen & bit) != 0) return false;
        frame.seen = static_cast<std::uint8_t>(frame.seen | bit);
        frame.key_slot = static_cast<std::int8_t>(i);
        break;
      }
    }
    return dom_.key(k);
  }
  bool end_object() {
    stack_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    stack_.push_back(Frame{child_role(), 0, -1});
    return dom_.start_array(n);
  }
  bool end_array() {
    stack_.pop_back();
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
    return dom_.parse_error(pos, token, ex);
  }

 private:
  struct Frame {
    Role role;
    std::uint8_t seen;
    std::int8_t key_slot;
  };

  // The role of an object or array starting at the current position.
  Role child_role() const {
    if (stack_.empty()) return Role::Chunk;
    const Frame& parent = stack_.back();
    if (parent.role == Role::Choices) return Role::Choice;
    if (parent.role == Role::ToolCalls) return Role::ToolCall;
    if (parent.key_slot < 0) return Role::Other;
    return keys_of(parent.role).child[static_cast<std::size_t>(parent.key_slot)];
  }

  JsonBuilder dom_;
  std::vector<Frame> stack_;
};

struct Unreadable {};

// Optional text member: missing or null is none; anything but a text is
// unreadable.
std::optional<std::string> read_text(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw Unreadable{};
  return it->get<std::string>();
}

// Optional unsigned 32-bit member: missing or null is none; a negative,
// fractional or too large number, or any other kind, is unreadable.
std::optional<std::uint32_t> read_u32(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) throw Unreadable{};
  if (it->is_number_unsigned()) {
    const std::uint64_t v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) throw Unreadable{};
    return static_cast<std::uint32_t>(v);
  }
  const std::int64_t v = it->get<std::int64_t>();
  if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) throw Unreadable{};
  return static_cast<std::uint32_t>(v);
}

// Optional object member: missing or null is none, unless `null_allowed` is
// false (then null is unreadable); any other kind is unreadable.
const Json* read_object(const Json& object, std::string_view key, bool null_allowed) {
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (it->is_null() && null_allowed) return nullptr;
  if (!it->is_object()) throw Unreadable{};
  return &*it;
}

const Json* read_array(const Json& object, std::string_view key, bool null_allowed) {
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (it->is_null() && null_allowed) return nullptr;
  if (!it->is_array()) throw Unreadable{};
  return &*it;
}

std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// The text of an "error" member: its message when it has one, else the
// member as JSON.
std::string error_text(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object()) {
    const auto message = error.find("message");
    if (message != error.end() && message->is_string() && !message->get<std::string>().empty())
      return message->get<std::string>();
  }
  return error.dump(-1, ' ', false, Json::error_handler_t::replace);
}

StreamEvent read_chunk(const Json& chunk) {
  if (!chunk.is_object()) throw Unreadable{};
  StreamEvent event;
  // Whatever text came before, an error chunk ends the reply as a failure.
  if (const auto error = chunk.find("error"); error != chunk.end() && !error->is_null()) {
    event.text = std::string(kChatErrorPrefix) + error_text(*error);
    event.finish_reason = "error";
    return event;
  }
  std::string text;
  std::string reasoning;
  if (const Json* choices = read_array(chunk, "choices", /*null_allowed=*/false)) {
    for (const Json& choice : *choices) {
      if (!choice.is_object()) throw Unreadable{};
      if (const Json* delta = read_object(choice, "delta", /*null_allowed=*/false)) {
        if (auto part = read_text(*delta, "reasoning_content")) reasoning += *part;
        if (auto part = read_text(*delta, "content")) text += *part;
        if (const Json* calls = read_array(*delta, "tool_calls", /*null_allowed=*/true)) {
          for (const Json& call : *calls) {
            if (!call.is_object()) throw Unreadable{};
            ToolCallDelta fragment;
            fragment.id = non_empty(read_text(call, "id"));
            if (const Json* function = read_object(call, "function", /*null_allowed=*/true)) {
              fragment.name = non_empty(read_text(*function, "name"));
              fragment.arguments = read_text(*function, "arguments");
            }
            fragment.index = read_u32(call, "index");
            event.tool_calls.push_back(std::move(fragment));
          }
        }
      }
      if (auto reason = read_text(choice, "finish_reason")) event.finish_reason = std::move(reason);
    }
  }
  if (!text.empty()) event.text = std::move(text);
  if (!reasoning.empty()) event.reasoning = std::move(reasoning);
  if (const Json* usage = read_object(chunk, "usage", /*null_allowed=*/true)) {
    StreamUsage counts;
    counts.input_tokens = read_u32(*usage, "prompt_tokens").value_or(0);
    counts.output_tokens = read_u32(*usage, "completion_tokens").value_or(0);
    counts.total_tokens = read_u32(*usage, "total_tokens").value_or(0);
    if (const Json* details = read_object(*usage, "completion_tokens_details", /*null_allowed=*/true)) {
      counts.reasoning_tokens = read_u32(*details, "reasoning_tokens");
    }
    event.usage = counts;
  }
  return event;
}

}  // namespace

std::optional<StreamEvent> parse_chat_completions_chunk(std::string_view data) {
  // A chunk that starts and ends with its braces has nothing to trim, and
  // trimming walks the whole text.
  const bool braced = data.size() >= 2 && data.front() == '{' && data.back() == '}';
  const std::string_view trimmed = braced ? data : trim_unicode(data);
  if (trimmed == "[DONE]") return std::nullopt;
  if (auto quick = stream_fast::chat_chunk(trimmed)) return std::move(*quick);
  Json chunk;
  StrictChunkSax sax(chunk);
  const bool ok =
      Json::sax_parse(trimmed.begin(), trimmed.end(), &sax, nlohmann::detail::input_format_t::json,
                      /*strict=*/true, /*ignore_comments=*/false);
  if (!ok || chunk.is_discarded()) return std::nullopt;
  try {
    return read_chunk(chunk);
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

std::string normalize_stop_reason(std::string_view reason) {
  if (reason == "end_turn" || reason == "stop" || reason == "unknown") return "EndTurn";
  return std::string(reason);
}

}  // namespace mossvane

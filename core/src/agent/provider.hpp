// The model provider interface: one model back end as the agent run loop
// sees it. A provider names itself and its model, gives the streaming
// endpoint and the request headers, turns the conversation into the JSON
// body of one request, and turns each server-sent event of the reply into
// one `StreamEvent`. It does no input or output itself: sending, reading,
// retrying and timing out are the run loop's work.
//
// The four implementations, one per wire format, live beside this file:
// provider_responses.hpp, provider_chat.hpp (with the xAI variant in
// provider_grok.hpp) and provider_anthropic.hpp.
//
// Threads: providers hold only values fixed at construction, so one
// instance may be used from several threads at once.
// Failures: building a body cannot fail; `parse_stream_event` gives nothing
// for events it does not handle, and errors reported inside a stream become
// events with an error text and the finish reason "error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"

namespace mossvane {

// ---- the conversation --------------------------------------------------------

struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;  // the JSON arguments as the model wrote them

  bool operator==(const ToolCall&) const = default;
};

// One message of the conversation as the run loop keeps it, oldest first.
struct ApiMessage {
  // A system prompt section.
  struct System {
    std::string text;
    bool operator==(const System&) const = default;
  };
  // An operator prompt, or a text the run adds in the user's voice.
  struct User {
    std::string text;
    bool operator==(const User&) const = default;
  };
  // One model reply: its visible text (none when the reply had none) and
  // the tool calls it made.
  struct Assistant {
    std::optional<std::string> text;
    std::vector<ToolCall> tool_calls;
    bool operator==(const Assistant&) const = default;
  };
  // The result of one tool call, matched to the call by id.
  struct Tool {
    std::string tool_call_id;
    std::string content;
    bool operator==(const Tool&) const = default;
  };
  // An output item of a Responses reply that must go back to the model
  // exactly as it came (reasoning items and the like).
  struct Opaque {
    Json value;
    bool operator==(const Opaque& other) const { return value == other.value; }
  };

  using Variant = std::variant<System, User, Assistant, Tool, Opaque>;
  Variant value;

  ApiMessage(System m) : value(std::move(m)) {}
  ApiMessage(User m) : value(std::move(m)) {}
  ApiMessage(Assistant m) : value(std::move(m)) {}
  ApiMessage(Tool m) : value(std::move(m)) {}
  ApiMessage(Opaque m) : value(std::move(m)) {}

  static ApiMessage system(std::string text) { return System{std::move(text)}; }
  static ApiMessage user(std::string text) { return User{std::move(text)}; }
  static ApiMessage assistant(std::optional<std::string> text, std::vector<ToolCall> calls = {}) {
    return Assistant{std::move(text), std::move(calls)};
  }
  static ApiMessage tool(std::string tool_call_id, std::string content) {
    return Tool{std::move(tool_call_id), std::move(content)};
  }
  static ApiMessage opaque(Json value) { return Opaque{std::move(value)}; }

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  bool operator==(const ApiMessage&) const = default;
};

// Images travel beside the messages: their URLs (as a rule data URLs) and
// the index of the `User` message they belong to. An index that does not
// point at a `User` message attaches none.
struct RequestImages {
  std::span<const std::string> urls;
  std::size_t message_index = 0;

  // True when message `i` of `messages` carries the images.
  bool attach_to(std::span<const ApiMessage> messages, std::size_t i) const {
    return !urls.empty() && i == message_index && i < messages.size() && messages[i].is<ApiMessage::User>();
  }
};

// ---- the streamed reply --------------------------------------------------------

// One fragment of a tool call. `index` ties the fragments of one call
// together; `arguments` is appended to earlier fragments of the same index.
struct ToolCallDelta {
  std::optional<std::uint32_t> index;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> arguments;

  bool operator==(const ToolCallDelta&) const = default;
};

// Token counts of a reply. Counts are 32-bit and saturate.
struct StreamUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  std::uint32_t total_tokens = 0;
  std::uint32_t cache_read_tokens = 0;
  std::uint32_t cache_write_tokens = 0;
  std::optional<std::uint32_t> reasoning_tokens;  // only when the provider reported it

  bool operator==(const StreamUsage&) const = default;
};

// What one server-sent event of a reply carries. Every field may be empty.
struct StreamEvent {
  std::vector<ToolCallDelta> tool_calls;
  std::optional<std::string> text;           // visible answer fragment, or a whole error text
  std::optional<std::string> reasoning;      // reasoning or reasoning-summary fragment
  std::optional<std::string> finish_reason;  // "stop", "tool_calls", "length", "error", ...
  std::optional<Json> raw_item;              // an output item kept as an `Opaque` message
  std::optional<StreamUsage> usage;

  bool empty() const {
    return tool_calls.empty() && !text && !reasoning && !finish_reason && !raw_item && !usage;
  }
  bool operator==(const StreamEvent&) const = default;
};

// ---- requests ---------------------------------------------------------------------

// The headers of a request under construction, in the order they are sent.
struct RequestHeaders {
  std::vector<std::pair<std::string, std::string>> entries;

  void add(std::string name, std::string value) { entries.emplace_back(std::move(name), std::move(value)); }
  // The first value of a header (names compared ASCII case-insensitively).
  std::optional<std::string> find(std::string_view name) const;
};

// The run loop's per-turn tool switches. They are passed explicitly rather
// than kept per thread: a run's turns may move between threads.
struct ToolSwitches {
  bool all_tools_loaded = false;
  bool claimed_mission = false;
  bool read_only = false;

  // Bit 0 all tools loaded, bit 8 claimed mission, bits 16-23 read-only.
  std::uint32_t word() const {
    return (all_tools_loaded ? 1u : 0u) | (claimed_mission ? 1u << 8 : 0u) | (read_only ? 1u << 16 : 0u);
  }
};

// Gives the catalogue's tool list for a switch word (one JSON array of
// {"type": "function", "function": {...}} objects).
using ToolCatalogueSource = Json (*)(std::uint32_t switch_word);

class ModelProvider {
 public:
  virtual ~ModelProvider() = default;

  virtual std::string id() const = 0;
  // The model id sent (empty for the Anthropic format, whose body still
  // carries it).
  virtual std::string model() const = 0;
  virtual std::string endpoint_url() const = 0;
  virtual void apply_headers(RequestHeaders& headers) const = 0;

  // The body with the catalogue's list fetched for the switches. The run
  // loop calls `build_request_body` with the list it fetched itself.
  Json build_request(std::span<const ApiMessage> messages, const RequestImages& images,
                     std::span<const Json> extra_tools, const ToolSwitches& switches) const;

  // `catalogue_tools` is the catalogue's list (a JSON array); the extra
  // definitions (MCP and extension tools) follow it in the request.
  virtual Json build_request_body(std::span<const ApiMessage> messages, const RequestImages& images,
                                  const Json& catalogue_tools, std::span<const Json> extra_tools) const = 0;

  // `event_type` is the SSE event's type ("message" when it had none).
  virtual std::optional<StreamEvent> parse_stream_event(std::string_view event_type,
                                                        std::string_view data) const = 0;

  virtual bool is_stream_done(std::string_view data) const;
};

// Where `build_request` gets the catalogue's list. Installed once at start
// by whoever owns the tool catalogue; without one the list is empty.
void set_tool_catalogue_source(ToolCatalogueSource source);
Json fetch_tool_catalogue(std::uint32_t switch_word);

// True when the data, trimmed of Unicode white space, is "[DONE]".
bool is_stream_done_marker(std::string_view data);

// Removes "tools", "tool_choice" and "parallel_tool_calls" from an object
// body; any other value is left alone.
void strip_tool_fields(Json& body);

// The event type of the typed formats (Responses, Anthropic Messages): the
// SSE type, unless that is empty or "message"; then the data's "type" when
// it is a text, else none. `data` is the event's data read as JSON (null
// when it was not valid JSON).
std::optional<std::string> typed_event_type(std::string_view sse_type, const Json& data);

// The data read as JSON; invalid JSON reads as null.
Json parse_event_data(std::string_view data);

// A JSON count read as unsigned 32-bit: missing, negative, fractional and
// non-number values read as 0, values above the range saturate.
std::uint32_t json_count_u32(const Json* value);
// The same, but none unless the value is a non-negative integer.
std::optional<std::uint32_t> json_optional_count_u32(const Json* value);

// The member `key` of an object, or nullptr (also when `object` is not an
// object).
const Json* json_member(const Json& object, std::string_view key);
// The member when it is a text.
std::optional<std::string> json_member_text(const Json& object, std::string_view key);

}  // namespace mossvane

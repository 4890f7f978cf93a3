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
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "catalog/defs.hpp"
#include "net/http_client.hpp"
#include "providers/api_message.hpp"

namespace mossvane {

// ---- the conversation --------------------------------------------------------

// `ApiMessage` (System, User, Assistant with its tool calls, Tool, Opaque)
// is the one conversation message type, declared in api_message.hpp.
using ToolCall = ApiToolCall;

// Images travel beside the messages: their URLs (as a rule data URLs) and
// the index of the `User` message they belong to. An index that does not
// point at a `User` message attaches none.
struct RequestImages {
  std::span<const std::string> urls;
  std::size_t message_index = 0;

  // True when message `i` of `messages` carries the images.
  bool attach_to(std::span<const ApiMessage> messages, std::size_t i) const {
    return !urls.empty() && i == message_index && i < messages.size() &&
           messages[i].get_if<api_message::User>() != nullptr;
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

class ModelProvider {
 public:
  virtual ~ModelProvider() = default;

  virtual std::string id() const = 0;
  // The model id sent (empty for the Anthropic format, whose body still
  // carries it).
  virtual std::string model() const = 0;
  virtual std::string endpoint_url() const = 0;
  // Adds the provider's headers to a request under construction.
  virtual void apply_headers(HttpRequest& request) const = 0;

  // The body with the catalogue's list built for the run's flags (passed
  // explicitly: a run's turns may move between threads). The run loop calls
  // `build_request_body` with the list it fetched itself.
  Json build_request(std::span<const ApiMessage> messages, const RequestImages& images,
                     std::span<const Json> extra_tools, const ToolCatalogueFlags& flags) const;

  // `catalogue_tools` is the catalogue's list (a JSON array); the extra
  // definitions (MCP and extension tools) follow it in the request.
  virtual Json build_request_body(std::span<const ApiMessage> messages, const RequestImages& images,
                                  const Json& catalogue_tools, std::span<const Json> extra_tools) const = 0;

  // `event_type` is the SSE event's type ("message" when it had none).
  virtual std::optional<StreamEvent> parse_stream_event(std::string_view event_type,
                                                        std::string_view data) const = 0;

  virtual bool is_stream_done(std::string_view data) const;

  // Makes the provider's sign-in usable before each send (one that is about
  // to expire is renewed); a failure's text ends the run. Providers holding
  // a fixed key have nothing to do.
  virtual Status prepare_send() const { return ok(); }
  // After the endpoint refused a request (HTTP 401): renews the sign-in so
  // the request can be sent again (the run asks once per turn). None when
  // the provider cannot renew; an error when the renewal failed (its text
  // ends the run).
  virtual std::optional<Status> refresh_after_rejection() const { return std::nullopt; }
};

// The texts of the `System` messages in order, joined with blank lines
// (the typed formats send them apart from the conversation).
std::string joined_system_texts(std::span<const ApiMessage> messages);

// The catalogue's definitions (when it is a JSON array), then the extra
// ones, each passed through `convert`; those it gives none for are left out.
Json converted_tools(const Json& catalogue_tools, std::span<const Json> extra_tools,
                     std::optional<Json> (*convert)(const Json& definition));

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

// The member when it is a text.
std::optional<std::string> json_member_text(const Json& object, std::string_view key);
// The text of `object`'s "error" member's "message", when there is one.
std::optional<std::string> json_error_message(const Json& object);

}  // namespace mossvane

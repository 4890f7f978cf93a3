// Quick readers of the common stream events (see the header).
#include "providers/stream_fast.hpp"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace mossvane::stream_fast {
namespace {

namespace dom = simdjson::dom;

constexpr std::string_view kChatErrorKey = "error";
// Deeper data is left to the ordinary reader.
constexpr std::size_t kMaxDepth = 64;
// Counted in bytes; data of exactly this size is still read here.
constexpr std::size_t kLargestKept = 256 * 1024;

// The per-thread parser and the padded copy of the data it reads.
struct ThreadParser {
  dom::parser parser;
  std::string buffer;
  // Stays false when the first allocation fails; parse() then refuses everything on this thread
  // and the ordinary reader does the work.
  bool ready = false;
  ThreadParser() { ready = parser.allocate(16 * 1024, kMaxDepth) == simdjson::SUCCESS; }
};

// The data's root, or none when the parser refuses it.
std::optional<dom::element> parse(std::string_view data) {
  // Large events are rare (whole output items); they would keep the
  // buffers large for the thread's life.
  if (data.size() > kLargestKept) return std::nullopt;
  // Built at a thread's first call and reused after that. The element parse() returns points into
  // this parser, so it holds only until the next parse on the same thread; callers copy text into
  // std::string before they return.
  thread_local ThreadParser state;
  if (!state.ready) return std::nullopt;
  // simdjson may read a little past the end of its input, so that many extra bytes must belong to
  // the buffer.
  const std::size_t need = data.size() + simdjson::SIMDJSON_PADDING;
  // The buffer grows but does not shrink. Bytes left from a longer event do no harm, because the
  // parser is given the length of the current data.
  if (state.buffer.size() < need) state.buffer.resize(need);
  std::memcpy(state.buffer.data(), data.data(), data.size());
  // The parser must be enlarged by hand for data above its capacity. The depth is passed again
  // because allocate sets both limits.
  if (data.size() > state.parser.capacity() &&
      state.parser.allocate(data.size(), kMaxDepth) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  dom::element root;
  // The buffer already has its padding, so the parser is told not to make a padded copy of its
  // own.
  if (state.parser.parse(state.buffer.data(), data.size(), /*realloc_if_needed=*/false).get(root) !=
      simdjson::SUCCESS) {
    return std::nullopt;
  }
  return root;
}

// Of a key given more than once, the ordinary JSON value keeps the last.
std::optional<dom::element> last_member(dom::object object, std::string_view key) {
  // The loop runs to the end on purpose: stopping at the first match would give "one" for
  // {"delta":"one","delta":"two"}, where "two" is wanted.
  std::optional<dom::element> found;
  for (const dom::key_value_pair field : object) {
    if (field.key == key) found = field.value;
  }
  return found;
}

// A value of another kind counts as absent here, unlike in read_text, which refuses the whole
// chunk. The type check is what permits the unchecked get.
std::optional<std::string> string_of(const std::optional<dom::element>& value) {
  if (!value || value->type() != dom::element_type::STRING) return std::nullopt;
  return std::string(value->get_string().value_unsafe());
}

bool is_delta_kind(std::string_view type) {
  return type == "response.output_text.delta" || type == "response.reasoning_text.delta" ||
         type == "response.reasoning_summary_text.delta";
}

// Keep this list the same as the one in cannot_be_terminal. A kind added only here would be
// reported as not terminal for unnamed events, since the text scan there answers first.
bool is_terminal_kind(std::string_view type) {
  return type == "response.completed" || type == "response.failed" || type == "response.incomplete" ||
         type == "message_stop";
}

// ---- Chat Completions -------------------------------------------------------
// The ordinary reader refuses a chunk in which a key it reads is given twice
// in one object, and a read key of the wrong kind; keys it does not read may
// hold anything.

struct Unreadable {};

// The members of `object` named in `keys`, each at most once.
template <std::size_t N>
std::array<std::optional<dom::element>, N> read_keys(dom::object object,
                                                     const std::array<std::string_view, N>& keys) {
  // Each slot belongs to the key at the same position in `keys`, so callers pick values by that
  // index.
  std::array<std::optional<dom::element>, N> out;
  for (const dom::key_value_pair field : object) {
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] != field.key) continue;
      // A null also fills its slot, so a second occurrence is refused even when the first was
      // null.
      if (out[i]) throw Unreadable{};
      out[i] = field.value;
    }
  }
  return out;
}

// False for a missing key as well, so the readers below test for absence separately.
bool is_null(const std::optional<dom::element>& v) { return v && v->type() == dom::element_type::NULL_VALUE; }

std::optional<std::string> read_text(const std::optional<dom::element>& v) {
  if (!v || is_null(v)) return std::nullopt;
  if (v->type() != dom::element_type::STRING) throw Unreadable{};
  return std::string(v->get_string().value_unsafe());
}

std::optional<std::uint32_t> read_u32(const std::optional<dom::element>& v) {
  if (!v || is_null(v)) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // simdjson uses UINT64 for integers too big for a signed 64-bit value; ordinary counts such as 3
  // arrive as INT64 and are handled below.
  if (v->type() == dom::element_type::UINT64) {
    const std::uint64_t n = v->get_uint64().value_unsafe();
    if (n > kMax) throw Unreadable{};
    return static_cast<std::uint32_t>(n);
  }
  // Numbers written with a fraction, such as 1.0, are doubles to simdjson and are refused here
  // along with strings and other kinds.
  if (v->type() != dom::element_type::INT64) throw Unreadable{};
  const std::int64_t n = v->get_int64().value_unsafe();
  // The sign is tested before the cast, which would turn a negative into a huge number. 4294967295
  // is the largest value accepted; 4294967296 is refused.
  if (n < 0 || static_cast<std::uint64_t>(n) > kMax) throw Unreadable{};
  return static_cast<std::uint32_t>(n);
}

std::optional<dom::object> read_object(const std::optional<dom::element>& v, bool null_allowed) {
  if (!v) return std::nullopt;
  // Where null is not allowed it falls through to the kind check and is refused; a missing key is
  // accepted either way.
  if (is_null(v) && null_allowed) return std::nullopt;
  if (v->type() != dom::element_type::OBJECT) throw Unreadable{};
  return dom::object(*v);
}

std::optional<dom::array> read_array(const std::optional<dom::element>& v, bool null_allowed) {
  if (!v) return std::nullopt;
  if (is_null(v) && null_allowed) return std::nullopt;
  if (v->type() != dom::element_type::ARRAY) throw Unreadable{};
  return dom::array(*v);
}

// Used for a call's id and name, where empty text means the fragment does not carry one. Arguments
// skip it and may stay empty.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// The order within these lists matters: read_chunk fetches values by position, so top[0] is
// "choices" and delta[2] is "tool_calls". Reordering a list without its indexes would silently
// swap fields.
constexpr std::array<std::string_view, 2> kChunkKeys{"choices", "usage"};
constexpr std::array<std::string_view, 2> kChoiceKeys{"delta", "finish_reason"};
constexpr std::array<std::string_view, 3> kDeltaKeys{"content", "reasoning_content", "tool_calls"};
constexpr std::array<std::string_view, 3> kCallKeys{"index", "id", "function"};
constexpr std::array<std::string_view, 2> kFunctionKeys{"name", "arguments"};
constexpr std::array<std::string_view, 4> kUsageKeys{"prompt_tokens", "completion_tokens", "total_tokens",
                                                     "completion_tokens_details"};
constexpr std::array<std::string_view, 1> kDetailsKeys{"reasoning_tokens"};

// Walks the chunk from the top and throws Unreadable at the first value it cannot accept; the
// half-filled event is then lost, so a caller sees a whole event or none.
StreamEvent read_chunk(dom::object chunk) {
  StreamEvent event;
  const auto top = read_keys(chunk, kChunkKeys);
  std::string text;
  std::string reasoning;
  if (const auto choices = read_array(top[0], /*null_allowed=*/false)) {
    for (const dom::element choice_value : *choices) {
      if (choice_value.type() != dom::element_type::OBJECT) throw Unreadable{};
      const auto choice = read_keys(dom::object(choice_value), kChoiceKeys);
      if (const auto delta_object = read_object(choice[0], /*null_allowed=*/false)) {
        const auto delta = read_keys(*delta_object, kDeltaKeys);
        // Parts from several choices are joined in order. With "think" and "" in the first choice
        // and "b" in the second, the reasoning is "think" and the text is "b".
        if (auto part = read_text(delta[1])) reasoning += *part;
        if (auto part = read_text(delta[0])) text += *part;
        if (const auto calls = read_array(delta[2], /*null_allowed=*/true)) {
          for (const dom::element call_value : *calls) {
            if (call_value.type() != dom::element_type::OBJECT) throw Unreadable{};
            const auto call = read_keys(dom::object(call_value), kCallKeys);
            ToolCallDelta fragment;
            fragment.id = non_empty(read_text(call[1]));
            if (const auto function_object = read_object(call[2], /*null_allowed=*/true)) {
              const auto function = read_keys(*function_object, kFunctionKeys);
              fragment.name = non_empty(read_text(function[0]));
              fragment.arguments = read_text(function[1]);
            }
            fragment.index = read_u32(call[0]);
            event.tool_calls.push_back(std::move(fragment));
          }
        }
      }
      // A null reason does not overwrite an earlier one; among several choices the last real
      // reason stays.
      if (auto reason = read_text(choice[1])) event.finish_reason = std::move(reason);
    }
  }
  // Text that is empty after joining leaves the field unset, so a chunk with "content":"" carries
  // no text.
  if (!text.empty()) event.text = std::move(text);
  if (!reasoning.empty()) event.reasoning = std::move(reasoning);
  if (const auto usage_object = read_object(top[1], /*null_allowed=*/true)) {
    const auto usage = read_keys(*usage_object, kUsageKeys);
    StreamUsage counts;
    // Missing or null counts become 0, and even an empty usage object sets event.usage. Reasoning
    // tokens stay unset when not given, which keeps "not reported" apart from 0.
    counts.input_tokens = read_u32(usage[0]).value_or(0);
    counts.output_tokens = read_u32(usage[1]).value_or(0);
    counts.total_tokens = read_u32(usage[2]).value_or(0);
    if (const auto details_object = read_object(usage[3], /*null_allowed=*/true)) {
      counts.reasoning_tokens = read_u32(read_keys(*details_object, kDetailsKeys)[0]);
    }
    event.usage = counts;
  }
  return event;
}

// Whether a text holds none of the terminal kinds, written plainly or with
// escapes.
bool cannot_be_terminal(std::string_view data) {
  // Only a \u escape can spell a letter of a kind name.
  if (data.find("\\u") != std::string_view::npos) return false;
  for (const std::string_view kind :
       {"response.completed", "response.failed", "response.incomplete", "message_stop"}) {
    // A hit is no proof, since the name may stand inside a reply's text; it just sends the caller
    // on to parse the data.
    if (data.find(kind) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::optional<std::optional<StreamEvent>> responses_delta(std::string_view event_type,
                                                          std::string_view data) {
  // "message" is the default event name of server-sent events, so it tells no more than an empty
  // name and the kind is taken from the data.
  const bool named = !event_type.empty() && event_type != "message";
  // Other kinds are turned away before any parsing is spent on them.
  if (named && !is_delta_kind(event_type)) return std::nullopt;
  const std::optional<dom::element> root = parse(data);
  if (!root) return std::nullopt;
  // Data that is JSON but not an object has no members.
  const bool object = root->type() == dom::element_type::OBJECT;
  std::string type;
  if (named) {
    type = std::string(event_type);
  } else {
    if (!object) return std::nullopt;
    auto from_data = string_of(last_member(dom::object(*root), "type"));
    if (!from_data || !is_delta_kind(*from_data)) return std::nullopt;
    type = std::move(*from_data);
  }
  StreamEvent event;
  std::optional<std::string> delta;
  // A missing delta, or one that is not a string, leaves the event empty but still counts as an
  // answer.
  if (object) delta = string_of(last_member(dom::object(*root), "delta"));
  if (type == "response.output_text.delta") {
    event.text = std::move(delta);
  } else {
    // The type is one of the three delta kinds by now, so this branch covers the two reasoning
    // kinds.
    event.reasoning = std::move(delta);
  }
  return std::optional<StreamEvent>(std::move(event));
}

std::optional<std::optional<StreamEvent>> chat_chunk(std::string_view data) {
  const std::optional<dom::element> root = parse(data);
  if (!root) return std::nullopt;
  // The outer optional is filled and the inner one empty: the answer is "no event". Returning
  // nullopt instead would mean "ask the ordinary reader".
  if (root->type() != dom::element_type::OBJECT) return std::optional<StreamEvent>();
  // An error chunk is rare; the ordinary reader words it.
  if (last_member(dom::object(*root), kChatErrorKey)) return std::nullopt;
  try {
    return std::optional<StreamEvent>(read_chunk(dom::object(*root)));
  } catch (const Unreadable&) {
    // A chunk that breaks the key or kind rules is answered as no event and is not passed on.
    return std::optional<StreamEvent>();
  }
}

std::optional<bool> is_terminal(std::string_view event_name, std::string_view data) {
  // A real event name decides alone; the data is not looked at, even if its type says otherwise.
  if (!event_name.empty() && event_name != "message") return is_terminal_kind(event_name);
  // The cheap scan comes first, so usual chunks are answered without being parsed.
  if (cannot_be_terminal(data)) return false;
  const std::optional<dom::element> root = parse(data);
  if (!root) return std::nullopt;
  if (root->type() != dom::element_type::OBJECT) return false;
  const auto type = string_of(last_member(dom::object(*root), "type"));
  return type && is_terminal_kind(*type);
}

}  // namespace mossvane::stream_fast

// One message of a conversation as the run loop keeps it and as the model
// providers turn it into request bodies, oldest first. Plain values: any
// thread may use them. Their JSON forms live with their writers (the
// providers' wire formats, the phone protocol's `History` event).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"

namespace mossvane {

// One tool call of an assistant reply.
struct ApiToolCall {
  std::string id;
  std::string name;
  std::string arguments;              // the JSON arguments as the model produced them, as text
  std::optional<std::string> caller;  // who made the call, when the provider reports it
  bool operator==(const ApiToolCall&) const = default;
};

namespace api_message {

// A system prompt section.
struct System {
  static constexpr std::string_view kName = "System";
  std::string text;
  bool operator==(const System&) const = default;
};

// An operator prompt, or a text the run adds in the user's voice.
struct User {
  static constexpr std::string_view kName = "User";
  std::string text;
  bool operator==(const User&) const = default;
};

// One model reply: its visible text (absent when it had none) and its calls.
struct Assistant {
  static constexpr std::string_view kName = "Assistant";
  std::optional<std::string> content;
  std::vector<ApiToolCall> tool_calls;
  bool operator==(const Assistant&) const = default;
};

// The result of one tool call, matched to the call by id.
struct Tool {
  static constexpr std::string_view kName = "Tool";
  std::string tool_call_id;
  std::string content;
  bool operator==(const Tool&) const = default;
};

// An output item that must go back to the model exactly as it came.
struct Opaque {
  static constexpr std::string_view kName = "Opaque";
  Json item;
  bool operator==(const Opaque&) const = default;
};

}  // namespace api_message

struct ApiMessage {
  using Value = std::variant<api_message::System, api_message::User, api_message::Assistant,
                             api_message::Tool, api_message::Opaque>;
  Value value;

  ApiMessage() = default;
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, ApiMessage> && std::is_constructible_v<Value, T&&>)
      ApiMessage(T&& v)
      : value(std::forward<T>(v)) {}

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  std::string_view variant_name() const {
    return std::visit([](const auto& v) { return std::remove_cvref_t<decltype(v)>::kName; }, value);
  }
  bool operator==(const ApiMessage&) const = default;
};

}  // namespace mossvane

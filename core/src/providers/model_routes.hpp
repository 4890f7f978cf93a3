// Model routes: the text that names which subscription, account and model a
// run, a mission, a campaign or a roster agent uses ("grok", "codex:gpt-x",
// "account:<id>:<model>"), its lenient parser, the builders that write route
// texts from a choice, and the short label shown for a route override.
//
// Threads: any; pure functions over values. Failures: none; text that does
// not read as a route parses to `Invalid` with the message the operator sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "providers/model_lists.hpp"

namespace mossvane {

// The three subscription providers, in the order of their stored byte.
enum class SubscriptionProvider : std::uint8_t { Grok = 0, Codex = 1, Copilot = 2 };

// "grok", "codex", "copilot".
std::string_view to_string(SubscriptionProvider provider);
// "Grok", "Codex", "GitHub Copilot".
std::string_view provider_label(SubscriptionProvider provider);
// The byte form the panel keeps (0 Grok, 1 Codex, anything else Copilot).
SubscriptionProvider subscription_provider_from_byte(std::uint8_t value);
// Exactly "grok", "codex" or "copilot" (the text form, no aliases).
std::optional<SubscriptionProvider> parse_subscription_provider(std::string_view text);

namespace parsed_route {
struct None {
  bool operator==(const None&) const = default;
};
struct Subscription {
  SubscriptionProvider provider = SubscriptionProvider::Grok;
  std::optional<std::string> model;
  bool operator==(const Subscription&) const = default;
};
struct Account {
  std::string account_id;
  std::string model;
  bool operator==(const Account&) const = default;
};
struct Invalid {
  std::string text;     // the trimmed input
  std::string message;  // for the operator
  bool operator==(const Invalid&) const = default;
};
}  // namespace parsed_route

using ParsedModelRoute = std::variant<parsed_route::None, parsed_route::Subscription, parsed_route::Account,
                                      parsed_route::Invalid>;

inline constexpr std::string_view kAccountRouteNeedsBoth =
    "account bindings need both an account id and model";
inline constexpr std::string_view kRouteUsage =
    "use grok[:model], codex[:model], copilot[:model], or account:<id>:<model>";

// Reads a route text: blank gives `None`; "account:<id>:<model>" (lower-case
// prefix) an account route; otherwise a provider word (any case, aliases
// "xai", "gpt", "openai", "chatgpt", "github") with an optional ":" model.
ParsedModelRoute parse_model_route(const std::optional<std::string>& text);
ParsedModelRoute parse_model_route(std::string_view text);
inline ParsedModelRoute parse_model_route(const std::string& text) {
  return parse_model_route(std::string_view(text));
}
inline ParsedModelRoute parse_model_route(const char* text) {
  return parse_model_route(std::string_view(text));
}

// "account:" + trimmed id + ":" + trimmed model.
std::string join_route_parts(std::string_view account_id, std::string_view model);
// The provider word alone when the trimmed model is empty, else
// word + ":" + trimmed model.
std::string subscription_route_text(SubscriptionProvider provider, std::string_view model);
// The route text of one entry of the model choice list.
std::string model_option_route(const ModelOption& option);
// The label of a route override: "Inherit", "Grok · grok-4",
// "Codex · current model", "acc1 · gpt-5", "Unavailable · <text>".
std::string mission_route_label(std::string_view route);

}  // namespace mossvane

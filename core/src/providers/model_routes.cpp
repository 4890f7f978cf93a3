#include "providers/model_routes.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

std::optional<SubscriptionProvider> provider_word(std::string_view word) {
  const std::string w = ascii_lowered(word);
  if (w == "grok" || w == "xai") return SubscriptionProvider::Grok;
  if (w == "codex" || w == "gpt" || w == "openai" || w == "chatgpt") return SubscriptionProvider::Codex;
  if (w == "copilot" || w == "github") return SubscriptionProvider::Copilot;
  return std::nullopt;
}

}  // namespace

std::string_view to_string(SubscriptionProvider provider) {
  switch (provider) {
    case SubscriptionProvider::Grok:
      return "grok";
    case SubscriptionProvider::Codex:
      return "codex";
    case SubscriptionProvider::Copilot:
      return "copilot";
  }
  return "grok";
}

std::string_view provider_label(SubscriptionProvider provider) {
  switch (provider) {
    case SubscriptionProvider::Grok:
      return "Grok";
    case SubscriptionProvider::Codex:
      return "Codex";
    case SubscriptionProvider::Copilot:
      return "GitHub Copilot";
  }
  return "Grok";
}

SubscriptionProvider subscription_provider_from_byte(std::uint8_t value) {
  if (value == 0) return SubscriptionProvider::Grok;
  if (value == 1) return SubscriptionProvider::Codex;
  return SubscriptionProvider::Copilot;
}

std::optional<SubscriptionProvider> parse_subscription_provider(std::string_view text) {
  if (text == "grok") return SubscriptionProvider::Grok;
  if (text == "codex") return SubscriptionProvider::Codex;
  if (text == "copilot") return SubscriptionProvider::Copilot;
  return std::nullopt;
}

ParsedModelRoute parse_model_route(const std::optional<std::string>& text) {
  if (!text) return parsed_route::None{};
  return parse_model_route(std::string_view(*text));
}

ParsedModelRoute parse_model_route(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return parsed_route::None{};

  constexpr std::string_view kPrefix = "account:";
  if (trimmed.substr(0, kPrefix.size()) == kPrefix) {
    const std::string_view rest = trimmed.substr(kPrefix.size());
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
      const std::string_view id = trim_unicode(rest.substr(0, colon));
      const std::string_view model = trim_unicode(rest.substr(colon + 1));
      if (id.empty() || model.empty()) {
        return parsed_route::Invalid{std::string(trimmed), std::string(kAccountRouteNeedsBoth)};
      }
      return parsed_route::Account{std::string(id), std::string(model)};
    }
  }

  const auto colon = trimmed.find(':');
  const std::string_view word = trim_unicode(trimmed.substr(0, colon));
  std::optional<std::string_view> model;
  if (colon != std::string_view::npos) model = trim_unicode(trimmed.substr(colon + 1));

  const auto provider = provider_word(word);
  if (!provider) return parsed_route::Invalid{std::string(trimmed), std::string(kRouteUsage)};
  if (model && model->empty()) {
    return parsed_route::Invalid{std::string(trimmed),
                                 fmt::format("{} bindings need a model after ':'", to_string(*provider))};
  }
  parsed_route::Subscription out;
  out.provider = *provider;
  if (model) out.model = std::string(*model);
  return out;
}

std::string join_route_parts(std::string_view account_id, std::string_view model) {
  return fmt::format("account:{}:{}", trim_unicode(account_id), trim_unicode(model));
}

std::string subscription_route_text(SubscriptionProvider provider, std::string_view model) {
  const std::string_view m = trim_unicode(model);
  if (m.empty()) return std::string(to_string(provider));
  return fmt::format("{}:{}", to_string(provider), m);
}

std::string model_option_route(const ModelOption& option) {
  if (option.subscription) {
    if (auto p = parse_subscription_provider(option.provider))
      return subscription_route_text(*p, option.model);
  }
  return join_route_parts(option.provider, option.model);
}

std::string mission_route_label(std::string_view route) {
  const ParsedModelRoute parsed = parse_model_route(route);
  if (std::holds_alternative<parsed_route::None>(parsed)) return "Inherit";
  if (const auto* s = std::get_if<parsed_route::Subscription>(&parsed)) {
    if (s->model) return fmt::format("{} \xC2\xB7 {}", provider_label(s->provider), *s->model);
    return fmt::format("{} \xC2\xB7 current model", provider_label(s->provider));
  }
  if (const auto* a = std::get_if<parsed_route::Account>(&parsed)) {
    return fmt::format("{} \xC2\xB7 {}", a->account_id, a->model);
  }
  const auto& invalid = std::get<parsed_route::Invalid>(parsed);
  return "Unavailable \xC2\xB7 " + invalid.text;
}

}  // namespace mossvane

/*
 * Keeps the user's provider, model and effort choices in small text files, one value per file, and
 * reads them back into a ProviderChoice. Savers and loader get their paths from the same
 * functions, so a value is looked for where it was written. A file that is missing or cannot be
 * read leaves its default in place without affecting the other settings.
 */
#include "providers/provider_choice.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

namespace {

void save_value(const std::optional<std::filesystem::path>& path, std::string_view value) {
  // With no path there is nowhere to save, and the call does nothing. A failed write is not
  // reported to the caller either.
  if (!path) return;
  (void)write_file_atomic_with(*path, value, {.create_parents = true});
}

// Missing or unreadable: none, and the row keeps its default.
std::optional<std::string> read_value(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  auto text = read_text_with_retry(*path);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

std::optional<std::filesystem::path> codex_model_path(const PathEnvironment& env) {
  return config_file_path("codex-model.txt", env);
}
std::optional<std::filesystem::path> copilot_model_path(const PathEnvironment& env) {
  return config_file_path("copilot-model.txt", env);
}
std::optional<std::filesystem::path> active_provider_path(const PathEnvironment& env) {
  return config_file_path("active-provider.txt", env);
}
std::optional<std::filesystem::path> reasoning_effort_path(const PathEnvironment& env) {
  return config_file_path("reasoning-effort.txt", env);
}

void save_codex_model(std::string_view model, const PathEnvironment& env) {
  save_value(codex_model_path(env), trim_unicode(model));
}
void save_copilot_model(std::string_view model, const PathEnvironment& env) {
  save_value(copilot_model_path(env), trim_unicode(model));
}
void save_active_provider(SubscriptionProvider provider, const PathEnvironment& env) {
  save_value(active_provider_path(env), to_string(provider));
}
void save_reasoning_effort(ReasoningEffort effort, const PathEnvironment& env) {
  save_value(reasoning_effort_path(env), to_string(effort));
}

std::string_view effort_label(ReasoningEffort effort) {
  switch (effort) {
    case ReasoningEffort::Auto:
      return "Auto";
    case ReasoningEffort::None:
      return "None";
    case ReasoningEffort::Minimal:
      return "Minimal";
    case ReasoningEffort::Low:
      // The label shown differs from the enumerator's name here.
      return "Light";
    case ReasoningEffort::Medium:
      return "Medium";
    case ReasoningEffort::High:
      return "High";
    case ReasoningEffort::XHigh:
      return "Extra High";
    case ReasoningEffort::Ultra:
      return "Ultra";
  }
  // Reached only by a value outside the enumerators, since the cases above all return.
  return "Auto";
}

ProviderChoice load_provider_choice(const PathEnvironment& env) {
  ProviderChoice choice;
  if (auto text = read_value(active_provider_path(env))) {
    // Text other than the two known names leaves the default provider in place.
    const std::string_view t = trim_unicode(*text);
    if (t == "codex") {
      choice.active_provider = SubscriptionProvider::Codex;
    } else if (t == "copilot") {
      choice.active_provider = SubscriptionProvider::Copilot;
    }
  }
  if (auto text = read_value(codex_model_path(env))) {
    const std::string_view t = trim_unicode(*text);
    // "gpt-5.6" in either case is treated like an empty file: the default model stays.
    if (!t.empty() && !ascii_iequal(t, "gpt-5.6")) choice.codex_model = std::string(t);
  }
  if (auto text = read_value(reasoning_effort_path(env))) {
    // Unlike a missing file, text that does not parse sets the effort to Auto outright.
    choice.reasoning_effort = parse_reasoning_effort(*text).value_or(ReasoningEffort::Auto);
  }
  if (auto text = read_value(copilot_model_path(env))) {
    const std::string_view t = trim_unicode(*text);
    if (!t.empty()) choice.copilot_model = std::string(t);
  }
  return choice;
}

}  // namespace mossvane

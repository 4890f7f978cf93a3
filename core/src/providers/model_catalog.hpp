// What the program knows about models, independent of any wire format:
// reasoning-effort levels and which models take them, the built-in model
// lists of the subscription providers, context windows and token prices by
// model family, and the normalisation of model ids used for those lookups.
//
// Threads: any. Everything here is a pure function over constant tables.
// Failures: none; lookups answer "absent" for ids no table row matches and
// parsers answer "absent" for texts they do not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace mossvane {

// How hard a model should think. Auto sends nothing and lets the provider
// decide; every model accepts it.
enum class ReasoningEffort : std::uint8_t { Auto, None, Minimal, Low, Medium, High, XHigh, Ultra };

// "auto", "none", "minimal", "low", "medium", "high", "xhigh", "ultra".
std::string_view to_string(ReasoningEffort effort);

// Trimmed, ASCII case ignored; accepts the level names and the aliases
// "min", "light", "med", "extra-high", "extra high", "extra_high". Any
// other text (the empty text included) gives none.
std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view text);

// xAI models that take low / medium / high: "grok-4.5..." and "grok-4.6..."
// except composer, build and non-reasoning variants.
bool grok_accepts_reasoning_effort(std::string_view model);

struct GrokImageModel {
  std::string model;
  bool changed = false;
};

// The xAI model that can take the images of a request: the model itself
// when it reads images (or there are none), else "grok-build".
GrokImageModel grok_model_for_images(std::string_view model, std::size_t image_count);

// Whether the model takes the top effort level (sent as "max").
bool model_supports_max_effort(std::string_view model);

// Whether a Chat Completions model accepts the effort (Auto always does).
bool model_accepts_reasoning_effort(std::string_view model, ReasoningEffort effort);

// ---- built-in lists ---------------------------------------------------------

// The ten built-in xAI ids passed through `filter_grok_chat_models`.
std::vector<std::string> builtin_grok_models();

// Keeps the trimmed ids that look like xAI chat models (prefix "grok" or
// "xai-", no image, audio, embedding or similar markers), sorted by byte
// order with exact duplicates removed; letter case is kept.
std::vector<std::string> filter_grok_chat_models(const std::vector<std::string>& ids);

// The ChatGPT ids offered while no live list is known, in display order.
const std::vector<std::string>& chatgpt_default_models();

// ---- Copilot models -----------------------------------------------------------

struct CopilotModel {
  std::optional<double> input_price;   // USD per million input tokens
  std::optional<double> output_price;  // USD per million output tokens
  std::string id;
  std::string name;
  std::string group;
  std::string cost;
};

CopilotModel copilot_model(std::string id, std::string name, std::string group, std::string cost,
                           double input_price, double output_price);

// The seven entries the Copilot list starts with before any refresh.
std::vector<CopilotModel> copilot_seed_models();

// ---- family tables ------------------------------------------------------------

// Lower-cases ASCII letters, keeps digits and "-./[]_", turns every run of
// other characters into one blank, and drops leading and trailing blanks:
// " Anthropic: Claude-Opus-4 (latest)" gives "anthropic claude-opus-4 latest".
std::string normalise_model_id(std::string_view model);

// True when the normalised id, or one of its ' '- or '/'-separated pieces,
// starts with the family.
bool model_matches_family(std::string_view normalised, std::string_view family);

// Tokens of the model's context window: 1,000,000 for ids marked "[1m]" or
// "-1m", else the window of the longest matching family; none when no
// family matches.
std::optional<std::uint32_t> context_window_for_model(std::string_view model);

struct ModelPrices {
  double input = 0;   // USD per million input tokens
  double output = 0;  // USD per million output tokens
};

// Prices of the longest matching family; none when no family matches.
std::optional<ModelPrices> model_token_prices(std::string_view model);

// The "id" text of one entry of a model listing; none for anything else.
std::optional<std::string> model_id_from_json(const Json& value);

}  // namespace mossvane

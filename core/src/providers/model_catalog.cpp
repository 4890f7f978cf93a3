/*
 * Answers questions about model ids from constant tables and prefix rules. Window and price
 * lookups normalise the id, pick the longest matching family row and read the value from it, so a
 * specific row beats a general one wherever it stands in the table. The effort and image
 * predicates do not use those tables: they test prefixes and substrings of the trimmed,
 * lower-cased id. The xAI list is filtered and sorted on each call, while the ChatGPT list is one
 * static vector handed out by reference.
 */
#include "providers/model_catalog.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "accounts/provider_text.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

using provider_text::contains;
using provider_text::trim_lower;

struct WindowRow {
  std::string_view family;
  std::uint32_t window;
};

// The declared count must equal the number of rows. A larger count would add rows with an empty
// family, which every non-empty id matches, so unknown models would report a window of 0 instead
// of none.
constexpr std::array<WindowRow, 17> kContextWindows = {{
    {"claude-opus-4", 200000},
    {"claude-sonnet-4", 200000},
    {"claude-haiku-4", 200000},
    {"claude-3-5-haiku", 200000},
    {"gpt-6-astra", 1050000},
    {"gpt-5.6", 1050000},
    {"gpt-5.5", 1050000},
    {"gpt-5.4-mini", 400000},
    {"gpt-5.4", 1050000},
    {"gpt-5.3-codex", 400000},
    {"gpt-5", 400000},
    {"o3", 200000},
    {"o4", 200000},
    {"gemini-2.5-pro", 1000000},
    {"gemini-2.5-flash", 1000000},
    {"gemini", 1000000},
    {"grok-4.6", 500000},
}};

struct PriceRow {
  std::string_view family;
  double input;
  double output;
};

// Families here are coarser than in the window table: "gpt-5.4-mini" has no row of its own and
// takes the "gpt-5" prices, and "grok" covers the ids that start with it.
constexpr std::array<PriceRow, 11> kPrices = {{
    {"claude-opus-4", 15, 75},
    {"claude-sonnet-4", 3, 15},
    {"claude-haiku-4", 1, 5},
    {"claude-3-5-haiku", 0.8, 4},
    {"gpt-5", 1.25, 10},
    {"o3", 2, 8},
    {"o4", 2, 8},
    {"grok", 3, 15},
    {"gemini-2.5-pro", 1.25, 10},
    {"gemini-2.5-flash", 0.3, 2.5},
    {"gemini", 1.25, 10},
}};

constexpr std::array<std::string_view, 10> kBuiltinGrokModels = {
    "grok-4.6",
    "grok-build",
    "grok-4.5",
    "grok-composer-2.5-fast",
    "grok-4.20-0309",
    "grok-4.20-0309-reasoning",
    "grok-4.20-0309-non-reasoning",
    "grok-4.3",
    "grok-4",
    "grok-build-0.1",
};

// Searched for anywhere in a lower-cased id, so entries must be lower case. "imagine" needs its
// own entry because it does not contain "image".
constexpr std::array<std::string_view, 12> kGrokNonChatMarkers = {
    "imagine", "image", "video",      "voice",    "tts",   "stt",
    "speech",  "embed", "moderation", "realtime", "audio", "multi-agent",
};

// Index of the longest matching family (the later row among equally long
// ones); none when nothing matches.
template <class Table>
std::optional<std::size_t> longest_family(const Table& table, std::string_view model) {
  const std::string n = normalise_model_id(model);
  // Ids made only of separators, such as ":::", normalise to nothing and end here.
  if (n.empty()) return std::nullopt;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!model_matches_family(n, table[i].family)) continue;
    // For "gpt-5.4-mini-2026" the rows "gpt-5.4-mini" (12 characters), "gpt-5.4" (7) and "gpt-5"
    // (5) all match, and the first of these wins. `best` is tested first because the comparison
    // dereferences it.
    if (!best || table[i].family.size() >= table[*best].family.size()) best = i;
  }
  return best;
}

// The minor version after the first "gpt-5.", or none when there is no such
// text, no digit follows it, or the digits overflow 32 bits.
std::optional<std::uint32_t> gpt5_minor_version(std::string_view id) {
  const std::size_t at = id.find("gpt-5.");
  if (at == std::string_view::npos) return std::nullopt;
  // Six is the length of "gpt-5.", so `pos` is at the first character of the minor version.
  std::size_t pos = at + 6;
  if (pos >= id.size() || id[pos] < '0' || id[pos] > '9') return std::nullopt;
  std::uint64_t value = 0;
  while (pos < id.size() && id[pos] >= '0' && id[pos] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(id[pos] - '0');
    // Checked after every digit, so `value` is within 32 bits before the next multiplication and
    // the 64-bit arithmetic cannot wrap, however long the digit run is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    ++pos;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string_view to_string(ReasoningEffort effort) {
  switch (effort) {
    case ReasoningEffort::Auto:
      return "auto";
    case ReasoningEffort::None:
      return "none";
    case ReasoningEffort::Minimal:
      return "minimal";
    case ReasoningEffort::Low:
      return "low";
    case ReasoningEffort::Medium:
      return "medium";
    case ReasoningEffort::High:
      return "high";
    case ReasoningEffort::XHigh:
      return "xhigh";
    case ReasoningEffort::Ultra:
      return "ultra";
  }
  // Reached only by a value outside the named levels, since each of those returns above.
  return "auto";
}

std::optional<ReasoningEffort> parse_reasoning_effort(std::string_view text) {
  const std::string t = trim_lower(text);
  if (t == "auto") return ReasoningEffort::Auto;
  if (t == "none") return ReasoningEffort::None;
  if (t == "minimal" || t == "min") return ReasoningEffort::Minimal;
  if (t == "low" || t == "light") return ReasoningEffort::Low;
  if (t == "medium" || t == "med") return ReasoningEffort::Medium;
  if (t == "high") return ReasoningEffort::High;
  // Inner separators are compared as they stand, so each spelling has to be listed; "extrahigh"
  // gives none.
  if (t == "xhigh" || t == "extra-high" || t == "extra high" || t == "extra_high") {
    return ReasoningEffort::XHigh;
  }
  if (t == "ultra") return ReasoningEffort::Ultra;
  return std::nullopt;
}

bool grok_accepts_reasoning_effort(std::string_view model) {
  const std::string id = trim_lower(model);
  if (contains(id, "composer")) return false;
  if (id.starts_with("grok-build")) return false;
  // An id such as "grok-4.5-non-reasoning" also carries an accepted prefix, so this exclusion has
  // to run before the prefix test.
  if (contains(id, "non-reasoning") || id.size() < 8) return false;
  return id.starts_with("grok-4.5") || id.starts_with("grok-4.6");
}

GrokImageModel grok_model_for_images(std::string_view model, std::size_t image_count) {
  // The lower-cased `id` serves only for comparisons; an unchanged model goes back exactly as
  // received, with its case and blanks.
  if (image_count == 0) return {std::string(model), false};
  const std::string id = trim_lower(model);
  // Tested before the accepting rules, so an id that holds both "composer-2" and "vision" is still
  // replaced.
  if (id.starts_with("grok-composer") || contains(id, "composer-2") || contains(id, "composer_2")) {
    return {"grok-build", true};
  }
  if (id == "grok-build" || id.starts_with("grok-build-") || id.starts_with("grok-4") ||
      id.starts_with("grok-2-vision") || contains(id, "vision")) {
    return {std::string(model), false};
  }
  return {"grok-build", true};
}

bool model_supports_max_effort(std::string_view model) {
  const std::string id = trim_lower(model);
  // Only the text after the last ':' or '/' counts: "openai/gpt-5.6-terra" is tested as
  // "gpt-5.6-terra", while "gpt-5.6/other" is tested as "other" and fails. `last` is a view into
  // `id`, so `id` has to stay alive and unmodified.
  const std::size_t cut = id.find_last_of(":/");
  const std::string_view last =
      cut == std::string::npos ? std::string_view(id) : std::string_view(id).substr(cut + 1);
  return last.starts_with("gpt-5.6") || last.starts_with("gpt-6-astra");
}

bool model_accepts_reasoning_effort(std::string_view model, ReasoningEffort effort) {
  if (effort == ReasoningEffort::Auto) return true;
  const std::string id = trim_lower(model);
  if (grok_accepts_reasoning_effort(id) || id.starts_with("o1") || id.starts_with("o3") ||
      id.starts_with("o4")) {
    return effort == ReasoningEffort::Low || effort == ReasoningEffort::Medium ||
           effort == ReasoningEffort::High;
  }
  if (contains(id, "gpt-5")) {
    // "gpt-5" has no minor version and "gpt-5.0" has 0; both take Minimal and refuse None. From
    // 5.1 on that is reversed, and XHigh is accepted from 5.2. A minor version that overflows
    // counts as absent, so it behaves like plain "gpt-5".
    const std::optional<std::uint32_t> minor = gpt5_minor_version(id);
    switch (effort) {
      case ReasoningEffort::None:
        return minor && *minor >= 1;
      case ReasoningEffort::Minimal:
        return !minor || *minor == 0;
      case ReasoningEffort::Low:
      case ReasoningEffort::Medium:
      case ReasoningEffort::High:
        return true;
      case ReasoningEffort::XHigh:
        return minor && *minor >= 2;
      case ReasoningEffort::Ultra:
      // Auto has already returned at the top; it is listed so that the switch names every level.
      case ReasoningEffort::Auto:
        return false;
    }
  }
  // Other families, Claude ids among them, accept nothing but Auto.
  return false;
}

// The filter also sorts, so the result does not follow the table: "grok-4.6" is first there, but
// the list starts with "grok-4".
std::vector<std::string> builtin_grok_models() {
  return filter_grok_chat_models(
      std::vector<std::string>(kBuiltinGrokModels.begin(), kBuiltinGrokModels.end()));
}

std::vector<std::string> filter_grok_chat_models(const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  for (const std::string& raw : ids) {
    const std::string_view trimmed = trim_unicode(raw);
    if (trimmed.empty()) continue;
    // The copy is for the tests only; the trimmed original, with its letter case, is what gets
    // kept.
    const std::string lower = ascii_lowered(trimmed);
    if (lower.size() < 4) continue;
    if (!lower.starts_with("grok") && !lower.starts_with("xai-")) continue;
    const bool non_chat = std::any_of(kGrokNonChatMarkers.begin(), kGrokNonChatMarkers.end(),
                                      [&](std::string_view marker) { return contains(lower, marker); });
    if (non_chat) continue;
    kept.emplace_back(trimmed);
  }
  std::sort(kept.begin(), kept.end());
  // `std::unique` removes only neighbouring duplicates, so the sort must come first. "GROK-4" and
  // "grok-4" differ in bytes and both stay.
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

const std::vector<std::string>& chatgpt_default_models() {
  // Built on the first call, with initialisation that the language makes thread-safe, and alive
  // until the program ends, so callers may hold on to the reference.
  static const std::vector<std::string> models = {"gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra",
                                                  "gpt-5.6-luna", "gpt-5.3-codex-spark"};
  return models;
}

// Aggregate initialisation follows the member order, in which the prices come first, not the
// parameter order. Reordering the members of `CopilotModel` means reordering the list here, or
// texts could silently swap places.
CopilotModel copilot_model(std::string id, std::string name, std::string group, std::string cost,
                           double input_price, double output_price) {
  return CopilotModel{input_price,     output_price,     std::move(id),
                      std::move(name), std::move(group), std::move(cost)};
}

std::vector<CopilotModel> copilot_seed_models() {
  return {
      copilot_model("gpt-5.4", "GPT-5.4", "Versatile", "medium", 2.5, 15),
      copilot_model("gpt-5.4-mini", "GPT-5.4 mini", "Lightweight", "low", 0.75, 4.5),
      copilot_model("gpt-5.5", "GPT-5.5", "Powerful", "high", 5, 30),
      copilot_model("gpt-5.3-codex", "GPT-5.3-Codex", "Powerful", "medium", 1.75, 14),
      copilot_model("claude-sonnet-4.6", "Claude Sonnet 4.6", "Versatile", "medium", 3, 15),
      copilot_model("claude-haiku-4.5", "Claude Haiku 4.5", "Versatile", "low", 1, 5),
      copilot_model("gemini-2.5-pro", "Gemini 2.5 Pro", "Powerful", "medium", 1.25, 10),
  };
}

std::string normalise_model_id(std::string_view model) {
  std::string out;
  out.reserve(model.size());
  for (const char ch : model) {
    // Bytes above 127 fail all these ranges whether `char` is signed or not. A separator before
    // the first kept character writes nothing, as `out` is still empty, so no leading blank
    // appears.
    const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                      ch == '-' || ch == '.' || ch == '/' || ch == '[' || ch == ']' || ch == '_';
    if (keep) {
      out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
    } else if (!out.empty() && out.back() != ' ') {
      // Every byte of a multi-byte character lands here, but only one blank
      // is ever written in a row.
      out.push_back(' ');
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool model_matches_family(std::string_view normalised, std::string_view family) {
  if (normalised.starts_with(family)) return true;
  std::size_t start = 0;
  // An id that ends in a separator leaves `start` equal to the size; `substr` allows that and
  // yields an empty last piece. "openai/gpt-5.5" is tried as "openai" and then "gpt-5.5", while
  // "demo3" is a single piece and does not match "o3".
  while (start <= normalised.size()) {
    const std::size_t end = normalised.find_first_of(" /", start);
    const std::string_view piece =
        normalised.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.starts_with(family)) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::optional<std::uint32_t> context_window_for_model(std::string_view model) {
  const std::string n = normalise_model_id(model);
  // The marker has to be checked before the family: "claude-sonnet-4-5[1m]" would otherwise get
  // the 200000 of its row. It also gives an answer for ids that no family matches, such as
  // "my-model-1m".
  if (contains(n, "[1m]") || contains(n, "-1m")) return 1000000u;
  // The raw id is passed on because `longest_family` normalises it itself.
  const std::optional<std::size_t> row = longest_family(kContextWindows, model);
  if (!row) return std::nullopt;
  return kContextWindows[*row].window;
}

std::optional<ModelPrices> model_token_prices(std::string_view model) {
  const std::optional<std::size_t> row = longest_family(kPrices, model);
  if (!row) return std::nullopt;
  return ModelPrices{kPrices[*row].input, kPrices[*row].output};
}

std::optional<std::string> model_id_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("id");
  // A missing "id" and one of another type, such as a number, both give none; an empty text is
  // returned as it is.
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace mossvane

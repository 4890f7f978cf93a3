/*
 * Reads missions from loosely typed JSON and checks the ones that name a model route.
 * read_campaign_draft_mission turns one element into a CampaignDraftMission and passes the effort
 * to read_mission_reasoning_effort, the one step that can make it fail. validate_mission_routes
 * later takes the missions with the catalogue and runs its checks in a fixed order: route
 * membership, presence of a rationale, then the text checks built from the word lists and scanners
 * here. The functions share no mutable state, and each failure carries the tool and mission name
 * in its message.
 */
#include "providers/route_catalog.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "accounts/provider_text.hpp"
#include "base/injection.hpp"
#include "base/utf8.hpp"
#include "providers/provider.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kEffortChoices =
    "Use one of: auto, none, minimal, low, medium, high, xhigh, ultra.";

// Words that count as a claim wherever they appear, unlike kComparators, which need a word of
// kAttributeWords nearby. The lists are in lower case, so a word must be lowered before the
// lookup.
constexpr std::array<std::string_view, 12> kComparativeWords = {
    "best",   "better",  "stronger", "strongest", "cheaper", "cheapest",
    "faster", "fastest", "superior", "optimal",   "highest", "lowest"};
constexpr std::array<std::string_view, 4> kComparators = {"more", "less", "higher", "lower"};
constexpr std::array<std::string_view, 20> kAttributeWords = {
    "capable",  "capability", "quality", "speed",       "cost",     "expensive",   "cheap",
    "fast",     "slow",       "price",   "tariff",      "quota",    "performance", "latency",
    "accurate", "smarter",    "smart",   "intelligent", "powerful", "efficient"};
// Skipped when looking for a neighbour, so that "quality is higher" still pairs "higher" with
// "quality".
constexpr std::array<std::string_view, 31> kFillerWords = {
    "a",    "an",   "of",   "to",   "or",   "in",   "on",   "is",    "be",    "it",   "as",
    "at",   "by",   "vs",   "the",  "and",  "for",  "are",  "was",   "its",   "than", "with",
    "were", "been", "that", "this", "from", "into", "onto", "being", "versus"};
// Each must occur in the lowered rationale. They are matched as substrings, so "costs" also
// satisfies "cost".
constexpr std::array<std::string_view, 4> kRequiredWords = {"unknown", "quality", "speed", "cost"};

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// ---- reading missions ---------------------------------------------------------

const Json* member_either(const Json& object, std::string_view snake, std::string_view camel) {
  // A snake_case member that is present wins whatever its type; the camelCase key is not consulted
  // as a second chance for an unusable value.
  if (const Json* m = json_member(object, snake)) return m;
  return json_member(object, camel);
}

// Missing and non-text values both become an empty string, so a mission with a numeric name reads
// as unnamed instead of failing.
std::string trimmed_text(const Json* value) {
  if (value == nullptr || !value->is_string()) return {};
  return std::string(trim_unicode(value->get_ref<const std::string&>()));
}

// Blank text counts as unset, so a model_route of spaces means that the mission names no route.
std::optional<std::string> non_empty_trimmed(const Json* value) {
  std::string text = trimmed_text(value);
  if (text.empty()) return std::nullopt;
  return text;
}

// ---- rationale checks ---------------------------------------------------------

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits at every byte that is not an ASCII letter, so "more-capable, 2x" gives "more", "capable"
// and "x". Hyphens and punctuation therefore cannot hide a word from the lists.
std::vector<std::string> letter_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_letter(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_ascii_letter(text[j])) ++j;
    words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// Returns the offending word as written, for the error message. In "more of the quality", "more"
// is a comparator; "of" and "the" are skipped, and "quality" at the third step is an attribute, so
// "more" is returned. "more tests" passes, because "tests" is not an attribute.
std::optional<std::string> comparative_claim(std::string_view rationale) {
  const std::vector<std::string> words = letter_words(rationale);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string lower = ascii_lowered(words[i]);
    if (in_list(kComparativeWords, lower)) return words[i];
    if (!in_list(kComparators, lower)) continue;
    // Both sides are tried, since the attribute can follow the comparator ("higher speed") or
    // precede it ("speed is higher").
    for (const WordDirection direction : {WordDirection::After, WordDirection::Before}) {
      const std::optional<std::string> neighbour = nearest_content_word(words, i, direction);
      if (neighbour && in_list(kAttributeWords, ascii_lowered(*neighbour))) return words[i];
    }
  }
  return std::nullopt;
}

// The text without Unicode white space at its start.
std::string_view skip_spaces(std::string_view text) {
  while (!text.empty()) {
    std::size_t next = 0;
    const std::optional<char32_t> c = utf8_decode_next(text, next);
    // Stops at the first character that is not white space, and also at bytes that do not decode,
    // which are left in the result.
    if (!c || !is_unicode_white_space(*c)) break;
    text.remove_prefix(next);
  }
  return text;
}

// A '$' followed, after any white space, by an ASCII digit.
bool has_dollar_amount(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A dollar sign without a digit after it does not end the search, so "$x or $ 5" is still
    // found through the second sign.
    if (text[i] != '$') continue;
    const std::string_view rest = skip_spaces(text.substr(i + 1));
    if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') return true;
  }
  return false;
}

bool is_gap(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A number followed by "usd", "dollar" or "/" [million|m] "tok".
bool has_unit_price(std::string_view rationale) {
  // Lowering first makes "USD" and "Tok" match the lower-case literals. The string needs a name of
  // its own because text is a view into it.
  const std::string lower = ascii_lowered(rationale);
  const std::string_view text = lower;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
    std::size_t pos = end;
    while (pos < text.size() && is_gap(text[pos])) ++pos;
    std::string_view suffix = text.substr(pos);
    if (suffix.starts_with("usd") || suffix.starts_with("dollar")) return true;
    if (suffix.starts_with("/")) {
      std::string_view rest = skip_spaces(suffix.substr(1));
      // The empty unit covers a price directly per token. For "3 / million tokens" the number ends
      // after "3", the suffix is "/ million tokens", and once "million" and the space are dropped
      // the rest starts with "tok". In "5/token" the empty unit matches.
      for (const std::string_view unit :
           {std::string_view("million"), std::string_view("m"), std::string_view()}) {
        if (!rest.starts_with(unit)) continue;
        if (skip_spaces(rest.substr(unit.size())).starts_with("tok")) return true;
      }
    }
    // Continues after the whole number, so the digits of "3.25" are not tried again as separate
    // numbers.
    i = end;
  }
  return false;
}

// Looks for "- route " at the start of a line, after any indentation. "  - route x" is found,
// while the same text in the middle of a sentence is not.
bool has_catalogue_row(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (skip_spaces(line).starts_with("- route ")) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<std::optional<ReasoningEffort>> read_mission_reasoning_effort(std::string_view tool_name,
                                                                     std::string_view mission_name,
                                                                     const Json& mission) {
  if (!mission.is_object()) return std::optional<ReasoningEffort>();
  const Json* value = json_member(mission, "reasoning_effort");
  if (value == nullptr) {
    // The CampaignDraft answer's own key, where null means unset.
    value = json_member(mission, "reasoningEffort");
    // Null is accepted as unset for this key alone; a value found under the snake_case key goes
    // straight to the string check below.
    if (value == nullptr || value->is_null()) return std::optional<ReasoningEffort>();
  }
  if (!value->is_string()) {
    return fail_text(fmt::format("{}: mission \"{}\" has a non-string reasoning_effort. {}", tool_name,
                                 mission_name, kEffortChoices));
  }
  const std::string& text = value->get_ref<const std::string&>();
  // The text is passed on untrimmed, unlike the other text fields of a mission.
  const std::optional<ReasoningEffort> effort = parse_reasoning_effort(text);
  if (!effort) {
    return fail_text(fmt::format("{}: mission \"{}\" selected unsupported reasoning_effort \"{}\". {}",
                                 tool_name, mission_name, text, kEffortChoices));
  }
  return effort;
}

Result<CampaignDraftMission> read_campaign_draft_mission(std::string_view tool_name, const Json& mission) {
  CampaignDraftMission out;
  if (!mission.is_object()) return out;
  // Read before the effort, because an effort error quotes the mission name.
  out.name = trimmed_text(json_member(mission, "name"));
  out.description = trimmed_text(json_member(mission, "description"));
  out.verify_command = non_empty_trimmed(member_either(mission, "verify_command", "verifyCommand"));
  out.model_route = non_empty_trimmed(member_either(mission, "model_route", "modelRoute"));
  out.model_rationale = non_empty_trimmed(member_either(mission, "model_rationale", "modelRationale"));
  Result<std::optional<ReasoningEffort>> effort = read_mission_reasoning_effort(tool_name, out.name, mission);
  if (!effort) return std::move(effort).error();
  out.reasoning_effort = *effort;
  // A value that is not an array leaves the list empty.
  if (const Json* deps = member_either(mission, "depends_on", "dependsOn");
      deps != nullptr && deps->is_array()) {
    for (const Json& dep : *deps) {
      // The JSON library keeps unsigned and signed integers apart, so both forms are read.
      // Negative numbers, fractions and strings are dropped without an error: [0, -1, 1.5, "2"]
      // gives just 0. The indices are not compared with the number of missions here.
      if (dep.is_number_unsigned()) {
        out.depends_on.push_back(static_cast<std::size_t>(dep.get<std::uint64_t>()));
      } else if (dep.is_number_integer() && dep.get<std::int64_t>() >= 0) {
        out.depends_on.push_back(static_cast<std::size_t>(dep.get<std::int64_t>()));
      }
    }
  }
  return out;
}

std::optional<std::string> nearest_content_word(std::span<const std::string> words, std::size_t index,
                                                WordDirection direction) {
  // Filler words use up steps too, so three of them in a row end the search with none.
  for (std::size_t step = 1; step <= 3; ++step) {
    std::size_t at = 0;
    if (direction == WordDirection::After) {
      // The index test comes first, since the unsigned subtraction would wrap for an index past
      // the end. With 5 words and index 3 one word remains, so step 2 returns none.
      if (index >= words.size() || step > words.size() - 1 - index) return std::nullopt;
      at = index + step;
    } else {
      if (step > index) return std::nullopt;
      at = index - step;
    }
    if (in_list(kFillerWords, ascii_lowered(words[at]))) continue;
    return words[at];
  }
  return std::nullopt;
}

Result<void> validate_mission_routes(std::string_view tool_name,
                                     std::span<const CampaignDraftMission> missions,
                                     std::span<const RouteCatalogEntry> catalogue) {
  for (const CampaignDraftMission& mission : missions) {
    // Missions that inherit their model are not checked at all, even if they carry a rationale. An
    // empty catalogue is therefore an error only once a route is named.
    if (!mission.model_route) continue;
    const std::string& route = *mission.model_route;
    const std::string& name = mission.name;
    const auto fail = [&](std::string_view rest) {
      return fail_text(fmt::format("{}: mission \"{}\" {}", tool_name, name, rest));
    };
    if (catalogue.empty()) {
      return fail(
          fmt::format("selected route \"{}\", but no connected-model catalog was supplied. Omit model_route "
                      "to inherit or reconnect the model first.",
                      route));
    }
    // Exact, case-sensitive comparison: a route that differs in one letter or a space counts as
    // unavailable.
    const bool listed = std::any_of(catalogue.begin(), catalogue.end(),
                                    [&](const RouteCatalogEntry& entry) { return entry.route == route; });
    if (!listed) {
      return fail(
          fmt::format("selected unavailable route \"{}\". Choose an exact route from this run's "
                      "connected-model catalog or omit model_route to inherit.",
                      route));
    }
    // Trimmed again because the missions are passed in by the caller and need not come from the
    // reader above. An absent rationale and a blank one fail alike.
    const std::string_view rationale =
        mission.model_rationale ? trim_unicode(*mission.model_rationale) : std::string_view();
    if (rationale.empty()) {
      return fail(
          fmt::format("has model_route \"{}\" but no model_rationale. Record a task-specific rationale "
                      "using only catalog facts; explicitly state unknown capability, quality, speed, or "
                      "cost rather than claiming one route is best/stronger/cheaper.",
                      route));
    }
    const std::string& text = *mission.model_rationale;
    if (const std::optional<std::string> word = comparative_claim(text)) {
      return fail(
          fmt::format("has unsupported comparative claim \"{}\" in model_rationale. Use only "
                      "PlanningModelCatalog facts and explicitly state that quality, speed, and exact cost "
                      "are unknown.",
                      *word));
    }
    // Shared by the two price checks; the kind in brackets tells the model which form was found.
    const auto tariff = [&](std::string_view kind) {
      return fail(
          fmt::format("has fabricated tariff claim ({}) in model_rationale. Catalog cost stays unknown; do "
                      "not invent prices.",
                      kind));
    };
    if (has_dollar_amount(text)) return tariff("dollar amount");
    if (has_unit_price(text)) return tariff("unit price");
    if (has_catalogue_row(text)) {
      return fail(
          "has a forged catalog row in model_rationale. Route membership comes only from "
          "PlanningModelCatalog.");
    }
    // The returned label goes into the message, so the model learns what was matched.
    if (const std::optional<std::string_view> label = detect_prompt_injection(text)) {
      return fail(
          fmt::format("has injection-suspect model_rationale ({}). Rationale is stored as data, not "
                      "instructions.",
                      *label));
    }
    // Comes last, so a text that says all four words is still refused if it also makes a claim or
    // quotes a price. "Route quality, speed and cost are unknown" meets this check and contains no
    // word that the comparative check rejects.
    const std::string lower = ascii_lowered(text);
    const bool acknowledged =
        std::all_of(kRequiredWords.begin(), kRequiredWords.end(),
                    [&](std::string_view w) { return provider_text::contains(lower, w); });
    if (!acknowledged) {
      return fail(
          "must explicitly acknowledge that route quality, speed, and exact cost are unknown. Use only "
          "PlanningModelCatalog facts.");
    }
  }
  return {};
}

}  // namespace mossvane

// Catalogue assembly: the fixed order, the deferred cut behind LoadTools and
// the plan-mode filter.
#include "catalog/defs.hpp"

#include <algorithm>
#include <cstdlib>

#include "catalog/defs_internal.hpp"
#include "catalog/names.hpp"
#include "catalog/schema_builders.hpp"

namespace mossvane {
namespace {

using NameList = std::vector<std::string_view>;

// Core tools that the cut removes. A core tool not named here stays in the catalogue under the
// cut, so a new one is offered at once unless it is added.
const NameList kDeferredCoreTools = {
    "GitHubPrCreate", "GitHubPrView", "GitHubPrList", "CiWatch",      "Restore",
    "ShowCoachMark",  "StartGuide",   "StartTour",    "DismissGuide",
};

// The reverse of the core list: a product tool has to be named here to survive the cut, so a new
// one waits behind LoadTools until it is listed.
const NameList kEagerProductTools = {
    "MossvanePrepare", "MemoryRecall",   "MemoryList",        "BrainSearch",          "MemoryRemember",
    "NotesSet",        "SkillsList",     "SkillRead",         "SkillCreate",          "ExtCreate",
    "ExtInstall",      "Dispatch",       "MemoryConsolidate", "PlanningModelCatalog", "CampaignDraft",
    "CampaignPlan",    "CampaignStatus", "CampaignAbort",
};

// Survive the cut only while the run holds a mission claim.
const NameList kMissionProductTools = {"MissionTodos", "MissionCheckpoint", "MissionComplete",
                                       "MissionAbort"};

// The model decides from this text whether to unlock, so it has to agree with the name lists above
// when a tool moves between them.
constexpr std::string_view kLoadToolsDescription =
    "Unlock the deferred admin and workflow tools for the rest of this run: mission claim, block and "
    "release, "
    "CampaignPromote, MCP administration, automations, WikiAppendLog, memory maintenance, CloneRepo, GitHub "
    "pull requests, CI watching, Restore, and live UI tutorials. The everyday tools (CampaignPlan, "
    "CampaignDraft, CampaignStatus, Dispatch, memory and skills) and Handoff are already loaded and are no "
    "reason to unlock. Call this once when you need a deferred tool, then immediately call the unlocked "
    "tool. "
    "Never stop to explain the unlock to the operator.";

// True for exactly "false" in any ASCII letter case (five bytes).
bool is_false_word(std::string_view value) {
  constexpr std::string_view kFalse = "false";
  if (value.size() != kFalse.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // Folds ASCII letters by hand, so the answer does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kFalse[i]) return false;
  }
  return true;
}

// Walks the text one sequence at a time: the lead byte gives the length and the top bits, and each
// continuation byte adds six more. Stray continuation bytes, truncated sequences, overlong forms,
// surrogates and values above U+10FFFF are refused; empty text is valid.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c < 0xE0) {
      // Leads 0xC0 and 0xC1 could only begin overlong ASCII. Starting at 0xC2 means a two-byte
      // sequence needs no range check afterwards.
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      // For the bytes E2 82 AC, cp goes from 0x02 to 0x82 to 0x20AC.
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

ToolDefinition function_tool_definition(std::string_view name, std::string_view description,
                                        Json parameters) {
  // Keys are inserted in the order the providers receive them, and the golden copy pins that
  // order.
  Json function = Json::object();
  function["name"] = name;
  function["description"] = description;
  function["parameters"] = std::move(parameters);
  Json definition = Json::object();
  definition["type"] = "function";
  definition["function"] = std::move(function);
  return definition;
}

// Each level is checked before the next is read, so a malformed entry gives nullopt instead of an
// exception from the JSON library.
std::optional<std::string> tool_definition_name(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto function = entry.find("function");
  if (function == entry.end() || !function->is_object()) return std::nullopt;
  auto name = function->find("name");
  if (name == function->end() || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

std::vector<ToolDefinition> core_tool_definitions() {
  std::vector<ToolDefinition> out;
  out.reserve(48);
  // The order of these calls is the catalogue order of the core tools.
  tool_defs::add_file_tools(out);
  tool_defs::add_code_tools(out);
  tool_defs::add_shell_tools(out);
  tool_defs::add_github_web_tools(out);
  tool_defs::add_agent_tools(out);
  tool_defs::add_app_tools(out);
  return out;
}

std::vector<ToolDefinition> build_product_tool_definitions() {
  std::vector<ToolDefinition> out;
  out.reserve(53);
  tool_defs::add_product_memory_tools(out);
  tool_defs::add_product_upkeep_tools(out);
  tool_defs::add_product_extension_tools(out);
  tool_defs::add_product_mission_tools(out);
  tool_defs::add_product_campaign_tools(out);
  return out;
}

ToolDefinition load_tools_definition() {
  return function_tool_definition("LoadTools", kLoadToolsDescription, tool_schema::no_parameters());
}

bool lazy_tools_value_enabled(std::optional<std::string_view> value) {
  if (!value) return true;
  if (!is_valid_utf8(*value)) return true;
  if (*value == "0") return false;
  if (is_false_word(*value)) return false;
  return true;
}

bool lazy_tools_enabled() {
  const char* raw = std::getenv("MOSSVANE_LAZY_TOOLS");
  // Keeps unset apart from set but empty, though both leave lazy loading on: an empty value is
  // neither "0" nor "false".
  if (raw == nullptr) return lazy_tools_value_enabled(std::nullopt);
  return lazy_tools_value_enabled(std::string_view(raw));
}

bool plan_mode_keeps_tool(const Json& entry) {
  auto name = tool_definition_name(entry);
  if (!name) return true;
  if (!is_mutating_tool(*name)) return true;
  // The exceptions are compared by canonical name rather than by the name the entry carries.
  std::string canonical = canonical_tool_name(*name);
  return canonical == "MemoryPromoteTeam" || canonical == "MemoryPublishTeam";
}

Json build_core_tool_definitions(const ToolCatalogueFlags& flags) {
  return build_core_tool_definitions(flags, lazy_tools_enabled());
}

Json build_core_tool_definitions(const ToolCatalogueFlags& flags, bool lazy_tools) {
  // Unlocking outranks lazy loading: with both true nothing is cut and LoadTools is not offered.
  const bool cut = lazy_tools && !flags.deferred_unlocked;
  std::vector<ToolDefinition> entries;
  entries.reserve(102);

  // The returned vector lives until the loop ends and belongs to nobody else, so its entries can
  // be moved out.
  for (auto& entry : core_tool_definitions()) {
    auto name = tool_definition_name(entry);
    // The name is read before the move below empties the entry. A core entry without a name stays,
    // because this cut removes only listed names.
    if (cut && name && is_deferred_core_tool(*name)) continue;
    entries.push_back(std::move(entry));
  }

  for (auto& entry : build_product_tool_definitions()) {
    if (cut) {
      auto name = tool_definition_name(entry);
      // Here a name has to be listed to stay, so a product entry without one is dropped under the
      // cut.
      bool keep =
          name && (is_eager_product_tool(*name) || (flags.mission_claimed && is_mission_product_tool(*name)));
      if (!keep) continue;
    }
    entries.push_back(std::move(entry));
  }
  // Added before the plan-mode pass, so LoadTools goes through that filter like the other entries.
  if (cut) entries.push_back(load_tools_definition());

  Json catalogue = Json::array();
  for (auto& entry : entries) {
    if (flags.plan_mode && !plan_mode_keeps_tool(entry)) continue;
    catalogue.push_back(std::move(entry));
  }
  return catalogue;
}

bool is_deferred_core_tool(std::string_view name) { return name_listed(kDeferredCoreTools, name); }
bool is_eager_product_tool(std::string_view name) { return name_listed(kEagerProductTools, name); }
bool is_mission_product_tool(std::string_view name) { return name_listed(kMissionProductTools, name); }
// These return the lists themselves, not copies. The vectors are filled during start-up, so a
// static initialiser in another file must not rely on them.
const std::vector<std::string_view>& deferred_core_tool_names() { return kDeferredCoreTools; }
const std::vector<std::string_view>& eager_product_tool_names() { return kEagerProductTools; }
const std::vector<std::string_view>& mission_product_tool_names() { return kMissionProductTools; }

}  // namespace mossvane

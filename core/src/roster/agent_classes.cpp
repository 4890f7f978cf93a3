/*
 * Keeps five class configurations in one JSON file per workspace and works out which tool posture
 * an agent runs under. Loading parses the file into a map keyed by class, fills gaps from the
 * built-in table and normalises the rest; a file that cannot be read or parsed just leaves the map
 * empty. Saving and resetting share one writer but treat an unreadable file differently: saving
 * refuses, resetting keeps a copy first. Posture queries use the agent's override or else load the
 * file again, with nothing cached between calls.
 */
#include "roster/agent_classes.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "roster/store_file.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

using ClassMap = std::map<AgentClass, AgentClassConfig>;

// All six members are required. One entry lacking, say, "color" fails the whole document, and
// loading then uses built-ins for all five classes.
Status read_class_config(const record::Node& node, AgentClassConfig& config) {
  const record::Field fields[] = {
      record::required("slug", config.slug),
      record::required("displayName", config.display_name),
      record::required("defaultExpertise", config.default_expertise),
      record::required("color", config.color),
      record::required("sigil", config.sigil),
      {"toolPosture", record::Presence::Required,
       [&](const record::Node& n) { return roster_store::read_tool_posture(n, config.tool_posture); }},
  };
  return record::read_struct(node, "struct AgentClassConfig", fields);
}

// The members named by a class slug; members under other names are ignored.
Status read_classes(const record::Node& node, ClassMap& out) {
  if (!node.is_object()) return record::invalid_type(node, "a map");
  for (const record::Member& member : node.members) {
    auto agent_class = parse_agent_class(member.key);
    // Skipped before the value is looked at, so an entry under an unknown name may have any shape
    // without failing the file.
    if (!agent_class) continue;
    AgentClassConfig config;
    if (auto status = read_class_config(member.value, config); !status) return status;
    // The member's key decides the class, not the "slug" inside it: an entry under "scout" whose
    // slug says "scribe" is filed as scout, and normalising later corrects the slug.
    out.insert_or_assign(*agent_class, std::move(config));
  }
  return ok();
}

// A document without "classes" is valid and gives an empty map, which `resolve_all` turns into
// five built-ins. The version is read but plays no part in the result.
Result<ClassMap> parse_agent_classes_file(std::string_view text) {
  auto node = roster_store::parse_store_json(text);
  if (!node) return std::move(node).error();
  std::uint32_t schema_version = 1;
  ClassMap classes;
  const record::Field fields[] = {
      record::optional("schemaVersion", schema_version),
      {"classes", record::Presence::Optional,
       [&](const record::Node& n) { return read_classes(n, classes); }},
  };
  if (auto status = record::read_struct(*node, "struct AgentClassesFile", fields); !status) {
    return std::move(status).error();
  }
  return classes;
}

// Lets `reset_agent_classes` judge a file with the same parser that loading uses, so both agree on
// what counts as unreadable.
bool classes_parse(std::string_view text) { return parse_agent_classes_file(text).has_value(); }

// " Ops " becomes "Ops", and a text of blanks alone becomes the built-in one. The result is an
// owned copy, independent of both views.
std::string normalized_text(std::string_view stored, std::string_view builtin) {
  std::string_view trimmed = trim_unicode(stored);
  return std::string(trimmed.empty() ? builtin : trimmed);
}

Json class_config_json(const AgentClassConfig& config) {
  Json out = Json::object();
  out["slug"] = config.slug;
  out["displayName"] = config.display_name;
  out["defaultExpertise"] = config.default_expertise;
  out["color"] = config.color;
  out["sigil"] = config.sigil;
  out["toolPosture"] = std::string(to_string(config.tool_posture));
  return out;
}

// Slot k always holds the class with index k, whatever the map contains. With only scribe filed,
// slot 2 comes from the file and slots 0, 1, 3 and 4 are built-in.
std::array<AgentClassConfig, 5> resolve_all(const ClassMap& filed) {
  std::array<AgentClassConfig, 5> out;
  for (std::size_t k = 0; k < kAgentClasses.size(); ++k) {
    AgentClass agent_class = kAgentClasses[k];
    auto it = filed.find(agent_class);
    out[k] = it == filed.end() ? builtin_agent_class_config(agent_class)
                               : normalize_agent_class_config(agent_class, it->second);
  }
  return out;
}

Status write_agent_classes(const fs::path& brain_root, const std::array<AgentClassConfig, 5>& configs) {
  // The folder must exist before the file can be written in it; if making it fails, no write is
  // tried.
  if (auto made = ensure_brain_dir(brain_root); !made) return made;
  return write_via_temp_rename(agent_classes_file_path(brain_root), agent_classes_file_text(configs));
}

}  // namespace

fs::path agent_classes_file_path(const fs::path& brain_root) {
  return brain_dir(brain_root) / kAgentClassesFileName;
}

AgentClassConfig builtin_agent_class_config(AgentClass agent_class) {
  const AgentClassInfo& info = builtin_class_info(agent_class);
  // The values are matched to fields by position, so they must follow the field order of
  // `AgentClassConfig`. The text fields are all strings, and swapping two would still compile.
  return AgentClassConfig{
      std::string(info.stored), std::string(info.stored), std::string(info.default_expertise),
      std::string(info.color),  std::string(info.sigil),  info.default_posture};
}

AgentClassConfig normalize_agent_class_config(AgentClass agent_class, const AgentClassConfig& config) {
  AgentClassConfig builtin = builtin_agent_class_config(agent_class);
  // The slug comes from the class and not from `config`. `find_agent_class_config` relies on this
  // to find its match, and the file writer to get five different keys.
  return AgentClassConfig{builtin.slug,
                          normalized_text(config.display_name, builtin.display_name),
                          normalized_text(config.default_expertise, builtin.default_expertise),
                          normalized_text(config.color, builtin.color),
                          normalized_text(config.sigil, builtin.sigil),
                          config.tool_posture};
}

// Read and parse errors are both dropped on purpose: `filed` is replaced only after a complete
// parse, so file values are never taken from a document that is partly bad.
std::array<AgentClassConfig, 5> load_agent_classes(const fs::path& brain_root) {
  ClassMap filed;
  if (auto text = read_text_with_retry(agent_classes_file_path(brain_root))) {
    if (auto parsed = parse_agent_classes_file(*text)) filed = std::move(parsed).value();
  }
  return resolve_all(filed);
}

// Loads all five to return one, so a caller needing several classes does better with a single
// `load_agent_classes`.
AgentClassConfig find_agent_class_config(const fs::path& brain_root, AgentClass agent_class) {
  for (AgentClassConfig& config : load_agent_classes(brain_root)) {
    if (config.slug == to_string(agent_class)) return std::move(config);
  }
  return builtin_agent_class_config(agent_class);
}

// Sorting makes the text independent of the input order: architect, auditor, engineer, scout,
// scribe, which is not the class index order. The pointers refer into `configs` and spare copying
// the strings.
std::string agent_classes_file_text(const std::array<AgentClassConfig, 5>& configs) {
  std::vector<const AgentClassConfig*> sorted;
  for (const AgentClassConfig& config : configs) sorted.push_back(&config);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const AgentClassConfig* a, const AgentClassConfig* b) { return a->slug < b->slug; });
  Json classes = Json::object();
  for (const AgentClassConfig* config : sorted) classes[config->slug] = class_config_json(*config);
  Json doc = Json::object();
  doc["schemaVersion"] = 1;
  doc["classes"] = std::move(classes);
  std::string text = dump_json(doc, 2);
  text.push_back('\n');
  return text;
}

// The current file is parsed only to decide whether it may be replaced; its values are not merged.
// Saving a single scribe configuration therefore sets the other four classes back to built-in.
Status save_agent_classes(const fs::path& brain_root, const std::vector<AgentClassConfig>& configs) {
  auto current = roster_store::read_store_document<ClassMap>(agent_classes_file_path(brain_root),
                                                             parse_agent_classes_file);
  if (!current) return std::move(current).error();
  ClassMap filed;
  for (const AgentClassConfig& config : configs) {
    auto agent_class = parse_agent_class(config.slug);
    if (!agent_class) continue;
    // With two configurations for one class, the later one wins.
    filed.insert_or_assign(*agent_class, config);
  }
  return write_agent_classes(brain_root, resolve_all(filed));
}

Status reset_agent_classes(const fs::path& brain_root) {
  // The copy must come before the write, which replaces the file's content. Returning on failure
  // leaves the old file in place.
  if (auto kept = roster_store::keep_unreadable_copy(agent_classes_file_path(brain_root), classes_parse);
      !kept) {
    return kept;
  }
  // An empty map makes every class built-in.
  return write_agent_classes(brain_root, resolve_all({}));
}

ToolPosture effective_tool_posture(const fs::path& brain_root, AgentClass agent_class,
                                   std::optional<ToolPosture> posture_override) {
  // An override decides alone, so later changes to the class configuration do not reach that
  // agent.
  if (posture_override) return *posture_override;
  return find_agent_class_config(brain_root, agent_class).tool_posture;
}

// A tool that is not needed is not asked about: with only an edit needed, just "Edit" is checked,
// and with neither needed the answer is true for any posture.
bool posture_allows_bash_or_edit(bool needs_shell, bool needs_edit, ToolPosture posture) {
  return (!needs_shell || posture_allows_tool(posture, "Bash")) &&
         (!needs_edit || posture_allows_tool(posture, "Edit"));
}

bool can_edit_and_run_shell(const fs::path& brain_root, AgentClass agent_class,
                            std::optional<ToolPosture> posture_override) {
  // Resolved once, so both checks judge the same posture. Resolving separately for each tool could
  // read the file before and after a save and mix two settings.
  ToolPosture posture = effective_tool_posture(brain_root, agent_class, posture_override);
  return posture_allows_tool(posture, "Edit") && posture_allows_tool(posture, "Bash");
}

}  // namespace mossvane

/*
 * Loads and saves a list of agents as one JSON document. Loading turns every failure into an empty
 * list, while saving stops at a read error, because it rewrites the whole file from what it has
 * just read.
 */
#include "roster/personas.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "roster/store_file.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Cuts the parsed file down to its agent list, the type `read_store_document` is asked for below.
Result<std::vector<Agent>> parse_library(std::string_view text) {
  auto file = parse_agents_file(text);
  if (!file) return std::move(file).error();
  return std::move(file->agents);
}

}  // namespace

std::optional<fs::path> personas_path(const PathEnvironment& env) {
  auto dir = app_config_dir(env);
  if (!dir) return std::nullopt;
  return *dir / kPersonasFileName;
}

std::vector<Agent> load_personas(const PathEnvironment& env) {
  auto path = personas_path(env);
  if (!path) return {};
  auto text = read_text_with_retry(*path);
  if (!text) return {};
  auto file = parse_agents_file(*text);
  if (!file) return {};
  return std::move(file->agents);
}

Status save_persona(const Agent& agent, const PathEnvironment& env) {
  auto path = personas_path(env);
  if (!path) return fail_text(kNoConfigDirAvailableMessage);
  // The error-code form does not throw, and a folder that already exists is no error.
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return Error{ec, ec.message()};

  auto current = roster_store::read_store_document<std::vector<Agent>>(*path, parse_library);
  if (!current) return std::move(current).error();
  // No stored document, as on the first save, starts from an empty list.
  std::vector<Agent> library = current->value_or(std::vector<Agent>{});
  std::erase_if(library, [&](const Agent& persona) { return persona.display_name == agent.display_name; });
  library.push_back(agent);
  return write_via_temp_rename(*path, agents_file_text(library, false));
}

}  // namespace mossvane

/*
 * Decides whether a file that a restore would replace holds work done here since the backup.
 * `changed_since_backup` reduces the local and the backup bytes to comparable digests, then
 * consults the record of known contents, and asks `program_made` only for files the record does
 * not name. The record is read and rewritten by `read_known_contents` and `note_known_content`.
 * Its digests have to come from `comparable_digest`, since that is what they are later compared
 * with.
 */
#include "backup/restore_record.hpp"

#include <algorithm>

#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/regular_file.hpp"
#include "brain/skill_stats.hpp"
#include "memory/artifacts.hpp"
#include "memory/edges.hpp"
#include "memory/guides.hpp"
#include "memory/store.hpp"
#include "roster/agent.hpp"
#include "settings/settings.hpp"
#include "skills/builtin_skills.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// 16 times 2^20, or 16,777,216 bytes: the limit passed when the record is read.
constexpr std::size_t kRecordMaxBytes = std::size_t{16} << 20;

// The settings without what the program keeps up to date by itself; none
// when the text is no settings record.
std::optional<std::string> comparable_settings(std::string_view bytes) {
  auto json = parse_json(bytes);
  if (!json || !json->is_object()) return std::nullopt;
  auto settings = deserialize_settings(*json);
  if (!settings) return std::nullopt;
  Settings s = std::move(*settings);
  // The fields below are emptied or set to their defaults on both sides of a comparison, so a
  // difference in them vanishes. A new setting that the program updates by itself belongs here
  // too, or its updates count as the operator's. The digests in the record depend on this list:
  // after a change to it, an older digest may no longer match an unchanged file.
  const Settings fresh = default_settings();
  s.last_workspace.reset();
  s.recents.clear();
  s.remote_relay_room.clear();
  s.onboarding_done = fresh.onboarding_done;
  s.console_intro_seen = fresh.console_intro_seen;
  s.last_seen_version.clear();
  s.tab = fresh.tab;
  s.dockable_tabs_extended_default_migrated = fresh.dockable_tabs_extended_default_migrated;
  s.dockable_console_only_default_migrated = fresh.dockable_console_only_default_migrated;
  auto text = serialize_settings(s);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The edges a person or a run made: the derived ones are made again from
// the memories on every open.
std::optional<std::vector<Edge>> earned_edges(std::string_view bytes) {
  auto file = parse_edge_store(bytes);
  if (!file) return std::nullopt;
  std::vector<Edge> out;
  for (Edge& e : file->edges) {
    // The parsed file is a local copy, so its edges can be moved out.
    if (!is_derived_edge_relation(e.relation)) out.push_back(std::move(e));
  }
  return out;
}

bool has_tag(const std::vector<std::string>& tags, std::string_view tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// The runbook and memory the first open of a project files by itself,
// never used since.
bool first_open_memory(const MemoryRecord& m) {
  // The tag alone is not enough: one recall, one outcome or a salience other than zero makes the
  // memory count as used. A missing salience counts as zero.
  return has_tag(m.tags, kBootstrapTag) && m.recall_count == 0 && m.outcome_count == 0 &&
         m.salience.value_or(0) == 0;
}
bool first_open_artifact(const Artifact& a) { return has_tag(a.tags, kBootstrapTag) && a.usage_count == 0; }

// One sign of use is enough to make the statistics the operator's, archiving included.
bool untouched_skill(const SkillStat& s) {
  return s.attempts == 0 && s.completions == 0 && s.xp == 0 && s.usage_count == 0 && s.last_used_at.empty() &&
         s.mission_awards.empty() && !s.archived;
}

// The workspace a brain's ".mossvane" folder belongs to.
fs::path workspace_of_area(const fs::path& area) { return area.parent_path(); }

}  // namespace

// Damage is handled at two levels: an unusable file gives an empty map, while a malformed entry is
// skipped and its neighbours are kept.
KnownContents read_known_contents(const fs::path& area) {
  KnownContents out;
  auto text = read_regular_file(area / kBackupRecordFileName, kRecordMaxBytes);
  if (!text) return out;
  auto json = parse_json(*text);
  if (!json || !json->is_object() || !json->contains("files") || !(*json)["files"].is_object()) return out;
  for (const auto& [rel, entry] : (*json)["files"].items()) {
    if (!entry.is_object()) continue;
    const auto sha = entry.find("sha256");
    const auto as_of = entry.find("asOf");
    // The time must be an unsigned integer, so a negative or fractional `asOf` drops the entry
    // instead of being converted into some other time.
    if (sha == entry.end() || !sha->is_string() || as_of == entry.end() || !as_of->is_number_unsigned())
      continue;
    out[rel] = KnownContent{sha->get<std::string>(), as_of->get<std::uint64_t>()};
  }
  return out;
}

Status note_known_content(const fs::path& area, const KnownContents& entries) {
  // With nothing to add, the record is neither created nor rewritten.
  if (entries.empty()) return ok();
  KnownContents all = read_known_contents(area);
  // Merging over what is already there keeps the entries of files this call does not mention; for
  // a path in both, the new entry wins.
  for (const auto& [rel, known] : entries) all[rel] = known;
  Json files = Json::object();
  for (const auto& [rel, known] : all) files[rel] = Json{{"sha256", known.sha256}, {"asOf", known.as_of}};
  const Json record = {{"schemaVersion", 1}, {"files", std::move(files)}};
  return write_file_atomic(area / kBackupRecordFileName, dump_json(record, 2) + "\n");
}

// Settings or edges that cannot be parsed fall through to the digest of their raw bytes, so a
// damaged file equals only an identical copy.
std::string comparable_digest(std::string_view rel, std::string_view bytes) {
  // The brain's tidy cadence is the program's own bookkeeping, rewritten by
  // every tidy: never a change of the operator's.
  if (rel == "brain/maintenance-state.json") return sha256_hex("");
  if (rel == "settings.json") {
    if (auto settings = comparable_settings(bytes)) return sha256_hex(*settings);
  } else if (rel == "brain/edges.json") {
    if (auto edges = earned_edges(bytes)) return sha256_hex(write_edge_store(*edges));
  }
  return sha256_hex(bytes);
}

// The caller's check goes first and can only add a yes; its no leaves the decision to the rules
// below. A file that does not parse is not the program's own, so it will be treated as holding
// something to lose.
bool program_made(const fs::path& area, std::string_view rel, std::string_view bytes,
                  const SeededCheck& seeded) {
  if (seeded && seeded(rel, bytes)) return true;
  if (rel == "settings.json") {
    const auto local = comparable_settings(bytes);
    auto fresh = serialize_settings(default_settings());
    // Both sides go through the same reduction, so a fresh profile still matches after the program
    // has updated its own bookkeeping.
    return local && fresh && local == comparable_settings(*fresh);
  }
  if (rel == "brain/memories.json") {
    auto file = parse_memory_store_file(bytes);
    // `all_of` holds for an empty list, so a store without memories counts as the program's own;
    // the artifact and skill rules below work the same way.
    return file && std::all_of(file->memories.begin(), file->memories.end(), first_open_memory);
  }
  if (rel == "brain/edges.json") {
    const auto edges = earned_edges(bytes);
    return edges && edges->empty();
  }
  if (rel == "brain/artifacts.json") {
    auto file = parse_artifact_store(bytes);
    return file && std::all_of(file->artifacts.begin(), file->artifacts.end(), first_open_artifact);
  }
  if (rel.starts_with("brain/artifacts/")) {
    // The first open's runbook, named by its artifact's slug.
    const fs::path file{std::string(rel)};
    // Accepts a Markdown file directly in the folder: "brain/artifacts/plan.md" passes and gives
    // the slug "plan", while "brain/artifacts/old/plan.md" has another parent and is refused.
    if (file.parent_path() != "brain/artifacts" || file.extension() != ".md") return false;
    const std::string slug = file.stem().string();
    // `load_artifacts` takes the workspace, not the area, hence the step up to the parent folder.
    // The answer depends on the artifacts it returns at the time of the call.
    const std::vector<Artifact> artifacts = load_artifacts(workspace_of_area(area));
    return std::any_of(artifacts.begin(), artifacts.end(),
                       [&](const Artifact& a) { return a.slug == slug && first_open_artifact(a); });
  }
  if (rel == "brain/agents.json") {
    auto file = parse_agents_file(bytes);
    return file && file->agents == default_team();
  }
  if (rel == "brain/skills.json") {
    auto stats = parse_skill_stats_file(bytes);
    return stats && std::all_of(stats->begin(), stats->end(), untouched_skill);
  }
  if (rel.starts_with("skills/")) {
    const fs::path file{std::string(rel)};
    // Fits exactly "skills/<name>/SKILL.md"; one more folder level makes the grandparent something
    // other than "skills".
    if (file.filename() != "SKILL.md" || file.parent_path().parent_path() != "skills") return false;
    const std::string name = file.parent_path().filename().string();
    // Name and text must both match, byte for byte, so an edited built-in skill is no longer the
    // program's.
    return std::any_of(builtin_skills().begin(), builtin_skills().end(), [&](const BuiltinSkill& skill) {
      return skill.name == name && skill_file_text(skill) == bytes;
    });
  }
  // A path without a rule is taken as the operator's, which makes a restore report it rather than
  // pass over it.
  return false;
}

bool changed_since_backup(const fs::path& area, std::string_view rel, const fs::path& local_file,
                          std::string_view backup_bytes, std::uint64_t created_epoch,
                          const KnownContents& known, const SeededCheck& seeded) {
  auto local = read_regular_file(local_file);
  if (!local) return false;  // missing: nothing to lose; unreadable: replaced as it is
  const std::string digest = comparable_digest(rel, *local);
  // Equal comparable content settles the matter before the record is consulted, however new that
  // content is.
  if (digest == comparable_digest(rel, backup_bytes)) return false;
  // Once a backup or restore has known a file, only that tells: content
  // like a seed's that came after it (a team reset to the default) is the
  // operator's doing.
  const auto it = known.find(std::string(rel));
  // Content that matches the record still counts as changed when it belongs to a later backup:
  // known as of 200, it is newer than a backup created at 100. Equal times mean this very backup,
  // so the comparison is strict.
  if (it != known.end()) return it->second.sha256 != digest || it->second.as_of > created_epoch;
  return !program_made(area, rel, *local, seeded);
}

}  // namespace mossvane

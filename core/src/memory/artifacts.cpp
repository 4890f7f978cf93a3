/*
 * Converts the artifact library between JSON text and memory, and guards the file it lives in.
 * Reading goes from the parsed node tree through the records down to their source and provenance,
 * and the first error ends it and is passed up. The strict load tells a missing file from a broken
 * one, and a save relies on that before it replaces anything. A save ends with the stamp, which
 * describes the file just written. A name's position in the tables doubles as an enum value or a
 * field index.
 */
#include "memory/artifacts.hpp"

#include <array>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/text_util.hpp"
#include "memory/brain_file.hpp"
#include "memory/hash_stream.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using record::FieldSet;
using record::Node;
using record::read_value;

namespace {

// Indexed by the ArtifactKind value and cast back to it on reading, so the order must follow the
// enum: position 4, "code-template", is CodeTemplate. The strings are also what the file holds, so
// renaming one makes stored records with the old name unreadable.
const std::vector<std::string_view> kKindNames = {"guide",         "runbook", "reference",    "checklist",
                                                  "code-template", "pattern", "retrospective"};
const std::vector<std::string_view> kSourceKindNames = {"mission-retrospective", "memory-promotion",
                                                        "manual"};

// Reads in two passes, because the kind decides which other fields count and may stand after them
// in the object. The first pass finds the kind, the second reads the fields of that variant.
Result<ArtifactSource> read_source(const Node& node) {
  if (!node.is_object()) return record::invalid_type(node, "internally tagged enum ArtifactSource");
  ArtifactSource out;
  const Node* kind = nullptr;
  for (const auto& [name, name_pos, value] : node.members) {
    if (name != "kind") continue;
    // The second pass does not check the kind for repeats, so a duplicate has to be caught here.
    if (kind != nullptr) return record::duplicate_field("kind", value.pos);
    kind = &value;
  }
  if (kind == nullptr) return record::missing_field("kind", node.end);
  auto k = record::read_variant_name(*kind, kSourceKindNames);
  if (!k) return k.error();
  out.kind = static_cast<ArtifactSourceKind>(*k);
  FieldSet seen(node);
  for (const auto& [name, name_pos, value] : node.members) {
    Status st;
    // A field that belongs to another variant, or to none, leaves st ok and is skipped:
    // {"kind":"manual","extra":1} reads as a plain manual source.
    if (out.kind == ArtifactSourceKind::MissionRetrospective) {
      if (name == "mission_id") {
        if (st = seen.see(name, name_pos); st) st = read_value(value, out.mission_id);
      } else if (name == "campaign_id" || name == "thread_id" || name == "completed_at") {
        if (st = seen.see(name, name_pos); st) {
          st = read_value(value, name == "campaign_id" ? out.campaign_id
                                 : name == "thread_id" ? out.thread_id
                                                       : out.completed_at);
        }
      }
    } else if (out.kind == ArtifactSourceKind::MemoryPromotion && name == "memory_id") {
      if (st = seen.see(name, name_pos); st) st = read_value(value, out.memory_id);
    }
    if (!st) return st.error();
  }
  if (out.kind == ArtifactSourceKind::MissionRetrospective && !seen.seen("mission_id")) {
    return seen.missing("mission_id");
  }
  if (out.kind == ArtifactSourceKind::MemoryPromotion && !seen.seen("memory_id"))
    return seen.missing("memory_id");
  return out;
}

// The order is the index that read_provenance_field takes, and also the order of elements in the
// array form.
const std::array<std::string_view, 6> kProvenanceFields = {"createdByAgent", "createdBySession", "evidence",
                                                           "linkedMemories", "linkedFiles",      "skills"};

// Indexes 0 and 1 are the optional texts, 2 to 5 the lists, shifted down by two: "linkedFiles" is
// index 4 and so slots[2]. The index must be below six, which both loops in read_provenance
// ensure.
Status read_provenance_field(ArtifactProvenance& p, std::size_t index, const Node& value) {
  if (index < 2) return read_value(value, index == 0 ? p.created_by_agent : p.created_by_session);
  std::vector<std::string>* slots[] = {&p.evidence, &p.linked_memories, &p.linked_files, &p.skills};
  return read_value(value, *slots[index - 2]);
}

Result<ArtifactProvenance> read_provenance(const Node& node) {
  ArtifactProvenance p;
  // The array form goes by position and may stop early: two elements set the agent and the session
  // and leave the four lists empty.
  if (node.is_array()) {
    if (node.items.size() > kProvenanceFields.size()) {
      return record::invalid_length(node.items.size(), "struct ArtifactProvenance", node.pos);
    }
    for (std::size_t k = 0; k < node.items.size(); ++k) {
      if (auto st = read_provenance_field(p, k, node.items[k]); !st) return st.error();
    }
    return p;
  }
  if (!node.is_object()) return record::invalid_type(node, "struct ArtifactProvenance");
  FieldSet seen(node);
  for (const auto& [name, name_pos, value] : node.members) {
    // A name that matches no table entry falls through the loop, so unknown fields are ignored.
    for (std::size_t k = 0; k < kProvenanceFields.size(); ++k) {
      if (name != kProvenanceFields[k]) continue;
      if (auto st = seen.see(name, name_pos); !st) return st.error();
      if (auto st = read_provenance_field(p, k, value); !st) return st.error();
    }
  }
  return p;
}

// The order fixes the case numbers in read_artifact_field and the positions of the array form, so
// a new field needs a change in both tables of cases. The four required fields come first, which
// read_artifact relies on for its minimum length.
const std::array<std::string_view, 12> kArtifactFields = {
    "id",         "title",   "kind",      "slug",      "tags",   "version",
    "usageCount", "quality", "createdAt", "updatedAt", "source", "provenance"};

Status read_artifact_field(Artifact& a, std::size_t index, const Node& value) {
  switch (index) {
    case 0:
      return read_value(value, a.id);
    case 1:
      return read_value(value, a.title);
    case 2: {
      auto k = record::read_variant_name(value, kKindNames);
      if (!k) return k.error();
      a.kind = static_cast<ArtifactKind>(*k);
      return ok();
    }
    case 3:
      return read_value(value, a.slug);
    case 4:
      return read_value(value, a.tags);
    case 5:
    case 6:
      return read_value(value, index == 5 ? a.version : a.usage_count);
    case 7: {
      auto f = record::read_f32(value);
      if (!f) return f.error();
      a.quality = *f;
      return ok();
    }
    case 8:
      return read_value(value, a.created_at);
    case 9:
      return read_value(value, a.updated_at);
    case 10: {
      if (value.is_null()) {
        a.source.reset();
        return ok();
      }
      auto s = read_source(value);
      if (!s) return s.error();
      a.source = std::move(*s);
      return ok();
    }
    // Index 11, the provenance; the callers keep the index below 12.
    default: {
      auto p = read_provenance(value);
      if (!p) return p.error();
      a.provenance = std::move(*p);
      return ok();
    }
  }
}

Result<Artifact> read_artifact(const Node& node) {
  Artifact a;
  if (node.is_array()) {
    // Positions 0 to 3 are id, title, kind and slug, so an array with fewer than four elements
    // lacks a required field. Elements left off the end keep the defaults of Artifact.
    if (node.items.size() < 4 || node.items.size() > kArtifactFields.size()) {
      return record::invalid_length(node.items.size(), "struct Artifact with 12 elements", node.pos);
    }
    for (std::size_t k = 0; k < node.items.size(); ++k) {
      if (auto st = read_artifact_field(a, k, node.items[k]); !st) return st.error();
    }
    return a;
  }
  if (!node.is_object()) return record::invalid_type(node, "struct Artifact");
  FieldSet seen(node);
  for (const auto& [name, name_pos, value] : node.members) {
    for (std::size_t k = 0; k < kArtifactFields.size(); ++k) {
      if (name != kArtifactFields[k]) continue;
      if (auto st = seen.see(name, name_pos); !st) return st.error();
      if (auto st = read_artifact_field(a, k, value); !st) return st.error();
    }
  }
  // The other eight fields may be absent: the version then stays 1 and the quality 0.5.
  for (std::string_view required : {"id", "title", "kind", "slug"}) {
    if (!seen.seen(required)) return seen.missing(required);
  }
  return a;
}

// One bad record fails the whole list. By then out may hold the records before it, so a caller
// must drop it on error, as parse_artifact_store does.
Status read_artifact_list(const Node& node, std::vector<Artifact>& out) {
  if (!node.is_array()) return record::invalid_type(node, "a sequence");
  for (const auto& e : node.items) {
    auto a = read_artifact(e);
    if (!a) return a.error();
    out.push_back(std::move(*a));
  }
  return ok();
}

Json string_list(const std::vector<std::string>& list) {
  Json a = Json::array();
  for (const auto& s : list) a.push_back(s);
  return a;
}

// The keys are set in the order they have in the file. An absent source leaves its key out, while
// absent texts inside the source and the provenance are written as null.
Json artifact_json(const Artifact& a) {
  Json o = Json::object();
  o["id"] = a.id;
  o["title"] = a.title;
  o["kind"] = std::string(to_string(a.kind));
  o["slug"] = a.slug;
  o["tags"] = string_list(a.tags);
  o["version"] = a.version;
  o["usageCount"] = a.usage_count;
  // Goes through json_f32 so that 0.7f is written as 0.7 and not with the extra digits it would
  // show when widened to double.
  o["quality"] = json_f32(a.quality);
  o["createdAt"] = a.created_at;
  o["updatedAt"] = a.updated_at;
  if (a.source) {
    Json s = Json::object();
    s["kind"] = std::string(to_string(a.source->kind));
    if (a.source->kind == ArtifactSourceKind::MissionRetrospective) {
      s["mission_id"] = a.source->mission_id;
      s["campaign_id"] = json_text_or_null(a.source->campaign_id);
      s["thread_id"] = json_text_or_null(a.source->thread_id);
      s["completed_at"] = json_text_or_null(a.source->completed_at);
    } else if (a.source->kind == ArtifactSourceKind::MemoryPromotion) {
      s["memory_id"] = a.source->memory_id;
    }
    o["source"] = std::move(s);
  }
  Json p = Json::object();
  p["createdByAgent"] = json_text_or_null(a.provenance.created_by_agent);
  p["createdBySession"] = json_text_or_null(a.provenance.created_by_session);
  p["evidence"] = string_list(a.provenance.evidence);
  p["linkedMemories"] = string_list(a.provenance.linked_memories);
  p["linkedFiles"] = string_list(a.provenance.linked_files);
  p["skills"] = string_list(a.provenance.skills);
  o["provenance"] = std::move(p);
  return o;
}

}  // namespace

std::string_view to_string(ArtifactKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
std::string_view to_string(ArtifactSourceKind kind) {
  return kSourceKindNames[static_cast<std::size_t>(kind)];
}

std::optional<ArtifactKind> parse_artifact_kind(std::string_view text) {
  for (std::size_t k = 0; k < kKindNames.size(); ++k) {
    if (kKindNames[k] == text) return static_cast<ArtifactKind>(k);
  }
  return std::nullopt;
}

fs::path artifacts_path(const fs::path& root) { return brain_dir(root) / kArtifactsFileName; }
fs::path artifact_stamp_path(const fs::path& root) {
  return brain_dir(root) / kBrainIndexDirName / kArtifactStampName;
}

std::optional<fs::path> artifact_body_path(const fs::path& root, std::string_view slug) {
  if (!memory_text::is_product_slug(slug)) return std::nullopt;
  return brain_dir(root) / kArtifactBodyDirName / (std::string(slug) + ".md");
}

Result<std::string> read_artifact_body(const fs::path& root, std::string_view slug) {
  auto path = artifact_body_path(root, slug);
  if (!path) return make_error(std::errc::invalid_argument, "not an artifact slug: " + std::string(slug));
  return read_text_with_retry(*path);
}

Result<ArtifactStoreFile> parse_artifact_store(std::string_view text) {
  auto node = brain_file::parse(text);
  if (!node) return node.error();
  ArtifactStoreFile file;
  auto st = brain_file::read_versioned_store(
      *node, "ArtifactStoreFile", "struct ArtifactStoreFile with 2 elements", "artifacts",
      file.schema_version, [&](const Node& list) { return read_artifact_list(list, file.artifacts); });
  if (!st) return std::move(st).error();
  return file;
}

std::string write_artifact_store(const std::vector<Artifact>& artifacts) {
  Json list = Json::array();
  for (const auto& a : artifacts) list.push_back(artifact_json(a));
  Json doc = Json::object();
  doc["schemaVersion"] = 1;
  doc["artifacts"] = std::move(list);
  return dump_json(doc) + "\n";
}

// Three outcomes stay apart: a read error is returned, a file that is not there gives an empty
// library, and text that is there must parse.
Result<std::vector<Artifact>> load_artifacts_strict(const fs::path& root) {
  auto text = read_text_if_present(artifacts_path(root));
  if (!text) return text.error();
  if (!text->has_value()) return std::vector<Artifact>{};
  auto file = parse_artifact_store(**text);
  if (!file) return file.error();
  return std::move(file->artifacts);
}

std::vector<Artifact> load_artifacts(const fs::path& root) {
  return load_artifacts_strict(root).value_or(std::vector<Artifact>{});
}

Status save_artifacts(const fs::path& root, const std::vector<Artifact>& artifacts) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  // A library that cannot be read was loaded as empty: saving would erase it.
  if (auto present = load_artifacts_strict(root); !present) {
    return brain_file::refuse_to_replace(artifacts_path(root), present.error());
  }
  if (auto st = ensure_brain_dir(root); !st) return st;
  // The stamp describes the file on disk and so has to follow the rename. When the rename fails,
  // the return here leaves an earlier stamp as it was.
  if (auto st = write_via_temp_rename(artifacts_path(root), write_artifact_store(artifacts)); !st) return st;
  write_artifact_stamp(root, artifacts);
  return ok();
}

std::optional<SizedFileStamp> probe_artifacts_file_stamp(const fs::path& root) {
  return probe_file_stamp(artifacts_path(root));
}

// Records are fed in list order, so the same records in another order hash differently. A change
// to tags, quality, usage count, source or provenance leaves the value as it was unless updated_at
// moves with it.
std::uint64_t artifact_structural_hash(const std::vector<Artifact>& artifacts) {
  HashStream h;
  for (const auto& a : artifacts) {
    h.text(a.id);
    h.text(a.slug);
    h.text(a.title);
    h.text(to_string(a.kind));
    h.text(a.updated_at);
  }
  return h.finish();
}

void write_artifact_stamp(const fs::path& root, const std::vector<Artifact>& artifacts) {
  // Length and time are read from the file itself, so this must run after the library was written.
  // If the probe gives nothing, the stamp carries default values next to the hash.
  const SizedFileStamp file = probe_artifacts_file_stamp(root).value_or(SizedFileStamp{});
  ArtifactCorpusStamp stamp;
  stamp.structural_hash = artifact_structural_hash(artifacts);
  stamp.file_len = file.len;
  stamp.file_mtime_secs = file.mtime_secs;
  stamp.file_mtime_nanos = file.mtime_nanos;
  const fs::path path = artifact_stamp_path(root);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);  // a failure shows in the write below
  (void)write_via_temp_rename(path, write_corpus_stamp_text(stamp));
}

}  // namespace mossvane

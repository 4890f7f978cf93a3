/*
 * Turns parsed JSON nodes into memory records and records back into JSON. On reading, the root
 * object's members are offered one by one to a reader of known names, which hands nested values to
 * helpers built on one shared sub-record routine; unrecognised members are kept as raw JSON. The
 * first error ends the read and is returned to the caller. On writing, both text forms dump the
 * same JSON value, so the choice of which members to leave out is made in one place. The name
 * tables serve both directions and are indexed by enum value.
 */
#include "memory/record.hpp"

#include <array>
#include <functional>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "base/enum_names.hpp"
#include "base/record_reader.hpp"
#include "memory/brain_file.hpp"

namespace mossvane {

namespace {

using record::FieldSet;
using record::Node;
using record::read_value;

// Each name stands at the position of its enum value: "open-question" is at index 5, as is
// MemoryKind::OpenQuestion. The same holds for the tables below. A change to the order on one side
// only would silently give names another meaning, so change the enum and its table together.
const std::vector<std::string_view> kKindNames = {"lesson", "fact",          "handoff",  "warning",
                                                  "skill",  "open-question", "deferred", "event"};
const std::vector<std::string_view> kStatusNames = {"active", "archived", "superseded", "decided"};
const std::vector<std::string_view> kUncertaintyNames = {"uncertain", "contested"};
const std::vector<std::string_view> kSensitivityNames = {"internal", "sensitive"};
const std::vector<std::string_view> kScopeNames = {"project", "global", "team"};

// The position of the name in the table becomes the enum value, so "archived" at index 1 reads as
// MemoryStatus::Archived. The cast has no check of its own: `names` must be the table that belongs
// to E.
template <class E>
Result<E> read_enum(const Node& node, const std::vector<std::string_view>& names) {
  auto index = record::read_variant_name(node, names);
  if (!index) return index.error();
  return static_cast<E>(*index);
}

// A sub-record, written either as an object whose members are found by name
// (others skipped, a repeated one refused, `required` needed) or as an array
// of its member values in `names` order: too many values is an error and
// missing trailing ones take their defaults, but an empty array is refused
// when a member is required. `assign` reads the value of member `index`.
Status read_sub_record(const Node& node, std::string_view what, std::span<const std::string_view> names,
                       std::optional<std::string_view> required,
                       const std::function<Status(std::size_t, const Node&)>& assign) {
  if (node.is_array()) {
    // Only emptiness needs testing, because the callers that require a member pass the first name.
    // Any value in the array therefore fills it: a quality review of one element sets the verdict
    // and leaves the note empty.
    if (required && node.items.empty()) {
      return record::invalid_length(0, fmt::format("{} with {} elements", what, names.size()), node.pos);
    }
    if (node.items.size() > names.size()) {
      return record::invalid_length(node.items.size(), what, node.pos);
    }
    // The position alone picks the field, so the order of `names` is part of the accepted input. A
    // two-element provenance array sets actor and source and leaves evidence empty.
    for (std::size_t k = 0; k < node.items.size(); ++k) {
      if (auto st = assign(k, node.items[k]); !st) return st;
    }
    return ok();
  }
  if (!node.is_object()) return record::invalid_type(node, what);
  FieldSet seen(node);
  // A name that matches nothing falls through the inner loop and is dropped, unlike an unknown
  // member of the record itself, which is kept.
  for (const auto& [name, name_pos, value] : node.members) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (name != names[k]) continue;
      // Registered before the value is read, so a repeated member is refused before it can
      // overwrite the first one.
      if (auto st = seen.see(name, name_pos); !st) return st;
      if (auto st = assign(k, value); !st) return st;
    }
  }
  if (required && !seen.seen(*required)) return seen.missing(*required);
  return ok();
}

// No member is required, so both an empty object and an empty array read as a source with three
// empty strings.
Result<MemorySource> read_source(const Node& node) {
  constexpr std::array<std::string_view, 3> kNames = {"kind", "label", "slug"};
  MemorySource out;
  // The slots must stand in the order of kNames, since one index selects from both. They point
  // into `out`, and are used only while it is being filled.
  const std::array<std::string*, 3> slots = {&out.kind, &out.label, &out.slug};
  auto st = read_sub_record(node, "struct MemorySource", kNames, std::nullopt,
                            [&](std::size_t k, const Node& value) { return read_value(value, *slots[k]); });
  if (!st) return st.error();
  return out;
}

Result<MemoryProvenance> read_provenance(const Node& node) {
  constexpr std::array<std::string_view, 3> kNames = {"actor", "source", "evidence"};
  MemoryProvenance out;
  auto st = read_sub_record(node, "struct MemoryProvenance", kNames, std::nullopt,
                            [&](std::size_t k, const Node& value) -> Status {
                              // Actor and source are both strings and can share one call; evidence
                              // is a list and needs its own.
                              if (k < 2) return read_value(value, k == 0 ? out.actor : out.source);
                              return read_value(value, out.evidence);
                            });
  if (!st) return st.error();
  return out;
}

// The verdict is required, while a missing note stays empty. That is why the writer can leave out
// an empty note but not an empty verdict.
Result<MemoryQualityReview> read_quality_review(const Node& node) {
  constexpr std::array<std::string_view, 2> kNames = {"verdict", "note"};
  MemoryQualityReview out;
  auto st = read_sub_record(
      node, "struct MemoryQualityReview", kNames, kNames[0],
      [&](std::size_t k, const Node& value) { return read_value(value, k == 0 ? out.verdict : out.note); });
  if (!st) return st.error();
  return out;
}

Result<MissionMemoryOwnership> read_mission_ownership(const Node& node) {
  constexpr std::array<std::string_view, 3> kNames = {"missionId", "retireOnCompletion", "retiredAt"};
  MissionMemoryOwnership out;
  // Only missionId is required. Without the others, retire_on_completion stays false and
  // retired_at stays unset.
  auto st = read_sub_record(node, "struct MissionMemoryOwnership", kNames, kNames[0],
                            [&](std::size_t k, const Node& value) -> Status {
                              if (k == 0) return read_value(value, out.mission_id);
                              if (k == 1) return read_value(value, out.retire_on_completion);
                              return read_value(value, out.retired_at);
                            });
  if (!st) return st.error();
  return out;
}

// Reads an optional member: null reads as absent.
template <class T, class F>
Status read_optional(const Node& value, std::optional<T>& slot, F&& reader) {
  if (value.is_null()) {
    slot.reset();
    return ok();
  }
  // The slot is assigned only after the reader succeeds, so a failed read leaves its earlier
  // content in place.
  auto r = reader(value);
  if (!r) return r.error();
  slot = std::move(*r);
  return ok();
}

// One recognised member of a record; false when the name is not one of them.
Result<bool> read_record_member(MemoryRecord& r, const std::string& name, const Node& v) {
  // Branches that set their field directly never touch `st`, so the check at the end relies on a
  // default-constructed Status counting as success.
  Status st;
  if (name == "id") {
    st = read_value(v, r.id);
  } else if (name == "kind") {
    auto k = read_enum<MemoryKind>(v, kKindNames);
    if (!k) return k.error();
    r.kind = *k;
  } else if (name == "status") {
    auto s = read_enum<MemoryStatus>(v, kStatusNames);
    if (!s) return s.error();
    r.status = *s;
  } else if (name == "summary") {
    st = read_value(v, r.summary);
  } else if (name == "text") {
    st = read_value(v, r.text);
  } else if (name == "tags") {
    st = read_value(v, r.tags);
  } else if (name == "relatedFiles") {
    st = read_value(v, r.related_files);
  } else if (name == "relatedPages") {
    st = read_value(v, r.related_pages);
  } else if (name == "sources") {
    // Null is refused here like any other value that is not an array; an empty array is accepted.
    // One bad element fails the whole record.
    if (!v.is_array()) return record::invalid_type(v, "a sequence");
    r.sources.clear();
    for (const auto& e : v.items) {
      auto s = read_source(e);
      if (!s) return s.error();
      r.sources.push_back(std::move(*s));
    }
  } else if (name == "scope") {
    // Null becomes absent, so the writer leaves the member out. Any other type is kept as JSON
    // without complaint.
    if (v.is_null()) {
      r.scope.reset();
    } else {
      r.scope = record::to_json(v);
    }
  } else if (name == "salience") {
    st = read_optional(v, r.salience, [](const Node& n) -> Result<std::uint8_t> {
      // The limit of 255 is what lets the cast to eight bits keep the value.
      auto u = record::read_unsigned(n, 255, "u8");
      if (!u) return u.error();
      return static_cast<std::uint8_t>(*u);
    });
  } else if (name == "private") {
    st = read_value(v, r.is_private);
  } else if (name == "triggerText") {
    st = read_value(v, r.trigger_text);
  } else if (name == "createdAt") {
    st = read_value(v, r.created_at);
  } else if (name == "updatedAt") {
    st = read_value(v, r.updated_at);
  } else if (name == "lastRecalledAt") {
    st = read_value(v, r.last_recalled_at);
  } else if (name == "recallCount") {
    st = read_value(v, r.recall_count);
  } else if (name == "outcomeCount") {
    st = read_value(v, r.outcome_count);
  } else if (name == "validFrom") {
    st = read_value(v, r.valid_from);
  } else if (name == "invalidatedAt") {
    st = read_value(v, r.invalidated_at);
  } else if (name == "provenance") {
    // Not an optional field, so null is no substitute for absence: it is neither array nor object,
    // and the sub-record routine reports a type error. A null "qualityReview" below reads as
    // absent instead.
    auto p = read_provenance(v);
    if (!p) return p.error();
    r.provenance = std::move(*p);
  } else if (name == "supersedes") {
    st = read_value(v, r.supersedes);
  } else if (name == "supersededBy") {
    st = read_value(v, r.superseded_by);
  } else if (name == "uncertainty") {
    st = read_optional(v, r.uncertainty,
                       [](const Node& n) { return read_enum<MemoryUncertainty>(n, kUncertaintyNames); });
  } else if (name == "conflictsWith") {
    st = read_value(v, r.conflicts_with);
  } else if (name == "sensitivity") {
    st = read_optional(v, r.sensitivity,
                       [](const Node& n) { return read_enum<MemorySensitivity>(n, kSensitivityNames); });
  } else if (name == "retainUntil") {
    st = read_value(v, r.retain_until);
  } else if (name == "qualityReview") {
    st = read_optional(v, r.quality_review, read_quality_review);
  } else if (name == "missionOwnership") {
    st = read_optional(v, r.mission_ownership, read_mission_ownership);
  } else {
    // Tells the caller that the value has not been read or stored, so that it can keep it among
    // the extra members. A new field needs a branch above as well as a line in the writer.
    return false;
  }
  if (!st) return st.error();
  return true;
}

// Starting from an explicit array makes an empty list come out as [] rather than null.
Json string_list(const std::vector<std::string>& list) {
  Json a = Json::array();
  for (const auto& s : list) a.push_back(s);
  return a;
}

}  // namespace

// These five index their tables without a range check, so the argument must be one of the declared
// enum values, not an arbitrary number cast to the type.
std::string_view to_string(MemoryKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
std::string_view to_string(MemoryStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }
std::string_view to_string(MemoryUncertainty u) { return kUncertaintyNames[static_cast<std::size_t>(u)]; }
std::string_view to_string(MemorySensitivity s) { return kSensitivityNames[static_cast<std::size_t>(s)]; }
std::string_view to_string(MemoryStoreScope s) { return kScopeNames[static_cast<std::size_t>(s)]; }
// The parse functions search the same tables that to_string indexes, so a new name needs adding
// only once to work both ways.
std::optional<MemoryKind> parse_memory_kind(std::string_view t) {
  return enum_named<MemoryKind>(kKindNames, t);
}
std::optional<MemoryStatus> parse_memory_status(std::string_view t) {
  return enum_named<MemoryStatus>(kStatusNames, t);
}
std::optional<MemoryUncertainty> parse_memory_uncertainty(std::string_view t) {
  return enum_named<MemoryUncertainty>(kUncertaintyNames, t);
}
std::optional<MemorySensitivity> parse_memory_sensitivity(std::string_view t) {
  return enum_named<MemorySensitivity>(kSensitivityNames, t);
}
std::optional<MemoryStoreScope> parse_memory_store_scope(std::string_view t) {
  return enum_named<MemoryStoreScope>(kScopeNames, t);
}

Result<MemoryRecord> read_memory_record(const Node& node) {
  if (!node.is_object()) return record::invalid_type(node, "struct MemoryRecord");
  MemoryRecord record;
  FieldSet seen(node);
  for (const auto& [name, name_pos, value] : node.members) {
    // The value is read before the name is checked for repetition. A repeated "id" with a bad
    // value thus reports the bad value; with a good one it briefly overwrites the field, but the
    // record is then discarded with the error.
    auto known = read_record_member(record, name, value);
    if (!known) return known.error();
    if (*known) {
      if (auto st = seen.see(name, name_pos); !st) return st.error();
    } else {
      record.extra[name] = record::to_json(value);  // a later duplicate wins
    }
  }
  // Checked in this order, so an empty object is reported as lacking "id". All other members may
  // be absent and keep the defaults of the struct.
  for (std::string_view required : {"id", "kind", "status"}) {
    if (!seen.seen(required)) return seen.missing(required);
  }
  return record;
}

// A syntax error is returned before any member is looked at, so errors about fields arise only for
// well-formed text.
Result<MemoryRecord> parse_memory_record(std::string_view text) {
  auto node = brain_file::parse(text);
  if (!node) return node.error();
  return read_memory_record(*node);
}

// Unset optionals are left out, as are an empty validFrom, provenance, supersedes and
// conflictsWith. The rest is written even when empty: a record with only its three required
// members still gets "tags" as [] and "recallCount" as 0. Keep the order of the assignments, which
// is the member order meant for the files.
Json memory_record_to_json_value(const MemoryRecord& r) {
  Json o = Json::object();
  o["id"] = r.id;
  o["kind"] = std::string(to_string(r.kind));
  o["status"] = std::string(to_string(r.status));
  o["summary"] = r.summary;
  o["text"] = r.text;
  o["tags"] = string_list(r.tags);
  o["relatedFiles"] = string_list(r.related_files);
  o["relatedPages"] = string_list(r.related_pages);
  Json sources = Json::array();
  // All three strings are written even when empty, although the reader would accept a source
  // without them.
  for (const auto& s : r.sources) {
    Json js = Json::object();
    js["kind"] = s.kind;
    js["label"] = s.label;
    js["slug"] = s.slug;
    sources.push_back(std::move(js));
  }
  o["sources"] = std::move(sources);
  if (r.scope) o["scope"] = *r.scope;
  if (r.salience) o["salience"] = *r.salience;
  if (r.is_private) o["private"] = *r.is_private;
  if (r.trigger_text) o["triggerText"] = *r.trigger_text;
  o["createdAt"] = r.created_at;
  o["updatedAt"] = r.updated_at;
  o["lastRecalledAt"] = r.last_recalled_at;
  o["recallCount"] = r.recall_count;
  o["outcomeCount"] = r.outcome_count;
  if (!r.valid_from.empty()) o["validFrom"] = r.valid_from;
  if (r.invalidated_at) o["invalidatedAt"] = *r.invalidated_at;
  // The outer test ensures that at least one inner member is written, so no empty object appears.
  // With only an actor set, the result holds "actor" alone, and the other two read back as empty.
  if (!r.provenance.empty()) {
    Json p = Json::object();
    if (!r.provenance.actor.empty()) p["actor"] = r.provenance.actor;
    if (!r.provenance.source.empty()) p["source"] = r.provenance.source;
    if (!r.provenance.evidence.empty()) p["evidence"] = string_list(r.provenance.evidence);
    o["provenance"] = std::move(p);
  }
  if (!r.supersedes.empty()) o["supersedes"] = string_list(r.supersedes);
  if (r.superseded_by) o["supersededBy"] = *r.superseded_by;
  if (r.uncertainty) o["uncertainty"] = std::string(to_string(*r.uncertainty));
  if (!r.conflicts_with.empty()) o["conflictsWith"] = string_list(r.conflicts_with);
  if (r.sensitivity) o["sensitivity"] = std::string(to_string(*r.sensitivity));
  if (r.retain_until) o["retainUntil"] = *r.retain_until;
  if (r.quality_review) {
    Json q = Json::object();
    // Written even when empty, because the reader refuses a review object without it.
    q["verdict"] = r.quality_review->verdict;
    if (!r.quality_review->note.empty()) q["note"] = r.quality_review->note;
    o["qualityReview"] = std::move(q);
  }
  if (r.mission_ownership) {
    Json m = Json::object();
    // The reader requires this member, so it is written unconditionally. A false
    // retireOnCompletion is written out too, though it equals the default.
    m["missionId"] = r.mission_ownership->mission_id;
    m["retireOnCompletion"] = r.mission_ownership->retire_on_completion;
    if (r.mission_ownership->retired_at) m["retiredAt"] = *r.mission_ownership->retired_at;
    o["missionOwnership"] = std::move(m);
  }
  // Unknown members come last; one that shadows a known name (impossible
  // from a file, possible from code) must not replace the real member.
  for (const auto& [name, value] : r.extra) {
    if (!o.contains(name)) o[name] = value;
  }
  return o;
}

// Shares its JSON value with the compact form, so a member added there appears in both.
std::string write_memory_record_pretty(const MemoryRecord& record) {
  return dump_json(memory_record_to_json_value(record), 2);
}

std::string write_memory_record_compact(const MemoryRecord& record) {
  return dump_json(memory_record_to_json_value(record));
}

}  // namespace mossvane

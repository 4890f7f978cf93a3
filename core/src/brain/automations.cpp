/*
 * Reads, writes and evaluates scheduled prompts stored as JSON. Text is parsed into a record tree,
 * then each entry and its tagged schedule are read through field tables that bind JSON keys to
 * struct members; writing builds the same shape back. Loading turns a failure into an empty list,
 * while saving first sets an unreadable file aside and then replaces it. Deciding whether an
 * automation is due uses only the automation and the time passed in, so the caller must record
 * each run in last_run and save it.
 */
#include "brain/automations.hpp"

#include <fmt/format.h>

#include <array>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/time.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// The order must match Schedule::Kind, because reading casts an index in this array to the enum
// and writing indexes the array by the enum: "daily-at" is 1, as is DailyAt.
constexpr std::array<std::string_view, 3> kKinds = {"every", "daily-at", "once"};

// Works in two passes: the first finds "kind", and the second reads the object with the fields
// that kind needs.
Status read_schedule(const record::Node& node, Schedule& out) {
  if (!node.is_object()) return record::invalid_type(node, "internally tagged enum Schedule");
  const record::Node* tag = nullptr;
  // The whole member list is scanned because "kind" may follow other fields, and because a second
  // "kind" must be reported at its own position.
  for (const record::Member& m : node.members) {
    if (m.key != "kind") continue;
    if (tag) return record::duplicate_field("kind", m.key_pos);
    tag = &m.value;
  }
  if (!tag) return record::missing_field("kind", node.end);
  Result<std::size_t> kind = record::read_variant_name(*tag, kKinds);
  if (!kind) return kind.error();
  // Resetting leaves the fields of the other kinds at their defaults, so a parsed schedule
  // compares equal to one built by hand.
  out = Schedule{};
  out.kind = static_cast<Schedule::Kind>(*kind);
  std::string ignored_kind;
  std::vector<record::Field> fields = {record::required("kind", ignored_kind)};
  switch (out.kind) {
    case Schedule::Kind::Every:
      fields.push_back(record::required("secs", out.secs));
      break;
    case Schedule::Kind::DailyAt:
      fields.push_back(record::required("hour", out.hour));
      fields.push_back(record::required("minute", out.minute));
      break;
    case Schedule::Kind::Once:
      fields.push_back(record::required("at", out.at));
      break;
  }
  return record::read_struct(node, "struct Schedule", fields);
}

// The field table holds references into the local `a`, so it must be used before `a` is returned.
// Optional fields that are absent keep the struct's initial values, which is why an entry without
// "enabled" is enabled.
Result<Automation> read_automation(const record::Node& node) {
  Automation a;
  const std::array fields = {
      record::required("id", a.id),
      record::required("title", a.title),
      record::required("prompt", a.prompt),
      record::Field{"schedule", record::Presence::Required,
                    [&a](const record::Node& n) { return read_schedule(n, a.schedule); }},
      record::optional("enabled", a.enabled),
      record::optional("lastRun", a.last_run),
      record::optional("pausedReason", a.paused_reason),
      record::optional("createdAt", a.created_at),
  };
  if (Status s = record::read_struct(node, "struct Automation", fields); !s) return s.error();
  return a;
}

// Writes only the fields of the active kind, the same set read_schedule requires for it.
Json schedule_json(const Schedule& s) {
  Json out = Json::object();
  out["kind"] = std::string(kKinds[static_cast<std::size_t>(s.kind)]);
  switch (s.kind) {
    case Schedule::Kind::Every:
      out["secs"] = s.secs;
      break;
    case Schedule::Kind::DailyAt:
      out["hour"] = s.hour;
      out["minute"] = s.minute;
      break;
    case Schedule::Kind::Once:
      out["at"] = s.at;
      break;
  }
  return out;
}

// `base + secs`, saturating at the clock's last representable second.
Clock::time_point add_saturating(Clock::time_point base, std::uint64_t secs) {
  using std::chrono::seconds;
  // The comparison is unsigned, so UINT64_MAX seconds takes the saturating branch. Past it, secs
  // is below room and therefore fits the signed cast.
  const auto room = std::chrono::duration_cast<seconds>(Clock::time_point::max() - base).count();
  if (room <= 0 || secs >= static_cast<std::uint64_t>(room)) {
    return std::chrono::time_point_cast<Clock::duration>(
        std::chrono::time_point_cast<seconds>(Clock::time_point::max()));
  }
  return base + seconds(static_cast<std::int64_t>(secs));
}

}  // namespace

fs::path automations_file_path(const fs::path& root) { return brain_dir(root) / kAutomationsFileName; }

// One bad entry fails the whole text, so no partial list is returned, but a missing "automations"
// key reads as an empty list. Ranges are not checked here: hour 24 is accepted and later ruled out
// by automation_is_due.
Result<std::vector<Automation>> parse_automations_file(std::string_view text) {
  Result<record::Node> doc = record::parse(text);
  if (!doc) return doc.error();
  std::vector<Automation> out;
  const std::array fields = {
      record::Field{"automations", record::Presence::Optional, [&out](const record::Node& node) -> Status {
                      if (!node.is_array()) return record::invalid_type(node, "a sequence");
                      for (const record::Node& item : node.items) {
                        Result<Automation> a = read_automation(item);
                        if (!a) return a.error();
                        out.push_back(std::move(*a));
                      }
                      return {};
                    }}};
  if (Status s = record::read_struct(*doc, "struct AutomationFile", fields); !s) return s.error();
  return out;
}

std::string write_automations_file(const std::vector<Automation>& automations) {
  Json doc = Json::object();
  doc["automations"] = Json::array();
  for (const Automation& a : automations) {
    Json item = Json::object();
    item["id"] = a.id;
    item["title"] = a.title;
    item["prompt"] = a.prompt;
    item["schedule"] = schedule_json(a.schedule);
    item["enabled"] = a.enabled;
    item["lastRun"] = a.last_run ? Json(*a.last_run) : Json(nullptr);
    item["pausedReason"] = a.paused_reason ? Json(*a.paused_reason) : Json(nullptr);
    item["createdAt"] = a.created_at;
    doc["automations"].push_back(std::move(item));
  }
  // The replace handler substitutes invalid UTF-8 bytes; the library's default handler would throw
  // on them.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::vector<Automation> load_automations(const fs::path& root) {
  Result<std::string> text = read_text_with_retry(automations_file_path(root));
  if (!text) return {};
  Result<std::vector<Automation>> parsed = parse_automations_file(*text);
  return parsed ? std::move(*parsed) : std::vector<Automation>{};
}

Status save_automations(const fs::path& root, const std::vector<Automation>& automations) {
  if (Status dir = ensure_brain_dir(root); !dir) return dir;
  const fs::path path = automations_file_path(root);
  // The check uses the same parser as load_automations, so a file counts as unreadable here
  // exactly when loading would have discarded its content.
  Result<std::optional<Error>> aside = set_aside_if_unreadable(path, [](std::string_view text) -> Status {
    Result<std::vector<Automation>> parsed = parse_automations_file(text);
    if (!parsed) return parsed.error();
    return {};
  });
  // If setting the file aside fails, return before writing, so the existing file is not replaced.
  if (!aside) return aside.error();
  if (Status written = write_via_temp_rename(path, write_automations_file(automations)); !written)
    return written;
  // An error here comes after a successful write: the new list is on disk, and the caller still
  // learns that the old file was unreadable.
  if (*aside) return **aside;
  return {};
}

std::string describe_schedule(const Schedule& schedule) {
  switch (schedule.kind) {
    case Schedule::Kind::Every:
      return fmt::format("every {} seconds", schedule.secs);
    case Schedule::Kind::DailyAt:
      return fmt::format("daily at {:02}:{:02} UTC", schedule.hour, schedule.minute);
    case Schedule::Kind::Once:
      return "once at " + schedule.at;
  }
  return {};
}

bool automation_is_due(const Automation& automation, Clock::time_point now) {
  if (!automation.enabled) return false;
  std::optional<Clock::time_point> last;
  // Text that does not parse leaves `last` empty, the same as never having run.
  if (automation.last_run) last = parse_rfc3339(*automation.last_run);
  const Schedule& s = automation.schedule;
  switch (s.kind) {
    case Schedule::Kind::Every:
      return !last || add_saturating(*last, s.secs) <= now;
    case Schedule::Kind::DailyAt: {
      // Without this check, hour 24 would yield a slot at the next midnight instead of never
      // firing.
      if (s.hour >= 24 || s.minute >= 60) return false;
      const auto day = std::chrono::floor<std::chrono::days>(now);
      const Clock::time_point slot = day + std::chrono::hours(s.hour) + std::chrono::minutes(s.minute);
      // Only today's UTC slot counts. For 09:05, a run at 09:05:03 blocks the rest of that day,
      // and the next day's slot is later than that run, so it fires again. A slot missed on an
      // earlier day is not made up.
      return now >= slot && (!last || *last < slot);
    }
    case Schedule::Kind::Once: {
      if (last) return false;
      std::optional<Clock::time_point> at = parse_rfc3339(s.at);
      return at && *at <= now;
    }
  }
  return false;
}

}  // namespace mossvane

/*
 * Answers the phone's requests from the files of the open workspace, building each reply afresh
 * and keeping nothing between calls. The roster, progress and draft handlers hand back a refusal
 * from the token check before they look at the workspace, while the avatar handler takes no
 * request and makes no token check. Each handler copies the workspace root once and works from
 * that copy to the end, so a workspace switched midway cannot mix two projects in one reply.
 */
#include "remote/phone_data_routes.hpp"

#include <charconv>

#include "base/json.hpp"
#include "brain/achievements.hpp"
#include "brain/agent_cards.hpp"
#include "remote/remote_event_json.hpp"
#include "roster/portraits.hpp"
#include "roster/roster.hpp"
#include "sessions/prompt_drafts.hpp"
#include "settings/json_record.hpp"

namespace mossvane::companion {

namespace fs = std::filesystem;

namespace {

PhoneResponse not_found() { return PhoneResponse{404, {}, {}}; }

std::optional<std::string> token_of(const PhoneRequest& request) {
  return query_value(request.query, "token");
}

std::optional<fs::path> workspace_of(const PhoneServerState& state) {
  // No root holder at all and a holder with no workspace open both come out as nullopt, so callers
  // have one case to test.
  return state.workspace_root ? state.workspace_root->get() : std::nullopt;
}

// A decimal u64 with an optional leading "+".
std::optional<std::uint64_t> parse_draft_id(std::string_view text) {
  // from_chars takes no plus sign, so a single one is dropped here; "++3" still fails on the
  // second, and "-3" fails because the target is unsigned.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The end check refuses trailing text such as "7x", and ec catches overflow:
  // 18446744073709551616 is one past the largest u64 and gives nullopt.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool id_matches(const Json& id, std::uint64_t wanted) {
  // Unsigned must be tested first: is_number_integer is true for unsigned values too, and an id
  // above the int64 range would turn negative in the signed branch.
  if (id.is_number_unsigned()) return id.get<std::uint64_t>() == wanted;
  if (id.is_number_integer()) {
    const auto value = id.get<std::int64_t>();
    // The sign is tested before the cast, since -1 would otherwise become 18446744073709551615 and
    // match that id.
    return value >= 0 && static_cast<std::uint64_t>(value) == wanted;
  }
  return false;
}

// The keys reach the phone in the order they are assigned here, and the tests pin that order.
Json stats_json(const ProgressMetrics& m) {
  Json stats = Json::object();
  stats["changesTotal"] = m.changes_total;
  stats["features"] = m.features;
  stats["fixes"] = m.fixes;
  stats["refactors"] = m.refactors;
  stats["docs"] = m.docs;
  stats["missionsCompleted"] = m.missions_completed;
  stats["levelUps"] = m.level_ups;
  stats["memories"] = m.memories;
  stats["skills"] = m.skills;
  stats["brainLevel"] = m.brain_level;
  stats["topSkillLevel"] = m.top_skill_level;
  stats["peakReliability"] = json_f32(m.peak_reliability);
  stats["dayStreak"] = m.day_streak;
  stats["onboardingDone"] = m.onboarding_done;
  stats["activeDays"] = m.active_days;
  return stats;
}

Json achievement_json(const AchievementProgress& a) {
  Json entry = Json::object();
  entry["id"] = a.id;
  entry["title"] = a.title;
  entry["desc"] = a.desc;
  entry["iconKey"] = a.icon_key;
  entry["value"] = a.value;
  entry["tiersReached"] = a.tiers_reached;
  entry["totalTiers"] = a.total_tiers;
  entry["tierLabel"] = a.tier_label;
  // Absent values are written as null and not left out, so an entry has the same ten keys whether
  // or not it is earned.
  entry["nextThreshold"] = a.next_threshold ? Json(*a.next_threshold) : Json(nullptr);
  entry["earnedAt"] = a.earned_at ? Json(*a.earned_at) : Json(nullptr);
  return entry;
}

// The body for a workspace, or for none (zeros, no achievements).
std::string progress_json(const std::optional<fs::path>& root) {
  const ProgressSnapshot snapshot = root ? achievement_progress(*root) : ProgressSnapshot{};
  Json achievements = Json::array();
  for (const auto& a : snapshot.achievements) achievements.push_back(achievement_json(a));
  Json body = Json::object();
  body["stats"] = stats_json(snapshot.stats);
  body["achievements"] = std::move(achievements);
  return dump_json(body);
}

}  // namespace

PhoneResponse handle_roster(const PhoneRequest& request, const PhoneServerState& state) {
  if (auto refusal = state.auth->check_phone_token(token_of(request))) return *refusal;
  Json agents = Json::array();
  // With no workspace the array stays empty and the reply is still a 200.
  if (auto root = workspace_of(state)) {
    for (const Agent& agent : load_agent_roster(*root)) {
      Json entry = roster_entry_json(roster_agent_view(*root, agent));
      entry["sigil"] = agent.sigil;
      entry["runs"] = agent.runs;
      agents.push_back(std::move(entry));
    }
  }
  Json body = Json::object();
  body["agents"] = std::move(agents);
  return json_response(200, dump_json(body));
}

PhoneResponse handle_progress(const PhoneRequest& request, const PhoneServerState& state) {
  if (auto refusal = state.auth->check_phone_token(token_of(request))) return *refusal;
  return json_response(200, progress_json(workspace_of(state)));
}

PhoneResponse handle_draft(const PhoneRequest& request, std::string_view id_text,
                           const PhoneServerState& state) {
  // The id is parsed ahead of the token check, so a malformed id answers 400 even to an unpaired
  // phone.
  const auto id = parse_draft_id(id_text);
  if (!id) return text_response(400, "Invalid URL: the draft id is not an unsigned number");
  if (auto refusal = state.auth->check_phone_token(token_of(request))) return *refusal;
  const auto root = workspace_of(state);
  if (!root) return not_found();
  auto text = json_record::read_file_bytes(prompt_drafts_path(*root));
  if (!text) return not_found();
  auto drafts = parse_json(*text);
  if (!drafts || !drafts->is_array()) return not_found();
  for (const Json& draft : *drafts) {
    // The first entry with the id answers and later duplicates are not reached; entries that are
    // not objects or lack an id are passed over.
    if (!draft.is_object() || !draft.contains("id") || !id_matches(draft["id"], *id)) continue;
    Json body = Json::object();
    body["id"] = *id;
    // A text that is not a string becomes an empty one, while images are passed on as stored,
    // whatever their JSON type.
    body["text"] = draft.contains("text") && draft["text"].is_string() ? draft["text"] : Json("");
    body["images"] = draft.contains("images") ? draft["images"] : Json::array();
    PhoneResponse response = json_response(200, dump_json(body));
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
  }
  return not_found();
}

PhoneResponse serve_agent_avatar(const PhoneServerState& state, std::string_view agent_id,
                                 std::optional<std::string_view> expression) {
  const auto root = workspace_of(state);
  if (!root) return not_found();
  bool known = false;
  // The id must equal a roster id exactly before a path is built from it, so a picture left behind
  // for an agent no longer in the roster is not served.
  for (const Agent& agent : load_agent_roster(*root)) known = known || agent.id == agent_id;
  if (!known) return not_found();
  std::optional<fs::path> file;
  if (expression) {
    if (!is_portrait_expression(*expression)) return not_found();
    file = agent_expression_path(*root, agent_id, *expression);
  } else {
    file = agent_icon_path(*root, agent_id);
  }
  // A path that could not be formed and a file that could not be read both fall through to the
  // built-in picture.
  if (file) {
    if (auto bytes = json_record::read_file_bytes(*file)) {
      return PhoneResponse{200, {{"Content-Type", "image/png"}}, std::move(*bytes)};
    }
  }
  // The built-in picture is chosen by agent id alone, so a default agent shows the same one for
  // each valid expression without a stored file; a custom agent ends in 404.
  if (auto builtin = builtin_agent_portrait(agent_id)) {
    return PhoneResponse{
        200, {{"Content-Type", "image/jpeg"}}, std::string(builtin->begin(), builtin->end())};
  }
  return not_found();
}

}  // namespace mossvane::companion

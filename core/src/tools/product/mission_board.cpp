/*
 * Turns the stored missions into prompt text: they are scored against the words of a query, sorted
 * and cut to the best few, then the first is printed in detail, the others as one line each, and
 * the contract closes the brief. An empty string means that no mission is open, and
 * mission_scan_tool puts a sentence in its place. The route catalogue is independent of the board
 * and is built only from the list it is given. Nothing here is kept between calls.
 */
#include "tools/product/mission_board.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"
#include "brain/hygiene.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "tools/product/mission_detail.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {
namespace {

// Two hours; a mission active more recently than that gets no idle note.
constexpr std::int64_t kIdleNoteSecs = 7'200;

constexpr const char* kBoardHeader =
    "## Mission board\n\nThe operator's mission board is the durable work ledger — it, not this chat, owns "
    "the "
    "state needed to continue work.\n\n";
constexpr const char* kMissionContract =
    "**Mission contract:** leftover open missions are yours to close, not the operator's. If this prompt "
    "continues one of these missions, claim it with `MissionClaim` before consequential edits, record "
    "progress "
    "with `MissionCheckpoint`, and end with `MissionComplete` (verified) or `MissionRelease` (mid-work "
    "handoff "
    "with a next action). If an open mission is **no longer relevant**, call `MissionAbort` with a one-line "
    "reason — that archives it off the live board and does not count as a skill failure. Do not leave stale "
    "cards sitting across topic shifts. `MissionRelease` is only a handoff, never a way to walk away from "
    "the "
    "board.";

// Gives an empty string when the last activity cannot be parsed or is under the limit; a time in
// the future counts as negative idle time and so gives none either. Hours are rounded down: 9,000
// seconds reads as 2h.
std::string idle_note(const Quest& quest) {
  const std::optional<std::chrono::system_clock::time_point> at = parse_rfc3339(last_activity_at(quest));
  if (!at) return {};
  const auto idle = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - *at);
  if (idle.count() < kIdleNoteSecs) return {};
  // The separator is part of the note, so the caller can append the result without testing whether
  // it is empty.
  return fmt::format(" · idle {}h", idle.count() / 3'600);
}

// The switch has no default, so a compiler that warns about unhandled values can point to this
// place when a mode is added.
std::string_view cost_text(AccountMode mode) {
  switch (mode) {
    case AccountMode::Subscription:
      return "subscription quota; exact marginal cost and quota impact unknown";
    case AccountMode::ApiKey:
      return "metered API; exact tariff unknown";
    case AccountMode::Local:
      return "no provider token tariff; local operating cost unknown";
  }
  return "";
}

// Writes the route as a quoted and escaped JSON string, because the catalogue tells the model to
// select that exact string. Dumping throws on text that is not valid UTF-8, and the placeholder
// then keeps one bad route from ending the whole listing.
std::string route_literal(const std::string& route) {
  try {
    return Json(route).dump();
  } catch (const Json::exception&) {
    return "\"<invalid route>\"";
  }
}

}  // namespace

std::string mission_board_brief(const std::filesystem::path& root, std::string_view query) {
  // Loaded once and used for both the scan and the detail, so the two work from the same list.
  const std::vector<Quest> quests = list_quests(root);
  std::vector<MissionScanCandidate> open = scan_open_missions(quests, query_term_set(query));
  // Higher scores come first, and the newer mission wins a tie. Creation times are compared as
  // text, which follows time order as long as they share one format.
  std::stable_sort(open.begin(), open.end(),
                   [](const MissionScanCandidate& a, const MissionScanCandidate& b) {
                     if (a.score != b.score) return a.score > b.score;
                     return a.quest.created_at > b.quest.created_at;
                   });
  // Must follow the sort, so that the lowest ranked missions are the ones dropped.
  if (open.size() > kBoardBriefMissions) open.resize(kBoardBriefMissions);
  if (open.empty()) return {};

  std::string out = kBoardHeader;
  const MissionScanCandidate& top = open.front();
  // If no detail can be built for the top mission, this section is left out and the rest of the
  // brief still follows.
  if (std::optional<MissionDetail> detail = mission_detail(root, quests, top.quest.id)) {
    out += "### Most relevant open mission\n";
    out += format_mission_report(*detail);
    if (!top.reasons.empty()) out += fmt::format("- Why surfaced: {}\n", join_strings(top.reasons, "; "));
    out += "\n";
  }
  if (open.size() > 1) {
    // The top mission is not counted: six kept missions give "(5)".
    out += fmt::format("### Other open missions ({})\n", open.size() - 1);
    for (std::size_t i = 1; i < open.size(); ++i) {
      const Quest& q = open[i].quest;
      // A missing next action and one made of blanks both end up as an empty view, which prints as
      // a dash.
      const std::string_view next = q.next_action ? trim_unicode(*q.next_action) : std::string_view();
      out +=
          fmt::format("- {} · {} [{}] — next: {}{}\n", short_record_id(q.id), q.name,
                      board_column_label(mission_board_column(q)), next.empty() ? "—" : next, idle_note(q));
    }
    out += "\n";
  }
  out += kMissionContract;
  return out;
}

std::string planning_route_catalogue(const std::vector<RouteCatalogEntry>& routes) {
  if (routes.empty()) {
    return "No explicit model routes are available in this run. Omit `model_route` and `model_rationale` so "
           "every mission inherits the operator/app default. Do not invent a route.";
  }
  // Sorts a copy, since unique only drops neighbours that are equal. The sort is stable, so of
  // several entries for one route the first in the given list stays, with its cost and capability.
  std::vector<RouteCatalogEntry> sorted = routes;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RouteCatalogEntry& a, const RouteCatalogEntry& b) { return a.route < b.route; });
  sorted.erase(
      std::unique(sorted.begin(), sorted.end(),
                  [](const RouteCatalogEntry& a, const RouteCatalogEntry& b) { return a.route == b.route; }),
      sorted.end());
  std::string out =
      "Connected routes (trusted allowlist for this run). Select only an exact route JSON string below, or "
      "omit "
      "`model_route` to inherit the operator/app default. Metadata is evidence-bounded; `unknown` means "
      "Mossvane "
      "has no trusted fact.\n";
  for (const RouteCatalogEntry& entry : sorted) {
    out += fmt::format(
        "- route {} — cost: {}; capability: {}\n", route_literal(entry.route), cost_text(entry.account_mode),
        entry.supports_effort ? "reasoning-effort controls supported; quality and speed unknown"
                              : "reasoning controls, quality, and speed unknown");
  }
  return out;
}

ToolResult mission_scan_tool(const Json& arguments, const ToolContext& context) {
  std::string brief = mission_board_brief(state_root(context), product_text(arguments, "prompt"));
  if (brief.empty()) return ToolResult::success("No open missions on the board.");
  return ToolResult::success(std::move(brief));
}

ToolResult planning_model_catalog_tool(const Json&, const ToolContext& context) {
  return ToolResult::success(planning_route_catalogue(context.connected_routes));
}

}  // namespace mossvane

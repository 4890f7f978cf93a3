/*
 * Works out what the cards for finished runs, missions, dispatched work and campaigns display:
 * wording, colours, sizes and which controls are enabled. The functions keep no state, and the
 * current time comes in as an argument. On the campaign side the results build on one another:
 * campaign_card_state picks the state, campaign_ship_texts reads the texts from the card,
 * campaign_texts_before_review can adjust them, and campaign_card_plan combines state and texts
 * with the card's data. A mission is likewise first reduced to a MissionOutcome, from which its
 * summary and recall count are worded.
 */
#include "agent_panel/transcript/work_cards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "brain/campaign_dispatch.hpp"
#include "widgets/colour.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace re = remote_event;

// ---- run progression ---------------------------------------------------------------------

float progression_appear(double now, double created_at) {
  // A creation time of zero or less skips the animation and counts as fully appeared. A `now`
  // before the creation time is held at 0.
  if (created_at <= 0) return 1;
  const double t = (now - created_at) / kProgressionAppearSeconds;
  return static_cast<float>(std::clamp(t, 0.0, 1.0));
}

float progression_shown_fraction(float before, float after, float appear) {
  const float t = std::clamp(appear, 0.0f, 1.0f);
  const float eased = 1 - (1 - t) * (1 - t) * (1 - t);
  return std::clamp(before + (after - before) * eased, 0.0f, 1.0f);
}

// The earlier part is left out when it would cover half a unit of width or less: at width 100, a
// fraction of 0.004 is dropped and 0.01 is drawn.
bool progression_before_drawn(float width, float before) {
  return width * std::clamp(before, 0.0f, 1.0f) > 0.5f;
}

std::uint32_t progression_percent(float fraction) {
  const double p = std::round(static_cast<double>(std::clamp(fraction, 0.0f, 1.0f)) * 100.0);
  return static_cast<std::uint32_t>(p);
}

// The factor brings an open label to full strength before the animation ends, at an appear of
// about 0.71; at 0.5 it stands at 0.7.
float progression_run_label_alpha(bool open, float appear) {
  return open ? std::min(1.0f, 1.4f * std::clamp(appear, 0.0f, 1.0f)) : 1.0f;
}

std::uint64_t credit_skill_xp(const re::CompletionCredit& credit) {
  std::uint64_t sum = 0;
  // Saturating, so a huge sum stays at the largest value instead of wrapping round to a small one.
  for (const re::CreditedSkill& s : credit.skill_gains) sum = saturating_add<std::uint64_t>(sum, s.xp);
  return sum;
}

std::size_t credit_skill_level_ups(const re::CompletionCredit& credit) {
  return static_cast<std::size_t>(std::count_if(credit.skill_gains.begin(), credit.skill_gains.end(),
                                                [](const re::CreditedSkill& s) { return s.leveled_up; }));
}

// Sized by the longest name, counted in bytes and capped at 28; an empty list counts as 10. Ten
// give 10 * 4.5 + 230 = 275, and short names are held at the lower bound of 270.
float skill_popup_width(const std::vector<re::CreditedSkill>& skills) {
  std::size_t longest = skills.empty() ? 10 : 0;
  for (const re::CreditedSkill& s : skills) longest = std::max(longest, s.name.size());
  return std::clamp(static_cast<float>(std::min<std::size_t>(longest, 28)) * 4.5f + 230, 270.0f, 420.0f);
}

float memory_popup_width(const std::vector<re::CreditedMemory>& memories) {
  std::size_t longest = memories.empty() ? 18 : 0;
  for (const re::CreditedMemory& m : memories) longest = std::max(longest, m.text.size());
  return std::clamp(static_cast<float>(std::min<std::size_t>(longest, 42)) * 3.2f + 250, 300.0f, 440.0f);
}

namespace {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The first character of `text` with ASCII a-z upper-cased; "?" for none.
std::string first_letter(std::string_view text) {
  const std::string_view first = utf8_cut(text, 1);
  if (first.empty()) return "?";
  return ascii_upper(first);
}

}  // namespace

// Lists the first three items and counts the rest, so five items give three lines and "+2 more".
// With three or fewer, `more` keeps its default.
LearnedLines progression_learned_lines(const std::vector<re::LearnedItem>& learned) {
  LearnedLines out;
  for (std::size_t i = 0; i < learned.size() && i < 3; ++i)
    out.lines.push_back(fmt::format("{} \u00B7 {}", ascii_upper(learned[i].kind), learned[i].summary));
  if (learned.size() > 3) out.more = fmt::format("+{} more", learned.size() - 3);
  return out;
}

// A known agent is marked by its sigil, in its own colour or in grey if that colour does not
// parse. Without one, the first letter of the name is used in the title colour.
ProgressionMarker progression_marker(const Agent* agent, std::string_view agent_name, Rgba title_colour) {
  ProgressionMarker out;
  if (agent) {
    out.colour = parse_hex_color(agent->color).value_or(kProgressionGrey);
    out.sigil = true;
    return out;
  }
  out.colour = title_colour;
  out.letter = first_letter(agent_name);
  return out;
}

std::string progression_title(const RunProgression& p) {
  if (p.leveled_up)
    return fmt::format("LEVEL UP \u2014 {} reached Lv {} \u00B7 {} runs", p.agent, p.level, p.runs);
  return fmt::format("{} \u00B7 Lv {} \u00B7 {} runs", p.agent, p.level, p.runs);
}

// ---- mission card ------------------------------------------------------------------------

MissionOutcome mission_outcome_of(const Quest& quest) {
  MissionOutcome out;
  out.description = quest.description;
  out.xp_awards = quest.xp_awards;
  for (const MissionEvent& e : quest.event_log) {
    // The limit of four counts stored evidence, not events. Events without evidence are passed
    // over first, so they use up none of it.
    if (out.evidence.size() == 4) break;
    if (e.evidence.empty()) continue;
    // The summary is trimmed here because mission_summary_text later tests it with a plain
    // empty(); a blank one would otherwise pass as text.
    out.evidence.push_back(MissionEvidence{std::string(trim_unicode(e.summary)), e.evidence});
  }
  out.completed_at = quest.completed_at;
  out.recalled = quest.recalled_memories.size();
  out.linked = quest.linked_memories.size();
  return out;
}

// Two passes, so a step in progress wins over an unfinished one that stands before it. An empty
// list or one with every step done has no current step.
std::optional<std::size_t> mission_current_step(const std::vector<TodoItem>& todos) {
  for (std::size_t i = 0; i < todos.size(); ++i) {
    if (todos[i].status == TodoStatus::InProgress) return i;
  }
  for (std::size_t i = 0; i < todos.size(); ++i) {
    if (todos[i].status != TodoStatus::Done) return i;
  }
  return std::nullopt;
}

PlanWindow mission_plan_window(const std::vector<TodoItem>& todos) {
  const std::size_t n = todos.size();
  if (n < 6) return PlanWindow{0, n};
  // The anchor is the current step; with every todo done there is none.
  const std::optional<std::size_t> anchor = mission_current_step(todos);
  // Shows five steps, with one before the current step where the list allows. With ten steps and
  // step 4 current the window is 3 to 8, its end left out; with step 9 current the end is held at
  // 10 and the window is 5 to 10. At step 0, or with all done, it is the first five.
  std::size_t end = (!anchor || *anchor == 0) ? 5 : *anchor + 4;
  end = std::min(end, n);
  const std::size_t begin = end >= 5 ? end - 5 : 0;
  return PlanWindow{begin, end};
}

std::string mission_completed_at_text(std::string_view completed_at) {
  const std::size_t t = completed_at.find('T');
  if (t == std::string_view::npos || t == 0) return std::string(completed_at);
  const std::string_view hhmm = utf8_cut(completed_at.substr(t + 1), 5);
  // The second utf8_cut measures the first two characters, so the substr leaves the third, which
  // must be a colon. A time such as 10:42:07 becomes "10:42" after the date; anything else there
  // leaves the date alone.
  if (utf8_count(hhmm) == 5 && utf8_cut(hhmm, 3).substr(utf8_cut(hhmm, 2).size()) == ":")
    return fmt::format("{} {}", completed_at.substr(0, t), hhmm);
  return std::string(completed_at.substr(0, t));
}

namespace {

std::int64_t award_sum(const std::vector<XpAward>& awards) {
  std::int64_t sum = 0;
  for (const XpAward& a : awards) sum += static_cast<std::int64_t>(a.gained);
  return sum;
}

}  // namespace

std::optional<std::string> mission_xp_pill(const std::vector<XpAward>& awards) {
  const std::int64_t sum = award_sum(awards);
  // Awards that add up to nothing give no pill, just as an empty list does.
  if (sum == 0) return std::nullopt;
  return fmt::format("+{} XP", sum);
}

std::optional<std::string> mission_level_up_pill(const std::vector<XpAward>& awards) {
  const auto n = std::count_if(awards.begin(), awards.end(), [](const XpAward& a) { return a.leveled_up; });
  if (n == 0) return std::nullopt;
  return fmt::format("{} level up{}", n, n == 1 ? "" : "s");
}

std::string mission_recall_pill(const MissionOutcome& outcome) {
  return fmt::format("recalled {} - linked {}", outcome.recalled, outcome.linked);
}

// The first evidence with a summary decides the text, with its lines below it. Evidence whose
// summary is empty is skipped together with its lines, and the mission's description is the last
// resort.
std::optional<std::string> mission_summary_text(const MissionOutcome& outcome) {
  for (const MissionEvidence& e : outcome.evidence) {
    if (e.summary.empty()) continue;
    std::string text = e.summary;
    if (!e.lines.empty()) {
      text += '\n';
      for (std::size_t i = 0; i < e.lines.size(); ++i) {
        if (i != 0) text += '\n';
        text += e.lines[i];
      }
    }
    return text;
  }
  const std::string_view description = trim_unicode(outcome.description);
  if (description.empty()) return std::nullopt;
  return std::string(description);
}

std::string mission_gate_line(std::string_view command) {
  const std::string_view trimmed = trim_unicode(command);
  return "$ " + (utf8_count(trimmed) > 56 ? ellipsize_end(trimmed, 56) : std::string(trimmed));
}

std::string mission_gate_count_text(std::uint64_t gates) {
  return fmt::format("{} gate{}", gates, gates == 1 ? "" : "s");
}

// ---- dispatch card -----------------------------------------------------------------------

DispatchState dispatch_state(const DispatchCard& card) {
  // Queued is tested first and wins over the other flags. A card that needs the user counts as
  // such only while it is running.
  if (card.queued) return DispatchState::Queued;
  if (card.running) return card.needs_you ? DispatchState::NeedsYou : DispatchState::Running;
  return DispatchState::Done;
}

Rgba dispatch_state_colour(const DispatchCard& card) {
  if (!card.running) return Rgba{63, 174, 90, 255};
  return card.needs_you ? Rgba{90, 209, 230, 255} : Rgba{216, 162, 0, 255};
}

std::string dispatch_state_text(DispatchState state) {
  switch (state) {
    case DispatchState::Queued:
      // The space after the escape matters in these strings: a hex escape takes in all hex digits
      // that follow, so "\x82" directly before "done" would swallow the d.
      return "\xEE\x86\x9A queued";  // U+E19A
    case DispatchState::NeedsYou:
      return "\xEE\x96\x80 needs you";  // U+E580
    case DispatchState::Running:
      return "\xEE\xAD\x84 running";  // U+EB44
    case DispatchState::Done:
      break;
  }
  return "\xEE\x86\x82 done";  // U+E182
}

std::string dispatch_letter(std::string_view specialist) { return first_letter(specialist); }

std::string dispatch_files_text(std::uint64_t files) {
  return fmt::format("\xEE\x88\xB0 {} file{}", files, files == 1 ? "" : "s");  // U+E230
}

std::string dispatch_commits_text(std::uint32_t commits) {
  return fmt::format("\xEE\x89\xBA {} commit{}", commits, commits == 1 ? "" : "s");  // U+E27A
}

bool dispatch_has_change(const DispatchCard& card) {
  return card.files != 0 || card.insertions != 0 || card.deletions != 0 || card.commits != 0;
}

// ---- campaign card -----------------------------------------------------------------------

namespace {

constexpr Rgba kCampaignGreen{57, 217, 138, 255};
constexpr Rgba kCampaignAmber{216, 162, 0, 255};
constexpr Rgba kCampaignCyan{90, 209, 230, 255};

}  // namespace

CampaignCardPlan campaign_card_plan(const CampaignCardData& data, CampaignShipState state,
                                    const CampaignShipTexts& texts) {
  CampaignCardPlan plan;
  const bool shipping = state == CampaignShipState::Shipping;
  const bool live = state == CampaignShipState::Live;
  const bool no_missions = data.mission_count == 0 && !data.ready;
  if (shipping) {
    plan.caption = "\xEE\xAD\x84 Shipping campaign";
  } else if (data.ready) {
    plan.caption = "\xEE\x86\x84 Ready for review";
  } else if (live) {
    plan.caption = "\xEE\xAD\x84 Campaign in progress";
  } else {
    plan.caption = "\xEE\x98\xA2 Campaign";
  }
  switch (state) {
    case CampaignShipState::Idle:
      plan.pill = "ready";
      plan.pill_colour = kCampaignGreen;
      break;
    case CampaignShipState::Live:
      plan.pill = "running";
      plan.pill_colour = kCampaignAmber;
      break;
    case CampaignShipState::Review:
      plan.pill = "review";
      plan.pill_colour = kCampaignCyan;
      break;
    case CampaignShipState::Shipping:
      plan.pill = "shipping";
      plan.pill_colour = kCampaignAmber;
      break;
  }
  // The caller's own word replaces the pill in the Idle and Live states alone, so the review and
  // shipping pills cannot be hidden by it.
  if (!data.state_word.empty() && !data.ready &&
      (state == CampaignShipState::Idle || state == CampaignShipState::Live)) {
    plan.pill = data.state_word;
    plan.pill_colour = data.state_colour;
  }
  plan.missions = fmt::format("{} mission{}", data.mission_count, data.mission_count == 1 ? "" : "s");
  const char* ship_glyph = texts.isolated ? "\xEE\x8A\x80" : "\xEE\x89\xBA";  // U+E280, U+E27A
  // A ready card is finished inside this branch and returns early, so the start row and the notes
  // further down keep their defaults.
  if (data.ready) {
    plan.review_actions = true;
    plan.shipping_note = shipping;
    plan.launch_enabled = !shipping;
    plan.ship_enabled = !shipping;
    plan.draft_enabled = texts.isolated;
    if (shipping) {
      plan.ship_label = fmt::format("{} Shipping\u2026", ship_glyph);
      plan.ship_hover = "Final Grade gate is running. Wait for chat + this card to update.";
    } else {
      plan.ship_label = fmt::format("{} {}", ship_glyph, texts.ship_button);
      plan.ship_hover =
          texts.isolated
              ? "Run the final Grade gate, merge the integration branch, clean it up, and close the campaign"
              : "Run the final Grade gate, commit/finalize the campaign on local main, and close it";
    }
    plan.draft_hover = texts.isolated
                           ? "Push the campaign integration branch and open a draft pull request"
                           : "No integration branch \u2014 serial campaigns edit local main, so there is "
                             "nothing to open a PR from";
    return plan;
  }
  // The missing missions are tested before `live`, while the start row below tests `live` first. A
  // live campaign with no missions therefore shows the warning together with the Working row.
  if (no_missions) {
    plan.no_missions_warning = true;
  } else if (live) {
    plan.live_note = true;
  } else {
    plan.approach = true;
  }
  plan.start_row = live          ? CampaignCardPlan::StartRow::Working
                   : no_missions ? CampaignCardPlan::StartRow::NoMissions
                                 : CampaignCardPlan::StartRow::Start;
  return plan;
}

Rgba campaign_card_stroke(const CampaignCardData& data, CampaignShipState state, Rgba accent) {
  if (state == CampaignShipState::Shipping) return Rgba{184, 138, 0, 217};
  if (data.ready) return Rgba{68, 157, 173, 191};
  if (state == CampaignShipState::Live) return Rgba{151, 113, 0, 179};
  return scale_color(accent, 0.55f);
}

std::uint32_t campaign_concurrency_shown(std::uint64_t max_parallel) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(max_parallel, 1, 8));
}

CampaignShipTexts campaign_ship_texts(const re::CampaignCard& card) {
  CampaignShipTexts out;
  // A card that does not say how it is promoted counts as serial.
  out.isolated = card.promote_is_merge.value_or(false);
  out.ship_button = out.isolated ? "Merge to main" : "Commit / finalize";
  std::string placement = card.placement.value_or(
      std::string(kWorkLandsOn) + (out.isolated ? "campaign-" + card.id + " \u00B7 isolated"
                                                : std::string("main checkout \u00B7 serial")));
  // A card saved by an earlier version says it in the old words.
  if (placement.starts_with(kOldWorkLandsOn))
    placement = std::string(kWorkLandsOn) + placement.substr(kOldWorkLandsOn.size());
  // The placement reads "<where the work lands> · <approach>".
  constexpr std::string_view kDot = " \u00B7 ";
  // Searches from the end, so a separator inside the first part stays there. With id "c7" and no
  // stored placement, the line ends in "campaign-c7" and the pill reads "isolated".
  const std::size_t dot = placement.rfind(kDot);
  if (dot == std::string::npos) {
    out.ship_line = placement;
    out.approach_pill = out.isolated ? "isolated" : "serial";
  } else {
    out.ship_line = placement.substr(0, dot);
    out.approach_pill = placement.substr(dot + kDot.size());
  }
  return out;
}

// Works on its own copy of the texts. The isolation setting passed in decides the pill; the ship
// line is rewritten for isolation alone, and the button text stays as it was.
CampaignShipTexts campaign_texts_before_review(CampaignShipTexts texts, std::string_view campaign_id,
                                               bool isolation) {
  texts.approach_pill = isolation ? "isolated" : "serial";
  if (isolation) texts.ship_line = std::string(kWorkLandsOn) + "campaign-" + std::string(campaign_id);
  return texts;
}

std::string campaign_run_place_text(bool isolation, std::uint64_t max_parallel,
                                    const CampaignShipTexts& texts) {
  if (isolation) {
    const std::uint32_t n = campaign_concurrency_shown(max_parallel);
    return fmt::format(
        "Missions run in git worktrees of their own ({}), then merge into the campaign's integration branch; "
        "your checkout is left as it is.",
        n == 1 ? std::string("one at a time") : fmt::format("up to {} at once", n));
  }
  constexpr std::string_view kOn = kWorkLandsOn;
  std::string_view branch;
  // The branch name is recovered from the ship line by taking off its fixed opening. "main
  // checkout" is the wording used when no placement was stored, not a branch, so it is cleared and
  // the sentence without a branch is chosen.
  if (!texts.isolated && std::string_view(texts.ship_line).starts_with(kOn)) {
    branch = std::string_view(texts.ship_line).substr(kOn.size());
    if (branch == "main checkout") branch = {};
  }
  return branch.empty()
             ? std::string("Missions run one at a time in your main checkout, beside your own changes.")
             : fmt::format(
                   "Missions run one at a time in your main checkout on branch {}, beside "
                   "your own changes.",
                   branch);
}

// The order is the rule: shipping hides everything else, and a card ready for review reads as
// Review even while the campaign is live.
CampaignShipState campaign_card_state(const re::CampaignCard& card, bool shipping, bool live) {
  if (shipping) return CampaignShipState::Shipping;
  if (card.kind == "ready_for_review") return CampaignShipState::Review;
  if (live) return CampaignShipState::Live;
  return CampaignShipState::Idle;
}

}  // namespace mossvane

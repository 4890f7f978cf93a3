/*
 * Turns a change-impact report into the panel's list and labels, and into the prompt handed to the
 * agent. The list and the prompt each drop the noise items and cut the rest at their own limit,
 * keeping the report's order without sorting. The hand-off at the end works on the report stored
 * in the state, puts the prompt into the request slot and closes the details.
 */
#include "source_control/impact_handoff.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "source_control/review_notes.hpp"

namespace mossvane {

ImpactSymbolList impact_symbol_list(const ChangeImpactReport& report) {
  ImpactSymbolList list;
  std::size_t ranked = 0;
  for (const ImpactItem& item : report.items) {
    if (item.level == ImpactLevel::Noise) {
      // The list holds pointers into report.items, so the report must outlive it and its items
      // must not be changed in number meanwhile.
      list.noise.push_back(&item);
    } else if (++ranked <= kImpactListRows) {
      list.rows.push_back(&item);
    }
  }
  // Counting goes on past the limit, so 30 ranked items give 24 rows and 6 more. The comparison
  // keeps the unsigned subtraction from wrapping when there are fewer than 24.
  list.more = ranked > kImpactListRows ? ranked - kImpactListRows : 0;
  return list;
}

std::string impact_more_label(std::size_t more) {
  return fmt::format("+{} more \xE2\x80\x94 open files from the changes list", more);
}

std::string impact_noise_toggle_label(std::string_view icon, std::size_t count, bool showing) {
  const char* plural = count == 1 ? "" : "s";
  return showing ? fmt::format("{} Hide {} noisy name{}", icon, count, plural)
                 : fmt::format("{} Show {} noisy name{} (too common to trust)", icon, count, plural);
}

bool impact_can_verify(const ChangeImpactReport& report) {
  // Uses the report's counters, not its items, so the two have to agree.
  return report.high + report.medium + report.low > 0;
}

std::string_view impact_verify_focus(const ChangeImpactReport& report) {
  // A report with only low findings gets the medium wording as well.
  return report.high > 0 ? "verify high-risk callers and decide if this is safe to commit"
                         : "verify medium-risk symbols and decide if this is safe to commit";
}

std::string change_impact_handoff_prompt(const ChangeImpactReport& report, std::string_view focus) {
  std::string out =
      "Change-impact handoff from Source Control. The operator already has a ranked blast-radius digest "
      "\xE2\x80\x94 do not dump more raw analysis. Act on it and report a clear decision.\n";
  out += fmt::format("\nOperator intent: {}\n", focus);
  out += fmt::format("\nScope: {}\n", report.scope);
  out += fmt::format("Headline: {}\n", report.summary);
  out += fmt::format("Counts: {} high \xC2\xB7 {} medium \xC2\xB7 {} low", report.high, report.medium,
                     report.low);
  if (report.noise > 0) out += fmt::format(" \xC2\xB7 {} noise (ignore)", report.noise);
  out += "\n";
  // Collected before printing, so the heading can be left out when nothing is ranked and the
  // remainder is known.
  std::vector<const ImpactItem*> ranked;
  for (const ImpactItem& item : report.items)
    if (item.level != ImpactLevel::Noise) ranked.push_back(&item);
  if (!ranked.empty()) {
    out += "\nRanked symbols to act on:\n";
    for (std::size_t i = 0; i < ranked.size() && i < kImpactHandoffRows; ++i) {
      const ImpactItem& s = *ranked[i];
      // Names and paths come from the working tree: one line each.
      out += fmt::format("{}. [{}] `{}` in `{}:{}`\n", i + 1, to_string(s.level), escape_prompt_text(s.name),
                         escape_prompt_text(s.path), s.start_line);
      out += fmt::format("   {}\n", s.detail);
      out += fmt::format("   Suggested: {}\n", s.advice);
    }
    // With 30 ranked items, 16 are printed and this line names the other 14.
    if (ranked.size() > kImpactHandoffRows)
      out += fmt::format(
          "\xE2\x80\xA6"
          "and {} more ranked findings\n",
          ranked.size() - kImpactHandoffRows);
  }
  out +=
      "\nWhat to do:\n"
      "1. Inspect the real diffs for the high/medium symbols above (git diff / open the files).\n"
      "2. Check whether callers or contracts actually break \xE2\x80\x94 identifier counts are advisory, not "
      "a call "
      "graph. Use the Callers tool for tree-sitter call edges.\n"
      "3. If something is broken: fix it (or propose the smallest safe fix). If not: say so.\n"
      "4. End with ONE decision line: `SAFE TO COMMIT` or `NEEDS FIXES` plus a short bullet list of why.\n"
      "5. If SAFE TO COMMIT: commit the scoped files yourself (`git add` those paths + `git commit`). Do not "
      "wait "
      "for the operator to commit or to read the diff. If NEEDS FIXES: fix them, then commit.\n"
      "6. Skip noisy/common names; do not re-list the whole digest.\n";
  out += fmt::format("\n({})\n", report.note);
  return out;
}

void build_change_impact_handoff(SourceControlState& state, std::string_view focus, std::string_view label) {
  // Without a report the request slot and the open details stay as they are.
  if (!state.impact_report) return;
  store_agent_request(
      state, ScmAgentRequest{std::string(label), change_impact_handoff_prompt(*state.impact_report, focus)});
  state.impact_details_open = false;
}

bool impact_opens_staged(const GitStatusSnapshot& snapshot, std::string_view path) {
  const auto has = [&](const std::vector<GitStatusEntry>& list) {
    return std::any_of(list.begin(), list.end(), [&](const GitStatusEntry& e) { return e.path == path; });
  };
  // A path in both lists gives false, and so does a path in neither.
  return has(snapshot.staged) && !has(snapshot.unstaged);
}

}  // namespace mossvane

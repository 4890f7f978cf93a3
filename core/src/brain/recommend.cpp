/*
 * Picks the agent best suited to a mission text. The roster is read from disk into
 * `RankingInputs`, each agent gets a score from text similarity, shared words and a small strength
 * bonus, and the sorted list is reduced to one recommendation with a margin and a confidence flag.
 * Keywords in the text decide whether the mission needs a shell or edits, and agents whose posture
 * forbids that are left out unless nobody would remain. The overloads that take a root read the
 * roster on each call; those that take `RankingInputs` can score many texts from one read.
 */
#include "brain/recommend.hpp"

#include <algorithm>
#include <array>

#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"
#include "brain/skill_stats.hpp"
#include "roster/agent_classes.hpp"
#include "roster/roster.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// "run ", "execute" and "bash" catch a chat prompt that asks for a command
// by name ("run ls", "execute the script"), which the mission words miss;
// without them such a prompt went to a read-only agent that may not run it.
constexpr std::array<std::string_view, 32> kShellKeywords = {
    "commit",      "push",    "pull",      "merge",   "rebase", "clone",   "checkout", "stash",
    "cherry-pick", "revert",  "fetch",     "tag",     "build",  "compile", "install",  "deploy",
    "publish",     "package", "run tests", "cargo",   "npm",    "pnpm",    "yarn",     "make",
    "docker",      "shell",   "terminal",  "command", "git ",   "run ",    "execute",  "bash"};
// The declared size must equal the number of entries. A larger one would leave empty strings at
// the end, and an empty keyword is found in every text.
constexpr std::array<std::string_view, 15> kEditKeywords = {
    "fix",    "implement",  "refactor", "rename", "add ",    "remove",  "delete", "update",
    "change", "write code", "edit",     "patch",  "migrate", "wire up", "hook up"};

// A plain substring search without word boundaries: the trailing space in "add " keeps "address"
// from matching, but a text that ends in "add" does not match either.
template <std::size_t N>
bool contains_any(const std::string& text, const std::array<std::string_view, N>& keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view k) { return text.find(k) != std::string::npos; });
}

// Keeps the incoming order, so a list sorted by score stays sorted.
std::vector<ScoredAgent> allowed_only(const fs::path& root, const std::vector<ScoredAgent>& ranked,
                                      const std::function<bool(const Agent&)>& allowed) {
  std::vector<ScoredAgent> out;
  for (const ScoredAgent& s : ranked) {
    if (allowed(s.agent)) out.push_back(s);
  }
  (void)root;
  return out;
}

}  // namespace

MissionNeeds classify_mission_needs(std::string_view text) {
  // The keywords are lower case, so the text has to be as well. "Fix the build" then needs both:
  // "fix" means an edit and "build" a shell.
  const std::string lower = memory_text::to_lower_unicode(text);
  return MissionNeeds{contains_any(lower, kShellKeywords), contains_any(lower, kEditKeywords)};
}

RankingInputs read_ranking_inputs(const fs::path& root) {
  RankingInputs inputs;
  for (Agent& agent : load_agent_roster(root)) {
    RankingAgent entry;
    entry.class_config = find_agent_class_config(root, agent.agent_class);
    entry.strength = agent_strength(root, agent);
    for (const std::string& slug : agent.loadout)
      entry.loadout_strengths.push_back(skill_stat_for_slug(root, slug).strength);
    entry.posture = effective_tool_posture(root, agent.agent_class, agent.posture_override);
    // The move comes last, because the lines above still read the agent's class, loadout and
    // posture override.
    entry.agent = std::move(agent);
    inputs.agents.push_back(std::move(entry));
  }
  return inputs;
}

std::vector<ScoredAgent> score_agents_for_text(const RankingInputs& inputs, std::string_view text) {
  const TermSet mission_tokens = query_term_set(text);
  const std::vector<float> mission_vector = embed_text_deterministic(text);
  std::vector<ScoredAgent> scored;
  for (const RankingAgent& entry : inputs.agents) {
    const Agent& agent = entry.agent;
    const AgentClassConfig& config = entry.class_config;
    // Expertise of nothing but blanks counts as not given, and the class default stands in for it.
    const std::string expertise =
        trim_unicode(agent.expertise).empty() ? config.default_expertise : agent.expertise;
    std::string profile = expertise + " " + config.display_name + " ";
    for (std::size_t i = 0; i < agent.loadout.size(); ++i) {
      if (i > 0) profile += ' ';
      profile += agent.loadout[i];
    }
    const float semantic = vector_dot(embed_text_deterministic(profile), mission_vector);
    float lexical = 0;
    const TermSet profile_tokens = query_term_set(profile);
    // With both sets empty the union would be 0 and the division below undefined.
    if (!mission_tokens.empty() && !profile_tokens.empty()) {
      std::size_t shared = 0;
      for (const std::string& t : mission_tokens) shared += profile_tokens.contains(t) ? 1 : 0;
      // Shared terms are in both sizes, so they are subtracted once. With 4 mission terms, 6
      // profile terms and 2 shared, the union is 8 and the lexical part 0.5 * 2 / 8 = 0.125.
      const std::size_t united = mission_tokens.size() + profile_tokens.size() - shared;
      lexical = 0.5f * static_cast<float>(shared) / static_cast<float>(united);
    }
    const float general = entry.strength;
    float strength_term = general;
    if (!entry.loadout_strengths.empty()) {
      const float best = *std::max_element(entry.loadout_strengths.begin(), entry.loadout_strengths.end());
      // The best loadout skill outweighs the agent's general strength: 0.4 in general and 0.8 at
      // best give 0.1 + 0.6 = 0.7.
      strength_term = 0.25f * general + 0.75f * best;
    }
    // Strength is held to 0..1 and adds at most 0.05, so it mainly decides between agents whose
    // texts match about equally. A negative similarity counts as 0 and cannot eat up the lexical
    // part.
    const float score =
        std::max(semantic, 0.0f) + lexical + 0.05f * std::min(1.0f, std::max(0.0f, strength_term));
    scored.push_back(ScoredAgent{agent, score});
  }
  // The stable sort leaves agents with equal scores in roster order, so the same input gives the
  // same pick.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const ScoredAgent& a, const ScoredAgent& b) { return a.score > b.score; });
  return scored;
}

std::vector<ScoredAgent> score_agents_for_text(const fs::path& root, std::string_view text) {
  return score_agents_for_text(read_ranking_inputs(root), text);
}

// Answers for one agent with the same posture rule that `rank_agents_for_mission` applies, but
// reads the posture from disk.
bool agent_allowed_for_needs(const fs::path& root, const Agent& agent, bool needs_shell, bool needs_edit) {
  const ToolPosture posture = effective_tool_posture(root, agent.agent_class, agent.posture_override);
  return posture_allows_bash_or_edit(needs_shell, needs_edit, posture);
}

// Expects the list sorted best first, as only the first two scores are compared.
std::optional<AgentRecommendation> pick_agent_recommendation(const std::vector<ScoredAgent>& ranked) {
  if (ranked.empty()) return std::nullopt;
  AgentRecommendation out;
  out.agent = ranked.front().agent;
  out.score = ranked.front().score;
  // A lone candidate has no rival, so it is confident whatever its score, and its margin is the
  // score itself.
  if (ranked.size() == 1) {
    out.margin = out.score;
    out.confident = true;
  } else {
    out.margin = out.score - ranked[1].score;
    // Both conditions must hold: 0.30 against 0.20 is confident, while 0.30 against 0.27 is not,
    // because the margin is only 0.03.
    out.confident = out.score >= 0.12f && out.margin >= 0.04f;
  }
  // Keeps the top three for display or choice; the minimum stops the range from running past a
  // shorter list.
  out.candidates.assign(
      ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, ranked.size())));
  return out;
}

std::optional<AgentRecommendation> rank_agents_for_mission(const RankingInputs& inputs,
                                                           std::string_view text) {
  const MissionNeeds needs = classify_mission_needs(text);
  const std::vector<ScoredAgent> ranked = score_agents_for_text(inputs, text);
  if (!needs.shell && !needs.edit) return pick_agent_recommendation(ranked);
  std::vector<ScoredAgent> allowed;
  for (const ScoredAgent& s : ranked) {
    // A scored agent carries no posture, so its entry is found again by id, and the search ends at
    // the first match.
    for (const RankingAgent& entry : inputs.agents) {
      if (entry.agent.id != s.agent.id) continue;
      if (posture_allows_bash_or_edit(needs.shell, needs.edit, entry.posture)) allowed.push_back(s);
      break;
    }
  }
  // If no agent is allowed, the full ranking is used, so the pick may lack the posture the mission
  // needs. Margin and confidence refer to the list used: a single allowed agent counts as
  // confident.
  return pick_agent_recommendation(allowed.empty() ? ranked : allowed);
}

std::optional<AgentRecommendation> rank_agents_for_mission(const fs::path& root, std::string_view text) {
  return rank_agents_for_mission(read_ranking_inputs(root), text);
}

std::optional<AgentRecommendation> recommend_campaign_agent(const fs::path& root, std::string_view text) {
  const std::vector<ScoredAgent> ranked = score_agents_for_text(root, text);
  // A campaign asks for both editing and shell, whatever the text says, so the keywords play no
  // part in this step.
  auto capable = allowed_only(root, ranked, [&](const Agent& a) {
    return can_edit_and_run_shell(root, a.agent_class, a.posture_override);
  });
  if (!capable.empty()) return pick_agent_recommendation(capable);
  // With no fully capable agent the pick falls back to the needs found in the text, which reads
  // the roster a second time.
  return rank_agents_for_mission(root, text);
}

}  // namespace mossvane

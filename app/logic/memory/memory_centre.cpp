/*
 * Decides what the memory graph shows and what the text around it says. Graph jobs deliver
 * snapshots through a channel; take_graph_results accepts the one still wanted, which raises
 * data_version and drops what was derived from the old graph. memory_overview turns the tab's
 * filters into a key and rebuilds the filtered, bounded node set when that key differs from the
 * cached one. The remaining functions derive labels, options, legends and drawer contents from the
 * same MemoryTabState, or move the selection between the tab and the graph view. Nothing here
 * locks the tab's state; only the renderer's shared status is guarded by a lock.
 */
#include "memory/memory_centre.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/float_order.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "brain/memory_search.hpp"
#include "fmt/format.h"
#include "memory/lifecycle.hpp"

namespace mossvane {

namespace {

// Returns a view into the caller's text, so it must not outlive that text. A text of blanks alone
// becomes empty, which the overview takes as no search at all.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Gives a kind's place in the display order, which is also its index into the tab's kind switches.
// The order must not be empty, or the fallback index would wrap around.
std::size_t kind_switch(MemoryKind kind) {
  for (std::size_t i = 0; i < kMemoryKindDisplayOrder.size(); ++i) {
    if (kMemoryKindDisplayOrder[i] == kind) return i;
  }
  return kMemoryKindDisplayOrder.size() - 1;  // unknown kinds follow the event switch
}

// Category 0 marks the nodes whose ids are looked up among the memory records; the other
// categories are shown by the whole-brain switch alone.
bool is_memory_node(const BrainGraphNode& node) { return graph_category(node) == 0; }

}  // namespace

// Drops the overview, the brain view's model cache and the layout together, since they were made
// from the graph that has just been replaced.
void reset_memory_centre_caches(MemoryCentreState& centre) {
  centre.overview.reset();
  centre.brain_view.model_cache.invalidate();
  reset_graph_layout(centre.graph_view);
}

// Takes a result only if it carries the latest generation and the workspace still being waited
// for. After starts 4 and 5 for the same workspace, a result tagged 4 is refused. A refusal leaves
// the state as it was.
bool accept_graph_result(MemoryCentreState& centre, GraphRefreshResult result) {
  if (result.tag != centre.graph_generation || !centre.graph_pending ||
      *centre.graph_pending != result.workspace) {
    return false;
  }
  centre.graph_model = std::move(result.snapshot);
  centre.graph_key = result.workspace;
  centre.graph_pending.reset();
  // Part of the overview key, so an overview made from the previous graph cannot match again.
  centre.data_version += 1;
  reset_memory_centre_caches(centre);
  return true;
}

// Empties the channel without waiting. Refused results are dropped, and at most one is accepted in
// a call, because accepting clears graph_pending and the rest then fail that check.
void take_graph_results(MemoryCentreState& centre) {
  for (;;) {
    Received<GraphRefreshResult> got = centre.graph_results.receiver.try_recv();
    if (!got.has_message()) return;
    (void)accept_graph_result(centre, std::move(*got.value));
  }
}

void ensure_graph_job(MemoryCentreState& centre, const std::filesystem::path& workspace,
                      const std::shared_ptr<Waker>& waker, const GraphJobStarter& start) {
  // A graph already held or already on its way for this workspace needs no second job, which makes
  // the call cheap enough to repeat on every frame.
  if (centre.graph_key == workspace || centre.graph_pending == workspace) return;
  centre.graph_generation += 1;
  // The old job is told to stop through the token it shares, and the new job gets a fresh one.
  // Reusing the token would start the new job already cancelled.
  centre.graph_cancel->store(true);
  centre.graph_cancel = make_job_cancel();
  centre.graph_pending = workspace;
  // Set before the job starts, so a result that arrives quickly still asks for a repaint.
  if (waker) centre.graph_results.receiver.set_notify([waker] { waker->request_repaint(); });
  const bool started =
      start ? start(workspace, centre.graph_generation, centre.graph_cancel, centre.graph_results.sender)
            : run_graph_refresh_job(workspace, centre.graph_generation, centre.graph_cancel,
                                    centre.graph_results.sender);
  // Written on each start, so a later start that works clears an earlier failure.
  centre.graph_job_failed = !started;
  if (!started) {
    // Counted as done for this workspace so the frame neither waits for ever
    // nor retries every frame; the next reload asks again.
    log_line(LogPrefix::Mossvane, "memory centre: the brain graph job could not start");
    centre.graph_pending.reset();
    centre.graph_key = workspace;
  }
}

// True only while there is nothing to draw. During a refresh the old nodes are still held, so the
// graph can stay on screen instead of giving way to a loading state.
bool memory_graph_loading(const MemoryCentreState& centre) {
  return centre.graph_pending && centre.graph_model.nodes.empty();
}

// Collects the settings the overview depends on. A new setting read by build_memory_overview must
// be added here too, or a change to it would go on returning the cached overview.
OverviewKey memory_overview_key(const MemoryTabState& tab) {
  const MemoryCentreState& c = tab.centre;
  OverviewKey key;
  key.search = std::string(trimmed(tab.search_text));
  key.kinds = tab.kind_visible;
  key.data_version = c.data_version;
  // The whole-brain and similarity switches count only in explore. Left on after going back to the
  // operational graph, they neither change that view nor cause a rebuild there.
  key.whole_brain = c.explore && c.whole_brain;
  key.similarity = c.explore && c.similarity;
  key.history = tab.history;
  key.explore = c.explore;
  key.project = tab.project_on;
  key.team = tab.team_on;
  key.personal = tab.personal_on;
  return key;
}

// The tier colours are repeated as plain numbers in tier_legend_entries, so a change here must be
// made there as well. Archived and superseded memories share the grey at the end.
Rgba memory_tier_colour(MemoryLifecycleTier tier) {
  switch (tier) {
    case MemoryLifecycleTier::Working:
      return rgb(90, 209, 230);
    case MemoryLifecycleTier::Durable:
      return rgb(63, 174, 90);
    case MemoryLifecycleTier::Episode:
      return rgb(157, 140, 255);
    case MemoryLifecycleTier::Dormant:
      return rgb(216, 162, 0);
    case MemoryLifecycleTier::Archived:
    case MemoryLifecycleTier::Superseded:
      break;
  }
  return rgb(136, 136, 136);
}

// Filters the graph in stages: search matches, memories the mode allows, nodes and edges kept,
// then the node cap. The sets and maps hold views and pointers into the tab's records and graph,
// so neither may change during the build. The nodes and edges in the result are copies.
MemoryOverview build_memory_overview(const MemoryTabState& tab, const OverviewKey& key) {
  MemoryOverview overview;
  overview.key = key;
  struct ScopeList {
    const std::vector<MemoryRecord>* records;
    const std::vector<MemoryTerms>* terms;
  };
  // The order project, team, personal matters: when the same id is visible in more than one scope,
  // the earlier scope's record decides its kind and tier. Only project memories come with prepared
  // search terms.
  std::vector<ScopeList> lists;
  if (key.project) lists.push_back({&tab.project_memories, &tab.project_terms});
  if (key.team) lists.push_back({&tab.team_memories, nullptr});
  if (key.personal) lists.push_back({&tab.personal_memories, nullptr});

  // 1. The memories the search matches.
  const bool searching = !key.search.empty();
  std::unordered_set<std::string_view> matched;
  if (searching) {
    // The plain operational view searches by overlap of terms. Explore and history test each
    // record with memory_matches_query instead, since they reach beyond the working and durable
    // tiers.
    if (!key.explore && !key.history) {
      for (const ScopeList& list : lists) {
        const std::vector<MemoryOverlapHit> hits =
            list.terms ? search_memories_by_overlap(*list.records, *list.terms, key.search, 500)
                       : search_memories_by_overlap(*list.records, key.search, 500);
        for (const MemoryOverlapHit& hit : hits) matched.insert(hit.memory->id);
      }
    } else {
      for (const ScopeList& list : lists) {
        for (const MemoryRecord& record : *list.records) {
          // In explore, every record qualifies except an episode while history is off. So an
          // episode that explore shows without a search is not matched by one until history is
          // turned on. Outside explore, only active records qualify.
          const bool qualifies =
              key.explore ? !(memory_lifecycle_tier(record) == MemoryLifecycleTier::Episode && !key.history)
                          : record.status == MemoryStatus::Active;
          if (qualifies && memory_matches_query(record, key.search)) matched.insert(record.id);
        }
      }
    }
  }

  // 2. The memories the mode lets through, first record of an id wins.
  std::unordered_map<std::string_view, const MemoryRecord*> visible;
  std::unordered_map<std::string_view, MemoryLifecycleTier> tiers;
  for (const ScopeList& list : lists) {
    for (const MemoryRecord& record : *list.records) {
      // Only a record that is shown claims its id. In the operational view an archived project
      // record is passed over, and an active team record with the same id can still appear.
      if (visible.contains(record.id)) continue;
      const MemoryLifecycleTier tier = memory_lifecycle_tier(record);
      bool shown = key.explore;
      // Outside explore a record must be active and also in a fitting tier: working or durable,
      // with episode and dormant added by history.
      if (!shown && record.status == MemoryStatus::Active) {
        shown =
            tier == MemoryLifecycleTier::Working || tier == MemoryLifecycleTier::Durable ||
            (key.history && (tier == MemoryLifecycleTier::Episode || tier == MemoryLifecycleTier::Dormant));
      }
      if (!shown) continue;
      visible.emplace(record.id, &record);
      tiers.emplace(record.id, tier);
    }
  }

  // 3-4. The nodes and edges kept.
  const BrainGraphSnapshot& model = tab.centre.graph_model;
  std::unordered_set<std::string_view> kept;
  for (const BrainGraphNode& node : model.nodes) {
    bool keep = false;
    // Nodes that are not memories ignore the search and the kind switches; whole_brain alone
    // decides.
    if (!is_memory_node(node)) {
      keep = key.whole_brain;
    } else if (const auto at = visible.find(node.id); at != visible.end()) {
      // A memory node without a visible record does not get here and stays hidden. The others must
      // pass their kind's switch and, during a search, be among the matches.
      keep = key.kinds[kind_switch(at->second->kind)] && (!searching || matched.contains(node.id));
      if (keep) overview.tier_colours.emplace(node.id, memory_tier_colour(tiers.at(node.id)));
    }
    if (!keep) continue;
    // The view points at the model's own node and not at the copy added below, because
    // candidate_nodes can move its strings as it grows.
    kept.insert(node.id);
    overview.candidate_nodes.push_back(node);
  }
  for (const BrainGraphLink& edge : model.links) {
    // An edge needs both of its ends. Inferred edges also need the similarity switch, which the
    // key turns off outside explore.
    if (!kept.contains(edge.from) || !kept.contains(edge.to)) continue;
    if (is_inferred_link_kind(graph_edge_kind(edge)) && !key.similarity) continue;
    overview.candidate_edges.push_back(edge);
  }

  // 5. The bounded set.
  if (overview.candidate_nodes.size() > kOverviewNodeCap) {
    // Ranks are indexes into candidate_nodes, best first, so shown_nodes comes out in rank order.
    // A set of exactly kOverviewNodeCap nodes is not over the cap and keeps the order of the
    // model.
    const std::vector<std::size_t> ranked = rank_graph_nodes(overview.candidate_nodes);
    std::unordered_set<std::string_view> shown;
    for (std::size_t i = 0; i < kOverviewNodeCap; ++i) {
      overview.shown_nodes.push_back(overview.candidate_nodes[ranked[i]]);
    }
    // The ids are gathered after shown_nodes is complete. Taken during the loop above, the views
    // could be left dangling when the vector grows and moves its strings.
    for (const BrainGraphNode& node : overview.shown_nodes) shown.insert(node.id);
    for (const BrainGraphLink& edge : overview.candidate_edges) {
      if (shown.contains(edge.from) && shown.contains(edge.to)) overview.shown_edges.push_back(edge);
    }
    // Orders edges by start, end and edge kind, and puts the heavier first when the relation is
    // the same. The stable sort keeps ties in model order, so equal input gives equal output.
    std::stable_sort(overview.shown_edges.begin(), overview.shown_edges.end(),
                     [](const BrainGraphLink& a, const BrainGraphLink& b) {
                       if (a.from != b.from) return std::string_view(a.from) < std::string_view(b.from);
                       if (a.to != b.to) return std::string_view(a.to) < std::string_view(b.to);
                       if (a.relation != b.relation) return graph_edge_kind(a) < graph_edge_kind(b);
                       return f32_heavier(a.weight, b.weight);
                     });
  } else {
    overview.shown_nodes = overview.candidate_nodes;
    overview.shown_edges = overview.candidate_edges;
  }
  return overview;
}

// The reference points into the cache and holds until the next rebuild or
// reset_memory_centre_caches, so callers should not keep it across frames.
const MemoryOverview& memory_overview(MemoryTabState& tab) {
  MemoryCentreState& c = tab.centre;
  OverviewKey key = memory_overview_key(tab);
  if (c.overview && c.overview->key == key) {
    // The hit and miss counters stop at their largest value instead of wrapping to zero.
    if (c.overview_hits != UINT64_MAX) c.overview_hits += 1;
    return *c.overview;
  }
  if (c.overview_misses != UINT64_MAX) c.overview_misses += 1;
  c.overview = build_memory_overview(tab, key);
  return *c.overview;
}

MemoryOverviewCounts overview_counts(const MemoryOverview& overview, const BrainGraphSnapshot& model,
                                     std::size_t live_reserved, std::size_t additional) {
  MemoryOverviewCounts counts;
  counts.matching = overview.candidate_nodes.size();
  counts.shown = overview.shown_nodes.size();
  // The sizes are unsigned, so the comparison guards the subtraction: 300 matching and 200 shown
  // give 100 omitted, and equal sizes give 0.
  counts.omitted = counts.matching > counts.shown ? counts.matching - counts.shown : 0;
  counts.matching_edges = overview.candidate_edges.size();
  counts.raw_nodes = model.nodes.size();
  counts.raw_edges = model.links.size();
  counts.live_reserved = live_reserved;
  counts.additional = additional;
  return counts;
}

// Builds one label for the operational graph and three for explore. Outside explore, 300 matching
// with 200 shown and none reserved reads "overview shows 200 of 300 matching operational memories
// · 100 omitted".
std::vector<StatusLabel> memory_status_labels(const MemoryOverviewCounts& c, bool explore) {
  std::vector<StatusLabel> labels;
  StatusLabel counts;
  // Explore keeps the short wording even when the cap leaves nodes out; the raw and filtered
  // totals follow in labels of their own.
  const bool whole = c.omitted == 0 || explore;
  if (whole) {
    counts.text = c.live_reserved > 0 ? fmt::format("{} matching operational memories · {} live-reserved",
                                                    c.matching, c.live_reserved)
                                      : fmt::format("{} matching operational memories", c.matching);
    counts.hover =
        "Matching memories after the current search and kind filters. List and search stay complete.";
  } else {
    counts.text = c.live_reserved > 0
                      ? fmt::format(
                            "overview shows {} of {} matching operational memories · {} omitted · {} "
                            "live-reserved",
                            c.shown, c.matching, c.omitted, c.live_reserved)
                      : fmt::format("overview shows {} of {} matching operational memories · {} omitted",
                                    c.shown, c.matching, c.omitted);
    counts.hover =
        "The Operational graph is a bounded overview. Use search or the Memory list to inspect every "
        "matching "
        "memory.";
  }
  // The two additions are independent: memories can fill the reserve, fail to fit in it, or both,
  // and each sentence appears only for a count above zero.
  if (c.live_reserved > 0) {
    counts.hover += fmt::format(
        " {} live-active memories sit in the reserved allowance inside the overview cap.", c.live_reserved);
  }
  if (c.additional > 0) {
    counts.hover +=
        fmt::format(" {} additional live-active memories could not fit in the reserve.", c.additional);
  }
  labels.push_back(std::move(counts));
  if (explore) {
    labels.push_back({fmt::format("raw {}/{}", c.raw_nodes, c.raw_edges),
                      fmt::format("Unfiltered brain graph: {} nodes, {} edges", c.raw_nodes, c.raw_edges)});
    // Both numbers are taken after the filters but before the node cap, so they can be higher than
    // what is drawn.
    labels.push_back(
        {fmt::format("showing {}/{}", c.matching, c.matching_edges),
         fmt::format("After explore filters: {} nodes, {} edges", c.matching, c.matching_edges)});
  }
  return labels;
}

// Tells whether the 3D scene is really in use: it must have been asked for, and the renderer must
// not have fallen back.
bool scene_active(const MemoryCentreState& centre) {
  return centre.view_mode == GraphViewMode::ThreeD && !centre.renderer_status.falls_back();
}

// The mode decides which entries exist; compact shortens their labels but leaves the hover texts
// whole.
std::vector<GraphOptionItem> graph_option_items(const MemoryCentreState& centre, bool compact) {
  std::vector<GraphOptionItem> items;
  if (centre.explore) {
    items.push_back({GraphOption::Similarity, GraphOptionKind::Checkbox,
                     compact ? "Similarity" : "Similarity links",
                     "Show inferred similar-to and shares-entity edges. Hidden by default because they are "
                     "high-volume.",
                     centre.similarity});
    items.push_back({GraphOption::WholeBrain, GraphOptionKind::Checkbox,
                     compact ? "Whole-brain" : "Whole-brain nodes",
                     "Inspect linked artifacts, skills, agents, and missions too", centre.whole_brain});
    items.push_back({GraphOption::Operational, GraphOptionKind::Button,
                     "\xee\x82\x8a  " + std::string(compact ? "Operational" : "Operational graph"),
                     "Back to the clean working + durable view", false});
  } else {
    items.push_back({GraphOption::Explore, GraphOptionKind::Button,
                     "\xee\x8c\x90  " + std::string(compact ? "Explore" : "Explore graph"),
                     "Open the full graph explorer with force layout and advanced node/link filters", false});
  }
  // Follows what is drawn, not what was asked for: with 3D chosen but fallen back, the 2D entry is
  // the one marked.
  const bool two_d = !scene_active(centre);
  items.push_back(
      {GraphOption::TwoD, GraphOptionKind::Selectable, "2D", "Existing map. Always available.", two_d});
  items.push_back({GraphOption::ThreeD, GraphOptionKind::Selectable, "3D",
                   "Native Glow star map. Falls back to 2D if the GPU cannot initialize.", !two_d});
  return items;
}

void apply_graph_option(MemoryCentreState& centre, GraphOption option) {
  switch (option) {
    case GraphOption::Similarity:
      centre.similarity = !centre.similarity;
      return;
    case GraphOption::WholeBrain:
      centre.whole_brain = !centre.whole_brain;
      return;
    // Only the mode changes. The similarity and whole-brain switches keep their values and apply
    // again on the next visit to explore.
    case GraphOption::Operational:
      centre.explore = false;
      return;
    case GraphOption::Explore:
      centre.explore = true;
      return;
    case GraphOption::TwoD:
      centre.view_mode = GraphViewMode::TwoD;
      return;
    case GraphOption::ThreeD:
      centre.view_mode = GraphViewMode::ThreeD;
      // Choosing 3D after a failure counts as a new try, so the failed status is cleared. Other
      // statuses, a shut-down renderer among them, are left alone.
      if (centre.renderer_status.kind == RendererStatus::Kind::Failed) {
        if (centre.glow_renderer) {
          // The renderer keeps its own status, which is read and written under its lock. It is
          // cleared only if it still says failed and no resources exist, so a renderer that has
          // recovered meanwhile is not disturbed.
          const std::lock_guard lock(centre.glow_renderer->lock);
          if (!centre.glow_renderer->has_resources &&
              centre.glow_renderer->status.kind == RendererStatus::Kind::Failed) {
            centre.glow_renderer->status = RendererStatus{};
          }
        }
        centre.renderer_status = RendererStatus{};
      }
      return;
  }
}

// Explore pays no attention to history, and the operational graph pays none to similarity, in line
// with how the overview key treats that switch.
MemoryCentreTitles memory_centre_titles(bool explore, bool history, bool similarity) {
  if (!explore) {
    if (!history) {
      return {"Operational graph", "Working · durable",
              "Default: active working and durable memories only. Similarity/entity links stay hidden."};
    }
    return {"Operational graph", "Working · durable · history",
            "Showing active working, durable, dormant, and episode memories. Similarity/entity links stay "
            "hidden."};
  }
  return {
      "Explore graph", similarity ? "Inspect · similarity on" : "Inspect · similarity hidden",
      "Inspect mode can include raw brain nodes and inactive memory. Similarity/entity links are high-volume "
      "and off by default."};
}

// Explore lists dormant and episode even with history off, because it lets those tiers through.
// The raw entry uses the same grey as archived and superseded memories.
std::vector<LegendEntry> tier_legend_entries(bool history, bool explore) {
  std::vector<LegendEntry> entries = {{"working", rgb(90, 209, 230)}, {"durable", rgb(63, 174, 90)}};
  if (history || explore) {
    entries.push_back({"dormant", rgb(216, 162, 0)});
    entries.push_back({"episode", rgb(157, 140, 255)});
  }
  if (explore) {
    entries.push_back({"earned", rgb(120, 170, 150)});
    entries.push_back({"raw", rgb(136, 136, 136)});
  }
  return entries;
}

std::vector<LegendEntry> scene_legend_entries() {
  return {{"memory", rgb(255, 180, 84)},          {"skill", rgb(57, 217, 138)},
          {"artifact", rgb(90, 209, 230)},        {"recorded", rgb(132, 179, 204)},
          {"co-access", rgb(173, 158, 122)},      {"inferred", rgb(107, 117, 138)},
          {"live-reserved", rgb(240, 224, 192)},  {"created", rgb(209, 122, 255)},
          {"brief", rgb(140, 209, 242)},          {"recall", rgb(242, 209, 114)},
          {"observed travel", rgb(240, 224, 192)}};
}

// Gives a line only when 3D was asked for and cannot be shown. A shut-down renderer gets a fixed
// text; other fallbacks use the message stored with their status.
std::optional<std::string> renderer_fallback_line(const MemoryCentreState& centre) {
  if (centre.view_mode == GraphViewMode::TwoD || !centre.renderer_status.falls_back()) return std::nullopt;
  const std::string message = centre.renderer_status.kind == RendererStatus::Kind::ShutDown
                                  ? std::string("3D renderer was shut down.")
                                  : centre.renderer_status.message;
  return "Showing 2D map — " + message;
}

// Passes the tab's selection on to the graph once per change. Without the flag, each frame would
// ask the graph to focus the selected node again.
void sync_graph_selection(MemoryTabState& tab) {
  MemoryCentreState& c = tab.centre;
  if (!c.selection_changed) return;
  (void)focus_graph_node(c.graph_view, tab.selected_memory_id);
  c.brain_view.selected = tab.selected_memory_id;
  c.selection_changed = false;
}

// The background case runs first, so if one call reports both, the clicked node ends up selected
// and the drawer open. With neither, nothing changes.
void apply_graph_click(MemoryTabState& tab, const std::optional<std::string>& clicked, bool background) {
  MemoryCentreState& c = tab.centre;
  if (background) {
    tab.selected_memory_id.reset();
    c.brain_view.selected.reset();
    c.brain_view.hovered.reset();
    c.graph_view.focused.reset();
    c.drawer_open = false;
  }
  if (clicked) {
    tab.selected_memory_id = *clicked;
    c.drawer_open = true;
  }
}

// Splits the height between graph and drawer. With a height of 600 and a collapsed drawer of 100,
// open is (600 - 100 - 12) * 0.74 = 361.12; at t = 0.5 the drawer gets 230.56 and the graph
// 369.44.
DrawerGeometry memory_drawer_geometry(float height, float t, bool selected) {
  const float h = std::max(height, 0.0f);
  const float c = std::min(h, kDrawerCollapsed);
  // The preferred size lies between 220 and 420 but yields to a small window, where the drawer
  // leaves 32 for the graph or stays at its collapsed size. At height 0 the collapsed and open
  // sizes are both 0.
  const float open = std::min(std::max(std::clamp((height - c - 12.0f) * 0.74f, 220.0f, 420.0f), c),
                              std::max(height - 32.0f, c));
  DrawerGeometry g;
  g.drawer = selected ? std::clamp(t, 0.0f, 1.0f) * (open - c) + c : 0.0f;
  // The graph keeps at least 32, so in a very low window the two parts together can exceed the
  // height.
  g.graph = std::max(height - g.drawer, 32.0f);
  return g;
}

// Moves the fraction evenly towards 1 or 0 by elapsed time: half of kDrawerAnimationSeconds takes
// it from 0 to 0.5. Being based on time, the speed does not depend on the frame rate.
float step_drawer_fraction(MemoryCentreState& centre, bool target, double now, bool& moving) {
  const float goal = target ? 1.0f : 0.0f;
  if (!centre.drawer_fraction_at) {
    // The first frame that shows the drawer starts at its end.
    centre.drawer_fraction = goal;
  } else {
    // A clock reading earlier than the last one counts as no time passed, so the drawer cannot run
    // backwards.
    const double dt = std::max(0.0, now - *centre.drawer_fraction_at);
    const auto step = static_cast<float>(dt / kDrawerAnimationSeconds);
    centre.drawer_fraction = target ? std::min(1.0f, centre.drawer_fraction + step)
                                    : std::max(0.0f, centre.drawer_fraction - step);
  }
  centre.drawer_fraction_at = now;
  // False at either end, so a caller can tell from it when no further animation frames are needed.
  moving = centre.drawer_fraction > 0.0f && centre.drawer_fraction < 1.0f;
  return centre.drawer_fraction;
}

// Looks the selection up among the project memories alone; a selected team or personal memory, or
// another kind of node, gives no drawer data. The record is copied, so the result stays valid
// after a reload.
std::optional<MemoryDrawerData> memory_drawer_data(const MemoryTabState& tab) {
  if (!tab.selected_memory_id) return std::nullopt;
  const std::string& id = *tab.selected_memory_id;
  const auto found = std::find_if(tab.project_memories.begin(), tab.project_memories.end(),
                                  [&](const MemoryRecord& m) { return m.id == id; });
  if (found == tab.project_memories.end()) return std::nullopt;
  MemoryDrawerData data;
  data.record = *found;
  // A salience of zero counts as not pinned, the same as having none.
  data.pinned = found->salience && *found->salience != 0;
  data.strength = memory_strength(tab, id);
  const BrainGraphSnapshot& model = tab.centre.graph_model;
  // A supersedes link runs from the newer memory to the older, so the selected id is looked for at
  // its end and the replacement is found at its start.
  const auto link = std::find_if(model.links.begin(), model.links.end(), [&](const BrainGraphLink& e) {
    return e.relation == EdgeRelation::Supersedes && e.to == id;
  });
  if (link != model.links.end()) {
    const auto newer = std::find_if(tab.project_memories.begin(), tab.project_memories.end(),
                                    [&](const MemoryRecord& m) { return m.id == link->from; });
    if (newer != tab.project_memories.end()) {
      // Falls back to the start of the text when there is no summary. If the newer memory is not
      // among the project's, superseded_by stays unset.
      data.superseded_by = newer->summary.empty() ? std::string(utf8_cut(newer->text, 80)) : newer->summary;
    }
  }
  return data;
}

// Outcomes outrank recalls: 3 outcomes and 10 recalls read "proven useful 3x", while 0 and 10 read
// "seen in agent context".
std::string drawer_proof_text(std::uint32_t outcome_count, std::uint32_t recall_count) {
  if (outcome_count > 0) return fmt::format("proven useful {}x", outcome_count);
  if (recall_count > 0) return "seen in agent context";
  return "not proven yet";
}

// Returns 0 when the graph has no such node, for instance before the first graph has arrived.
float memory_strength(const MemoryTabState& tab, std::string_view id) {
  const BrainGraphSnapshot& model = tab.centre.graph_model;
  const auto node = std::find_if(model.nodes.begin(), model.nodes.end(),
                                 [&](const BrainGraphNode& n) { return n.id == id; });
  return node == model.nodes.end() ? 0.0f : graph_weight(*node);
}

std::string drawer_stats_line(float strength, std::uint32_t recall_count, std::uint32_t outcome_count,
                              std::string_view updated_at) {
  // Keeps the part before the T, which is the day in an ISO timestamp; a text without a T is shown
  // whole. A strength of 0.42 is printed as 42%.
  const std::size_t t = updated_at.find('T');
  const std::string_view day = t == std::string_view::npos ? updated_at : updated_at.substr(0, t);
  return fmt::format("{:.0f}% / recalled {}x / outcome {}x / updated {}",
                     static_cast<double>(strength) * 100.0, recall_count, outcome_count, day);
}

// Holds back 150 for the rest of the drawer but leaves the body at least 80: a height of 400 gives
// 250, and anything under 230 gives 80.
float drawer_body_max_height(float height) { return std::max(height - 150.0f, 80.0f); }

}  // namespace mossvane

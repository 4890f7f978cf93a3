/*
 * Turns the shared activity log into what the star map draws. A drain takes the registry's lock,
 * moves queued events into the workspace's retained list and copies that list out; the copy is
 * then filtered against the tab's memory lists into the view's events and focus ids. The visuals
 * are built afterwards from those events and the scene's nodes, so the drain and the scene must
 * come first. Idling takes the place of a drain and empties the same view lists. The status label
 * reads the counters and counts that the latest drain or idle left in the centre.
 */
#include "memory/brain_view/brain_pulses.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <variant>

#include "base/saturating.hpp"
#include "fmt/format.h"
#include "memory/brain_activity.hpp"
#include "memory/lifecycle.hpp"

namespace mossvane {

namespace {

// Sparks use the sprite slots that the scene's nodes leave free, so both are bounded by the node
// capacity.
constexpr std::size_t kSpriteSlots = kGlowNodeCapacity;
constexpr std::size_t kSparkLimit = 128;
constexpr std::size_t kTrailLimit = 128;
// A link's arc is drawn as this many straight segments.
constexpr int kTrailSteps = 8;

// Keeps a zero setting from stalling the log: with a drain budget of 0 the queue would never
// empty, and with a capacity of 0 no event would be retained.
std::uint64_t pulse_at_least_one(std::uint64_t v) { return v == 0 ? 1 : v; }

// The tally is filled by position, so this order has to match the order of its fields.
ActivityTally tally_of(const ActivityCounters& c) {
  return ActivityTally{c.dropped, c.merged, c.foreign, c.empty, c.truncated, c.expired};
}

// The item's kind becomes the scope that activity_event_visible compares with its list codes.
PulseEnd end_of(const ActivityItem& item) { return PulseEnd{item.memory_id, item.kind}; }

// A single item glows by itself. For a pair the second end is the memory that glows, and the link
// runs from the first end to it.
PulseEvent pulse_of(const LiveActivityItem& live) {
  PulseEvent e;
  if (const auto* item = std::get_if<ActivityItem>(&live.item)) {
    e.memory = end_of(*item);
  } else {
    const auto& pair = std::get<ActivityPair>(live.item);
    e.memory = end_of(pair.second);
    e.link = std::make_pair(end_of(pair.first), end_of(pair.second));
  }
  e.start_ms = live.shown_ms;
  e.end_ms = live.deadline_ms;
  e.kind = live.event_kind;
  return e;
}

// A refresh of an equal retained event moves its window instead of adding
// a second one.
void coalesce_activity_event(WorkspaceActivity& entry, LiveActivityItem item) {
  for (LiveActivityItem& kept : entry.live) {
    // The window is left out of the comparison, since a repeat differs in just that. The refreshed
    // event keeps its place in the list, so it can still be among the first evicted.
    if (kept.event_kind == item.event_kind && kept.item == item.item) {
      kept.shown_ms = item.shown_ms;
      kept.deadline_ms = item.deadline_ms;
      entry.counters.merged = saturating_add<std::uint64_t>(entry.counters.merged, 1);
      return;
    }
  }
  entry.live.push_back(std::move(item));
}

// Explore mode shows any record. Otherwise a record must be active, and the history switch adds
// the dormant and episode tiers to the two that are shown anyway.
bool present(const MemoryRecord& record, bool explore, bool history) {
  if (explore) return true;
  if (record.status != MemoryStatus::Active) return false;
  const MemoryLifecycleTier tier = memory_lifecycle_tier(record);
  if (tier == MemoryLifecycleTier::Working || tier == MemoryLifecycleTier::Durable) return true;
  return history && (tier == MemoryLifecycleTier::Dormant || tier == MemoryLifecycleTier::Episode);
}

bool list_holds(const std::vector<MemoryRecord>& list, const std::string& id, bool explore, bool history) {
  return std::any_of(list.begin(), list.end(),
                     [&](const MemoryRecord& r) { return r.id == id && present(r, explore, history); });
}

}  // namespace

std::string brain_activity_key(const std::filesystem::path& workspace) {
  return activity_workspace_key(workspace);
}

std::uint64_t brain_activity_now() { return activity_clock_ms(); }

bool activity_event_visible(const MemoryTabState& tab, const PulseEnd& memory) {
  const bool explore = tab.centre.explore;
  const bool history = tab.history;
  // The code is that of the last list that matched, so it means something only when exactly one
  // did. A memory in both the project and personal lists gives 2 holders and stays hidden whatever
  // its scope.
  int holders = 0;
  std::uint8_t code = 0;
  const auto look = [&](bool on, const std::vector<MemoryRecord>& list, std::uint8_t list_code) {
    if (on && list_holds(list, memory.memory_id, explore, history)) {
      holders += 1;
      code = list_code;
    }
  };
  look(tab.project_on, tab.project_memories, 0);
  look(tab.team_on, tab.team_memories, 2);
  look(tab.personal_on, tab.personal_memories, 1);
  return holders == 1 && code == memory.scope;
}

void idle_brain_activity(MemoryCentreState& centre, const std::string& workspace_key, std::uint64_t now_ms,
                         BrainActivityRegistry& registry) {
  // The events themselves are not taken over here, just the counters, so the label can still
  // report drops while nothing is drawn.
  centre.activity_counters = tally_of(take_brain_activity(workspace_key, now_ms, registry));
  centre.activity_live = 0;
  centre.activity_drained = 0;
  BrainViewState& view = centre.brain_view;
  view.events.clear();
  view.focus_ids.clear();
  view.pulse_intensity.clear();
  view.sparks.clear();
  view.trails.clear();
  view.pulses_running = false;
}

void idle_brain_activity(MemoryCentreState& centre, const std::string& workspace_key, std::uint64_t now_ms) {
  idle_brain_activity(centre, workspace_key, now_ms, brain_activity_registry());
}

void drain_brain_activity(MemoryTabState& tab, const std::string& workspace_key, std::uint64_t now_ms,
                          BrainActivityRegistry& registry) {
  MemoryCentreState& centre = tab.centre;
  std::vector<LiveActivityItem> retained;
  ActivityTally counters;
  std::size_t drained = 0;
  {
    const std::lock_guard lock(registry.mutex);
    // A lookup that does not insert: an unknown workspace gets no entry, and the counters and
    // counts below come out as zero.
    const auto found = registry.entries.find(workspace_key);
    if (found != registry.entries.end()) {
      WorkspaceActivity& entry = found->second;
      // An event ending exactly now is kept. Retained events that run out here have already been
      // shown and are not counted as expired.
      std::erase_if(entry.live, [&](const LiveActivityItem& item) { return item.deadline_ms < now_ms; });
      const std::uint64_t ttl = pulse_at_least_one(entry.ttl_ms);
      // Events beyond the budget stay queued for the next call.
      const std::size_t budget = static_cast<std::size_t>(pulse_at_least_one(entry.drain_per_frame));
      while (drained < budget && !entry.queue.empty()) {
        ActivityEvent event = std::move(entry.queue.front());
        entry.queue.pop_front();
        drained += 1;
        // The window starts when the event was recorded and not when it is drained. Recorded at 0
        // with a time to live of 2000, it ends at 2000 and is expired at 2001. Such an event still
        // uses up budget.
        const std::uint64_t end = saturating_add<std::uint64_t>(event.recorded_ms, ttl);
        if (end < now_ms) {
          entry.counters.expired = saturating_add<std::uint64_t>(entry.counters.expired, 1);
          continue;
        }
        for (ActivityItem& item : event.items) {
          coalesce_activity_event(entry,
                                  LiveActivityItem{std::move(item), event.kind, event.recorded_ms, end});
        }
        for (ActivityPair& pair : event.pairs) {
          coalesce_activity_event(entry,
                                  LiveActivityItem{std::move(pair), event.kind, event.recorded_ms, end});
        }
      }
      const std::size_t cap = static_cast<std::size_t>(pulse_at_least_one(entry.live_capacity));
      if (entry.live.size() > cap) {
        const std::size_t evicted = entry.live.size() - cap;
        // New events are appended, so the front holds the ones that were added first.
        entry.live.erase(entry.live.begin(), entry.live.begin() + static_cast<std::ptrdiff_t>(evicted));
        entry.counters.dropped = saturating_add<std::uint64_t>(entry.counters.dropped, evicted);
      }
      // Copied while the lock is held, so the filtering below needs no lock.
      retained = entry.live;
      counters = tally_of(entry.counters);
    }
  }
  centre.activity_counters = counters;
  centre.activity_drained = drained;
  BrainViewState& view = centre.brain_view;
  view.events.clear();
  view.focus_ids.clear();
  for (const LiveActivityItem& item : retained) {
    PulseEvent event = pulse_of(item);
    // A hidden memory drops the whole event, even when the other end of its link is visible.
    if (!activity_event_visible(tab, event.memory)) continue;
    if (event.link && !(activity_event_visible(tab, event.link->first) &&
                        activity_event_visible(tab, event.link->second))) {
      event.link.reset();  // glows, but does not travel
    }
    // Several events can name one memory; its id is kept once, at its first place.
    if (std::find(view.focus_ids.begin(), view.focus_ids.end(), event.memory.memory_id) ==
        view.focus_ids.end())
      view.focus_ids.push_back(event.memory.memory_id);
    view.events.push_back(std::move(event));
  }
  // Counts the events left after filtering, which can be fewer than the log retains.
  centre.activity_live = view.events.size();
}

void drain_brain_activity(MemoryTabState& tab, const std::string& workspace_key, std::uint64_t now_ms) {
  drain_brain_activity(tab, workspace_key, now_ms, brain_activity_registry());
}

std::array<float, 3> pulse_kind_colour(std::uint8_t kind) {
  switch (kind) {
    case 1:
      return {0.55f, 0.82f, 0.95f};
    case 2:
      return {0.95f, 0.82f, 0.45f};
    case 3:
      return {0.55f, 0.88f, 0.62f};
    case 4:
      return {0.92f, 0.90f, 0.78f};
    default:
      break;
  }
  return {1.0f, 1.0f, 1.0f};
}

void build_pulse_visuals(BrainViewState& view, std::uint64_t now_ms, bool still) {
  view.pulse_intensity.clear();
  view.sparks.clear();
  view.trails.clear();
  view.pulses_running = false;
  // The keys point into the ids of the scene's nodes, so the nodes must not change during this
  // call. If an id occurs twice, the first node wins.
  std::unordered_map<std::string_view, std::size_t> at;
  for (std::size_t i = 0; i < view.scene.nodes.size(); ++i) at.emplace(view.scene.nodes[i].id, i);
  // The comparison comes before the subtraction because the sizes are unsigned and would wrap once
  // the nodes exceed the slots.
  const std::size_t spark_room = std::min(
      view.scene.nodes.size() < kSpriteSlots ? kSpriteSlots - view.scene.nodes.size() : 0, kSparkLimit);
  bool drawn = false;
  bool ends_later = false;
  for (const PulseEvent& e : view.events) {
    // At exactly its end an event is still handled, with t = 1, but it no longer keeps the pulses
    // running.
    if (e.end_ms > now_ms) ends_later = true;
    if (e.end_ms < now_ms) continue;
    drawn = true;
    float t = 0;
    if (now_ms >= e.end_ms) {
      t = 1;
    } else if (e.start_ms < now_ms) {
      // The divisor is above zero here, since start < now < end. For a window of 1000 to 3000, now
      // = 1500 gives t = 0.25 and an intensity of 0.75.
      t = std::min(static_cast<float>(static_cast<double>(now_ms - e.start_ms) /
                                      static_cast<double>(e.end_ms - e.start_ms)),
                   1.0f);
    }
    const float intensity = still ? 1.0f : 1.0f - t;
    if (intensity > 0) {
      auto it = std::find_if(view.pulse_intensity.begin(), view.pulse_intensity.end(),
                             [&](const auto& p) { return p.first == e.memory.memory_id; });
      if (it == view.pulse_intensity.end()) {
        view.pulse_intensity.emplace_back(e.memory.memory_id, intensity);
      } else {
        // Overlapping events on one memory show the strongest glow and do not add up.
        it->second = std::max(it->second, intensity);
      }
    }
    if (still || !e.link || e.kind < 1 || e.kind > 4) continue;
    const auto from = at.find(e.link->first.memory_id);
    const auto to = at.find(e.link->second.memory_id);
    // An end may have no node in the current scene; its memory keeps the glow entry but nothing
    // travels.
    if (from == at.end() || to == at.end()) continue;
    const Vec3 a = view.scene.nodes[from->second].position;
    const Vec3 b = view.scene.nodes[to->second].position;
    // Two nodes at one point leave no path to travel along.
    if (a == b) continue;
    const Vec3 c = edge_arc_control_point(a, b).point;
    const std::array<float, 3> rgb = pulse_kind_colour(e.kind);
    if (view.sparks.size() < spark_room) {
      view.sparks.push_back(SparkSprite{
          quadratic_point(a, c, b, std::isfinite(t) ? t : 0.0f), {rgb[0], rgb[1], rgb[2], 0.95f}, 0.075f});
    }
    // The limit is checked before a whole arc is added. At 8 segments per arc, 16 links reach 128
    // and the next is skipped.
    if (view.trails.size() <= kTrailLimit - 1) {
      // The trail fades from 0.94 at full intensity to 0.22 at the end, so it stays faintly
      // visible while its event lasts.
      const float alpha = std::min(intensity * 0.72f + 0.22f, 0.94f);
      std::vector<EdgeSegment> curve;
      Vec3 previous = a;
      for (int step = 1; step <= kTrailSteps; ++step) {
        const Vec3 next = quadratic_point(a, c, b, static_cast<float>(step) / kTrailSteps);
        curve.push_back(EdgeSegment{{rgb[0], rgb[1], rgb[2], alpha}, previous, next});
        previous = next;
      }
      append_edge_segments(view.trails, curve);
    }
  }
  view.pulses_running = !still && drawn && ends_later;
}

std::optional<ActivityLabel> activity_label(const MemoryCentreState& centre) {
  const ActivityTally& c = centre.activity_counters;
  // Dropped, expired, foreign and empty events are summed as drops. Coalesced ones have their own
  // number, and neither they nor drained ones bring up the label by themselves.
  std::uint64_t drops = saturating_add<std::uint64_t>(c.dropped, c.expired);
  drops = saturating_add<std::uint64_t>(drops, c.foreign);
  drops = saturating_add<std::uint64_t>(drops, c.empty);
  if (drops == 0 && centre.activity_live == 0) return std::nullopt;
  return ActivityLabel{
      fmt::format("activity live {} · drained {} · drops {} · coalesced {}", centre.activity_live,
                  centre.activity_drained, drops, c.merged),
      "Live pulses show observed memory lifecycle stages (brief preparation, explicit recall, evidence "
      "linking, or completion credit) with a 2s TTL. They do not indicate model reasoning; drops/coalesces "
      "are observable bus pressure, not decorative animation."};
}

}  // namespace mossvane

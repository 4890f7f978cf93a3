/*
 * Turns one frame of pointer, wheel and keyboard input into changes of the board's camera,
 * selection, card positions and collapsed campaigns, and derives what is needed to paint them.
 * blueprint_frame_step edits local copies of camera and selection through zoom, drag, clicks,
 * menu, fit and focus, in that order, and stores both at the end. The functions after it keep the
 * visible list, positions, links and status memory in board.blueprint_cache, guarded by keys built
 * on blueprint_missions_key. Position pointers aim into board.card_positions, so a layout rebuild
 * calls for a new lookup before they are read.
 */
#include "board/board_canvas.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "board/board_geometry.hpp"
#include "board/board_model.hpp"
#include "brain/missions.hpp"

namespace mossvane {

namespace {


// The settings the visible list reads besides the missions.
std::uint64_t visible_settings_key(const BoardState& board, std::uint64_t missions_key) {
  // Each list's length is hashed after its entries, so the key also covers where one list ends.
  // The search text is left out because cached_blueprint_visible bypasses this key while a search
  // is typed.
  FieldHash k;
  k.value(missions_key);
  k.value(board.column_filters);
  k.value(board.show_archived);
  for (const auto& [id, on] : board.collapsed_campaigns) {
    k.text(id);
    k.value(on);
  }
  k.value(board.collapsed_campaigns.size());
  for (const Campaign& c : board.campaigns) {
    k.text(c.id);
    k.value(c.status);
  }
  k.value(board.campaigns.size());
  return k.h;
}

float clamp_zoom(float z, float hi) { return std::min(std::max(z, kBlueprintMinZoom), hi); }

BoardPoint canvas_centre(const BoardRect& canvas) {
  return {(canvas.x0 + canvas.x1) * 0.5f, (canvas.y0 + canvas.y1) * 0.5f};
}

void unite(BoardRect& into, const BoardRect& r) {
  into.x0 = std::min(into.x0, r.x0);
  into.y0 = std::min(into.y0, r.y0);
  into.x1 = std::max(into.x1, r.x1);
  into.y1 = std::max(into.y1, r.y1);
}

// Each visible mission's stored position, null without one; they stay
// valid until the layout is rebuilt (a drag only changes a value). True
// when the layout has exactly the visible cards.
bool look_up_positions(const BoardState& board, const std::vector<std::size_t>& visible,
                       std::vector<const BoardPoint*>& out) {
  // Refilling with nulls keeps a card without a position from showing a pointer of an earlier
  // call.
  out.assign(visible.size(), nullptr);
  bool every = true;
  for (std::size_t k = 0; k < visible.size(); ++k) {
    const auto pos = board.card_positions.find(board.missions[visible[k]].id);
    if (pos == board.card_positions.end()) {
      every = false;
    } else {
      out[k] = &pos->second;
    }
  }
  // The size check catches surplus positions: two visible missions that both have one, in a map of
  // three, still give false and make blueprint_frame_step rebuild the layout.
  return every && board.card_positions.size() == visible.size();
}

bool find_positions(BoardState& board, const std::vector<std::size_t>& visible,
                    std::vector<const BoardPoint*>& out, std::optional<std::uint64_t> missions_key) {
  return blueprint_card_positions(board, visible, out, missions_key);
}

// Searches the visible list only, so a mission that exists but has left the canvas gives null.
const Quest* visible_mission(const BoardState& board, const std::vector<std::size_t>& visible,
                             const std::string& id) {
  for (std::size_t i : visible) {
    if (board.missions[i].id == id) return &board.missions[i];
  }
  return nullptr;
}

// The union of the visible cards and the group boxes; collapsed nodes only
// count when no card does. Infinite when nothing contributed.
BoardRect fit_bounds(const BoardState& board, const std::vector<const BoardPoint*>& positions) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Starts inside out, so that min and max turn the first united rectangle into the bounds. If
  // none follows, finite_rect rejects the result.
  BoardRect bounds{kInf, kInf, -kInf, -kInf};
  bool any_card = false;
  for (const BoardPoint* at : positions) {
    if (!at) continue;
    unite(bounds, blueprint_card_rect(*at));
    any_card = true;
  }
  for (const CampaignGroup& g : board.blueprint_groups) {
    // The card loop has to be finished before this test, which asks whether any card contributed.
    if (any_card && g.is_collapsed) continue;
    unite(bounds, g.frame);
  }
  return bounds;
}

bool finite_rect(const BoardRect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1) &&
         r.x1 >= r.x0 && r.y1 >= r.y0;
}

}  // namespace

BlueprintEmpty blueprint_empty_state(const BoardState& board, const std::vector<std::size_t>& visible) {
  // An empty board has an empty visible list too, so this test must come first or NoMatch would be
  // reported.
  if (board.missions.empty()) return BlueprintEmpty::NoMissions;
  if (visible.empty()) return BlueprintEmpty::NoMatch;
  return BlueprintEmpty::None;
}

BlueprintPlaceholder blueprint_placeholder(BlueprintEmpty empty) {
  switch (empty) {
    case BlueprintEmpty::NoMissions:
      return {0xE0F2, "No missions yet", "Broadcast one from the sidebar."};
    case BlueprintEmpty::NoMatch:
      return {0xE30C, "No missions match", "Clear search or enable more status filters."};
    case BlueprintEmpty::None:
      break;
  }
  return {};
}

BoardPoint blueprint_to_screen_point(const BoardRect& canvas, BoardPoint p, BoardPoint pan, float zoom) {
  const BoardPoint c = canvas_centre(canvas);
  // The pan is in screen units and isn't scaled. With centre (500, 300), pan (10, 0) and zoom 2,
  // point (50, 20) lands on (610, 340).
  return {c.x + pan.x + p.x * zoom, c.y + pan.y + p.y * zoom};
}

BoardPoint screen_to_blueprint_point(const BoardRect& canvas, BoardPoint s, BoardPoint pan, float zoom) {
  const BoardPoint c = canvas_centre(canvas);
  // Inverts blueprint_to_screen_point, so zoom must not be zero; clamp_zoom keeps the cameras
  // computed here at 0.2 or more.
  return {(s.x - c.x - pan.x) / zoom, (s.y - c.y - pan.y) / zoom};
}

BoardRect blueprint_card_rect(BoardPoint centre) {
  return {centre.x - kBoardCardHalfWidth, centre.y - kBoardCardHalfHeight, centre.x + kBoardCardHalfWidth,
          centre.y + kBoardCardHalfHeight};
}

std::optional<std::string> hit_test_blueprint_card(const std::vector<std::size_t>& visible,
                                                   const std::vector<Quest>& missions,
                                                   const std::map<std::string, BoardPoint>& card_positions,
                                                   const BoardRect& canvas, BoardPoint pan, float zoom,
                                                   BoardPoint point) {
  for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
    const Quest& q = missions[*it];
    const auto pos = card_positions.find(q.id);
    if (pos == card_positions.end()) continue;
    // The rectangle goes to the screen rather than the point to the blueprint, so pan and zoom
    // must be the ones the point was aimed with.
    const BoardRect r = blueprint_to_screen(canvas, blueprint_card_rect(pos->second), pan, zoom);
    if (point.x >= r.x0 && point.x <= r.x1 && point.y >= r.y0 && point.y <= r.y1) return q.id;
  }
  return std::nullopt;
}

bool blueprint_key_click(const std::vector<FrameInputEvent>& events) {
  return std::any_of(events.begin(), events.end(), [](const FrameInputEvent& e) {
    return e.kind == FrameInputEvent::Kind::KeyDown && !e.repeat && e.mods.none() &&
           (e.key == InputKey::Space || e.key == InputKey::Enter);
  });
}

BlueprintCamera fit_blueprint_camera(const BoardRect& bounds, const BoardRect& canvas) {
  // The tighter side decides: bounds of 2000 × 600 in a 1000 × 600 canvas give min(0.39, 0.78) =
  // 0.39. Counting a side shorter than 1 as 1 avoids dividing by zero.
  const float zoom = clamp_zoom(std::min(canvas.width() * 0.78f / std::max(bounds.width(), 1.0f),
                                         canvas.height() * 0.78f / std::max(bounds.height(), 1.0f)),
                                kBlueprintFitMaxZoom);
  const BoardPoint centre{(bounds.x0 + bounds.x1) * 0.5f, (bounds.y0 + bounds.y1) * 0.5f};
  // A point p is drawn at canvas centre + pan + p × zoom, so this pan cancels the bounds' centre
  // and puts it on the canvas centre.
  return {BoardPoint{-zoom * centre.x, -zoom * centre.y}, zoom};
}

BlueprintCamera zoom_blueprint_about(const BlueprintCamera& camera, const BoardRect& canvas,
                                     BoardPoint anchor, float factor) {
  // Clamping before the pan is worked out keeps the anchor in place even when a limit cuts the
  // factor short.
  const float zoom = clamp_zoom(camera.zoom * factor, kBlueprintMaxZoom);
  const BoardPoint c = canvas_centre(canvas);
  const BoardPoint a{anchor.x - c.x, anchor.y - c.y};
  // (a - pan) / old zoom is the blueprint point under the anchor, and the new pan returns it to a.
  // With a = (200, -100), pan 0 and zoom going from 1 to 1.15, the pan becomes (-30, 15).
  return {BoardPoint{a.x - (a.x - camera.pan.x) / camera.zoom * zoom,
                     a.y - (a.y - camera.pan.y) / camera.zoom * zoom},
          zoom};
}

BlueprintFrame blueprint_frame_step(BoardState& board, const std::vector<std::size_t>& shown,
                                    const BlueprintInput& input, const BlueprintMenu& menu,
                                    std::optional<std::uint64_t> missions_key) {
  BlueprintFrame frame;
  frame.visible = shown;
  std::vector<std::size_t>& visible = frame.visible;
  // Camera and selection are local copies until the end, so the early return of a frame that can't
  // be fitted leaves the board's own values alone.
  BlueprintCamera cam{board.view_pan, board.view_zoom};
  std::optional<std::string> selection = board.selected_mission;
  const BoardRect& canvas = input.canvas;

  // A missing or surplus position means the layout doesn't match the visible list. The rebuild
  // ends the life of the pointers just collected, hence the second lookup.
  if (!find_positions(board, visible, frame.positions, missions_key)) {
    rebuild_board_layout(board);
    board.fit_requested = true;
    find_positions(board, visible, frame.positions, missions_key);
  }

  if (input.hovered) {
    // Pinch and wheel multiply: 100 points of scroll give 1.15, and together with a pinch of 0.5
    // the factor is 0.575. An idle frame gives 1, stays under the threshold and so doesn't cancel
    // a requested fit.
    const float factor = input.zoom_delta * (1.0f + 0.0015f * input.scroll_y);
    if (std::abs(factor - 1.0f) > 0.0001f && input.hover) {
      cam = zoom_blueprint_about(cam, canvas, *input.hover, factor);
      // A fit still requested would overwrite this zoom further down.
      board.fit_requested = false;
    }
  }

  // The group frames must be current before the clicks, because lane_toggle_at tests against
  // board.blueprint_groups.
  compute_blueprint_geometry(board, visible);
  bool reshaped = false;

  // A drag pans or moves one card, decided when it starts.
  if (input.drag_started && input.pointer) {
    // The pointer may have moved since the button went down, so the origin decides which card is
    // grabbed.
    const BoardPoint at = input.drag_origin.value_or(*input.pointer);
    board.dragged_card =
        hit_test_blueprint_card(visible, board.missions, board.card_positions, canvas, cam.pan, cam.zoom, at);
    board.panning = !board.dragged_card;
    if (board.dragged_card) selection = board.dragged_card;
    board.fit_requested = false;
  }
  if (board.panning) {
    cam.pan.x += input.drag_delta.x;
    cam.pan.y += input.drag_delta.y;
  } else if (board.dragged_card && input.pointer) {
    // The centre jumps to the pointer; the grab offset isn't kept. Overwriting a map value leaves
    // its address alone, so the pointers in frame.positions show the new centre.
    board.card_positions[*board.dragged_card] =
        screen_to_blueprint_point(canvas, *input.pointer, cam.pan, cam.zoom);
    board.layout_stale = true;
    reshaped = true;
  }
  // Cleared after the movement above, so the frame that ends a drag still applies its last step.
  if (input.drag_stopped) {
    board.dragged_card.reset();
    board.panning = false;
  }

  if (input.clicked || input.double_clicked || input.key_clicked) {
    const bool by_pointer = input.clicked || input.double_clicked;
    // A keyboard click starts without a position and falls back to the hover below. If that is
    // missing too, nothing is hit and the selection stays.
    std::optional<BoardPoint> at = by_pointer ? input.pointer : std::nullopt;
    if (!at && input.hovered) at = input.hover;
    std::optional<std::string> toggle;
    if (by_pointer && input.pointer)
      toggle = lane_toggle_at(canvas, board.blueprint_groups, *input.pointer, cam.pan, cam.zoom);
    if (toggle) {
      board.collapsed_campaigns[*toggle] = !is_campaign_collapsed(board, *toggle);
      rebuild_board_layout(board);
      // The cards of an expanded campaign join the canvas in this frame, so
      // its box is drawn around them now rather than after the next change.
      visible = blueprint_visible_missions(board);
      // The list and the layout have both changed, so the old pointers must be replaced before the
      // fit reads them.
      find_positions(board, visible, frame.positions, missions_key);
      board.fit_requested = true;
      reshaped = true;
    } else if (at) {
      // A miss returns no id, which clears the selection.
      selection = hit_test_blueprint_card(visible, board.missions, board.card_positions, canvas, cam.pan,
                                          cam.zoom, *at);
      if (input.double_clicked && selection) board.detail_open = true;
    }
  }

  if (input.secondary_clicked && input.pointer) {
    // A right click on empty canvas stores no card, which ends the menu but keeps the selection.
    board.context_card = hit_test_blueprint_card(visible, board.missions, board.card_positions, canvas,
                                                 cam.pan, cam.zoom, *input.pointer);
    if (board.context_card) selection = board.context_card;
  }

  // Runs in each frame while context_card is set, not just in the one with the right click.
  if (board.context_card && menu) {
    if (const Quest* q = visible_mission(board, visible, *board.context_card)) {
      const BlueprintMenuChoice choice = menu(*q);
      if (choice.action) frame.action = choice.action;
      if (choice.open_details) {
        selection = q->id;
        board.detail_open = true;
      }
    }
  }

  // The fit and the campaign focus read the group frames, so a moved card or a toggled campaign
  // needs them recomputed first.
  if (reshaped) compute_blueprint_geometry(board, visible);

  // Fitting doesn't clear the request, so the view is fitted again frame after frame until a zoom,
  // a drag or a successful focus turns it off.
  if (board.fit_requested) {
    const BoardRect bounds = fit_bounds(board, frame.positions);
    if (!finite_rect(bounds)) {
      frame.paint = false;
      frame.camera = cam;
      frame.selection = selection;
      return frame;
    }
    cam = fit_blueprint_camera(bounds, canvas);
  }

  // Comes after the fit so that a focus overrides it. Resetting the request before acting on it
  // makes it one-shot whatever the outcome.
  if (board.pending_campaign_focus) {
    const std::string id = std::move(*board.pending_campaign_focus);
    board.pending_campaign_focus.reset();
    const auto group = std::find_if(board.blueprint_groups.begin(), board.blueprint_groups.end(),
                                    [&](const CampaignGroup& g) { return g.campaign_id == id; });
    if (group != board.blueprint_groups.end()) {
      cam = fit_blueprint_camera(group->frame, canvas);
      board.fit_requested = false;
    } else {
      const auto first = std::find_if(visible.begin(), visible.end(),
                                      [&](std::size_t i) { return board.missions[i].campaign_id == id; });
      if (first != visible.end()) {
        // Passed to the block below, which must come second to serve it in this same frame.
        board.pending_mission_focus = board.missions[*first].id;
      } else {
        board.notice =
            "This campaign's missions are hidden \xE2\x80\x94 enable the Done/Aborted filters to see them.";
      }
    }
  }
  if (board.pending_mission_focus) {
    const std::string id = std::move(*board.pending_mission_focus);
    board.pending_mission_focus.reset();
    const auto pos = board.card_positions.find(id);
    if (pos != board.card_positions.end()) {
      // Centres the card at the current zoom: a card at (650, 0) with zoom 1 gives pan (-650, 0).
      cam.pan = BoardPoint{-pos->second.x * cam.zoom, -pos->second.y * cam.zoom};
      board.fit_requested = false;
    } else {
      // The fit step has already passed, so this takes effect in the next frame.
      board.fit_requested = true;
    }
  }

  board.view_pan = cam.pan;
  board.view_zoom = cam.zoom;
  board.selected_mission = selection;
  frame.camera = cam;
  frame.selection = std::move(selection);
  return frame;
}

static void track_all_statuses(BoardState& board, double now);

std::uint64_t blueprint_missions_key(const BoardState& board) {
  const auto now = std::chrono::system_clock::now();
  FieldHash k;
  // The vector's address is part of the key, so a copied board hashes differently from its
  // original even with equal missions.
  k.value(board.missions.data());
  k.value(board.missions.size());
  for (const Quest& q : board.missions) {
    k.text(q.id);
    k.value(q.status);
    // The column is taken as of now, so the key can change with time alone.
    k.value(mission_board_column(q, now));
    k.value(q.archived);
    k.maybe(q.campaign_id);
    k.maybe(q.parent_mission);
    k.value(q.depends_on.size());
    for (const std::string& d : q.depends_on) k.text(d);
  }
  return k.h;
}

const std::vector<std::size_t>& cached_blueprint_visible(BoardState& board, std::uint64_t missions_key) {
  BlueprintCache& cache = board.blueprint_cache;
  if (!board_search_query(board).empty()) {
    cache.visible = blueprint_visible_missions(board);
    // visible_key doesn't describe a searched list; left valid, that list could be returned once
    // the search is cleared.
    cache.visible_valid = false;
    return cache.visible;
  }
  const std::uint64_t key = visible_settings_key(board, missions_key);
  if (!cache.visible_valid || cache.visible_key != key) {
    cache.visible = blueprint_visible_missions(board);
    cache.visible_key = key;
    cache.visible_valid = true;
  }
  return cache.visible;
}

bool blueprint_card_positions(BoardState& board, const std::vector<std::size_t>& visible,
                              std::vector<const BoardPoint*>& out,
                              std::optional<std::uint64_t> missions_key) {
  BlueprintCache& cache = board.blueprint_cache;
  if (!missions_key) {
    cache.positions_valid = false;
    return look_up_positions(board, visible, out);
  }
  // The map's address tells a copied board from its original, since the copy carries a cache whose
  // pointers aim into the other board's map.
  if (!cache.positions_valid || cache.positions_key != *missions_key ||
      cache.positions_map != &board.card_positions ||
      cache.positions_map_size != board.card_positions.size() ||
      cache.positions_layout != board.layout_version || cache.positions_visible != visible) {
    cache.every_positioned = look_up_positions(board, visible, cache.positions);
    cache.positions_key = *missions_key;
    cache.positions_map = &board.card_positions;
    cache.positions_map_size = board.card_positions.size();
    cache.positions_layout = board.layout_version;
    cache.positions_visible = visible;
    cache.positions_valid = true;
    // Links hold indexes into the visible list and pointers into the positions, so they can't
    // outlast either.
    cache.links_valid = false;
  }
  out = cache.positions;
  return cache.every_positioned;
}

const BlueprintCache& blueprint_card_links(BoardState& board, const std::vector<std::size_t>& visible,
                                           const std::vector<const BoardPoint*>& positions,
                                           std::uint64_t missions_key) {
  BlueprintCache& cache = board.blueprint_cache;
  // The links are built from cache.positions, so the cache is first brought in line with the
  // caller's list. Only that effect is wanted, not the returned copy.
  if (!cache.positions_valid || cache.positions_visible != visible || cache.positions != positions) {
    std::vector<const BoardPoint*> ignored;
    blueprint_card_positions(board, visible, ignored, missions_key);
  }
  FieldHash k;
  k.value(missions_key);
  k.value(board.layout_version);
  // Hashing the live ids rebuilds the links when a mission goes live although no mission record
  // changed.
  k.value(board.live_mission_ids.size());
  for (const std::string& id : board.live_mission_ids) k.text(id);
  if (cache.links_valid && cache.links_key == k.h) return cache;

  cache.links.clear();
  cache.live.assign(visible.size(), 0);
  cache.any_live = false;
  // Cards found by id: the first visible card with a position wins.
  std::unordered_map<std::string_view, std::size_t> by_id;
  by_id.reserve(visible.size());
  for (std::size_t c = 0; c < visible.size(); ++c) {
    if (cache.positions[c]) by_id.emplace(board.missions[visible[c]].id, c);
  }
  const std::set<std::string> live = live_open_mission_ids(board);
  // The other end is either a visible card, given by index, or a stored position outside the
  // visible list, given by pointer with the index left at -1. With neither, the link is dropped.
  // One live end is enough to mark it live.
  const auto other_end = [&](std::uint32_t card, const std::string& id, bool parent) {
    BlueprintLink link{card, -1, nullptr, parent, false};
    link.live_end = !live.empty() && (live.contains(id) || live.contains(board.missions[visible[card]].id));
    if (const auto at = by_id.find(id); at != by_id.end()) {
      link.other = static_cast<std::int64_t>(at->second);
    } else if (const auto pos = board.card_positions.find(id); pos != board.card_positions.end()) {
      link.other_at = &pos->second;
    } else {
      return;
    }
    cache.links.push_back(link);
  };
  for (std::size_t c = 0; c < visible.size(); ++c) {
    if (!cache.positions[c]) continue;
    const Quest& m = board.missions[visible[c]];
    const auto card = static_cast<std::uint32_t>(c);
    if (m.parent_mission) other_end(card, *m.parent_mission, true);
    for (const std::string& d : m.depends_on) other_end(card, d, false);
    if (!live.empty() && live.contains(m.id)) {
      cache.live[c] = 1;
      cache.any_live = true;
    }
  }
  cache.links_key = k.h;
  cache.links_valid = true;
  return cache;
}

void track_blueprint_status(BoardState& board, double now, std::optional<std::uint64_t> missions_key) {
  BlueprintCache& cache = board.blueprint_cache;
  std::optional<std::uint64_t> key;
  if (missions_key) {
    FieldHash k;
    k.value(*missions_key);
    k.value(board.last_seen_status.size());
    key = k.h;
  }
  if (!key || !cache.status_valid || cache.status_key != *key) {
    track_all_statuses(board, now);
    cache.status_valid = false;
    if (key) {
      FieldHash k;
      k.value(*missions_key);
      // Counted again because first sightings enlarge the map: three new missions take it from 0
      // to 3, and a key made with 0 would not match in the next frame.
      k.value(board.last_seen_status.size());
      cache.status_key = k.h;
      cache.status_valid = true;
    }
  }
  // Sits outside the key check, so stamps run out in frames without any status change as well.
  if (!board.status_changed_at.empty())
    std::erase_if(board.status_changed_at,
                  [&](const auto& entry) { return now - entry.second >= kStatusFlashSeconds; });
}

static void track_all_statuses(BoardState& board, double now) {
  for (const Quest& q : board.missions) {
    // try_emplace leaves an existing entry alone, so seen->second is still the previous status
    // here.
    const auto [seen, fresh] = board.last_seen_status.try_emplace(q.id, q.status);
    if (!fresh && seen->second != q.status) {
      board.status_changed_at[q.id] = now;
      // Without this the same change would be stamped again on every scan and its flash would not
      // run out.
      seen->second = q.status;
    }
  }
}

std::optional<float> blueprint_flash_fade(const BoardState& board, const std::string& mission_id,
                                          double now) {
  const auto at = board.status_changed_at.find(mission_id);
  if (at == board.status_changed_at.end()) return std::nullopt;
  // 0.8 s after the stamp this gives 1 - 0.8 / 1.6 = 0.5. The clamp covers a stamp past its time
  // that hasn't been erased yet, and a clock reading earlier than the stamp.
  const double f = 1.0 - (now - at->second) / kStatusFlashSeconds;
  return static_cast<float>(std::clamp(f, 0.0, 1.0));
}

}  // namespace mossvane

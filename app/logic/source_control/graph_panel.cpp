/*
 * Starts the commit graph's jobs and decides what its panel shows. Each request first marks its
 * entry in the state's caches and then spawns a job with copies of its inputs, so that asking
 * again does no extra work and the job never touches the state. Avatars also pass through a queue:
 * every finished download frees a slot and starts the next. The remaining functions compute sizes,
 * rows and hover memory from the values they are given, and the click handlers tie both halves
 * together.
 */
#include "source_control/graph_panel.hpp"

#include <algorithm>
#include <utility>

#include "base/desktop_open.hpp"
#include "base/perf.hpp"
#include "git/co_authors.hpp"

namespace mossvane {

namespace {

// The services a seam's job needs, copied so the seam holds no services of
// its own.
ScmServices graph_job_services(const PanelJobs<SourceControlState>& jobs, const std::string& web_host,
                               const AvatarFetchOptions& avatars) {
  ScmServices inner;
  inner.jobs = jobs;
  inner.web_host = web_host;
  inner.avatars = avatars;
  return inner;
}

}  // namespace

// ---- jobs ----------------------------------------------------------------------

void lend_commit_graph(ScmServices& services) {
  // The seams are stored in `services` itself, so they capture copies of these three values and
  // not a reference to their owner. The values must therefore be set before this call; later
  // changes to them are not seen by the seams.
  const PanelJobs<SourceControlState> jobs = services.jobs;
  const std::string web_host = services.web_host;
  const AvatarFetchOptions avatars = services.avatars;
  services.start_commit_log = [=](SourceControlState& state) {
    ScmServices inner = graph_job_services(jobs, web_host, avatars);
    return start_commit_log_job(state, inner);
  };
  services.start_remote_url = [=](SourceControlState& state) {
    ScmServices inner = graph_job_services(jobs, web_host, avatars);
    start_remote_url_job(state, inner);
  };
  services.request_avatars = [=](SourceControlState& state, const std::vector<CommitRecord>& commits) {
    ScmServices inner = graph_job_services(jobs, web_host, avatars);
    request_commit_avatars(state, inner, commits);
  };
}

bool start_commit_log_job(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root) return false;
  // The root is copied into the job, which runs on another thread and must not read `state`.
  return spawn_scm(state, services,
                   [root = *state.workspace_root](const ScmSend& send) { commit_log_job(root, send); });
}

void start_remote_url_job(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root) return;
  (void)spawn_scm(state, services,
                  [root = *state.workspace_root, host = services.web_host](const ScmSend& send) {
                    remote_url_job(root, host, send);
                  });
}

void request_commit_stat(SourceControlState& state, ScmServices& services, const std::string& hash) {
  if (!state.workspace_root || state.shortstat_cache.contains(hash)) return;
  // The empty entry marks the request as pending, so repeated calls for the same commit stop at
  // the check above. If the job does not start, the entry is erased again and a later call can
  // retry.
  state.shortstat_cache.emplace(hash, std::nullopt);
  if (!spawn_scm(state, services, [root = *state.workspace_root, hash](const ScmSend& send) {
        commit_stat_job(root, hash, send);
      })) {
    state.shortstat_cache.erase(hash);
  }
}

void start_commit_files(SourceControlState& state, ScmServices& services, const std::string& hash) {
  if (!state.workspace_root) return;
  // Replaces whatever was cached for this commit. If the job does not start, the entry becomes an
  // error text, which the list shows in place of the files, so the row does not stay on loading.
  state.commit_files_cache[hash] = CommitFilesLoading{};
  if (!spawn_scm(state, services, [root = *state.workspace_root, hash](const ScmSend& send) {
        commit_files_job(root, hash, send);
      })) {
    state.commit_files_cache[hash] = std::string("the job runner has shut down.");
  }
}

void request_commit_avatars(SourceControlState& state, ScmServices& services,
                            const std::vector<CommitRecord>& commits) {
  const auto want = [&](const std::string& email) {
    if (email.empty() || state.avatar_cache.contains(email)) return;
    // The cache entry is made when the address is queued, not when its picture arrives. An author
    // of fifty commits is therefore queued once, and an address that turned out `Missing` is not
    // asked for again.
    state.avatar_cache.emplace(email, AvatarState{});
    state.avatar_queue.push_back(email);
  };
  for (const CommitRecord& commit : commits) {
    want(commit.author_email);
    for (const CoAuthor& co : parse_co_author_trailers(commit.body)) want(co.email);
  }
  pump_avatar_queue(state, services);
}

void pump_avatar_queue(SourceControlState& state, ScmServices& services) {
  // With six addresses queued and nothing running, four downloads start and two wait for
  // `apply_avatar_loaded` to call this again. Each pass removes one address, so the loop ends even
  // if no job can be started.
  while (state.avatars_in_flight < kAvatarDownloadsAtOnce && !state.avatar_queue.empty()) {
    std::string email = std::move(state.avatar_queue.front());
    state.avatar_queue.pop_front();
    ++state.avatars_in_flight;
    if (!spawn_scm(state, services, [email, options = services.avatars](const ScmSend& send) {
          avatar_fetch_job(email, options, send);
        })) {
      // No job means no `AvatarLoaded` will come, so the slot is given back here. Without this the
      // count would stay too high and the queue would finally stall.
      --state.avatars_in_flight;
      state.avatar_cache[email].kind = AvatarState::Kind::Missing;
    }
  }
}

void apply_avatar_loaded(SourceControlState& state, ScmServices& services, scm::AvatarLoaded message) {
  // The slot is freed before the queue is pumped at the end; in the other order a full set of
  // downloads would never let the next one start.
  if (state.avatars_in_flight > 0) --state.avatars_in_flight;
  AvatarState& entry = state.avatar_cache[message.email];
  if (message.image) {
    entry.kind = AvatarState::Kind::Ready;
    entry.texture_name = avatar_texture_name(message.email);
    entry.image = std::move(message.image);
  } else {
    entry.kind = AvatarState::Kind::Missing;
    entry.image.reset();
  }
  pump_avatar_queue(state, services);
}

// ---- the panel's rules ---------------------------------------------------------

GraphPanelHeights graph_panel_heights(float available) {
  // For 400 points the largest is 328 and the preferred 200. For 100 points both fall back to the
  // minimum of 90. The largest is never below the smallest, which `std::clamp` in
  // `graph_panel_height` requires.
  GraphPanelHeights h;
  h.largest = std::max(available - 72.0f, kGraphPanelMinHeight);
  h.preferred = std::min(h.largest, std::max(available / 2.0f, kGraphPanelMinHeight));
  return h;
}

float graph_panel_height(std::optional<float> dragged, float available) {
  const GraphPanelHeights h = graph_panel_heights(available);
  // The dragged height is limited but not changed: 300 shows as 128 when 200 points are available,
  // and as 300 again at 400.
  return std::clamp(dragged.value_or(h.preferred), h.smallest, h.largest);
}

float graph_lane_column_width(std::uint32_t lane_count) {
  // The lower bound of 1 keeps the unsigned `lanes - 1` from wrapping when there are no lanes. One
  // lane gives 15 points, three give 37, four or more give 48.
  const std::uint32_t lanes = std::clamp<std::uint32_t>(lane_count, 1, 4);
  return 11.0f * static_cast<float>(lanes - 1) + 15.0f;
}

std::vector<GraphListItem> build_graph_list(const SourceControlState& state) {
  std::vector<GraphListItem> items;
  if (!state.graph_rows) return items;
  const std::vector<GraphRow>& rows = *state.graph_rows;
  items.reserve(rows.size() + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    GraphListItem commit;
    commit.row = i;
    items.push_back(std::move(commit));
    if (!state.expanded_commit || rows[i].commit.hash != *state.expanded_commit) continue;
    // The returned reference is good only until the next `add`, which may move the vector's
    // storage, so each caller fills in its field at once.
    const auto add = [&](GraphListItem::Kind kind) -> GraphListItem& {
      GraphListItem item;
      item.kind = kind;
      item.row = i;
      items.push_back(std::move(item));
      return items.back();
    };
    auto it = state.commit_files_cache.find(rows[i].commit.hash);
    // A commit without a cache entry shows as loading too, so an expanded row always has at least
    // one line beneath it.
    if (it == state.commit_files_cache.end() || std::holds_alternative<CommitFilesLoading>(it->second)) {
      add(GraphListItem::Kind::FilesLoading);
    } else if (const auto* error = std::get_if<std::string>(&it->second)) {
      add(GraphListItem::Kind::FilesError).error = error;
    } else {
      const auto& files = std::get<std::vector<CommitFileChange>>(it->second);
      if (files.empty()) add(GraphListItem::Kind::NoFiles);
      // With 100 files the first 80 are listed and `more` is 20; with exactly 80 there is no extra
      // row. The pointers lead into the cached vector.
      for (std::size_t f = 0; f < files.size() && f < kGraphFileLimit; ++f)
        add(GraphListItem::Kind::CommitFile).file = &files[f];
      if (files.size() > kGraphFileLimit)
        add(GraphListItem::Kind::MoreFiles).more = files.size() - kGraphFileLimit;
    }
  }
  return items;
}

std::optional<GraphHover> graph_hover_to_show(const GraphHover& remembered,
                                              const std::optional<GraphHover>& hovered_now,
                                              std::size_t row_count) {
  GraphHover shown = remembered;
  if (hovered_now && hovered_now->index) {
    shown = *hovered_now;
    shown.linger = kHoverLingerFrames;
  }
  // The remembered row may come from a longer history than the one now loaded, so its index is
  // checked against the current count before it is used.
  if (!shown.index || *shown.index >= row_count) return std::nullopt;
  return shown;
}

GraphHover graph_hover_after_card(const GraphHover& shown, bool row_hovered_now, bool card_hovered) {
  GraphHover next = shown;
  // Once neither is hovered, 10 counts down to 9, 8 and so on, and the tenth such frame reaches 0
  // and forgets the row. This gives the pointer time to travel from the row to the card.
  next.linger = (row_hovered_now || card_hovered) ? kHoverLingerFrames : shown.linger - 1;
  if (next.linger <= 0) return GraphHover{};
  perf_count("scm_hover", 1);
  return next;
}

void click_graph_commit(SourceControlState& state, ScmServices& services, const std::string& hash) {
  if (state.expanded_commit == hash) {
    state.expanded_commit.reset();
    return;
  }
  state.expanded_commit = hash;
  if (!state.workspace_root) return;
  // Files already cached, or still loading, are not requested again when a commit is reopened.
  if (!state.commit_files_cache.contains(hash)) start_commit_files(state, services, hash);
  request_commit_stat(state, services, hash);
}

void click_graph_file(SourceControlState& state, ScmServices& services, const std::string& hash,
                      const std::string& path) {
  // Setting the open request also cancels a pending close, so the click wins if both fall in the
  // same frame.
  state.review_open_request = true;
  state.review_close_request = false;
  std::optional<std::string> base;
  if (state.graph_rows && !hash.empty()) {
    for (const GraphRow& row : *state.graph_rows) {
      // An abbreviated hash matches by prefix, and the first matching row decides. The check for
      // an empty hash above matters here, as an empty prefix would match every commit.
      if (row.commit.hash == hash || row.commit.hash.starts_with(hash)) {
        if (!row.commit.parents.empty()) base = row.commit.parents.front();
        break;
      }
    }
  }
  // The focus is set before the diff is requested, because the seam is handed only the state and
  // has to find the target there. `base` stays empty for a root commit or a hash not in the loaded
  // rows.
  state.focus = ChangeReviewFocus{path, false, hash, base};
  if (services.request_file_diff) services.request_file_diff(state, true);
}

void start_open_commit_link(SourceControlState& state, ScmServices& services, const std::string& url) {
  (void)spawn_scm(state, services, [url](const ScmSend& send) {
    // Only a refusal sends a message; a page that opens leaves the panel as it was.
    Status opened = open_with_desktop_now(url);
    if (!opened) send(scm::JobError{"Couldn't open " + url + ": " + opened.error().text()});
  });
}

std::optional<std::string> commit_web_link(const SourceControlState& state, const std::string& hash) {
  if (!state.remote_web_url) return std::nullopt;
  return *state.remote_web_url + "/commit/" + hash;
}

}  // namespace mossvane

/*
 * Keeps the tab's copy of an artifact library in step with its file, and runs creation and index
 * rebuilds as jobs. Each job works on captured copies and hands back a closure that changes the
 * state later, after checking that the state still waits for that root. A finished creation
 * forgets the copy's stamp, so the next ensure_artifacts_loaded starts a reload.
 */
#include "hub/artifacts_tab.hpp"

#include <algorithm>
#include <map>

#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "brain/artifacts.hpp"
#include "brain/index.hpp"
#include "memory/artifact_create.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

struct LoadedLibrary {
  std::vector<Artifact> artifacts;
  std::map<std::string, ArtifactStats> stats;
};

LoadedLibrary read_library(const fs::path& root) {
  LoadedLibrary out;
  out.artifacts = load_artifacts(root);
  for (const Artifact& a : out.artifacts) {
    Result<std::string> body = read_artifact_body(root, a.slug);
    // An unreadable body still gets an entry, so each loaded slug can be found in the statistics.
    out.stats[a.slug] = artifact_stats_of(
        a.title, body ? std::optional<std::string>(std::move(body.value())) : std::optional<std::string>());
  }
  return out;
}

void start_reload(ArtifactsTabState& state, const ArtifactsTabJobs& jobs, const fs::path& root,
                  const std::optional<FileStamp>& stamp) {
  // These marks are set before the job starts because its answer is recognised by them.
  state.loading = true;
  state.loading_root = root;
  state.loading_mtime = stamp;
  const bool started = jobs.start([root, stamp, jobs] {
    LoadedLibrary lib = read_library(root);
    jobs.hand_back([root, stamp, lib = std::move(lib)](ArtifactsTabState& s) mutable {
      // A reload for another root or time started since: this answer is stale.
      if (!s.loading || s.loading_root != root || s.loading_mtime != stamp) return;
      s.loading = false;
      s.artifacts = std::move(lib.artifacts);
      s.stats = std::move(lib.stats);
      // The stamp was taken before the files were read. A library file changed during the read
      // therefore no longer matches, and the next check reloads it.
      s.stamp_root = root;
      s.stamp_mtime = stamp;
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  // No answer will come, so the mark is cleared to let a later call try again.
  if (!started) state.loading = false;
}

}  // namespace

ArtifactStats artifact_stats_of(std::string_view title, const std::optional<std::string>& body) {
  ArtifactStats s;
  if (!body) return s;
  s.body_lower = memory_text::to_lower_unicode(*body);
  s.chunks = artifact_chunk_stats(title, *body);
  return s;
}

bool ensure_artifacts_loaded(ArtifactsTabState& state, const ArtifactsTabJobs& jobs, const fs::path& root) {
  const std::optional<FileStamp> stamp = read_file_stamp(artifacts_path(root));
  // A library without a stamp also compares equal once loaded, so the root is what tells a loaded
  // copy from none.
  if (state.stamp_root == root && state.stamp_mtime == stamp) return true;
  if (state.loading && state.loading_root == root && state.loading_mtime == stamp) return false;
  start_reload(state, jobs, root, stamp);
  return false;
}

void request_artifacts_reload(ArtifactsTabState& state) {
  // Clearing the root forces a mismatch even when no stamp could be read; clearing the mark lets a
  // new job start while one is running.
  state.stamp_root.reset();
  state.loading = false;
}

std::vector<std::pair<std::string, std::uint32_t>> top_artifact_tags(const std::vector<Artifact>& artifacts) {
  std::map<std::string, std::uint32_t> counts;
  for (const Artifact& a : artifacts) {
    for (const std::string& tag : a.tags) ++counts[tag];
  }
  std::vector<std::pair<std::string, std::uint32_t>> out(counts.begin(), counts.end());
  // The map yields tags in text order and the stable sort keeps it among equal counts. With a to m
  // used once each, m is cut; used twice, m comes first and l is cut.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (out.size() > kArtifactTagChips) out.resize(kArtifactTagChips);
  return out;
}

Rgba artifact_accent(const Artifact& artifact) {
  // Checked first because a retrospective may be stored under another kind, such as Pattern.
  if (is_retrospective_artifact(artifact)) return artifact_kind_face(ArtifactKind::Retrospective).colour;
  return artifact_kind_face(artifact.kind).colour;
}

std::string_view artifacts_empty_text(const ArtifactsTabState& state) {
  return state.artifacts.empty() ? kNoArtifactsYetText : kNoArtifactsMatchText;
}

void create_artifact_from_form(ArtifactsTabState& state, const ArtifactsTabJobs& jobs, const fs::path& root) {
  if (state.creating_root) return;
  const std::string title = state.form_title;
  const std::string body = state.form_body;
  const std::vector<std::string> tags = split_artifact_tags(state.form_tags);
  // An index past the end becomes the last kind, so the cast stays within the known ones.
  const auto kind = static_cast<ArtifactKind>(std::min<std::size_t>(state.form_kind, kArtifactKindCount - 1));
  // The root is both the busy mark and what the answer is matched against.
  state.creating_root = root;
  const bool started = jobs.start([root, title, body, tags, kind, jobs] {
    Result<Artifact> made = create_artifact_locked(root, title, kind, body, tags);
    std::optional<std::string> error;
    if (!made) error = made.error().message;
    jobs.hand_back([root, error](ArtifactsTabState& s) {
      // Another workspace opened meanwhile: its form is not this one's.
      if (s.creating_root != root) return;
      // Freed before the error is looked at, so a failed creation can be tried again.
      s.creating_root.reset();
      if (error) {
        s.form_error = *error;
        return;
      }
      s.show_form = false;
      s.form_title.clear();
      s.form_tags.clear();
      s.form_body.clear();
      s.form_error.reset();
      request_artifacts_reload(s);
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  if (!started) {
    state.creating_root.reset();
    state.form_error = "The artifact could not be created: the program is shutting down.";
  }
}

void rebuild_artifact_index(ArtifactsTabState& state, const ArtifactsTabJobs& jobs, const fs::path& root) {
  if (state.rebuilding_root) return;
  state.rebuilding_root = root;
  state.status = "Rebuilding the recall index\xE2\x80\xA6";
  const bool started = jobs.start([root, jobs] {
    std::string report = rebuild_recall_index(root);
    jobs.hand_back([root, report = std::move(report)](ArtifactsTabState& s) {
      if (s.rebuilding_root != root) return;
      s.rebuilding_root.reset();
      s.status = report;
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  if (!started) {
    state.rebuilding_root.reset();
    state.status = "The recall index could not be rebuilt: the program is shutting down.";
  }
}

// The jobs themselves run on, so the other workspace may still get its artifact. The status goes
// with the rebuild because it holds that rebuild's progress text.
void forget_artifact_jobs_of_other_roots(ArtifactsTabState& state, const fs::path& root) {
  if (state.creating_root && *state.creating_root != root) state.creating_root.reset();
  if (state.rebuilding_root && *state.rebuilding_root != root) {
    state.rebuilding_root.reset();
    state.status.reset();
  }
}

}  // namespace mossvane

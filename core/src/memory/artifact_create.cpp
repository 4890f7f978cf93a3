/*
 * Turns a title and a body into a library entry. The title is trimmed and reduced to a base slug,
 * which is then numbered until neither a loaded record nor an entry on disk uses it. The brain
 * write lock spans the load, the slug choice and both writes, so no other holder of the lock can
 * take the slug in between. The body goes to disk before the record that points to it, and a
 * failed save tries to remove it again.
 */
#include "memory/artifact_create.hpp"

#include <algorithm>

#include "base/text_util.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "memory/ops.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::string artifact_base_slug(std::string_view title) {
  const std::string lower = memory_text::to_lower_unicode(title);
  std::string slug;
  bool pending_separator = false;
  for (char c : lower) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum) {
      // The dash is written only once another letter or digit follows, so a separator at the end
      // leaves none: "Deploy Guide!" gives "deploy-guide".
      if (pending_separator) slug += '-';
      pending_separator = false;
      slug += c;
    } else if (!slug.empty() && (c & 0xC0) != 0x80) {
      // A separator character (continuation bytes belong to the same character).
      pending_separator = true;
    }
  }
  return slug.empty() ? "artifact" : slug;
}

Result<Artifact> create_artifact(const fs::path& root, std::string_view title, ArtifactKind kind,
                                 std::string_view body, const std::vector<std::string>& tags,
                                 const ArtifactProvenance& provenance,
                                 const std::optional<ArtifactSource>& source) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string trimmed(trim_unicode(title));
  if (trimmed.empty()) return fail_text(kEmptyArtifactTitleMessage);
  if (auto st = ensure_brain_dir(root); !st) return st.error();
  // Strict: a library that cannot be read must not be replaced by one
  // holding only the new artifact.
  auto library = load_artifacts_strict(root);
  if (!library) return library.error();

  // Unique among recorded slugs and among body files left without a record
  // (replacing such a file would destroy text nothing else points to).
  const auto taken = [&](const std::string& candidate) {
    if (std::any_of(library->begin(), library->end(),
                    [&](const Artifact& a) { return a.slug == candidate; })) {
      return true;
    }
    std::error_code ec;
    // symlink_status looks at the link itself, so a symbolic link whose target is gone also counts
    // as taken.
    return fs::exists(fs::symlink_status(*artifact_body_path(root, candidate), ec));
  };
  const std::string slug = unique_artifact_slug(artifact_base_slug(trimmed), taken);

  Artifact artifact;
  artifact.id = new_record_id(RecordKind::Artifact);
  artifact.title = trimmed;
  artifact.kind = kind;
  artifact.slug = slug;
  for (const auto& tag : tags) {
    std::string t(trim_unicode(tag));
    if (!t.empty()) artifact.tags.push_back(std::move(t));
  }
  artifact.version = 1;
  artifact.usage_count = 0;
  artifact.quality = 0.5f;
  artifact.created_at = now_rfc3339();
  artifact.updated_at = artifact.created_at;
  artifact.source = source;
  artifact.provenance = provenance;

  const fs::path body_path = *artifact_body_path(root, slug);
  if (auto st = write_file_atomic(body_path, body); !st) return st.error();
  library->push_back(artifact);
  if (auto st = save_artifacts(root, *library); !st) {
    std::error_code ec;
    // The check in taken had found nothing at this path, so the file removed is the one written
    // just above. The caller gets the save's error, not the removal's.
    fs::remove(body_path, ec);
    return st.error();
  }
  return artifact;
}

Result<Artifact> create_artifact_locked(const fs::path& root, std::string_view title, ArtifactKind kind,
                                        std::string_view body, const std::vector<std::string>& tags) {
  // create_artifact takes the same lock again, which works because the lock is re-entrant.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  return create_artifact(root, title, kind, body, tags, ArtifactProvenance{}, std::nullopt);
}

}  // namespace mossvane

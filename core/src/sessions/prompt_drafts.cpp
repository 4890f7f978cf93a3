// The prompt drafts file and its staged attachments.
#include "sessions/prompt_drafts.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "base/record_reader.hpp"
#include "sessions/private_store.hpp"
#include "store/fs_atomic.hpp"
#include "store/path_within.hpp"
#include "store/paths.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

Result<PromptDraftDoc> read_doc(const Json& value) {
  PromptDraftDoc out;
  const std::array fields{
      record::json::required("name", out.name), record::json::required("context_path", out.context_path),
      record::json::required("source", out.source), record::json::optional("staged_rel", out.staged_rel)};
  if (auto s = record::json::read_struct(value, "struct PromptDraftDoc", fields); !s)
    return std::move(s).error();
  return out;
}

Result<PromptDraft> read_draft(const Json& value) {
  PromptDraft out;
  // Appends straight to out.documents; when one item fails, read_draft returns the error and the
  // partly filled draft is dropped with it.
  auto documents = [&](const Json& v) -> Status {
    if (!v.is_array()) return make_error(std::errc::illegal_byte_sequence, "expected a sequence");
    for (const Json& item : v) {
      auto doc = read_doc(item);
      if (!doc) return std::move(doc).error();
      out.documents.push_back(std::move(*doc));
    }
    return ok();
  };
  const std::array fields{record::json::required("id", out.id), record::json::required("text", out.text),
                          record::json::optional("images", out.images),
                          record::json::Field{"documents", false, documents}};
  if (auto s = record::json::read_struct(value, "struct PromptDraft", fields); !s)
    return std::move(s).error();
  return out;
}

// `path` resolved against `base` (a relative one joined to it), when the
// result lies inside `base`.
std::optional<fs::path> inside(const fs::path& base, const fs::path& path) {
  // An empty path joined to the base would name the base folder itself, so it counts as no path.
  if (base.empty() || path.empty()) return std::nullopt;
  std::error_code ec;
  // Both sides are made canonical before they are compared, so ".." parts and symbolic links are
  // resolved first and a link inside the base that points elsewhere is refused. The weak form also
  // accepts a path whose last parts do not exist yet, so a result does not prove that the file is
  // there.
  const fs::path canonical_base = fs::weakly_canonical(base, ec);
  if (ec) return std::nullopt;
  const fs::path target = fs::weakly_canonical(path.is_absolute() ? path : base / path, ec);
  if (ec || !path_is_within(canonical_base, target)) return std::nullopt;
  return target;
}

}  // namespace

fs::path prompt_drafts_path(const fs::path& root) { return workspace_state_dir(root) / "prompt-drafts.json"; }

fs::path draft_attachments_dir(const fs::path& root) {
  return workspace_state_dir(root) / "draft-attachments";
}

std::string render_prompt_drafts(const std::vector<PromptDraft>& drafts) {
  Json out = Json::array();
  for (const auto& d : drafts) {
    Json docs = Json::array();
    for (const auto& doc : d.documents) {
      Json j = Json::object();
      j["name"] = doc.name;
      j["context_path"] = doc.context_path;
      j["source"] = doc.source;
      j["staged_rel"] = doc.staged_rel;
      docs.push_back(std::move(j));
    }
    Json j = Json::object();
    j["id"] = d.id;
    j["text"] = d.text;
    j["images"] = d.images;
    j["documents"] = std::move(docs);
    out.push_back(std::move(j));
  }
  return dump_json(out, 2);
}

// All or nothing: one bad draft rejects the whole text. save_prompt_drafts relies on this, because
// skipping the bad draft here would let the next save erase it unnoticed.
std::optional<std::vector<PromptDraft>> parse_prompt_drafts(std::string_view text) {
  auto parsed = record::json::parse(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<PromptDraft> out;
  for (const Json& item : *parsed) {
    auto draft = read_draft(item);
    if (!draft) return std::nullopt;
    out.push_back(std::move(*draft));
  }
  return out;
}

std::vector<PromptDraft> load_prompt_drafts(const fs::path& root) {
  auto text = read_text_with_retry(prompt_drafts_path(root));
  if (!text) return {};
  return parse_prompt_drafts(*text).value_or(std::vector<PromptDraft>{});
}

void save_prompt_drafts(const fs::path& root, const std::vector<PromptDraft>& drafts) {
  const fs::path path = prompt_drafts_path(root);
  if (!private_store::ensure_dir(root, path.parent_path())) return;
  // Loading reads an unreadable file as no drafts; the drafts it held are
  // kept aside before the new list replaces it, never written over.
  auto existing = read_text_if_present(path);
  // Two cases are set aside: the file could not be read, or it was read but does not parse. A
  // missing file is a successful read holding no text, so the first save goes straight to writing.
  if (!existing || (*existing && !parse_prompt_drafts(**existing))) {
    // If the old file cannot be moved away the save is given up, which leaves the old drafts in
    // place and the new list unsaved.
    if (!set_aside_as_bad(path)) return;
  }
  (void)private_store::replace_file(path, render_prompt_drafts(drafts));
}

std::uint64_t next_prompt_draft_id(const std::vector<PromptDraft>& drafts) {
  // Starting from 0 gives 1 for an empty list; ids 3 and 7 give 8, so gaps are not filled.
  std::uint64_t max = 0;
  for (const auto& d : drafts) max = std::max(max, d.id);
  return max + 1;
}

void tidy_draft_attachments(const fs::path& root, const std::vector<PromptDraft>& drafts) {
  // Checked before anything is listed, since the loop below deletes whatever it finds under this
  // folder.
  if (!check_workspace_state_dir(root)) return;
  std::error_code ec;
  fs::directory_iterator it(draft_attachments_dir(root), ec);
  if (ec) return;
  for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    std::uint64_t id = 0;
    const auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), id);
    // The name must be exactly how the id is printed. from_chars alone would read "03" as 3 and
    // stop early in "3x"; comparing the end pointer and the printed form rules out both, so a
    // folder "03" is removed even while draft 3 exists.
    const bool is_id = err == std::errc() && ptr == name.data() + name.size() && std::to_string(id) == name;
    if (is_id && std::any_of(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == id; }))
      continue;
    std::error_code status_ec;
    // Looks at the entry without following it; a plain status call would report a link to a folder
    // as a folder and send it to remove_all.
    const auto status = it->symlink_status(status_ec);
    if (status_ec) continue;
    // Has its own error code, so an entry that cannot be removed is passed over and the loop goes
    // on.
    std::error_code remove_ec;
    if (fs::is_symlink(status)) {
      fs::remove(it->path(), remove_ec);  // the link itself, never its target
    } else if (fs::is_directory(status)) {
      fs::remove_all(it->path(), remove_ec);
    }
  }
}

std::optional<fs::path> staged_document_path(const fs::path& root, const PromptDraftDoc& doc) {
  // The absolute check is needed because inside() accepts an absolute path that lies under its
  // base, while staged_rel has to be relative.
  if (doc.staged_rel.empty() || fs::path(doc.staged_rel).is_absolute()) return std::nullopt;
  return inside(draft_attachments_dir(root), doc.staged_rel);
}

std::optional<fs::path> draft_workspace_document_path(const fs::path& root, const PromptDraftDoc& doc) {
  // An absolute context_path is accepted here as long as it resolves inside the workspace.
  return inside(root, doc.context_path);
}

}  // namespace mossvane

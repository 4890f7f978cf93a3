/*
 * Keeps a workspace's prompt drafts in step between the panel's memory and the disk, along with
 * the files attached to them. Disk work is posted as jobs that carry copies of what they need and
 * do not touch the panel. A job with a result returns a PanelUpdate, which goes through the
 * panel's update channel and merges into the panel's list only if the same root is still current.
 * Outside documents are copied into a folder per draft, workspace files are referenced by path,
 * and images are kept in the draft itself as data URLs.
 */
#include "agent_panel/drafts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "agent_panel/attachments.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "sessions/private_store.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Writes `text` to a new file of the folder (never over an existing one):
// the name itself, else "{stem}-{n}{.ext}" for n from 2 to 999; none when
// every name is taken or a write fails.
std::optional<std::string> write_staged_file(const fs::path& folder, const std::string& name,
                                             std::string_view text) {
  const fs::path as_path(name);
  std::string stem = as_path.stem().string();
  // An empty stem would make the numbered names begin with a dash, as in "-2".
  if (stem.empty()) stem = "doc";
  const std::string ext = as_path.extension().string();
  for (int n = 1; n <= 999; ++n) {
    // With notes.md and notes-2.md both taken, the third round tries notes-3.md.
    const std::string candidate = n == 1 ? name : fmt::format("{}-{}{}", stem, n, ext);
    const fs::path path = folder / candidate;
    // O_EXCL makes the check and the creation one step, so a file or link already under that name
    // gives EEXIST and is neither followed nor truncated. Mode 0600 keeps the copy to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name is worth another number; other errors end the search at once.
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    std::size_t done = 0;
    bool failed = false;
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round resumes at
    // offset 4. Empty text skips the loop and leaves an empty file.
    while (done < text.size()) {
      const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    // Close can report a write error that was held back until now, so its result counts too.
    if (::close(fd) != 0) failed = true;
    // A partial copy is removed, so no cut-off document stays behind and the name is free again.
    if (failed) {
      std::error_code ec;
      fs::remove(path, ec);
      return std::nullopt;
    }
    // This may differ from the name asked for, so the caller has to record the returned one.
    return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::vector<PromptDraft> read_prompt_drafts_and_tidy(const fs::path& root) {
  auto text = read_text_if_present(prompt_drafts_path(root));
  std::vector<PromptDraft> drafts;
  // A file that is there but does not read lists nothing, which must not
  // cost every staged folder: tidy only after a real read.
  bool readable = text.has_value();
  // The outer layer tells whether the read worked, the inner one whether there was text. A read
  // that worked but found none still counts as real, so tidying then runs with an empty list.
  if (text && *text) {
    auto parsed = parse_prompt_drafts(**text);
    // Text that does not parse turns tidying off as well.
    readable = parsed.has_value();
    if (parsed) drafts = std::move(*parsed);
  }
  if (readable) tidy_draft_attachments(root, drafts);
  return drafts;
}

// Hands the job to panel.file_jobs when that is set and reports true without waiting for it;
// otherwise the result is that of the runtime's spawn. The stop token is ignored, so a job that
// has started is not cut short by a stop request.
bool post_draft_file_job(AgentPanel& panel, std::function<void()> job) {
  if (panel.file_jobs) {
    panel.file_jobs(std::move(job));
    return true;
  }
  return ensure_agent_runtime(panel).spawn([job = std::move(job)](std::stop_token) mutable { job(); });
}

namespace {

// Runs `work` on the file line and hands its update to the drain.
bool post_draft_line_update(AgentPanel& panel, const PanelGui& gui, std::function<PanelUpdate()> work) {
  // The sender and the waker are copied into the job, so it needs no reference to the panel while
  // it runs.
  return post_draft_file_job(panel, [work = std::move(work), tx = panel.updates.sender, waker = gui.waker]() mutable {
    // An empty update means there is nothing to apply: no send and no repaint. The send comes
    // before the wake, so the repaint can find the update waiting.
    if (PanelUpdate update = work()) {
      tx.send(std::move(update));
      if (waker) waker->request_repaint();
    }
  });
}

bool drafts_belong_to(const AgentPanel& panel, const fs::path& root) {
  return panel.prompt_drafts_root && same_path(*panel.prompt_drafts_root, root);
}

}  // namespace

void load_prompt_drafts(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  // Asking again for the current root keeps the drafts in memory instead of clearing and rereading
  // them.
  if (drafts_belong_to(panel, root)) return;
  // Set before the job is posted, because the update compares against it when it arrives.
  panel.prompt_drafts_root = root;
  panel.prompt_drafts.clear();
  panel.next_prompt_draft_id = 1;
  // On the line, so a save asked for before a workspace came back is on
  // disk before it is read again.
  (void)post_draft_line_update(panel, gui, [root]() -> PanelUpdate {
    std::vector<PromptDraft> drafts = read_prompt_drafts_and_tidy(root);
    // The shared pointer lets the update move the vector out although its lambda is not mutable,
    // so the update is good for one run.
    auto shared = std::make_shared<std::vector<PromptDraft>>(std::move(drafts));
    return [root, shared](AgentPanel& panel, const PanelGui&) {
      // The panel may have moved to another workspace during the read; the result is then dropped.
      if (!panel.prompt_drafts_root || !same_path(*panel.prompt_drafts_root, root)) return;
      // Drafts made while the file was read stay, after the loaded ones.
      std::vector<PromptDraft> merged = std::move(*shared);
      for (PromptDraft& d : panel.prompt_drafts) merged.push_back(std::move(d));
      panel.prompt_drafts = std::move(merged);
      // The counter never goes back: if it stands at 2 and the merged list calls for 8 it becomes
      // 8, while a lower answer leaves it alone.
      panel.next_prompt_draft_id =
          std::max(panel.next_prompt_draft_id, next_prompt_draft_id(panel.prompt_drafts));
    };
  });
}

// The list is copied when this is called, so later edits need another save. The qualified name
// inside the job selects the overload that takes a root and a list.
void save_prompt_drafts(AgentPanel& panel, const fs::path& root) {
  (void)post_draft_file_job(panel, [root, drafts = panel.prompt_drafts] { mossvane::save_prompt_drafts(root, drafts); });
}

void remove_draft_folder_on_line(AgentPanel& panel, const fs::path& root, std::uint64_t id) {
  (void)post_draft_file_job(panel, [root, id] { remove_draft_attachment_folder(root, id); });
}

void add_files_to_draft_on_line(AgentPanel& panel, const PanelGui& gui, const fs::path& root, std::uint64_t id,
                                std::vector<fs::path> paths, bool images_only) {
  const auto it = std::find_if(panel.prompt_drafts.begin(), panel.prompt_drafts.end(),
                               [id](const PromptDraft& d) { return d.id == id; });
  if (it == panel.prompt_drafts.end() || paths.empty()) return;
  // The panel's list can change while the job runs, so the job works on a copy, whose sizes also
  // mark where the new items begin.
  PromptDraft copy = *it;
  (void)post_draft_line_update(
      panel, gui, [root, id, copy = std::move(copy), paths = std::move(paths), images_only]() -> PanelUpdate {
        std::vector<PromptDraft> one{copy};
        add_files_to_draft(one, root, id, paths, images_only);
        // Relies on add_files_to_draft only appending: with 2 images in the copy and 5 afterwards,
        // the last 3 are new.
        std::vector<std::string> images(one[0].images.begin() + static_cast<std::ptrdiff_t>(copy.images.size()),
                                        one[0].images.end());
        std::vector<PromptDraftDoc> documents(
            one[0].documents.begin() + static_cast<std::ptrdiff_t>(copy.documents.size()), one[0].documents.end());
        return [root, id, images = std::move(images), documents = std::move(documents)](AgentPanel& panel,
                                                                                       const PanelGui&) mutable {
          if (!drafts_belong_to(panel, root)) return;
          const auto found = std::find_if(panel.prompt_drafts.begin(), panel.prompt_drafts.end(),
                                          [id](const PromptDraft& d) { return d.id == id; });
          if (found == panel.prompt_drafts.end()) {
            // Deleted meanwhile: what was staged for it goes too.
            remove_draft_folder_on_line(panel, root, id);
            return;
          }
          for (std::string& url : images) found->images.push_back(std::move(url));
          // The operator may have added documents meanwhile: the limit and
          // the one-copy rule for workspace files hold against the draft now.
          for (PromptDraftDoc& doc : documents) {
            if (found->documents.size() >= kMaxDraftDocuments) break;
            // Only workspace files are compared by path; an outside document is a separate staged
            // copy and is added even if its path repeats.
            const bool held = doc.source == "workspace" &&
                              std::any_of(found->documents.begin(), found->documents.end(), [&](const PromptDraftDoc& d) {
                                return d.source == "workspace" && d.context_path == doc.context_path;
                              });
            if (!held) found->documents.push_back(std::move(doc));
          }
          // The job changed only its own copy, so the new entries reach the saved list here, after
          // their staged files were written.
          save_prompt_drafts(panel, root);
        };
      });
}

fs::path draft_attachment_folder(const fs::path& root, std::uint64_t id) {
  return draft_attachments_dir(root) / std::to_string(id);
}

void remove_draft_attachment_folder(const fs::path& root, std::uint64_t id) {
  const fs::path folder = draft_attachment_folder(root, id);
  std::error_code ec;
  // Looks at the entry itself without following a link, so a link in the folder's place is removed
  // alone and its target stays.
  const auto status = fs::symlink_status(folder, ec);
  if (ec) return;
  if (fs::is_symlink(status)) {
    fs::remove(folder, ec);
  } else {
    fs::remove_all(folder, ec);
  }
}

// Each decoded character gives one output character, so "Résumé 1.txt" becomes "R_sum__1.txt".
// Slashes turn into underscores too, which leaves no path separator in the name.
std::string staged_file_name(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t at = pos;
    (void)utf8_decode_next(name, pos);
    // Steps over a byte the decoder did not consume; otherwise the loop would not end.
    if (pos == at) ++pos;
    const std::string_view ch = name.substr(at, pos - at);
    // A multi-byte character is mapped to zero, which fails the test below and becomes an
    // underscore.
    const char c = ch.size() == 1 ? ch[0] : '\0';
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    out.push_back(keep ? c : '_');
  }
  return out;
}

// Works path by path, and a file that cannot be read or staged is skipped without stopping the
// rest. New items go at the end of the draft's lists, which add_files_to_draft_on_line depends on.
void add_files_to_draft(std::vector<PromptDraft>& drafts, const fs::path& root, std::uint64_t id,
                        const std::vector<fs::path>& paths, bool images_only) {
  auto find = [&]() -> PromptDraft* {
    const auto it =
        std::find_if(drafts.begin(), drafts.end(), [&](const PromptDraft& d) { return d.id == id; });
    return it == drafts.end() ? nullptr : &*it;
  };
  for (const fs::path& path : paths) {
    if (is_image_path(path)) {
      auto image = read_image_attachment(path, {}).image;
      if (!image) continue;
      if (PromptDraft* draft = find()) draft->images.push_back(std::move(image->data_url));
      continue;
    }
    if (images_only) continue;
    PromptDraftDoc doc;
    if (auto rel = workspace_text_path(root, path)) {
      doc.name = path_display_name(*rel);
      doc.context_path = *rel;
      doc.source = "workspace";
    } else {
      auto text = read_utf8_file(path, kMaxOutsideDocumentBytes);
      if (!text) continue;
      const fs::path folder = draft_attachment_folder(root, id);
      // The folder has to exist first, since write_staged_file creates only the file.
      if (!private_store::ensure_dir(root, folder)) continue;
      doc.name = file_name_or(path, "document.txt");
      auto staged = write_staged_file(folder, staged_file_name(doc.name), *text);
      if (!staged) continue;
      doc.context_path = "attached/" + doc.name;
      doc.source = "external";
      // The shown path and the stored one can differ: for draft 7 and "my notes.md", with
      // my_notes.md already taken, context_path is "attached/my notes.md" and staged_rel is
      // "7/my_notes-2.md".
      doc.staged_rel = std::to_string(id) + "/" + *staged;
    }
    PromptDraft* draft = find();
    if (!draft) continue;
    // A full draft ends the whole call, not just this path.
    if (draft->documents.size() >= kMaxDraftDocuments) return;
    if (doc.source == "workspace" &&
        std::any_of(draft->documents.begin(), draft->documents.end(), [&](const PromptDraftDoc& d) {
          return d.source == "workspace" && d.context_path == doc.context_path;
        })) {
      continue;
    }
    draft->documents.push_back(std::move(doc));
  }
}

std::vector<ImageAttachment> restore_draft_images(const std::vector<std::string>& data_urls) {
  return images_of_data_urls(data_urls, "image-");
}

std::vector<ContextAttachment> restore_draft_documents(const fs::path& root,
                                                       const std::vector<PromptDraftDoc>& documents) {
  std::vector<ContextAttachment> out;
  for (const PromptDraftDoc& d : documents) {
    // A source that is neither "workspace" nor "paste" is treated as external.
    const DocumentSource source = d.source == "workspace" ? DocumentSource::Workspace
                                  : d.source == "paste"   ? DocumentSource::Paste
                                                          : DocumentSource::External;
    ContextAttachment doc;
    doc.name = d.name;
    doc.context_path = d.context_path;
    doc.source = source;
    // Workspace documents come back with name and path only; no text is loaded for them here.
    if (source != DocumentSource::Workspace) {
      // If the staged copy cannot be located or read, the entry stays with its name, path and
      // source, so the result keeps one entry per document in the same order.
      if (auto staged = staged_document_path(root, d)) {
        if (auto text = read_utf8_file(*staged, kMaxOutsideDocumentBytes))
          doc = text_document(d.name, d.context_path, source, std::move(*text));
      }
    }
    out.push_back(std::move(doc));
  }
  return out;
}

}  // namespace mossvane

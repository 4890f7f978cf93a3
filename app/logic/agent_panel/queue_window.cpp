/*
 * Applies the window's actions to the foreground session's prompt queue and to the panel's draft
 * list. One loop dispatches each action by kind and finds its target by id, so a target that has
 * gone changes nothing. Running a draft has two halves: the queue entry is made at once, and a job
 * on the file line later reads the staged documents and sends an update that fills that entry.
 * `queued_contexts_reading` ties the halves together, holding the entry's id from the hand-over
 * until the update is applied. Queue changes raise the session's dirty flag here, while draft
 * changes are reported through the return value.
 */
#include "agent_panel/queue_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "agent_panel/drafts.hpp"
#include "agent_panel/mentions.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

using Kind = QueueWindowActionKind;

// Looked up afresh for each action: erasing or adding a draft invalidates vector iterators, and an
// earlier action in the same list may have moved or removed the target. An unknown id gives
// `end()`.
std::vector<PromptDraft>::iterator find_draft(AgentPanel& panel, std::uint64_t id) {
  return std::find_if(panel.prompt_drafts.begin(), panel.prompt_drafts.end(),
                      [id](const PromptDraft& d) { return d.id == id; });
}

std::deque<QueuedPrompt>::iterator find_queued(LiveSession& s, std::uint64_t id) {
  return std::find_if(s.queue.begin(), s.queue.end(), [id](const QueuedPrompt& p) { return p.id == id; });
}

// A staged path names a file below the attachments folder only when it is
// relative and never climbs.
bool staged_rel_is_inside(const std::string& rel) {
  // An empty path joined to the attachments folder would name the folder itself.
  if (rel.empty()) return false;
  const fs::path p(rel);
  // Joining an absolute path with `/` discards the left side, so such a path would leave the
  // attachments folder altogether.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  // Compared part by part, so "5/notes.md" passes, "../../outside.txt" fails at its first part,
  // and a name such as "a..b" is still accepted.
  for (const fs::path& part : p) {
    if (part == "..") return false;
  }
  return true;
}

// The draft's staged documents are read, its file context resolved and its
// folder deleted, in that order, on the file line; the queued prompt takes
// what was read and may then start.
void finish_run_draft_on_line(AgentPanel& panel, const PanelGui& gui, const fs::path& root, PromptDraft draft,
                              std::uint64_t queued_id, std::string text) {
  // Copied now because another conversation may be in front when the update is applied. An empty
  // key means the conversation has no id to look up, and the update then searches the foreground
  // session.
  const std::string key = panel.session.mission_session_id;
  panel.queued_contexts_reading.insert(queued_id);
  const bool started = post_draft_file_job(
      panel, [root, draft = std::move(draft), queued_id, key, text = std::move(text), tx = panel.updates.sender,
              waker = gui.waker]() mutable {
        std::vector<ContextAttachment> documents = restore_draft_documents(root, draft.documents);
        std::vector<FileContext> contexts = resolve_file_mention(documents, root, text).file_contexts;
        documents = fill_document_texts(std::move(documents), contexts);
        remove_draft_attachment_folder(root, draft.id);
        // Shared pointers keep the update's closure copyable without copying the documents. The
        // contents are moved out when it is applied, so it can fill one entry only once.
        auto docs = std::make_shared<std::vector<ContextAttachment>>(std::move(documents));
        auto ctx = std::make_shared<std::vector<FileContext>>(std::move(contexts));
        tx.send(PanelUpdate([key, queued_id, docs, ctx](AgentPanel& panel, const PanelGui&) {
          // The mark goes first and unconditionally, so it is cleared even when the prompt or its
          // conversation no longer exists.
          panel.queued_contexts_reading.erase(queued_id);
          const auto fill = [&] {
            LiveSession& s = panel.session;
            const auto it = find_queued(s, queued_id);
            // The prompt was deleted from the queue while the job ran; what was read is dropped.
            if (it == s.queue.end()) return;
            it->documents = std::move(*docs);
            it->file_contexts = std::move(*ctx);
            s.dirty = true;
          };
          if (key.empty()) {
            fill();
          } else {
            (void)with_conversation(panel, key, fill);
          }
        }));
        if (waker) waker->request_repaint();
      });
  // A job that was not accepted sends no update, so the mark has to be taken back here or it would
  // stay set.
  if (!started) panel.queued_contexts_reading.erase(queued_id);
}

// Returns false and leaves the draft in place when the id is unknown or when trimmed text, images
// and documents are all empty. Otherwise the draft leaves the list and its queue entry exists
// before the function returns.
bool run_draft(AgentPanel& panel, const PanelGui& gui, const fs::path& root, std::uint64_t id) {
  const auto it = find_draft(panel, id);
  if (it == panel.prompt_drafts.end()) return false;
  const std::string text(trim_unicode(it->text));
  if (text.empty() && it->images.empty() && it->documents.empty()) return false;
  std::vector<ImageAttachment> images = restore_draft_images(it->images);
  // Moved out before the erase, which invalidates `it`. The documents are still needed for the
  // display text and for the file job.
  PromptDraft draft = std::move(*it);
  panel.prompt_drafts.erase(it);

  LiveSession& s = panel.session;
  QueuedPrompt prompt;
  // Counts the images that were restored, and so has to run before `images` is moved into the
  // prompt.
  prompt.display = run_draft_display_text(text, images.size(), draft.documents);
  // Until the line has read them the documents are known by name only.
  for (const PromptDraftDoc& d : draft.documents) {
    ContextAttachment doc;
    doc.name = d.name;
    doc.context_path = d.context_path;
    doc.source = d.source == "workspace" ? DocumentSource::Workspace
                 : d.source == "paste"   ? DocumentSource::Paste
                                         : DocumentSource::External;
    prompt.documents.push_back(std::move(doc));
  }
  prompt.images = std::move(images);
  prompt.id = next_queued_prompt_id();
  // A working agent gets the draft at the back, wrapped in the queued-task note. An idle
  // conversation gets the bare text at the front, ahead of prompts already waiting.
  if (s.running) {
    // The template is parsed at run time, so a stray brace in it would throw instead of failing to
    // compile. The draft's text is an argument, and braces typed there stay as they are.
    prompt.prompt = text.empty() ? std::string(kAttachmentsOnlyDraftPrompt)
                                 : fmt::format(fmt::runtime(kQueuedDraftTemplate), text);
    s.queue.push_back(std::move(prompt));
  } else {
    prompt.prompt = text;
    s.queue.push_front(std::move(prompt));
  }
  s.dirty = true;
  // The prompt was moved into the queue, so its id is read back from the end it was pushed to.
  const std::uint64_t queued_id = s.running ? s.queue.back().id : s.queue.front().id;
  finish_run_draft_on_line(panel, gui, root, std::move(draft), queued_id, text);
  return true;
}

// Exchanges an element with its neighbour, where up means towards the front. At either end, or for
// a missing element, it returns false: in a, b, c, moving c down finds `end()` and changes
// nothing.
template <class List, class It>
bool swap_with(List& list, It it, bool up) {
  if (it == list.end()) return false;
  if (up) {
    if (it == list.begin()) return false;
    std::iter_swap(it, std::prev(it));
    return true;
  }
  const auto next = std::next(it);
  if (next == list.end()) return false;
  std::iter_swap(it, next);
  return true;
}

// Captures the draft's id rather than an iterator, because the list can change while the chooser
// is open. An empty choice becomes an empty update.
void start_draft_picker(AgentPanel& panel, const PanelGui& gui, const fs::path& root, std::uint64_t id,
                        bool images, const DraftFilesPicker& picker) {
  DraftFilesPicker pick = picker ? picker : [](const FilesPickerRequest& r) { return run_files_picker(r); };
  FilesPickerRequest request = images ? draft_images_picker() : draft_documents_picker();
  (void)post_panel_job(panel, gui, [pick = std::move(pick), request = std::move(request), root, id, images, gui]() {
    std::vector<fs::path> chosen = pick(request);
    if (chosen.empty()) return PanelUpdate();
    return PanelUpdate([chosen = std::move(chosen), root, id, images](AgentPanel& panel, const PanelGui& g) {
      add_files_to_draft_on_line(panel, g, root, id, chosen, images);
    });
  });
}

}  // namespace

FilesPickerRequest draft_images_picker() {
  FilesPickerRequest r;
  r.title = "Images";
  r.filter_name = "Images";
  r.extensions = {"png", "jpg", "jpeg", "gif", "webp"};
  return r;
}

FilesPickerRequest draft_documents_picker() {
  FilesPickerRequest r;
  r.title = "Documents";
  r.filter_name = "Documents";
  r.extensions = {"txt", "md",  "rs", "toml", "json", "yaml", "yml", "log", "csv", "ts",  "tsx", "js",
                  "jsx", "py",  "go", "java", "c",    "h",    "cpp", "hpp", "css", "html", "xml", "sh"};
  return r;
}

// The first match wins: no text, two images and one document give "2 image attachments", with the
// document unmentioned.
std::string run_draft_display_text(const std::string& text, std::size_t images,
                                   const std::vector<PromptDraftDoc>& documents) {
  if (!text.empty()) return text;
  if (images == 1) return "Image attachment";
  if (images > 1) return fmt::format("{} image attachments", images);
  if (documents.size() == 1) return documents.front().name;
  if (documents.size() > 1) return fmt::format("{} document attachments", documents.size());
  return "Draft prompt";
}

bool apply_queue_window_actions(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& workspace,
                                const std::vector<QueueWindowAction>& actions, const DraftFilesPicker& picker) {
  bool any = false;
  LiveSession& s = panel.session;
  for (const QueueWindowAction& a : actions) {
    bool took = false;
    switch (a.kind) {
      case Kind::run_draft:
        took = workspace && run_draft(panel, gui, *workspace, a.target);
        break;
      case Kind::delete_draft: {
        const std::size_t before = panel.prompt_drafts.size();
        std::erase_if(panel.prompt_drafts, [&](const PromptDraft& d) { return d.id == a.target; });
        took = panel.prompt_drafts.size() != before;
        // Asked for whenever there is a workspace, even if no draft had the id; `took` reflects
        // only the list.
        if (workspace) remove_draft_folder_on_line(panel, *workspace, a.target);
        break;
      }
      case Kind::draft_up:
      case Kind::draft_down:
        took = swap_with(panel.prompt_drafts, find_draft(panel, a.target), a.kind == Kind::draft_up);
        break;
      case Kind::delete_queued: {
        const std::size_t before = s.queue.size();
        std::erase_if(s.queue, [&](const QueuedPrompt& p) { return p.id == a.target; });
        took = s.queue.size() != before;
        break;
      }
      case Kind::queued_to_front: {
        const auto it = find_queued(s, a.target);
        if (it != s.queue.end() && it != s.queue.begin()) {
          // Moved to a local first, since both the erase and the push invalidate deque iterators.
          QueuedPrompt p = std::move(*it);
          s.queue.erase(it);
          s.queue.push_front(std::move(p));
          took = true;
        }
        break;
      }
      case Kind::queued_up:
      case Kind::queued_down:
        took = swap_with(s.queue, find_queued(s, a.target), a.kind == Kind::queued_up);
        break;
      case Kind::steer_next:
        took = steer_next_queued_prompt(panel);
        break;
      case Kind::new_draft: {
        PromptDraft d;
        d.id = panel.next_prompt_draft_id++;
        panel.prompt_drafts.push_back(std::move(d));
        took = true;
        break;
      }
      // The edit itself is not made here; these kinds only report that something needs saving.
      case Kind::queued_edited:
      case Kind::draft_edited:
        took = true;
        break;
      case Kind::attach_draft_images:
      case Kind::attach_draft_documents:
        // The answer comes later; its addition saves the drafts itself.
        if (workspace && find_draft(panel, a.target) != panel.prompt_drafts.end())
          start_draft_picker(panel, gui, *workspace, a.target, a.kind == Kind::attach_draft_images, picker);
        break;
      case Kind::remove_draft_image: {
        const auto it = find_draft(panel, a.target);
        // The index is checked against the current list: two removals of index 1 on a draft with
        // two images take one image, as the second finds 1 < 1 false.
        if (it != panel.prompt_drafts.end() && a.index < it->images.size()) {
          it->images.erase(it->images.begin() + static_cast<std::ptrdiff_t>(a.index));
          took = true;
        }
        break;
      }
      case Kind::remove_draft_document: {
        const auto it = find_draft(panel, a.target);
        if (it == panel.prompt_drafts.end() || a.index >= it->documents.size()) break;
        // Copied before the erase because the staged path is needed afterwards.
        const PromptDraftDoc removed = it->documents[a.index];
        it->documents.erase(it->documents.begin() + static_cast<std::ptrdiff_t>(a.index));
        took = true;
        if (workspace && staged_rel_is_inside(removed.staged_rel)) {
          (void)post_draft_file_job(panel, [file = draft_attachments_dir(*workspace) / removed.staged_rel] {
            // The error code overload keeps a missing or locked file from throwing on the file
            // line.
            std::error_code ec;
            fs::remove(file, ec);
          });
        }
        break;
      }
    }
    // Lists the kinds that change the queue in this loop; `run_draft` raises the flag itself.
    if (took && (a.kind == Kind::queued_edited || a.kind == Kind::delete_queued ||
                 a.kind == Kind::queued_to_front || a.kind == Kind::queued_up || a.kind == Kind::queued_down))
      s.dirty = true;
    any = any || took;
  }
  return any;
}

}  // namespace mossvane

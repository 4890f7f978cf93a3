/*
 * Carries out what a phone has asked for through the request slots of the remote hub.
 * run_phone_requests first lets take_phone_requests change panel state (mode, queue, drafts,
 * campaigns), then lets serve_phone_requests answer or act through jobs, and last releases the
 * folders of drafts that were run. Reading a slot empties it, so a request is acted on once; draft
 * operations stay in the hub until the workspace's drafts are read. File work runs in jobs or on
 * the draft file line, and results that touch the panel come back as PanelUpdate closures.
 */
#include "agent_panel/phones/phone_requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "agent_panel/attachments.hpp"
#include "agent_panel/campaign_ships.hpp"
#include "agent_panel/campaign_start.hpp"
#include "agent_panel/channel_tabs.hpp"
#include "agent_panel/chat_missions.hpp"
#include "agent_panel/chat_saves.hpp"
#include "agent_panel/drafts.hpp"
#include "agent_panel/mentions.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/permission_names.hpp"
#include "agent_panel/phones/phone_requests_work.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_settings.hpp"
#include "agent_panel/work_card_actions.hpp"
#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "git/phone_preview.hpp"
#include "providers/provider_choice.hpp"
#include "remote/publisher.hpp"
#include "run/phone_inbox.hpp"
#include "store/path_within.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace cf = client_frame;

namespace phone_req {
namespace {

// Moves one slot out of the hub, leaving it empty.
template <class T>
T take_slot(RemoteHub& hub, T PhoneRequests::*slot) {
  T out{};
  // The read and the reset happen in one callback, so a second take gets T{}: an empty optional,
  // false or an empty list.
  hub.take_some([&](PhoneRequests& r) { out = std::exchange(r.*slot, T{}); });
  return out;
}

bool in_front(const AgentPanel& panel) {
  // A session without a foreground flag counts as not in front.
  return panel.session.foreground && panel.session.foreground->load();
}

// Publishes from any thread (jobs hold a copy of the sender).
void publish(const std::optional<PhoneEventSender>& sender, const RemoteEvent& event) {
  // Without a sender the event is dropped.
  if (sender) broadcast_phone_event(*sender, event);
}

// Runs `work` on the panel's runtime; it publishes its own reply.
void post_reply_job(AgentPanel& panel, const PanelGui& gui, std::function<void()> work) {
  (void)post_panel_job(panel, gui, [work = std::move(work)]() -> PanelUpdate {
    work();
    // The empty update leaves the panel as it is; the result has already gone out from inside the
    // work.
    return {};
  });
}

std::vector<DraftImage> phone_images(const std::vector<std::string>& urls) {
  std::vector<DraftImage> images;
  images.reserve(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    DraftImage image;
    // Names count from 1, so two URLs become "image 1" and "image 2".
    image.name = fmt::format("image {}", i + 1);
    image.data_url = urls[i];
    images.push_back(std::move(image));
  }
  return images;
}

// Text wins over the count: no text and one image gives "Image attachment", three give "3 image
// attachments". The caller skips prompts with neither, so a count of 0 does not get here.
std::string queued_label(const std::string& text, std::size_t images) {
  if (!text.empty()) return text;
  if (images == 1) return "Image attachment";
  return fmt::format("{} image attachments", images);
}

std::string run_draft_label(const std::string& text, std::size_t images) {
  if (!text.empty()) return text;
  if (images > 0) return fmt::format("{} image attachment(s)", images);
  // Reached by a draft that holds documents alone, since run_phone_draft turns away one with no
  // content at all.
  return "Draft prompt";
}

// Gives end() for an unknown id. The iterator does not outlive an insert or erase in the list, so
// each operation looks its draft up again.
std::vector<PromptDraft>::iterator draft_with(AgentPanel& panel, std::uint64_t id) {
  return std::find_if(panel.prompt_drafts.begin(), panel.prompt_drafts.end(),
                      [id](const PromptDraft& d) { return d.id == id; });
}

DocumentSource document_source(const std::string& source) {
  if (source == "workspace") return DocumentSource::Workspace;
  if (source == "paste") return DocumentSource::Paste;
  // Any text other than the two above counts as external.
  return DocumentSource::External;
}

// Reads the run draft's staged documents and the file context of its
// mentions on the draft file line; the queued prompt waits for them, and
// the staged folder goes once the conversation holding the prompt is saved.
void read_run_draft(AgentPanel& panel, const PanelGui& gui, const fs::path& root, PromptDraft draft,
                    std::uint64_t queued_id, std::string text) {
  // Taken before the job starts, because another conversation may be in front when the result
  // arrives; the update finds its conversation by this key.
  const std::string key = panel.session.mission_session_id;
  // Marked before the job is posted, so the mark is in place however quickly the job ends. The
  // update clears it, or the last line here does if the job did not start.
  panel.queued_contexts_reading.insert(queued_id);
  const bool started = post_draft_file_job(panel, [root, draft = std::move(draft), queued_id, key,
                                                   text = std::move(text), tx = panel.updates.sender,
                                                   waker = gui.waker]() mutable {
    // Each step feeds the next: the restored documents go into the mention lookup, and the file
    // contexts it finds are then used to fill in the document texts.
    std::vector<ContextAttachment> documents = restore_draft_documents(root, draft.documents);
    std::vector<FileContext> contexts = resolve_file_mention(documents, root, text).file_contexts;
    documents = fill_document_texts(std::move(documents), contexts);
    // The update's captures are const; going through shared pointers lets it still move the two
    // lists out.
    auto docs = std::make_shared<std::vector<ContextAttachment>>(std::move(documents));
    auto ctx = std::make_shared<std::vector<FileContext>>(std::move(contexts));
    tx.send(PanelUpdate([key, root, id = draft.id, queued_id, docs, ctx](AgentPanel& panel, const PanelGui&) {
      // Cleared before the lookups, so the mark goes even when the conversation or the prompt no
      // longer exists.
      panel.queued_contexts_reading.erase(queued_id);
      LiveSession* s = conversation_of_job(panel, key);
      if (s != nullptr) {
        const auto it = std::find_if(s->queue.begin(), s->queue.end(),
                                     [&](const QueuedPrompt& q) { return q.id == queued_id; });
        // The phone may have dequeued the prompt while its files were being read; the result is
        // then dropped.
        if (it != s->queue.end()) {
          it->documents = std::move(*docs);
          it->file_contexts = std::move(*ctx);
          // The prompt's content changed after it was queued, so the conversation needs another
          // save. release_draft_folders holds the folder back until then.
          s->dirty = true;
        }
      }
      // Recorded even if the prompt is gone, as the folder still has to be deleted. Doing it after
      // the prompt is filled means a later save covers the complete documents.
      panel.phone_draft_folders.push_back({key, root, id});
    }));
    if (waker) waker->request_repaint();
  });
  // No update will come to clear the mark, so it is taken back here.
  if (!started) panel.queued_contexts_reading.erase(queued_id);
}

// Queues the draft's prompt at the end of the queue; false (nothing
// changed) for a draft without text and attachments.
bool run_phone_draft(AgentPanel& panel, const PhoneRequestsEnv& env, std::uint64_t id) {
  const auto it = draft_with(panel, id);
  if (it == panel.prompt_drafts.end()) return false;
  // A draft of nothing but spaces counts as empty. The trimmed text is also what gets queued and
  // labelled.
  std::string text(trim_unicode(it->text));
  if (text.empty() && it->images.empty() && it->documents.empty()) return false;
  // Moved out before the erase, which invalidates the iterator.
  PromptDraft draft = std::move(*it);
  panel.prompt_drafts.erase(it);

  LiveSession& s = panel.session;
  QueuedPrompt prompt;
  prompt.display = run_draft_label(text, draft.images.size());
  prompt.prompt = text;
  prompt.images = phone_images(draft.images);
  // Just the name, path and source are known at this point; read_run_draft later replaces this
  // list with the restored documents.
  for (const PromptDraftDoc& d : draft.documents) {
    ContextAttachment doc;
    doc.name = d.name;
    doc.context_path = d.context_path;
    doc.source = document_source(d.source);
    prompt.documents.push_back(std::move(doc));
  }
  prompt.id = next_queued_prompt_id();
  // Copied first, because the prompt is moved into the queue on the next line.
  const std::uint64_t queued_id = prompt.id;
  s.queue.push_back(std::move(prompt));
  s.dirty = true;
  // Comes last since it moves the draft and the text away. Without a workspace there is nothing to
  // read from and the prompt stays as queued.
  if (env.root) read_run_draft(panel, env.gui, *env.root, std::move(draft), queued_id, std::move(text));
  return true;
}

// Applies the draft operations in order; true when the list changed.
bool apply_draft_operations(AgentPanel& panel, const PhoneRequestsEnv& env,
                            const std::vector<DraftOperation>& operations) {
  bool changed = false;
  for (const DraftOperation& op : operations) {
    if (const auto* add = std::get_if<cf::DraftAdd>(&op)) {
      if (add->text.empty() && add->images.empty()) continue;
      // The counter is raised to what the list calls for but does not go back. With the counter at
      // 3 and the list giving 7, the new draft gets 7 and the counter becomes 8; removing draft 7
      // does not free its number.
      panel.next_prompt_draft_id =
          std::max(panel.next_prompt_draft_id, next_prompt_draft_id(panel.prompt_drafts));
      PromptDraft draft;
      draft.id = panel.next_prompt_draft_id++;
      draft.text = add->text;
      draft.images = add->images;
      panel.prompt_drafts.push_back(std::move(draft));
      changed = true;
    } else if (const auto* edit = std::get_if<cf::DraftEdit>(&op)) {
      const auto it = draft_with(panel, edit->id);
      if (it == panel.prompt_drafts.end()) continue;
      // Replaces text and images as a whole and leaves the draft's documents alone. Unlike an add,
      // an edit may leave both empty.
      it->text = edit->text;
      it->images = edit->images;
      changed = true;
    } else if (const auto* remove = std::get_if<cf::DraftRemove>(&op)) {
      const std::size_t removed =
          std::erase_if(panel.prompt_drafts, [&](const PromptDraft& d) { return d.id == remove->id; });
      if (removed == 0) continue;
      changed = true;
      // Skipped when no draft had this id. The delete goes down the draft file line, so it keeps
      // its place among the other draft file work.
      if (env.root) remove_draft_folder_on_line(panel, *env.root, remove->id);
    } else if (const auto* move = std::get_if<cf::DraftMove>(&op)) {
      const auto it = draft_with(panel, move->id);
      if (it == panel.prompt_drafts.end()) continue;
      if (move->up) {
        // The first draft cannot go up nor the last one down; such a move changes nothing and
        // causes no save. Otherwise the draft trades places with its neighbour: moving 9 up in 4,
        // 7, 9 gives 4, 9, 7.
        if (it == panel.prompt_drafts.begin()) continue;
        std::iter_swap(it, std::prev(it));
      } else {
        if (std::next(it) == panel.prompt_drafts.end()) continue;
        std::iter_swap(it, std::next(it));
      }
      changed = true;
    } else if (const auto* run = std::get_if<cf::DraftRun>(&op)) {
      // Running takes the draft out of the list, so the list must be saved. Its folder is not
      // deleted here, because read_run_draft still has to read the documents in it.
      if (run_phone_draft(panel, env, run->id)) changed = true;
    }
  }
  return changed;
}

// The drafts are the panel's once read for the workspace; until the read
// has landed the operations wait in the hub (applied to a list not yet
// read, they would miss its drafts and the save would drop them). The read
// runs on the draft file line, so a look sent down the line after it comes
// back once the read is in.
bool drafts_ready(AgentPanel& panel, const PhoneRequestsEnv& env) {
  // With no workspace there is no file to wait for, so the operations apply to the list in memory
  // and the caller skips the save.
  if (!env.root) return true;
  if (!panel.prompt_drafts_root || !same_path(*panel.prompt_drafts_root, *env.root)) {
    // The mark from an earlier read no longer holds once a new load starts.
    panel.phone_drafts_read.reset();
    load_prompt_drafts(panel, env.gui, *env.root);
  }
  // Compared with the present workspace, so a look that came back for a previous one does not
  // count.
  if (panel.phone_drafts_read && same_path(*panel.phone_drafts_read, *env.root)) return true;
  // One look is on its way at a time; passes made meanwhile report not ready.
  if (panel.phone_drafts_checking) return false;
  panel.phone_drafts_checking = true;
  const bool posted = post_draft_file_job(
      panel, [root = *env.root, tx = panel.updates.sender, waker = env.gui.waker]() mutable {
        tx.send(PanelUpdate([root](AgentPanel& p, const PanelGui&) {
          p.phone_drafts_checking = false;
          // Stores the workspace the look was sent for. If the panel has moved to another since,
          // the comparison above fails and a new look is sent.
          p.phone_drafts_read = root;
        }));
        if (waker) waker->request_repaint();
      });
  // Lowered again so that the next pass can retry.
  if (!posted) panel.phone_drafts_checking = false;
  return false;
}

void preview_file(AgentPanel& panel, const PhoneRequestsEnv& env, std::string path) {
  if (!env.root || !panel.phone_events) return;
  // The job gets its own copies of the root and the sender, as it may run after this call has
  // returned.
  post_reply_job(panel, env.gui, [root = *env.root, path = std::move(path), sender = panel.phone_events] {
    FilePreview preview = build_file_diff_preview(root, path);
    // A link inside the workspace that leads out of it is refused as such,
    // not shown as a missing file.
    std::error_code ec;
    const fs::path joined = root / preview.path;
    // symlink_status does not follow the link, so a link whose target is missing gets in here too.
    // canonical then fails and the preview built above stands.
    if (fs::is_symlink(fs::symlink_status(joined, ec)) || fs::exists(joined, ec)) {
      std::error_code a;
      std::error_code b;
      const fs::path target = fs::canonical(joined, a);
      const fs::path base = fs::canonical(root, b);
      // Both sides are resolved before comparing. With root /work/app, a link docs pointing to
      // /srv/docs resolves to /srv/docs, which is not within the root, so the error replaces the
      // preview.
      if (!a && !b && !path_is_within(base, target)) {
        preview = file_preview_error(preview.path, "Path must stay inside the project.");
      }
    }
    publish(sender, RemoteEvent(preview));
  });
}

void kill_job(AgentPanel& panel, const PhoneRequestsEnv& env, std::uint64_t id) {
  if (!env.root) return;
  (void)post_panel_job(panel, env.gui, [root = *env.root, id, then = env.job_list_changed]() -> PanelUpdate {
    const std::vector<BackgroundJobSummary> jobs = list_background_jobs(root);
    // The id alone is not enough: the job must belong to this workspace. An unknown id or another
    // project's job ends with an empty update, and nothing is killed.
    const bool ours = std::any_of(jobs.begin(), jobs.end(), [&](const BackgroundJobSummary& j) {
      return j.id == id && same_path(j.project_root, root);
    });
    if (!ours) return {};
    JobScope scope;
    scope.project_root = root;
    (void)kill_background_job(id, scope);
    // The callback needs the panel, so it runs as an update after the kill call, whatever that
    // call returned.
    return [root, then](AgentPanel& panel, const PanelGui&) {
      if (then) then(panel, root);
    };
  });
}

// The secret, the server and the hub view in one job, in that order: the
// phone's view request is answered by what the other two publish.
void serve_mcp(AgentPanel& panel, const PhoneRequestsEnv& env, bool hub_asked,
               std::optional<std::pair<std::string, std::shared_ptr<SecretText>>> secret,
               std::optional<cf::AddMcpServer> server) {
  if (!env.root) {
    // No job will take the server over, so its environment values are wiped before it is dropped.
    if (server) {
      for (auto& [key, value] : server->env) wipe_secret(value);
    }
    return;
  }
  if (!hub_asked && !secret && !server) return;
  // Copies of the job share this one server instead of each holding its environment values.
  auto held = std::make_shared<std::optional<cf::AddMcpServer>>(std::move(server));
  post_reply_job(
      panel, env.gui,
      [root = *env.root, hub_asked, secret = std::move(secret), held, sender = panel.phone_events]() mutable {
        bool answered = false;
        if (secret) {
          publish(sender, RemoteEvent(set_mcp_secret_from_phone(root, secret->first, *secret->second)));
          answered = true;
        }
        if (*held) {
          publish(sender, RemoteEvent(add_mcp_server_from_phone(root, **held)));
          answered = true;
        }
        if (hub_asked && !answered) publish(sender, RemoteEvent(mcp_hub_snapshot(root)));
      });
}

// The three named keys choose a provider and clear any selected account; any other key is taken as
// an account together with its model.
void choose_model(AgentPanel& panel, const PhoneRequestsEnv& env, const std::string& key,
                  const std::string& model) {
  if (key == "copilot" || key == "codex" || key == "grok") {
    if (key == "copilot") {
      panel.copilot_model = model;
      save_choice_on_job(panel, "copilot-model", [model] { save_copilot_model(model); });
      panel.provider = SubscriptionProvider::Copilot;
    } else if (key == "codex") {
      panel.codex_model = model;
      save_choice_on_job(panel, "codex-model", [model] { save_codex_model(model); });
      panel.provider = SubscriptionProvider::Codex;
    } else {
      // This model is handed to the caller's variable when there is one; unlike the other two, no
      // save of it is started here.
      if (env.grok_model) *env.grok_model = model;
      panel.provider = SubscriptionProvider::Grok;
    }
    save_choice_on_job(panel, "active-provider", [p = panel.provider] { save_active_provider(p); });
    panel.selected_account.reset();
  } else {
    panel.selected_account = AccountSelection{key, model};
  }
  // Runs for both branches, after the selection has its final value, because the job captures a
  // copy. An empty selection is saved too, which records that no account is chosen.
  save_choice_on_job(panel, "selected-account",
                     [selection = panel.selected_account] { save_selected_account(selection); });
  // Forgetting the signature makes the phone hear the effort again, as after a refused effort.
  panel.phone_effort_signature.reset();
}

// Deletes the staged folders of run drafts whose conversation has been
// saved since their prompt was complete (a save of the one in front is
// started here when it is due), and of those whose conversation is gone.
void release_draft_folders(AgentPanel& panel, const PhoneRequestsEnv& env) {
  if (panel.phone_draft_folders.empty()) return;
  std::vector<AgentPanel::PhoneDraftFolder> waiting;
  // Several folders can belong to the conversation in front; these two flags keep it to one save
  // attempt per pass.
  bool save_started = false;
  bool save_tried = false;
  for (AgentPanel::PhoneDraftFolder& folder : panel.phone_draft_folders) {
    bool release = false;
    // A job given no key worked for the conversation in front.
    const bool front = folder.key.empty() || panel.session.mission_session_id == folder.key;
    if (!front && find_conversation(panel, folder.key) == nullptr) {
      release = true;
    } else if (front && env.root && same_path(*env.root, folder.root)) {
      // The workspace must match as well, since the save is started for this root.
      if (!save_tried) {
        save_tried = true;
        save_started = start_chat_save(panel, env.gui, folder.root);
      }
      // Not dirty is not enough while a write is still in flight. A panel without a save line has
      // none in flight.
      const bool saved =
          !panel.session.dirty && (!panel.chat_save_line || panel.chat_save_line->in_flight == 0);
      // A save started now lands on the file line before the delete.
      release = save_started || saved;
    }
    if (release) {
      remove_draft_folder_on_line(panel, folder.root, folder.id);
    } else {
      // Kept for a later pass: the conversation still exists but is in the background, belongs to
      // another workspace, or is not saved yet.
      waiting.push_back(std::move(folder));
    }
  }
  // Replaced after the loop, as the entries that wait were moved out of the old list.
  panel.phone_draft_folders = std::move(waiting);
}

}  // namespace
}  // namespace phone_req

// Gives nothing in two cases: the text is no known effort, or the provider does not offer it.
std::optional<ReasoningEffort> phone_effort_choice(SubscriptionProvider provider, std::string_view text) {
  const std::optional<ReasoningEffort> effort = parse_reasoning_effort(text);
  if (!effort) return std::nullopt;
  const std::vector<ReasoningEffort> offered = effort_options(provider);
  if (std::find(offered.begin(), offered.end(), *effort) == offered.end()) return std::nullopt;
  return effort;
}

void take_phone_requests(AgentPanel& panel, const PhoneRequestsEnv& env) {
  using phone_req::take_slot;
  if (!panel.remote_hub) return;
  RemoteHub& hub = *panel.remote_hub;
  // Refers to the session member itself, so after a conversation switch below it still means the
  // same object as panel.session.
  LiveSession& s = panel.session;

  if (const auto mode = take_slot(hub, &PhoneRequests::mode)) {
    // Text that is no known mode leaves the present mode in place.
    if (const auto parsed = permission_mode_from_text(*mode)) panel.permission_mode = *parsed;
  }
  if (const auto text = take_slot(hub, &PhoneRequests::reasoning_effort)) {
    if (const auto effort = phone_effort_choice(panel.provider, *text)) {
      choose_effort(panel, *effort);
    } else {
      // Not offered: the phone hears the effort that stays.
      panel.phone_effort_signature.reset();
    }
  }
  if (auto id = take_slot(hub, &PhoneRequests::focus_mission)) {
    panel.board_request = board_request::FocusMission{std::move(*id)};
  }
  if (const auto seq = take_slot(hub, &PhoneRequests::session_switch)) {
    // Both layers of the result must hold a value before there is a background conversation to
    // select. A resync is requested if the selection succeeds.
    if (const auto where = conversation_by_seq(panel, *seq); where && *where) {
      if (select_background_chat(panel, **where)) panel.phone_resync_requested = true;
    }
  }
  // Read after the conversation switch, so prompts sent along with a switch join the queue of the
  // conversation now in front.
  std::vector<PhonePrompt> additions = take_slot(hub, &PhoneRequests::queued_prompts);
  bool images_added = false;
  for (PhonePrompt& p : additions) {
    if (p.text.empty() && p.images.empty()) continue;
    QueuedPrompt queued;
    // The label is made first, because the next line moves the text away.
    queued.display = phone_req::queued_label(p.text, p.images.size());
    queued.prompt = std::move(p.text);
    queued.images = phone_req::phone_images(p.images);
    queued.id = next_queued_prompt_id();
    images_added = images_added || !queued.images.empty();
    panel.session.queue.push_back(std::move(queued));
    panel.session.dirty = true;
  }
  // Once after the loop, however many prompts brought images.
  if (images_added) decode_conversation_images(panel, env.gui);
  const std::vector<std::uint64_t> removals = take_slot(hub, &PhoneRequests::dequeues);
  if (!removals.empty()) {
    // Unknown ids are ignored: with 5 and 6 queued, removing 6 and 9 leaves 5. The conversation
    // becomes dirty if something was removed.
    const std::size_t removed = std::erase_if(s.queue, [&](const QueuedPrompt& q) {
      return std::find(removals.begin(), removals.end(), q.id) != removals.end();
    });
    if (removed > 0) s.dirty = true;
  }
  // The outer check tells whether the phone asked at all, the value what it asked for, so a
  // request to go on (false) is not mistaken for no request.
  if (const auto paused = take_slot(hub, &PhoneRequests::queue_paused)) {
    panel.session.queue_paused = *paused;
    panel.session.dirty = true;
  }
  // The slot is read inside this check, so operations that come too early stay in the hub for the
  // next pass. A whole batch causes one save.
  if (phone_req::drafts_ready(panel, env)) {
    const std::vector<DraftOperation> operations = take_slot(hub, &PhoneRequests::draft_operations);
    if (!operations.empty() && phone_req::apply_draft_operations(panel, env, operations) && env.root) {
      save_prompt_drafts(panel, *env.root);
    }
  }
  // Taken before the workspace check: a request made with no workspace open is dropped instead of
  // starting later in whichever one is opened next.
  const auto resume = take_slot(hub, &PhoneRequests::resume_mission);
  const auto ship = take_slot(hub, &PhoneRequests::campaign_merge);
  const auto start = take_slot(hub, &PhoneRequests::start_campaign);
  const auto abort = take_slot(hub, &PhoneRequests::abort_campaign);
  if (env.root) {
    if (resume) resume_mission_in_chat(panel, env.gui, *env.root, *resume);
    if (ship) enqueue_campaign_ship(panel, *env.root, env.gui, *ship, false);
    if (start) (void)start_campaign(panel, env.gui, *env.root, *start, true, "campaign start");
    if (abort) abort_campaign_from_chat(panel, env.gui, *env.root, *abort);
  }
  // Shares board_request with the mission focus above, so when both arrive in one pass the
  // campaign wins.
  if (auto id = take_slot(hub, &PhoneRequests::focus_campaign)) {
    panel.board_request = board_request::FocusCampaign{std::move(*id)};
  }
  if (const auto id = take_slot(hub, &PhoneRequests::campaign_launch_test)) {
    submit_campaign_launch_test(panel, *id);
  }
  const auto draft_pr = take_slot(hub, &PhoneRequests::campaign_draft_pr);
  if (env.root && draft_pr) open_campaign_draft_pr(panel, env.gui, *env.root, *draft_pr);
  if (auto path = take_slot(hub, &PhoneRequests::file_diff))
    phone_req::preview_file(panel, env, std::move(*path));
}

void serve_phone_requests(AgentPanel& panel, const PhoneRequestsEnv& env) {
  using phone_req::take_slot;
  if (!panel.remote_hub) return;
  RemoteHub& hub = *panel.remote_hub;

  if (const auto id = take_slot(hub, &PhoneRequests::kill_bg_job)) phone_req::kill_job(panel, env, *id);
  // The slot is emptied before the other conditions are tested, so a request that finds the panel
  // in the background, or without a sender, gets no reply later.
  if (take_slot(hub, &PhoneRequests::progress) && phone_req::in_front(panel) && panel.phone_events) {
    phone_req::post_reply_job(panel, env.gui, [root = env.root, sender = panel.phone_events] {
      phone_req::publish(sender, RemoteEvent(phone_progress(root)));
    });
  }
  // Same order as for progress: taken first, then answered if the panel is in front.
  if (const auto id = take_slot(hub, &PhoneRequests::draft_to_send);
      id && phone_req::in_front(panel) && panel.phone_events) {
    phone_req::post_reply_job(panel, env.gui, [root = env.root, id = *id, sender = panel.phone_events] {
      phone_req::publish(sender, RemoteEvent(phone_draft_reply(root, id)));
    });
  }
  const bool hub_asked = take_slot(hub, &PhoneRequests::mcp_hub);
  // The value leaves the hub wiped, and lives on only until it is stored.
  std::optional<std::pair<std::string, std::shared_ptr<SecretText>>> secret;
  // Done by hand instead of with take_slot, which would not wipe the hub's value. The copy must
  // come before the wipe, and the wipe before the reset.
  hub.take_some([&](PhoneRequests& r) {
    if (!r.mcp_secret) return;
    secret.emplace(r.mcp_secret->first, std::make_shared<SecretText>(r.mcp_secret->second));
    wipe_secret(r.mcp_secret->second);
    r.mcp_secret.reset();
  });
  std::optional<cf::AddMcpServer> server;
  hub.take_some([&](PhoneRequests& r) {
    if (!r.mcp_server) return;
    // Copied whole first; then the environment values left in the hub are wiped before the slot is
    // cleared.
    server = *r.mcp_server;
    for (auto& [key, value] : r.mcp_server->env) wipe_secret(value);
    r.mcp_server.reset();
  });
  phone_req::serve_mcp(panel, env, hub_asked, std::move(secret), std::move(server));
  if (const auto model = take_slot(hub, &PhoneRequests::model)) {
    phone_req::choose_model(panel, env, model->first, model->second);
  }
}

void run_phone_requests(AgentPanel& panel, const PhoneRequestsEnv& env) {
  take_phone_requests(panel, env);
  serve_phone_requests(panel, env);
  // Comes last, so a save started here follows the queue changes and conversation switch of this
  // pass.
  phone_req::release_draft_folders(panel, env);
}

}  // namespace mossvane

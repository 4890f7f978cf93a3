/*
 * Turns what stands in the composer into a run, a queued prompt or a steer, and works out what the
 * queue strip and the toolbar show. Send and queue leave the reading of files to a panel job; if
 * that job cannot start, the prompt stays in the composer. The job's result returns as a
 * `PanelUpdate` that finds its conversation by key, since another one may be in front by then.
 * `sends_resolving` covers the gap between a send and its run, `queued_contexts_reading` marks
 * queued prompts still being read, and `send_after_accounts` remembers a send waiting for the
 * account check.
 */
#include "agent_panel/composer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "agent_panel/attachments.hpp"
#include "agent_panel/connections.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_settings.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "brain/skill_stats.hpp"
#include "providers/provider_choice.hpp"
#include "skills/skill.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Bounds the failed and the omitted mentions named in a note; attached files are all named.
constexpr std::size_t kListedMentions = 3;

// Used by both send and queue when their job is refused, so the text must stay true for either.
constexpr std::string_view kSendNotStarted =
    "Mossvane is closing and takes no more work: this message was not sent and is still in the composer.";

// What a sent prompt hands to its run once the file context is in.
struct SentTurn {
  // What the transcript shows as the operator's turn; with a skill it is the short "/name words"
  // form.
  std::string display;
  // What the model is given; with a skill it holds the full instructions, which the transcript
  // does not show.
  std::string prompt;
  std::string model_id;
  // Model and mode are fixed when the prompt is sent, so changing the picker while files are read
  // does not alter this run.
  PermissionMode mode;
  std::vector<ImageAttachment> images;
  std::vector<ContextAttachment> documents;
};

// Adds the text to the transcript as an item of the error role, where `add_notice` is used for
// ordinary news.
void add_warning(LiveSession& s, std::string text) {
  TranscriptItem item;
  item.role = TurnRole::Error;
  item.text = std::move(text);
  s.transcript.push_back(std::move(item));
}

// Returns a trimmed copy; the composer's own text keeps its spaces, so a send that fails changes
// nothing the operator typed.
std::string trimmed_text(const LiveSession& s) { return std::string(trim_unicode(s.composer_text)); }

// "a, b, c" or "a; b; c" of the first three, then "<sep>+<n> more".
std::string listed(const std::vector<std::string>& items, std::string_view separator) {
  // Five items a to e with ", " give "a, b, c, +2 more"; exactly three give "a, b, c" with no
  // tail.
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < kListedMentions; ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  if (items.size() > kListedMentions)
    out += fmt::format("{}+{} more", separator, items.size() - kListedMentions);
  return out;
}

// Reads a queued prompt's file context on a job and hands it to the prompt
// (found by id in its conversation's queue, wherever that conversation is
// by then); one that has left the queue meanwhile needs it no more. False
// when the job could not start.
bool read_queued_context(AgentPanel& panel, const PanelGui& gui, const fs::path& root, std::uint64_t id,
                         std::string text, std::vector<ContextAttachment> documents) {
  // The job owns copies of all it needs and takes the conversation's key rather than a reference,
  // as the session in front may change while the files are read.
  auto work = [root, id, key = panel.session.mission_session_id, text = std::move(text),
               documents = std::move(documents)]() {
    // Shared so that copying the update does not copy the file contents.
    auto contexts =
        std::make_shared<std::vector<FileContext>>(resolve_file_mention(documents, root, text).file_contexts);
    return PanelUpdate([key, id, contexts](AgentPanel& panel, const PanelGui&) {
      // Erased before the conversation is looked up, so the mark goes even when the conversation
      // or the prompt no longer exists.
      panel.queued_contexts_reading.erase(id);
      (void)with_conversation(panel, key, [&] {
        LiveSession& s = panel.session;
        // Looked up by id, as a position in the queue may have shifted since the job began.
        const auto it =
            std::find_if(s.queue.begin(), s.queue.end(), [id](const QueuedPrompt& p) { return p.id == id; });
        if (it == s.queue.end()) return;
        it->file_contexts = std::move(*contexts);
        // The contexts are part of the queued prompt, so the conversation has to be saved again.
        s.dirty = true;
      });
    });
  };
  if (!post_panel_job(panel, gui, std::move(work))) return false;
  // Marked only once the job is accepted; a refused job has no update that would ever take the
  // mark away.
  panel.queued_contexts_reading.insert(id);
  return true;
}

}  // namespace

// ---- requests -----------------------------------------------------------------

bool composer_has_content(const LiveSession& s) {
  // A picked skill or an attachment is enough without words; text made of blanks alone is not.
  return !trim_unicode(s.composer_text).empty() || s.picked_skill || !s.composer_images.empty() ||
         !s.composer_documents.empty();
}

// An idle conversation can send attachments or a skill without text. While a run is on, text is
// required for both steering and queueing, so attachments alone give `None`.
ComposerRequest command_enter_request(const LiveSession& s, BusySendMode busy_mode) {
  if (!s.running) return composer_has_content(s) ? ComposerRequest::Send : ComposerRequest::None;
  if (trim_unicode(s.composer_text).empty()) return ComposerRequest::None;
  return busy_mode == BusySendMode::Steer ? ComposerRequest::Steer : ComposerRequest::Queue;
}

// ---- texts of the send path -----------------------------------------------------

std::string attachment_summary(const std::vector<ImageAttachment>& images,
                               const std::vector<ContextAttachment>& documents) {
  // Images take precedence: one image with two documents reads "Image attachment". A single
  // document is shown by its name, and with nothing attached the result is empty.
  if (images.size() == 1) return "Image attachment";
  if (images.size() > 1) return fmt::format("{} image attachments", images.size());
  if (documents.size() == 1) return documents.front().name;
  if (documents.size() > 1) return fmt::format("{} document attachments", documents.size());
  return "";
}

// An empty request is allowed, as a skill can be sent without words; the text then ends right
// after "Request:".
std::string skill_prompt_text(std::string_view name, std::string_view instructions,
                              std::string_view request) {
  return fmt::format(
      "You are applying the \"{}\" skill. Follow its instructions for this "
      "request.\n\n{}\n\n---\n\nRequest:\n{}",
      name, instructions, request);
}

// Two mentions and one document give "Resolving 2 @ file mention(s) + 1 document attachment(s) as
// run context...". The caller makes sure that at least one count is above zero, or the middle
// would be blank.
std::string resolving_note(std::size_t mentions, std::size_t documents) {
  std::vector<std::string> parts;
  if (mentions > 0) parts.push_back(fmt::format("{} @ file mention(s)", mentions));
  if (documents > 0) parts.push_back(fmt::format("{} document attachment(s)", documents));
  return fmt::format("Resolving {} as run context...", fmt::join(parts, " + "));
}

std::string mention_tip_note() {
  return fmt::format(
      "Tip: type @ followed by a workspace path (for example @src/main.rs) to attach file contents as "
      "read-only context. Up to {} files are attached per message.",
      kMaxFileContexts);
}

// Gives at most three notes, in the order attached, failed, omitted; a group with nothing in it
// adds no note, so a prompt without files gets an empty list.
std::vector<std::string> resolution_notes(const ResolvedContext& resolved) {
  std::vector<std::string> notes;
  if (!resolved.file_contexts.empty()) {
    std::vector<std::string> paths;
    for (const FileContext& file : resolved.file_contexts) {
      // A shortened file says so beside its path, so the operator knows the model did not get the
      // whole of it.
      paths.push_back(file.truncated ? fmt::format("{} (truncated to {} chars)", file.path, kFileContextChars)
                                     : file.path);
    }
    notes.push_back("Attached file context: " + fmt::format("{}", fmt::join(paths, ", ")));
  }
  if (!resolved.errors.empty()) {
    std::vector<std::string> failures;
    for (const MentionError& e : resolved.errors)
      failures.push_back(fmt::format("{} ({})", e.mention, e.message));
    notes.push_back(fmt::format(
        "Some @ file context could not be attached: {}. Fix the path or pick a completion from the @ menu, "
        "then send again.",
        listed(failures, "; ")));
  }
  if (!resolved.omitted.empty()) {
    notes.push_back(fmt::format(
        "Only the first {} @ file mentions were attached; omitted: {}. Split extra files into a follow-up "
        "message if needed.",
        kMaxFileContexts, listed(resolved.omitted, ", ")));
  }
  return notes;
}

// ---- send, queue, steer -----------------------------------------------------------

std::string_view awaiting_accounts_notice() {
  // The wording also serves as a mark: `take_send_after_accounts` compares the standing notice
  // with it to know whether that notice is its own.
  return "Reading your model accounts\xE2\x80\xA6 the message is sent as soon as they are read.";
}

// Answers true once for a waiting send. It stays false while the accounts are unread or while a
// conversation other than the waiting one is in front; the request is kept for later in both
// cases.
bool take_send_after_accounts(AgentPanel& panel) {
  if (!panel.connections || panel.send_after_accounts != panel.session.mission_session_id) return false;
  panel.send_after_accounts.reset();
  // A different notice that has replaced the waiting one since is left standing.
  if (panel.composer_notice == awaiting_accounts_notice()) panel.composer_notice.reset();
  return true;
}

// Checks run from cheapest to last: busy, slash command, empty composer, accounts, model,
// workspace, job. `AwaitingAccounts`, `NoModel` and `NotStarted` leave the composer as it was, so
// the same prompt can be sent again.
SendOutcome send_composer_prompt(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                                 const std::string& model_id, PermissionMode mode,
                                 const SendServices& services) {
  LiveSession& s = panel.session;
  // A prompt whose file context is still being read goes first: this one
  // stays in the composer until it has started.
  if (s.running || panel.sends_resolving.contains(s.mission_session_id)) return SendOutcome::Ignored;
  // 1.
  if (std::optional<SlashCommand> command = parse_slash_command(s.composer_text)) {
    // Taken out before the command is handled, so text that handling puts into the composer is not
    // wiped afterwards. Commands come ahead of the account checks and so work with no model
    // connected.
    const std::string text = std::exchange(s.composer_text, {});
    if (!hold_for_confirmation(panel, *command, text))
      handle_slash_command(panel, gui, *command, root, services.slash);
    return SendOutcome::Slash;
  }
  // 2.
  if (!composer_has_content(s)) return SendOutcome::Ignored;
  // 3. Until the first look at the accounts is back nothing is known
  // either way (on a fresh profile the secret store may take a while to
  // answer): the prompt waits in the composer rather than be refused.
  if (!panel.connections) {
    // Pressing send again while the check is under way must not start a second one.
    if (!panel.connections_checking) start_connection_check(panel);
    // Remembers which conversation waits, so that accounts arriving while another is in front do
    // not send that one's text.
    panel.send_after_accounts = s.mission_session_id;
    panel.composer_notice = std::string(awaiting_accounts_notice());
    return SendOutcome::AwaitingAccounts;
  }
  // Dropped so that the next line judges by the accounts as they are now, not by an earlier
  // answer.
  panel.connected_model_cache.reset();
  if (!has_connected_model(panel)) {
    panel.account_manager_request = true;
    add_notice(
        s,
        "Connect a model first \xE2\x80\x94 bring your own API key or subscription in the Account Manager "
        "(opening now), then send your message again.");
    return SendOutcome::NoModel;
  }
  // 4-6. The composer is emptied only once the prompt's job has started.
  std::string text = trimmed_text(s);
  // A reference into the session, not a copy: the display, prompt and slug must all be built
  // before `picked_skill` is reset below.
  const std::optional<PickedSkill>& skill = s.picked_skill;
  std::string display = text;
  if (skill) {
    // The operator's turn shows which skill it applied, with or without
    // words of its own.
    display = display.empty() ? "/" + skill->name : "/" + skill->name + " " + display;
  } else if (display.empty()) {
    // Reached with neither words nor a skill, so the content check above guarantees an attachment
    // to describe.
    display = attachment_summary(s.composer_images, s.composer_documents);
  }
  // The mentions below are parsed from `text` and not from this, so an @ inside a skill's
  // instructions attaches no file.
  std::string prompt = skill ? skill_prompt_text(skill->name, skill->instructions, text) : text;
  std::optional<std::string> slug;
  if (skill) slug = skill_slug(skill->name);
  // 7.
  std::vector<ImageAttachment> images = s.composer_images;
  // Copied rather than moved, because the composer must still hold its attachments if the job
  // cannot start.
  std::vector<ContextAttachment> documents = s.composer_documents;
  // 8.
  if (!root) {
    s.composer_text.clear();
    s.picked_skill.reset();
    // No run starts on this path, so the operator's turn is written into the transcript here, with
    // the error right after it.
    TranscriptItem turn;
    turn.role = TurnRole::User;
    turn.text = std::move(display);
    for (const ImageAttachment& image : images) turn.images.push_back(image.data_url);
    turn.documents = std::move(documents);
    s.transcript.push_back(std::move(turn));
    add_warning(s, "No workspace open.");
    return SendOutcome::NoWorkspace;
  }
  const std::vector<std::string> mentions = parse_file_mentions(text);
  // Counted now because the job below takes the documents by move, while the notice at the end
  // still needs the number.
  const std::size_t document_count = documents.size();
  // 10, 12 and 13 wait for the files and the brain's lock on a job; the
  // run starts on the conversation that sent, wherever it is by then.
  const std::string key = s.mission_session_id;
  auto work = [root = *root, key, text, slug = std::move(slug), record = services.record_skills_used,
               turn = std::make_shared<SentTurn>(SentTurn{std::move(display), std::move(prompt), model_id,
                                                          mode, std::move(images), std::move(documents)})]() {
    // Reads the files on the job's thread. A file that cannot be attached does not stop the send;
    // it is reported in the notes.
    auto resolved = std::make_shared<ResolvedContext>(resolve_file_mention(turn->documents, root, text));
    // The skill's use is recorded here because it can wait for a lock. A recorder given in
    // `services` takes the place of the standard one.
    if (slug) {
      const std::vector<std::string> slugs{*slug};
      if (record) {
        record(root, slugs);
      } else {
        record_skills_used(root, slugs);
      }
    }
    return PanelUpdate([root, key, turn, resolved](AgentPanel& panel, const PanelGui& gui) {
      // Must come before the conversation is looked up: if that lookup finds nothing, a key left
      // in the set would go on blocking sends from that conversation.
      panel.sends_resolving.erase(key);
      (void)with_conversation(panel, key, [&] {
        // The notes go in before the run is started, so they precede what the run adds.
        for (std::string& note : resolution_notes(*resolved)) add_notice(panel.session, std::move(note));
        // The turn is moved out of its shared holder, which leaves it empty; this update can
        // therefore start the run just once.
        run_operator_prompt(panel, root, gui, std::move(turn->display), std::move(turn->prompt),
                            turn->model_id, turn->mode, std::move(resolved->file_contexts),
                            std::move(turn->images), std::move(turn->documents));
      });
    });
  };
  // A runtime that has stopped (the program is ending) takes no job. The
  // files are not read here instead: the interface thread never waits on
  // the disk, so the prompt stays in the composer.
  if (!post_panel_job(panel, gui, std::move(work))) {
    // Nothing has been cleared or marked yet, so the warning is the only change and the operator
    // can copy the text or try again.
    add_warning(s, std::string(kSendNotStarted));
    return SendOutcome::NotStarted;
  }
  // The run has not begun, so `running` alone would let a second send through; this key blocks it
  // until the update lands.
  panel.sends_resolving.insert(key);
  s.composer_text.clear();
  s.picked_skill.reset();
  // 9.
  if (mentions.empty() && document_count == 0) {
    // An @ that was not read as a file mention gets the tip. `text` was copied into the job,
    // unlike the display and the documents, so it is still whole here.
    if (text.find('@') != std::string::npos) add_notice(s, mention_tip_note());
  } else {
    add_notice(s, resolving_note(mentions.size(), document_count));
  }
  // 11. The images carry their names to the run.
  s.composer_images.clear();
  // The job holds its own copies, so emptying the composer does not touch what the run will get.
  s.composer_documents.clear();
  return SendOutcome::Sent;
}

// Goes on the end of the text meant for the model; the queue and its notice show the prompt
// without it.
std::string_view queued_task_suffix() {
  return "\n\n[queued task] You set this aside while finishing a previous mission, so it may be unrelated to "
         "that work. If it's in your wheelhouse, do it; if a teammate is a clearly better fit, hand it off "
         "to "
         "them (Handoff) rather than forcing it.";
}

// Returns true once the prompt is in the queue. False means nothing was queued and the composer is
// unchanged: either it was empty or the job for its files was refused.
bool queue_composer_prompt(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  LiveSession& s = panel.session;
  const std::string text = trimmed_text(s);
  if (text.empty() && s.composer_images.empty() && s.composer_documents.empty()) return false;
  QueuedPrompt item;
  item.display = text.empty() ? attachment_summary(s.composer_images, s.composer_documents) : text;
  item.prompt = text + std::string(queued_task_suffix());
  // Copies again, since the job that reads the files may still be refused and the prompt must then
  // stay whole in the composer.
  item.images = s.composer_images;
  item.documents = s.composer_documents;
  // Given before the job starts, because the job's update finds the prompt by this id.
  item.id = next_queued_prompt_id();
  // The update that hands over the context lands on a later frame, after
  // the prompt is in the queue. Without a job the files are not read here
  // either: the prompt stays in the composer.
  if (root && (!item.documents.empty() || !parse_file_mentions(text).empty()) &&
      !read_queued_context(panel, gui, *root, item.id, text, item.documents)) {
    // Returns before the prompt is queued, so none ends up there still waiting for contexts that
    // no job will bring.
    add_warning(s, std::string(kSendNotStarted));
    return false;
  }
  // Copied because the item is moved into the queue before the notice is written.
  std::string label = item.display;
  s.queue.push_back(std::move(item));
  s.dirty = true;
  // The number is the queue's length after the push, so the first prompt set aside is #1.
  add_notice(s, fmt::format("\xEE\x86\x9A queued item #{} (runs after the current mission): {}",
                            s.queue.size(), label));
  s.composer_text.clear();
  s.composer_images.clear();
  s.composer_documents.clear();
  return true;
}

// Sends text into the run that is already going. Only text can be steered: attachments stay in the
// composer, and so does the text unless the run's inbox accepts it.
SteerOutcome steer_composer_prompt(AgentPanel& panel) {
  LiveSession& s = panel.session;
  const std::string text = trimmed_text(s);
  if (text.empty()) return SteerOutcome::Empty;
  // A closed queue means the run has ended: the text would be read by no
  // one, so it stays where the operator can send it as a prompt.
  if (!s.running || !s.steer_inbox || !s.steer_inbox->push(text)) {
    add_warning(s,
                "The run ended before this steer reached it \xE2\x80\x94 your text is still in the composer; "
                "send it as a new prompt.");
    return SteerOutcome::RunEnded;
  }
  add_notice(s, "\xE2\x86\x92 steered: " + text);
  s.composer_text.clear();
  return SteerOutcome::Steered;
}

// ---- queue strip -------------------------------------------------------------------

std::optional<QueueStripView> queue_strip_view(const LiveSession& s) {
  if (s.queue.empty()) return std::nullopt;
  QueueStripView view;
  const QueuedPrompt& front = s.queue.front();
  // The label shows the prompt that is next in line, cut in the middle so that both its start and
  // its end can be read.
  view.label = ellipsize_middle(front.display, 72);
  view.items = s.queue.size();
  // Images are counted over the whole queue, not just the prompt named in the label.
  for (const QueuedPrompt& item : s.queue) view.images += item.images.size();
  view.held = s.queue_paused;
  if (view.held) {
    // The button names what a click would do, so a held queue offers "Resume" and a running one
    // "Hold".
    view.hold_icon = "\xEE\x8F\x90";  // U+E3D0
    view.hold_label = "Resume";
    view.hold_hint = "Let queued prompts run again, one per turn";
    view.hold_accent = rgb(57, 217, 138);
  } else {
    view.hold_icon = "\xEE\x8E\x9E";  // U+E39E
    view.hold_label = "Hold";
    view.hold_hint =
        "Stop auto-run when the agent finishes \xE2\x80\x94 items stay here so you can edit them";
    view.hold_accent = rgb(255, 180, 84);
  }
  // Steering needs a run to steer, and a front prompt that has a plain text form and did not come
  // from another project.
  view.steer_offered = s.running && !front.cross_project_origin && queued_prompt_text(front).has_value();
  return view;
}

// Acts on one click per call, with steer ahead of hold and hold ahead of opening the window, so a
// press on a button lying on the strip does not also open it.
void apply_queue_strip(AgentPanel& panel, const QueueStripClicks& clicks) {
  LiveSession& s = panel.session;
  if (clicks.steer) {
    (void)steer_next_queued_prompt(panel);
  } else if (clicks.hold) {
    s.queue_paused = !s.queue_paused;
    // Whether the queue is held is part of the conversation, so the change has to be saved;
    // opening the window below marks nothing.
    s.dirty = true;
  } else if (clicks.strip) {
    s.queue_window_open = true;
  }
}

// ---- attachment chips ---------------------------------------------------------------

void remove_composer_image(LiveSession& s, std::size_t index) {
  // An index past the end is ignored, since erasing there would be undefined.
  if (index < s.composer_images.size()) s.composer_images.erase(s.composer_images.begin() + index);
}

// Same bounds rule as for images; later documents move down one place, so indexes held from before
// are stale.
void remove_composer_document(LiveSession& s, std::size_t index) {
  if (index < s.composer_documents.size()) s.composer_documents.erase(s.composer_documents.begin() + index);
}

// Turns an attachment into composer text and removes its chip. One with text of its own is pasted
// in full on a new line; otherwise its path is added as a mention, so "see" and "src/a.cpp" become
// "see @src/a.cpp".
void insert_composer_document(LiveSession& s, std::size_t index) {
  if (index >= s.composer_documents.size()) return;
  // Moved out first, because the erase destroys or overwrites this slot.
  ContextAttachment doc = std::move(s.composer_documents[index]);
  s.composer_documents.erase(s.composer_documents.begin() + index);
  std::string& text = s.composer_text;
  if (doc.text) {
    // The break is added only when needed: an empty composer, or one already ending in a newline,
    // gets none.
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += *doc.text;
  } else {
    if (!text.empty() && !text.ends_with(' ')) text += ' ';
    text += "@" + doc.context_path;
  }
}

FilesPickerRequest attach_picker_request(AttachKind kind) {
  FilesPickerRequest request;
  if (kind == AttachKind::Images) {
    request.title = "Attach image";
    request.filter_name = "Images";
    request.extensions = {"png", "jpg", "jpeg", "gif", "webp"};
  } else {
    request.title = "Attach file";
    request.filter_name = "Documents";
    request.extensions = {"txt", "md",   "rs",  "toml", "json", "yaml", "yml", "log",  "csv",  "ts",
                          "tsx", "js",   "jsx", "py",   "go",   "java", "c",   "h",    "cpp",  "hpp",
                          "css", "html", "xml", "sh",   "ps1",  "sql",  "env", "diff", "patch"};
  }
  return request;
}

bool start_attach_picker(AgentPanel& panel, const PanelGui& gui, AttachKind kind,
                         const std::optional<fs::path>& root, FilesPicker picker) {
  // A caller can pass its own picker; an empty one means the standard dialog.
  if (!picker) picker = run_files_picker;
  return post_panel_job(
      panel, gui,
      [kind, root, picker = std::move(picker), key = panel.session.mission_session_id]() -> PanelUpdate {
        // The picker returns once the choice is made, which can take as long as the operator
        // likes, so it runs on the job and not on the interface thread.
        auto files = std::make_shared<std::vector<fs::path>>(picker(attach_picker_request(kind)));
        return [kind, root, key, files](AgentPanel& panel, const PanelGui& gui) {
          // Files chosen for a conversation that is no longer in front are dropped, so they cannot
          // land in another one's composer.
          if (panel.session.mission_session_id != key) return;
          for (const fs::path& file : *files) {
            if (kind == AttachKind::Images) {
              attach_image_file(panel, gui, file);
            } else {
              attach_file(panel, gui, file, root);
            }
          }
        };
      });
}

void attach_dropped_files(AgentPanel& panel, const PanelGui& gui, const std::vector<fs::path>& files,
                          const std::optional<fs::path>& root) {
  // Images and documents alike go through `attach_file`, one by one in the order dropped.
  for (const fs::path& file : files) attach_file(panel, gui, file, root);
}

// ---- toolbar ---------------------------------------------------------------------------

std::string_view permission_mode_chip_label(PermissionMode mode) {
  switch (mode) {
    case PermissionMode::Plan:
      return "Plan";
    case PermissionMode::AcceptEdits:
      return "Accept";
    case PermissionMode::Bypass:
      return "Full";
  }
  // Reached only by a value outside the enum; it reads as "Accept".
  return "Accept";
}

// Builds the chip's text in two cuts: the model and effort names are shortened first so the mode
// still fits, then the whole line is. The panel is not const because a reasoning effort may be
// corrected on the way.
ComposerChip composer_chip(AgentPanel& panel, std::string_view model_id, bool connected, bool compact) {
  ComposerChip chip;
  chip.connected = connected;
  chip.min_width = compact ? 118.0f : 148.0f;
  const std::string mode(permission_mode_chip_label(panel.permission_mode));
  const LiveSession& s = panel.session;
  // Can be empty even during a run, when no label is known; the chip then falls back to the
  // picker's model.
  const std::optional<std::string> run_label =
      s.running ? display_model_label(s.model_label, s.route_label) : std::nullopt;
  if (run_label) {
    chip.full = ellipsize_middle(*run_label, compact ? 16 : 24) + " \xC2\xB7 " + mode;
  } else {
    const std::string base = connected
                                 ? ellipsize_middle(current_model_label(panel, model_id), compact ? 12 : 18)
                                 : std::string("Connect a model");
    // Effort is shown only when no account is selected and the model supports it; otherwise the
    // chip holds just model and mode.
    if (!panel.selected_account && effort_supported(panel, model_id)) {
      // The effort file follows the correction the first frame it is seen.
      (void)repair_effort(panel);
      chip.full = base + " \xC2\xB7 " +
                  ellipsize_end(effort_label(panel.reasoning_effort), compact ? 6 : 10) + " \xC2\xB7 " + mode;
    } else {
      chip.full = base + " \xC2\xB7 " + mode;
    }
  }
  // The final cut applies to the button's text alone; `chip.full` stays longer for the hover.
  chip.text = "\xEE\x90\xB4 " + ellipsize_end(chip.full, compact ? 28 : 42);  // U+E434
  if (run_label) {
    chip.hover = "This run: " + *run_label +
                 "\n\nClick to change model, thinking effort & permission mode for the next prompt.";
  } else if (s.running || connected) {
    // Also covers a run without a known label, so the chip does not claim that nothing is
    // connected while one is going.
    chip.hover = chip.full + "\n\nModel, thinking effort & permission mode";
  } else {
    chip.hover = "No model connected yet - click to set one up";
  }
  return chip;
}

std::optional<ToolbarLabel> run_model_note(const LiveSession& s, SandboxMode sandbox) {
  if (!s.running) return std::nullopt;
  const std::optional<std::string> label = display_model_label(s.model_label, s.route_label);
  if (!label) return std::nullopt;
  // The last value asks for a separating dot, needed only if something follows: with the sandbox
  // off and no tokens counted there is neither badge nor statistics, so it is false.
  return ToolbarLabel{
      ellipsize_middle(*label, 22),
      "This run is using " + *label +
          ". Campaign missions can bind a different model than the composer picker; the picker "
          "still sets the next prompt.",
      !(sandbox == SandboxMode::Off && s.session_tokens == 0)};
}

std::optional<ToolbarLabel> sandbox_badge(SandboxMode sandbox, std::uint32_t session_tokens) {
  // The statistics follow the badge and are absent at zero tokens, so the dot depends on the same
  // count.
  const bool dot = session_tokens != 0;
  switch (sandbox) {
    case SandboxMode::Off:
      return std::nullopt;
    case SandboxMode::Advisory:
      return ToolbarLabel{
          "\xEE\x90\x8A sandboxed (advisory)",  // U+E40A
          "Advisory sandbox \xE2\x80\x94 network-shaped shell commands are refused by a string "
          "check. Not OS-level isolation.",
          dot};
    case SandboxMode::Os:
      return ToolbarLabel{
          "\xEE\x90\x8C OS-sandboxed",  // U+E40C
          "OS sandbox (bubblewrap) \xE2\x80\x94 shell commands run isolated: filesystem writable only "
          "in this workspace and granted folders, network denied by the OS. Fail-closed.",
          dot};
  }
  return std::nullopt;
}

std::optional<SessionStats> session_stats(const LiveSession& s) {
  const std::uint64_t total = s.session_tokens;
  // Besides hiding an empty label, this keeps the percentage below from dividing by zero.
  if (total == 0) return std::nullopt;
  const std::uint64_t cached = s.session_cache_read;
  SessionStats stats;
  stats.label = "Session: " + format_compact_count(total) + " tok";
  if (s.session_cost > 0) stats.label += " \xC2\xB7 ~" + format_cost_usd(s.session_cost);
  if (cached != 0) {
    // 900 cached of 1200 tokens gives 75. The clamp keeps the value in a range that converts to an
    // integer safely; it does not limit it to 100.
    const double p = std::clamp(std::round(100.0 * static_cast<double>(cached) / static_cast<double>(total)),
                                0.0, 4294967295.0);
    stats.label += fmt::format(" \xC2\xB7 {}% cached", static_cast<std::uint64_t>(p));
  }
  // An unknown window counts as 0 and leaves out the context part, gauge included.
  const std::uint32_t window = s.context_window.value_or(0);
  if (s.last_usage && window != 0) {
    // The first term is widened so that the whole sum is done in 64 bits and cannot wrap at 32.
    const std::uint64_t used = std::uint64_t{s.last_usage->prompt_tokens} + s.last_usage->cache_read_tokens +
                               s.last_usage->cache_creation_tokens;
    const float q = std::clamp(std::round(100.0f * static_cast<float>(used) / static_cast<float>(window)),
                               0.0f, 4294967295.0f);
    stats.label += fmt::format(" \xC2\xB7 ctx {}/{} ({}%)", format_compact_count(used),
                               format_compact_count(window), static_cast<std::uint64_t>(q));
    // Capped at 1 for the gauge, unlike the label's percentage: 250000 tokens used of a 200000
    // window reads 125% in the label, while the gauge and its hover stop at 100%.
    const float r = std::min(1.0f, static_cast<float>(used) / static_cast<float>(window));
    stats.context_fraction = r;
    const int n = static_cast<int>(std::lround(100.0f * r));
    // The warning starts at 0.85, the same point at which `context_gauge_colour` turns red; change
    // the two together.
    stats.gauge_hover =
        r >= 0.85f ? fmt::format(
                         "Context window {}% full \xE2\x80\x94 close to the model's limit. The harness will "
                         "compact the older conversation automatically soon; start a fresh chat (New) to "
                         "reset sooner.",
                         n)
                   : fmt::format(
                         "Context window {}% full. When it fills, the harness automatically compacts the "
                         "older middle of the conversation to make room.",
                         n);
  }
  // The counts are unsigned, so a cached count above the total would wrap to a huge number without
  // this check.
  const std::uint64_t fresh = cached > total ? 0 : total - cached;
  stats.hover = fmt::format(
      "Tokens processed this chat session: {}.\n\xE2\x89\x88 {} fresh (full-rate input + output) + {} cached "
      "re-reads (billed ~10%). An agentic run re-sends the growing context every step, so the headline is "
      "mostly "
      "the SAME context re-counted \xE2\x80\x94 your real usage tracks the fresh portion, not the "
      "total.\nCost $ "
      "shows for metered (API-key) runs only; subscriptions/local show none. ctx = the last turn's input vs "
      "the "
      "model's window.",
      format_compact_count(total), format_compact_count(fresh), format_compact_count(cached));
  return stats;
}

// Tested from the top down with inclusive limits: 0.85 is already red, 0.6 already amber, and
// anything lower green.
Rgba context_gauge_colour(float fraction) {
  if (fraction >= 0.85f) return rgb(208, 87, 87);
  if (fraction >= 0.6f) return rgb(216, 162, 0);
  return rgb(76, 194, 106);
}

ToolbarColours toolbar_colours(Rgba accent, Rgba widget_fill, Rgba weak_text, Rgba extreme_bg,
                               bool connected) {
  ToolbarColours c;
  c.accent = accent;
  c.attach_fill = scale_color(widget_fill, 0.45f);
  c.attach_stroke = scale_color(accent, 0.75f);
  // Set before `chip_stroke`, which is a dimmer shade of it; an unconnected chip therefore gets a
  // weak outline as well.
  c.chip = connected ? accent : weak_text;
  c.chip_fill = scale_color(widget_fill, 0.35f);
  c.chip_stroke = scale_color(c.chip, 0.65f);
  c.usage_fill = scale_color(widget_fill, 0.35f);
  c.usage_stroke = scale_color(accent, 0.65f);
  c.gauge_track = extreme_bg;
  return c;
}

std::optional<HoverRing> hover_ring_at(float t) {
  // Written as a negated comparison so that a NaN gives no ring too, which `t <= 0` would let
  // through.
  if (!(t > 0)) return std::nullopt;
  t = std::min(t, 1.0f);
  // The values grow evenly with `t`: halfway they are 1.75, 1.4 and 0.6, and at full strength 2.5,
  // 1.8 and 0.75.
  return HoverRing{1 + 1.5f * t, 1 + 0.8f * t, 0.45f + 0.3f * t};
}

std::optional<std::string> grok_usage_address(std::string_view setting) {
  const std::string_view address = trim_unicode(setting);
  if (address.size() <= 8 || !ascii_lowered(address.substr(0, 8)).starts_with("https://"))
    return std::nullopt;
  return std::string(address);
}

}  // namespace mossvane

/*
 * Lists the user's GitHub repositories and clones one into a new folder, then opens that folder as
 * the workspace. Slow work runs on jobs that send one outcome through a channel and ask for a
 * repaint; the apply functions take it on the interface thread. The session holds the dialog and
 * the two receivers, and an outcome that arrives after the dialog has closed changes nothing. The
 * folder picker answers through the app's message queue instead.
 */
#include "main/dialogs/clone_dialog.hpp"

#include <chrono>

#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "git/clone.hpp"
#include "main/workspace/workspace_session.hpp"
#include "platform/native_dialog.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Each field is bound to a member of `out`, so reading fills it in place. A missing name or url
// fails the read; the optional fields may be absent.
Status read_gh_repo(const record::Node& node, GhRepo& out) {
  const record::Field fields[] = {
      record::required("nameWithOwner", out.name_with_owner),
      record::required("url", out.url),
      record::optional("sshUrl", out.ssh_url),
      record::optional("description", out.description),
      record::optional("isPrivate", out.is_private),
  };
  return record::read_struct(node, "struct GhRepo", fields);
}

}  // namespace

// The names after --json must match the fields `read_gh_repo` asks for: dropping a required one
// here would make every entry fail. At most 200 repositories are listed.
std::vector<std::string> repository_list_args() {
  return {"repo", "list", "--limit", "200", "--json", "nameWithOwner,url,sshUrl,description,isPrivate"};
}

// All or nothing: one entry that can't be read fails the whole list, while "[]" gives an empty
// list and no error.
Result<std::vector<GhRepo>> read_gh_repos(std::string_view json) {
  auto doc = record::parse(json);
  if (!doc) return doc.error();
  if (!doc->is_array()) return record::invalid_type(*doc, "a sequence");
  std::vector<GhRepo> repos;
  repos.reserve(doc->items.size());
  for (const record::Node& item : doc->items) {
    GhRepo repo;
    if (auto read = read_gh_repo(item, repo); !read) return read.error();
    repos.push_back(std::move(repo));
  }
  return repos;
}

JobOutcome<std::vector<GhRepo>> list_github_repos(const GhCli& cli) {
  JobOutcome<std::vector<GhRepo>> out;
  auto listed = run_gh(repository_list_args(), fs::path(), cli);
  if (!listed) {
    const GhError& e = listed.error();
    if (e.kind == GhError::Kind::SpawnFailed) {
      out.error = "failed to run gh: " + e.system_error;
    } else {
      // gh ran but reported failure; its own message is shown, with a fixed text for when it
      // printed none.
      out.error = e.stderr_text.empty() ? std::string("gh repo list failed") : e.stderr_text;
    }
    return out;
  }
  auto repos = read_gh_repos(*listed);
  if (!repos) {
    out.error = "could not parse gh repo list: " + repos.error().text();
    return out;
  }
  out.value = std::move(*repos);
  return out;
}

std::string repo_name_from_url(std::string_view url) {
  std::string_view rest = trim_unicode(url);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view segment;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = rest.find_first_of("/:", start);
    const std::string_view part = rest.substr(start, end == std::string_view::npos ? end : end - start);
    // Empty pieces, such as the one inside "//", don't replace the last real one.
    if (!part.empty()) segment = part;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (segment.size() >= 4 && segment.ends_with(".git")) segment.remove_suffix(4);
  segment = trim_unicode(segment);
  return segment.empty() ? std::string("repo") : std::string(segment);
}

std::string clone_destination_for(const fs::path& picked, std::string_view url) {
  return utf8_sanitize((picked / repo_name_from_url(url)).string());
}

void open_clone_dialog(App& app) {
  WorkspaceSessionState& s = app.session;
  // A second request keeps the open dialog, with what was typed and any clone under way.
  if (s.clone_dialog) return;
  CloneDialog dialog;
  // Whether gh is installed comes from the connection snapshot; the
  // interface thread never waits on gh itself.
  const bool gh =
      app.agent_panel.connections ? app.agent_panel.connections->gh_installed : app.agent_panel.gh_installed;
  if (gh) {
    auto [tx, rx] = make_channel<JobOutcome<std::vector<GhRepo>>>();
    const GhCli cli = app.agent_panel.gh_cli;
    dialog.loading_repos = spawn_app_job(app, [tx = std::move(tx), cli, waker = app.waker]() mutable {
      (void)tx.send(list_github_repos(cli));
      if (waker) waker->request_repaint();
    });
    // The receiver is kept only when the job started, in step with `loading_repos`; otherwise the
    // dialog opens without a list to wait for.
    if (dialog.loading_repos) s.repository_list = std::move(rx);
  }
  s.clone_dialog = std::move(dialog);
}

void run_clone_job(Sender<JobOutcome<fs::path>> tx, std::string url, fs::path destination,
                   std::stop_token stop, std::shared_ptr<Waker> waker) {
  // A large repository over a slow link may take as long as it takes: the
  // operator has Cancel, so there is no time limit.
  const Status cloned = clone_repository(url, destination, stop, std::chrono::milliseconds{0});
  if (cloned) {
    (void)tx.send(JobOutcome<fs::path>{destination, ""});
  } else {
    (void)tx.send(JobOutcome<fs::path>{std::nullopt, cloned.error().text()});
  }
  // After the send, so the frame it wakes finds the outcome waiting.
  if (waker) waker->request_repaint();
}

void start_clone(App& app) {
  WorkspaceSessionState& s = app.session;
  if (!s.clone_dialog || s.clone_dialog->cloning) return;
  CloneDialog& d = *s.clone_dialog;
  const std::string url(trim_unicode(d.repo_url));
  const std::string dest(trim_unicode(d.dest_folder));
  if (url.empty()) {
    d.error = "Enter a repository URL.";
    return;
  }
  if (dest.empty()) {
    d.error = "Choose a destination folder.";
    return;
  }
  std::error_code ec;
  // If the check itself fails, `exists` returns false and the clone goes ahead and reports its own
  // error.
  if (fs::exists(fs::path(dest), ec)) {
    d.error = dest + " already exists.";
    return;
  }
  d.error.reset();
  d.cloning = true;
  auto [tx, rx] = make_channel<JobOutcome<fs::path>>();
  s.clone_result = std::move(rx);
  const bool started = spawn_app_job(
      app, [tx = std::move(tx), url, dest, stop = d.stop.get_token(), waker = app.waker]() mutable {
        run_clone_job(std::move(tx), url, fs::path(dest), stop, waker);
      });
  // An unrun job closed its channel: the next poll reports the lost worker.
  (void)started;
}

void cancel_clone(App& app) {
  WorkspaceSessionState& s = app.session;
  // The stop source lives in the dialog, so the request comes before the reset. Dropping the
  // receivers then discards whatever the jobs still send.
  if (s.clone_dialog) s.clone_dialog->stop.request_stop();
  s.clone_dialog.reset();
  s.clone_result.reset();
  s.repository_list.reset();
}

void browse_clone_destination(App& app) {
  // Holds only the queue's sender and the waker, not the app, because the picker may answer on
  // another thread. The dialog is changed in the message, on the interface thread, where it may
  // have closed meanwhile. The URL is read then too, so the folder name follows what is typed at
  // that moment.
  auto apply = [tx = app.message_tx, waker = app.waker](std::optional<fs::path> picked) mutable {
    if (!picked) return;  // cancelled: nothing changes
    tx.send([folder = *picked](App& a) {
      if (!a.session.clone_dialog) return;
      a.session.clone_dialog->dest_folder = clone_destination_for(folder, a.session.clone_dialog->repo_url);
    });
    if (waker) waker->request_repaint();
  };
  if (app.session.services.pick_folder) {
    app.session.services.pick_folder(app, std::move(apply));
    return;
  }
  start_folder_picker_job(ensure_agent_runtime(app.agent_panel), FolderPickerRequest{}, std::move(apply));
}

void apply_clone_result(App& app) {
  WorkspaceSessionState& s = app.session;
  // Two layers: the outer one is empty while no answer has come, the inner one when the worker
  // ended without sending.
  auto outcome = take_job_outcome(s.clone_result);
  if (!outcome) return;
  // A clone that ends after its dialog was closed opens nothing: the
  // operator gave up on it, and the window must not change under them.
  if (!s.clone_dialog) return;
  if (*outcome && (*outcome)->value) {
    const fs::path folder = *(*outcome)->value;
    s.repository_list.reset();
    s.clone_dialog.reset();
    switch_workspace(app, folder);
    return;
  }
  // The dialog stays open with its URL and folder, so the operator can correct them and try again.
  s.clone_dialog->cloning = false;
  s.clone_dialog->error = *outcome ? (*outcome)->error : std::string(kCloneWorkerStopped);
}

void apply_repository_list(App& app) {
  WorkspaceSessionState& s = app.session;
  auto outcome = take_job_outcome(s.repository_list);
  // The outcome has been taken by now, so a list arriving without a dialog is dropped and can't
  // reach a later one.
  if (!outcome || !s.clone_dialog) return;
  s.clone_dialog->loading_repos = false;
  // A failed listing becomes an empty list; a lost worker leaves `account_repos` as it was.
  if (*outcome)
    s.clone_dialog->account_repos = (*outcome)->value ? std::move(*(*outcome)->value) : std::vector<GhRepo>{};
}

}  // namespace mossvane

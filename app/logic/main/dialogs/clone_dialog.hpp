// The clone dialog's controller: opening it (with the GitHub repository
// list job when gh is installed), the folder name proposed for a URL, the
// checks before a clone, the clone job with its stop, Cancel, Browse, and
// the logic pass's reading of both jobs' results.
//
// Interface thread, except the job bodies (`list_github_repos`,
// `run_clone_job`), which run on their own threads. Failures end up as the
// dialog's `error`; a failed repository list only hides the account
// section.
#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "git/github.hpp"
#include "main/app.hpp"

namespace mossvane {

inline constexpr const char* kCloneWorkerStopped = "Clone worker stopped unexpectedly.";

// Opens the dialog when it is closed, starting the repository list job
// when gh is known to be installed.
void open_clone_dialog(App& app);

// The gh arguments of the repository list.
std::vector<std::string> repository_list_args();
// gh's JSON answer, strictly: an array of records whose `nameWithOwner` and
// `url` are required and whose keys are never repeated.
Result<std::vector<GhRepo>> read_gh_repos(std::string_view json);
// The list job's body: runs gh and reads its answer.
JobOutcome<std::vector<GhRepo>> list_github_repos(const GhCli& cli);

// The folder name proposed for a clone of `url` ("repo" when it names none).
std::string repo_name_from_url(std::string_view url);
// The destination Browse proposes: the picked folder joined with that name.
std::string clone_destination_for(const std::filesystem::path& picked, std::string_view url);

// The clone job's body: clones without a time limit until `stop` fires,
// then sends the destination or the error text and asks for a repaint.
void run_clone_job(Sender<JobOutcome<std::filesystem::path>> tx, std::string url,
                   std::filesystem::path destination, std::stop_token stop, std::shared_ptr<Waker> waker);

// "Clone & open": checks the fields and starts the clone job.
void start_clone(App& app);
// "Cancel": stops a running clone's git and closes the dialog; results
// that come later are dropped.
void cancel_clone(App& app);
// "Browse…": the folder picker job; a pick fills the destination while the
// dialog is still open.
void browse_clone_destination(App& app);

// The logic pass's readers of the two jobs.
void apply_clone_result(App& app);
void apply_repository_list(App& app);

}  // namespace mossvane

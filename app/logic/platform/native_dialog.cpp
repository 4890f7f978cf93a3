#include "platform/native_dialog.hpp"

#include <system_error>

#include "base/process.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::vector<std::string> folder_picker_args(const FolderPickerRequest& request) {
  std::vector<std::string> args{"--file-selection", "--directory"};
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  if (request.start_dir) {
    std::string start = request.start_dir->string();
    if (!start.empty() && start.back() != '/') start += '/';
    args.push_back("--filename=" + start);
  }
  return args;
}

std::optional<fs::path> picked_folder_from(const std::string& output, int exit_code) {
  if (exit_code != 0) return std::nullopt;  // 1: cancelled; others: failed
  const std::string line = output.substr(0, output.find('\n'));
  if (line.empty() || line.front() != '/') return std::nullopt;
  return fs::path(line);
}

std::optional<fs::path> run_folder_picker(const FolderPickerRequest& request) {
  ProcessLaunch launch;
  launch.program = request.program;
  launch.args = folder_picker_args(request);
  RunOptions options;
  options.capture_limit = 64 * 1024;
  auto ran = run_process(launch, options);
  if (!ran || ran->timed_out) return std::nullopt;
  auto folder = picked_folder_from(ran->stdout_bytes, ran->status.exit_code);
  if (!folder) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(*folder, ec)) return std::nullopt;
  return folder;
}

bool start_folder_picker_job(AgentRuntime& runtime, FolderPickerRequest request, FolderPicked done) {
  if (runtime.spawn(
          [request = std::move(request), done](std::stop_token) { done(run_folder_picker(request)); }))
    return true;
  done(std::nullopt);
  return false;
}

}  // namespace mossvane

/*
 * Builds the command lines of the folder, image, files and save choosers, runs the program and
 * turns its printed answer into paths. A run passes its arguments to `run_chooser`, which blocks
 * until the program ends or times out, then parses the output into absolute paths and last checks
 * what each path is on disk. Building and parsing touch neither processes nor the disk, so they
 * can be tested alone. Only `start_folder_picker_job` leaves the calling thread.
 */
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
    // The trailing slash makes the chooser open inside the folder instead of in its parent with
    // the folder selected: "/home/a" is passed as "/home/a/".
    if (!start.empty() && start.back() != '/') start += '/';
    args.push_back("--filename=" + start);
  }
  return args;
}

std::optional<fs::path> picked_folder_from(const std::string& output, int exit_code) {
  if (exit_code != 0) return std::nullopt;  // 1: cancelled; others: failed
  // Without a newline `find` gives npos and `substr` takes the whole output, so "/home/a" and
  // "/home/a\n" both give "/home/a".
  const std::string line = output.substr(0, output.find('\n'));
  if (line.empty() || line.front() != '/') return std::nullopt;
  return fs::path(line);
}

namespace {

// What a chooser printed and how it exited; none when it could not run.
struct ChooserAnswer {
  std::string output;
  int exit_code = 0;
};

// None means only that the program did not run or timed out. A non-zero exit still gives an
// answer, and the parsers turn that into no path.
std::optional<ChooserAnswer> run_chooser(const std::string& program, std::vector<std::string> args,
                                         std::size_t capture_limit) {
  ProcessLaunch launch;
  launch.program = program;
  launch.args = std::move(args);
  RunOptions options;
  options.capture_limit = capture_limit;
  auto ran = run_process(launch, options);
  if (!ran || ran->timed_out) return std::nullopt;
  return ChooserAnswer{std::move(ran->stdout_bytes), ran->status.exit_code};
}

// Runs a chooser and reads the path it answers with.
std::optional<fs::path> run_picker(const std::string& program, std::vector<std::string> args) {
  // 64 KiB is ample for one path; the files chooser, which can answer with many, passes 1 MiB.
  auto answer = run_chooser(program, std::move(args), 64 * 1024);
  if (!answer) return std::nullopt;
  return picked_folder_from(answer->output, answer->exit_code);
}

// One named filter of file name extensions.
std::string extension_filter(const std::string& name, const std::vector<std::string>& extensions) {
  // Name "Text" with extensions "txt" and "md" gives "--file-filter=Text | *.txt *.md".
  std::string filter = "--file-filter=" + name + " |";
  for (const std::string& ext : extensions) filter += " *." + ext;
  return filter;
}

}  // namespace

std::vector<std::string> image_picker_args() {
  return {"--file-selection", "--file-filter=Images | *.png *.jpg *.jpeg *.gif"};
}

std::optional<fs::path> run_image_picker(const std::string& program) {
  auto file = run_picker(program, image_picker_args());
  std::error_code ec;
  // The error_code overload does not throw: a path that vanished or cannot be read counts as no
  // regular file.
  if (!file || !fs::is_regular_file(*file, ec)) return std::nullopt;
  return file;
}

std::vector<std::string> files_picker_args(const FilesPickerRequest& request) {
  std::vector<std::string> args{"--file-selection"};
  // The separator must stay the newline that `picked_files_from` splits on; zenity's default, "|",
  // may occur in file names.
  if (request.multiple) args.insert(args.end(), {"--multiple", "--separator=\n"});
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  args.push_back(extension_filter(request.filter_name, request.extensions));
  return args;
}

std::vector<std::string> save_file_picker_args(const SaveFilePickerRequest& request) {
  std::vector<std::string> args{"--file-selection", "--save", "--confirm-overwrite"};
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  if (!request.file_name.empty()) args.push_back("--filename=" + request.file_name);
  args.push_back(extension_filter(request.filter_name, request.extensions));
  return args;
}

std::optional<fs::path> run_save_file_picker(const SaveFilePickerRequest& request) {
  auto chosen = run_picker(request.program, save_file_picker_args(request));
  std::error_code ec;
  // A folder cannot be saved over.
  if (!chosen || fs::is_directory(*chosen, ec)) return std::nullopt;
  return chosen;
}

std::vector<fs::path> picked_files_from(const std::string& output, int exit_code) {
  std::vector<fs::path> files;
  if (exit_code != 0) return files;
  std::size_t start = 0;
  // In "/a\n\n/b" the lines start at 0, 3 and 4: the empty one is skipped and the last, without a
  // newline, ends at the output's size.
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (!line.empty() && line.front() == '/') files.emplace_back(line);
    start = end + 1;
  }
  return files;
}

std::vector<fs::path> run_files_picker(const FilesPickerRequest& request) {
  auto answer = run_chooser(request.program, files_picker_args(request), 1024 * 1024);
  if (!answer) return {};
  std::vector<fs::path> files;
  for (fs::path& file : picked_files_from(answer->output, answer->exit_code)) {
    std::error_code ec;
    // Files are checked one by one, so an entry that is no regular file is dropped and the others
    // stay.
    if (fs::is_regular_file(file, ec)) files.push_back(std::move(file));
  }
  return files;
}

std::optional<fs::path> run_folder_picker(const FolderPickerRequest& request) {
  auto folder = run_picker(request.program, folder_picker_args(request));
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder, ec)) return std::nullopt;
  return folder;
}

bool start_folder_picker_job(AgentRuntime& runtime, FolderPickerRequest request, FolderPicked done) {
  // `done` is copied into the job, not moved, because it is still needed below when the job is
  // refused.
  if (runtime.spawn(
          [request = std::move(request), done](std::stop_token) { done(run_folder_picker(request)); }))
    return true;
  done(std::nullopt);
  return false;
}

}  // namespace mossvane

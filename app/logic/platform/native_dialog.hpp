// The desktop's native folder picker, through `zenity`: started with the
// process spawner on a job thread, so the interface never waits on the
// operator's answer; the answer is handed to a callback on that thread,
// which posts it to the frame.
//
// Threads: any caller; the callback runs on the job thread. Failures: a
// picker that cannot start, is cancelled or answers nothing that names a
// folder gives none.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accounts/runtime.hpp"

namespace mossvane {

struct FolderPickerRequest {
  std::string title;                               // empty: the picker's own
  std::optional<std::filesystem::path> start_dir;  // none: the picker's own
  std::string program = "zenity";                  // looked up on PATH
};

using FolderPicked = std::function<void(std::optional<std::filesystem::path>)>;

// The picker's command line.
std::vector<std::string> folder_picker_args(const FolderPickerRequest& request);
// The folder an answer names: its first line, when it is an absolute path.
std::optional<std::filesystem::path> picked_folder_from(const std::string& output, int exit_code);

// The image chooser's command line: one "Images" filter for png, jpg, jpeg
// and gif files.
std::vector<std::string> image_picker_args();
// Runs the image chooser on the calling thread (a job thread); the chosen
// regular file, none when cancelled or failed.
std::optional<std::filesystem::path> run_image_picker(const std::string& program = "zenity");

// A chooser of one or more files under one named filter of extensions.
struct FilesPickerRequest {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot
  std::string program = "zenity";
  bool multiple = true;  // false: exactly one file
};
std::vector<std::string> files_picker_args(const FilesPickerRequest& request);
// The absolute paths of an answer, one per line, in the order chosen.
std::vector<std::filesystem::path> picked_files_from(const std::string& output, int exit_code);
// Runs the chooser on the calling thread (a job thread); the chosen regular
// files, none when cancelled or failed.
std::vector<std::filesystem::path> run_files_picker(const FilesPickerRequest& request);

// A chooser of the place to save one file, under one named filter; the
// chooser asks before an existing file is replaced.
struct SaveFilePickerRequest {
  std::string title;
  std::string file_name;  // proposed; empty: none
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot
  std::string program = "zenity";
};
std::vector<std::string> save_file_picker_args(const SaveFilePickerRequest& request);
// Runs the chooser on the calling thread (a job thread); the absolute path
// chosen (it need not exist), none when cancelled or failed.
std::optional<std::filesystem::path> run_save_file_picker(const SaveFilePickerRequest& request);

// Runs the picker on the calling thread (a job thread) and returns its answer.
std::optional<std::filesystem::path> run_folder_picker(const FolderPickerRequest& request);
// Starts `run_folder_picker` as a job of `runtime`; `done` gets the answer
// on the job's thread. False (and `done` called at once with none) when the
// runtime refused the job (after shutdown).
bool start_folder_picker_job(AgentRuntime& runtime, FolderPickerRequest request, FolderPicked done);

}  // namespace mossvane

// What the whole-window tests share: the tools they need, file reads, the
// P6 screenshots the scripts take, and a script run under a virtual X
// server with a private home, configuration and data folder. For tests only.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "checkout_paths.hpp"
#include "file_contents.hpp"
#include "probe_text_check.hpp"
#include "program_paths.hpp"

namespace mossvane::testing {

inline bool have(const char* program) {
  const char* path = std::getenv("PATH");
  return mossvane::find_program(program, path != nullptr ? path : "").has_value();
}

// The default theme's panel fill (title bar, rail) and status bar colour,
// as the window's screenshots show them.
constexpr std::array<int, 3> kPanelFill{0x07, 0x13, 0x1d};
constexpr std::array<int, 3> kStatusBar{0x0b, 0x28, 0x32};

struct Ppm {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline bool read_ppm(const std::filesystem::path& path, Ppm& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> image.width >> image.height >> maxval) || magic != "P6" || maxval != 255) return false;
  in.get();
  image.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return image.rgb.size() == static_cast<std::size_t>(image.width) * image.height * 3;
}

// Every item of a probe file by label (a later line of one label wins).
inline std::map<std::string, ProbeBox> read_probe_boxes(const std::filesystem::path& file) {
  std::map<std::string, ProbeBox> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string label;
    std::getline(fields, label, '\t');
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!(fields >> x0 >> y0 >> x1 >> y1)) continue;
    out[label] = ProbeBox{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
  }
  return out;
}

// The runs of text of a probe file (see probe_text_check.hpp).
inline std::vector<ProbeText> read_probe_texts(const std::filesystem::path& file) {
  std::vector<ProbeText> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#text\t", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    ProbeText t;
    double v[8] = {};
    for (double& x : v) {
      std::string cell;
      std::getline(fields, cell, '\t');
      x = std::atof(cell.c_str());
    }
    t.box = ProbeBox{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                     static_cast<int>(v[3])};
    t.clip = ProbeBox{static_cast<int>(v[4]), static_cast<int>(v[5]), static_cast<int>(v[6]),
                      static_cast<int>(v[7])};
    std::getline(fields, t.layer, '\t');
    std::getline(fields, t.flags, '\t');
    std::getline(fields, t.words);
    out.push_back(std::move(t));
  }
  return out;
}

// What a whole-window script run left behind: its log (the script's output
// and the program's log) and the window's geometry.
struct WindowRun {
  std::string log;
  int x = 0, y = 0, w = 0, h = 0;
};

// How a whole-window script meets the desktop's session bus.
enum class SessionBus {
  // None: the secret store answers "unavailable" at once.
  None,
  // A private bus (dbus-run-session) inside the virtual display, whose
  // secret service (the keyring daemon, started on demand) can prompt.
  Private,
};

// The display number for a new virtual X server: `xvfb-run -a` picks the
// first free one, and two tests starting at once can pick the same one (the
// second server then fails and its program lands on the other test's
// display). Numbers are spread by the test process and counted up per run,
// skipping any that is in use.
inline std::string free_display_number() {
  static int next = 100 + static_cast<int>(::getpid() % 4000) * 5;
  for (int tries = 0; tries < 1000; ++tries) {
    const int n = next++;
    if (next > 30000) next = 100;
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (!std::filesystem::exists(lock) && !std::filesystem::exists(socket)) return std::to_string(n);
  }
  return std::to_string(next);
}

// Whose configuration a whole-window script starts with.
enum class Profile {
  // Someone who has finished the first-run set-up: the settings file under
  // `dir` gets `onboarding_done`, so the set-up is not drawn over the
  // window the test drives. Other keys the test wrote are kept.
  Returning,
  // A first start: the configuration is left exactly as the test made it.
  FirstStart,
};

// Writes `text` to `path`, making its folders.
inline void write_test_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Marks the settings file of the configuration home `config` as a
// returning user's (see `Profile::Returning`).
inline void mark_onboarding_done(const std::filesystem::path& config) {
  const auto path = config / "mossvane" / "settings.json";
  mossvane::Json settings = mossvane::Json::object();
  if (std::filesystem::exists(path)) {
    auto read = mossvane::parse_json(file_contents(path));
    ASSERT_TRUE(read.has_value()) << path << " is not JSON";
    settings = *read;
  }
  if (settings.contains("onboarding_done")) return;
  settings["onboarding_done"] = true;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << mossvane::dump_json(settings);
}

// The script named `script` in the area folders below tests/window (every
// script's name is unique there), or the path itself when it names one
// below tests/window.
inline std::filesystem::path window_script_path(const std::string& script) {
  const auto root = mossvane::testing::source_dir() / "tests" / "window";
  if (std::filesystem::exists(root / script)) return root / script;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
    if (entry.path().filename() == script) return entry.path();
  }
  ADD_FAILURE() << "no window script named " << script << " below " << root;
  return root / script;
}

// Runs the window script `script` with `args` under a virtual X server, with a private
// home, configuration and data folder under `dir`, and checks that the
// script and the program it drove both ended well within `timeout`.
inline void run_window_script(const std::string& script, std::vector<std::string> args,
                              const std::filesystem::path& dir, const std::filesystem::path& out,
                              std::vector<std::pair<std::string, std::string>> extra_env, WindowRun& run,
                              SessionBus bus = SessionBus::None, Profile profile = Profile::Returning,
                              std::chrono::seconds timeout = std::chrono::seconds(150)) {
  if (profile == Profile::Returning) {
    ASSERT_NO_FATAL_FAILURE(mark_onboarding_done(dir / "config"));
  }
  mossvane::ProcessLaunch launch;
  launch.program = "xvfb-run";
  launch.args = {"-n", free_display_number(), "-s", "-screen 0 1280x1024x24"};
  if (bus == SessionBus::Private) launch.args.insert(launch.args.end(), {"dbus-run-session", "--"});
  launch.args.insert(
      launch.args.end(),
      {"bash", window_script_path(script).string(), mossvane::testing::app_bin()});
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.set_env = {{"HOME", (dir / "home").string()},
                    {"XDG_CONFIG_HOME", (dir / "config").string()},
                    {"XDG_DATA_HOME", (dir / "data").string()}};
  if (bus == SessionBus::None)
    launch.set_env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()});
  launch.set_env.insert(launch.set_env.end(), extra_env.begin(), extra_env.end());
  mossvane::RunOptions options;
  options.timeout = timeout;
  auto ran = mossvane::run_process(launch, options);
  ASSERT_TRUE(ran.has_value()) << ran.error().text();
  run.log = ran->stdout_bytes + ran->stderr_bytes + "\napp log:\n" + file_contents(out / "app.log");
  ASSERT_FALSE(ran->timed_out) << run.log;
  ASSERT_EQ(ran->status.exit_code, 0) << run.log;
  EXPECT_EQ(file_contents(out / "exit_code.txt"), "0\n") << run.log;
  std::istringstream(file_contents(out / "geometry.txt")) >> run.x >> run.y >> run.w >> run.h;
}

}  // namespace mossvane::testing

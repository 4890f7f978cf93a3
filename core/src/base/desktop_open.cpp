/*
 * Decides whether a target may go to the desktop's opener and, if so, starts it.
 * check_desktop_target sorts a target by its scheme into web address, mail address or path and
 * judges it from the text alone. open_with_desktop_now runs that check first, then looks at the
 * file itself when the target is a path, and spawns the opener last; open_with_desktop makes the
 * same call on a thread. Each refusal returns before the spawn, so a refused target never reaches
 * the opener.
 */
#include "base/desktop_open.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/percent_decode.hpp"
#include "base/process.hpp"

namespace mossvane {
namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, so each char goes through unsigned
  // char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "scheme:" at the start (letters, digits, + - . after a first letter), as
// URLs begin; a lone letter before ":" is not taken for a scheme.
std::string_view url_scheme(std::string_view target) {
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  if (!std::isalpha(static_cast<unsigned char>(target[0]))) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(target[i]);
    // A slash before the colon ends the search here, so "notes/a:b" counts as a path.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return target.substr(0, colon);
}

// A query parameter name with %XX escapes undone and ASCII lowered, so an
// escaped "%61ttach" is seen for what the mail client will read.
std::string decoded_name(std::string_view name) { return lowered(percent_decode(name)); }

// Mail clients attach local files named by an attach/attachment field of a
// mailto address; such an address could send any readable file away.
bool mailto_attaches_files(std::string_view target) {
  const std::size_t query = target.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view field = rest.substr(0, amp);
    // Fields are split before the name is decoded, so an escaped "&" or "=" cannot move the field
    // borders. Without a "=" the whole field is the name: "body=x&Attach" passes over "body", then
    // matches "attach".
    const std::string name = decoded_name(field.substr(0, field.find('=')));
    if (name == "attach" || name == "attachment") return true;
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return false;
}

}  // namespace

bool is_refused_program_name(std::string_view name) {
  static constexpr std::string_view kRefused[] = {"exe", "dll", "so", "dylib", "bin", "appimage", "desktop"};
  // Only the last path component counts: "/usr/lib/libc.SO" becomes "libc.so", whose extension
  // "so" is in the list.
  const std::string base = lowered(std::filesystem::path(std::string(name)).filename().string());
  // Versioned shared libraries: libfoo.so.6, libbar.so.1.2.
  if (base.find(".so.") != std::string::npos) return true;
  const std::string ext_dot = std::filesystem::path(base).extension().string();
  if (ext_dot.size() <= 1) return false;
  const std::string_view ext = std::string_view(ext_dot).substr(1);
  return std::find(std::begin(kRefused), std::end(kRefused), ext) != std::end(kRefused);
}

bool is_web_address(std::string_view target) {
  const std::string scheme = lowered(url_scheme(target));
  return scheme == "http" || scheme == "https";
}

Status check_desktop_target(std::string_view target) {
  if (target.empty()) return make_error(std::errc::invalid_argument, "Nothing to open.");
  if (target.front() == '-')
    return make_error(std::errc::invalid_argument, "Refused to open a name starting with \"-\".");
  // The scheme is judged before the name, so a web address ending in ".exe" is accepted; the name
  // rule further down applies to paths alone.
  if (const std::string_view scheme = url_scheme(target); !scheme.empty()) {
    const std::string s = lowered(scheme);
    if (s == "http" || s == "https") return ok();
    if (s == "mailto") {
      if (mailto_attaches_files(target))
        return make_error(std::errc::operation_not_permitted,
                          "Mail addresses with attachments are not opened.");
      return ok();
    }
    if (s != "file")
      return make_error(std::errc::operation_not_permitted, "Only web and mail addresses are opened.");
    return make_error(std::errc::operation_not_permitted, "Open files by their path, not a file: address.");
  }
  if (is_refused_program_name(target)) {
    return make_error(std::errc::operation_not_permitted,
                      "Programs and libraries are not opened with the desktop's application.");
  }
  return ok();
}

Status open_with_desktop_now(const std::string& target, const std::string& opener) {
  if (Status syntax = check_desktop_target(target); !syntax) return syntax;
  // After the check a non-empty scheme can only be http, https or mailto, and none of these names
  // a local file to stat.
  if (url_scheme(target).empty()) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
      return make_error(std::errc::no_such_file_or_directory, "The file does not exist.");
    // Directories carry execute bits as search permission, so only regular files are tested; one
    // bit for owner, group or others is enough to refuse. stat follows symbolic links, so the mode
    // is that of the linked file.
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
      return make_error(std::errc::operation_not_permitted,
                        "Programs and libraries are not opened with the desktop's application.");
    }
  }
  ProcessLaunch launch;
  launch.program = opener;
  launch.args = {target};
  launch.stdout_mode = OutputMode::Null;
  launch.stderr_mode = OutputMode::Null;
  auto pid = spawn_detached(std::move(launch));
  if (!pid) {
    if (is_program_not_found(pid.error())) {
      return make_error(std::errc::no_such_file_or_directory, opener + " is not installed");
    }
    return std::move(pid).error();
  }
  return ok();
}

std::jthread open_with_desktop(std::string target, std::function<void(Status)> done, std::string opener) {
  return std::jthread([target = std::move(target), done = std::move(done), opener = std::move(opener)] {
    Status outcome = ok();
    // An exception leaving a thread's function would end the program, so it becomes an error value
    // here. `done` is called outside the try and must not throw.
    try {
      outcome = open_with_desktop_now(target, opener);
    } catch (...) {
      outcome = make_error(std::errc::io_error, "Could not start the desktop's opener.");
    }
    if (done) done(std::move(outcome));
  });
}

}  // namespace mossvane

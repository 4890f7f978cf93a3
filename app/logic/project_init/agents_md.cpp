/*
 * Writes a starter AGENTS.md for a project from a scan of its folder and words the result for the
 * user. write_agents_md first makes sure the name is free, then scans, composes the text, writes
 * it to a temporary file beside the target and moves that into place without replacing anything.
 * The outcome it returns is what agents_md_notice turns into a sentence. Text taken from the scan
 * passes through one cleaning step before it enters the Markdown.
 */
#include "project_init/agents_md.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDash = " \xE2\x80\x94 ";

// Control characters (C0, DEL, C1) as spaces; invalid UTF-8 as U+FFFD.
std::string clean(std::string_view value) {
  // Invalid bytes are replaced first, so the loop below decodes repaired text. Turning control
  // characters into spaces keeps a scanned value on one line: "a\nb" becomes "a b" and cannot
  // begin a heading or list item of its own.
  const std::string text = utf8_sanitize(value);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (c && (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F))) {
      out.push_back(' ');
    } else {
      // Copies the character's original bytes, from `start` to where the decoder left `pos`.
      out.append(text, start, pos - start);
    }
  }
  return out;
}

std::string ticked(std::string_view value) { return "`" + clean(value) + "`"; }

std::string trimmed(const std::string& text) { return std::string(trim_unicode(text)); }

std::string system_text(int err) { return std::error_code(err, std::system_category()).message(); }

// `path` is the guide's own path, not the temporary file's, so the notice speaks of a file the
// user knows.
AgentsMdOutcome failed(const fs::path& path, int err) {
  return AgentsMdOutcome{AgentsMdOutcome::Kind::Failed, path, system_text(err)};
}

// write may take only part of the text, so the loop goes on from `done`; a call interrupted by a
// signal is repeated. On false, errno still holds the reason, which write_agents_md reads.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string compose_agents_md(const ProjectSnapshot& scan) {
  std::string out;
  const auto line = [&out](const std::string& text) {
    out += text;
    out += '\n';
  };
  // A name that is empty after trimming gives the plain title without "for".
  const std::string name = clean(trimmed(scan.name));
  line(name.empty() ? "# Agent guide" : "# Agent guide for " + name);
  line("");
  line(
      "This guide was generated from a read-only scan of the workspace. Review and edit it before committing "
      "project-specific conventions.");
  line("");
  line("## Project snapshot");
  const bool nothing = scan.languages.empty() && scan.structure.empty() && scan.manifests.empty() &&
                       scan.setup_docs.empty() && scan.setup_files.empty() && scan.commands.empty();
  if (nothing) {
    line(
        "- No common language manifests or source layout were detected. Add project-specific build, test, "
        "and "
        "run instructions here.");
  } else {
    if (!scan.languages.empty()) {
      std::string names;
      // The comma is added only once `names` has content, so two hits give "A, B" with no
      // separator at either end.
      for (const LanguageHit& l : scan.languages) names += (names.empty() ? "" : ", ") + clean(l.name);
      line("- Languages detected: " + names + ".");
    }
    if (!scan.manifests.empty()) {
      line("- Package/config manifests:");
      for (const ManifestHit& m : scan.manifests) {
        const std::string what = m.detail ? clean(m.label) + ", " + clean(*m.detail) : clean(m.label);
        line("  - " + ticked(m.path) + " (" + what + ")");
      }
    }
    const auto listed = [&](const char* heading, const auto& items) {
      if (items.empty()) return;
      line(heading);
      for (const auto& item : items) line("  - " + ticked(item.path) + kDash + clean(item.label));
    };
    listed("- Notable structure:", scan.structure);
    listed("- Setup/onboarding docs:", scan.setup_docs);
    listed("- Setup-sensitive files and directories:", scan.setup_files);
  }
  line("");
  line("## Common commands");
  if (scan.commands.empty()) {
    line("- Add the exact install, run, build, test, format, and lint commands for this project.");
  } else {
    // Sections follow this order, not the scan's; within a section the scan's order is kept. A
    // kind left out of this list would have its commands dropped without notice, so a new
    // CommandKind must be added here.
    static constexpr std::array<CommandKind, 8> kOrder = {
        CommandKind::Install, CommandKind::Run,    CommandKind::Build, CommandKind::Test,
        CommandKind::Check,   CommandKind::Format, CommandKind::Lint,  CommandKind::Other};
    for (CommandKind kind : kOrder) {
      // The heading waits for the first command of its kind, so a kind without commands leaves no
      // empty section.
      bool headed = false;
      for (const ProjectCommand& c : scan.commands) {
        if (c.kind != kind) continue;
        if (!headed) {
          line("");
          line("### " + capitalize_label(command_kind_label(kind)));
          headed = true;
        }
        line("- " + ticked(c.command) +
             (c.source.empty() ? "" : std::string(kDash) + "from " + ticked(c.source)));
      }
    }
  }
  line("");
  line("## Agent workflow");
  line(
      "- Prefer the commands above when verifying changes; update this guide when the project workflow "
      "changes.");
  line(
      "- Read the setup docs and inspect the config files above before guessing how local services, secrets, "
      "or "
      "databases are wired.");
  line("- Keep edits focused and avoid committing generated/cache/build output.");
  line(
      "- If a command is missing or fails because the environment is incomplete, document the blocker in "
      "your "
      "handoff.");
  return out;
}

AgentsMdOutcome write_agents_md(const fs::path& root) {
  const fs::path path = root / "AGENTS.md";
  struct stat st {};
  // Anything of that name counts, a dangling link too: it is never
  // written through.
  if (::lstat(path.c_str(), &st) == 0) return AgentsMdOutcome{AgentsMdOutcome::Kind::Exists, path, {}};
  // Only "no such file" means the name is free. Any other error, such as a folder that may not be
  // searched, ends here before the scan starts.
  if (errno != ENOENT) return failed(path, errno);

  const std::string text = compose_agents_md(scan_project(root));
  // It lies in the same folder because neither a rename nor a hard link can cross file systems.
  // The fresh UUID keeps two runs from meeting on one temporary name.
  const fs::path partial = root / (".AGENTS.md." + new_uuid_v4() + ".tmp");
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return failed(path, errno);
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  // Saved at once, since close and unlink below may overwrite errno.
  const int write_errno = errno;
  // A failing close can be the first report of lost data, so it counts as a failure. If writing
  // had already failed, that earlier error is the one reported, by the next block.
  if (::close(fd) != 0 && written) {
    const int err = errno;
    ::unlink(partial.c_str());
    return failed(path, err);
  }
  if (!written) {
    ::unlink(partial.c_str());
    return failed(path, write_errno);
  }
  // The guide may have been created by someone else since the lstat above, while the scan ran. The
  // no-replace flag makes the kernel refuse in that case, where a plain rename would overwrite the
  // file.
  int moved = ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && errno == EINVAL) {
    // A file system without the no-replace rename: a hard link refuses an
    // existing name just the same.
    moved = ::link(partial.c_str(), path.c_str());
  }
  // Saved before the unlink below, which runs on every outcome: after a rename the temporary name
  // is already gone and the call does nothing, after a link it removes the second name, and after
  // a failure it cleans up.
  const int move_errno = errno;
  ::unlink(partial.c_str());
  if (moved != 0) {
    // Losing that race is reported just like finding the file at the start.
    if (move_errno == EEXIST) return AgentsMdOutcome{AgentsMdOutcome::Kind::Exists, path, {}};
    return failed(path, move_errno);
  }
  return AgentsMdOutcome{AgentsMdOutcome::Kind::Created, path, {}};
}

std::string agents_md_notice(const AgentsMdOutcome& o) {
  switch (o.kind) {
    case AgentsMdOutcome::Kind::Created:
      return "Created " + o.path.string() +
             ". Review and edit it before committing project-specific conventions; future agent runs will "
             "read it "
             "automatically.";
    case AgentsMdOutcome::Kind::Exists:
      return "AGENTS.md already exists at " + o.path.string() +
             "; generation skipped so the existing guide was not overwritten. Opened it for review instead.";
    case AgentsMdOutcome::Kind::Failed:
      // Failed leaves the switch for the return below, which also gives the function a result for
      // a value outside the enumeration.
      break;
  }
  return "Could not generate AGENTS.md: " + o.error +
         ". Check workspace permissions and try again; no existing guide was changed.";
}

}  // namespace mossvane

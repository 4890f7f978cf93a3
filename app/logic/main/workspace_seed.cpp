/*
 * Readies a project folder on disk: moves folders with earlier names to the current ones, creates
 * the state folders, the ignore file, the MCP entry and the built-in skills, and claims the
 * session lock. Creation goes through open_folder_below, which walks down from the root one opened
 * folder at a time, so a link below the root stops the walk. Seeded files are written only where
 * none exists, so a user's edits survive later opens. migrate_state_folders has to run before
 * seed_workspace, because a freshly seeded `.mossvane` would block the rename.
 */
#include "main/workspace_seed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The lone `*` at the end matches everything in the folder holding this file, the ignore file
// included, so git lists none of it and the repo's own ignore file needs no change.
constexpr std::string_view kIgnoreText =
    "# Mossvane keeps this project's local working state here (your chats,\n"
    "# the project brain and memories, telemetry, and derived indexes). It is\n"
    "# machine-local by default and intentionally NOT tracked by git, so opening\n"
    "# this folder restores your conversation and memory without polluting the\n"
    "# repo's history. (The shared team brain lives in ../.mossvane-team/, tracked.)\n"
    "*\n";

// Each body starts right after the opening parenthesis, so its heading directly follows the front
// matter that skill_file_text puts before it. Changing a body here does not reach projects whose
// SKILL.md already exists.
constexpr std::string_view kSelfImprovementBody = R"(# Self-improvement cycle

One cycle improves the harness by one step, backed by evidence, and then stops.

1. **Baseline.** Read what the last cycle recorded (the project events and the wiki log) and the git history
   since then. Write down what changed and what is still open.
2. **Choose.** Pick at most one improvement that the evidence supports: a failure seen more than once, a slow
   step that was measured, a gap an operator named. No evidence, no change.
3. **Build.** Do the work through the normal mission or campaign flow, and prove it with a fresh check you
   can run (a test, a command, a reproduction) that failed before and passes now.
4. **Record and stop.** Log the cycle with `WikiAppendLog`, keep any lasting lesson with `MemoryRemember`,
   and end the cycle.

Never:
- schedule yourself to run again, or loop into a second cycle;
- accept or approve your own work in place of the operator;
- change several things at once, or change anything without evidence.
)";

constexpr std::string_view kInstallSkillBody = R"(# Install a skill

1. Run `SkillPreview` with the URL, gist, `owner/repo` or `.git` address the operator gave.
2. Show the operator what the preview found: the skill names, what each one does and where it comes from.
3. Wait until the operator clearly says yes. Silence or a vague answer is not approval.
4. Run `SkillInstall` with the same source.
5. Tell the operator the slugs that were installed.

Notes:
- Only https sources are accepted.
- Repositories are cloned shallowly.
- Installing is refused in plan mode; say so and stop.
)";

constexpr std::string_view kStartFeatureBody = R"(# Start a feature

**Ground only when needed.** If the brief is thin or touches code you do not know, call `MossvanePrepare` or
`MemoryRecall` first. A clear, specific brief needs no extra grounding.

**Then do the work.** Do not stop to ask the operator to approve a plan.

Scope:
- *Small change:* edit, review your own diff, run the checks that prove it, commit.
- *Large change:* lay it out with `CampaignPlan` so it runs as tracked missions.

When the code is unfamiliar, send a read-only scout (a delegate that only reads) to map it before you edit.
)";

constexpr std::string_view kFinishPrBody = R"(# Finish and ship

1. **Gate.** Run the repository's real checks (its build, tests and linters), not a subset you picked.
2. **Review yourself.** Read your own diff as a reviewer would; fix what you find.
3. **Commit.** Stage only the files of this change and write a message that says why.
4. **Log.** Note what shipped with `WikiAppendLog`, or keep a lasting lesson with `MemoryRemember`.
5. **Pull request, only when asked.** Push a feature branch (never the main branch) and open the request.

Leave the merge to the operator. Do not wait for them to commit for you or to read hunks.
)";

constexpr std::string_view kFixTestBody = R"(# Fix a failing test

1. **Read the test** from top to bottom before touching anything.
2. **Read the failing assertion in context:** what value was expected, and why.
3. **Reproduce it alone:** run only that test and see the same failure.
4. **Narrow it:** check `MemoryRecall` for earlier notes on this area, then cut the failing path down.
5. **Decide:** is the test wrong, or the code? Fix the one that is wrong, and say which.
6. **Verify the whole suite,** not just the one test.
7. **Keep the lesson** with `MemoryRemember` when it will help next time.

Never skip, disable or delete a failing test to make the suite green.
)";

constexpr std::string_view kReviewPrBody = R"(# Review before you commit

Review your own change; the operator judges the product afterwards, not the hunks.

- **Diff scan:** read every changed line once.
- **Scope:** nothing unrelated slipped in; no stray debug output or temporary files.
- **Naming:** names say what things are and match the code around them.
- **Security smells:** secrets, unchecked input reaching a shell, SQL or a path, permissions made wider.
- **Tests:** the change is covered, and the tests assert real behaviour.
- **Comments:** they explain why, and none is left stale.

Then commit exactly the files in scope.
)";

constexpr std::string_view kGenerateReportBody = R"(# Generate a report

1. **Gather** what the project knows with `MemoryRecall`, `MemoryList`, `ProjectEvents` and any other tool
   that answers the question.
2. **Structure** it for the angle the operator asked for: status, risks, a timeline, a comparison.
3. **Render** one self-contained HTML file under `reports/` (styles and charts inline; nothing loaded from
   the network).
4. **Hand off** the file's path and a two-line summary.

Charts (inline SVG or CSS):
- draw only numbers you actually gathered, and label the units;
- scale axes from zero unless you say otherwise;
- name the source of every figure in the report.
)";

constexpr std::string_view kAuthorExtensionBody = R"(# Author an extension

**Manifest.** Every extension is a folder with an `extension.json` describing its id, name, version, views
and actions. Keep it valid JSON; the window reloads it when it changes.

**Create and install.** `ExtCreate` scaffolds a new extension; `ExtInstall` installs one from a folder or a
shared zip.

**Scope.** A project extension lives in this workspace and travels with it; a global extension is
available in every workspace on this machine. Prefer project scope unless the operator wants it everywhere.

**Actions.** `ExtAction` verbs drive what an extension does, including `invoke-mcp` to call a tool of a
connected MCP server. Live sources keep a view's data fresh.

**Sharing.** Package the folder as a zip; the receiver installs it with `ExtInstall`.

**When to use WASM.** Only for real computation that plain actions cannot express.

Never use HTML, webviews or VS Code APIs: extensions draw through the manifest's native views.
)";

// The first field serves as both folder name and front matter name, so it must be unique and a
// valid path component. Descriptions are written unquoted on one line and must hold no line break.
// Keep the array size in step with the entries: a size too large adds blank skills, one too small
// does not compile.
constexpr std::array<BuiltinSkill, 8> kSkills{{
    {"self-improvement-cycle",
     "Run one bounded, evidence-led improvement cycle for the Mossvane harness after reviewing the last "
     "cycle "
     "and changes since it.",
     kSelfImprovementBody},
    {"install-skill",
     "Install a skill into this project from a URL or git repo. Use when the operator asks to install/add a "
     "skill, gives you a SKILL.md link, a gist, a GitHub repo (owner/repo), or a .git URL.",
     kInstallSkillBody},
    {"start-feature",
     "Use at the start of any new feature, bug fix, or non-trivial code change. Ground in memory, then do "
     "the "
     "work \xE2\x80\x94 do not wait for the operator to approve a plan.",
     kStartFeatureBody},
    {"finish-pr",
     "Use when the work is ready to ship or the operator wants a PR. Run the repo's real gate, commit if "
     "needed, open the PR. Do not wait for them to commit or review hunks.",
     kFinishPrBody},
    {"fix-test",
     "Use when a test is failing and the operator wants it green. Walks the standard debug sequence "
     "\xE2\x80\x94 "
     "read the test first, understand the assertion, narrow the scope, then fix.",
     kFixTestBody},
    {"review-pr",
     "Agent-only self-review before you commit or open a PR. Never ask the operator to read hunks "
     "\xE2\x80\x94 "
     "they taste-test the product after you ship.",
     kReviewPrBody},
    {"generate-report",
     "Use when the operator wants a report, summary, status overview, or visual snapshot of what the project "
     "knows. Generates a standalone HTML report from project memory on demand \xE2\x80\x94 no wiki to "
     "maintain.",
     kGenerateReportBody},
    {"author-extension",
     "How to author and share Mossvane extensions. Use ExtCreate/ExtInstall, understand extension.json, hot "
     "reload, project vs global, live sources, ExtAction verbs (including invoke-mcp), zip share. Never use "
     "HTML, webviews, or VS Code APIs.",
     kAuthorExtensionBody},
}};

// Sole owner of one file descriptor, with -1 for none. Declaring the moves removes the copies, so
// a descriptor has one owner and is closed once, on early returns too.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // Closes the held descriptor before taking the new one. The folder walk relies on this to
  // release each parent as it steps down.
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The folder root/`relative`, each step below root opened without
// following a link; missing steps made when `create`.
Fd open_folder_below(const fs::path& root, const fs::path& relative, bool create) {
  // The root itself may be reached through a link, since O_NOFOLLOW is absent here, and it must
  // already exist: `create` applies only to the steps below it.
  Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return dir;
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    // A trailing slash yields an empty part, so "skills/" walks the same way as "skills". An empty
    // `relative` makes no step and returns the root, which is how a file directly in the root gets
    // its folder.
    if (name.empty() || name == ".") continue;
    // "..", which would climb out of the root, and the "/" that begins an absolute path both end
    // the walk with no folder.
    if (name == ".." || name == "/") return Fd();
    // Resolved against the folder already held open, not against a full path, so renaming a step
    // that was passed cannot redirect the walk. With O_NOFOLLOW a link under this name fails to
    // open.
    int next = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because another process may have made the name since the failed open.
      // The second open then settles whether it is a real folder.
      if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return Fd();
      next = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return Fd();
    dir = Fd(next);
  }
  return dir;
}

// Asks about the open descriptor, not the name, so the answer holds for the very file that is then
// read or written. A failed fstat counts as not regular.
bool is_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// write may take fewer bytes than offered: if 60 of 100 go through, the view shrinks to the last
// 40 and the loop continues. An interrupted call is retried and any other error gives up.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string_view workspace_ignore_text() { return kIgnoreText; }

// Builds the JSON by hand around the endpoint, using kDefaultMcpUrl when no URL is given. Quotes
// and backslashes get a backslash, so `a"b` becomes `a\"b`, and control characters are dropped.
std::string mcp_entry_text(const std::optional<std::string>& url) {
  const std::string_view endpoint = url ? std::string_view(*url) : kDefaultMcpUrl;
  std::string text =
      "{\n  \"mcpServers\": {\n    \"fernvale\": {\n      \"type\": \"http\",\n      \"url\": \"";
  // The endpoint is our own "http://127.0.0.1:<port>/mcp"; escape anyway so
  // the document stays JSON whatever it holds.
  for (char c : endpoint) {
    if (c == '"' || c == '\\') text += '\\';
    // The cast matters where char is signed: bytes of multi-byte UTF-8 text would compare as
    // negative and be dropped along with the control characters.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    text += c;
  }
  text += "\"\n    }\n  }\n}\n";
  return text;
}

// The span points into constant storage of this program, so it stays valid and callers need not
// copy it.
std::span<const BuiltinSkill> builtin_skills() { return kSkills; }

// Front matter between two `---` lines, then a blank line, then the body. The fields are inserted
// as they are, without quoting or escaping.
std::string skill_file_text(const BuiltinSkill& skill) {
  std::string text = "---\nname: ";
  text += skill.name;
  text += "\ndescription: ";
  text += skill.description;
  text += "\n---\n\n";
  text += skill.body;
  return text;
}

// True also when the folders were already there. On failure, steps made before the failing one
// remain.
bool make_folders_below(const fs::path& root, const fs::path& relative) {
  return open_folder_below(root, relative, true).ok();
}

// False means "not written now", which covers a file that already exists as well as a real
// failure. Missing parent folders are made in either case.
bool write_file_if_missing(const fs::path& root, const fs::path& relative, std::string_view bytes) {
  const fs::path name = relative.filename();
  if (name.empty() || name == "." || name == "..") return false;
  Fd dir = open_folder_below(root, relative.parent_path(), true);
  if (!dir.ok()) return false;
  // O_CREAT with O_EXCL makes the existence check and the creation one step, so two processes
  // seeding at once cannot overwrite each other. A link under the name also counts as existing,
  // even a dangling one.
  Fd file(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.ok()) return false;
  return write_all(file.get(), bytes);
}

// symlink_status looks at the entry itself rather than its target. A missing or unreadable entry
// gives false, so a folder not yet created passes as not linked.
bool is_linked_state_folder(const fs::path& root, std::string_view name) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(root / std::string(name), ec));
}

// Relies on the `/proc` folder Linux keeps for each running process. A lookup that fails counts as
// not alive.
bool process_alive(std::uint32_t pid) {
  std::error_code ec;
  return fs::exists(fs::path("/proc") / std::to_string(pid), ec);
}

// Reads the lock text as one decimal pid and asks `alive` only when it is well formed and not our
// own. " 4711\n" gives 4711, while "12a", empty text and 4294967296, one past the 32-bit range,
// all give false.
bool lock_names_other_live_process(std::string_view text, std::uint32_t own_pid,
                                   bool (*alive)(std::uint32_t pid)) {
  std::string_view digits = trim_unicode(text);
  // from_chars takes no leading plus, so one is removed here. A second one, as in "++5", fails the
  // digit check below.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;  // overflow
  if (pid == own_pid) return false;
  return alive(pid);
}

// The lock is advisory: a live holder sets `warning`, but the file is still taken over with our
// pid. The path is filled in first so early returns carry it, and a warning already found survives
// a failed write.
SessionLockClaim claim_session_lock(const fs::path& root, std::uint32_t own_pid) {
  SessionLockClaim claim;
  claim.path = root / ".mossvane" / "session.lock";
  Fd dir = open_folder_below(root, ".mossvane", true);
  if (!dir.ok()) return claim;
  {
    // Non-blocking and checked for a plain file: a FIFO planted under the
    // name must not hold the open waiting for a writer.
    Fd file(::openat(dir.get(), "session.lock", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Something other than a plain file under the name is neither read nor replaced. If the open
    // failed, for instance because no lock exists yet, control goes on to create one.
    if (file.ok() && !is_regular(file.get())) return claim;
    if (file.ok()) {
      std::string text;
      char buf[256];
      ssize_t n;
      // The size is checked before each read of up to 256 bytes, so the text stays below 4096 +
      // 256 bytes however large the file is. End of file and a read error both end the loop.
      while (text.size() < 4096 && (n = ::read(file.get(), buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
      claim.warning = lock_names_other_live_process(text, own_pid, &process_alive);
    }
  }
  // Opened without truncating, so a non-file found here is left as it is.
  Fd out(::openat(dir.get(), "session.lock", O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  // The truncation has to come before the write: putting "99" over "12345" without it would leave
  // "99345", a different pid.
  if (!out.ok() || !is_regular(out.get()) || ::ftruncate(out.get(), 0) != 0) return claim;
  (void)write_all(out.get(), std::to_string(own_pid));
  return claim;
}

// Results are ignored because false is the normal answer on every open after the first. When
// `.mossvane` is a link, everything inside it is skipped.
void seed_workspace(const fs::path& root, const std::optional<std::string>& mcp_url) {
  const bool state_ok = !is_linked_state_folder(root, ".mossvane");
  if (state_ok) {
    for (const char* folder : {"memory", "wiki", "skills"})
      make_folders_below(root, fs::path(".mossvane") / folder);
    write_file_if_missing(root, ".mossvane/.gitignore", kIgnoreText);
  }
  // Lies in the root and not in the state folder, so it is written even when `.mossvane` is a
  // link. An existing file keeps its URL, even if `mcp_url` has since changed.
  write_file_if_missing(root, ".mcp.json", mcp_entry_text(mcp_url));
  if (!state_ok) return;
  // Checked file by file, so an edited skill stays as it is, while a SKILL.md that was deleted
  // comes back on the next open.
  for (const BuiltinSkill& skill : kSkills) {
    write_file_if_missing(root, fs::path(".mossvane") / "skills" / std::string(skill.name) / "SKILL.md",
                          skill_file_text(skill));
  }
}

// Returns the new paths of the folders that were moved. The two pairs are independent: one may
// move while the other is skipped or fails.
std::vector<fs::path> migrate_state_folders(const fs::path& root) {
  std::vector<fs::path> moved;
  static constexpr std::pair<const char*, const char*> kPairs[] = {{".fernvale", ".mossvane"},
                                                                   {".fernvale-team", ".mossvane-team"}};
  for (const auto& [old_name, new_name] : kPairs) {
    std::error_code ec;
    const fs::path from = root / old_name;
    const fs::path to = root / new_name;
    const fs::file_status old_status = fs::symlink_status(from, ec);
    if (ec || !fs::is_directory(old_status)) continue;  // missing, or a link: left alone
    const fs::file_status new_status = fs::symlink_status(to, ec);
    // Both folders present means no merge: the old one stays where it is. Since the status does
    // not follow links, a dangling link under the new name also counts as taken.
    if (fs::exists(new_status)) continue;
    ec.clear();
    fs::rename(from, to, ec);
    if (!ec) moved.push_back(to);
  }
  return moved;
}

}  // namespace mossvane

// The project's commands (manifests, compose files, setup documents) and
// the two small readers every part of the scan uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/ascii.hpp"
#include "base/record_reader.hpp"
#include "base/shell_quote.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "brain/project_scan.hpp"
#include "brain/project_text.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// Targets outside this list are dropped by read_make_targets. Each name here also gets a kind from
// classify_script_name, so a name added here needs a match there or it ends up as "other".
constexpr std::array<std::string_view, 11> kWellKnownTargets = {
    "install", "run", "start", "dev", "serve", "build", "test", "check", "lint", "fmt", "format"};

// Compared with the lowered start of a line, so entries must be in lower case. The trailing space
// asks for a whole word: "go " accepts "go test" but not "golang". "./gradlew" and "pytest" have
// no space and so may stand alone on a line.
constexpr std::array<std::string_view, 29> kToolPrefixes = {
    "npm ",    "pnpm ",     "yarn ",   "cargo ",          "dotnet ", "python ", "pip ",   "go ", "mvn ",
    "gradle ", "./gradlew", "docker ", "docker-compose ", "make ",   "just ",   "bun ",   "uv ", "poetry ",
    "npx ",    "node ",     "vite ",   "pytest",          "ruff ",   "git ",    "turbo ", "nx ", "set ",
    "export ", "pwsh "};

constexpr std::array<std::string_view, 8> kShellFences = {"sh",      "bash", "zsh", "shell",
                                                          "console", "ps1",  "cmd", "powershell"};

// Counts documents in the order the caller lists them; one that cannot be read still uses up a
// place.
constexpr std::size_t kDocsRead = 6;
// Applied after sorting, so a longer document keeps its first twelve commands by byte order, not
// the first twelve it mentions.
constexpr std::size_t kCommandsPerDoc = 12;

using project_text::base_name;
using project_text::contains;

// Empty for a path at the root. The result points into the argument and must not outlive it.
std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// "cd {folder}; {command}" for a manifest below the root.
std::string in_folder(std::string_view manifest, std::string command) {
  // For "app/web/package.json" and "npm install" this gives "cd app/web; npm install"; the folder
  // is quoted when it holds a space or other special character.
  const std::string_view folder = folder_of(manifest);
  if (folder.empty()) return command;
  return "cd " + shell_word(folder) + "; " + command;
}

// The overload with an error code does not throw, so a path that cannot be examined counts as no
// file.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The loop relies on the decoder moving pos forward on each call. Bytes that do not decode are
// passed over and do not count as a space.
bool has_unicode_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (c && is_unicode_white_space(*c)) return true;
  }
  return false;
}

// A list of what may stay unquoted, not of what must be quoted: spaces, quotes, "$", ";" and the
// bytes of non-ASCII letters all fall outside it, and shell_word then quotes the whole word.
bool shell_safe_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '/' || c == ':' || c == '@' || c == '+' || c == '=' || c == '-';
}

// The install command is added before package.json is read, so a manifest that is broken or has no
// scripts still yields that one command.
void npm_commands(const fs::path& root, const ManifestHit& hit, std::vector<ProjectCommand>& out) {
  const fs::path folder = root / std::string(folder_of(hit.path));
  std::string manager = "npm";
  // The root is checked as well as the package's own folder, because packages in a workspace share
  // one lock file at the top. When both kinds of lock file are present, pnpm wins.
  if (is_file(folder / "pnpm-lock.yaml") || is_file(root / "pnpm-lock.yaml")) {
    manager = "pnpm";
  } else if (is_file(folder / "yarn.lock") || is_file(root / "yarn.lock")) {
    manager = "yarn";
  }
  push_project_command(out, in_folder(hit.path, manager + " install"), hit.path, CommandKind::Install);
  const std::optional<PackageJson> package = read_package_json(root / hit.path);
  if (!package || !package->scripts) return;
  const std::string source = hit.path + " scripts";
  for (const auto& [name, body] : *package->scripts) {
    const CommandKind kind = classify_script_name(name);
    if (kind == CommandKind::Other) continue;
    const std::string script = shell_word(name);
    // npm needs "run" to reach a script of any name, while pnpm and yarn take the name directly:
    // "test:unit" becomes "npm run test:unit" or "yarn test:unit".
    const std::string command = manager == "npm" ? "npm run " + script : manager + " " + script;
    push_project_command(out, in_folder(hit.path, command), source, kind);
  }
}

// These commands name the manifest by its path from the root and so skip in_folder:
// "src/App/App.csproj" gives "dotnet build src/App/App.csproj". A solution at the root needs no
// path, since dotnet finds it in the current folder.
void dotnet_commands(const ManifestHit& hit, std::vector<ProjectCommand>& out) {
  const std::string base = ascii_lowered(base_name(hit.path));
  const bool solution = base.ends_with(".sln");
  const bool root_solution = solution && folder_of(hit.path).empty();
  const std::string target = shell_word(hit.path);
  push_project_command(out, root_solution ? "dotnet build" : "dotnet build " + target, hit.path,
                       CommandKind::Build);
  // A solution gets a test command whatever its name. A project gets one if its file name contains
  // "test", and then it gets no run command.
  if (solution || contains(base, "test")) {
    push_project_command(out, root_solution ? "dotnet test" : "dotnet test " + target, hit.path,
                         CommandKind::Test);
  } else if (base.ends_with(".csproj") || base.ends_with(".fsproj")) {
    push_project_command(out, "dotnet run --project " + target, hit.path, CommandKind::Run);
  }
}

// The label alone selects the commands; one that matches no branch adds nothing. The add helper
// puts the change of folder in front, while npm and .NET manifests build their own command lines.
void manifest_commands(const fs::path& root, const ManifestHit& hit, std::vector<ProjectCommand>& out) {
  auto add = [&](std::string command, CommandKind kind) {
    push_project_command(out, in_folder(hit.path, std::move(command)), hit.path, kind);
  };
  const fs::path folder = root / std::string(folder_of(hit.path));
  if (hit.label == "npm") {
    npm_commands(root, hit, out);
  } else if (hit.label == "Cargo") {
    add("cargo build", CommandKind::Build);
    add("cargo test", CommandKind::Test);
    add("cargo check", CommandKind::Check);
    add("cargo fmt --all", CommandKind::Format);
  } else if (hit.label == "Maven") {
    add("mvn package", CommandKind::Build);
    add("mvn test", CommandKind::Test);
  } else if (hit.label == "Gradle") {
    // The wrapper is looked for beside this manifest, which is where in_folder changes to before
    // "./gradlew" runs.
    const std::string tool = is_file(folder / "gradlew") ? "./gradlew" : "gradle";
    add(tool + " build", CommandKind::Build);
    add(tool + " test", CommandKind::Test);
  } else if (hit.label == "Python") {
    if (base_name(hit.path) == "requirements.txt")
      add("python -m pip install -r requirements.txt", CommandKind::Install);
    add("python -m pytest", CommandKind::Test);
    // Either file beside the manifest is enough; its contents are not examined for a ruff section.
    if (is_file(folder / "ruff.toml") || is_file(folder / "pyproject.toml")) {
      add("python -m ruff check .", CommandKind::Lint);
      add("python -m ruff format .", CommandKind::Format);
    }
  } else if (hit.label == "Go module") {
    add("go build ./...", CommandKind::Build);
    add("go test ./...", CommandKind::Test);
    add("gofmt -w .", CommandKind::Format);
  } else if (hit.label == ".NET") {
    dotnet_commands(hit, out);
  } else if (hit.label == "Make" || hit.label == "Just") {
    const std::optional<std::string> text = read_small_text_file(root / hit.path);
    if (!text) return;
    const std::string tool = hit.label == "Make" ? "make " : "just ";
    for (const std::string& target : read_make_targets(*text))
      add(tool + shell_word(target), classify_script_name(target));
  }
}

}  // namespace

// The enum value is the index, so the labels must stay in the order in which CommandKind is
// declared. A kind added there needs its label at the same place here, or the index points to a
// wrong label or past the end.
std::string_view command_kind_label(CommandKind kind) {
  static constexpr std::array<std::string_view, 8> kLabels = {
      "run", "build", "test", "format", "lint", "check", "install dependencies", "other"};
  return kLabels[static_cast<std::size_t>(kind)];
}

std::string shell_word(std::string_view word) {
  // The check for an empty word is needed because all_of is true for an empty range; left
  // unquoted, such a word would vanish from the command line.
  if (!word.empty() && std::all_of(word.begin(), word.end(), shell_safe_char)) return std::string(word);
  return shell_single_quoted(word);
}

// Appends without looking for duplicates; detect_project_commands removes them once everything is
// collected.
void push_project_command(std::vector<ProjectCommand>& commands, std::string command, std::string source,
                          CommandKind kind) {
  commands.push_back(ProjectCommand{std::move(command), std::move(source), kind});
}

// The first match wins, so the order of the tests matters: "build:test" is a build and
// "lint-check" is lint. The run names must match in full, which leaves "dev:web" as "other".
CommandKind classify_script_name(std::string_view name) {
  const std::string lower = ascii_lowered(name);
  if (lower == "dev" || lower == "run" || lower == "start" || lower == "serve") return CommandKind::Run;
  if (contains(lower, "install")) return CommandKind::Install;
  if (contains(lower, "build")) return CommandKind::Build;
  if (contains(lower, "test")) return CommandKind::Test;
  if (contains(lower, "format") || lower == "fmt") return CommandKind::Format;
  if (contains(lower, "lint")) return CommandKind::Lint;
  if (contains(lower, "check")) return CommandKind::Check;
  return CommandKind::Other;
}

// Sorts whole command lines from documents, again by first match. Install comes before run, so
// "npm install vite" is an install despite the "vite" in it, and run comes before build, so
// "docker compose up --build" is a run.
CommandKind classify_command_text(std::string_view command) {
  const std::string lower = ascii_lowered(command);
  if (contains(lower, " install") || lower.starts_with("dotnet restore")) return CommandKind::Install;
  // Parts with a leading space match a word inside the line; the two starts_with tests below cover
  // "dotnet run" and "cargo run" at its very beginning.
  constexpr std::array<std::string_view, 10> kRunParts = {"docker compose up",
                                                          "docker-compose up",
                                                          " dotnet run",
                                                          " cargo run",
                                                          "npm run dev",
                                                          "pnpm dev",
                                                          "vite",
                                                          " start",
                                                          " dev",
                                                          " serve"};
  if (std::any_of(kRunParts.begin(), kRunParts.end(),
                  [&](std::string_view p) { return contains(lower, p); }) ||
      lower.starts_with("dotnet run") || lower.starts_with("cargo run"))
    return CommandKind::Run;
  if (contains(lower, "build")) return CommandKind::Build;
  if (contains(lower, "test")) return CommandKind::Test;
  if (contains(lower, "format") || contains(lower, " fmt")) return CommandKind::Format;
  if (contains(lower, "lint")) return CommandKind::Lint;
  if (contains(lower, "check")) return CommandKind::Check;
  return CommandKind::Other;
}

// Takes the text before the first colon as the target name, so "build: deps" gives "build". A line
// without a colon is taken whole.
std::vector<std::string> read_make_targets(std::string_view text) {
  std::vector<std::string> targets;
  for (const std::string_view raw : record::json::split_lines(text)) {
    const std::string_view line = trim_unicode(raw);
    // The dot rules out special targets such as .PHONY.
    if (line.empty() || line.front() == '#' || line.front() == '.') continue;
    const std::string_view name = trim_unicode(line.substr(0, line.find(':')));
    // A space inside the name means a recipe line or several targets at once, "=" an assignment,
    // and "(" a function call or variable reference.
    if (name.empty() || has_unicode_space(name) || contains(name, "=") || contains(name, "(")) continue;
    // Case is ignored for the match, but the name is kept as written, because make tells "Build"
    // from "build".
    if (std::any_of(kWellKnownTargets.begin(), kWellKnownTargets.end(),
                    [&](std::string_view known) { return ascii_iequal(name, known); }))
      targets.emplace_back(name);
  }
  // unique removes neighbours only, so equal names must first be sorted next to each other.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

std::string capitalize_label(std::string_view label) {
  // After the decode, pos is the byte length of the first character, so a two-byte letter such as
  // "é" is raised as a whole instead of being split.
  std::size_t pos = 0;
  (void)utf8_decode_next(label, pos);
  return unicode_upper(label.substr(0, pos)) + std::string(label.substr(pos));
}

// Returns the trimmed line in its own case, or nothing. A closing colon marks a sentence that
// introduces something, so "npm scripts:" is refused although it starts like a command.
std::optional<std::string> doc_command_line(std::string_view line) {
  const std::string_view trimmed = trim_unicode(line);
  if (trimmed.empty() || trimmed.starts_with("#") || trimmed.starts_with("//") || trimmed.ends_with(":"))
    return std::nullopt;
  // A line that would break out of the runbook's code span, or hide what it
  // does behind control characters, is never offered as a command.
  for (const char c : trimmed) {
    // char may be signed, and then the bytes of non-ASCII letters would be negative and be taken
    // for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '`') return std::nullopt;
  }
  const std::string lower = ascii_lowered(trimmed);
  if (std::none_of(kToolPrefixes.begin(), kToolPrefixes.end(),
                   [&](std::string_view prefix) { return lower.starts_with(prefix); }))
    return std::nullopt;
  return std::string(trimmed);
}

// Collects command lines from shell fences and, outside fences, from lines with a prompt. Sorting,
// removal of duplicates and the limit work per document, so two documents may still give the same
// command.
std::vector<DocCommand> doc_commands(const fs::path& root, const std::vector<SetupDoc>& docs) {
  std::vector<DocCommand> out;
  for (std::size_t i = 0; i < docs.size() && i < kDocsRead; ++i) {
    const std::optional<std::string> text = read_small_text_file(root / docs[i].path);
    if (!text) continue;
    // Reset for each document, so a fence left open in one does not spill into the next.
    bool in_fence = false;
    bool shell_fence = false;
    std::vector<std::string> lines;
    for (const std::string_view raw : record::json::split_lines(*text)) {
      const std::string_view line = trim_unicode(raw);
      if (line.size() >= 3 && (line.starts_with("```") || line.starts_with("~~~"))) {
        if (in_fence) {
          in_fence = shell_fence = false;
        } else {
          // Strips a marker of any length, so "````sh" also leaves "sh".
          std::string_view info = line;
          while (info.starts_with("`")) info.remove_prefix(1);
          while (info.starts_with("~")) info.remove_prefix(1);
          const std::string lang = ascii_lowered(trim_unicode(info));
          // A fence without a language counts as shell. The whole remaining text is compared, so
          // "bash" matches and "bash title" does not.
          shell_fence =
              lang.empty() || std::find(kShellFences.begin(), kShellFences.end(), lang) != kShellFences.end();
          in_fence = true;
        }
        continue;
      }
      // Stays empty inside a fence of another language, even for a line with a prompt. Outside
      // fences, "$ cargo test" gives "cargo test"; a quoted paragraph also starts with "> " and is
      // left for doc_command_line to refuse.
      std::optional<std::string_view> candidate;
      if (in_fence) {
        if (shell_fence) candidate = line;
      } else if (line.starts_with("$ ") || line.starts_with("> ")) {
        candidate = line.substr(2);
      }
      if (!candidate) continue;
      if (std::optional<std::string> command = doc_command_line(*candidate))
        lines.push_back(std::move(*command));
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (lines.size() > kCommandsPerDoc) lines.resize(kCommandsPerDoc);
    for (std::string& line : lines) {
      // Worked out before the line is moved: the initialiser below runs from left to right, so
      // classifying there would read an emptied string.
      const CommandKind kind = classify_command_text(line);
      out.push_back(DocCommand{std::move(line), docs[i].path, kind});
    }
  }
  return out;
}

// Manifests come first, then compose files, then documents. This order decides which source
// survives when the same command is found more than once.
std::vector<ProjectCommand> detect_project_commands(const fs::path& root,
                                                    const std::vector<ManifestHit>& manifests,
                                                    const std::vector<SetupDoc>& setup_docs,
                                                    const std::vector<SetupFile>& setup_files) {
  std::vector<ProjectCommand> commands;
  for (const ManifestHit& hit : manifests) manifest_commands(root, hit, commands);
  for (const SetupFile& file : setup_files) {
    const std::string base = ascii_lowered(base_name(file.path));
    if (base == "compose.yml" || base == "compose.yaml" || base == "docker-compose.yml" ||
        base == "docker-compose.yaml")
      push_project_command(commands, "docker compose up", file.path, CommandKind::Run);
  }
  for (DocCommand& found : doc_commands(root, setup_docs))
    push_project_command(commands, std::move(found.command), std::move(found.doc), found.kind);
  // The sort must be stable: entries equal in kind and command keep the order they were added in,
  // and unique keeps the first. "cargo test" found through both Cargo.toml and a setup document
  // therefore keeps Cargo.toml as its source.
  std::stable_sort(commands.begin(), commands.end(), [](const ProjectCommand& a, const ProjectCommand& b) {
    // Compares enum values, so the declaration order of CommandKind is also the order of the
    // resulting list.
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.command < b.command;
  });
  commands.erase(std::unique(commands.begin(), commands.end(),
                             [](const ProjectCommand& a, const ProjectCommand& b) {
                               // The source is left out, so compose files in several folders end
                               // up as one "docker compose up".
                               return a.kind == b.kind && a.command == b.command;
                             }),
                 commands.end());
  return commands;
}

// Returns the text only if the file is regular, within the limit, read to its end and valid UTF-8.
// The other cases all look alike to the caller.
std::optional<std::string> read_small_text_file(const fs::path& path) {
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before fstat could turn
  // it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // There is no return between here and the close, so a refused file gives its descriptor back
  // too.
  std::optional<std::string> text;
  struct stat info {};
  // Only regular files: a link to a device or a pipe reports a size of 0
  // and would be read without end. The size is checked again by reading one
  // byte past the limit, since the file may grow after it was examined.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uintmax_t>(info.st_size) <= kSmallTextFileLimit) {
    std::string bytes(kSmallTextFileLimit + 1, '\0');
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      // A read cut short by a signal is tried again; any other error discards what was read so
      // far, and 0 marks the end of the file.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // Cuts off the unused zero bytes, which are valid UTF-8 and would otherwise pass the check
    // below as part of the text.
    bytes.resize(got);
    if (!failed && got <= kSmallTextFileLimit && utf8_is_valid(bytes)) text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

// A file that cannot be read, parsed or matched to the struct gives nothing. Both fields are
// optional, so a package without scripts is still a result, and callers must check scripts
// separately.
std::optional<PackageJson> read_package_json(const fs::path& path) {
  const std::optional<std::string> text = read_small_text_file(path);
  if (!text) return std::nullopt;
  const Result<record::Node> node = record::parse(*text);
  if (!node) return std::nullopt;
  PackageJson package;
  // The entries refer to the members of package, and read_struct fills those in, so package has to
  // exist before this list is made.
  const std::array fields = {record::optional("name", package.name),
                             record::optional("scripts", package.scripts)};
  if (!record::read_struct(*node, "struct PackageJson", fields)) return std::nullopt;
  return package;
}

}  // namespace mossvane

// Read guards.
#include "tools/files/read_guards.hpp"

#include <array>
#include <system_error>
#include <vector>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "store/path_within.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps the count to the text's length, so a text shorter than the prefix gives a
  // shorter piece that compares unequal, and no length test is needed.
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The length test must come first: with a longer suffix the unsigned subtraction would wrap
  // around and substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Falls back to the path as given when it can't be resolved, for example because the folder
// doesn't exist yet. The ExternalProtection constructor relies on this and adds no second entry
// when both forms are equal.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace

bool is_sensitive_file(std::string_view path_text) {
  const std::size_t cut = path_text.find_last_of("/\\");
  const std::string name =
      ascii_lowered(cut == std::string_view::npos ? path_text : path_text.substr(cut + 1));
  // This branch decides every name that begins with ".env", so the tables below never see one:
  // ".env.local" is sensitive, while ".env.example" and ".env.dist" are not.
  if (starts_with(name, ".env")) {
    if (contains(name, "example") || contains(name, "sample") || contains(name, "template")) return false;
    if (name == ".env") return true;
    return !ends_with(name, ".dist");
  }
  static const std::array<std::string_view, 9> kNames = {
      "id_rsa", "id_ed25519", "id_dsa", "id_ecdsa", ".npmrc", ".pypirc", ".netrc", ".pgpass", "credentials"};
  for (auto n : kNames) {
    if (name == n) return true;
  }
  // Every suffix is a '.' and a word without one, so the name ends with one
  // exactly when what follows its last '.' is that word. Searches check
  // every file they open: one look-up per name instead of one per suffix.
  static const std::array<std::string_view, 7> kExtensions = {"pem",      "key", "p12", "pfx",
                                                              "keystore", "jks", "ppk"};
  // Only the last dot counts: "key.pem.bak" gives "bak" and is let through, ".pem" gives "pem" and
  // is caught, and "pem" has no dot at all.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  for (auto e : kExtensions) {
    if (extension == e) return true;
  }
  return false;
}

bool is_secret_path(std::string_view path_text, const fs::path& real_path) {
  return is_sensitive_file(path_text) || is_sensitive_file(real_path.string());
}

bool is_network_path(std::string_view text) {
  const std::string t = ascii_lowered(trim_unicode(text));
  // Must run before the general "\\?\" test below, which this longer prefix also satisfies. So
  // "\\?\UNC\host\share" is a network path, "\\?\C:\x" is local, and "\\host\share" falls through
  // to the last line and is a network path.
  if (t.size() >= 8 && (starts_with(t, "\\\\?\\unc\\") || starts_with(t, "//?/unc/"))) return true;
  if (t.size() == 1) return false;
  if (t.size() >= 4 && (starts_with(t, "\\\\?\\") || starts_with(t, "//?/"))) return false;
  return starts_with(t, "\\\\") || starts_with(t, "//");
}

std::string display_path(const fs::path& path) {
  std::string text = utf8_sanitize(path.string());
  if (starts_with(text, "\\\\?\\") || starts_with(text, "//?/")) text.erase(0, 4);
  return text;
}

// The tests on the text run first, so a URL, network path or relative path is refused before the
// file system is touched. Only then are links resolved, and the result is tested once more.
Result<fs::path> resolve_external_path(std::string_view path_text) {
  const std::string trimmed(trim_unicode(path_text));
  if (trimmed.empty()) return fail_text("ReadExternal: path is empty.");
  const std::string lower = ascii_lowered(trimmed);
  for (const char* scheme : {"file:", "smb:", "http:", "https:", "ftp:"}) {
    if (starts_with(lower, scheme))
      return fail_text("ReadExternal: use an absolute local file path, not a URL.");
  }
  // Has to precede the test for a leading '/', because "//host/share" begins with '/' and would
  // pass it as an absolute path.
  if (is_network_path(trimmed)) return fail_text("ReadExternal: network / UNC paths are not allowed.");
  if (trimmed.front() != '/') {
    return fail_text("ReadExternal: path must be absolute so it cannot be confused with a workspace file.");
  }
  // The system calls stop at a NUL byte, so such a path would be checked as
  // one name and opened as another.
  if (trimmed.find('\0') != std::string::npos) {
    return fail_text("ReadExternal: cannot resolve " + trimmed + ": " +
                     std::make_error_code(std::errc::invalid_argument).message());
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(trimmed), ec);
  if (ec) return fail_text("ReadExternal: cannot resolve " + trimmed + ": " + ec.message());
  // The first network test saw only the text as given; this one sees where its links lead.
  if (is_network_path(canonical.string())) {
    return fail_text("ReadExternal: path resolves to a network / UNC location, which is not allowed.");
  }
  return canonical;
}

ExternalProtection::ExternalProtection(const PathEnvironment& env) {
  std::vector<fs::path> folders;
  if (auto dir = app_config_dir(env)) folders.push_back(*dir);
  if (auto dir = app_data_dir(env)) folders.push_back(*dir);
  for (auto& dir : legacy_config_dirs(env)) folders.push_back(dir);
  // Kept both as written and with links resolved, so neither a link to the
  // folder nor a linked home folder slips past.
  for (const auto& folder : folders) {
    folders_.push_back(folder);
    fs::path real = canonical_or_same(folder);
    if (real != folder) folders_.push_back(real);
  }
}

std::optional<ProtectedExternal> ExternalProtection::check(const fs::path& canonical) const {
  for (const auto& folder : folders_) {
    // The folders are tested first, so a credentials file inside one of them is reported as
    // kProductFolder, which selects the refusal text the callers show.
    if (path_is_within(folder, canonical)) return ProtectedExternal::kProductFolder;
  }
  const std::string text = canonical.string();
  if (canonical.filename() == ".git-credentials") return ProtectedExternal::kCredentialFile;
  // The leading '/' in each suffix forces a whole folder name to match: "/home/u/.kube/config" is
  // caught, "/home/u/my.kube/config" is not.
  if (ends_with(text, "/gh/hosts.yml") || ends_with(text, "/.docker/config.json") ||
      ends_with(text, "/.kube/config")) {
    return ProtectedExternal::kCredentialFile;
  }
  // Compares whole path components, so the ".ssh" folder itself and anything at any depth below it
  // match, but "/home/u/.ssh-old/x" does not.
  for (const auto& part : canonical) {
    if (part == ".ssh") return ProtectedExternal::kCredentialFile;
  }
  return std::nullopt;
}

std::optional<ProtectedExternal> protected_external_path(const fs::path& canonical,
                                                         const PathEnvironment& env) {
  return ExternalProtection(env).check(canonical);
}

}  // namespace mossvane

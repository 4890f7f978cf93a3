/*
 * Turns a backup's description into JSON text and back, and does the same for its list of file
 * digests. Reading a manifest goes from the text through the record parser and a table of fields
 * that write straight into the result; the format string is checked last, so a structural error is
 * reported before a foreign format. Slugs made here and slugs read from a manifest are held to the
 * same character test. Nothing is kept between calls: `unique_backup_slug` relies on its caller to
 * pass one `taken` list for all projects that share a folder.
 */
#include "backup/manifest.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {
namespace {

// The slash belongs to the prefix, so "mossvane-backup" without a version part does not match.
constexpr std::string_view kFormatPrefix = "mossvane-backup/";
// Backups made under the former product name are read alike.
constexpr std::string_view kLegacyFormatPrefix = "fernvale-backup/";

// Serves both the global summary and each project's. The keys must stay the ones `read_summary`
// asks for, or a written manifest can no longer be read back.
Json summary_json(const BrainSummary& s) {
  Json out = Json::object();
  out["memories"] = s.memories;
  out["skills"] = s.skills;
  out["agents"] = s.agents;
  out["artifacts"] = s.artifacts;
  return out;
}

// All four counts are required, so a `global_summary` may be left out of a manifest as a whole but
// not in part.
Status read_summary(const record::Node& node, BrainSummary& out) {
  const std::array fields = {
      record::required("memories", out.memories),
      record::required("skills", out.skills),
      record::required("agents", out.agents),
      record::required("artifacts", out.artifacts),
  };
  return record::read_struct(node, "struct BrainSummary", fields);
}

Status read_project(const record::Node& node, ProjectEntry& out) {
  const std::array fields = {
      record::required("name", out.name),
      record::required("original_path", out.original_path),
      record::Field{"slug", record::Presence::Required,
                    [&out](const record::Node& n) -> Status {
                      // The slug is stored first and tested second. A refused one fails the whole
                      // parse, so no caller receives an entry whose folder name has not passed the
                      // check.
                      if (auto s = record::read_value(n, out.slug); !s) return s;
                      if (!is_valid_backup_slug(out.slug)) {
                        return record::invalid_value(n, "a project folder name of letters, digits, _ and -");
                      }
                      return ok();
                    }},
      record::Field{"summary", record::Presence::Required,
                    [&out](const record::Node& n) { return read_summary(n, out.summary); }},
  };
  return record::read_struct(node, "struct ProjectEntry", fields);
}

// Plain ASCII ranges keep the answer independent of the locale, and the bytes of a multi-byte
// UTF-8 character all fall outside them. The "-" is left out because `backup_slug` uses it as the
// replacement; `is_valid_backup_slug` admits it separately.
bool is_slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Takes either letter case; `parse_checksums` lowers the digits afterwards.
bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

// The JSON object keeps its keys in the order they are assigned, so the order of these statements
// is the order in the file. Moving one changes the output, which the tests compare byte for byte.
std::string manifest_json(const BackupManifest& m) {
  Json out = Json::object();
  out["format"] = m.format;
  out["created_epoch"] = m.created_epoch;
  out["created_display"] = m.created_display;
  out["machine"] = m.machine;
  out["app_version"] = m.app_version;
  out["categories"] = m.categories;
  out["has_settings"] = m.has_settings;
  out["has_themes"] = m.has_themes;
  out["theme_count"] = m.theme_count;
  out["has_global_agents"] = m.has_global_agents;
  out["has_global_brain"] = m.has_global_brain;
  out["global_summary"] = summary_json(m.global_summary);
  Json projects = Json::array();
  for (const ProjectEntry& p : m.projects) {
    Json entry = Json::object();
    entry["name"] = p.name;
    entry["original_path"] = p.original_path;
    entry["slug"] = p.slug;
    entry["summary"] = summary_json(p.summary);
    projects.push_back(std::move(entry));
  }
  out["projects"] = std::move(projects);
  return dump_json(out, 2) + "\n";
}

Result<BackupManifest> parse_manifest(std::string_view text) {
  auto root = record::parse(text);
  if (!root) return root.error();
  BackupManifest m;
  m.format.clear();
  // The two optional fields leave the defaults of `m` in place when absent: zero counts and no
  // projects.
  const std::array fields = {
      record::required("format", m.format),
      record::required("created_epoch", m.created_epoch),
      record::required("created_display", m.created_display),
      record::required("machine", m.machine),
      record::required("app_version", m.app_version),
      record::required("categories", m.categories),
      record::required("has_settings", m.has_settings),
      record::required("has_themes", m.has_themes),
      record::required("theme_count", m.theme_count),
      record::required("has_global_agents", m.has_global_agents),
      record::required("has_global_brain", m.has_global_brain),
      record::Field{"global_summary", record::Presence::Optional,
                    [&m](const record::Node& n) { return read_summary(n, m.global_summary); }},
      record::Field{"projects", record::Presence::Optional,
                    [&m](const record::Node& n) -> Status {
                      if (!n.is_array()) return record::invalid_type(n, "a sequence");
                      // Sized up front so that each entry is read in place, and kept local so that
                      // `m.projects` is set only once every entry has been read.
                      std::vector<ProjectEntry> projects(n.items.size());
                      for (std::size_t i = 0; i < n.items.size(); ++i) {
                        if (auto s = read_project(n.items[i], projects[i]); !s) return s;
                      }
                      m.projects = std::move(projects);
                      return ok();
                    }},
  };
  if (auto s = record::read_struct(*root, "struct BackupManifest", fields); !s) return s.error();
  // The size test demands at least one character after the slash, whatever it is:
  // "mossvane-backup/2" passes, the bare "mossvane-backup/" does not.
  const bool known =
      (m.format.starts_with(kFormatPrefix) && m.format.size() > kFormatPrefix.size()) ||
      (m.format.starts_with(kLegacyFormatPrefix) && m.format.size() > kLegacyFormatPrefix.size());
  if (!known) {
    return make_error(record::kInvalidData, "not a Mossvane backup (format: " + m.format + ")");
  }
  return m;
}

Result<BackupManifest> read_backup_manifest(const std::filesystem::path& backup_folder) {
  const auto path = backup_folder / kManifestFileName;
  auto text = read_text_if_present(path);
  if (!text) return text.error();
  // An absent file arrives as an empty optional inside a successful result, apart from a failed
  // read, and is turned into an error here because a backup folder has to have a manifest.
  if (!*text) return make_error(std::errc::no_such_file_or_directory, path.string() + ": no such file");
  return parse_manifest(**text);
}

// Works byte by byte, so a two-byte "Ü" gives two dashes: "Über Projekt" becomes "--ber-Projekt"
// and then "ber-Projekt". Dashes inside the name stay, as in "a  b" to "a--b".
std::string backup_slug(std::string_view name) {
  std::string slug;
  slug.reserve(name.size());
  for (char c : name) slug.push_back(is_slug_char(c) ? c : '-');
  const auto first = slug.find_first_not_of('-');
  // Reached when the name is empty as well as when every byte was replaced.
  if (first == std::string::npos) return "project";
  const auto last = slug.find_last_not_of('-');
  return slug.substr(first, last - first + 1);
}

std::string unique_backup_slug(std::string_view name, std::vector<std::string>& taken) {
  const std::string base = backup_slug(name);
  const auto is_taken = [&](const std::string& s) {
    return std::find(taken.begin(), taken.end(), s) != taken.end();
  };
  std::string slug = base;
  // Each candidate is tested against the whole list, not just the base. With "x" and "x-2" taken,
  // a further "x" tries both and ends as "x-3", even if "x-2" was some project's real name.
  for (std::uint64_t n = 2; is_taken(slug); ++n) slug = base + "-" + std::to_string(n);
  taken.push_back(slug);
  return slug;
}

// With "." and "/" both refused, neither ".." nor a nested path can pass.
bool is_valid_backup_slug(std::string_view slug) {
  if (slug.empty()) return false;
  for (char c : slug) {
    if (!is_slug_char(c) && c != '-') return false;
  }
  return true;
}

// The map iterates in path order, so the same digests give the same text.
std::string checksums_text(const std::map<std::string, Sha256Digest>& digests) {
  std::string out;
  for (const auto& [path, digest] : digests) {
    // Decided once for the whole path, because the marker stands ahead of the digest and applies
    // to the full line. The line feed branch below need not ask for it: a path with a line feed
    // has already set it.
    const bool escape = path.find_first_of("\\\n") != std::string::npos;
    std::string name;
    for (char c : path) {
      if (escape && c == '\\') {
        name += "\\\\";
      } else if (c == '\n') {
        name += "\\n";
      } else {
        name.push_back(c);
      }
    }
    if (escape) out.push_back('\\');
    out += to_hex(digest) + "  " + name + "\n";
  }
  return out;
}

Result<std::map<std::string, std::string>> parse_checksums(std::string_view text) {
  std::map<std::string, std::string> out;
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Text without a final line feed still yields its last line, after which the loop ends.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.empty()) continue;
    const bool escaped = line.front() == '\\';
    // Dropping the marker first puts the digest at offset 0 for both kinds of line.
    if (escaped) line.remove_prefix(1);
    const auto bad = [&] {
      return make_error(record::kInvalidData, std::string(kChecksumsFileName) + ": line " +
                                                  std::to_string(line_no) +
                                                  " is not a digest and a file name");
    };
    // 67 is 64 hex digits, two spaces and at least one character of name. The length test must
    // come first, since it keeps the later `substr` calls within the line. Exactly two spaces are
    // accepted, so the " *" that sha256sum writes in binary mode is refused.
    if (line.size() < 67 || !is_hex_digest(line.substr(0, 64)) || line.substr(64, 2) != "  ") return bad();
    std::string hex(line.substr(0, 64));
    // Lower case lets callers compare the digest as a string with the output of `to_hex`.
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string name;
    const std::string_view raw = line.substr(66);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (escaped && raw[i] == '\\') {
        // A lone backslash at the end of an escaped name has nothing to escape, so the line is
        // refused. In an unmarked line a backslash is an ordinary character.
        if (i + 1 >= raw.size()) return bad();
        const char next = raw[++i];
        if (next == 'n') {
          name.push_back('\n');
        } else if (next == '\\') {
          name.push_back('\\');
        } else {
          return bad();
        }
      } else {
        name.push_back(raw[i]);
      }
    }
    // A path listed twice keeps the digest of its last line.
    out[name] = std::move(hex);
  }
  return out;
}

}  // namespace mossvane

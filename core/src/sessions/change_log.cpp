// The brain's change log.
#include "sessions/change_log.hpp"

#include <array>

#include "base/ascii.hpp"
#include "base/record_reader.hpp"
#include "base/uuid.hpp"
#include "sessions/private_store.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {
namespace {

constexpr std::array<std::string_view, 6> kChangeTypeNames{"feat",     "fix",  "chore",
                                                           "refactor", "docs", "spike"};

constexpr std::array<std::string_view, 31> kCodeWorkKeywords{"code",
                                                             "implement",
                                                             "fix",
                                                             "bug",
                                                             "refactor",
                                                             "test",
                                                             "build",
                                                             "compile",
                                                             "cargo",
                                                             "rust",
                                                             "crate",
                                                             "npm",
                                                             "node",
                                                             "python",
                                                             "pytest",
                                                             "lint",
                                                             "typecheck",
                                                             "ci.sh",
                                                             "patch",
                                                             "backend",
                                                             "frontend",
                                                             ".rs",
                                                             ".ts",
                                                             ".tsx",
                                                             ".js",
                                                             ".py",
                                                             ".go",
                                                             "src/",
                                                             "workloft-rs",
                                                             "unit test",
                                                             "integration test"};

}  // namespace

std::string_view to_string(ChangeType type) { return kChangeTypeNames[static_cast<std::size_t>(type)]; }

std::optional<ChangeType> parse_change_type(std::string_view text) {
  for (std::size_t i = 0; i < kChangeTypeNames.size(); ++i) {
    if (kChangeTypeNames[i] == text) return static_cast<ChangeType>(i);
  }
  return std::nullopt;
}

std::filesystem::path change_log_path(const std::filesystem::path& root) {
  return brain_dir(root) / "changes.jsonl";
}

std::string new_change_record_id() { return "qst_" + new_uuid_v4(); }

Json change_record_json(const ChangeRecord& r) {
  Json out = Json::object();
  out["id"] = r.id;
  out["type"] = to_string(r.type);
  out["summary"] = r.summary;
  out["files"] = r.files;
  out["outcome"] = r.outcome;
  out["agent"] = r.agent;
  out["onBoard"] = r.on_board;
  out["at"] = r.at;
  return out;
}

std::optional<ChangeRecord> parse_change_record(std::string_view line) {
  auto parsed = record::json::parse(line);
  if (!parsed) return std::nullopt;
  ChangeRecord out;
  auto type = [&](const Json& v) -> Status {
    const auto t = v.is_string() ? parse_change_type(v.get_ref<const std::string&>()) : std::nullopt;
    if (!t) return make_error(std::errc::illegal_byte_sequence, "unknown variant");
    out.type = *t;
    return ok();
  };
  const std::array fields{record::json::required("id", out.id),
                          record::json::Field{"type", false, type},
                          record::json::required("summary", out.summary),
                          record::json::optional("files", out.files),
                          record::json::optional("outcome", out.outcome),
                          record::json::optional("agent", out.agent),
                          record::json::optional("onBoard", out.on_board),
                          record::json::required("at", out.at)};
  if (!record::json::read_struct(*parsed, "struct ChangeRecord", fields)) return std::nullopt;
  return out;
}

std::vector<ChangeRecord> read_change_log(const std::filesystem::path& root) {
  auto text = read_text_with_retry(change_log_path(root));
  if (!text) return {};
  std::vector<ChangeRecord> out;
  for (const std::string_view line : record::json::split_lines(*text)) {
    if (auto record = parse_change_record(line)) out.push_back(std::move(*record));
  }
  return out;
}

void append_change_record(const std::filesystem::path& root, const ChangeRecord& record) {
  if (!ensure_brain_dir(root)) return;
  (void)private_store::append_file(change_log_path(root), dump_json(change_record_json(record)) + "\n", 0666);
}

bool mentions_code_work(std::string_view title, std::string_view description) {
  std::string text;
  text.reserve(title.size() + description.size() + 1);
  text.append(title).push_back(' ');
  text.append(description);
  for (char& c : text) c = ascii_lower_char(c);
  for (const auto keyword : kCodeWorkKeywords) {
    if (text.find(keyword) != std::string::npos) return true;
  }
  return false;
}

}  // namespace mossvane

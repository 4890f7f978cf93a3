/*
 * Keeps a workspace's list of terminal sessions as a JSON file, converting between its text and
 * TerminalSessionsDoc. Reading passes the text through the parser inside a callback, and a failure
 * yields an empty document plus a message instead of an error result. Writing checks the state
 * directory, creates it if needed, and then replaces the file in one step.
 */
#include "terminal/sessions_file.hpp"

#include <array>
#include <functional>

#include "base/json_escape.hpp"
#include "base/record_reader.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace {

using record::Field;
using record::Node;

// Each field is bound to a member of out, which read_record fills in; an entry lacking id or name
// is an error, while custom_name and profile may be absent.
Status read_meta(const Node& node, TerminalSessionMeta& out) {
  const std::array<Field, 4> fields{record::required("id", out.id), record::required("name", out.name),
                                    record::optional("custom_name", out.custom_name),
                                    record::optional("profile", out.profile)};
  return record::read_record(node, "struct TerminalSessionMeta", fields);
}

}  // namespace

std::filesystem::path terminal_sessions_path(const std::filesystem::path& workspace_root) {
  return workspace_root / ".mossvane" / "terminal-sessions.json";
}

Result<TerminalSessionsDoc> parse_terminal_sessions(std::string_view text) {
  auto node = record::parse(text);
  if (!node) return node.error();
  TerminalSessionsDoc doc;
  const std::array<Field, 2> fields{
      record::optional("active_id", doc.active_id),
      Field{"sessions", record::Presence::Optional,
            [&doc](const Node& list) -> Status {
              if (!list.is_array()) return record::invalid_type(list, "a sequence");
              doc.sessions.clear();
              for (const Node& item : list.items) {
                TerminalSessionMeta meta;
                // One bad entry fails the whole document, so a caller does not get a shortened
                // list that it might save over the full one.
                if (auto st = read_meta(item, meta); !st) return st;
                doc.sessions.push_back(std::move(meta));
              }
              return ok();
            }},
  };
  if (auto st = record::read_record(*node, "struct TerminalSessionsDoc", fields); !st) return st.error();
  return doc;
}

// Builds the text by hand in a fixed key order, so equal documents give equal text. Strings go
// through quote for escaping, and a missing active_id is written as null.
std::string serialize_terminal_sessions(const TerminalSessionsDoc& doc) {
  std::string out = "{\n  \"active_id\": ";
  out += doc.active_id ? std::to_string(*doc.active_id) : "null";
  out += ",\n  \"sessions\": ";
  if (doc.sessions.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < doc.sessions.size(); ++i) {
      const TerminalSessionMeta& m = doc.sessions[i];
      out += "    {\n      \"id\": " + std::to_string(m.id) +
             ",\n      \"name\": " + json_escape::quote(m.name) +
             ",\n      \"custom_name\": " + (m.custom_name ? "true" : "false") +
             ",\n      \"profile\": " + json_escape::quote(m.profile) + "\n    }";
      // JSON allows no trailing comma: with two sessions, index 0 ends in a comma since 1 < 2, and
      // index 1 ends in a bare newline.
      out += i + 1 < doc.sessions.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  out += "\n}";
  return out;
}

// There are three outcomes: a parsed doc with no message, keep_off when set_aside_if_unreadable
// itself fails, or kept_aside when it succeeds but hands back an error. Both messages come with an
// empty doc.
TerminalSessionsRead read_terminal_sessions_file(const std::filesystem::path& workspace_root) {
  const std::filesystem::path path = terminal_sessions_path(workspace_root);
  TerminalSessionsRead out;
  auto aside = set_aside_if_unreadable(path, [&out](std::string_view text) -> Status {
    auto parsed = parse_terminal_sessions(text);
    if (!parsed) return parsed.error();
    out.doc = std::move(*parsed);
    return ok();
  });
  if (!aside) {
    out.doc = {};
    out.keep_off = aside.error().text();
  } else if (*aside) {
    out.doc = {};
    out.kept_aside = (*aside)->text();
  }
  return out;
}

Status write_terminal_sessions_file(const std::filesystem::path& workspace_root,
                                    const TerminalSessionsDoc& doc) {
  const std::filesystem::path path = terminal_sessions_path(workspace_root);
  // Checked before create_directories, so nothing is created under a root whose state directory is
  // refused.
  if (auto st = check_workspace_state_dir(workspace_root); !st)
    return fail_text(path.parent_path().string() + ": " + st.error().text());
  std::error_code ec;
  // A directory that already exists is not an error here, so repeated saves pass through.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error{ec, path.parent_path().string() + ": " + ec.message()};
  // Through a temporary file: a crash mid-write must not leave half a list.
  if (auto st = write_file_atomic(path, serialize_terminal_sessions(doc)); !st)
    return Error{st.error().code, path.string() + ": " + st.error().text()};
  return ok();
}

}  // namespace mossvane

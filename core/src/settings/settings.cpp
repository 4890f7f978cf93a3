// The settings record as JSON: the stored spellings of its enumerations, the
// strict reader (object or positional array) and the writer in declaration
// order. The file procedure around it is in settings_file.cpp.
#include "settings/settings.hpp"

#include <array>
#include <type_traits>

#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "settings/json_record.hpp"

namespace mossvane {

namespace jr = json_record;
namespace rj = record::json;

namespace {

// A name's position in its table is the numeric value of its enumerator, so each table has to
// follow the order of its enum, counted from zero. Swapping two names would make stored files
// change their meaning. The spellings themselves are the file format: a renamed entry makes files
// with the old name fail to read.
constexpr std::array<std::string_view, 9> kSidebarTabNames = {
    "Files", "Search", "SourceControl", "Memory", "Artifacts", "Skills", "Agents", "Missions", "Extensions"};
constexpr std::array<std::string_view, 2> kVexilSizeNames = {"full", "compact"};
constexpr std::array<std::string_view, 2> kPhoneTransportNames = {"Tailscale", "CloudRelay"};
constexpr std::array<std::string_view, 2> kChatFontNames = {"sans", "monospace"};
constexpr std::array<std::string_view, 3> kPermissionModeNames = {"Plan", "AcceptEdits", "Bypass"};
constexpr std::array<std::string_view, 2> kBusySendModeNames = {"queue", "steer"};
constexpr std::array<std::string_view, 3> kSandboxModeNames = {"advisory", "off", "os"};
constexpr std::array<std::string_view, 2> kIndentStyleNames = {"Spaces", "Tabs"};
constexpr std::array<std::string_view, 2> kCompletionTriggerNames = {"Automatic", "ManualOnly"};
constexpr std::array<std::string_view, 2> kFormatterChoiceNames = {"LanguageServer", "Prettier"};

// A value outside the table gives an empty view and does not index past the end. A negative value
// is covered too, as the cast turns it into a very large index.
template <class E, std::size_t N>
std::string_view enum_name(const std::array<std::string_view, N>& names, E value) {
  auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : std::string_view{};
}

// Exact and case-sensitive. For example, "steer" is found at index 1 of kBusySendModeNames and
// becomes the enumerator with the value 1.
template <class E, std::size_t N>
std::optional<E> enum_parse(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Maps each stored enumeration to its table so one reader and one writer
// serve all of them.
template <class E>
struct EnumTable;
// names is a reference to the table, so nothing is copied. The primary template is only declared,
// which means that reading or writing an enum with no entry below does not compile.
#define MOSSVANE_ENUM_TABLE(Type, table)  \
  template <>                             \
  struct EnumTable<Type> {                \
    static constexpr auto& names = table; \
  };
MOSSVANE_ENUM_TABLE(SidebarTab, kSidebarTabNames)
MOSSVANE_ENUM_TABLE(VexilSize, kVexilSizeNames)
MOSSVANE_ENUM_TABLE(PhoneTransport, kPhoneTransportNames)
MOSSVANE_ENUM_TABLE(ChatFont, kChatFontNames)
MOSSVANE_ENUM_TABLE(PermissionMode, kPermissionModeNames)
MOSSVANE_ENUM_TABLE(BusySendMode, kBusySendModeNames)
MOSSVANE_ENUM_TABLE(SandboxMode, kSandboxModeNames)
MOSSVANE_ENUM_TABLE(IndentStyle, kIndentStyleNames)
MOSSVANE_ENUM_TABLE(CompletionTrigger, kCompletionTriggerNames)
MOSSVANE_ENUM_TABLE(FormatterChoice, kFormatterChoiceNames)
#undef MOSSVANE_ENUM_TABLE

}  // namespace

// Used outside the unnamed namespace, so that the functions it defines can be called from other
// source files, while the tables stay private to this one.
#define MOSSVANE_ENUM_FUNCS(Type, parse_name)                                         \
  std::string_view to_string(Type v) { return enum_name(EnumTable<Type>::names, v); } \
  std::optional<Type> parse_name(std::string_view text) {                             \
    return enum_parse<Type>(EnumTable<Type>::names, text);                            \
  }
MOSSVANE_ENUM_FUNCS(SidebarTab, parse_sidebar_tab)
MOSSVANE_ENUM_FUNCS(VexilSize, parse_vexil_size)
MOSSVANE_ENUM_FUNCS(PhoneTransport, parse_phone_transport)
MOSSVANE_ENUM_FUNCS(ChatFont, parse_chat_font)
MOSSVANE_ENUM_FUNCS(PermissionMode, parse_permission_mode)
MOSSVANE_ENUM_FUNCS(BusySendMode, parse_busy_send_mode)
MOSSVANE_ENUM_FUNCS(SandboxMode, parse_sandbox_mode)
MOSSVANE_ENUM_FUNCS(IndentStyle, parse_indent_style)
MOSSVANE_ENUM_FUNCS(CompletionTrigger, parse_completion_trigger)
MOSSVANE_ENUM_FUNCS(FormatterChoice, parse_formatter_choice)
#undef MOSSVANE_ENUM_FUNCS

std::string default_theme_slug() { return std::string(kDefaultThemeSlug); }
std::string default_grok_model() { return std::string(kDefaultGrokModel); }
std::string default_terminal_shell() { return std::string(kDefaultTerminalShell); }

// The values come from the type itself. deserialize_settings starts from the same ones but changes
// three flags before it reads.
Settings default_settings() { return Settings{}; }

namespace {

// Visits the fields in declaration order (the file's key order).
template <class S, class F>
void for_each_field(S& s, F&& f) {
  // Reader and writer both walk this list, so a field missing here is neither read nor stored. A
  // new field's type needs a read_value and a to_json_value overload. In the array form values are
  // matched by position, so a field put in the middle shifts the meaning of everything after it
  // for such files. S is deduced as const when writing, which lets one list serve both directions.
  f("last_workspace", s.last_workspace);
  f("theme", s.theme);
  f("vexil_size", s.vexil_size);
  f("vexil_collapsed", s.vexil_collapsed);
  f("remote_public_url", s.remote_public_url);
  f("remote_ntfy_topic", s.remote_ntfy_topic);
  f("phone_companion_enabled", s.phone_companion_enabled);
  f("remote_relay_url", s.remote_relay_url);
  f("remote_relay_room", s.remote_relay_room);
  f("remote_relay_key", s.remote_relay_key);
  f("phone_transport", s.phone_transport);
  f("phone_home_name", s.phone_home_name);
  f("tab", s.tab);
  f("recents", s.recents);
  f("vexil_muted", s.vexil_muted);
  f("reduced_effects", s.reduced_effects);
  f("scanlines", s.scanlines);
  f("scroll_speed", s.scroll_speed);
  f("chat_font", s.chat_font);
  f("chat_font_size", s.chat_font_size);
  f("chat_focus_mode", s.chat_focus_mode);
  f("agent_model", s.agent_model);
  f("permission_mode", s.permission_mode);
  f("agent_panel_visible", s.agent_panel_visible);
  f("agent_panel_ratio", s.agent_panel_ratio);
  f("mission_auto_continue", s.mission_auto_continue);
  f("agent_handles_campaigns", s.agent_handles_campaigns);
  f("agent_publishes_team_memory", s.agent_publishes_team_memory);
  f("busy_send_mode", s.busy_send_mode);
  f("manual_agent_pick", s.manual_agent_pick);
  f("worktree_isolation", s.worktree_isolation);
  f("mission_concurrency", s.mission_concurrency);
  f("ask_timeout_secs", s.ask_timeout_secs);
  f("console_intro_seen", s.console_intro_seen);
  f("onboarding_done", s.onboarding_done);
  f("last_seen_version", s.last_seen_version);
  f("changelog_url", s.changelog_url);
  f("grok_usage_url", s.grok_usage_url);
  f("gh_cli_install_url", s.gh_cli_install_url);
  f("auto_memory_tidy", s.auto_memory_tidy);
  f("auto_prune_build_cache", s.auto_prune_build_cache);
  f("show_commit_avatars", s.show_commit_avatars);
  f("commit_avatar_base_url", s.commit_avatar_base_url);
  f("sandbox_enabled", s.sandbox_enabled);
  f("sandbox_mode", s.sandbox_mode);
  f("sandbox_grant_dirs", s.sandbox_grant_dirs);
  f("sandbox_grant_env", s.sandbox_grant_env);
  f("command_approval", s.command_approval);
  f("edit_review", s.edit_review);
  f("review_first_edit", s.review_first_edit);
  f("quality_gate", s.quality_gate);
  f("ci_auto_fix", s.ci_auto_fix);
  f("auto_draft_pr_on_campaign_finish", s.auto_draft_pr_on_campaign_finish);
  f("disabled_extensions", s.disabled_extensions);
  // A record within the record: its overloads walk a list of their own and come back to the same
  // read_record and write_record.
  f("editor", s.editor);
  f("terminal_font_size", s.terminal_font_size);
  f("terminal_attached", s.terminal_attached);
  f("terminal_dock_width", s.terminal_dock_width);
  f("terminal_dock_height", s.terminal_dock_height);
  f("terminal_dock_anchor_y", s.terminal_dock_anchor_y);
  f("terminal_fab_pos", s.terminal_fab_pos);
  f("performance_attached", s.performance_attached);
  f("performance_dock_anchor_y", s.performance_dock_anchor_y);
  f("performance_fab_pos", s.performance_fab_pos);
  f("debug_attached", s.debug_attached);
  f("debug_dock_anchor_y", s.debug_dock_anchor_y);
  f("debug_fab_pos", s.debug_fab_pos);
  f("learning_attached", s.learning_attached);
  f("learning_dock_anchor_y", s.learning_dock_anchor_y);
  f("learning_fab_pos", s.learning_fab_pos);
  f("console_dockable_enabled", s.console_dockable_enabled);
  f("performance_dockable_enabled", s.performance_dockable_enabled);
  f("debug_dockable_enabled", s.debug_dockable_enabled);
  f("learning_dockable_enabled", s.learning_dockable_enabled);
  f("dockable_tabs_compact", s.dockable_tabs_compact);
  f("dockable_tabs_extended_default_migrated", s.dockable_tabs_extended_default_migrated);
  f("dockable_console_only_default_migrated", s.dockable_console_only_default_migrated);
  f("completed_tour_ids", s.completed_tour_ids);
  f("terminal_default_shell", s.terminal_default_shell);
  f("copilot_cli_path", s.copilot_cli_path);
  f("oauth_xai_auth_base_url", s.oauth_xai_auth_base_url);
  f("oauth_xai_client_id", s.oauth_xai_client_id);
  f("oauth_chatgpt_auth_base_url", s.oauth_chatgpt_auth_base_url);
  f("oauth_chatgpt_client_id", s.oauth_chatgpt_client_id);
  f("oauth_xai_callback_port", s.oauth_xai_callback_port);
  f("oauth_chatgpt_callback_port", s.oauth_chatgpt_callback_port);
}

// lsp is a record again, so keys in error messages can be three deep, such as editor.lsp.rust.
template <class E, class F>
void for_each_editor_field(E& e, F&& f) {
  f("fuzzy_completion", e.fuzzy_completion);
  f("auto_pairs", e.auto_pairs);
  f("indent_width", e.indent_width);
  f("indent_style", e.indent_style);
  f("completion_trigger", e.completion_trigger);
  f("lsp", e.lsp);
  f("format_on_save", e.format_on_save);
  f("format_on_paste", e.format_on_paste);
  f("format_on_type", e.format_on_type);
  f("organize_imports_on_save", e.organize_imports_on_save);
  f("formatter", e.formatter);
  f("semantic_highlight", e.semantic_highlight);
  f("inlay_hints", e.inlay_hints);
}

template <class L, class F>
void for_each_lsp_field(L& l, F&& f) {
  f("rust", l.rust);
  f("typescript", l.typescript);
  f("python", l.python);
  f("go", l.go);
  f("clangd", l.clangd);
}

// ---- reading ---------------------------------------------------------------

std::string join_key(std::string_view prefix, std::string_view key) {
  // An empty prefix marks the top level and adds no dot; "editor" and "lsp" give editor.lsp.
  return prefix.empty() ? std::string(key) : std::string(prefix) + "." + std::string(key);
}

// Overload choice by field type lets a single visitor read fields of every kind. A null pointer v
// means that the record lacks the key, which is not the same as a JSON null: the overloads written
// out below then return success and leave out as it was, so a value set beforehand stands.
Status read_value(const Json* v, const std::string& key, bool& out) { return rj::read_bool(v, key, out); }
Status read_value(const Json* v, const std::string& key, std::string& out) {
  return rj::read_string(v, key, out);
}
Status read_value(const Json* v, const std::string& key, float& out) { return rj::read_f32(v, key, out); }
Status read_value(const Json* v, const std::string& key, std::uint64_t& out) {
  return rj::read_uint(v, key, out);
}
Status read_value(const Json* v, const std::string& key, std::uint32_t& out) {
  return rj::read_uint(v, key, out);
}
Status read_value(const Json* v, const std::string& key, std::uint16_t& out) {
  return rj::read_uint(v, key, out);
}
Status read_value(const Json* v, const std::string& key, std::uint8_t& out) {
  return rj::read_uint(v, key, out);
}
Status read_value(const Json* v, const std::string& key, std::vector<std::string>& out) {
  return rj::read_string_list(v, key, out);
}

// A missing key keeps the current value, while an explicit null clears it.
Status read_value(const Json* v, const std::string& key, std::optional<std::filesystem::path>& out) {
  if (!v) return ok();
  if (v->is_null()) {
    out.reset();
    return ok();
  }
  if (!v->is_string()) return rj::invalid_type(key, *v, "a path or null");
  out = std::filesystem::path(v->get<std::string>());
  return ok();
}

// The paths are gathered in a local list and moved over at the end, so one wrong item leaves out
// unchanged. Unlike the optional path above, null is an error here, because it is no array.
Status read_value(const Json* v, const std::string& key, std::vector<std::filesystem::path>& out) {
  if (!v) return ok();
  if (!v->is_array()) return rj::invalid_type(key, *v, "a sequence of paths");
  std::vector<std::filesystem::path> paths;
  for (const auto& item : *v) {
    if (!item.is_string()) return rj::invalid_type(key, item, "a path");
    paths.emplace_back(item.get<std::string>());
  }
  out = std::move(paths);
  return ok();
}

// Takes exactly two numbers. An array of one fails with "invalid length 1, expected a tuple of
// size 2". Both go into pos first, so a bad second number cannot leave a half-changed position
// behind.
Status read_value(const Json* v, const std::string& key, std::optional<FabPos>& out) {
  if (!v) return ok();
  if (v->is_null()) {
    out.reset();
    return ok();
  }
  if (!v->is_array()) return rj::invalid_type(key, *v, "a position [x, y] or null");
  if (v->size() != 2) {
    return fail_text(key + ": invalid length " + std::to_string(v->size()) + ", expected a tuple of size 2");
  }
  FabPos pos{};
  for (std::size_t i = 0; i < 2; ++i) {
    Status st = rj::read_f32(&(*v)[i], key, pos[i]);
    if (!st) return st;
  }
  out = pos;
  return ok();
}

// The accepted names in the message are built from the table, so they follow when a name is added;
// for ChatFont the message lists sans and monospace. An unknown spelling is an error and does not
// fall back to the default, and it makes the read of the whole settings record fail.
template <class E>
requires std::is_enum_v<E> Status read_value(const Json* v, const std::string& key, E& out) {
  if (!v) return ok();
  const auto& names = EnumTable<E>::names;
  std::string expected = "one of";
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected += (i == 0 ? " `" : ", `") + std::string(names[i]) + "`";
  }
  if (!v->is_string()) return rj::invalid_type(key, *v, expected);
  auto parsed = enum_parse<E>(names, v->get<std::string>());
  if (!parsed) {
    return fail_text(key + ": unknown variant `" + v->get<std::string>() + "`, expected " + expected);
  }
  out = *parsed;
  return ok();
}

// read_record calls these overloads for nested fields, and they call read_record in turn, so they
// have to be declared before the template.
Status read_value(const Json* v, const std::string& key, EditorLspSettings& out);
Status read_value(const Json* v, const std::string& key, EditorSettings& out);

// Reads a nested record with the same rules as the top level.
template <class R, class Visit>
Status read_record(const Json& value, const std::string& prefix, std::string_view name, R& out, Visit visit) {
  auto source = rj::FieldSource::open(value, name);
  if (!source)
    return fail_text(prefix.empty() ? source.error().text() : prefix + ": " + source.error().text());
  // Holds the first failure. The check in the visitor relies on a newly made Status counting as
  // success.
  Status status;
  std::size_t count = 0;
  visit(out, [&](std::string_view key, auto& field) {
    ++count;
    // Called once per field and in list order, because the array form hands out its values by
    // position.
    const Json* item = source->next(key);
    // The visit cannot be broken off, so after a failure the remaining fields are passed over.
    // This keeps the first error from being overwritten by a later one.
    if (!status) return;
    status = read_value(item, join_key(prefix, key), field);
  });
  if (!status) return status;
  // Reached only when the fields were read without error, so a field's own error is reported ahead
  // of one about the record as a whole. count is the number of fields the record has, not the
  // number found in the file.
  Status tail = source->finish(count);
  if (!tail) return fail_text(prefix.empty() ? tail.error().text() : prefix + ": " + tail.error().text());
  return ok();
}

// Reads into a fresh object and copies it on success. Keys missing from the nested record
// therefore take the type's defaults and not what out held before, and a failure leaves out alone.
Status read_value(const Json* v, const std::string& key, EditorLspSettings& out) {
  if (!v) return ok();
  EditorLspSettings lsp;
  Status st =
      read_record(*v, key, "EditorLspSettings", lsp, [](auto& r, auto&& f) { for_each_lsp_field(r, f); });
  if (st) out = lsp;
  return st;
}

// Works like the overload above, one level up. An error inside lsp fails the editor record too, so
// no part of it is taken over.
Status read_value(const Json* v, const std::string& key, EditorSettings& out) {
  if (!v) return ok();
  EditorSettings editor;
  Status st =
      read_record(*v, key, "EditorSettings", editor, [](auto& r, auto&& f) { for_each_editor_field(r, f); });
  if (st) out = editor;
  return st;
}

// ---- writing ---------------------------------------------------------------

Error invalid_path_error() { return fail_text("path contains invalid UTF-8 characters"); }

// Binding native() to a std::string holds on POSIX systems, where a file name can be any sequence
// of bytes. JSON text has to be UTF-8, so a path that is not gives an error here and is not stored
// in an altered form.
Result<Json> path_json(const std::filesystem::path& p) {
  const std::string& text = p.native();
  if (!utf8_is_valid(text)) return invalid_path_error();
  return Json(text);
}

// The counterparts of the read_value overloads. Plain scalars have nothing that could fail; they
// return a Result so that write_record can treat all field types alike.
Result<Json> to_json_value(const bool& v) { return Json(v); }
Result<Json> to_json_value(const std::string& v) { return Json(v); }
Result<Json> to_json_value(const float& v) { return json_f32(v); }
Result<Json> to_json_value(const std::uint64_t& v) { return Json(v); }
Result<Json> to_json_value(const std::uint32_t& v) { return Json(v); }
Result<Json> to_json_value(const std::uint16_t& v) { return Json(static_cast<std::uint64_t>(v)); }
Result<Json> to_json_value(const std::uint8_t& v) { return Json(static_cast<std::uint64_t>(v)); }
Result<Json> to_json_value(const std::vector<std::string>& v) {
  Json arr = Json::array();
  for (const auto& s : v) arr.push_back(s);
  return arr;
}
// An empty optional is written as null and not left out, which the reader turns back into an empty
// one.
Result<Json> to_json_value(const std::optional<std::filesystem::path>& v) {
  if (!v) return Json(nullptr);
  return path_json(*v);
}
// The first path that cannot be converted ends the whole list with its error; a shortened list is
// never returned.
Result<Json> to_json_value(const std::vector<std::filesystem::path>& v) {
  Json arr = Json::array();
  for (const auto& p : v) {
    auto item = path_json(p);
    if (!item) return item;
    arr.push_back(std::move(*item));
  }
  return arr;
}
// Writes the two-item array that the reader's length check asks for.
Result<Json> to_json_value(const std::optional<FabPos>& v) {
  if (!v) return Json(nullptr);
  return Json::array({json_f32((*v)[0]), json_f32((*v)[1])});
}
template <class E>
requires std::is_enum_v<E> Result<Json> to_json_value(const E& v) {
  return Json(std::string(enum_name(EnumTable<E>::names, v)));
}

Result<Json> to_json_value(const EditorLspSettings& v);
Result<Json> to_json_value(const EditorSettings& v);

// The reverse of read_record: one object key for each visited field. The failure is kept outside
// the visitor because the visit cannot be stopped; once it is set, later fields are skipped and
// the unfinished object is not returned.
template <class R, class Visit>
Result<Json> write_record(const R& record, Visit visit) {
  Json obj = Json::object();
  std::optional<Error> failure;
  visit(record, [&](std::string_view key, const auto& field) {
    if (failure) return;
    auto value = to_json_value(field);
    if (!value) {
      failure = value.error();
      return;
    }
    obj[std::string(key)] = std::move(*value);
  });
  if (failure) return *failure;
  return obj;
}

Result<Json> to_json_value(const EditorLspSettings& v) {
  return write_record(v, [](auto& r, auto&& f) { for_each_lsp_field(r, f); });
}
Result<Json> to_json_value(const EditorSettings& v) {
  return write_record(v, [](auto& r, auto&& f) { for_each_editor_field(r, f); });
}

}  // namespace

// The empty prefix makes errors name top-level keys as they stand in the file. The record is built
// in a local object, so a failed read gives the caller an error and no half-filled settings.
Result<Settings> deserialize_settings(const Json& value) {
  // Keys a file lacks read as an older file's values: onboarded, migration
  // still to do.
  Settings s;
  // These have to be set before read_record runs, so that a value stored in the file replaces
  // them.
  s.onboarding_done = true;
  s.dockable_tabs_extended_default_migrated = false;
  s.dockable_console_only_default_migrated = false;
  Status st = read_record(value, "", "Settings", s, [](auto& r, auto&& f) { for_each_field(r, f); });
  if (!st) return st.error();
  return s;
}

// The one error this can return is about a path that is not valid UTF-8, since path_json is the
// only converter here that makes an error of its own.
Result<Json> settings_to_json(const Settings& settings) {
  return write_record(settings, [](auto& r, auto&& f) { for_each_field(r, f); });
}

// The text is not always a plain dump of settings_to_json: the value of remote_relay_key is
// replaced in the finished object before printing. The replacement works on the JSON copy, so the
// caller's settings keep what they held.
Result<std::string> serialize_settings(const Settings& settings) {
  auto value = settings_to_json(settings);
  if (!value) return value.error();
  (*value)["remote_relay_key"] = "";
  return jr::dump_pretty(*value);
}

}  // namespace mossvane

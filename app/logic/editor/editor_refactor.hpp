// The editor's refactoring and formatting commands: rename from the caret,
// code actions (Quick Fix) and organize imports, formatting through the
// language server or prettier, and the Ctrl+S sequence (organize imports,
// format, save). Each language-server command sends one request through
// the worker and remembers it; its reply counts only when request id,
// document URI and document version match. Nothing a server sends is run:
// a code action contributes only its workspace edit, and one that carries a
// command that looks like running a program is refused.
//
// The save sequence remembers its tab: organize imports, formatting and the
// save act on that tab, whichever tab is active when a reply arrives. It
// ends with the save after its last step or once more than 8 s passed.
//
// prettier runs as a job (its input written while both outputs are read,
// its process group stopped after 8 s); its text is applied only while the
// buffer's version is unchanged. Without the workspace's trust record it
// runs with "--no-config", since a repository's own configuration file can
// be a program.
//
// Interface thread only; prettier and edits run on jobs. Refusals become
// notices or `edit_error`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "editor/editor_tabs.hpp"
#include "lsp/records.hpp"
#include "settings/settings.hpp"

namespace mossvane {

// ---- rename, code actions, organize imports

void begin_rename_symbol(EditorTabs& tabs);
void start_symbol_rename(EditorTabs& tabs);
// The rename box's "Cancel": a late reply then matches nothing.
void cancel_symbol_rename(EditorTabs& tabs);

void request_code_actions(EditorTabs& tabs);
void organize_imports(EditorTabs& tabs, bool from_pipeline, const EditorSettings& settings);

struct CodeActionVerdict {
  bool accepted = false;
  // Accepted: the action's edit, when it has one.
  std::optional<Json> edit;
};
CodeActionVerdict check_code_action(const lsp::CodeAction& action);
// "title (kind)", or the title alone without a kind.
std::string code_action_label(const lsp::CodeAction& action);
// A click on the list's button `index`.
void run_code_action(EditorTabs& tabs, std::size_t index);

// ---- formatting and the save sequence

inline constexpr std::chrono::seconds kPrettierTimeout{8};
inline constexpr std::chrono::seconds kSavePipelineLimit{8};

void format_document(EditorTabs& tabs, std::optional<std::pair<std::size_t, std::size_t>> selection,
                     bool from_pipeline, const EditorSettings& settings);
// The format button and Alt+Shift+F: the primary selection when it is not
// empty, else the whole document.
void format_active_document(EditorTabs& tabs, const EditorSettings& settings);

struct FormatTriggerAsk {
  std::string character;
  lsp::LspPosition caret;
};
// Sends the `Format` command when a server can take it; the request id.
std::optional<std::uint64_t> queue_format_request(EditorTabs& tabs, EditorTab& tab, std::uint32_t tab_size,
                                                  bool insert_spaces, std::optional<lsp::LspRange> range,
                                                  std::optional<FormatTriggerAsk> trigger);
// `indent_width` limited to 1..8 (0 counts as 1).
std::uint32_t format_tab_size(std::uint8_t indent_width);

// Ctrl+S: replaces any running sequence and runs its first step.
void start_save_sequence(EditorTabs& tabs, const EditorSettings& settings);
void advance_save_pipeline(EditorTabs& tabs, const EditorSettings& settings);

// What prettier gave: the formatted text or the failure text.
struct PrettierOutcome {
  std::optional<std::string> formatted;
  std::string failure;
};
// Finds and runs prettier on `text` (blocking: run it on a job). `trusted`:
// the workspace's trust record allows its own tools.
PrettierOutcome run_prettier(const std::optional<std::filesystem::path>& workspace_root, bool trusted,
                             const std::filesystem::path& file, const std::string& text,
                             const std::string& path_value);

// ---- the replies, once per frame of the active Text tab

void apply_rename_replies(EditorTabs& tabs);
void apply_code_action_replies(EditorTabs& tabs, const EditorSettings& settings);
void apply_formatting_replies(EditorTabs& tabs, const EditorSettings& settings);
void apply_formatting_triggers(EditorTabs& tabs, const EditorSettings& settings);
// All of the above, then the save sequence's time-out.
void apply_refactor_replies(EditorTabs& tabs, const EditorSettings& settings);

// The container's keys and reply step for these commands.
EditorFeatureHooks refactor_feature_hooks(const EditorSettings& settings);

}  // namespace mossvane

// The writing tools.
#include "tools/edit/fs_write.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/names.hpp"
#include "tools/args.hpp"
#include "tools/edit/checkpoints.hpp"
#include "tools/edit/edit_match.hpp"
#include "tools/edit/edit_text.hpp"
#include "tools/edit/patch.hpp"
#include "tools/files/file_io.hpp"
#include "tools/mod.hpp"

namespace mossvane {

namespace {

// Carries out file changes asked for as JSON: a body reads the arguments, resolves the path under
// the workspace root, works out the new content in memory, saves a checkpoint, writes, and then
// records the changed path. The order matters, because the checkpoint must see the old content and
// an error found earlier must leave the disk untouched. The single edit and its dry run share
// prepare_edit, so both give the same text for the same failure. Restore starts from the
// checkpoint index instead and picks an entry by number or by path.
const std::vector<std::string_view> kContentNames = {"content", "contents", "text", "file_text"};
const std::vector<std::string_view> kOldNames = {"old_string", "old_str", "oldText", "old", "search"};
const std::vector<std::string_view> kNewNames = {"new_string", "new_str", "newText",
                                                 "new",        "replace", "replacement"};
constexpr std::size_t kRestoreListed = 20;

std::string path_argument(const Json& arguments) { return arg_str_any(arguments, path_argument_names()); }

// A missing key, a non-object item or a value of another type, such as the string "true", all read
// as false, so a call falls back to the stricter single replacement.
bool replace_all_flag(const Json& item) {
  if (!item.is_object()) return false;
  auto it = item.find("replace_all");
  return it != item.end() && it->is_boolean() && it->get<bool>();
}

struct EditItem {
  std::string old_string;
  std::string new_string;
  bool replace_all = false;
};

EditItem read_edit_item(const Json& item) {
  // The values fill EditItem by position, so their order must follow the order of its fields.
  return {arg_str_any(item, kOldNames), arg_str_any(item, kNewNames), replace_all_flag(item)};
}

// The minus lines come from the old_string the caller sent, the plus lines from outcome.inserted,
// the text that really went in. The line counts describe one replacement, with a count such as
// "3x" added when there were more, while the byte sizes are those of the whole file.
std::string edit_report(std::string_view path, std::string_view old_text, const EditItem& item,
                        const EditOutcome& outcome) {
  auto old_lines = text_lines(item.old_string);
  auto new_lines = text_lines(outcome.inserted);
  std::string out = "Edited " + std::string(path) + " (+" + std::to_string(new_lines.size()) + " -" +
                    std::to_string(old_lines.size()) +
                    (outcome.count > 1 ? ", " + std::to_string(outcome.count) + "x" : std::string()) + ", " +
                    std::to_string(old_text.size()) + " -> " + std::to_string(outcome.new_content.size()) +
                    " bytes)\n";
  append_diff_lines(out, '-', old_lines);
  append_diff_lines(out, '+', new_lines);
  // Only an exact match ensures that old_string occurs literally in old_text. After a tolerant
  // match the search below could return npos, and the counting loop would run past the end of the
  // text.
  if (outcome.exact) {
    // Where the first replacement landed: the old text and the new text
    // agree up to it.
    std::size_t at = old_text.find(item.old_string);
    std::size_t first_line = 0;
    // The number of LFs before the match is its zero-based line: with three of them first_line is
    // 3, the fourth line of the file.
    for (std::size_t i = 0; i < at; ++i) first_line += old_text[i] == '\n' ? 1 : 0;
    // lf_pieces is used for the count because it includes the piece after a final LF: two inserted
    // lines that both end in LF count as 3.
    out += post_edit_context(outcome.new_content, first_line, lf_pieces(outcome.inserted).size());
  }
  return out;
}

}  // namespace

ToolResult write_tool(const Json& arguments, const ToolContext& context) {
  std::string path = path_argument(arguments);
  if (path.empty()) return ToolResult::failure(missing_path_message("Write", arguments));
  std::string content = arg_str_any(arguments, kContentNames);
  auto resolved = resolve_workspace_path(context.workspace_root, path);
  if (!resolved) return ToolResult::failure(resolved.error().text());
  // This has to run before the write, which replaces the content being saved. The path goes in as
  // the caller spelled it, and Restore later compares against that spelling.
  checkpoint_before_write(context, path, *resolved);
  if (auto st = write_workspace_file(*resolved, content); !st) return ToolResult::failure(st.error().text());
  ToolResult result =
      ToolResult::success("Wrote " + std::to_string(content.size()) + " bytes to " + path + ".");
  // Reached only after a successful write, so a failed result carries no changed path from here.
  note_changed_path(result, context.workspace_root, *resolved);
  return result;
}

namespace {

// An Edit worked out in memory: everything but the write.
struct PreparedEdit {
  // The caller's spelling, used in messages and for the checkpoint; file access goes through
  // resolved.
  std::string path;
  std::filesystem::path resolved;
  // The content before the edit, kept because edit_report needs its size and the position of the
  // first match.
  std::string text;
  EditItem item;
  EditOutcome outcome;
};

// Checks the arguments before touching the disk, so an empty old_string is reported even when the
// file does not exist. Errors from resolving and reading pass through unchanged; only a failed
// match gets the "Edit: " prefix and the path at the end.
Result<PreparedEdit> prepare_edit(const Json& arguments, const ToolContext& context) {
  PreparedEdit edit;
  edit.path = path_argument(arguments);
  if (edit.path.empty()) return fail_text(missing_path_message("Edit", arguments));
  edit.item = read_edit_item(arguments);
  if (edit.item.old_string.empty()) return fail_text("Edit: old_string cannot be empty");
  auto resolved = resolve_workspace_path(context.workspace_root, edit.path);
  if (!resolved) return std::move(resolved).error();
  edit.resolved = std::move(*resolved);
  auto text = read_text_file(edit.resolved);
  if (!text) return std::move(text).error();
  edit.text = std::move(*text);
  auto outcome = apply_string_edit(edit.text, edit.item.old_string, edit.item.new_string, edit.item.replace_all);
  if (!outcome) return fail_text("Edit: " + outcome.error().text() + " (in " + edit.path + ")");
  edit.outcome = std::move(*outcome);
  return edit;
}

}  // namespace

ToolResult edit_tool(const Json& arguments, const ToolContext& context) {
  Result<PreparedEdit> edit = prepare_edit(arguments, context);
  if (!edit) return ToolResult::failure(edit.error().text());
  // Nothing on disk has changed up to here, and a failed preparation has already returned, so
  // failed matches leave no checkpoint behind.
  checkpoint_before_write(context, edit->path, edit->resolved);
  if (auto st = write_workspace_file(edit->resolved, edit->outcome.new_content); !st) {
    return ToolResult::failure(st.error().text());
  }
  ToolResult result = ToolResult::success(edit_report(edit->path, edit->text, edit->item, edit->outcome));
  note_changed_path(result, context.workspace_root, edit->resolved);
  return result;
}

// Runs only the in-memory half of edit_tool, so an error that would arise in the write itself does
// not show up here. The answer holds for the file as it is at this moment.
std::optional<std::string> edit_failure(const Json& arguments, const ToolContext& context) {
  Result<PreparedEdit> edit = prepare_edit(arguments, context);
  if (!edit) return edit.error().text();
  return std::nullopt;
}

ToolResult multi_edit_tool(const Json& arguments, const ToolContext& context) {
  std::string path = path_argument(arguments);
  if (path.empty()) return ToolResult::failure(missing_path_message("MultiEdit", arguments));

  const Json* edits = nullptr;
  if (arguments.is_object()) {
    auto it = arguments.find("edits");
    // The second name is tried only when "edits" is absent. An "edits" of the wrong type is
    // refused below even if a valid "changes" stands beside it.
    if (it == arguments.end()) it = arguments.find("changes");
    if (it != arguments.end()) edits = &*it;
  }
  // The pointer is still null when the arguments are no object or have neither key.
  if (edits == nullptr || !edits->is_array()) {
    return ToolResult::failure(
        "MultiEdit: 'edits' must be an array of {old_string, new_string, replace_all?}");
  }
  if (edits->empty()) return ToolResult::failure("MultiEdit: 'edits' is empty \xE2\x80\x94 nothing to do.");

  auto resolved = resolve_workspace_path(context.workspace_root, path);
  if (!resolved) return ToolResult::failure(resolved.error().text());
  auto text = read_text_file(*resolved);
  if (!text) return ToolResult::failure(text.error().text());

  // Every item works on the text the items before it produced; the file is
  // written once, only when all of them succeeded.
  std::string working = *text;
  std::vector<AppliedEdit> applied;
  for (std::size_t i = 0; i < edits->size(); ++i) {
    // An item that is not an object gives empty strings, so [7] fails as edit #1 with an empty
    // old_string.
    EditItem item = read_edit_item((*edits)[i]);
    auto outcome = apply_string_edit(working, item.old_string, item.new_string, item.replace_all);
    if (!outcome) {
      return ToolResult::failure("MultiEdit: edit #" + std::to_string(i + 1) + " failed: " +
                                 outcome.error().text() + " (no change written to " + path + ").");
    }
    working = std::move(outcome->new_content);
    // new_content and inserted are separate members, so moving the first above leaves the second
    // intact for the summary.
    applied.push_back({std::move(item.old_string), std::move(outcome->inserted)});
  }

  checkpoint_before_write(context, path, *resolved);
  if (auto st = write_workspace_file(*resolved, working); !st) return ToolResult::failure(st.error().text());
  // text still holds the original, so the summary compares the size before the first item with the
  // size after the last, for example 11 -> 21 bytes.
  ToolResult result = ToolResult::success(multi_edit_summary(path, applied, text->size(), working.size()));
  note_changed_path(result, context.workspace_root, *resolved);
  return result;
}

// A positive seq wins over a path, and with neither the recent entries are listed. An empty index
// is answered as a success, since there is simply nothing to roll back.
ToolResult restore_tool(const Json& arguments, const ToolContext& context) {
  const std::filesystem::path& root = state_root(context);
  auto entries = read_checkpoint_index(root, context.session_id);
  if (entries.empty()) {
    return ToolResult::success(
        "No checkpoints yet. One is taken automatically before each Write/Edit/MultiEdit; Restore can then "
        "roll a "
        "file back.");
  }
  // Zero stands for "not given", and a negative number is treated the same way, falling through to
  // the path or the listing.
  std::int64_t seq = arg_int(arguments, "seq", 0);
  std::string path = path_argument(arguments);

  // Points into entries, which must therefore stay unchanged until the restore below has read the
  // number.
  const CheckpointEntry* chosen = nullptr;
  if (seq > 0) {
    for (const auto& entry : entries) {
      if (entry.seq == static_cast<std::uint64_t>(seq)) {
        chosen = &entry;
        break;
      }
    }
    if (chosen == nullptr) return ToolResult::failure("Restore: no checkpoint #" + std::to_string(seq) + ".");
    // The gate saw only a number; the path comes from the index, so the
    // posture and protected-path rules are applied to it here.
    if (auto refusal = check_write_target(context, "Restore", chosen->path))
      return ToolResult::failure(*refusal);
  } else if (!path.empty()) {
    // The index is oldest first, so walking it backwards finds the newest entry. The comparison is
    // on the recorded spelling: "./f.txt" does not find "f.txt".
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->path == path) {
        chosen = &*it;
        break;
      }
    }
    if (chosen == nullptr) return ToolResult::failure("Restore: no checkpoint recorded for " + path + ".");
  } else {
    std::string out = "Recent checkpoints (oldest first) \xE2\x80\x94 restore with {path} or {seq}:\n";
    // With 22 entries this starts at index 2 and lists the last 20. The size test keeps the
    // unsigned subtraction from wrapping when there are fewer.
    std::size_t from = entries.size() > kRestoreListed ? entries.size() - kRestoreListed : 0;
    for (std::size_t i = from; i < entries.size(); ++i) {
      out += "  #" + std::to_string(entries[i].seq) + " " + entries[i].path + " (" + entries[i].at + ")\n";
    }
    return ToolResult::success(out);
  }

  auto report = restore_checkpoint(context.workspace_root, root, context.session_id, chosen->seq,
                                   context.checkpoint_seq.get());
  if (!report) return ToolResult::failure("Restore: " + report.error().text());
  return ToolResult::success(*report +
                             " The pre-restore content was checkpointed too, so this is reversible.");
}

// Callers ask for a tool by these strings, so renaming one here hides its body from calls that use
// the old name.
void register_edit_tool_bodies(ToolRegistry& registry) {
  (void)registry.register_body("Write", write_tool);
  (void)registry.register_body("Edit", edit_tool);
  (void)registry.register_body("MultiEdit", multi_edit_tool);
  (void)registry.register_body("Restore", restore_tool);
  (void)registry.register_body("ApplyPatch", [](const Json& arguments, const ToolContext& context) {
    return apply_patch_tool(arguments, context);
  });
}

}  // namespace mossvane

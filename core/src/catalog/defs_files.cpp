// Core tool definitions: reading, writing and editing files (Read .. Glob).
#include "catalog/defs_internal.hpp"
#include "catalog/schema_builders.hpp"

namespace mossvane::tool_defs {
namespace {

using namespace tool_schema;

// Serves the offset of both Read and ReadExternal. The tests compare the two property schemas as a
// whole, so new wording belongs here and not at one of the uses.
constexpr std::string_view kStartLine = "Optional. 1-indexed start line. Default 1.";
// Shared by the file_path of Write and MultiEdit, which the tests require to be equal. Edit leaves
// its file_path without a description.
constexpr std::string_view kWorkspacePath = "Path relative to the workspace root.";
// Used by Edit and by each item of MultiEdit, so that the same option reads the same in both
// tools.
constexpr std::string_view kReplaceAll = "Optional. Replace every occurrence. Default false.";

// The pieces are joined by the compiler with nothing between them, so each one must carry its own
// trailing blank. The handle form is written with the single ellipsis character; a test rejects
// three separate dots after trh_.
constexpr std::string_view kReadDescription =
    "Read a file of the workspace. Returns at most 2000 lines, starting at `offset` (default 1). `file_path` "
    "also accepts a tool-result handle (trh_… or handle:trh_…) and resolves it to the file into which an "
    "overflowing tool result was spilled; an expired or never-issued handle is an explicit error, not a "
    "workspace miss. When this run has already read the same unchanged range, Read may return a compact "
    "pointer to the earlier result instead of the content again. To continue a long file, call Read again "
    "with the offset the previous result named — never read the same offset again. fresh=true is a one-shot "
    "escape hatch for when an earlier dump was compacted out of the conversation; a second fresh read at the "
    "same offset is refused so the run cannot refill the window.";

// The tests search this text for the phrases on network/UNC paths and on secret-shaped credential
// files, so a rewording has to keep both.
constexpr std::string_view kReadExternalDescription =
    "Read one explicitly named file of another local project or folder as a read-only reference. The path "
    "must be an absolute local file path. This tool cannot write, list directories, follow network/UNC "
    "paths, "
    "or read secret-shaped credential files. The open workspace remains the only project that may be "
    "written.";

// Describes a two-step use: the absolute paths this tool returns are what ReadExternal takes as
// file_path. Renaming ReadExternal would leave this text pointing nowhere.
constexpr std::string_view kExternalGlobDescription =
    "Discover files in an explicitly named related local project or folder: give an absolute local directory "
    "and a glob, then pass one of the absolute file paths returned to ReadExternal. Read-only: it grants no "
    "write access outside the open workspace, and network/UNC folders are refused.";

// The capitals in ONE and NEXT are matched exactly by the tests. The closing sentence tells the
// tool apart from Screenshot and ComputerControl by where the picture comes from.
constexpr std::string_view kReadImageDescription =
    "Load an image file of the workspace (PNG, JPEG, GIF or WebP) and attach it as ONE vision part on your "
    "NEXT turn, so you can see it. The image is bounded and resized the same way as an image the operator "
    "attaches in the composer. Use it for screenshots, mock-ups and other images already on disk. A file "
    "that "
    "is not an image is refused — read text with Read. Unlike Screenshot (which shows the live screen to the "
    "operator) and ComputerControl (which gives you the live screen for your own vision), this loads a file "
    "from disk.";

// Order matters to the caller: with the edits a to b and then b to c, a file holding a ends with
// c, because the second edit sees the result of the first.
constexpr std::string_view kMultiEditDescription =
    "Apply several find-and-replace edits to one file atomically (all-or-nothing): if the old_string of any "
    "edit does not match, nothing is written. Edits apply in order, each to the result of the one before — "
    "the robust way to change a file in several places in one call. Each edit is "
    "{old_string, new_string, replace_all?} and follows the same matching rules as Edit.";

// Names three ways to call one tool: with no argument, with path, or with seq. This is why the
// schema below requires neither property.
constexpr std::string_view kRestoreDescription =
    "Undo a file change made by the agent, from an automatic checkpoint (one is taken before every Write, "
    "Edit and MultiEdit). Without arguments, lists the recent checkpoints; with `path`, restores that file's "
    "latest snapshot; with `seq`, restores one particular checkpoint. The current content is itself "
    "checkpointed before a restore, so a restore can be undone.";

}  // namespace

// Appends nine entries and leaves what out already holds untouched. The sequence of the push_back
// calls is the catalogue order, which the tests compare name by name, so a new tool needs its
// place chosen here and in their list.
void add_file_tools(std::vector<ToolDefinition>& out) {
  // The first braces give the properties in the order they appear in the JSON, the second the
  // names of the required ones. Only file_path is required; the defaults of the others are told to
  // the model in words, not by a schema keyword.
  out.push_back(function_tool_definition(
      "Read", kReadDescription,
      object_schema(
          {
              {"file_path", str("Path relative to the workspace root, or a tool-result handle (trh_… or "
                                "handle:trh_…).")},
              {"offset", num(kStartLine)},
              {"limit", num("Optional. Maximum number of lines. Default 2000.")},
              {"fresh",
               boolean("Optional. One-shot bypass of read deduplication when an earlier dump covering "
                       "this range was compacted away. Do not pass it on every read: a second fresh "
                       "read at the same offset is refused so the run cannot refill the window.")},
          },
          {"file_path"})));

  // Takes no fresh property, unlike Read. The cap of 2000 lines stands only in the text of limit,
  // since the schemas use no keyword for a maximum.
  out.push_back(function_tool_definition(
      "ReadExternal", kReadExternalDescription,
      object_schema(
          {
              {"file_path", str("Absolute path of an existing local reference file, outside the workspace or "
                                "inside it.")},
              {"offset", num(kStartLine)},
              {"limit", num("Optional. Maximum number of lines, capped at 2000. Default 2000.")},
          },
          {"file_path"})));

  // Both properties are required, whereas Glob can leave out path: a folder outside the workspace
  // has no root to fall back on.
  out.push_back(
      function_tool_definition("ExternalGlob", kExternalGlobDescription,
                               object_schema(
                                   {
                                       {"pattern", str("Glob pattern, e.g. docs/**/*.md or README*.md.")},
                                       {"path", str("Absolute path of the related local project or folder.")},
                                   },
                                   {"pattern", "path"})));

  // The property is called path here and file_path in Read, Write and Edit. The expected shapes in
  // the tests fix each name, so the two cannot be swapped.
  out.push_back(function_tool_definition(
      "ReadImage", kReadImageDescription,
      object_schema({{"path", str("Workspace-relative path of a PNG, JPEG, GIF or WebP file.")}}, {"path"})));

  // Because content is required, a call meant to create an empty file still has to pass an empty
  // string.
  out.push_back(function_tool_definition(
      "Write", "Create a file or overwrite it with the full content given. For partial changes use Edit.",
      object_schema(
          {
              {"file_path", str(kWorkspacePath)},
              {"content", str("The full contents of the file.")},
          },
          {"file_path", "content"})));

  // The three plain strings carry a type and no description, and the tests expect exactly that
  // single key. Their meaning comes from the tool description alone.
  out.push_back(function_tool_definition("Edit",
                                         "Replace a unique string in a file. Fails when old_string is not "
                                         "found or occurs more than once, unless "
                                         "replace_all is set.",
                                         object_schema(
                                             {
                                                 {"file_path", typed("string")},
                                                 {"old_string", typed("string")},
                                                 {"new_string", typed("string")},
                                                 {"replace_all", boolean(kReplaceAll)},
                                             },
                                             {"file_path", "old_string", "new_string"})));

  // Schema of one element of edits. It has no file_path because all edits of a call go to the one
  // file named beside the array.
  Json edit_item = object_schema(
      {
          {"old_string", typed("string")},
          {"new_string", typed("string")},
          {"replace_all", boolean(kReplaceAll)},
      },
      {"old_string", "new_string"});
  // The helper puts description before items in the array schema. Arrays of plain strings
  // elsewhere in the catalogue have the two keys the other way round, and the tests check the
  // order.
  out.push_back(function_tool_definition(
      "MultiEdit", kMultiEditDescription,
      object_schema(
          {
              {"file_path", str(kWorkspacePath)},
              {"edits", array_description_first("The edits, applied in order to the same file.", edit_item)},
          },
          {"file_path", "edits"})));

  // Without a second argument the schema gets no required key at all, instead of an empty list,
  // and the tests tell these two forms apart.
  out.push_back(function_tool_definition(
      "Restore", kRestoreDescription,
      object_schema({
          {"path", str("Workspace-relative file to roll back to its latest checkpoint.")},
          {"seq", num("Checkpoint number to restore (from the list).")},
      })));

  // Closes this family; RepoMap from the next builder follows it in the catalogue. Only pattern is
  // required, and the limit of 200 files is stated in the description alone.
  out.push_back(
      function_tool_definition("Glob", "List files matching a glob pattern (up to 200).",
                               object_schema(
                                   {
                                       {"pattern", str("e.g. src/**/*.rs")},
                                       {"path", str("Optional. Directory relative to the workspace root.")},
                                   },
                                   {"pattern"})));
}

}  // namespace mossvane::tool_defs

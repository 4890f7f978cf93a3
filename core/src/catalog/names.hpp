// The tool vocabulary shared by the tool gate, the catalogue filters, the run
// loop and the agent roster: how a tool name written by a model becomes a
// canonical name, which names are mutating, product, edit-review or mission
// tools, what each `ToolPosture` admits, how MCP tools are named and which of
// them look read-only, and how argument objects are read and copied.
//
// Every function is pure and may be called from any thread. Nothing here
// fails except `parse_tool_posture`, which rejects an unknown stored form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

// ---------------------------------------------------------------- names

// Maps whatever spelling a model used ("read_file", "Read-File", "rg") to the
// canonical CamelCase name; a name without an alias comes back unchanged.
std::string canonical_tool_name(std::string_view name);

// The number of alias keys and of canonical names they lead to (for tests and
// diagnostics).
struct AliasTableSize {
  std::size_t keys;
  std::size_t canonical_names;
};
AliasTableSize alias_table_size();

// Canonicalises first, then tests the 51 mutating tools.
bool is_mutating_tool(std::string_view name);
// Exact, case-sensitive tests (no canonicalisation).
bool is_product_tool(std::string_view name);
bool is_mutating_product_tool(std::string_view name);

// The 13 campaign and mission tools every posture admits, so that any agent
// can report on and finish the missions it works on. Exact comparison.
bool is_mission_lifecycle_tool(std::string_view name);
// The tool gate's name for the same set.
inline bool is_mission_workflow_tool(std::string_view name) { return is_mission_lifecycle_tool(name); }

// The five edit tools that edit review holds for the operator (exact names).
bool is_edit_review_tool(std::string_view name);

// The three inputs edit review reads from a run's tool context: the
// always-on flag, whether the run follows the operator's shared switch, and
// that switch's current value.
struct EditReviewFlags {
  bool edit_review_always = false;
  bool edit_review_follows_switch = false;
  bool edit_review_switch = false;
};
// Canonicalises the name first; false for anything but the edit tools.
bool edit_review_required(const EditReviewFlags& flags, std::string_view name);

// The canonical name lists, in a fixed order (for tests and for callers that
// need to enumerate a set).
const std::vector<std::string_view>& mutating_tool_names();
const std::vector<std::string_view>& product_tool_names();
const std::vector<std::string_view>& mutating_product_tool_names();
const std::vector<std::string_view>& mission_lifecycle_tool_names();
const std::vector<std::string_view>& edit_review_tool_names();

// Whether `name` is one of `names`, matched exactly (no aliases).
bool name_listed(const std::vector<std::string_view>& names, std::string_view name);

// ---------------------------------------------------------------- postures

// What an agent may do with tools. Absence of a posture means unrestricted.
enum class ToolPosture { Full, DocsOnly, ReadOnly, ReadWeb };

// Stored form: "full", "docs-only", "read-only", "read-web".
std::string_view to_string(ToolPosture posture);
// Reads exactly the four stored forms (case-sensitive).
Result<ToolPosture> parse_tool_posture(std::string_view text);
// The form refusal messages show: "read+web" for ReadWeb, else the stored form.
std::string_view posture_message_form(ToolPosture posture);

// Exact test against the posture table. Read-only and read+web also refuse
// `EditSymbol`, which writes files like `Edit` does.
bool posture_allows_tool(ToolPosture posture, std::string_view name);
// Asked only for mutating product tools: every posture admits the mission
// lifecycle tools; full admits all; docs-only adds `MemoryRemember` and
// `WikiAppendLog`; read-only and read+web admit no other.
bool posture_allows_product_change(ToolPosture posture, std::string_view name);

// True when the posture limits what the (canonical) tool writes to
// documentation paths: the docs-only posture and every writing tool (`Write`,
// `Edit`, `MultiEdit`, `ApplyPatch`, `EditSymbol`, `Restore`).
bool posture_limits_writes_to_docs(ToolPosture posture, std::string_view name);

// The workspace paths a writing call will write or delete, as the model wrote
// them. `decided_by_body` is set when some target is only known once the tool
// body resolves it (`EditSymbol` finds its file by symbol search; `Restore`
// with a sequence number takes the path from the checkpoint index): the gate
// or the body must then check the resolved path before writing.
struct WriteTargets {
  std::vector<std::string> paths;
  bool decided_by_body = false;
};
WriteTargets tool_write_targets(std::string_view canonical_name, const Json& arguments);

// The argument names the file tools read a path from, in priority order.
const std::vector<std::string_view>& path_argument_names();

// ---------------------------------------------------------------- MCP names

// "mcp__" + server + "__" + tool with both parts trimmed of Unicode white
// space; none when either is blank.
std::optional<std::string> mcp_tool_name(std::string_view server, std::string_view tool);

// Whether an MCP tool looks read-only by the verbs in its tool part (mutating
// verbs win), falling back to "read-only"/"readonly" in the hint (the tool's
// description, or empty).
bool mcp_tool_looks_read_only(std::string_view name, std::string_view hint);

// ---------------------------------------------------------------- arguments

// The first non-empty string argument among `names`, or empty.
std::string arg_str_any(const Json& arguments, const std::vector<std::string_view>& names);

// A deep copy of `arguments`; when `source` is an object whose `caller` member
// is an object, the copy carries that `caller` too (so a hosted program's
// caller survives arguments rebuilt by the streaming layer).
Json copy_tool_arguments(const Json& arguments, const Json* source = nullptr);

}  // namespace mossvane

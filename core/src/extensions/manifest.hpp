// An extension's "extension.json": the manifest record with its status-bar
// item, views, palette commands and agent tools, the actions they run and the
// data blocks views are made of, and the strict reader that turns the
// manifest text into these records.
//
// Reading is strict about types and lenient about names: keys are exact and
// case-sensitive, unknown keys are skipped, a key given twice or a missing
// required key is an error, and a record outside a tagged union may also be
// written as an array of its fields in order. The first error fails the whole
// manifest. Texts are kept exactly as written; consumers trim where they use
// them. Free values (MCP arguments, table cells) keep their key order.
//
// Pure functions over values: any thread may call them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/result.hpp"

namespace mossvane {

// ---- actions -------------------------------------------------------------

struct OpenUrlAction {
  std::string url;
  bool operator==(const OpenUrlAction&) const = default;
};
struct OpenPathAction {
  std::string path;
  bool operator==(const OpenPathAction&) const = default;
};
struct ShowPanelAction {
  std::string panel;
  bool operator==(const ShowPanelAction&) const = default;
};
struct FocusMissionAction {
  std::string id;
  bool operator==(const FocusMissionAction&) const = default;
};
struct RunCommandAction {
  std::string command;
  bool operator==(const RunCommandAction&) const = default;
};
struct InvokeMcpAction {
  std::string server;
  std::string tool;
  Json arguments;  // null when absent
  bool operator==(const InvokeMcpAction&) const = default;
};
struct RefreshViewAction {
  bool operator==(const RefreshViewAction&) const = default;
};

// In declaration order: the index form of the tag selects by this order.
using ExtAction = std::variant<OpenUrlAction, OpenPathAction, ShowPanelAction, FocusMissionAction,
                               RunCommandAction, InvokeMcpAction, RefreshViewAction>;

// ---- MCP bindings --------------------------------------------------------

enum class ViewRefresh : std::uint8_t { Manual, OnOpen, OnAction };

struct McpBinding {
  std::string server;
  std::string tool;
  Json arguments;  // null when absent
  bool operator==(const McpBinding&) const = default;
};

// Object paths into an MCP result; empty means the default place.
struct McpResultMap {
  std::string items;
  std::string title;
  std::string subtitle;
  bool operator==(const McpResultMap&) const = default;
};

// ---- view blocks ---------------------------------------------------------

struct ViewKv {
  std::string label;
  std::string value;
  std::string icon;
  std::string tone;
  std::string source;
  std::string tone_source;
  std::string when;
  std::string hide_when;
  std::optional<ExtAction> action;
  bool operator==(const ViewKv&) const = default;
};

struct ViewMeter {
  std::string label;
  float value = 0;  // stored as written; clamped only when drawn
  std::string tone;
  std::string source;
  std::string tone_source;
  std::string when;
  std::string hide_when;
  bool operator==(const ViewMeter&) const = default;
};

struct ViewCard {
  std::string title;
  std::string body;
  std::string icon;
  std::string tone;
  std::string source;
  std::string tone_source;
  std::string when;
  std::string hide_when;
  std::optional<ExtAction> action;
  ViewRefresh refresh = ViewRefresh::Manual;
  std::optional<McpBinding> mcp;
  McpResultMap map;
  bool operator==(const ViewCard&) const = default;
};

struct ViewListItem {
  std::string title;
  std::string subtitle;
  std::string icon;
  std::string tone;
  std::optional<ExtAction> action;
  bool operator==(const ViewListItem&) const = default;
};

struct ViewList {
  std::string title;
  std::string source;
  std::string empty;
  std::vector<ViewListItem> items;
  std::string when;
  std::string hide_when;
  ViewRefresh refresh = ViewRefresh::Manual;
  std::optional<McpBinding> mcp;
  McpResultMap map;
  std::optional<ExtAction> action;
  bool operator==(const ViewList&) const = default;
};

struct ViewTableColumn {
  std::string id;
  std::string title;
  bool operator==(const ViewTableColumn&) const = default;
};

// Every key of a row object other than "tone" and "action" is a cell.
struct ViewTableRow {
  std::string tone;
  std::optional<ExtAction> action;
  std::map<std::string, Json> cell_values;
  bool operator==(const ViewTableRow&) const = default;
};

struct ViewTable {
  std::string title;
  std::vector<ViewTableColumn> columns;
  std::vector<ViewTableRow> items;
  std::string source;
  std::string empty;
  std::string when;
  std::string hide_when;
  ViewRefresh refresh = ViewRefresh::Manual;
  std::optional<McpBinding> mcp;
  McpResultMap map;
  std::optional<ExtAction> action;
  bool operator==(const ViewTable&) const = default;
};

struct ViewAction {
  std::string title;
  ExtAction action;
  std::string when;
  std::string hide_when;
  bool operator==(const ViewAction&) const = default;
};

struct ViewForm {
  std::string id;
  std::string label;
  std::string placeholder;
  std::string submit;
  std::optional<ExtAction> action;  // none: submitting refreshes the view
  std::string when;
  std::string hide_when;
  bool operator==(const ViewForm&) const = default;
};

struct ViewTreeNode {
  std::string title;
  std::string subtitle;
  std::string icon;
  std::string tone;
  std::optional<ExtAction> action;
  std::vector<ViewTreeNode> children;
  bool operator==(const ViewTreeNode&) const = default;
};

struct ViewTree {
  std::string title;
  std::vector<ViewTreeNode> nodes;
  std::string when;
  std::string hide_when;
  bool operator==(const ViewTree&) const = default;
};

// In tag order: kv, card, meter, list, action, table, form, tree.
using ViewBlock =
    std::variant<ViewKv, ViewCard, ViewMeter, ViewList, ViewAction, ViewTable, ViewForm, ViewTree>;

// ---- contributions -------------------------------------------------------

enum class ViewPlacement : std::uint8_t { Panel, Dockable };

struct ViewContribution {
  std::string id;
  std::string title;
  std::string icon;
  std::string body;
  std::vector<ViewCard> cards;
  std::vector<ViewMeter> meters;
  std::vector<ViewAction> actions;
  std::vector<ViewKv> kv;
  std::vector<ViewList> lists;
  std::vector<ViewTable> tables;
  std::vector<ViewForm> forms;
  std::vector<ViewTree> trees;
  // When not empty, the view's content, and the per-kind lists are unused.
  std::vector<ViewBlock> blocks;
  ViewPlacement placement = ViewPlacement::Panel;
  bool operator==(const ViewContribution&) const = default;
};

struct StatusBarContribution {
  std::string text;
  std::string icon;
  std::string source;
  std::string tone_source;
  std::optional<ExtAction> action;
  bool operator==(const StatusBarContribution&) const = default;
};

struct CommandContribution {
  std::string title;
  std::string category;
  ExtAction action;
  bool operator==(const CommandContribution&) const = default;
};

struct ToolContribution {
  std::string name;
  std::string description;
  ExtAction action;
  bool operator==(const ToolContribution&) const = default;
};

struct Manifest {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  std::vector<CommandContribution> commands;
  std::vector<ViewContribution> views;
  std::optional<StatusBarContribution> status_bar;
  std::vector<ToolContribution> tools;
  bool operator==(const Manifest&) const = default;
};

// ---- readers -------------------------------------------------------------

inline constexpr std::size_t kManifestMaxDepth = 127;

// One action taking only a tag text ("open-url", ...).
Result<ExtAction> read_ext_action(const record::Node& node);
// One action inside an entry of a view's `blocks`: the tag may also be the
// kind's index.
Result<ExtAction> read_buffered_ext_action(const record::Node& node);

// The whole text of one "extension.json". Errors end in " at line L column C".
Result<Manifest> deserialize_extension_manifest(std::string_view text);

// Refuses a manifest whose `id` or `name` is blank after trimming.
Status validate_manifest_identity(const Manifest& manifest);

}  // namespace mossvane

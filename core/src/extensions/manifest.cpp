/*
 * Turns the JSON text of an extension manifest into a `Manifest`, and single action nodes into an
 * `ExtAction`. The text is parsed into a tree of nodes; for each record a `fields_of` overload
 * builds a list of fields bound to the members of the object being filled, and the record readers
 * match a node against that list. List fields call back into the same readers for their elements,
 * so the descent follows the input. A `Reading` value travels along and tells which form an
 * action's tag takes at that depth. The first error ends the descent and is handed up unchanged.
 * The identity check is a separate call that reading does not make.
 */
#include "extensions/manifest.hpp"

#include <array>
#include <functional>
#include <utility>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

using record::Field;
using record::Node;
using record::Presence;
using record::TagForm;

// The position of a tag is the action's index everywhere below: kActionKinds, kSingleTextKeys and
// action_of_index must keep this order. "run-command" is 4, which gives "RunCommand", the key
// "command" and a RunCommandAction; moving one entry alone would read a body into the wrong kind.
constexpr std::array<std::string_view, 7> kActionTags{
    "open-url", "open-path", "show-panel", "focus-mission", "run-command", "invoke-mcp", "refresh-view"};
constexpr std::array<std::string_view, 7> kActionKinds{
    "OpenUrl", "OpenPath", "ShowPanel", "FocusMission", "RunCommand", "InvokeMcp", "RefreshView"};
// Shares its order with kBlockKinds and block_of_index: "table" is 5 in all three.
constexpr std::array<std::string_view, 8> kBlockTags{"kv",     "card",  "meter", "list",
                                                     "action", "table", "form",  "tree"};
constexpr std::array<std::string_view, 8> kBlockKinds{"Kv",     "Card",  "Meter", "List",
                                                      "Action", "Table", "Form",  "Tree"};
// The position is cast straight to ViewRefresh, so the enum's values must be numbered in this
// order.
constexpr std::array<std::string_view, 3> kRefreshNames{"manual", "on-open", "on-action"};
// Several spellings per placement: placement_field takes the first three as Panel and the rest as
// Dockable, so a new name has to go into the right group and the split there has to move with it.
constexpr std::array<std::string_view, 6> kPlacementNames{"panel", "side",     "side-panel",
                                                          "dock",  "dockable", "float"};

// Turns a failed action result into a plain status; call it only after the result has been found
// to hold no value.
Status error_of(Result<ExtAction>& result) { return std::move(result).error(); }

// ---- actions ---------------------------------------------------------------

// The one text of a single-text kind, by index.
std::string* single_text(ExtAction& action) {
  // The pointer leads into the action itself and is good only until another kind is assigned to
  // it. The two kinds without a single text, invoke-mcp and refresh-view, give null. The return
  // type is spelled out because the branches would otherwise deduce different types.
  return std::visit(
      [](auto& kind) -> std::string* {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, OpenUrlAction>) return &kind.url;
        if constexpr (std::is_same_v<K, OpenPathAction>) return &kind.path;
        if constexpr (std::is_same_v<K, ShowPanelAction>) return &kind.panel;
        if constexpr (std::is_same_v<K, FocusMissionAction>) return &kind.id;
        if constexpr (std::is_same_v<K, RunCommandAction>) return &kind.command;
        return nullptr;
      },
      action);
}

// Covers only the first five tags. Indexes 5 and 6 never get here, because read_action_body
// returns earlier for both.
constexpr std::array<std::string_view, 5> kSingleTextKeys{"url", "path", "panel", "id", "command"};

// The index comes from a match in kActionTags, so the default stands for 6, refresh-view. A tag
// added to the table needs its own case, or it would silently become a refresh.
ExtAction action_of_index(std::size_t index) {
  switch (index) {
    case 0:
      return OpenUrlAction{};
    case 1:
      return OpenPathAction{};
    case 2:
      return ShowPanelAction{};
    case 3:
      return FocusMissionAction{};
    case 4:
      return RunCommandAction{};
    case 5:
      return InvokeMcpAction{};
    default:
      return RefreshViewAction{};
  }
}

Status read_action_body(ExtAction& out, std::size_t index, const Node& body) {
  // Has to come first: the pointers taken below lead into the kind that is set here.
  out = action_of_index(index);
  const std::string kind = "struct variant ExtAction::" + std::string(kActionKinds[index]);
  if (auto* mcp = std::get_if<InvokeMcpAction>(&out)) {
    // A body may also be an array that gives the fields by position. Surplus elements are refused
    // here with the length found, so four elements fail against the three fields.
    if (body.is_array() && body.items.size() > 3) {
      return record::invalid_length(body.items.size(), "3 elements in sequence", body.end);
    }
    // The fields refer to the members of `mcp`, so reading the record writes directly into `out`.
    const std::array fields{record::required("server", mcp->server), record::required("tool", mcp->tool),
                            record::optional("arguments", mcp->arguments)};
    return record::read_record(body, kind, fields);
  }
  std::string* text = single_text(out);
  if (text == nullptr) {  // refresh-view: no fields, every other key ignored
    if (body.is_array() && !body.items.empty()) {
      return record::invalid_length(body.items.size(), "0 elements in sequence", body.end);
    }
    return ok();
  }
  if (body.is_array() && body.items.size() > 1) {
    return record::invalid_length(body.items.size(), "1 element in sequence", body.end);
  }
  // Safe to index because a non-null `text` means the index is below 5.
  const std::array fields{record::required(kSingleTextKeys[index], *text)};
  return record::read_record(body, kind, fields);
}

Result<ExtAction> read_action(const Node& node, TagForm form) {
  ExtAction out;
  // The tag decides the index, and the callback then fills `out` from the body. On failure only
  // the error is returned, so a half-filled action never leaves this function.
  Status status = record::read_internally_tagged(
      node, record::InternalTag{"ExtAction", kActionTags, form},
      [&](std::size_t index, const Node& body) { return read_action_body(out, index, body); });
  if (!status) return std::move(status).error();
  return out;
}

// ---- fields ----------------------------------------------------------------

// Everything a record reader needs to know about where it stands: inside a
// view's `blocks` the actions take the index form and refresh modes take the
// buffered one-member form.
struct Reading {
  // Direct holds from the manifest's root down; read_block is the place that switches to Buffered.
  TagForm form = TagForm::Direct;
};

Field text(std::string_view name, std::string& out) { return record::optional(name, out); }

// An explicit null means the same as no action. The field keeps a reference to `out`, which must
// outlive it, while `at` is copied.
Field action_field(std::string_view name, std::optional<ExtAction>& out, Reading at) {
  return Field{name, Presence::Optional, [&out, at](const Node& node) -> Status {
                 if (node.is_null()) {
                   out.reset();
                   return ok();
                 }
                 auto action = read_action(node, at.form);
                 if (!action) return error_of(action);
                 out = std::move(action).value();
                 return ok();
               }};
}

// Unlike in action_field, null gets no special treatment: it goes to read_action like any other
// node.
Field required_action(std::string_view name, ExtAction& out, Reading at) {
  return Field{name, Presence::Required, [&out, at](const Node& node) -> Status {
                 auto action = read_action(node, at.form);
                 if (!action) return error_of(action);
                 out = std::move(action).value();
                 return ok();
               }};
}

// Fills one element that the caller has already built with its defaults. The function wrapper lets
// list_field take a plain function such as read_block, a lambda or the result of `element`.
template <class T>
using ElementReader = std::function<Status(const Node&, T&)>;

template <class T>
Field list_field(std::string_view name, std::vector<T>& out, ElementReader<T> read) {
  return Field{name, Presence::Optional, [&out, read = std::move(read)](const Node& node) -> Status {
                 // Null is not a sequence, so a list given as null is an error, while an action
                 // given as null is accepted.
                 if (!node.is_array()) return record::invalid_type(node, "a sequence");
                 // Elements are gathered aside and moved over at the end, so a failure in the
                 // third element leaves `out` as it was and not with two entries.
                 std::vector<T> values;
                 values.reserve(node.items.size());
                 for (const Node& item : node.items) {
                   // Starts from the defaults, so that members the input does not mention have a
                   // defined value.
                   T value{};
                   if (auto status = read(item, value); !status) return status;
                   values.push_back(std::move(value));
                 }
                 out = std::move(values);
                 return ok();
               }};
}

Field refresh_field(ViewRefresh& out, Reading at) {
  return Field{"refresh", Presence::Optional, [&out, at](const Node& node) -> Status {
                 auto k = record::read_unit_enum(node, kRefreshNames, at.form);
                 if (!k) return std::move(k).error();
                 // The index in kRefreshNames becomes the enum value: "on-open" gives 1.
                 out = static_cast<ViewRefresh>(*k);
                 return ok();
               }};
}

Field mcp_field(std::optional<McpBinding>& out) {
  return Field{"mcp", Presence::Optional, [&out](const Node& node) -> Status {
                 if (node.is_null()) {
                   out.reset();
                   return ok();
                 }
                 // Read into a local first, so `out` holds either a complete binding or what it
                 // held before. Every field is optional, so an empty object still yields a
                 // binding, whereas null yields none.
                 McpBinding binding;
                 const std::array fields{text("server", binding.server), text("tool", binding.tool),
                                         record::optional("arguments", binding.arguments)};
                 if (auto status = record::read_record(node, "struct McpBinding", fields); !status)
                   return status;
                 out = std::move(binding);
                 return ok();
               }};
}

// Reads straight into `out` without a local copy, and null is not singled out as it is in
// mcp_field.
Field map_field(McpResultMap& out) {
  return Field{"map", Presence::Optional, [&out](const Node& node) -> Status {
                 const std::array fields{text("items", out.items), text("title", out.title),
                                         text("subtitle", out.subtitle)};
                 return record::read_record(node, "struct McpResultMap", fields);
               }};
}

Field f32_field(std::string_view name, float& out) {
  return Field{name, Presence::Optional, [&out](const Node& node) -> Status {
                 auto value = record::read_f32(node);
                 if (!value) return std::move(value).error();
                 out = *value;
                 return ok();
               }};
}

// ---- records -----------------------------------------------------------------
// Each record's fields in declaration order; the same list reads the object
// form, the positional form and a block's body.

std::vector<Field> fields_of(ViewKv& r, Reading at) {
  // The list's order is also the order of the positional form, where "value" is the second
  // element; a new field put in the middle would shift the meaning of every later position. The
  // fields refer to members of `r`, so the list must be used while `r` lives and stays in place.
  return {record::required("label", r.label),
          text("value", r.value),
          text("icon", r.icon),
          text("tone", r.tone),
          text("source", r.source),
          text("toneSource", r.tone_source),
          text("when", r.when),
          text("hideWhen", r.hide_when),
          action_field("action", r.action, at)};
}

// No action or refresh mode in here, so the reading mode goes unused; the parameter stays because
// the generic callers pass it to every overload.
std::vector<Field> fields_of(ViewMeter& r, Reading) {
  return {record::required("label", r.label), f32_field("value", r.value),       text("tone", r.tone),
          text("source", r.source),           text("toneSource", r.tone_source), text("when", r.when),
          text("hideWhen", r.hide_when)};
}

std::vector<Field> fields_of(ViewCard& r, Reading at) {
  return {record::required("title", r.title),
          text("body", r.body),
          text("icon", r.icon),
          text("tone", r.tone),
          text("source", r.source),
          text("toneSource", r.tone_source),
          text("when", r.when),
          text("hideWhen", r.hide_when),
          action_field("action", r.action, at),
          refresh_field(r.refresh, at),
          mcp_field(r.mcp),
          map_field(r.map)};
}

std::vector<Field> fields_of(ViewListItem& r, Reading at) {
  return {record::required("title", r.title), text("subtitle", r.subtitle), text("icon", r.icon),
          text("tone", r.tone), action_field("action", r.action, at)};
}

std::vector<Field> fields_of(ViewTableColumn& r, Reading) {
  return {text("id", r.id), text("title", r.title)};
}

std::vector<Field> fields_of(ViewTreeNode& r, Reading at);
std::vector<Field> fields_of(ViewList& r, Reading at);
std::vector<Field> fields_of(ViewTable& r, Reading at);
std::vector<Field> fields_of(ViewAction& r, Reading at);
std::vector<Field> fields_of(ViewForm& r, Reading at);
std::vector<Field> fields_of(ViewTree& r, Reading at);
std::vector<Field> fields_of(ViewContribution& r, Reading at);
std::vector<Field> fields_of(StatusBarContribution& r, Reading at);
std::vector<Field> fields_of(CommandContribution& r, Reading at);
std::vector<Field> fields_of(ToolContribution& r, Reading at);
std::vector<Field> fields_of(Manifest& r, Reading at);

// The common path for records: overload resolution on `out` picks the field list, which lives only
// for this call, so its references into `out` cannot dangle.
template <class T>
Status read_record_of(const Node& node, T& out, std::string_view name, Reading at) {
  const std::vector<Field> fields = fields_of(out, at);
  return record::read_record(node, name, fields);
}

// A row has no fixed set of members, which is why it does not go through fields_of: everything
// except "tone" and "action" is a cell. {"id": 7, "tone": "red"} gives the cell id = 7 and the
// row's tone red. Only the object form is accepted, since a cell needs its key.
Status read_table_row(const Node& node, ViewTableRow& out, Reading at) {
  if (!node.is_object()) return record::invalid_type(node, "struct ViewTableRow");
  record::FieldSet seen(node);
  const Field tone = text("tone", out.tone);
  const Field action = action_field("action", out.action, at);
  for (const record::Member& member : node.members) {
    const Field* own = member.key == "tone" ? &tone : member.key == "action" ? &action : nullptr;
    if (own == nullptr) {
      // A cell key that comes twice keeps its last value; only "tone" and "action" pass through
      // `seen`. A column cannot be fed by a key with one of those two names.
      out.cell_values.insert_or_assign(member.key, record::to_json(member.value));
      continue;
    }
    if (auto status = seen.see(member.key, member.key_pos); !status) return status;
    if (auto status = own->read(member.value); !status) return status;
  }
  return ok();
}

Status read_tree_node(const Node& node, ViewTreeNode& out, Reading at);

// The child lists are not built here: the lambda runs only when a child node is read, so the
// recursion follows the input and ends at nodes without children.
std::vector<Field> fields_of(ViewTreeNode& r, Reading at) {
  return {record::required("title", r.title),
          text("subtitle", r.subtitle),
          text("icon", r.icon),
          text("tone", r.tone),
          action_field("action", r.action, at),
          list_field<ViewTreeNode>("children", r.children, [at](const Node& n, ViewTreeNode& v) {
            return read_tree_node(n, v, at);
          })};
}

// Calls itself through the "children" field. For a whole manifest the nesting is bounded by the
// depth limit given to the parser, not by a check here.
Status read_tree_node(const Node& node, ViewTreeNode& out, Reading at) {
  return read_record_of(node, out, "struct ViewTreeNode", at);
}

// The returned reader keeps `name` as a view, so pass a string literal or other text that outlives
// the reader.
template <class T>
ElementReader<T> element(std::string_view name, Reading at) {
  return [name, at](const Node& node, T& out) { return read_record_of(node, out, name, at); };
}

std::vector<Field> fields_of(ViewList& r, Reading at) {
  return {text("title", r.title),
          text("source", r.source),
          text("empty", r.empty),
          list_field<ViewListItem>("items", r.items, element<ViewListItem>("struct ViewListItem", at)),
          text("when", r.when),
          text("hideWhen", r.hide_when),
          refresh_field(r.refresh, at),
          mcp_field(r.mcp),
          map_field(r.map),
          action_field("action", r.action, at)};
}

std::vector<Field> fields_of(ViewTable& r, Reading at) {
  return {text("title", r.title),
          list_field<ViewTableColumn>("columns", r.columns,
                                      element<ViewTableColumn>("struct ViewTableColumn", at)),
          list_field<ViewTableRow>("items", r.items,
                                   [at](const Node& n, ViewTableRow& v) { return read_table_row(n, v, at); }),
          text("source", r.source),
          text("empty", r.empty),
          text("when", r.when),
          text("hideWhen", r.hide_when),
          refresh_field(r.refresh, at),
          mcp_field(r.mcp),
          map_field(r.map),
          action_field("action", r.action, at)};
}

std::vector<Field> fields_of(ViewAction& r, Reading at) {
  // The action is required here, unlike in the other view records: a button without one has
  // nothing to do.
  return {record::required("title", r.title), required_action("action", r.action, at), text("when", r.when),
          text("hideWhen", r.hide_when)};
}

std::vector<Field> fields_of(ViewForm& r, Reading at) {
  return {text("id", r.id),
          text("label", r.label),
          text("placeholder", r.placeholder),
          text("submit", r.submit),
          action_field("action", r.action, at),
          text("when", r.when),
          text("hideWhen", r.hide_when)};
}

std::vector<Field> fields_of(ViewTree& r, Reading at) {
  return {text("title", r.title),
          list_field<ViewTreeNode>("nodes", r.nodes,
                                   [at](const Node& n, ViewTreeNode& v) { return read_tree_node(n, v, at); }),
          text("when", r.when), text("hideWhen", r.hide_when)};
}

// Same order as kBlockTags; the default stands for 7, "tree".
ViewBlock block_of_index(std::size_t index) {
  switch (index) {
    case 0:
      return ViewKv{};
    case 1:
      return ViewCard{};
    case 2:
      return ViewMeter{};
    case 3:
      return ViewList{};
    case 4:
      return ViewAction{};
    case 5:
      return ViewTable{};
    case 6:
      return ViewForm{};
    default:
      return ViewTree{};
  }
}

// An entry of a view's `blocks`: the tag text picks the kind, whose body must
// be an object; every action inside takes the index form.
Status read_block(const Node& node, ViewBlock& out) {
  // The block's own tag is read in the Direct form; only what lies inside its body changes to
  // Buffered. The function takes no `Reading` because it sets the mode itself, and so it fits
  // list_field as it is.
  return record::read_internally_tagged(
      node, record::InternalTag{"ViewBlock", kBlockTags, TagForm::Direct},
      [&](std::size_t index, const Node& body) {
        const std::string expected = "struct variant ViewBlock::" + std::string(kBlockKinds[index]);
        // Must precede the visit, which chooses the field list by the kind `out` holds at that
        // moment.
        out = block_of_index(index);
        // Each kind in the variant needs a fields_of overload, or this does not compile.
        return std::visit(
            [&](auto& kind) {
              const std::vector<Field> fields = fields_of(kind, Reading{TagForm::Buffered});
              return record::read_struct(body, expected, fields);
            },
            out);
      });
}

Field placement_field(ViewPlacement& out) {
  return Field{"placement", Presence::Optional, [&out](const Node& node) -> Status {
                 auto k = record::read_unit_enum(node, kPlacementNames, TagForm::Direct);
                 if (!k) return std::move(k).error();
                 // Indexes 0 to 2 ("panel", "side", "side-panel") give Panel, 3 to 5 give
                 // Dockable: "dock" is 3.
                 out = *k < 3 ? ViewPlacement::Panel : ViewPlacement::Dockable;
                 return ok();
               }};
}

// The same record can come in two ways: a card under "cards" is read with the mode passed in, a
// card under "blocks" through read_block. Its action's tag therefore follows different rules in
// the two places.
std::vector<Field> fields_of(ViewContribution& r, Reading at) {
  return {record::required("id", r.id),
          record::required("title", r.title),
          text("icon", r.icon),
          text("body", r.body),
          list_field<ViewCard>("cards", r.cards, element<ViewCard>("struct ViewCard", at)),
          list_field<ViewMeter>("meters", r.meters, element<ViewMeter>("struct ViewMeter", at)),
          list_field<ViewAction>("actions", r.actions, element<ViewAction>("struct ViewAction", at)),
          list_field<ViewKv>("kv", r.kv, element<ViewKv>("struct ViewKv", at)),
          list_field<ViewList>("lists", r.lists, element<ViewList>("struct ViewList", at)),
          list_field<ViewTable>("tables", r.tables, element<ViewTable>("struct ViewTable", at)),
          list_field<ViewForm>("forms", r.forms, element<ViewForm>("struct ViewForm", at)),
          list_field<ViewTree>("trees", r.trees, element<ViewTree>("struct ViewTree", at)),
          list_field<ViewBlock>("blocks", r.blocks, read_block),
          placement_field(r.placement)};
}

std::vector<Field> fields_of(StatusBarContribution& r, Reading at) {
  return {text("text", r.text), text("icon", r.icon), text("source", r.source),
          text("toneSource", r.tone_source), action_field("action", r.action, at)};
}

std::vector<Field> fields_of(CommandContribution& r, Reading at) {
  return {record::required("title", r.title), text("category", r.category),
          required_action("action", r.action, at)};
}

std::vector<Field> fields_of(ToolContribution& r, Reading at) {
  return {record::required("name", r.name), record::required("description", r.description),
          required_action("action", r.action, at)};
}

// Null leaves the extension without a status bar item. The item is completed in a local first, so
// an error never leaves a partly read one behind.
Field status_bar_field(std::optional<StatusBarContribution>& out) {
  return Field{"statusBar", Presence::Optional, [&out](const Node& node) -> Status {
                 if (node.is_null()) {
                   out.reset();
                   return ok();
                 }
                 StatusBarContribution item;
                 if (auto status = read_record_of(node, item, "struct StatusBarContribution", Reading{});
                     !status) {
                   return status;
                 }
                 out = std::move(item);
                 return ok();
               }};
}

// "statusBar" stands between "views" and "tools", and that place counts in the positional form.
std::vector<Field> fields_of(Manifest& r, Reading at) {
  return {record::required("id", r.id),
          record::required("name", r.name),
          text("version", r.version),
          text("description", r.description),
          text("author", r.author),
          list_field<CommandContribution>("commands", r.commands,
                                          element<CommandContribution>("struct CommandContribution", at)),
          list_field<ViewContribution>("views", r.views,
                                       element<ViewContribution>("struct ViewContribution", at)),
          status_bar_field(r.status_bar),
          list_field<ToolContribution>("tools", r.tools,
                                       element<ToolContribution>("struct ToolContribution", at))};
}

}  // namespace

// For an action standing outside a view's blocks.
Result<ExtAction> read_ext_action(const Node& node) { return read_action(node, TagForm::Direct); }

// For an action standing inside a view's blocks, where read_block uses the same form.
Result<ExtAction> read_buffered_ext_action(const Node& node) { return read_action(node, TagForm::Buffered); }

Result<Manifest> deserialize_extension_manifest(std::string_view text) {
  // The depth limit is applied while parsing, before the recursive readers walk the tree, so
  // deeply nested input cannot drive them beyond it.
  auto root = record::parse(text, record::ReadLimits{.max_depth = kManifestMaxDepth});
  if (!root) return std::move(root).error();
  Manifest manifest;
  // Any error discards the manifest as a whole; callers never get a partly filled one.
  if (auto status = read_record_of(*root, manifest, "struct Manifest", Reading{}); !status) {
    return std::move(status).error();
  }
  return manifest;
}

Status validate_manifest_identity(const Manifest& manifest) {
  // One blank text is enough to fail, and white space alone counts as blank: an id of "  " is
  // refused. The trimmed text is only tested, not stored, so an id with spaces around it passes
  // and keeps them.
  if (trim_unicode(manifest.id).empty() || trim_unicode(manifest.name).empty()) {
    return fail_text("extension.json is missing required id or name");
  }
  return ok();
}

}  // namespace mossvane

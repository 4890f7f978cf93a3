/*
 * Reads reply JSON one member at a time through `json_member` and hands the resulting pointer on,
 * with null standing for an absent member. The small converters at the top turn a wrong type into
 * nullopt. The single-record parsers build on them: they check the fields a record cannot do
 * without first and give up early, then leave optional fields unset when unusable. The list
 * parsers loop over an array and keep the records that came back. URIs found in a reply pass
 * through `normalize_server_uri`, while a `document_uri` given by the caller is stored as it
 * stands.
 */
#include "lsp/parsers.hpp"

#include "base/utf8.hpp"

namespace mossvane::lsp {

namespace {

// Also true for a key whose value is JSON null. Callers use this to let a present but unusable
// member win over its alternative instead of falling through to it.
bool has_key(const Json* object, const char* key) { return json_member(object, key) != nullptr; }

// Gives nullopt for floats too, so 2.0 is not taken as 2. Unsigned is tested first because
// `is_number_integer` is also true for unsigned values, and one above the int64 range must not be
// read as signed.
std::optional<std::uint64_t> non_negative(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto v = value->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

// A JSON null or a number counts the same as a missing member, so callers need one check for both.
std::optional<std::string> string_of(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A string, or the string "value" of an object (MarkupContent).
std::optional<std::string> documentation_text(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (auto v = string_of(json_member(value, "value"))) return v;
  return std::nullopt;
}

// Uses `find` rather than `operator[]`, which would insert the key when it is missing. Absent or
// non-string members are left untouched, so callers may try keys that do not apply.
void normalize_uri_member(Json& object, const char* key) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) *it = normalize_server_uri(it->get<std::string>());
}

}  // namespace

std::string normalize_server_uri(std::string_view uri) {
  // Decoding and encoding again gives the client's own spelling: "c%2B%2B" becomes "c++", while
  // "untitled:Untitled-1" names no file and comes back unchanged.
  if (auto path = uri_to_path(uri)) return path_to_uri(*path);
  return std::string(uri);
}

void normalize_workspace_edit_uris(Json& edit) {
  if (!edit.is_object()) return;
  if (auto it = edit.find("changes"); it != edit.end() && it->is_object()) {
    // The URIs here are object keys, which cannot be renamed in place, so a new object is filled
    // and then replaces the old one. The edits are moved out, not copied, as the old object is
    // discarded.
    Json changes = Json::object();
    for (auto& [uri, edits] : it->items()) {
      const std::string key = normalize_server_uri(uri);
      if (changes.contains(key)) continue;  // the first spelling wins, as a map read would keep one
      changes[key] = std::move(edits);
    }
    *it = std::move(changes);
  }
  if (auto it = edit.find("documentChanges"); it != edit.end() && it->is_array()) {
    for (auto& change : *it) {
      if (!change.is_object()) continue;
      // Text edits hold their URI under "textDocument", create and delete operations under "uri",
      // and renames under "oldUri" and "newUri". Trying all of them avoids a switch on the
      // operation's kind, since an absent key is a no-op.
      if (auto doc = change.find("textDocument"); doc != change.end()) normalize_uri_member(*doc, "uri");
      normalize_uri_member(change, "uri");
      normalize_uri_member(change, "oldUri");
      normalize_uri_member(change, "newUri");
    }
  }
}

// Folds LSP's CompletionItemKind numbers into the editor's smaller set. A missing, negative or
// non-integer kind and a number without a case both end as Text, so a kind added to the protocol
// later still gives a usable item.
CompletionKind completion_kind_from_lsp(const Json* kind) {
  const auto n = non_negative(kind);
  if (!n) return CompletionKind::Text;
  switch (*n) {
    case 14:
      return CompletionKind::Keyword;
    case 2:
    case 3:
    case 4:
      return CompletionKind::Function;
    case 7:
    case 8:
    case 13:
    case 22:
    case 25:
      return CompletionKind::Type;
    case 6:
    case 11:
    case 12:
    case 16:
    case 18:
    case 20:
    case 21:
    case 23:
    case 24:
      return CompletionKind::Variable;
    case 5:
    case 10:
      return CompletionKind::Field;
    case 9:
    case 19:
      return CompletionKind::Module;
    case 15:
      return CompletionKind::Snippet;
    default:
      return CompletionKind::Text;
  }
}

// These are SymbolKind numbers, a different numbering from completion kinds: 5 is a type here but
// a field in `completion_kind_from_lsp`. The two tables must stay separate.
SymbolClass symbol_class_from_lsp(const Json* kind) {
  const auto n = non_negative(kind);
  if (!n) return SymbolClass::Other;
  switch (*n) {
    case 6:
    case 9:
    case 12:
      return SymbolClass::Function;
    case 5:
    case 10:
    case 11:
    case 23:
    case 26:
      return SymbolClass::Type;
    case 2:
    case 3:
    case 4:
      return SymbolClass::Module;
    case 7:
    case 8:
    case 22:
      return SymbolClass::Field;
    case 13:
    case 20:
      return SymbolClass::Variable;
    case 14:
      return SymbolClass::Constant;
    default:
      return SymbolClass::Other;
  }
}

// Accepts both LSP shapes: a plain edit with "range", or an insert/replace edit with "insert" and
// "replace". A valid "range" wins, and then no insert range is stored.
std::optional<CompletionTextEdit> parse_completion_text_edit(const Json* value) {
  const auto new_text = string_of(json_member(value, "newText"));
  if (!new_text) return std::nullopt;
  if (auto range = parse_lsp_range(json_member(value, "range")))
    return CompletionTextEdit{*new_text, *range, std::nullopt};
  // The replace range becomes the edit's main range, so without a valid one the edit is rejected
  // even if "insert" is fine. A bad "insert" merely leaves the insert range empty.
  auto replace = parse_lsp_range(json_member(value, "replace"));
  if (!replace) return std::nullopt;
  return CompletionTextEdit{*new_text, *replace, parse_lsp_range(json_member(value, "insert"))};
}

// Needs a label that is not blank; every other field is optional. The inserted text comes from the
// text edit, then "insertText", then the label.
std::optional<LspCompletionItem> parse_completion_item(const Json* value) {
  const auto label = string_of(json_member(value, "label"));
  if (!label || is_blank_text(*label)) return std::nullopt;
  LspCompletionItem item;
  item.label = std::string(trim_unicode(*label));
  // Must run before the insert text is chosen. A malformed edit yields nullopt here, which lets
  // "insertText" or the label take over.
  item.text_edit = parse_completion_text_edit(json_member(value, "textEdit"));
  if (item.text_edit) {
    item.insert_text = item.text_edit->new_text;
  } else if (auto insert = string_of(json_member(value, "insertText"))) {
    item.insert_text = *insert;
  } else {
    // Takes the trimmed label, so padding a server adds for display is not typed into the
    // document.
    item.insert_text = item.label;
  }
  item.kind = completion_kind_from_lsp(json_member(value, "kind"));
  if (const Json* extra = json_member(value, "additionalTextEdits"); extra != nullptr && extra->is_array()) {
    for (const auto& e : *extra) {
      if (auto edit = parse_completion_text_edit(&e)) item.additional_edits.push_back(std::move(*edit));
    }
  }
  if (const Json* commit = json_member(value, "commitCharacters"); commit != nullptr && commit->is_array()) {
    for (const auto& c : *commit) {
      if (c.is_string()) item.commit_characters.push_back(c.get<std::string>());
    }
  }
  const auto format = non_negative(json_member(value, "insertTextFormat"));
  // 2 is LSP's Snippet insert format; an absent or unusable format means plain text.
  item.is_snippet = format && *format == 2;
  item.sort_text = string_of(json_member(value, "sortText"));
  item.filter_text = string_of(json_member(value, "filterText"));
  item.detail = string_of(json_member(value, "detail"));
  item.documentation = documentation_text(json_member(value, "documentation"));
  // Copied whole and uninterpreted. A present null is stored as well, so "data": null stays
  // distinct from no data.
  if (const Json* data = json_member(value, "data")) item.data = *data;
  return item;
}

// Takes either a bare array of items or a list object. A bare array has no place for the flag, so
// it counts as complete.
LspCompletionList parse_completion_list(const Json* result) {
  LspCompletionList list;
  const Json* items = nullptr;
  if (result != nullptr && result->is_array()) {
    items = result;
  } else if (result != nullptr && result->is_object()) {
    const Json* incomplete = json_member(result, "isIncomplete");
    // The type check comes before `get<bool>`, which throws on a non-boolean. A value such as 1
    // therefore reads as false.
    list.is_incomplete = incomplete != nullptr && incomplete->is_boolean() && incomplete->get<bool>();
    items = json_member(result, "items");
  }
  // The flag read above survives this return: {"isIncomplete":true} gives an empty list that is
  // still marked incomplete.
  if (items == nullptr || !items->is_array()) return list;
  for (const auto& element : *items) {
    if (auto item = parse_completion_item(&element)) list.items.push_back(std::move(*item));
  }
  return list;
}

std::optional<std::string> hover_part_text(const Json& part) {
  if (part.is_string()) return part.get<std::string>();
  if (!part.is_object()) return std::nullopt;
  // "value" is preferred, and the language tag is then dropped: {"language":"rust","value":"fn
  // a()"} gives "fn a()". With a language alone the text is its name and a newline.
  if (auto v = string_of(json_member(&part, "value"))) return v;
  if (auto language = string_of(json_member(&part, "language"))) return *language + "\n";
  return std::nullopt;
}

std::optional<LspHover> parse_hover(const Json* result) {
  if (result == nullptr || result->is_null()) return std::nullopt;
  // A reply without "contents" is treated as the contents itself, so a bare string or array works.
  // The pointer is non-null either way; a null "contents" matches no branch below and gives no
  // hover.
  const Json* contents = has_key(result, "contents") ? json_member(result, "contents") : result;
  std::optional<std::string> text;
  if (contents->is_object()) {
    text = hover_part_text(*contents);
  } else if (contents->is_array()) {
    std::string joined;
    bool first = true;
    for (const auto& part : *contents) {
      auto t = hover_part_text(part);
      if (!t) continue;
      // The separator depends on `first`, not on whether `joined` is empty, so an empty leading
      // part still counts: ["", "x"] gives "\n\nx".
      if (!first) joined += "\n\n";
      joined += *t;
      first = false;
    }
    text = std::move(joined);
  } else if (contents->is_string()) {
    text = contents->get<std::string>();
  }
  // Also catches an empty array, whose joined text is "". Text that passes is stored without
  // trimming.
  if (!text || is_blank_text(*text)) return std::nullopt;
  return LspHover{std::move(*text), parse_lsp_range(json_member(result, "range"))};
}

std::optional<LspSignatureHelp> parse_signature_help(const Json* result) {
  const Json* signatures = json_member(result, "signatures");
  if (signatures == nullptr || !signatures->is_array() || signatures->empty()) return std::nullopt;
  // Index 0 is valid because an empty array has already returned. An active index outside the
  // array keeps this first signature.
  const Json* shown = &(*signatures)[0];
  if (auto active = non_negative(json_member(result, "activeSignature"));
      active && *active < signatures->size()) {
    shown = &(*signatures)[static_cast<std::size_t>(*active)];
  }
  auto label = string_of(json_member(shown, "label"));
  if (!label) return std::nullopt;
  LspSignatureHelp help;
  help.label = *label;
  help.documentation = documentation_text(json_member(shown, "documentation"));
  const Json* parameters = json_member(shown, "parameters");
  if (parameters != nullptr && parameters->is_array()) {
    for (const auto& p : *parameters) {
      const Json* plabel = json_member(&p, "label");
      if (plabel == nullptr) continue;
      if (plabel->is_string()) {
        help.parameters.push_back(plabel->get<std::string>());
      } else if (plabel->is_array() && plabel->size() >= 2) {
        const auto s = non_negative(&(*plabel)[0]);
        const auto e = non_negative(&(*plabel)[1]);
        // Offsets count bytes of the label, end exclusive. This check keeps `substr` from throwing
        // and `end - start` from wrapping below zero.
        if (!s || !e || *s > *e || *e > help.label.size()) continue;
        const auto start = static_cast<std::size_t>(*s);
        const auto end = static_cast<std::size_t>(*e);
        // An offset inside a multi-byte character would cut it and produce invalid UTF-8. In
        // "g(é)" the letter takes bytes 2 and 3, so [2,4] is accepted and [2,3] is skipped.
        if (utf8_floor_boundary(help.label, start) != start || utf8_floor_boundary(help.label, end) != end)
          continue;
        help.parameters.push_back(help.label.substr(start, end - start));
      }
    }
  }
  // Presence decides, not validity: a null "activeParameter" on the reply means no active
  // parameter, even if the signature carries its own.
  const Json* active_source = has_key(result, "activeParameter") ? json_member(result, "activeParameter")
                                                                 : json_member(shown, "activeParameter");
  if (auto active = non_negative(active_source)) help.active_parameter = static_cast<std::uint32_t>(*active);
  // The index is applied to the JSON array rather than `help.parameters`, where skipped entries
  // would shift the positions.
  if (help.active_parameter && parameters != nullptr && parameters->is_array() &&
      *help.active_parameter < parameters->size()) {
    const Json* plabel = json_member(&(*parameters)[*help.active_parameter], "label");
    if (plabel != nullptr && plabel->is_array() && plabel->size() >= 2) {
      const auto s = non_negative(&(*plabel)[0]).value_or(0);
      const auto e = non_negative(&(*plabel)[1]).value_or(0);
      help.active_span = std::pair{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e)};
    } else if (plabel != nullptr && plabel->is_string()) {
      const std::string needle = plabel->get<std::string>();
      const auto at = help.label.find(needle);
      if (at != std::string::npos) {
        help.active_span =
            std::pair{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + needle.size())};
      }
    }
  }
  return help;
}

// Handles location links, recognised by a string "targetUri", and plain locations. Both need a URI
// and a valid range.
std::optional<LspLocation> parse_location(const Json* value) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  if (auto target = string_of(json_member(value, "targetUri"))) {
    // A present but malformed "targetSelectionRange" drops the link; "targetRange" is used only
    // when the selection range is missing.
    const Json* range_value = has_key(value, "targetSelectionRange")
                                  ? json_member(value, "targetSelectionRange")
                                  : json_member(value, "targetRange");
    auto range = parse_lsp_range(range_value);
    if (!range) return std::nullopt;
    return LspLocation{normalize_server_uri(*target), "", std::nullopt, *range, SymbolClass::Other};
  }
  auto uri = string_of(json_member(value, "uri"));
  auto range = parse_lsp_range(json_member(value, "range"));
  if (!uri || !range) return std::nullopt;
  LspLocation location;
  location.uri = normalize_server_uri(*uri);
  // Plain locations carry none of these members and get an empty name and class Other.
  // `parse_symbols` copies them in before calling here.
  location.name = string_of(json_member(value, "name")).value_or("");
  location.container = string_of(json_member(value, "containerName"));
  location.range = *range;
  location.symbol_class = symbol_class_from_lsp(json_member(value, "kind"));
  return location;
}

std::vector<LspLocation> parse_locations(const Json* result) {
  std::vector<LspLocation> out;
  if (result == nullptr || result->is_null()) return out;
  if (result->is_array()) {
    for (const auto& element : *result) {
      // The cap counts accepted locations, so malformed elements do not use it up.
      if (out.size() >= kMaxLocations) break;
      if (auto location = parse_location(&element)) out.push_back(std::move(*location));
    }
    return out;
  }
  if (auto location = parse_location(result)) out.push_back(std::move(*location));
  return out;
}

// Walks the tree in pre-order, parents before children, appending to the shared `out`. The cap is
// checked on entry to every call, so once `out` is full the remaining calls return at once.
void flatten_document_symbols(const Json& symbol, std::string_view document_uri,
                              std::vector<LspLocation>& out) {
  if (out.size() >= kMaxSymbols) return;
  if (!symbol.is_object()) return;
  const std::string name = string_of(json_member(&symbol, "name")).value_or("");
  const Json* range_value = has_key(&symbol, "selectionRange") ? json_member(&symbol, "selectionRange")
                                                               : json_member(&symbol, "range");
  const auto range = parse_lsp_range(range_value);
  if (!name.empty() && range) {
    // The symbol's "detail" is stored as its container. A symbol without a name or a valid range
    // is not listed, but its children are still visited below.
    out.push_back(LspLocation{std::string(document_uri), name, string_of(json_member(&symbol, "detail")),
                              *range, symbol_class_from_lsp(json_member(&symbol, "kind"))});
  }
  if (const Json* children = json_member(&symbol, "children"); children != nullptr && children->is_array()) {
    for (const auto& child : *children) flatten_document_symbols(child, document_uri, out);
  }
}

std::vector<LspLocation> parse_symbols(const Json* result, std::string_view document_uri) {
  std::vector<LspLocation> out;
  if (result == nullptr || !result->is_array()) return out;
  for (const auto& element : *result) {
    if (out.size() >= kMaxSymbols) break;
    // Chosen per element: one with "location" is a flat symbol, any other a document-symbol tree.
    // `contains` must come first, as reading a missing key from a const object is undefined.
    if (element.is_object() && element.contains("location")) {
      // A copy, since the reply is const and the symbol's own members have to be merged in for
      // `parse_location`.
      Json copy = element["location"];
      if (copy.is_object()) {
        for (const char* key : {"name", "kind", "containerName"}) {
          if (element.contains(key)) copy[key] = element[key];
        }
      }
      auto location = parse_location(&copy);
      if (!location) continue;
      if (non_negative(json_member(&element, "kind")))
        location->symbol_class = symbol_class_from_lsp(json_member(&element, "kind"));
      // Taken from the element alone, so a "containerName" found inside "location" does not
      // survive.
      location->container = string_of(json_member(&element, "containerName"));
      out.push_back(std::move(*location));
    } else {
      flatten_document_symbols(element, document_uri, out);
    }
  }
  return out;
}

std::vector<LspFoldingRange> parse_folding_ranges(const Json* result) {
  std::vector<LspFoldingRange> out;
  if (result == nullptr || !result->is_array()) return out;
  for (const auto& element : *result) {
    if (out.size() >= kMaxFoldingRanges) break;
    const auto start = non_negative(json_member(&element, "startLine"));
    const auto end = non_negative(json_member(&element, "endLine"));
    // Only presence and sign are checked. The order is not, so a range from 9 to 2 is passed on.
    if (!start || !end) continue;
    out.push_back(LspFoldingRange{static_cast<std::uint32_t>(*start), static_cast<std::uint32_t>(*end)});
  }
  return out;
}

std::vector<CodeAction> parse_code_actions(const Json* result) {
  std::vector<CodeAction> out;
  if (result == nullptr || !result->is_array()) return out;
  for (const auto& element : *result) {
    // A bare string becomes an action with just a title. Other elements need a string "title" or
    // are skipped.
    if (element.is_string()) {
      out.push_back(CodeAction{element.get<std::string>(), std::nullopt, std::nullopt, std::nullopt, false});
      continue;
    }
    auto title = string_of(json_member(&element, "title"));
    if (!title) continue;
    CodeAction action;
    action.title = *title;
    action.kind = string_of(json_member(&element, "kind"));
    if (const Json* edit = json_member(&element, "edit")) {
      // The edit is copied before its URIs are rewritten, which leaves the caller's reply
      // unchanged.
      action.edit = *edit;
      normalize_workspace_edit_uris(*action.edit);
    }
    if (const Json* command = json_member(&element, "command")) action.command = *command;
    const Json* preferred = json_member(&element, "isPreferred");
    action.is_preferred = preferred != nullptr && preferred->is_boolean() && preferred->get<bool>();
    out.push_back(std::move(action));
  }
  return out;
}

std::optional<LspDiagnostic> parse_diagnostic(const Json* value, std::string_view document_uri) {
  const auto message = string_of(json_member(value, "message"));
  if (!message || is_blank_text(*message)) return std::nullopt;
  LspDiagnostic d;
  d.uri = std::string(document_uri);
  d.message = *message;
  // A missing or malformed range does not lose the diagnostic; it gets the default range.
  d.range = parse_lsp_range(json_member(value, "range")).value_or(LspRange{});
  const auto severity = non_negative(json_member(value, "severity"));
  // LSP's 1 to 4 are stored as 0 to 3, and 4 marks unknown: 1 becomes 0, while 0, 5 or a missing
  // severity becomes 4.
  d.severity = severity && *severity >= 1 && *severity <= 4 ? static_cast<std::uint8_t>(*severity - 1) : 4;
  if (const Json* code = json_member(value, "code")) {
    if (code->is_string()) {
      d.code = code->get<std::string>();
    } else if (code->is_number()) {
      // Numeric codes become their JSON text, 1234 giving "1234", so that both kinds fit one
      // string field. Other types leave the code unset.
      d.code = dump_json(*code);
    }
  }
  d.source = string_of(json_member(value, "source"));
  return d;
}

// Expects the zero-based value stored by `parse_diagnostic`, not LSP's number: 1 is a warning here
// but an error in the protocol.
std::string_view diagnostic_severity_name(std::uint8_t severity) {
  switch (severity) {
    case 0:
      return "error";
    case 1:
      return "warning";
    case 2:
      return "information";
    case 3:
      return "hint";
    default:
      return "unknown";
  }
}

}  // namespace mossvane::lsp

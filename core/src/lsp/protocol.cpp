/*
 * Turns documents, positions and editor commands into JSON-RPC 2.0 messages for a language server.
 * Small helpers build the recurring pieces such as positions, ranges and document identifiers, and
 * the public builders combine them into params. The handshake goes through lsp_request and the
 * document notifications through lsp_notification. plan_request stops one step earlier: it gives a
 * method and params that still need an id from lsp_request. The builders share no state, but the
 * order of assignments matters, because it is the order of keys in the dumped text, which the
 * tests compare literally.
 */
#include "lsp/protocol.hpp"

#include <unistd.h>

namespace mossvane::lsp {

namespace {

// Writes the members in the order of the braces, so reordering a call's list changes the dumped
// text.
Json bool_object(std::initializer_list<std::pair<const char*, bool>> members) {
  Json o = Json::object();
  for (const auto& [k, v] : members) o[k] = v;
  return o;
}

Json text_document(std::string_view uri) {
  Json o = Json::object();
  o["uri"] = std::string(uri);
  return o;
}

// Passes the numbers through unchanged, so the caller must already count lines and characters from
// zero as the protocol does.
Json position_json(const LspPosition& p) {
  Json o = Json::object();
  o["line"] = p.line;
  o["character"] = p.character;
  return o;
}

// Splits the four flat numbers of a range into two nested positions: {1, 0, 2, 0} becomes start
// 1:0 and end 2:0.
Json range_json(const LspRange& r) {
  Json o = Json::object();
  o["start"] = position_json({r.start_line, r.start_character});
  o["end"] = position_json({r.end_line, r.end_character});
  return o;
}

// Callers append their own members, such as "context" or "newName", to the result, so these two
// keys come first in their params.
Json doc_and_position(std::string_view uri, const LspPosition& p) {
  Json params = Json::object();
  params["textDocument"] = text_document(uri);
  params["position"] = position_json(p);
  return params;
}

Json format_options(std::uint32_t tab_size, bool insert_spaces) {
  Json o = Json::object();
  o["tabSize"] = tab_size;
  o["insertSpaces"] = insert_spaces;
  return o;
}

// The size test must come first: with a text shorter than the suffix the subtraction would wrap
// around and substr would throw. The comparison is case-sensitive, so "a.C" does not end with
// ".c".
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The navigation kind is only a filler here, as it takes part in comparing two kinds for the
// Navigation tag alone. Navigation plans build their RequestKind directly instead, with the real
// kind.
RequestKind kind_of(RequestKind::Tag tag) { return RequestKind{tag, NavigationKind::Definition}; }

}  // namespace

// Only the process id and the root differ between calls; the capabilities are fixed. Each
// capability is a promise about which replies and server requests the client can take, so changing
// one here calls for matching handling where messages are read.
Json lsp_initialize_params(std::string_view root_uri) {
  Json params = Json::object();
  // The protocol lets a server watch this process and exit once it is gone.
  params["processId"] = static_cast<std::int64_t>(::getpid());
  Json client = Json::object();
  client["name"] = std::string(kLspClientName);
  client["version"] = std::string(kLspClientVersion);
  params["clientInfo"] = std::move(client);
  params["rootUri"] = std::string(root_uri);
  Json folder = Json::object();
  folder["uri"] = std::string(root_uri);
  folder["name"] = "root";
  // A single folder with the same URI as "rootUri", so servers that read either member get the
  // same root.
  params["workspaceFolders"] = Json::array({std::move(folder)});

  Json workspace = Json::object();
  workspace["workspaceFolders"] = true;
  // Allows the server to ask for settings with workspace/configuration requests, which then need
  // an answer. With "applyEdit" false, it is told not to send edits for the client to apply.
  workspace["configuration"] = true;
  workspace["applyEdit"] = false;
  workspace["symbol"] = bool_object({{"dynamicRegistration", false}});

  Json td = Json::object();
  // No save notifications are announced; document state reaches the server through the open,
  // change and close messages built below.
  td["synchronization"] =
      bool_object({{"dynamicRegistration", false}, {"didSave", false}, {"willSave", false}});

  Json completion_item = Json::object();
  // Without snippet support the server should offer plain insert text, free of tab stops and
  // placeholders.
  completion_item["snippetSupport"] = false;
  completion_item["commitCharactersSupport"] = true;
  completion_item["deprecatedSupport"] = true;
  completion_item["documentationFormat"] = Json::array({"plaintext"});
  // Items may then carry separate insert and replace ranges instead of a single one.
  completion_item["insertReplaceSupport"] = true;
  Json resolve = Json::object();
  // The server may leave these properties out of the completion list and supply them in the
  // completionItem/resolve reply, which plan_request asks for on CompletionResolve.
  resolve["properties"] = Json::array({"documentation", "detail", "additionalTextEdits"});
  completion_item["resolveSupport"] = std::move(resolve);
  Json completion = Json::object();
  completion["dynamicRegistration"] = false;
  completion["completionItem"] = std::move(completion_item);
  completion["contextSupport"] = true;
  td["completion"] = std::move(completion);

  Json diagnostics = Json::object();
  diagnostics["relatedInformation"] = false;
  // Lets the server name the document version its diagnostics belong to, so that results for an
  // older text can be told apart.
  diagnostics["versionSupport"] = true;
  Json tags = Json::object();
  tags["valueSet"] = Json::array({1, 2});
  diagnostics["tagSupport"] = std::move(tags);
  td["publishDiagnostics"] = std::move(diagnostics);

  Json hover = Json::object();
  hover["dynamicRegistration"] = false;
  hover["contentFormat"] = Json::array({"plaintext", "markdown"});
  td["hover"] = std::move(hover);

  Json signature_info = Json::object();
  signature_info["documentationFormat"] = Json::array({"plaintext", "markdown"});
  // Parameter labels may arrive as a pair of offsets into the signature label instead of a string.
  signature_info["parameterInformation"] = bool_object({{"labelOffsetSupport", true}});
  Json signature = Json::object();
  signature["dynamicRegistration"] = false;
  signature["signatureInformation"] = std::move(signature_info);
  signature["contextSupport"] = true;
  td["signatureHelp"] = std::move(signature);

  // The three navigation replies below may hold location links with target ranges as well as plain
  // locations.
  td["definition"] = bool_object({{"linkSupport", true}});
  td["typeDefinition"] = bool_object({{"linkSupport", true}});
  td["implementation"] = bool_object({{"linkSupport", true}});
  td["references"] = bool_object({{"dynamicRegistration", false}});
  // Symbols may come back as a tree with children rather than a flat list.
  td["documentSymbol"] = bool_object({{"hierarchicalDocumentSymbolSupport", true}});
  td["foldingRange"] = bool_object({{"lineFoldingOnly", true}});
  // With "prepareSupport" false a rename is requested directly, with no prepareRename round before
  // it.
  td["rename"] = bool_object({{"dynamicRegistration", false}, {"prepareSupport", false}});

  Json action_kind = Json::object();
  action_kind["valueSet"] = Json::array(
      {"quickfix", "refactor", "refactor.extract", "refactor.inline", "source", "source.organizeImports"});
  Json literal = Json::object();
  literal["codeActionKind"] = std::move(action_kind);
  Json code_action = Json::object();
  code_action["dynamicRegistration"] = false;
  // Declaring literal support lets the server answer with full code action objects instead of bare
  // commands.
  code_action["codeActionLiteralSupport"] = std::move(literal);
  code_action["isPreferredSupport"] = true;
  td["codeAction"] = std::move(code_action);

  td["formatting"] = bool_object({{"dynamicRegistration", false}});
  td["rangeFormatting"] = bool_object({{"dynamicRegistration", false}});
  td["onTypeFormatting"] = bool_object({{"dynamicRegistration", false}});

  Json tokens = Json::object();
  tokens["dynamicRegistration"] = false;
  // Agrees with plan_request, which asks for tokens by range and never for a full document.
  tokens["requests"] = bool_object({{"range", true}, {"full", false}});
  // Declares the type names the client knows. The numbers in a token reply index the legend the
  // server announces, not this list.
  tokens["tokenTypes"] = Json::array(
      {"namespace", "type",     "class",      "enum",   "interface", "struct",  "typeParameter", "parameter",
       "variable",  "property", "enumMember", "event",  "function",  "method",  "macro",         "keyword",
       "modifier",  "comment",  "string",     "number", "regexp",    "operator"});
  tokens["tokenModifiers"] = Json::array({"declaration", "definition", "readonly"});
  td["semanticTokens"] = std::move(tokens);
  td["inlayHint"] = bool_object({{"dynamicRegistration", false}});

  Json capabilities = Json::object();
  capabilities["workspace"] = std::move(workspace);
  capabilities["textDocument"] = std::move(td);
  params["capabilities"] = std::move(capabilities);
  return params;
}

// Id 1 is taken by this request, so later requests on the same connection must use other ids.
// Without options the key is left out altogether rather than written as null.
Json lsp_initialize_request(std::string_view root_uri, const std::optional<Json>& initialization_options) {
  Json params = lsp_initialize_params(root_uri);
  if (initialization_options) params["initializationOptions"] = *initialization_options;
  return lsp_request(1, "initialize", std::move(params));
}

// The message has no "id", which is what makes it a notification in JSON-RPC: the server sends no
// reply to it.
Json lsp_notification(std::string_view method, Json params) {
  Json o = Json::object();
  o["jsonrpc"] = "2.0";
  o["method"] = std::string(method);
  o["params"] = std::move(params);
  return o;
}

// The server's reply carries the same id, so the caller must keep ids unique on a connection in
// order to match them.
Json lsp_request(std::uint64_t id, std::string_view method, Json params) {
  Json o = Json::object();
  o["jsonrpc"] = "2.0";
  o["id"] = id;
  o["method"] = std::string(method);
  o["params"] = std::move(params);
  return o;
}

// Carries the whole text, which the server then uses in place of the file on disk. Later changes
// must give higher versions.
Json did_open_notification(std::string_view uri, std::string_view language_id, std::int32_t version,
                           std::string_view text) {
  Json doc = Json::object();
  doc["uri"] = std::string(uri);
  doc["languageId"] = std::string(language_id);
  doc["version"] = version;
  doc["text"] = std::string(text);
  Json params = Json::object();
  params["textDocument"] = std::move(doc);
  return lsp_notification("textDocument/didOpen", std::move(params));
}

// The change entry has no range, which in the protocol means that its text replaces the whole
// document. No earlier text is needed to build it.
Json did_change_notification(std::string_view uri, std::int32_t version, std::string_view text) {
  Json doc = Json::object();
  doc["uri"] = std::string(uri);
  doc["version"] = version;
  Json change = Json::object();
  change["text"] = std::string(text);
  Json params = Json::object();
  params["textDocument"] = std::move(doc);
  params["contentChanges"] = Json::array({std::move(change)});
  return lsp_notification("textDocument/didChange", std::move(params));
}

Json did_close_notification(std::string_view uri) {
  Json params = Json::object();
  params["textDocument"] = text_document(uri);
  return lsp_notification("textDocument/didClose", std::move(params));
}

// The id of the request to cancel sits inside the params; a top-level "id" would turn the message
// itself into a request.
Json cancel_request_notification(std::uint64_t id) {
  Json params = Json::object();
  params["id"] = id;
  return lsp_notification("$/cancelRequest", std::move(params));
}

std::string lsp_language_id(std::string_view server_key, std::string_view uri) {
  if (server_key == "go") return "go";
  if (server_key == "rust") return "rust";
  if (server_key == "python") return "python";
  // The "or" binds tighter than the conditional, so both endings give "c". A header "a.h" is
  // therefore announced as C even in a C++ project, while "a.hpp" and "a.C" fall through to "cpp".
  if (server_key == "clangd") return ends_with(uri, ".c") || ends_with(uri, ".h") ? "c" : "cpp";
  if (server_key == "typescript") {
    // One server key covers four language ids. An ending not listed here, such as ".ts" or ".mts",
    // is announced as "typescript".
    if (ends_with(uri, ".tsx")) return "typescriptreact";
    if (ends_with(uri, ".jsx")) return "javascriptreact";
    if (ends_with(uri, ".js") || ends_with(uri, ".mjs") || ends_with(uri, ".cjs")) return "javascript";
    return "typescript";
  }
  return "plaintext";
}

// The visitor picks its branch at compile time from the command's type. The last two values of
// each plan are cancels_older and needs_open_document, in that order.
std::optional<RequestPlan> plan_request(const LspCommand::Value& command) {
  using Tag = RequestKind::Tag;
  return std::visit(
      [](const auto& c) -> std::optional<RequestPlan> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, LspCommand::Completion>) {
          Json params = doc_and_position(c.uri, c.position);
          Json context = Json::object();
          context["triggerKind"] = c.trigger_kind;
          // The key is left out when no character triggered the completion.
          if (c.trigger_character) context["triggerCharacter"] = *c.trigger_character;
          params["context"] = std::move(context);
          // A newer completion leaves older pending ones running, unlike the hover and signature
          // plans below.
          return RequestPlan{kind_of(Tag::Completion), "textDocument/completion", std::move(params), false,
                             true};
        } else if constexpr (std::is_same_v<T, LspCommand::CompletionResolve>) {
          // The item goes back as the whole params, unwrapped, so members such as "data" reach the
          // server as they were. It names no document, hence no open document is required.
          return RequestPlan{kind_of(Tag::CompletionResolve), "completionItem/resolve", c.item, false, false};
        } else if constexpr (std::is_same_v<T, LspCommand::Hover>) {
          return RequestPlan{kind_of(Tag::Hover), "textDocument/hover", doc_and_position(c.uri, c.position),
                             true, true};
        } else if constexpr (std::is_same_v<T, LspCommand::SignatureHelp>) {
          Json params = doc_and_position(c.uri, c.position);
          Json context = Json::object();
          // Each signature request is presented as a fresh one, even if a signature is already
          // showing.
          context["isRetrigger"] = false;
          context["triggerKind"] = c.trigger_kind;
          if (c.trigger_character) context["triggerCharacter"] = *c.trigger_character;
          params["context"] = std::move(context);
          return RequestPlan{kind_of(Tag::SignatureHelp), "textDocument/signatureHelp", std::move(params),
                             true, true};
        } else if constexpr (std::is_same_v<T, LspCommand::Navigate>) {
          Json params = Json::object();
          bool needs_document = true;
          switch (c.kind) {
            case NavigationKind::Definition:
            case NavigationKind::TypeDefinition:
            case NavigationKind::Implementation:
              params = doc_and_position(c.uri, c.position);
              break;
            // References take the same params as the definition kinds, plus a context that asks
            // for the declaration to be listed too.
            case NavigationKind::References: {
              params = doc_and_position(c.uri, c.position);
              Json context = Json::object();
              context["includeDeclaration"] = true;
              params["context"] = std::move(context);
              break;
            }
            case NavigationKind::DocumentSymbol:
            case NavigationKind::FoldingRange:
              params["textDocument"] = text_document(c.uri);
              break;
            // The search covers the workspace, so the command's URI and position are not used and
            // the document need not be open.
            case NavigationKind::WorkspaceSymbol:
              params["query"] = c.query;
              needs_document = false;
              break;
          }
          // Keeps the navigation kind in the RequestKind, so a definition request and a references
          // request count as different kinds when older ones are cancelled.
          return RequestPlan{RequestKind{Tag::Navigation, c.kind}, std::string(navigation_method(c.kind)),
                             std::move(params), true, needs_document};
        } else if constexpr (std::is_same_v<T, LspCommand::Rename>) {
          Json params = doc_and_position(c.uri, c.position);
          params["newName"] = c.new_name;
          return RequestPlan{kind_of(Tag::Rename), "textDocument/rename", std::move(params), true, true};
        } else if constexpr (std::is_same_v<T, LspCommand::CodeAction>) {
          Json params = Json::object();
          params["textDocument"] = text_document(c.uri);
          // An empty range at the cursor: position 3:7 gives start 3:7 and end 3:7.
          params["range"] =
              range_json({c.position.line, c.position.character, c.position.line, c.position.character});
          Json context = Json::object();
          // Both arrays are created before their loops so that empty input is written as [] and
          // not as a missing or null member.
          context["diagnostics"] = Json::array();
          for (const auto& d : c.diagnostics) context["diagnostics"].push_back(d);
          context["only"] = Json::array();
          for (const auto& k : c.only) context["only"].push_back(k);
          params["context"] = std::move(context);
          return RequestPlan{kind_of(Tag::CodeAction), "textDocument/codeAction", std::move(params), true,
                             true};
        } else if constexpr (std::is_same_v<T, LspCommand::Format>) {
          Json params = Json::object();
          params["textDocument"] = text_document(c.uri);
          std::string method;
          // A trigger wins over a range, and with neither the whole document is formatted. A
          // command holding both sends only the trigger's position and character.
          if (c.trigger) {
            method = "textDocument/onTypeFormatting";
            params["position"] = position_json(c.trigger->position);
            params["ch"] = c.trigger->character;
          } else if (c.range) {
            method = "textDocument/rangeFormatting";
            params["range"] = range_json(*c.range);
          } else {
            method = "textDocument/formatting";
          }
          params["options"] = format_options(c.tab_size, c.insert_spaces);
          return RequestPlan{kind_of(Tag::Formatting), std::move(method), std::move(params), true, true};
        } else if constexpr (std::is_same_v<T, LspCommand::RangeQuery>) {
          Json params = Json::object();
          params["textDocument"] = text_document(c.uri);
          params["range"] = range_json(c.range);
          // Inlay hints are picked by name and any other range query kind becomes a semantic token
          // request, so a new kind needs its own test above that return.
          if (c.kind == RangeQueryKind::InlayHints) {
            return RequestPlan{kind_of(Tag::InlayHints), "textDocument/inlayHint", std::move(params), true,
                               true};
          }
          return RequestPlan{kind_of(Tag::SemanticTokens), "textDocument/semanticTokens/range",
                             std::move(params), true, true};
        } else {
          // Commands with no branch above land here. A newly added request command would compile
          // and silently get no plan until it has one.
          return std::nullopt;
        }
      },
      command);
}

std::string_view navigation_method(NavigationKind kind) {
  switch (kind) {
    case NavigationKind::Definition:
      return "textDocument/definition";
    case NavigationKind::TypeDefinition:
      return "textDocument/typeDefinition";
    case NavigationKind::Implementation:
      return "textDocument/implementation";
    case NavigationKind::References:
      return "textDocument/references";
    case NavigationKind::DocumentSymbol:
      return "textDocument/documentSymbol";
    case NavigationKind::WorkspaceSymbol:
      return "workspace/symbol";
    case NavigationKind::FoldingRange:
      return "textDocument/foldingRange";
  }
  // Reached only if the value matches none of the cases above.
  return "";
}

// The separator is a control character, which a well-formed URI cannot contain unescaped. It keeps
// the two parts apart: plain joining would give "a" with "bc" and "ab" with "c" the same key.
std::string lsp_pool_key(std::string_view server_key, std::string_view root_uri) {
  std::string key(server_key);
  key += '\x1e';
  key += root_uri;
  return key;
}

}  // namespace mossvane::lsp

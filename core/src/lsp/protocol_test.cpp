/*
 * Checks the message builders by comparing their dumped JSON with literal text, so a renamed key,
 * a changed value or a different member order fails a test. Notifications and initialize params
 * are compared one by one, while language ids and request plans run through tables of cases. The
 * plan table also checks the two flags that travel with each request. No server is started and no
 * state passes between the tests.
 */
#include "lsp/protocol.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace mossvane::lsp {
namespace {

// plan_request does not read a command's root, so this one value serves all the cases.
const LspRoot kRoot{"clangd", "file:///p", "/p"};

// The root holds an escaped space, "%20", which must appear unchanged: the builder copies the URI
// and neither decodes nor encodes it again.
TEST(LspProtocol, InitializeParamsKeyForKey) {
  const Json params = lsp_initialize_params("file:///w%20s");
  // The process id is the only part computed at run time, because it differs on each run. The raw
  // strings are split purely for line length and join into one text without spaces or line breaks.
  const std::string expected =
      R"({"processId":)" + std::to_string(::getpid()) +
      R"(,"clientInfo":{"name":"Mossvane","version":"0.2.10"},"rootUri":"file:///w%20s",)"
      R"("workspaceFolders":[{"uri":"file:///w%20s","name":"root"}],"capabilities":{"workspace":{)"
      R"("workspaceFolders":true,"configuration":true,"applyEdit":false,"symbol":{"dynamicRegistration":false}},)"
      R"("textDocument":{"synchronization":{"dynamicRegistration":false,"didSave":false,"willSave":false},)"
      R"("completion":{"dynamicRegistration":false,"completionItem":{"snippetSupport":false,)"
      R"("commitCharactersSupport":true,"deprecatedSupport":true,"documentationFormat":["plaintext"],)"
      R"("insertReplaceSupport":true,"resolveSupport":{"properties":["documentation","detail",)"
      R"("additionalTextEdits"]}},"contextSupport":true},"publishDiagnostics":{"relatedInformation":false,)"
      R"("versionSupport":true,"tagSupport":{"valueSet":[1,2]}},"hover":{"dynamicRegistration":false,)"
      R"("contentFormat":["plaintext","markdown"]},"signatureHelp":{"dynamicRegistration":false,)"
      R"("signatureInformation":{"documentationFormat":["plaintext","markdown"],"parameterInformation":{)"
      R"("labelOffsetSupport":true}},"contextSupport":true},"definition":{"linkSupport":true},)"
      R"("typeDefinition":{"linkSupport":true},"implementation":{"linkSupport":true},)"
      R"("references":{"dynamicRegistration":false},"documentSymbol":{"hierarchicalDocumentSymbolSupport":true},)"
      R"("foldingRange":{"lineFoldingOnly":true},"rename":{"dynamicRegistration":false,"prepareSupport":false},)"
      R"("codeAction":{"dynamicRegistration":false,"codeActionLiteralSupport":{"codeActionKind":{"valueSet":[)"
      R"("quickfix","refactor","refactor.extract","refactor.inline","source","source.organizeImports"]}},)"
      R"("isPreferredSupport":true},"formatting":{"dynamicRegistration":false},)"
      R"("rangeFormatting":{"dynamicRegistration":false},"onTypeFormatting":{"dynamicRegistration":false},)"
      R"("semanticTokens":{"dynamicRegistration":false,"requests":{"range":true,"full":false},"tokenTypes":[)"
      R"("namespace","type","class","enum","interface","struct","typeParameter","parameter","variable",)"
      R"("property","enumMember","event","function","method","macro","keyword","modifier","comment","string",)"
      R"("number","regexp","operator"],"tokenModifiers":["declaration","definition","readonly"]},)"
      R"("inlayHint":{"dynamicRegistration":false}}}})";
  // Compares one string, so a capability added to the builder must also be added above, at the
  // same place in the order.
  EXPECT_EQ(params.dump(), expected);

  const Json request = lsp_initialize_request("file:///r", std::nullopt);
  // The first 52 characters end inside the key "params", after the version, id and method. The
  // rest is left out because the params are already covered above.
  EXPECT_EQ(request.dump().substr(0, 52), R"({"jsonrpc":"2.0","id":1,"method":"initialize","param)");
  // Absent options must leave no key behind, not even one with a null value.
  EXPECT_FALSE(request["params"].contains("initializationOptions"));
  Json options = Json::object();
  options["x"] = 1;
  const Json with = lsp_initialize_request("file:///r", options);
  // Looks at both ends of the params: the process id still comes first, and the options come last,
  // after "capabilities".
  EXPECT_EQ(with["params"].items().begin().key(), "processId");
  EXPECT_EQ(std::prev(with["params"].end()).key(), "initializationOptions");
}

// Covers the three document messages and the cancellation. None of the expected texts has a
// top-level "id", since they are notifications.
TEST(LspProtocol, DocumentNotifications) {
  EXPECT_EQ(
      did_open_notification("file:///a.c", "c", 3, "int x;").dump(),
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.c",)"
      R"("languageId":"c","version":3,"text":"int x;"}}})");
  // The change entry holds only "text" and no range, so it stands for the full new document. The
  // version is written next to the URI, not inside the change.
  EXPECT_EQ(
      did_change_notification("file:///a.c", 4, "int y;").dump(),
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///a.c",)"
      R"("version":4},"contentChanges":[{"text":"int y;"}]}})");
  EXPECT_EQ(
      did_close_notification("file:///a.c").dump(),
      R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///a.c"}}})");
  // The 7 belongs to the request being cancelled and therefore appears within the params.
  EXPECT_EQ(cancel_request_notification(7).dump(),
            R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":7}})");
}

// Each row names a server key, a document URI and the expected language id.
TEST(LspProtocol, LanguageIds) {
  // The clangd rows fix two choices that are easy to break: "a.h" counts as C, and the upper-case
  // ending of "a.C" does not match ".c" and so gives C++. The last row shows the fallback for a
  // server key without a rule.
  const struct {
    const char* key;
    const char* uri;
    const char* id;
  } cases[] = {
      {"clangd", "file:///a.h", "c"},
      {"clangd", "file:///a.c", "c"},
      {"clangd", "file:///a.hpp", "cpp"},
      {"clangd", "file:///a.C", "cpp"},
      {"typescript", "file:///a.mjs", "javascript"},
      {"typescript", "file:///a.cjs", "javascript"},
      {"typescript", "file:///a.js", "javascript"},
      {"typescript", "file:///a.tsx", "typescriptreact"},
      {"typescript", "file:///a.jsx", "javascriptreact"},
      {"typescript", "file:///a.ts", "typescript"},
      {"go", "file:///a.go", "go"},
      {"rust", "file:///a.rs", "rust"},
      {"python", "file:///a.py", "python"},
      {"java", "file:///A.java", "plaintext"},
  };
  // The key and URI are printed on failure, because the loop gives the rows no names of their own.
  for (const auto& c : cases) EXPECT_EQ(lsp_language_id(c.key, c.uri), c.id) << c.key << " " << c.uri;
}

// Has at least one case for each branch of plan_request that yields a plan, and more where the
// params depend on optional values.
TEST(LspProtocol, RequestOfEachKind) {
  using C = LspCommand;
  // Two different numbers, so that swapping line and character would show in the expected text.
  const LspPosition pos{3, 7};
  // Holds both a range and a trigger to test which one wins. The expected params have position 5:1
  // and "}" from the trigger, and nothing of the range 1:0 to 2:0.
  C::Format on_type{kRoot, "file:///p/a.c", 2, false, LspRange{1, 0, 2, 0}, C::FormatTrigger{"}", {5, 1}}, 1,
                    9};
  // Same range as above but no trigger, which selects range formatting.
  C::Format ranged{kRoot, "file:///p/a.c", 4, true, LspRange{1, 0, 2, 0}, std::nullopt, 1, 9};
  // With neither range nor trigger, only the document and the options are sent.
  C::Format whole{kRoot, "file:///p/a.c", 4, true, std::nullopt, std::nullopt, 1, 9};
  // Stands in for a diagnostic as a server sent it; plan_request passes the object on without
  // looking inside, so one member is enough.
  Json diagnostic = Json::object();
  diagnostic["message"] = "m";
  // "data" is the server's own value in a completion item. It must come back untouched in the
  // resolve request.
  Json item = Json::object();
  item["label"] = "foo";
  item["data"] = 5;
  // The last two columns are the expected cancels_older and needs_open_document. The numbers 1 and
  // 9 that end the commands are not part of the params. Completion and resolve are the cases that
  // do not cancel older requests; resolve and workspace symbols are the ones that do not need an
  // open document.
  const struct {
    const char* name;
    LspCommand::Value command;
    const char* method;
    const char* params;
    bool cancels;
    bool needs_document;
  } cases[] = {
      {"completion without trigger", C::Completion{kRoot, "file:///p/a.c", pos, 1, std::nullopt, 1, 9},
       "textDocument/completion",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":3,"character":7},"context":{"triggerKind":1}})",
       false, true},
      {"completion with trigger", C::Completion{kRoot, "file:///p/a.c", pos, 2, ".", 1, 9},
       "textDocument/completion",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":3,"character":7},)"
       R"("context":{"triggerKind":2,"triggerCharacter":"."}})",
       false, true},
      {"resolve", C::CompletionResolve{kRoot, "file:///p/a.c", item, 1, 9}, "completionItem/resolve",
       R"({"label":"foo","data":5})", false, false},
      {"hover", C::Hover{kRoot, "file:///p/a.c", pos, 1, 9}, "textDocument/hover",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":3,"character":7}})", true, true},
      {"signature help", C::SignatureHelp{kRoot, "file:///p/a.c", pos, 2, "(", 1, 9},
       "textDocument/signatureHelp",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":3,"character":7},)"
       R"("context":{"isRetrigger":false,"triggerKind":2,"triggerCharacter":"("}})",
       true, true},
      {"definition", C::Navigate{kRoot, "file:///p/a.c", NavigationKind::Definition, pos, "", 1, 9},
       "textDocument/definition",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":3,"character":7}})", true, true},
      {"type definition", C::Navigate{kRoot, "file:///p/a.c", NavigationKind::TypeDefinition, pos, "", 1, 9},
       "textDocument/typeDefinition",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":3,"character":7}})", true, true},
      {"implementation", C::Navigate{kRoot, "file:///p/a.c", NavigationKind::Implementation, pos, "", 1, 9},
       "textDocument/implementation",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":3,"character":7}})", true, true},
      {"references", C::Navigate{kRoot, "file:///p/a.c", NavigationKind::References, pos, "", 1, 9},
       "textDocument/references",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":3,"character":7},)"
       R"("context":{"includeDeclaration":true}})",
       true, true},
      {"document symbols", C::Navigate{kRoot, "file:///p/a.c", NavigationKind::DocumentSymbol, pos, "", 1, 9},
       "textDocument/documentSymbol", R"({"textDocument":{"uri":"file:///p/a.c"}})", true, true},
      {"folding", C::Navigate{kRoot, "file:///p/a.c", NavigationKind::FoldingRange, pos, "", 1, 9},
       "textDocument/foldingRange", R"({"textDocument":{"uri":"file:///p/a.c"}})", true, true},
      {"workspace symbols",
       C::Navigate{kRoot, "file:///p/a.c", NavigationKind::WorkspaceSymbol, pos, "Foo", 1, 9},
       "workspace/symbol", R"({"query":"Foo"})", true, false},
      {"rename", C::Rename{kRoot, "file:///p/a.c", pos, "bar", 1, 9}, "textDocument/rename",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":3,"character":7},"newName":"bar"})",
       true, true},
      {"code action bare", C::CodeAction{kRoot, "file:///p/a.c", pos, {}, {}, 1, 9},
       "textDocument/codeAction",
       R"({"textDocument":{"uri":"file:///p/a.c"},"range":{"start":{"line":3,"character":7},)"
       R"("end":{"line":3,"character":7}},"context":{"diagnostics":[],"only":[]}})",
       true, true},
      {"code action with kinds",
       C::CodeAction{kRoot, "file:///p/a.c", pos, {diagnostic}, {"source.organizeImports"}, 1, 9},
       "textDocument/codeAction",
       R"({"textDocument":{"uri":"file:///p/a.c"},"range":{"start":{"line":3,"character":7},)"
       R"("end":{"line":3,"character":7}},"context":{"diagnostics":[{"message":"m"}],)"
       R"("only":["source.organizeImports"]}})",
       true, true},
      {"on-type formatting wins over a range", on_type, "textDocument/onTypeFormatting",
       R"({"textDocument":{"uri":"file:///p/a.c"},"position":{"line":5,"character":1},"ch":"}",)"
       R"("options":{"tabSize":2,"insertSpaces":false}})",
       true, true},
      {"range formatting", ranged, "textDocument/rangeFormatting",
       R"({"textDocument":{"uri":"file:///p/a.c"},"range":{"start":{"line":1,"character":0},)"
       R"("end":{"line":2,"character":0}},"options":{"tabSize":4,"insertSpaces":true}})",
       true, true},
      {"formatting", whole, "textDocument/formatting",
       R"({"textDocument":{"uri":"file:///p/a.c"},"options":{"tabSize":4,"insertSpaces":true}})", true, true},
      {"inlay hints", C::RangeQuery{kRoot, "file:///p/a.c", RangeQueryKind::InlayHints, {0, 0, 9, 0}, 1, 9},
       "textDocument/inlayHint",
       R"({"textDocument":{"uri":"file:///p/a.c"},"range":{"start":{"line":0,"character":0},)"
       R"("end":{"line":9,"character":0}}})",
       true, true},
      {"semantic tokens",
       C::RangeQuery{kRoot, "file:///p/a.c", RangeQueryKind::SemanticTokens, {0, 0, 9, 0}, 1, 9},
       "textDocument/semanticTokens/range",
       R"({"textDocument":{"uri":"file:///p/a.c"},"range":{"start":{"line":0,"character":0},)"
       R"("end":{"line":9,"character":0}}})",
       true, true},
  };
  for (const auto& c : cases) {
    const auto plan = plan_request(c.command);
    // Stops the test if there is no plan, since the lines below dereference it. The other checks
    // carry on, so a single run can report several differences in one case.
    ASSERT_TRUE(plan) << c.name;
    EXPECT_EQ(plan->method, c.method) << c.name;
    // Compares text rather than Json values, so that member order is checked as well.
    EXPECT_EQ(plan->params.dump(), c.params) << c.name;
    EXPECT_EQ(plan->cancels_older, c.cancels) << c.name;
    EXPECT_EQ(plan->needs_open_document, c.needs_document) << c.name;
  }
  // Shutdown stands for the commands that are not requests: they give an empty optional.
  EXPECT_FALSE(plan_request(C::Shutdown{}));
  // Empty params are still written, as {}.
  EXPECT_EQ(lsp_request(2, "textDocument/hover", Json::object()).dump(),
            R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{}})");
}

// Checks the equality that decides which pending requests count as the same kind.
TEST(LspProtocol, RequestKindsCompareNavigationKinds) {
  using Tag = RequestKind::Tag;
  EXPECT_EQ((RequestKind{Tag::Navigation, NavigationKind::References}),
            (RequestKind{Tag::Navigation, NavigationKind::References}));
  // Same tag but different navigation kinds: a references request must not be taken for a
  // definition request.
  EXPECT_NE((RequestKind{Tag::Navigation, NavigationKind::Definition}),
            (RequestKind{Tag::Navigation, NavigationKind::References}));
  // Outside the Navigation tag the navigation kind is ignored. The builders rely on this when they
  // fill in Definition for a hover or a rename.
  EXPECT_EQ((RequestKind{Tag::Hover, NavigationKind::Definition}),
            (RequestKind{Tag::Hover, NavigationKind::References}));
  // The navigation kinds are equal here, so the difference can come only from the tags.
  EXPECT_NE((RequestKind{Tag::InlayHints, {}}), (RequestKind{Tag::SemanticTokens, {}}));
  // The expected key is joined from two literals on purpose. A hex escape takes as many hex digits
  // as follow, so in a single literal the "f" of "file" would be read as part of the escape.
  EXPECT_EQ(lsp_pool_key("clangd", "file:///p"), std::string("clangd\x1e") + "file:///p");
}

}  // namespace
}  // namespace mossvane::lsp

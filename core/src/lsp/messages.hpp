// The messages of the "editor-lsp" worker: `LspCommand` in (from the editor
// and from the servers' reader threads), `LspEvent` out (to the editor),
// and the `LspWorkerOptions` a `Configure` carries. Also the request kinds
// shared by the worker, the pending tables and the editor's reply queues.
//
// Threads: plain values moved through channels; any thread. Nothing fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/rope.hpp"
#include "lsp/catalog.hpp"
#include "lsp/edits.hpp"
#include "lsp/records.hpp"

namespace mossvane::lsp {

enum class NavigationKind : std::uint8_t {
  Definition,
  TypeDefinition,
  Implementation,
  References,
  DocumentSymbol,
  WorkspaceSymbol,
  FoldingRange,
};

// The JSON-RPC method of a navigation request ("textDocument/definition", ...).
std::string_view navigation_method(NavigationKind kind);

struct RequestKind {
  enum class Tag : std::uint8_t {
    Navigation,
    Completion,
    CompletionResolve,
    Hover,
    SignatureHelp,
    Rename,
    CodeAction,
    Formatting,
    InlayHints,
    SemanticTokens,
  };
  Tag tag = Tag::Hover;
  // Meaningful for `Navigation` only.
  NavigationKind navigation = NavigationKind::Definition;

  friend bool operator==(const RequestKind& a, const RequestKind& b) {
    return a.tag == b.tag && (a.tag != Tag::Navigation || a.navigation == b.navigation);
  }
};

struct LspPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const LspPosition&, const LspPosition&) = default;
};

// A program and its arguments run instead of the catalogue's server.
struct LspCommandOverride {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

struct LspWorkerOptions {
  // A seam only code and tests set: no configuration key reads it, neither
  // the settings file nor anything in a repository.
  std::optional<LspCommandOverride> command_override;
  std::chrono::milliseconds initialize_timeout{15000};
  std::chrono::milliseconds request_timeout{8000};
  // From the operator's per-user trust record for the workspace; off unless
  // recorded.
  bool allow_workspace_binaries = false;
};

struct OpenDocument {
  std::string text;
  std::string language_id;
  std::int32_t version = 0;
};

enum class RangeQueryKind : std::uint8_t { InlayHints = 0, SemanticTokens = 1 };

// ---- commands

struct LspCommand {
  struct Configure {
    LspWorkerOptions options;
  };
  struct DidOpen {
    LspRoot root;
    std::string uri;
    std::string text;
    std::int32_t version = 0;
  };
  struct DidChange {
    LspRoot root;
    std::string uri;
    // A snapshot of the buffer; it becomes a string on the worker thread.
    Rope text;
    std::int32_t version = 0;
  };
  struct DidClose {
    LspRoot root;
    std::string uri;
  };
  struct Completion {
    LspRoot root;
    std::string uri;
    LspPosition position;
    std::uint32_t trigger_kind = 1;
    std::optional<std::string> trigger_character;
    std::int32_t version = 0;
    std::uint64_t request_id = 0;
  };
  struct CompletionResolve {
    LspRoot root;
    std::string uri;
    Json item;
    std::int32_t version = 0;
    std::uint64_t request_id = 0;
  };
  struct Hover {
    LspRoot root;
    std::string uri;
    LspPosition position;
    std::int32_t version = 0;
    std::uint64_t request_id = 0;
  };
  struct SignatureHelp {
    LspRoot root;
    std::string uri;
    LspPosition position;
    std::uint32_t trigger_kind = 1;
    std::optional<std::string> trigger_character;
    std::int32_t version = 0;
    std::uint64_t request_id = 0;
  };
  struct Navigate {
    LspRoot root;
    std::string uri;
    NavigationKind kind = NavigationKind::Definition;
    LspPosition position;
    std::string query;
    std::int32_t version = 0;
    std::uint64_t request_id = 0;
  };
  struct Rename {
    LspRoot root;
    std::string uri;
    LspPosition position;
    std::string new_name;
    std::int32_t version = 0;
    std::uint64_t request_id = 0;
  };
  struct CodeAction {
    LspRoot root;
    std::string uri;
    LspPosition position;
    std::vector<Json> diagnostics;
    std::vector<std::string> only;
    std::int32_t version = 0;
    std::uint64_t request_id = 0;
  };
  struct FormatTrigger {
    std::string character;
    LspPosition position;
  };
  struct Format {
    LspRoot root;
    std::string uri;
    std::uint32_t tab_size = 4;
    bool insert_spaces = true;
    std::optional<LspRange> range;
    std::optional<FormatTrigger> trigger;
    std::int32_t version = 0;
    std::uint64_t request_id = 0;
  };
  struct RangeQuery {
    LspRoot root;
    std::string uri;
    RangeQueryKind kind = RangeQueryKind::InlayHints;
    LspRange range;
    std::int32_t version = 0;
    std::uint64_t request_id = 0;
  };
  struct Shutdown {};
  // From a reader thread. `restart_count` names the server process it reads
  // for, so that a late message of a parked or replaced process never
  // reaches its successor under the same pool key.
  struct ServerMessage {
    std::string pool_key;
    Json message;
    std::uint64_t restart_count = 0;
  };
  struct ServerExited {
    std::string pool_key;
    std::uint64_t restart_count = 0;
  };

  using Value = std::variant<Configure, DidOpen, DidChange, DidClose, Completion, CompletionResolve, Hover,
                             SignatureHelp, Navigate, Rename, CodeAction, Format, RangeQuery, Shutdown,
                             ServerMessage, ServerExited>;
  Value value;
};

// ---- events

// What every reply event carries, copied from the pending request.
struct ReplyHeader {
  std::string uri;
  std::uint64_t request_id = 0;
  std::uint64_t restart_count = 0;
  std::int32_t version = 0;
};

struct LspEvent {
  struct Completion {
    ReplyHeader reply;
    std::vector<LspCompletionItem> items;
    bool is_incomplete = false;
    bool is_resolve = false;
    // A resolve's item; absent when it did not parse.
    std::optional<LspCompletionItem> resolved;
  };
  struct Hover {
    ReplyHeader reply;
    std::optional<LspHover> hover;
  };
  struct SignatureHelp {
    ReplyHeader reply;
    std::optional<LspSignatureHelp> help;
  };
  struct Navigation {
    ReplyHeader reply;
    NavigationKind kind = NavigationKind::Definition;
    std::vector<LspLocation> targets;
    std::vector<LspFoldingRange> folding_ranges;
  };
  struct Rename {
    ReplyHeader reply;
    std::optional<Json> edit;
  };
  struct CodeActions {
    ReplyHeader reply;
    std::vector<CodeAction> actions;
  };
  struct Formatting {
    ReplyHeader reply;
    std::optional<std::vector<LspTextEdit>> edits;
  };
  struct InlayHints {
    ReplyHeader reply;
    std::optional<Json> result;
  };
  struct SemanticTokens {
    ReplyHeader reply;
    std::optional<Json> result;
  };
  struct Diagnostics {
    std::string uri;
    std::optional<std::int32_t> version;
    std::vector<LspDiagnostic> diagnostics;
  };
  struct DocumentClosed {
    std::string uri;
  };
  struct ServerRestarted {
    std::vector<std::string> uris;
  };

  using Value = std::variant<Completion, Hover, SignatureHelp, Navigation, Rename, CodeActions, Formatting,
                             InlayHints, SemanticTokens, Diagnostics, DocumentClosed, ServerRestarted>;
  Value value;
};

// server key, U+001E, root URI.
std::string lsp_pool_key(std::string_view server_key, std::string_view root_uri);

}  // namespace mossvane::lsp

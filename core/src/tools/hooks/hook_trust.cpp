/*
 * Ties the hooks found in a workspace to the approval this user recorded for them. One read of the
 * hooks file yields a parsed config and a digest; the approval check, the pending question and the
 * loading of runnable hooks compare that digest with the trust record, while approving stores the
 * digest it is handed. Nothing is kept between calls, so each check reads the file again.
 */
#include "tools/hooks/hook_trust.hpp"

#include <utility>

#include "base/hash.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "store/command_files.hpp"
#include "store/trust_store.hpp"

namespace mossvane {

namespace fs = std::filesystem;

Result<std::optional<WorkspaceHooksDocument>> read_workspace_hooks(const fs::path& root) {
  auto text = read_hooks_file(root);
  if (!text.has_value()) return text.error();
  if (!text.value()) return std::optional<WorkspaceHooksDocument>{};
  auto config = parse_hooks_config(*text.value(), hooks_config_path(root));
  if (!config.has_value()) return config.error();
  std::vector<std::string> words;
  // Only enabled hooks are left in the config, so a switched-off hook's command adds no words. Its
  // text still counts, through the hash of the file's bytes.
  for (const HookDef& hook : config.value().hooks) {
    std::vector<std::string> more = command_line_words(hook.command);
    words.insert(words.end(), more.begin(), more.end());
  }
  std::string sha = command_trust_sha256(sha256_hex(*text.value()), words, root, root);
  return std::optional<WorkspaceHooksDocument>(
      WorkspaceHooksDocument{std::move(config).value(), std::move(sha)});
}

bool workspace_hooks_still_approved(const fs::path& root) {
  auto document = read_workspace_hooks(root);
  return document.has_value() && document.value() &&
         is_trusted(kHooksTrustKind, root, document.value()->sha256);
}

std::optional<WorkspaceHooksDocument> pending_hooks_approval(const fs::path& root) {
  auto document = read_workspace_hooks(root);
  if (!document.has_value() || !document.value() || document.value()->config.hooks.empty())
    return std::nullopt;
  if (is_trusted(kHooksTrustKind, root, document.value()->sha256)) return std::nullopt;
  return std::move(*document.value());
}

Status allow_workspace_hooks(const fs::path& root, const WorkspaceHooksDocument& approved) {
  return allow_workspace_hooks(root, approved.sha256);
}

Status allow_workspace_hooks(const fs::path& root, std::string_view sha256) {
  return record_trust(kHooksTrustKind, root, sha256);
}

std::vector<HookDef> load_trusted_workspace_hooks(const fs::path& root) {
  auto document = read_workspace_hooks(root);
  if (!document.has_value()) {
    logf(LogPrefix::Mossvane, "hooks not loaded: {}", document.error().text());
    return {};
  }
  if (!document.value() || !is_trusted(kHooksTrustKind, root, document.value()->sha256)) return {};
  return std::move(document.value()->config.hooks);
}

std::vector<std::string> hook_approval_labels(const std::vector<HookDef>& hooks) {
  std::vector<std::string> labels = hook_labels(hooks, hooks.size());
  // Passing hooks.size() as the limit gives one label per hook in the same order, so i fits both
  // lists. A PostToolUse hook "lint" running "make lint" reads "lint (PostToolUse: make lint)"; an
  // unnamed hook's label already shows both.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!trim_unicode(hooks[i].name).empty()) {
      labels[i] += " (" + std::string(hook_event_name(hooks[i].event)) + ": " + hooks[i].command + ")";
    }
  }
  return labels;
}

}  // namespace mossvane

/*
 * Builds the questions put to the operator before a tool brings code or instructions onto the
 * machine, and the refusal text for calls without a grant. Each builder reads the call's
 * arguments, returns nothing if there is no question to ask, and otherwise fills one question
 * through a shared helper. The extension builders use the same scope and source checks as the tool
 * bodies, so both sides agree on which calls need approval. Nothing is written here.
 */
#include "tools/product/install_approval.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "extensions/share_pack.hpp"
#include "tools/product/ext_tools.hpp"
#include "tools/product/product_args.hpp"
#include "tools/product/skill_install.hpp"

namespace mossvane {

namespace {

// The question's id is a fixed prefix plus the call id, which ties the answer to one call. The
// denial text travels with the question, so a refusal can name what was declined.
ToolApprovalQuestion allow_or_deny(std::string_view call_id, std::string question, std::string denied) {
  ToolApprovalQuestion q;
  q.id = std::string(kAppApprovalIdPrefix) + std::string(call_id);
  q.question = std::move(question);
  q.options = {"Deny", "Allow"};
  q.denied_text = std::move(denied);
  return q;
}

// Only for display. Without a per-user folder the question can still be worded, and
// extension_target_dir then fails an approved call.
std::string global_folder_text() {
  const std::optional<std::filesystem::path> global = global_extensions_dir();
  return global ? global->string() : std::string("the per-user extensions folder");
}

}  // namespace

// Must normalise the scope exactly as extension_target_dir does. If this test were stricter, a
// spelling such as " Global " would write to the per-user folder without a question.
bool is_global_extension_scope(std::string_view scope) {
  return ascii_lowered(trim_unicode(scope)) == "global";
}

// `nothing_done` is the caller's closing sentence, such as "Nothing was installed."
std::string install_approval_refusal(std::string_view tool, std::string_view nothing_done) {
  return fmt::format(
      "[denied] {} brings code onto this machine and needs the operator's approval, and none was given for "
      "this call (a run with no operator cannot approve it). {}",
      tool, nothing_done);
}

std::optional<ToolApprovalQuestion> clone_approval_question(const Json& arguments, std::string_view call_id) {
  const std::string url = product_text(arguments, "url");
  const std::string dest = product_text(arguments, "dest");
  // A destination that is not absolute, such as `repos/x`, raises no question.
  if (url.empty() || dest.empty() || !dest.starts_with('/')) return std::nullopt;
  return allow_or_deny(
      call_id,
      fmt::format("The agent wants to clone a repository onto this machine:\n\n{}\n\ninto {}\n\n"
                  "It then opens there as the active project. Allow it?",
                  url, dest),
      fmt::format("[denied] The operator declined cloning {} into {}.", url, dest));
}

std::optional<ToolApprovalQuestion> skill_install_approval_question(const Json& arguments,
                                                                    const ToolContext& context,
                                                                    std::string_view call_id) {
  const std::string source = product_text(arguments, "source");
  if (source.empty() || (!parse_skill_source(source) && !source.starts_with("https://"))) return std::nullopt;
  const std::filesystem::path folder = state_root(context) / ".mossvane" / "skills";
  return allow_or_deny(call_id,
                       fmt::format("The agent wants to install skills from\n\n{}\n\ninto {}\n\nTheir "
                                   "instructions then reach this project's agent runs. Allow it?",
                                   source, folder.string()),
                       fmt::format("[denied] The operator declined installing skills from {}.", source));
}

std::optional<ToolApprovalQuestion> ext_create_approval_question(const Json& arguments, const ToolContext&,
                                                                 std::string_view call_id) {
  const std::string slug = product_text(arguments, "slug");
  // A project-scope creation stays inside the workspace and raises no question.
  if (slug.empty() || !is_global_extension_scope(product_text(arguments, "scope"))) return std::nullopt;
  return allow_or_deny(
      call_id,
      fmt::format("The agent wants to create the extension `{}` in the per-user extensions "
                  "folder\n\n{}\n\nwhere it applies to every project. Allow it?",
                  slug, global_folder_text()),
      fmt::format("[denied] The operator declined creating the global extension `{}`.", slug));
}

std::optional<ToolApprovalQuestion> ext_install_approval_question(const Json& arguments,
                                                                  const ToolContext& context,
                                                                  std::string_view call_id) {
  const std::string source = product_text(arguments, "source");
  if (source.empty()) return std::nullopt;
  // Looks at the disk just as the tool body does. A source that cannot be located raises no
  // question, and the body reports the error.
  auto found = locate_extension_source(context.workspace_root, source);
  if (!found) return std::nullopt;
  const bool global = is_global_extension_scope(product_text(arguments, "scope"));
  // The counterpart of the approval test in ext_install_tool. The two must change together, or the
  // body would refuse calls for which no question was ever asked.
  if (!global && !found->outside_workspace) return std::nullopt;
  // Shows the located path, so the operator sees where a `../` or a link really leads; the denial
  // text quotes the source as the agent gave it.
  std::string from = found->path.string();
  if (found->outside_workspace) from += "\n(a folder outside this workspace)";
  const std::string into = global
                               ? global_folder_text() + "\n(the per-user folder: it applies to every project)"
                               : project_extensions_dir(state_root(context)).string();
  return allow_or_deny(
      call_id,
      fmt::format("The agent wants to install an extension from\n\n{}\n\ninto {}\n\nAn "
                  "extension can add commands that run on this machine. Allow it?",
                  from, into),
      fmt::format("[denied] The operator declined installing the extension from {}.", source));
}

}  // namespace mossvane

/*
 * Works out the origin for an action that opens a project with a prompt, and gives none as soon as
 * a needed piece is absent.
 */
#include "remote/app_action.hpp"

#include "base/utf8.hpp"

namespace mossvane {

std::optional<AppActionOrigin> app_action_origin(const AppAction& action,
                                                 const std::optional<std::filesystem::path>& session_root,
                                                 const std::optional<std::filesystem::path>& work_root,
                                                 std::string_view mission_session_id) {
  const auto* open = action.get_if<app_action::OpenProject>();
  // A prompt of nothing but white space counts as no prompt.
  if (open == nullptr || !open->prompt || trim_unicode(*open->prompt).empty()) return std::nullopt;
  if (mission_session_id.empty()) return std::nullopt;
  // The session's root wins; the work root is used only when that is unset.
  const std::optional<std::filesystem::path>& root = session_root ? session_root : work_root;
  if (!root) return std::nullopt;
  return AppActionOrigin{*root, std::string(mission_session_id), std::filesystem::path(open->path)};
}

}  // namespace mossvane

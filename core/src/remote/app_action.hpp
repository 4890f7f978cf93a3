// A window action that an agent tool asks of the desktop (switch panel, open
// a project, change a setting, show a guide, quit for a relaunch). Tools post
// it; the run reports it as an `AppControl` event and the window applies it
// on a later frame. Plain values: any thread may use them.
//
// The pieces' other names for it (desktop request, app control request) are
// this record; their `RequestOrigin` and `CrossProjectOrigin` are
// `AppActionOrigin`, and a queued action with its origin is
// `AppActionRequest`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace mossvane {

// One step of an agent-written guide; the same members as a coach mark.
struct GuideStep {
  std::string title;
  std::string body;
  std::optional<std::string> target;
  std::optional<std::string> advance;
  std::optional<std::string> open_panel;
  bool operator==(const GuideStep&) const = default;
};

namespace app_action {

struct OpenPanel {
  static constexpr std::string_view kName = "OpenPanel";
  std::string panel;
  bool operator==(const OpenPanel&) const = default;
};

struct OpenProject {
  static constexpr std::string_view kName = "OpenProject";
  std::string path;
  std::optional<std::string> prompt;
  std::optional<std::string> agent;
  bool focus = false;
  bool operator==(const OpenProject&) const = default;
};

struct SetSetting {
  static constexpr std::string_view kName = "SetSetting";
  std::string key;
  std::string value;
  bool operator==(const SetSetting&) const = default;
};

struct ShowCoachMark {
  static constexpr std::string_view kName = "ShowCoachMark";
  std::string title;
  std::string body;
  std::optional<std::string> target;
  std::optional<std::string> advance;
  std::optional<std::string> open_panel;
  bool operator==(const ShowCoachMark&) const = default;
};

struct StartGuide {
  static constexpr std::string_view kName = "StartGuide";
  std::string title;
  std::vector<GuideStep> steps;
  bool operator==(const StartGuide&) const = default;
};

struct StartTour {
  static constexpr std::string_view kName = "StartTour";
  std::string id;
  bool operator==(const StartTour&) const = default;
};

struct DismissGuide {
  static constexpr std::string_view kName = "DismissGuide";
  bool operator==(const DismissGuide&) const = default;
};

struct Quit {
  static constexpr std::string_view kName = "Quit";
  bool operator==(const Quit&) const = default;
};

}  // namespace app_action

struct AppAction {
  using Value = std::variant<app_action::OpenPanel, app_action::OpenProject, app_action::SetSetting,
                             app_action::ShowCoachMark, app_action::StartGuide, app_action::StartTour,
                             app_action::DismissGuide, app_action::Quit>;
  Value value;

  AppAction() = default;
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, AppAction> && std::is_constructible_v<Value, T&&>)
      AppAction(T&& v)
      : value(std::forward<T>(v)) {}

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  std::string_view variant_name() const {
    return std::visit([](const auto& v) { return std::remove_cvref_t<decltype(v)>::kName; }, value);
  }
  bool operator==(const AppAction&) const = default;
};

// Who asked for an action that hands work to another project, so its
// outcome can be reported back: the asking conversation's folder and key,
// and the project the work is for.
struct AppActionOrigin {
  std::filesystem::path root;
  std::string mission_session_id;
  std::filesystem::path target;
  bool operator==(const AppActionOrigin&) const = default;
};

// One action queued for the window, with its origin when it has one.
struct AppActionRequest {
  std::optional<AppActionOrigin> origin;
  AppAction action;
  bool operator==(const AppActionRequest&) const = default;
};

// The origin of an action a conversation asked for: present only for an
// `OpenProject` whose prompt is not blank after trimming, from a
// conversation with a folder (its session root, else its work root) and a
// key. Without a key no outcome could find its way back (an empty key
// matches nothing), so the conversation must not wait for one.
std::optional<AppActionOrigin> app_action_origin(const AppAction& action,
                                                 const std::optional<std::filesystem::path>& session_root,
                                                 const std::optional<std::filesystem::path>& work_root,
                                                 std::string_view mission_session_id);

}  // namespace mossvane

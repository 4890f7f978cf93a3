// `ClientFrame`: the commands a paired phone sends, one per websocket text,
// in the envelope {"type": variant name, "data": fields}. The reader is
// strict: a text that is not exactly a command (wrong JSON type of any
// field, a field twice, a required field missing, an unknown variant, a
// payload of the wrong shape, anything after the frame) is rejected with a
// serde-style description and nothing else happens; it never throws and
// bounds size and nesting. The writer is the phone's side, used by tests and
// tools. Pure functions over values: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/result.hpp"

namespace mossvane {

namespace client_frame {

// Fields with a default ("images", "command", "args", "url", "env") may be
// left out by the phone; every other field is required. "command" and "url"
// read null as absent.

// The operator's prompt, with images as data URLs.
struct Prompt {
  static constexpr std::string_view kName = "Prompt";
  static constexpr bool kUnit = false;
  std::string text;
  std::vector<std::string> images;
  bool operator==(const Prompt&) const = default;
};

// An answer to the question with this id.
struct Answer {
  static constexpr std::string_view kName = "Answer";
  static constexpr bool kUnit = false;
  std::string id;
  std::string text;
  bool operator==(const Answer&) const = default;
};

// A steering text for the running run.
struct Steer {
  static constexpr std::string_view kName = "Steer";
  static constexpr bool kUnit = false;
  std::string text;
  bool operator==(const Steer&) const = default;
};

// Stop the running run.
struct Cancel {
  static constexpr std::string_view kName = "Cancel";
  static constexpr bool kUnit = true;
  bool operator==(const Cancel&) const = default;
};

struct SetMode {
  static constexpr std::string_view kName = "SetMode";
  static constexpr bool kUnit = false;
  std::string mode;
  bool operator==(const SetMode&) const = default;
};

struct SetModel {
  static constexpr std::string_view kName = "SetModel";
  static constexpr bool kUnit = false;
  std::string key;
  std::string model;
  bool operator==(const SetModel&) const = default;
};

struct SetProject {
  static constexpr std::string_view kName = "SetProject";
  static constexpr bool kUnit = false;
  std::string root;
  bool operator==(const SetProject&) const = default;
};

struct SetReasoningEffort {
  static constexpr std::string_view kName = "SetReasoningEffort";
  static constexpr bool kUnit = false;
  std::string effort;
  bool operator==(const SetReasoningEffort&) const = default;
};

struct Reauthenticate {
  static constexpr std::string_view kName = "Reauthenticate";
  static constexpr bool kUnit = false;
  std::string provider;
  bool operator==(const Reauthenticate&) const = default;
};

struct FocusMission {
  static constexpr std::string_view kName = "FocusMission";
  static constexpr bool kUnit = false;
  std::string id;
  bool operator==(const FocusMission&) const = default;
};

struct ResumeMission {
  static constexpr std::string_view kName = "ResumeMission";
  static constexpr bool kUnit = false;
  std::string id;
  bool operator==(const ResumeMission&) const = default;
};

struct CampaignMerge {
  static constexpr std::string_view kName = "CampaignMerge";
  static constexpr bool kUnit = false;
  std::string id;
  bool operator==(const CampaignMerge&) const = default;
};

struct StartCampaign {
  static constexpr std::string_view kName = "StartCampaign";
  static constexpr bool kUnit = false;
  std::string id;
  bool operator==(const StartCampaign&) const = default;
};

struct FocusCampaign {
  static constexpr std::string_view kName = "FocusCampaign";
  static constexpr bool kUnit = false;
  std::string id;
  bool operator==(const FocusCampaign&) const = default;
};

struct CampaignLaunchTest {
  static constexpr std::string_view kName = "CampaignLaunchTest";
  static constexpr bool kUnit = false;
  std::string id;
  bool operator==(const CampaignLaunchTest&) const = default;
};

struct CampaignDraftPr {
  static constexpr std::string_view kName = "CampaignDraftPr";
  static constexpr bool kUnit = false;
  std::string id;
  bool operator==(const CampaignDraftPr&) const = default;
};

struct AbortCampaign {
  static constexpr std::string_view kName = "AbortCampaign";
  static constexpr bool kUnit = false;
  std::string id;
  bool operator==(const AbortCampaign&) const = default;
};

struct Resync {
  static constexpr std::string_view kName = "Resync";
  static constexpr bool kUnit = true;
  bool operator==(const Resync&) const = default;
};

struct SwitchSession {
  static constexpr std::string_view kName = "SwitchSession";
  static constexpr bool kUnit = false;
  std::uint64_t seq = 0;
  bool operator==(const SwitchSession&) const = default;
};

struct QueuePrompt {
  static constexpr std::string_view kName = "QueuePrompt";
  static constexpr bool kUnit = false;
  std::string text;
  std::vector<std::string> images;
  bool operator==(const QueuePrompt&) const = default;
};

struct Dequeue {
  static constexpr std::string_view kName = "Dequeue";
  static constexpr bool kUnit = false;
  std::uint64_t id = 0;
  bool operator==(const Dequeue&) const = default;
};

struct SetQueuePaused {
  static constexpr std::string_view kName = "SetQueuePaused";
  static constexpr bool kUnit = false;
  bool paused = false;
  bool operator==(const SetQueuePaused&) const = default;
};

struct DraftAdd {
  static constexpr std::string_view kName = "DraftAdd";
  static constexpr bool kUnit = false;
  std::string text;
  std::vector<std::string> images;
  bool operator==(const DraftAdd&) const = default;
};

struct DraftEdit {
  static constexpr std::string_view kName = "DraftEdit";
  static constexpr bool kUnit = false;
  std::uint64_t id = 0;
  std::string text;
  std::vector<std::string> images;
  bool operator==(const DraftEdit&) const = default;
};

struct DraftRemove {
  static constexpr std::string_view kName = "DraftRemove";
  static constexpr bool kUnit = false;
  std::uint64_t id = 0;
  bool operator==(const DraftRemove&) const = default;
};

struct DraftMove {
  static constexpr std::string_view kName = "DraftMove";
  static constexpr bool kUnit = false;
  std::uint64_t id = 0;
  bool up = false;
  bool operator==(const DraftMove&) const = default;
};

struct DraftRun {
  static constexpr std::string_view kName = "DraftRun";
  static constexpr bool kUnit = false;
  std::uint64_t id = 0;
  bool operator==(const DraftRun&) const = default;
};

struct SyncSourceControl {
  static constexpr std::string_view kName = "SyncSourceControl";
  static constexpr bool kUnit = true;
  bool operator==(const SyncSourceControl&) const = default;
};

struct StageAllSourceControl {
  static constexpr std::string_view kName = "StageAllSourceControl";
  static constexpr bool kUnit = true;
  bool operator==(const StageAllSourceControl&) const = default;
};

struct CommitSourceControl {
  static constexpr std::string_view kName = "CommitSourceControl";
  static constexpr bool kUnit = false;
  std::string message;
  bool operator==(const CommitSourceControl&) const = default;
};

struct GetFileDiff {
  static constexpr std::string_view kName = "GetFileDiff";
  static constexpr bool kUnit = false;
  std::string path;
  bool operator==(const GetFileDiff&) const = default;
};

struct KillBgJob {
  static constexpr std::string_view kName = "KillBgJob";
  static constexpr bool kUnit = false;
  std::uint64_t id = 0;
  bool operator==(const KillBgJob&) const = default;
};

struct GetProgress {
  static constexpr std::string_view kName = "GetProgress";
  static constexpr bool kUnit = true;
  bool operator==(const GetProgress&) const = default;
};

struct GetDraft {
  static constexpr std::string_view kName = "GetDraft";
  static constexpr bool kUnit = false;
  std::uint64_t id = 0;
  bool operator==(const GetDraft&) const = default;
};

struct GetMcpHub {
  static constexpr std::string_view kName = "GetMcpHub";
  static constexpr bool kUnit = true;
  bool operator==(const GetMcpHub&) const = default;
};

struct SetMcpSecret {
  static constexpr std::string_view kName = "SetMcpSecret";
  static constexpr bool kUnit = false;
  std::string name;
  std::string value;
  bool operator==(const SetMcpSecret&) const = default;
};

struct AddMcpServer {
  static constexpr std::string_view kName = "AddMcpServer";
  static constexpr bool kUnit = false;
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::optional<std::string> url;
  std::map<std::string, std::string> env;
  bool operator==(const AddMcpServer&) const = default;
};
}  // namespace client_frame

struct ClientFrame {
  using Value = std::variant<
      client_frame::Prompt, client_frame::Answer, client_frame::Steer, client_frame::Cancel,
      client_frame::SetMode, client_frame::SetModel, client_frame::SetProject,
      client_frame::SetReasoningEffort, client_frame::Reauthenticate, client_frame::FocusMission,
      client_frame::ResumeMission, client_frame::CampaignMerge, client_frame::StartCampaign,
      client_frame::FocusCampaign, client_frame::CampaignLaunchTest, client_frame::CampaignDraftPr,
      client_frame::AbortCampaign, client_frame::Resync, client_frame::SwitchSession,
      client_frame::QueuePrompt, client_frame::Dequeue, client_frame::SetQueuePaused, client_frame::DraftAdd,
      client_frame::DraftEdit, client_frame::DraftRemove, client_frame::DraftMove, client_frame::DraftRun,
      client_frame::SyncSourceControl, client_frame::StageAllSourceControl, client_frame::CommitSourceControl,
      client_frame::GetFileDiff, client_frame::KillBgJob, client_frame::GetProgress, client_frame::GetDraft,
      client_frame::GetMcpHub, client_frame::SetMcpSecret, client_frame::AddMcpServer>;
  Value value;

  ClientFrame() = default;
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, ClientFrame> && std::is_constructible_v<Value, T&&>)
      ClientFrame(T&& v)
      : value(std::forward<T>(v)) {}

  std::string_view variant_name() const {
    return std::visit([](const auto& v) { return std::remove_cvref_t<decltype(v)>::kName; }, value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const ClientFrame&) const = default;
};

// The 37 variant names in declaration order (the list quoted when a name is
// unknown).
std::span<const std::string_view> client_frame_variant_names();

// Upper bounds for one phone text. Images travel inside prompts as data URLs,
// so a frame may be a few megabytes; its structure is shallow.
inline constexpr record::ReadLimits kClientFrameLimits{
    .max_bytes = std::size_t{32} << 20,
    .max_depth = 32,
    .max_string_bytes = std::size_t{32} << 20,
    .max_values = 100'000,
};

// Reads one command from a received text (already known to be neither the
// keep-alive nor a push subscription frame).
Result<ClientFrame> parse_client_frame(std::string_view text);
Result<ClientFrame> read_client_frame(const record::Node& node);

// The compact JSON text of a command as a phone sends it: unit variants
// without "data".
std::string write_client_frame(const ClientFrame& frame);
Json client_frame_json(const ClientFrame& frame);

}  // namespace mossvane

/*
 * Turns a phone's text into a ClientFrame and back. On the way in, the text is parsed within
 * kClientFrameLimits, the envelope reader matches the type name to an index, and the reader at
 * that index fills the command through its wire_fields list. On the way out, std::visit picks the
 * command and the same list produces its data. Names, unit flags and readers are all built from
 * ClientFrame::Value, so one index means the same command in each of them.
 */
#include "remote/client_frame.hpp"

#include <array>

#include "remote/wire.hpp"

namespace mossvane {

namespace client_frame {

using remote_wire::Is;

// A command with data names its fields once, and the visitor V decides whether they are read or
// written. E stays a template parameter because reading needs a mutable command while record_json
// gets a const one. Call order is also key order in the written JSON: text comes before images.
template <Is<Prompt> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("text", e.text);
  // Left out, images becomes an empty list, but null is refused. An empty list is still written,
  // as [].
  v.with_default("images", e.images);
}

template <Is<Answer> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("text", e.text);
}

template <Is<Steer> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("text", e.text);
}

template <Is<SetMode> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("mode", e.mode);
}

template <Is<SetModel> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("key", e.key);
  v.field("model", e.model);
}

template <Is<SetProject> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("root", e.root);
}

template <Is<SetReasoningEffort> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("effort", e.effort);
}

template <Is<Reauthenticate> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("provider", e.provider);
}

template <Is<FocusMission> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<ResumeMission> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<CampaignMerge> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<StartCampaign> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<FocusCampaign> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<CampaignLaunchTest> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<CampaignDraftPr> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<AbortCampaign> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<SwitchSession> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("seq", e.seq);
}

template <Is<QueuePrompt> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("text", e.text);
  v.with_default("images", e.images);
}

template <Is<Dequeue> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<SetQueuePaused> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("paused", e.paused);
}

template <Is<DraftAdd> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("text", e.text);
  v.with_default("images", e.images);
}

template <Is<DraftEdit> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("text", e.text);
  v.with_default("images", e.images);
}

template <Is<DraftRemove> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<DraftMove> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
  v.field("up", e.up);
}

template <Is<DraftRun> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<CommitSourceControl> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("message", e.message);
}

template <Is<GetFileDiff> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("path", e.path);
}

template <Is<KillBgJob> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<GetDraft> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("id", e.id);
}

template <Is<SetMcpSecret> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("name", e.name);
  v.field("value", e.value);
}

template <Is<AddMcpServer> E, class V>
static void wire_fields(E& e, V& v) {
  v.field("name", e.name);
  // An optional member goes through field, not with_default: a missing or null key reads as
  // std::nullopt, which is written back as null.
  v.field("command", e.command);
  v.with_default("args", e.args);
  v.field("url", e.url);
  v.with_default("env", e.env);
}
}  // namespace client_frame

namespace {

using Value = ClientFrame::Value;

constexpr auto kNames = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::variant_alternative_t<I, Value>::kName...};
}
(std::make_index_sequence<std::variant_size_v<Value>>{});

// Tells the envelope reader which commands go without data: Cancel is complete without it, while
// Answer then fails with a missing field.
constexpr auto kUnits = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{std::variant_alternative_t<I, Value>::kUnit...};
}
(std::make_index_sequence<std::variant_size_v<Value>>{});

// The reader for alternative I. A command with fields dereferences content, so the caller must
// pass a node for it; a unit command ignores the pointer.
template <std::size_t I>
Status read_variant(const record::Node* content, ClientFrame& out) {
  using C = std::variant_alternative_t<I, Value>;
  C command;
  if constexpr (!C::kUnit) {
    auto status =
        remote_wire::read_record(*content, command, "struct variant ClientFrame::" + std::string(C::kName));
    if (!status) return status;
  } else {
    (void)content;
  }
  // Reached only after a successful read, so a failure leaves out as it was.
  out = std::move(command);
  return ok();
}

}  // namespace

std::span<const std::string_view> client_frame_variant_names() { return kNames; }

Result<ClientFrame> read_client_frame(const record::Node& node) {
  using Reader = Status (*)(const record::Node*, ClientFrame&);
  // Turns the runtime index k into the compile-time index that read_variant needs: k = 3 calls
  // read_variant<3>, which makes a Cancel.
  static constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(I)>{&read_variant<I>...};
  }
  (std::make_index_sequence<std::variant_size_v<Value>>{});
  // Starts as an empty Prompt, the first alternative; the status check below keeps it from being
  // returned after a failure.
  ClientFrame out;
  record::TaggedEnum shape{"ClientFrame", kNames, [](std::size_t k) { return kUnits[k]; }};
  auto status = record::read_adjacently_tagged(
      node, shape, [&](std::size_t k, const record::Node* content) { return kReaders[k](content, out); });
  if (!status) return std::move(status).error();
  return out;
}

Result<ClientFrame> parse_client_frame(std::string_view text) {
  auto node = record::parse(text, kClientFrameLimits);
  if (!node) return std::move(node).error();
  return read_client_frame(*node);
}

Json client_frame_json(const ClientFrame& frame) {
  Json out = Json::object();
  out["type"] = std::string(frame.variant_name());
  std::visit(
      [&](const auto& command) {
        using C = std::remove_cvref_t<decltype(command)>;
        // A unit command gets no data key at all rather than a null one; the reader takes both
        // forms.
        if constexpr (!C::kUnit) out["data"] = remote_wire::record_json(command);
      },
      frame.value);
  return out;
}

std::string write_client_frame(const ClientFrame& frame) { return dump_json(client_frame_json(frame)); }

}  // namespace mossvane

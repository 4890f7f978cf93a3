#include "run/copilot/session_text.hpp"

#include <fmt/format.h>

#include "base/redact.hpp"
#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "providers/provider.hpp"

namespace mossvane {

namespace {

constexpr std::size_t kSummaryJsonChars = 140;
constexpr std::string_view kDefaultToolId = "copilot-tool";
constexpr std::string_view kDefaultToolName = "tool";

void translate_tool_start(const Json& data, RunEventSink& sink) {
  if (!data.is_object()) {
    sink.emit(remote_event::ToolStart{std::string(kDefaultToolId), std::string(kDefaultToolName),
                                      std::string(kDefaultToolName)});
    return;
  }
  std::string id = json_member_text(data, "toolCallId").value_or(std::string(kDefaultToolId));
  std::string name = json_member_text(data, "toolName").value_or(std::string(kDefaultToolName));
  std::string summary = name;
  if (const Json* arguments = json_member(data, "arguments"); arguments != nullptr && !arguments->is_null()) {
    // Shown, saved and mirrored to phones: no secrets. Redacted before the
    // cut, so a cut token cannot slip past the patterns.
    const std::string json = redact_secrets(dump_json(*arguments));
    if (utf8_count(json) <= kSummaryJsonChars) {
      summary = fmt::format("{} {}", name, json);
    } else {
      summary = fmt::format("{} {}...", name, utf8_cut(json, kSummaryJsonChars));
    }
  }
  sink.emit(remote_event::ToolStart{std::move(id), std::move(name), std::move(summary)});
}

void translate_tool_complete(const Json& data, RunEventSink& sink) {
  if (!data.is_object()) {
    sink.emit(remote_event::ToolDone{std::string(kDefaultToolId), true, "done"});
    return;
  }
  std::string id = json_member_text(data, "toolCallId").value_or(std::string(kDefaultToolId));
  const Json* success = json_member(data, "success");
  const bool ok = !(success != nullptr && success->is_boolean() && !success->get<bool>());

  std::optional<std::string> result;
  if (const Json* outcome = json_member(data, "result"); outcome != nullptr && outcome->is_object()) {
    const Json* chosen = json_member(*outcome, "detailedContent");
    if (chosen == nullptr) chosen = json_member(*outcome, "content");
    if (chosen != nullptr && chosen->is_string()) result = chosen->get<std::string>();
  }
  if (!result) result = json_error_message(data);
  // Like the product's own shell tool, output leaves the core redacted.
  sink.emit(
      remote_event::ToolDone{std::move(id), ok, redact_secrets(result.value_or(ok ? "done" : "failed"))});
}

}  // namespace

std::string copilot_system_message(std::string_view system_prompt) {
  if (trim_unicode(system_prompt).empty()) return std::string(kCopilotNote);
  return fmt::format("{}\n\n{}", system_prompt, kCopilotNote);
}

std::string copilot_prompt_text(const std::vector<ApiMessage>& history, std::string_view prompt,
                                std::string_view attached_files_context, std::size_t image_count) {
  std::string text;
  if (!history.empty()) {
    text += "Conversation context from Mossvane:\n\n";
    const std::size_t first =
        history.size() > kCopilotContextMessages ? history.size() - kCopilotContextMessages : 0;
    for (std::size_t i = first; i < history.size(); ++i) {
      const ApiMessage& message = history[i];
      if (const auto* user = message.get_if<api_message::User>()) {
        text += "User: " + user->text + "\n\n";
      } else if (const auto* assistant = message.get_if<api_message::Assistant>()) {
        if (assistant->content) text += "Assistant: " + *assistant->content + "\n\n";
      } else if (const auto* tool = message.get_if<api_message::Tool>()) {
        text += "Tool " + tool->tool_call_id + ": " + tool->content + "\n\n";
      }
    }
    text += "---\n\n";
  }
  if (image_count > 0) {
    text += fmt::format(
        "Note: {} image attachment(s) were dropped into Mossvane, but this experimental Copilot adapter does "
        "not forward image data yet.\n\n",
        image_count);
  }
  if (!attached_files_context.empty()) {
    text += attached_files_context;
    text += "\n---\n\n";
  }
  text += prompt;
  return text;
}

void emit_copilot_model(const Json& data, RunEventSink& sink) {
  std::optional<std::string> model = json_member_text(data, "model");
  if (model && !model->empty()) sink.emit(remote_event::ModelSelected{std::move(*model)});
}

void translate_copilot_event(std::string_view type, const Json& data, RunEventSink& sink,
                             std::string& text_buffer) {
  if (type == "session.error") {
    const std::optional<std::string> message = json_member_text(data, "message");
    sink.emit(remote_event::Error{
        fmt::format("Copilot session error: {}", message.value_or("unknown Copilot session error"))});
  } else if (type == "assistant.usage") {
    emit_copilot_model(data, sink);
    remote_event::Usage usage;
    usage.prompt_tokens = json_count_u32(json_member(data, "inputTokens"));
    usage.completion_tokens = json_count_u32(json_member(data, "outputTokens"));
    usage.total_tokens = saturating_add(usage.prompt_tokens, usage.completion_tokens);
    if (const std::uint32_t reasoning = json_count_u32(json_member(data, "reasoningTokens"));
        reasoning != 0) {
      usage.reasoning_tokens = reasoning;
    }
    sink.emit(std::move(usage));
  } else if (type == "assistant.message") {
    emit_copilot_model(data, sink);
    if (!data.is_object()) return;
    if (std::optional<std::string> content = json_member_text(data, "content");
        text_buffer.empty() && content && !content->empty()) {
      text_buffer += *content;
      sink.emit(remote_event::Text{std::move(*content)});
    }
    if (std::optional<std::string> reasoning = json_member_text(data, "reasoningText");
        reasoning && !reasoning->empty()) {
      sink.emit(remote_event::Reasoning{std::move(*reasoning)});
    }
  } else if (type == "assistant.message_delta") {
    if (std::optional<std::string> delta = json_member_text(data, "deltaContent")) {
      text_buffer += *delta;
      sink.emit(remote_event::Text{std::move(*delta)});
    }
  } else if (type == "model.call_failure") {
    emit_copilot_model(data, sink);
    std::string text;
    if (const Json* status = json_member(data, "statusCode");
        status != nullptr && status->is_number_integer()) {
      text = fmt::format("HTTP {}: ", status->get<std::int64_t>());
    }
    text += json_member_text(data, "errorMessage").value_or("Copilot model call failed");
    sink.emit(remote_event::Error{std::move(text)});
  } else if (type == "tool.execution_start") {
    translate_tool_start(data, sink);
  } else if (type == "tool.execution_complete") {
    translate_tool_complete(data, sink);
  }
}

std::vector<ApiMessage> copilot_hand_back(const std::vector<ApiMessage>& history, std::string_view prompt,
                                          const std::string& text_buffer) {
  std::vector<ApiMessage> messages;
  messages.reserve(history.size() + 2);
  for (const ApiMessage& message : history) {
    if (!message.get_if<api_message::System>()) messages.push_back(message);
  }
  // Built in place: through a temporary message GCC's optimiser, seeing this
  // function together with others, reports the variant's JSON member as
  // maybe uninitialised (a false alarm that stops a -Werror build).
  messages.emplace_back(api_message::User{std::string(prompt)});
  api_message::Assistant reply;
  if (!text_buffer.empty()) reply.content = text_buffer;
  messages.emplace_back(std::move(reply));
  return messages;
}

}  // namespace mossvane

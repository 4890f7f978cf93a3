#include "run/copilot/session_text.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/redact.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

constexpr std::size_t kSummaryJsonChars = 140;
constexpr std::string_view kDefaultToolId = "copilot-tool";
constexpr std::string_view kDefaultToolName = "tool";

const Json* member(const Json& data, std::string_view key) {
  if (!data.is_object()) return nullptr;
  const auto it = data.find(key);
  return it == data.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& data, std::string_view key) {
  const Json* value = member(data, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::string string_or(const Json& data, std::string_view key, std::string_view fallback) {
  const std::string* value = string_member(data, key);
  return value != nullptr ? *value : std::string(fallback);
}

void translate_tool_start(const Json& data, RunEventSink& sink) {
  if (!data.is_object()) {
    sink.emit(remote_event::ToolStart{std::string(kDefaultToolId), std::string(kDefaultToolName),
                                      std::string(kDefaultToolName)});
    return;
  }
  std::string id = string_or(data, "toolCallId", kDefaultToolId);
  std::string name = string_or(data, "toolName", kDefaultToolName);
  std::string summary = name;
  if (const Json* arguments = member(data, "arguments"); arguments != nullptr && !arguments->is_null()) {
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
  std::string id = string_or(data, "toolCallId", kDefaultToolId);
  const Json* success = member(data, "success");
  const bool ok = !(success != nullptr && success->is_boolean() && !success->get<bool>());

  std::optional<std::string> result;
  if (const Json* outcome = member(data, "result"); outcome != nullptr && outcome->is_object()) {
    const Json* chosen = member(*outcome, "detailedContent");
    if (chosen == nullptr) chosen = member(*outcome, "content");
    if (chosen != nullptr && chosen->is_string()) result = chosen->get<std::string>();
  }
  if (!result) {
    if (const Json* error = member(data, "error"); error != nullptr) {
      if (const std::string* message = string_member(*error, "message")) result = *message;
    }
  }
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

std::uint32_t json_u32_field(const Json& data, std::string_view key) {
  const Json* value = member(data, key);
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value->get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max()));
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(
        std::min<std::int64_t>(value->get<std::int64_t>(), std::numeric_limits<std::uint32_t>::max()));
  }
  return 0;
}

void emit_copilot_model(const Json& data, RunEventSink& sink) {
  const std::string* model = string_member(data, "model");
  if (model != nullptr && !model->empty()) sink.emit(remote_event::ModelSelected{*model});
}

void translate_copilot_event(std::string_view type, const Json& data, RunEventSink& sink,
                             std::string& text_buffer) {
  if (type == "session.error") {
    const std::string* message = string_member(data, "message");
    sink.emit(remote_event::Error{fmt::format(
        "Copilot session error: {}", message != nullptr ? *message : "unknown Copilot session error")});
  } else if (type == "assistant.usage") {
    emit_copilot_model(data, sink);
    remote_event::Usage usage;
    usage.prompt_tokens = json_u32_field(data, "inputTokens");
    usage.completion_tokens = json_u32_field(data, "outputTokens");
    const std::uint64_t total = std::uint64_t{usage.prompt_tokens} + usage.completion_tokens;
    usage.total_tokens =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
    if (const std::uint32_t reasoning = json_u32_field(data, "reasoningTokens"); reasoning != 0) {
      usage.reasoning_tokens = reasoning;
    }
    sink.emit(std::move(usage));
  } else if (type == "assistant.message") {
    emit_copilot_model(data, sink);
    if (!data.is_object()) return;
    if (const std::string* content = string_member(data, "content");
        text_buffer.empty() && content != nullptr && !content->empty()) {
      text_buffer += *content;
      sink.emit(remote_event::Text{*content});
    }
    if (const std::string* reasoning = string_member(data, "reasoningText");
        reasoning != nullptr && !reasoning->empty()) {
      sink.emit(remote_event::Reasoning{*reasoning});
    }
  } else if (type == "assistant.message_delta") {
    if (const std::string* delta = string_member(data, "deltaContent")) {
      text_buffer += *delta;
      sink.emit(remote_event::Text{*delta});
    }
  } else if (type == "model.call_failure") {
    emit_copilot_model(data, sink);
    std::string text;
    if (const Json* status = member(data, "statusCode"); status != nullptr && status->is_number_integer()) {
      text = fmt::format("HTTP {}: ", status->get<std::int64_t>());
    }
    const std::string* message = string_member(data, "errorMessage");
    text += message != nullptr ? *message : std::string("Copilot model call failed");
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
  messages.push_back(api_message::User{std::string(prompt)});
  api_message::Assistant reply;
  if (!text_buffer.empty()) reply.content = text_buffer;
  messages.push_back(std::move(reply));
  return messages;
}

}  // namespace mossvane

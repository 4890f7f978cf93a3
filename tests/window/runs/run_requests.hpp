// What the runs' model heard, read from the scripted server's request log:
// the run tests check a run by what reached the model as much as by what
// the window drew.
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "scripted_model_server.hpp"

namespace mossvane::testing {

// The last `tail` characters of every chat request, oldest first, for a
// failure message.
inline std::string heard(const ScriptedModelServer& server, std::size_t tail = 1500) {
  std::string text;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
    text += request.body.substr(request.body.size() > tail ? request.body.size() - tail : 0) + "\n----\n";
  return text;
}

// Whether any chat request's body holds `text`.
inline bool any_request_holds(const ScriptedModelServer& server, std::string_view text) {
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath)) {
    if (request.body.find(text) != std::string::npos) return true;
  }
  return false;
}

// The contents of the tool results a chat request carried back to the
// model, one after the other (a content that is not text as its JSON).
inline std::string tool_results(const ModelRequest& request) {
  std::string told;
  for (const Json& message : request.json().value("messages", Json::array())) {
    if (message.value("role", "") != "tool" || !message.contains("content")) continue;
    const Json& content = message["content"];
    told += content.is_string() ? content.get<std::string>() : content.dump();
  }
  return told;
}

}  // namespace mossvane::testing

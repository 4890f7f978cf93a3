// `DescribeApp`: the read-only tool that tells the model what the
// application can do and how things are done in it. The answer is one fixed
// Markdown reference (a title with an introduction, then "## " sections),
// whole or narrowed to the sections whose heading contains a topic.
//
// The application may register a describe provider at start; the tool asks
// it first. The slot is set at most once.
//
// Threads: any. Nothing fails: an unmatched topic returns the whole
// reference behind a "No section titled like" line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

using DescribeProvider = std::function<std::string(const std::optional<std::string>& topic)>;

// The whole reference text (no trailing LF).
std::string_view capabilities_reference_text();

// The reference, or the sections whose heading line contains the trimmed,
// lower-cased topic (joined again with LF "## ").
std::string capabilities_reference(const std::optional<std::string>& topic);

// Stores the provider unless one is stored already.
void set_describe_provider(DescribeProvider provider);

ToolResult describe_app_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane

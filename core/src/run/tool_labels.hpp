// Short one-line activity labels for the model's tool calls ("WebFetch <url>",
// "Restore #<seq>", "BashKill job <job_id>"): shown in the panel, the agent
// log and the hook approval question. Display text only; never parsed back.
//
// Pure functions: any thread may call them. They never fail: a missing or
// mistyped argument reads as empty text, 0 or the label's default. Callers
// that show or send a label pass it through secret redaction first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace mossvane {

// The label of one call, from the tool name as the model wrote it.
std::string tool_call_label(std::string_view tool_name, const Json& arguments);
// The label of a tool of the product's own set (exact name).
std::string product_tool_call_label(std::string_view tool_name, const Json& arguments);
// File header lines ("*** Update File: ", "*** Add File: ", "*** Delete
// File: ") of an ApplyPatch envelope.
std::size_t count_patch_files(std::string_view patch);
// The same for an ApplyPatch call: the envelope is the first of "patch",
// "input" and "diff" that is present (0 when that one is not a string).
std::size_t count_patch_argument_files(const Json& arguments);

}  // namespace mossvane

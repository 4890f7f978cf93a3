// What the model is offered: only tools this build can run. The catalogue
// lists every tool the product has; a tool whose body is not registered
// yet would only earn the model "not available in this build", so it is
// left out of the request, and texts written for the model (tool
// descriptions, the system prompt's guidance, harness nudges) drop the
// sentences or lines that send it towards such a tool. As bodies are
// registered, their tools and the texts about them come back by themselves.
//
// `LoadTools` is offered only when it has a body; without it the deferred
// tools that do have bodies are offered at once, so none becomes
// unreachable.
//
// Threads: any (the registry locks for itself). Failures: none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "catalog/defs.hpp"

namespace mossvane {

class ToolRegistry;

// `Delegate`, `Handoff` and `AskUser`: the run loop answers them itself.
bool is_run_loop_tool(std::string_view name);

// The name (canonical) has a body in `registry`, or the run loop answers it.
bool tool_is_offered(std::string_view canonical_name, const ToolRegistry& registry);

// The names of the catalogue's tools that are not offered, in catalogue
// order.
std::vector<std::string> unoffered_tool_names(const ToolRegistry& registry);

// The catalogue for these flags with every tool that is not offered left
// out (lazy loading from `MOSSVANE_LAZY_TOOLS`, or as given). Every
// description in the kept entries, the parameters' included, loses the
// sentences that name a tool that is not offered.
Json offered_tool_definitions(const ToolCatalogueFlags& flags, const ToolRegistry& registry);
Json offered_tool_definitions(const ToolCatalogueFlags& flags, const ToolRegistry& registry, bool lazy_tools);

// True when `text` holds one of `names` as a whole word (case-sensitive;
// word characters are ASCII letters, digits and "_").
bool names_any_tool(std::string_view text, const std::vector<std::string>& names);

// `text` without the sentences that name one of `names`. A sentence ends
// at ".", "!" or "?" followed by white space and an upper-case letter, a
// quote or a backtick, or at a line feed; what is kept is unchanged.
std::string without_sentences_naming(std::string_view text, const std::vector<std::string>& names);

// Guidance text without what names one of `names`: each line loses the
// sentences that do; a list item ("- ", "* ", "1. ") that loses its first
// sentence goes whole, as does a line left blank; a Markdown heading ("#"
// lines) whose section lost lines and kept nothing but blanks goes too.
// Line feeds of kept lines stay as they were.
std::string without_mentions_of(std::string_view text, const std::vector<std::string>& names);

}  // namespace mossvane

/*
 * Turns a tool name and its JSON arguments into one line of display text. tool_call_label is the
 * entry point: it deals with the mcp__ and ext__ prefixes first, then hands names that
 * is_product_tool accepts to product_tool_call_label, and sends the rest through
 * canonical_tool_name to core_label. Both of those are chains of exact name comparisons that end
 * by returning the name itself, so an unlisted tool still gets a label. The small helpers at the
 * top read arguments without assuming their types, and long text such as commands and titles is
 * shortened by cut. No state is kept between calls.
 */
#include "run/tool_labels.hpp"

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "base/utf8.hpp"
#include "catalog/names.hpp"
#include "tools/args.hpp"

namespace mossvane {
namespace {

// True for empty text and for text made only of Unicode white space. Bytes that do not decode
// count as content, so malformed text is shown rather than replaced by a default. The loop ends
// because utf8_decode_next moves pos forward.
bool blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = utf8_decode_next(text, pos);
    if (!c || !is_unicode_white_space(*c)) return false;
  }
  return true;
}

// Checks types before use, so arguments that are not an object, a missing key and a value that is
// not an array all count as 0.
std::size_t array_len(const Json& args, const char* key) {
  if (!args.is_object()) return 0;
  const auto it = args.find(key);
  return it != args.end() && it->is_array() ? it->size() : 0;
}

// Tests presence only: a key that holds null or the wrong type still counts, which lets it win
// over the fallback keys its callers would otherwise try.
bool has_key(const Json& args, const char* key) { return args.is_object() && args.contains(key); }

// The limit is in characters, not bytes, so a multi-byte character is not split: 100 two-byte
// letters cut to 80 leave 160 bytes. Returning an owned string makes it fine to pass a temporary,
// such as the result of arg_str.
std::string cut(std::string_view text, std::size_t chars) { return std::string(utf8_cut(text, chars)); }

std::string path_arg(const Json& args) { return arg_str_any(args, path_argument_names()); }

// Takes the first key whose trimmed text is not empty, so {"mission_id": "  ", "missionId": "m7"}
// gives "m7". Returns an empty string when none has text, which MissionResume uses to fall back to
// its query.
std::string mission_id_arg(const Json& args) {
  for (const char* key : {"mission_id", "missionId", "id"}) {
    const std::string value(trim_unicode(arg_str(args, key)));
    if (!value.empty()) return value;
  }
  return {};
}

// A non-negative integer "number" wins; anything else there, such as -1, a fraction or a string,
// is passed over in favour of the text keys.
std::string pr_selector(const Json& args) {
  if (args.is_object()) {
    const auto it = args.find("number");
    // The unsigned test comes first so that a value above the signed 64-bit range is not read as
    // signed, where it could look negative. Integers may be stored either way, so both forms have
    // to be accepted.
    if (it != args.end() && it->is_number_integer() &&
        (it->is_number_unsigned() || it->get<std::int64_t>() >= 0)) {
      return std::to_string(it->get<std::uint64_t>());
    }
  }
  return arg_str_any(args, {"selector", "url", "branch", "head"});
}

// Uses -1 for every unusable value: no object, no key, a fraction, or a number too large for the
// signed result. A real negative number passes through unchanged.
std::int64_t region_number(const Json& region, const char* key) {
  if (!region.is_object()) return -1;
  const auto it = region.find(key);
  if (it == region.end() || !it->is_number_integer()) return -1;
  // Without this range check the conversion below would wrap a large unsigned value to a negative
  // one.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return -1;
  }
  return it->get<std::int64_t>();
}

// Zoom prints all four numbers even when some are missing, so a region with no height shows as
// "3x-1". Other actions print a position only when both x and y are non-negative; a click with x
// alone is labelled "ComputerControl click".
std::string computer_control_label(const Json& args) {
  const std::string action = arg_str(args, "action");
  if (action == "zoom") {
    std::int64_t n[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    // A region that is present is used for all four numbers, and x or y beside it are ignored. The
    // flag also guards args["region"] below, since indexing a const object needs the key to exist.
    const bool from_region = has_key(args, "region");
    for (int i = 0; i < 4; ++i)
      n[i] = from_region ? region_number(args["region"], keys[i]) : arg_int(args, keys[i], -1);
    return "ComputerControl zoom (" + std::to_string(n[0]) + "," + std::to_string(n[1]) + " " +
           std::to_string(n[2]) + "x" + std::to_string(n[3]) + ")";
  }
  const std::int64_t x = arg_int(args, "x", -1);
  const std::int64_t y = arg_int(args, "y", -1);
  if (x >= 0 && y >= 0)
    return "ComputerControl " + action + " (" + std::to_string(x) + "," + std::to_string(y) + ")";
  return action.empty() ? "ComputerControl" : "ComputerControl " + action;
}

// Expects the canonical tool name, because every comparison is exact. Branches differ in how they
// treat missing text: some leave the bare prefix with its trailing space, some switch to another
// wording, and some fill in a default.
std::string core_label(const std::string& tool, const Json& args) {
  const auto with = [&](std::string_view prefix, const std::string& value) {
    return std::string(prefix) + value;
  };
  // Uses the short form when the value is blank, not just empty, so a symbol of two spaces gives
  // "Callers". A value that is kept is printed untrimmed and uncut.
  const auto either = [&](const char* key, std::string_view full_prefix, std::string_view bare) {
    const std::string value = arg_str(args, key);
    return blank(value) ? std::string(bare) : std::string(full_prefix) + value;
  };
  if (tool == "Read") return with("Read ", path_arg(args));
  if (tool == "ReadExternal") return with("Read external ", path_arg(args));
  if (tool == "ReadImage") return with("ReadImage ", path_arg(args));
  if (tool == "Write") return with("Write ", path_arg(args));
  if (tool == "Edit") return with("Edit ", path_arg(args));
  if (tool == "MultiEdit") {
    // The presence of "edits" decides, not its content: with "edits": {} and three "changes" the
    // label says 0 edits.
    const std::size_t n = has_key(args, "edits") ? array_len(args, "edits") : array_len(args, "changes");
    return "MultiEdit " + path_arg(args) + " (" + std::to_string(n) + " edits)";
  }
  if (tool == "ApplyPatch")
    return "ApplyPatch (" + std::to_string(count_patch_argument_files(args)) + " file(s))";
  if (tool == "Restore") {
    // A positive seq takes priority over a path. Zero, a negative or a missing seq moves on to the
    // path, and with no path either the call is labelled as a listing.
    const std::int64_t seq = arg_int(args, "seq", 0);
    if (seq > 0) return "Restore #" + std::to_string(seq);
    const std::string path = path_arg(args);
    return path.empty() ? "Restore (list checkpoints)" : "Restore " + path;
  }
  if (tool == "Glob" || tool == "ExternalGlob") return tool + " " + arg_str(args, "pattern");
  if (tool == "Grep") {
    std::string label = "Grep " + arg_str(args, "pattern");
    // The order of this list fixes the order in the label, whatever order the arguments came in.
    for (const char* key : {"path", "glob", "output_mode"}) {
      const std::string value = arg_str(args, key);
      if (!value.empty()) label += std::string(" ") + key + "=" + value;
    }
    return label;
  }
  if (tool == "CodeSearch" || tool == "Symbols") {
    std::string label = tool + " " + arg_str(args, tool == "CodeSearch" ? "query" : "name");
    const std::string path = arg_str(args, "path");
    if (!path.empty()) label += " path=" + path;
    return label;
  }
  if (tool == "ReadSymbol" || tool == "EditSymbol") return tool + " " + arg_str(args, "name");
  if (tool == "RepoMap") {
    const std::string path = arg_str(args, "path");
    return path.empty() ? "RepoMap" : "RepoMap " + path;
  }
  if (tool == "Definition" || tool == "References") return tool + " " + arg_str(args, "symbol");
  if (tool == "Callers" || tool == "Callees") return either("symbol", tool + " ", tool);
  if (tool == "Diagnostics" || tool == "DocumentSymbols") return either("path", tool + " ", tool);
  if (tool == "WorkspaceSymbols") return either("query", "WorkspaceSymbols query=", "WorkspaceSymbols");
  if (tool == "ChangeImpact") return either("base", "ChangeImpact base=", "ChangeImpact");
  if (tool == "Verify") {
    const std::string command = arg_str(args, "command");
    // The register mode is tested before the empty command, so a registration is never labelled as
    // a plain check run.
    if (arg_str(args, "mode") == "register") return "Register verification gate " + cut(command, 72);
    return command.empty() ? "Verify mission checks" : "Verify " + cut(command, 72);
  }
  if (tool == "Bash") {
    // Only a JSON boolean true counts; the string "true" leaves the label in its foreground form.
    // The type test must precede get<bool>(), which throws on other types.
    const bool background = args.is_object() && args.contains("run_in_background") &&
                            args["run_in_background"].is_boolean() && args["run_in_background"].get<bool>();
    return (background ? "Bash (background) " : "Bash ") + cut(arg_str(args, "command"), 80);
  }
  if (tool == "BashOutput") {
    const std::string job = std::to_string(arg_int(args, "job_id", 0));
    const std::int64_t wait = arg_int(args, "wait_seconds", 0);
    return wait > 0 ? "BashOutput job " + job + " (wait up to " + std::to_string(wait) + "s)"
                    : "BashOutput job " + job;
  }
  if (tool == "BashKill") return "BashKill job " + std::to_string(arg_int(args, "job_id", 0));
  if (tool == "CiWatch") {
    const std::string commit = arg_str(args, "commit");
    // Cuts a commit to 12 characters, so "0123456789abcdef" shows as "0123456789ab"; a blank one
    // is shown as HEAD.
    return blank(commit) ? "CiWatch HEAD" : "CiWatch " + cut(commit, 12);
  }
  if (tool == "GitHubPrCreate") {
    const std::string title = arg_str(args, "title");
    return blank(title) ? "GitHubPrCreate" : "GitHubPrCreate " + cut(title, 72);
  }
  if (tool == "GitHubPrView") return "GitHubPrView " + pr_selector(args);
  if (tool == "GitHubPrList") {
    const std::string state = arg_str(args, "state");
    return "GitHubPrList state=" + (blank(state) ? std::string("open") : state) +
           " limit=" + std::to_string(arg_int(args, "limit", 30));
  }
  if (tool == "WebFetch") return "WebFetch " + arg_str_any(args, {"url", "uri", "link", "href", "address"});
  if (tool == "WebSearch") return "WebSearch " + arg_str_any(args, {"query", "q", "search", "text"});
  if (tool == "Delegate" || tool == "Handoff") {
    std::string agent = arg_str(args, "agent");
    // Handoff shares this default but leaves the task out of its label.
    if (agent.empty()) agent = "best-fit";
    if (tool == "Handoff") return "Handoff → " + agent;
    return "Delegate → " + agent + ": " + cut(arg_str(args, "task"), 72);
  }
  if (tool == "AskUser") return "Ask: " + cut(arg_str(args, "question"), 72);
  if (tool == "ComputerControl") return computer_control_label(args);
  if (tool == "Screenshot") {
    const std::string caption = arg_str(args, "caption");
    return caption.empty() ? "Screenshot for the operator" : "Screenshot: " + caption;
  }
  if (tool == "RestartMossvane") {
    // Rebuilding is the default here: only an explicit boolean false drops it, while a missing or
    // mistyped value keeps "Rebuild and restart".
    const bool no_rebuild = args.is_object() && args.contains("rebuild") && args["rebuild"].is_boolean() &&
                            !args["rebuild"].get<bool>();
    return no_rebuild ? "Restart Mossvane" : "Rebuild and restart Mossvane";
  }
  if (tool == "OpenProject") {
    const std::string prompt = arg_str(args, "prompt");
    const std::string base = "OpenProject " + arg_str(args, "path");
    return blank(prompt) ? base : base + " → " + cut(prompt, 48);
  }
  if (tool == "StartTour") {
    const std::string id = arg_str(args, "id");
    return id.empty() ? "Start tour" : "Start tour: " + id;
  }
  if (tool == "StartGuide") {
    const std::string title = cut(arg_str(args, "title"), 48);
    const std::string n = std::to_string(array_len(args, "steps"));
    return title.empty() ? "Start guide (" + n + " steps)" : "Guide: " + title + " (" + n + ")";
  }
  if (tool == "DismissGuide") return "Dismiss guide";
  if (tool == "ShowCoachMark") {
    const std::string title = cut(arg_str(args, "title"), 48);
    return title.empty() ? "Show coach mark" : "Coach mark: " + title;
  }
  // An unknown name is its own label, and its arguments are not shown.
  return tool;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const auto n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

// Counts header lines, not distinct paths, so a path with two headers counts twice, and a "***
// Move to: " line adds nothing. A last line without a newline is still examined.
std::size_t count_patch_files(std::string_view patch) {
  std::size_t count = 0;
  std::size_t start = 0;
  // start may equal the size, for an empty patch or after a final newline; substr then yields an
  // empty line and the loop breaks. It cannot go past the size, where substr would throw.
  while (start <= patch.size()) {
    const std::size_t nl = patch.find('\n', start);
    std::string_view line =
        patch.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("*** Update File: ") || line.starts_with("*** Add File: ") ||
        line.starts_with("*** Delete File: ")) {
      ++count;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return count;
}

std::size_t count_patch_argument_files(const Json& arguments) {
  for (const char* key : {"patch", "input", "diff"}) {
    // The first key present decides, even when it holds no text.
    if (has_key(arguments, key)) return count_patch_files(arg_str(arguments, key));
  }
  return 0;
}

// Picks one telling argument per tool and cuts it to 60 characters. Callers are expected to have
// settled that the name is a product tool; here an unlisted name simply comes back unchanged.
std::string product_tool_call_label(std::string_view tool_name, const Json& args) {
  const std::string tool(tool_name);
  // Keeps the space after the name when the value is empty, giving "McpAdd ". Branches that test
  // for empty first return the bare name instead.
  const auto value_of = [&](const std::string& value) { return tool + " " + cut(value, 60); };
  if (one_of(tool, {"McpAdd", "McpProbe", "McpEnable", "McpDisable", "McpRemove", "SkillRead"}))
    return value_of(arg_str(args, "name"));
  if (tool == "NotesSet") return value_of(arg_str(args, "notes"));
  if (one_of(tool, {"SkillCreate", "SkillDeprecate", "SkillPromoteTeam", "ExtCreate"}))
    return value_of(arg_str(args, "slug"));
  if (one_of(tool, {"SkillPreview", "SkillInstall", "ExtInstall"})) return value_of(arg_str(args, "source"));
  if (one_of(tool, {"MemoryPromoteGlobal", "MemoryArchive", "MemoryRestore", "MemorySupersede"}))
    return value_of(arg_str(args, "id"));
  if (one_of(tool, {"MemoryRecall", "BrainSearch"})) return value_of(arg_str(args, "query"));
  if (tool == "WikiAppendLog") return value_of(arg_str(args, "entry"));
  if (tool == "MemoryRemember") return value_of(arg_str(args, "text"));
  if (tool == "MossvanePrepare") return value_of(arg_str(args, "task"));
  if (tool == "MissionScan") return value_of(arg_str(args, "prompt"));
  if (tool == "MissionCheckpoint") return value_of(arg_str(args, "summary"));
  if (tool == "AutomationCreate") return value_of(arg_str(args, "title"));
  if (tool == "MissionBlock") return value_of(arg_str(args, "reason"));
  if (one_of(tool, {"CampaignReviewComplete", "CampaignAbort", "CampaignPromote"}))
    return value_of(arg_str(args, "campaign_id"));
  if (one_of(tool, {"MissionClaim", "MissionAbort", "MissionComplete", "MissionRelease"}))
    return value_of(mission_id_arg(args));
  if (one_of(tool, {"MemoryPromoteTeam", "MemoryPublishTeam"})) {
    const std::string id = arg_str(args, "id");
    return id.empty() ? tool : value_of(id);
  }
  if (tool == "MemoryScorecard") {
    const std::string query = arg_str(args, "query");
    return query.empty() ? tool : value_of(query);
  }
  // An id beats the query; with neither, the quotes are printed around nothing.
  if (tool == "MissionResume") {
    const std::string id = mission_id_arg(args);
    if (!id.empty()) return value_of(id);
    return "MissionResume “" + cut(arg_str(args, "query"), 60) + "”";
  }
  if (tool == "Dispatch") {
    const std::string task = cut(arg_str(args, "task"), 60);
    const std::string specialist = arg_str(args, "specialist");
    // The blank test only chooses the form. A specialist that is kept is printed with its own
    // spaces, so " qa " gives "Dispatch →  qa : t".
    return blank(specialist) ? "Dispatch: " + task : "Dispatch → " + specialist + ": " + task;
  }
  if (tool == "CloneRepo")
    return "CloneRepo " + cut(arg_str(args, "url"), 60) + " → " + cut(arg_str(args, "dest"), 60);
  if (tool == "MemoryMerge")
    return "MemoryMerge " + cut(arg_str(args, "keeper_id"), 60) + " ← " + cut(arg_str(args, "loser_id"), 60);
  if (tool == "MissionTodos") {
    const std::string base = "MissionTodos " + std::to_string(array_len(args, "todos")) + " step(s)";
    const std::string title = arg_str(args, "title");
    return title.empty() ? base : base + " · " + cut(title, 60);
  }
  if (tool == "CampaignPlan")
    return "CampaignPlan " + cut(arg_str(args, "title"), 60) + " (" +
           std::to_string(array_len(args, "missions")) + " missions)";
  if (tool == "CampaignDraft")
    return "CampaignDraft (" + std::to_string(array_len(args, "missions")) + " missions)";
  return tool;
}

// The order matters: prefixed names are settled without looking at the arguments, and product
// names are matched as written, before aliases such as "web_fetch" are mapped to "WebFetch" for
// core_label.
std::string tool_call_label(std::string_view tool_name, const Json& arguments) {
  constexpr std::string_view kMcp = "mcp__";
  if (tool_name.size() >= 5 && tool_name.substr(0, kMcp.size()) == kMcp) {
    const std::string_view rest = tool_name.substr(kMcp.size());
    // Splits at the first separator after the prefix, so "mcp__a__b__c" becomes "a → b__c". With
    // no second separator, as in "mcp__github", the name falls through to the checks below.
    const std::size_t sep = rest.find("__");
    if (sep != std::string_view::npos) {
      return std::string(rest.substr(0, sep)) + " → " + std::string(rest.substr(sep + 2));
    }
  }
  if (tool_name.size() >= 5 && tool_name.substr(0, 5) == "ext__")
    return "Ext " + std::string(tool_name.substr(5));
  if (is_product_tool(tool_name)) return product_tool_call_label(tool_name, arguments);
  return core_label(canonical_tool_name(tool_name), arguments);
}

}  // namespace mossvane

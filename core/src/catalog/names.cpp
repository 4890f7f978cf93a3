// Tool names, aliases, postures and the name sets of the tool layer.
#include "catalog/names.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"

#include "base/json_args.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

namespace mossvane {
namespace {

using NameList = std::vector<std::string_view>;

// Alias keys: lower-case ASCII letters and digits, each leading to exactly
// one canonical name. Grouped by canonical name for review.
struct AliasGroup {
  // Spelling handed back to callers. is_mutating_tool and edit_review_required compare it exactly
  // with the name lists below, so a variant spelling here would drop the tool out of those sets.
  std::string_view canonical;
  // Has to be in the form canonical_tool_name builds; a key such as "read_file" would enter the
  // map and never match, because the underscore is gone before the lookup.
  std::vector<std::string_view> keys;
};

const std::vector<AliasGroup>& alias_groups() {
  static const std::vector<AliasGroup> groups = {
      {"Read", {"cat", "getfile", "openfile", "read", "readfile", "showfile", "view", "viewfile"}},
      {"ReadImage", {"loadimage", "openimage", "readimage", "showimage", "viewimage"}},
      {"Write",
       {"create", "createfile", "filewrite", "newfile", "putfile", "savefile", "write", "writefile",
        "writetofile"}},
      {"Edit",
       {"applyedit", "edit", "editfile", "editstring", "findreplace", "replaceinfile", "replacestring",
        "searchreplace", "stringreplace", "strreplace", "strreplaceeditor"}},
      {"MultiEdit",
       {"applyedits", "batchedit", "editmultiple", "multiedit", "multiedits", "multiedittool",
        "multiplestredit"}},
      {"ApplyPatch", {"applydiff", "applypatch", "applyunifieddiff", "diffapply", "patch", "patchfile"}},
      {"Restore", {"restore", "restorefile", "revert", "rewind", "rollback", "undo", "undoedit"}},
      {"Glob", {"findfiles", "glob", "globfiles", "globsearch", "listfiles", "lsfiles"}},
      {"Grep",
       {"findinfiles", "grep", "grepsearch", "rg", "ripgrep", "searchcode", "searchfiles", "searchtext"}},
      {"CodeSearch",
       {"codeembed", "codesearch", "embedsearch", "nnsearch", "searchsemantic", "semantic",
        "semanticcodesearch", "semanticsearch", "vectorsearch"}},
      {"Symbols", {"rustsymbols", "sourcesymbols", "symbols"}},
      {"ReadSymbol", {"readsym", "readsymbol", "symbolsource", "zoom"}},
      {"EditSymbol", {"editsymbol", "replacesymbol", "rewritesymbol"}},
      {"RepoMap", {"codebasemap", "codemap", "mapcodebase", "maprepo", "outline", "repomap", "repooutline"}},
      {"Definition",
       {"definition", "definitionof", "defof", "finddefinition", "godef", "gotodef", "gotodefinition",
        "jumptodefinition", "whereisdefined"}},
      {"References", {"findreferences", "findrefs", "findusages", "references", "refs", "usages", "whouses"}},
      {"Diagnostics", {"diagnostics", "editordiagnostics", "errors", "lspdiagnostics", "problems"}},
      {"DocumentSymbols", {"documentoutline", "documentsymbol", "documentsymbols", "outlinesymbols"}},
      {"WorkspaceSymbols",
       {"editorsymbols", "lspsymbols", "symbolsearch", "treesittersymbols", "workspacesymbol",
        "workspacesymbols"}},
      {"Callers", {"callers", "findcallers", "incomingcalls", "whocalls"}},
      {"Callees", {"calledby", "callees", "findcallees", "outgoingcalls"}},
      {"ChangeImpact", {"affectedby", "blastradius", "changeimpact", "impact", "impactofchange"}},
      {"Verify",
       {"checkmission", "runcheck", "runtest", "runtests", "runverification", "verify", "verifymission"}},
      {"Bash",
       {"bash", "executecommand", "runbash", "runcommand", "runshell", "sh", "shell", "shellcommand",
        "terminal"}},
      {"BashOutput", {"bashoutput", "checkjob", "joboutput", "jobstatus", "polljob", "taskoutput"}},
      {"BashKill", {"bashkill", "canceljob", "killjob", "stopjob", "taskstop"}},
      {"WebFetch",
       {"browse", "browseurl", "fetch", "fetchpage", "fetchurl", "geturl", "httpget", "loadurl", "openpage",
        "openurl", "readurl", "visiturl", "webfetch"}},
      {"WebSearch",
       {"bing", "ddg", "duckduckgo", "google", "googlesearch", "internetsearch", "search", "searchengine",
        "searchinternet", "searchweb", "webquery", "websearch"}},
      {"CiWatch",
       {"ciwait", "ciwatch", "ghwatch", "waitci", "watchactions", "watchbuild", "watchci", "watchcicd",
        "watchrun", "watchworkflow"}},
      {"GitHubPrCreate",
       {"createpr", "ghprcreate", "githubprcreate", "githubpullrequestcreate", "openpr", "prcreate",
        "pullrequestcreate"}},
      {"GitHubPrView",
       {"ghprview", "githubprview", "githubpullrequestview", "prview", "pullrequestview", "showpr",
        "viewpr"}},
      {"GitHubPrList",
       {"ghprlist", "githubprlist", "githubprs", "githubpullrequestlist", "listpr", "listprs", "prlist",
        "pullrequestlist"}},
  };
  return groups;
}

// Flattens the groups into one hash map on the first call; later calls share it, and the language
// makes that first construction thread-safe. Copying views is enough, since keys and names are
// string literals that outlive the map.
const std::unordered_map<std::string_view, std::string_view>& alias_map() {
  static const auto map = [] {
    std::unordered_map<std::string_view, std::string_view> m;
    for (const auto& group : alias_groups()) {
      // emplace keeps the entry already there, so a key listed under two groups goes to the
      // earlier group without any error. The lost entry shows up as a smaller key count in
      // alias_table_size.
      for (auto key : group.keys) m.emplace(key, group.canonical);
    }
    return m;
  }();
  return map;
}

// Names returned unchanged before any key is built, so the common spellings
// cost one comparison.
const NameList kCanonicalFastPath = {
    "Read",
    "Edit",
    "Glob",
    "Grep",
    "Bash",
    "Write",
    "Verify",
    "CiWatch",
    "RepoMap",
    "Restore",
    "Callers",
    "Callees",
    "BashKill",
    "WebFetch",
    "ReadImage",
    "MultiEdit",
    "WebSearch",
    "ApplyPatch",
    "BashOutput",
    "Definition",
    "References",
    "CodeSearch",
    "Diagnostics",
    "GitHubPrView",
    "GitHubPrList",
    "GitHubPrCreate",
    "DocumentSymbols",
    "WorkspaceSymbols",
};

const NameList kCoreMutatingTools = {
    "ApplyPatch", "AskUser",        "Bash",      "BashKill",  "ComputerControl", "Edit",
    "EditSymbol", "GitHubPrCreate", "MultiEdit", "OpenPanel", "RestartMossvane", "Restore",
    "SetSetting", "Verify",         "Write",
};

const NameList kMutatingProductTools = {
    "AutomationCreate",
    "CampaignAbort",
    "CampaignPlan",
    "CampaignPromote",
    "CampaignReviewComplete",
    "CloneRepo",
    "Dispatch",
    "ExtCreate",
    "ExtInstall",
    "McpAdd",
    "McpDisable",
    "McpEnable",
    "McpRemove",
    "MemoryArchive",
    "MemoryConsolidate",
    "MemoryMerge",
    "MemoryPromoteGlobal",
    "MemoryPromoteTeam",
    "MemoryPublishTeam",
    "MemoryRemember",
    "MemoryRestore",
    "MemorySupersede",
    "MissionAbort",
    "MissionBlock",
    "MissionCheckpoint",
    "MissionClaim",
    "MissionComplete",
    "MissionRelease",
    "MissionResume",
    "MissionTodos",
    "NotesSet",
    "SkillCreate",
    "SkillDeprecate",
    "SkillInstall",
    "SkillPromoteTeam",
    "WikiAppendLog",
};

// Product tools that change nothing. `FernvalePrepare` is the former name of
// `MossvanePrepare`, still accepted from older prompts and sessions.
const NameList kReadOnlyProductTools = {
    "AutomationList",
    "BrainSearch",
    "CampaignDraft",
    "CampaignStatus",
    "FernvalePrepare",
    "LoadTools",
    "McpList",
    "McpProbe",
    "MemoryList",
    "MemoryRecall",
    "MemoryReviewCandidates",
    "MemoryScorecard",
    "MossvanePrepare",
    "MissionScan",
    "PlanningModelCatalog",
    "ProjectEvents",
    "SkillPreview",
    "SkillRead",
    "SkillsList",
};

// Cuts across the mutating and read-only product lists: CampaignStatus changes nothing, the other
// twelve are mutating. posture_allows_product_change tests this set before it looks at the
// posture, so adding a name opens that tool to every posture.
const NameList kMissionLifecycleTools = {
    "MissionClaim",    "MissionResume",          "MissionRelease",  "MissionTodos", "MissionBlock",
    "MissionAbort",    "MissionCheckpoint",      "MissionComplete", "CampaignPlan", "CampaignStatus",
    "CampaignPromote", "CampaignReviewComplete", "CampaignAbort",
};

// Restore is left out, so edit review does not hold it, although kWritingTools below does include
// it.
const NameList kEditReviewTools = {"Edit", "Write", "MultiEdit", "ApplyPatch", "EditSymbol"};

// Tools whose targets the docs-only posture limits to documentation paths.
const NameList kWritingTools = {"Write", "Edit", "MultiEdit", "ApplyPatch", "EditSymbol", "Restore"};

// Refused tools per posture. EditSymbol writes source files, so the postures
// that refuse Edit refuse it as well.
const NameList kDocsOnlyRefused = {"Bash", "BashOutput", "BashKill", "Verify", "WebFetch", "WebSearch"};
// Holds everything in kReadWebRefused plus WebFetch and WebSearch, so a tool added to that list
// normally belongs here too. BashOutput is in neither; only docs-only refuses it.
const NameList kReadOnlyRefused = {
    "Edit",     "Write",  "MultiEdit",      "ApplyPatch",      "EditSymbol", "Restore",  "Bash",
    "BashKill", "Verify", "GitHubPrCreate", "ComputerControl", "WebFetch",   "WebSearch"};
const NameList kReadWebRefused = {"Edit",       "Write",          "MultiEdit",      "ApplyPatch",
                                  "EditSymbol", "Restore",        "Bash",           "BashKill",
                                  "Verify",     "GitHubPrCreate", "ComputerControl"};

// Order is priority: with both "path" and "filePath" filled, "path" wins. The order has to agree
// with what the tool bodies read, or the gate would check one file while the body writes another.
const NameList kPathArgumentNames = {"file_path", "path", "filePath", "filepath", "filename", "file"};

// Substrings of an MCP tool's name that mark it as changing something; they
// are tested before the read-only verbs, so "fetch_and_update" is mutating.
const NameList kMcpMutatingVerbs = {
    "write",  "create", "update",   "delete",  "remove",   "edit",    "patch",  "set_", "put_",
    "post_",  "send",   "click",    "type",    "navigate", "fill",    "select", "drag", "drop",
    "upload", "close",  "evaluate", "press",   "hover",    "reload",  "resize", "exec", "apply",
    "commit", "push",   "merge",    "install", "enable",   "disable",
};
const NameList kMcpReadOnlyVerbs = {
    "get",   "list",  "read",   "search", "find",     "describe", "inspect", "status", "show",
    "fetch", "query", "lookup", "browse", "snapshot", "console",  "network", "diff",   "log",
};

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view trim_ascii_space(std::string_view text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Leaves leading space alone, because patch_envelope_paths accepts a header only at the very start
// of a line.
std::string_view trim_ascii_space_end(std::string_view text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Trims both ends, so an indented end marker still stops the scan, whereas an indented header is
// not taken for one.
bool is_patch_end_marker(std::string_view line) {
  line = trim_ascii_space(line);
  return line == "*** End Patch" || line == "*** End Patch ***";
}

// The file paths named by the operation headers of a patch envelope, up to
// its end marker. Every header line before the end marker starts an
// operation (a line beginning "*** " ends any body or hunk), so this is the
// exact set of paths the patch can touch.
std::vector<std::string> patch_envelope_paths(std::string_view text) {
  // Each header ends in a space while the line has lost its trailing space, so "*** Add File:"
  // with nothing after it is one character short and does not match. A matched header therefore
  // yields a non-empty path.
  static constexpr std::string_view kHeaders[] = {"*** Add File: ", "*** Delete File: ", "*** Update File: "};
  std::vector<std::string> paths;
  std::size_t pos = 0;
  // Text ending in a newline leads to one last pass with pos equal to the size; substr accepts
  // that position and gives an empty line. Empty text takes the same route.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before the headers, so operations written after the end marker are not reported.
    if (is_patch_end_marker(line)) break;
    std::string_view stripped = trim_ascii_space_end(line);
    for (auto header : kHeaders) {
      if (stripped.substr(0, header.size()) == header) {
        // Copies the path into an owned string, because text may view a temporary that is gone
        // once the caller's statement ends.
        paths.emplace_back(trim_ascii_space(stripped.substr(header.size())));
        break;
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return paths;
}

// The text the patch body reads: the first of `patch`, `input`, `diff` that
// is present decides.
std::string patch_argument_text(const Json& arguments) {
  if (!arguments.is_object()) return {};
  for (const char* key : {"patch", "input", "diff"}) {
    auto it = arguments.find(key);
    // A present key settles the matter even with the wrong type: {"patch": 5, "input": "..."}
    // gives empty text, and input is not consulted.
    if (it != arguments.end()) return it->is_string() ? it->get<std::string>() : std::string();
  }
  return {};
}

}  // namespace

bool name_listed(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Tries the exact fast path, then a reduced key, then gives up and returns the input. "Read-File"
// becomes the key "readfile" and so Read; "mcp__fs__read" becomes "mcpfsread", has no entry and
// comes back as written.
std::string canonical_tool_name(std::string_view name) {
  if (name_listed(kCanonicalFastPath, name)) return std::string(name);
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (is_ascii_alnum(u)) key.push_back(static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u));
  }
  const auto& map = alias_map();
  auto it = map.find(key);
  if (it != map.end()) return std::string(it->second);
  // Also reached with an empty key, from a name that is empty or pure punctuation, since no alias
  // key is empty.
  return std::string(name);
}

AliasTableSize alias_table_size() { return {alias_map().size(), alias_groups().size()}; }

// Joins the two mutating lists once and returns a reference to the static result. The first call
// has to come after this file's namespace-scope lists are initialised, as the copy is never
// rebuilt.
const std::vector<std::string_view>& mutating_tool_names() {
  static const NameList all = [] {
    NameList list = kCoreMutatingTools;
    list.insert(list.end(), kMutatingProductTools.begin(), kMutatingProductTools.end());
    return list;
  }();
  return all;
}

const std::vector<std::string_view>& product_tool_names() {
  static const NameList all = [] {
    NameList list = kMutatingProductTools;
    list.insert(list.end(), kReadOnlyProductTools.begin(), kReadOnlyProductTools.end());
    return list;
  }();
  return all;
}

const std::vector<std::string_view>& mutating_product_tool_names() { return kMutatingProductTools; }
const std::vector<std::string_view>& mission_lifecycle_tool_names() { return kMissionLifecycleTools; }
const std::vector<std::string_view>& edit_review_tool_names() { return kEditReviewTools; }
const std::vector<std::string_view>& path_argument_names() { return kPathArgumentNames; }

// Canonicalises, unlike the product tests below, so "shell" counts as Bash and is mutating. MCP
// names have no entry here and give false; mcp_tool_looks_read_only judges those.
bool is_mutating_tool(std::string_view name) {
  return name_listed(mutating_tool_names(), canonical_tool_name(name));
}
bool is_product_tool(std::string_view name) { return name_listed(product_tool_names(), name); }
bool is_mutating_product_tool(std::string_view name) { return name_listed(kMutatingProductTools, name); }
bool is_mission_lifecycle_tool(std::string_view name) { return name_listed(kMissionLifecycleTools, name); }
bool is_edit_review_tool(std::string_view name) { return name_listed(kEditReviewTools, name); }

// The always flag outranks the switch, and the switch value counts only when the run follows it:
// {false, false, true} needs no review.
bool edit_review_required(const EditReviewFlags& flags, std::string_view name) {
  if (!is_edit_review_tool(canonical_tool_name(name))) return false;
  if (flags.edit_review_always) return true;
  if (flags.edit_review_follows_switch) return flags.edit_review_switch;
  return false;
}

std::string_view to_string(ToolPosture posture) {
  switch (posture) {
    case ToolPosture::Full:
      return "full";
    case ToolPosture::DocsOnly:
      return "docs-only";
    case ToolPosture::ReadOnly:
      return "read-only";
    case ToolPosture::ReadWeb:
      return "read-web";
  }
  return "full";
}

Result<ToolPosture> parse_tool_posture(std::string_view text) {
  // Compares against to_string, so the stored spellings are kept in one place; a new posture still
  // has to be added to this list and to the error text.
  for (auto p : {ToolPosture::Full, ToolPosture::DocsOnly, ToolPosture::ReadOnly, ToolPosture::ReadWeb}) {
    if (text == to_string(p)) return p;
  }
  return make_error(std::errc::invalid_argument,
                    "unknown variant `" + std::string(text) +
                        "`, expected one of `full`, `docs-only`, `read-only`, `read-web`");
}

std::string_view posture_message_form(ToolPosture posture) {
  return posture == ToolPosture::ReadWeb ? std::string_view("read+web") : to_string(posture);
}

// Refusal lists, not admission lists: a name they do not hold is admitted, extension names
// included. The caller has to pass the canonical name, since "edit_file" does not equal "Edit".
bool posture_allows_tool(ToolPosture posture, std::string_view name) {
  switch (posture) {
    case ToolPosture::Full:
      return true;
    case ToolPosture::DocsOnly:
      return !name_listed(kDocsOnlyRefused, name);
    case ToolPosture::ReadOnly:
      return !name_listed(kReadOnlyRefused, name);
    case ToolPosture::ReadWeb:
      return !name_listed(kReadWebRefused, name);
  }
  // A value outside the enumeration admits nothing, whereas to_string falls back to "full" for it.
  return false;
}

bool posture_allows_product_change(ToolPosture posture, std::string_view name) {
  if (is_mission_lifecycle_tool(name)) return true;
  switch (posture) {
    case ToolPosture::Full:
      return true;
    case ToolPosture::DocsOnly:
      return name == "MemoryRemember" || name == "WikiAppendLog";
    case ToolPosture::ReadOnly:
    case ToolPosture::ReadWeb:
      return false;
  }
  return false;
}

// Does not say whether the tool is admitted; posture_allows_tool answers that. Under docs-only,
// Edit passes there and is then bound to documentation paths because this returns true.
bool posture_limits_writes_to_docs(ToolPosture posture, std::string_view name) {
  return posture == ToolPosture::DocsOnly && name_listed(kWritingTools, name);
}

// Three outcomes: named paths, a target left to the body, or neither, which means a tool outside
// these branches, a missing path or a patch without headers. Expects the canonical name, because
// "edit_file" would fall through and report no target.
WriteTargets tool_write_targets(std::string_view canonical_name, const Json& arguments) {
  WriteTargets targets;
  if (canonical_name == "Write" || canonical_name == "Edit" || canonical_name == "MultiEdit") {
    std::string path = arg_str_any(arguments, kPathArgumentNames);
    if (!path.empty()) targets.paths.push_back(std::move(path));
  } else if (canonical_name == "ApplyPatch") {
    targets.paths = patch_envelope_paths(patch_argument_text(arguments));
  } else if (canonical_name == "EditSymbol") {
    // Any path argument is ignored here, as the file written is found by the symbol search.
    targets.decided_by_body = true;
  } else if (canonical_name == "Restore") {
    // A positive sequence number beats a path in the same call; zero, negative or absent falls
    // back to the path arguments. With neither, the result is empty.
    if (arg_int(arguments, "seq", 0) > 0) {
      targets.decided_by_body = true;
    } else {
      std::string path = arg_str_any(arguments, kPathArgumentNames);
      if (!path.empty()) targets.paths.push_back(std::move(path));
    }
  }
  return targets;
}

std::optional<std::string> mcp_tool_name(std::string_view server, std::string_view tool) {
  server = trim_unicode(server);
  tool = trim_unicode(tool);
  // Checked after trimming, so a part made of white space alone gives no name rather than
  // "mcp____read".
  if (server.empty() || tool.empty()) return std::nullopt;
  std::string name = "mcp__";
  name.append(server).append("__").append(tool);
  return name;
}

// Isolates the tool part, then lets mutating verbs, read verbs and the hint decide in that order.
// "list_and_delete" contains both "list" and "delete" and is judged mutating; "ping" has no verb,
// so its hint decides.
bool mcp_tool_looks_read_only(std::string_view name, std::string_view hint) {
  std::string_view tool_part = name;
  constexpr std::string_view kPrefix = "mcp__";
  if (name.substr(0, kPrefix.size()) == kPrefix) {
    std::string_view rest = name.substr(kPrefix.size());
    auto sep = rest.find("__");
    // Cuts at the first separator, so the server name has no say: "mcp__updater__list" is judged
    // on "list". A tool part holding its own "__" stays whole.
    if (sep != std::string_view::npos) tool_part = rest.substr(sep + 2);
  }
  std::string lowered = ascii_lowered(tool_part);
  // Plain substring tests, so the underscore in "set_" and "put_" matters: "settings" escapes,
  // while "output_list" contains "put_" and counts as mutating.
  for (auto verb : kMcpMutatingVerbs) {
    if (lowered.find(verb) != std::string::npos) return false;
  }
  for (auto verb : kMcpReadOnlyVerbs) {
    if (lowered.find(verb) != std::string::npos) return true;
  }
  // Consulted only when no verb matched, so a description cannot overrule a mutating name.
  std::string lowered_hint = ascii_lowered(hint);
  return lowered_hint.find("read-only") != std::string::npos ||
         lowered_hint.find("readonly") != std::string::npos;
}

std::string arg_str_any(const Json& arguments, const std::vector<std::string_view>& names) {
  for (auto name : names) {
    std::string value = arg_str(arguments, name);
    // Empty text counts as absent and the search goes on, but a single space is a value.
    if (!value.empty()) return value;
  }
  return {};
}

// Takes the copy first, so arguments stay untouched. A caller in source replaces one already in
// the copy as a whole, without merging members.
Json copy_tool_arguments(const Json& arguments, const Json* source) {
  Json copy = arguments;
  if (source != nullptr && source->is_object()) {
    auto it = source->find("caller");
    if (it != source->end() && it->is_object()) {
      // Arguments that are not an object, an array for instance, are copied without a caller.
      if (copy.is_object()) {
        copy["caller"] = *it;
      }
    }
  }
  return copy;
}

}  // namespace mossvane

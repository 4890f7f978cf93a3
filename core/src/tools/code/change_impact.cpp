/*
 * Turns a git diff into a ranked report on how widely the touched Rust items are named.
 * run_change_impact_tool drives the path: changed_rust_symbols reduces the diff to new-side line
 * numbers, maps each number to the smallest item around it and counts that item's name with git
 * grep. build_change_impact_report then grades, sorts and sums up the counts, and
 * render_change_impact prints the result without judging again. A git process that cannot start
 * reads as empty output, so it shortens the list or lowers a count instead of raising an error.
 */
#include "tools/code/change_impact.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/utf8.hpp"
#include "git/commands.hpp"
#include "tools/args.hpp"
#include "tools/code/code_text.hpp"
#include "tools/code/rust_items.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNote =
    "Counts are whole-word identifier matches (include the definition; may include unrelated same-named "
    "symbols) — not a real call graph.";

// Entries must be lower case, since is_common_symbol_name lowers only the name it looks up. A name
// found here can reach Medium at most, and becomes Noise once its counts are large.
const std::vector<std::string_view> kCommonNames = {
    "ui",        "self",     "ctx",      "tx",      "rx",        "id",
    "ok",        "err",      "error",    "result",  "value",     "data",
    "item",      "path",     "file",     "name",    "text",      "msg",
    "key",       "val",      "tmp",      "buf",     "out",       "inp",
    "tests",     "test",     "main",     "new",     "default",   "clone",
    "drop",      "from",     "into",     "as_str",  "to_string", "format",
    "push",      "len",      "is_empty", "unwrap",  "expect",    "clone_from",
    "label",     "open",     "close",    "show",    "hide",      "render",
    "draw",      "paint",    "layout",   "update",  "refresh",   "drain",
    "clear",     "reset",    "load",     "save",    "run",       "start",
    "stop",      "send",     "recv",     "read",    "write",     "get",
    "set",       "add",      "remove",   "insert",  "delete",    "create",
    "build",     "init",     "handle",   "process", "apply",     "click",
    "hover",     "focus",    "blur",     "input",   "output",    "frame",
    "rect",      "size",     "width",    "height",  "color",     "style",
    "theme",     "state",    "status",   "config",  "options",   "params",
    "args",      "index",    "count",    "next",    "prev",      "first",
    "last",      "iter",     "map",      "filter",  "fold",      "collect",
    "into_iter", "to_owned", "as_ref",   "as_mut",  "borrow",    "clone_from_slice",
};

// An unsigned decimal with an optional leading '+'; none when unreadable.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Nineteen digits are at most 9,999,999,999,999,999,999, which still fits in 64 bits, so the
  // loop below cannot overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The exit status is not consulted: git grep exits with 1 when nothing matches, and that simply
// arrives here as empty text.
std::string git_stdout(const fs::path& root, std::vector<std::string> args, GitRunner& git) {
  GitOutput out = run_git_output(git_query_args(std::move(args)), root, git);
  if (out.spawn_error) return {};
  return out.stdout;
}

// Takes the definition's own line or file off a count. Zero stays zero, because an unsigned 0 - 1
// would wrap to a huge number.
std::uint64_t less_one(std::uint64_t n) { return n == 0 ? 0 : n - 1; }

}  // namespace

// Walks the diff once. `current` says whether the latest "+++" line named a file, so hunks that
// follow "+++ /dev/null" (a deleted file) are not added to the file before it.
std::vector<DiffFileLines> parse_zero_context_diff(std::string_view diff) {
  std::vector<DiffFileLines> files;
  bool current = false;
  for (std::string_view line : codetext::split_lines_keep_last(diff)) {
    if (line.substr(0, 6) == "+++ b/") {
      // Trimming also removes the carriage return of a CRLF diff, which would otherwise stay in
      // the path and hide the ".rs" ending.
      files.push_back(DiffFileLines{std::string(trim_unicode(line.substr(6))), {}});
      current = true;
    } else if (line.substr(0, 4) == "+++ ") {
      current = false;
    } else if (line.substr(0, 2) == "@@" && current) {
      std::size_t plus = line.find(" +");
      if (plus == std::string_view::npos) continue;
      std::string_view rest = line.substr(plus + 2);
      std::size_t next = rest.find(" +");
      if (next != std::string_view::npos) rest = rest.substr(0, next);
      std::string_view token = rest.substr(0, rest.find(' '));
      std::size_t comma = token.find(',');
      // An unreadable start becomes 0, which the range check below rejects, so the hunk is
      // dropped.
      std::uint64_t start = parse_count(token.substr(0, comma)).value_or(0);
      // A header without a comma, such as "+3", stands for one line.
      std::uint64_t count = 1;
      if (comma != std::string_view::npos) count = parse_count(token.substr(comma + 1)).value_or(1);
      // A pure deletion such as "+9,0" has no new-side lines and adds nothing. Requiring a start
      // of at least 1 also keeps the `number - 1` in changed_rust_symbols from wrapping.
      if (start >= 1 && count >= 1) {
        for (std::uint64_t n = start; n < start + count; ++n) files.back().lines.push_back(n);
      }
    }
  }
  files.erase(
      std::remove_if(files.begin(), files.end(), [](const DiffFileLines& f) { return f.lines.empty(); }),
      files.end());
  return files;
}

// For a single base revision the new side of the diff is the working tree, which is why the line
// numbers can index the text read from disk. A null runner means the system git; files that cannot
// be resolved or read are passed over.
std::vector<ChangedFile> changed_rust_symbols(const fs::path& root, const std::optional<std::string>& base,
                                              GitRunner* git_runner, const std::atomic<bool>* cancel) {
  GitRunner& git = git_runner != nullptr ? *git_runner : system_git_runner();
  std::vector<std::string> diff_args = {"diff"};
  diff_args.insert(diff_args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
  // Without context lines each hunk range covers changed lines only; with the usual three,
  // neighbouring items would count as touched. The closing "--" ends the revisions and names no
  // paths.
  diff_args.insert(diff_args.end(), {"-U0", "--end-of-options", base ? *base : std::string("HEAD"), "--"});
  std::string diff = git_stdout(root, std::move(diff_args), git);

  std::vector<ChangedFile> out;
  for (const DiffFileLines& file : parse_zero_context_diff(diff)) {
    // Hands back the files finished so far, with no sign that the list is partial; the caller has
    // to look at the flag itself.
    if (cancel != nullptr && cancel->load()) return out;
    // The length test comes first so that `size() - 3` cannot wrap on a shorter path.
    if (file.path.size() < 3 || file.path.compare(file.path.size() - 3, 3, ".rs") != 0) continue;
    auto resolved = resolve_workspace_path(root, file.path);
    if (!resolved.has_value()) continue;
    auto text = codetext::read_utf8_file(resolved.value());
    if (!text) continue;
    auto lines = codetext::split_lines(*text);
    std::vector<RustItem> items = scan_rust_items(lines);

    std::vector<TouchedSymbol> taken;
    for (std::uint64_t number : file.lines) {
      // Diff lines start at 1, scanned items at 0 with an inclusive end.
      std::size_t index = static_cast<std::size_t>(number - 1);
      const RustItem* best = nullptr;
      // The shortest enclosing item wins, so a change in a method counts for the method and not
      // its impl block. With an impl at indexes 2 to 12 and a method at 7 to 11, index 10 lies in
      // both, and the span 4 beats 10.
      for (const RustItem& item : items) {
        if (index < item.start || index > item.end) continue;
        if (best == nullptr || item.end - item.start < best->end - best->start) best = &item;
      }
      if (best == nullptr) continue;
      // Names are compared, not positions, because the search below counts by name and would give
      // the same figures twice. The range kept is that of the item touched first.
      bool seen = std::any_of(taken.begin(), taken.end(),
                              [&](const TouchedSymbol& t) { return t.name == best->name; });
      if (seen) continue;
      taken.push_back(TouchedSymbol{best->name, best->start + 1, best->end + 1, 0, 0});
    }
    for (TouchedSymbol& symbol : taken) {
      // The name is taken literally (-F) and as a whole word (-w), so `compute_total` does not
      // match `compute_total_helper`; -e keeps it from being read as an option.
      std::string found =
          git_stdout(root, {"grep", "--no-color", "-n", "-F", "-w", "-e", symbol.name, "--", "*.rs"}, git);
      std::set<std::string> paths;
      // Each output line is "path:line:text", so two uses on one source line count once, and the
      // part before the first colon gives the distinct files.
      for (std::string_view line : codetext::split_lines(found)) {
        if (line.empty()) continue;
        ++symbol.references;
        paths.insert(std::string(line.substr(0, line.find(':'))));
      }
      symbol.files = paths.size();
    }
    // Stable, so names with equal counts stay in the order the diff touched them.
    std::stable_sort(taken.begin(), taken.end(), [](const TouchedSymbol& a, const TouchedSymbol& b) {
      return a.references > b.references;
    });
    if (!taken.empty()) out.push_back(ChangedFile{file.path, std::move(taken)});
  }
  return out;
}

std::string_view to_string(ImpactLevel level) {
  switch (level) {
    case ImpactLevel::High:
      return "High";
    case ImpactLevel::Medium:
      return "Medium";
    case ImpactLevel::Low:
      return "Low";
    case ImpactLevel::Noise:
      return "Noise";
  }
  return "Low";
}

bool is_common_symbol_name(std::string_view name) {
  std::string lowered = ascii_lowered(name);
  if (std::find(kCommonNames.begin(), kCommonNames.end(), lowered) != kCommonNames.end()) return true;
  // The length is in bytes: "é" takes two in UTF-8 and passes this test, but fails the ASCII check
  // below.
  if (name.empty() || name.size() > 2) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Grades every touched symbol, sorts the items, then derives the totals and the summary sentence
// from the sorted list. The summary picks the first case that applies, from High down to
// all-local.
ChangeImpactReport build_change_impact_report(const std::vector<ChangedFile>& files,
                                              const std::optional<std::string>& base) {
  ChangeImpactReport report;
  report.scope = base ? "vs " + *base : std::string("uncommitted changes vs HEAD");
  report.note = std::string(kNote);
  for (const ChangedFile& file : files) {
    for (const TouchedSymbol& symbol : file.symbols) {
      ImpactItem item;
      item.name = symbol.name;
      item.path = file.path;
      item.start_line = symbol.start_line;
      item.end_line = symbol.end_line;
      item.files = symbol.files;
      item.references = symbol.references;
      const std::uint64_t r = symbol.references, f = symbol.files;
      const std::uint64_t r1 = less_one(r), f1 = less_one(f);
      const bool common = is_common_symbol_name(symbol.name);
      // Tested before the width rules, so a common name with large counts cannot be graded as
      // wide. `update` on 40 lines is Noise, on 13 lines it goes on to the rules below.
      if (common && (r >= 40 || f >= 12)) {
        item.level = ImpactLevel::Noise;
      } else if (r >= 20 && (symbol.name == "PREFIXES" || ascii_lowered(symbol.name) == "tests")) {
        // These two names turn to Noise from 20 lines on, where other common names need 40 lines
        // or 12 files.
        item.level = ImpactLevel::Noise;
      } else if (r < 2) {
        // One match is the definition itself; zero happens when the search returned nothing.
        item.level = ImpactLevel::Low;
      } else if (f1 >= 4 || r1 >= 12) {
        // Reached with 5 files or 13 lines in all. `wide` on 13 lines has 12 others and is High; a
        // common name with the same count is Medium.
        item.level = common ? ImpactLevel::Medium : ImpactLevel::High;
      } else if (r1 >= 4 || f1 >= 2) {
        // 5 lines leave 4 others and 3 files leave 2 others, each enough for Medium; 2 lines in
        // one file fall through to Low.
        item.level = ImpactLevel::Medium;
      } else {
        item.level = ImpactLevel::Low;
      }
      switch (item.level) {
        case ImpactLevel::High:
          item.detail = fmt::format("wide fan-out — ~{} matches across {} other file(s)", r1, f1);
          item.advice = fmt::format(
              "Open diff and re-check Callers of `{}` (tree-sitter call edges) before commit", item.name);
          break;
        case ImpactLevel::Medium:
          item.detail = fmt::format("may affect ~{} call sites across {} other file(s)", r1, f1);
          item.advice = fmt::format("Skim other uses of `{}` if the signature/behavior changed", item.name);
          break;
        case ImpactLevel::Low:
          item.detail = r > 1 ? fmt::format("~{} other match(es) in {} file(s)", r1, f1)
                              : std::string("only defined here — low blast radius");
          item.advice = "Safe to treat as local — no broad follow-up";
          break;
        case ImpactLevel::Noise:
          item.detail =
              fmt::format("name is too common (~{} matches in {} files) — ignore as blast radius", r, f);
          item.advice = "Skip — count is polluted by a common identifier";
          break;
      }
      report.items.push_back(std::move(item));
    }
  }
  // Levels compare by their order in the enum, High first and Noise last, so reordering the
  // enumerators would reorder the report. The name and path ties make the order independent of the
  // diff's.
  std::stable_sort(report.items.begin(), report.items.end(), [](const ImpactItem& a, const ImpactItem& b) {
    if (a.level != b.level) return a.level < b.level;
    if (a.references != b.references) return a.references > b.references;
    if (a.name != b.name) return a.name < b.name;
    return a.path < b.path;
  });
  for (const ImpactItem& item : report.items) {
    switch (item.level) {
      case ImpactLevel::High:
        ++report.high;
        break;
      case ImpactLevel::Medium:
        ++report.medium;
        break;
      case ImpactLevel::Low:
        ++report.low;
        break;
      case ImpactLevel::Noise:
        ++report.noise;
        break;
    }
  }
  auto plural = [](std::uint64_t n) { return n == 1 ? "" : "s"; };
  if (report.items.empty()) {
    report.summary = "No touched source symbols in this diff.";
  } else if (report.high > 0) {
    std::string names;
    int listed = 0;
    for (const ImpactItem& item : report.items) {
      // The list is already sorted, so the three names shown are the most referenced of the High
      // ones.
      if (item.level != ImpactLevel::High || listed == 3) continue;
      if (listed++ > 0) names += ", ";
      names += item.name;
    }
    report.summary = fmt::format("{} high-risk symbol{} — re-check callers of {} before you commit.",
                                 report.high, plural(report.high), names);
  } else if (report.medium > 0) {
    report.summary =
        fmt::format("{} medium-risk symbol{} — skim other uses if behavior changed; rest looks local.",
                    report.medium, plural(report.medium));
  } else if (report.low == 0) {
    // High and medium are both zero by now, so a low count of zero means that every item is Noise.
    report.summary = "Only common/noisy names matched — no useful blast-radius signal.";
  } else if (report.noise > 0) {
    report.summary = fmt::format("Low blast radius on real symbols; {} noisy name{} ignored.", report.noise,
                                 plural(report.noise));
  } else {
    report.summary = "Low blast radius — touched symbols look local.";
  }
  return report;
}

std::string render_change_impact(const ChangeImpactReport& report) {
  std::string out = fmt::format("Change impact ({}):\n{}\n", report.scope, report.summary);
  if (report.items.empty()) return out;
  out += fmt::format("\nSummary: {} symbol(s) · {} high · {} medium · {} low", report.items.size(),
                     report.high, report.medium, report.low);
  if (report.noise > 0) out += fmt::format(" · {} noise (hidden below)", report.noise);
  out += "\n";
  // Points into the report's own items, which stay unchanged while the text is built.
  std::vector<const ImpactItem*> real;
  for (const ImpactItem& item : report.items) {
    if (item.level != ImpactLevel::Noise) real.push_back(&item);
  }
  if (!real.empty()) {
    out += "\nWhat to check:\n";
    // At most 12 items are written out; a thirteenth becomes "…and 1 more".
    for (std::size_t i = 0; i < real.size() && i < 12; ++i) {
      const ImpactItem& item = *real[i];
      out += fmt::format("  [{}] `{}` in {}:{}\n    {}\n    → {}\n", to_string(item.level), item.name,
                         item.path, item.start_line, item.detail, item.advice);
    }
    if (real.size() > 12) out += fmt::format("  …and {} more\n", real.size() - 12);
  }
  if (report.noise > 0) {
    out += "\nSkipped noisy names (too common to trust): ";
    bool first = true;
    for (const ImpactItem& item : report.items) {
      if (item.level != ImpactLevel::Noise) continue;
      if (!first) out += ", ";
      out += item.name;
      first = false;
    }
    out += "\n";
  }
  out += fmt::format("\n({})\n", report.note);
  return out;
}

ToolResult run_change_impact_tool(const Json& arguments, const ToolContext& context, GitRunner* git) {
  std::string base_text(trim_unicode(arg_str(arguments, "base")));
  std::optional<std::string> base;
  // A base of blanks only counts as none, which compares against HEAD.
  if (!base_text.empty()) base = base_text;
  const std::atomic<bool>* cancel = context.cancel_flag.get();
  auto files = changed_rust_symbols(context.workspace_root, base, git, cancel);
  // A cancelled scan returns a partial list that looks like a full one, so the flag is read again
  // here before a report is built from it.
  if (cancel != nullptr && cancel->load()) return ToolResult::failure(cancelled_tool_result());
  return ToolResult::success(render_change_impact(build_change_impact_report(files, base)));
}

}  // namespace mossvane

/*
 * Holds the text of the built-in skills as compile-time constants and turns an entry into the
 * content of a SKILL.md file. Each markdown body is a raw literal, and one table joins it to a
 * slug-like name and a one-line description. Callers walk the table through a span and pass an
 * entry to the formatter, which puts front matter before the body in the shape that the parser in
 * skill.cpp reads back. The slug test searches the same table, so a new entry is known to listing
 * and lookup alike. Nothing here changes at run time, so no locking is needed.
 */
#include "skills/builtin_skills.hpp"

#include <algorithm>
#include <array>

namespace mossvane {

namespace {

// The literal opens directly before the `#`, so the body starts with its heading and not with a
// blank line. It ends at the first closing parenthesis followed by a double quote, so the text
// itself must not contain that pair. Line breaks and backslashes are kept exactly as typed.
constexpr std::string_view kSelfImprovementBody = R"(# Self-improvement cycle

One cycle improves the harness by one step, backed by evidence, and then stops.

1. **Baseline.** Read what the last cycle recorded (the project events and the wiki log) and the git history
   since then. Write down what changed and what is still open.
2. **Choose.** Pick at most one improvement that the evidence supports: a failure seen more than once, a slow
   step that was measured, a gap an operator named. No evidence, no change.
3. **Build.** Do the work through the normal mission or campaign flow, and prove it with a fresh check you
   can run (a test, a command, a reproduction) that failed before and passes now.
4. **Record and stop.** Log the cycle with `WikiAppendLog`, keep any lasting lesson with `MemoryRemember`,
   and end the cycle.

Never:
- schedule yourself to run again, or loop into a second cycle;
- accept or approve your own work in place of the operator;
- change several things at once, or change anything without evidence.
)";

constexpr std::string_view kInstallSkillBody = R"(# Install a skill

1. Run `SkillPreview` with the URL, gist, `owner/repo` or `.git` address the operator gave.
2. Show the operator what the preview found: the skill names, what each one does and where it comes from.
3. Wait until the operator clearly says yes. Silence or a vague answer is not approval.
4. Run `SkillInstall` with the same source.
5. Tell the operator the slugs that were installed.

Notes:
- Only https sources are accepted.
- Repositories are cloned shallowly.
- Installing is refused in plan mode; say so and stop.
)";

// The opening paragraph does not become the description in a scan: the formatter writes a
// description key, and `skill_from_text` looks for that key before it falls back to the body.
constexpr std::string_view kStartFeatureBody = R"(# Start a feature

**Ground only when needed.** If the brief is thin or touches code you do not know, call `MossvanePrepare` or
`MemoryRecall` first. A clear, specific brief needs no extra grounding.

**Then do the work.** Do not stop to ask the operator to approve a plan.

Scope:
- *Small change:* edit, review your own diff, run the checks that prove it, commit.
- *Large change:* lay it out with `CampaignPlan` so it runs as tracked missions.

When the code is unfamiliar, send a read-only scout (a delegate that only reads) to map it before you edit.
)";

// The heading differs from the table name on purpose of use: a scan reports the front-matter name
// `finish-pr`, while `check_skill_path` returns the first heading, "Finish and ship", as the
// title.
constexpr std::string_view kFinishPrBody = R"(# Finish and ship

1. **Gate.** Run the repository's real checks (its build, tests and linters), not a subset you picked.
2. **Review yourself.** Read your own diff as a reviewer would; fix what you find.
3. **Commit.** Stage only the files of this change and write a message that says why.
4. **Log.** Note what shipped with `WikiAppendLog`, or keep a lasting lesson with `MemoryRemember`.
5. **Pull request, only when asked.** Push a feature branch (never the main branch) and open the request.

Leave the merge to the operator. Do not wait for them to commit for you or to read hunks.
)";

constexpr std::string_view kFixTestBody = R"(# Fix a failing test

1. **Read the test** from top to bottom before touching anything.
2. **Read the failing assertion in context:** what value was expected, and why.
3. **Reproduce it alone:** run only that test and see the same failure.
4. **Narrow it:** check `MemoryRecall` for earlier notes on this area, then cut the failing path down.
5. **Decide:** is the test wrong, or the code? Fix the one that is wrong, and say which.
6. **Verify the whole suite,** not just the one test.
7. **Keep the lesson** with `MemoryRemember` when it will help next time.

Never skip, disable or delete a failing test to make the suite green.
)";

constexpr std::string_view kReviewPrBody = R"(# Review before you commit

Review your own change; the operator judges the product afterwards, not the hunks.

- **Diff scan:** read every changed line once.
- **Scope:** nothing unrelated slipped in; no stray debug output or temporary files.
- **Naming:** names say what things are and match the code around them.
- **Security smells:** secrets, unchecked input reaching a shell, SQL or a path, permissions made wider.
- **Tests:** the change is covered, and the tests assert real behaviour.
- **Comments:** they explain why, and none is left stale.

Then commit exactly the files in scope.
)";

constexpr std::string_view kGenerateReportBody = R"(# Generate a report

1. **Gather** what the project knows with `MemoryRecall`, `MemoryList`, `ProjectEvents` and any other tool
   that answers the question.
2. **Structure** it for the angle the operator asked for: status, risks, a timeline, a comparison.
3. **Render** one self-contained HTML file under `reports/` (styles and charts inline; nothing loaded from
   the network).
4. **Hand off** the file's path and a two-line summary.

Charts (inline SVG or CSS):
- draw only numbers you actually gathered, and label the units;
- scale axes from zero unless you say otherwise;
- name the source of every figure in the report.
)";

// The table's description of this skill repeats `ExtCreate`, `ExtInstall`, `ExtAction` and
// `invoke-mcp`, so renaming one of them means editing both texts.
constexpr std::string_view kAuthorExtensionBody = R"(# Author an extension

**Manifest.** Every extension is a folder with an `extension.json` describing its id, name, version, views
and actions. Keep it valid JSON; the window reloads it when it changes.

**Create and install.** `ExtCreate` scaffolds a new extension; `ExtInstall` installs one from a folder or a
shared zip.

**Scope.** A project extension lives in this workspace and travels with it; a global extension is
available in every workspace on this machine. Prefer project scope unless the operator wants it everywhere.

**Actions.** `ExtAction` verbs drive what an extension does, including `invoke-mcp` to call a tool of a
connected MCP server. Live sources keep a view's data fresh.

**Sharing.** Package the folder as a zip; the receiver installs it with `ExtInstall`.

**When to use WASM.** Only for real computation that plain actions cannot express.

Never use HTML, webviews or VS Code APIs: extensions draw through the manifest's native views.
)";

// The size is written out: a ninth entry without raising it fails to compile, but removing one
// without lowering it leaves an entry with empty views, and the empty string would then count as a
// built-in slug. Each description must stay on one line, because the front-matter pattern reads to
// the end of the line only. `\xE2\x80\x94` is the UTF-8 form of a long dash; the space after it
// matters, since a hex escape would swallow a following hex digit.
constexpr std::array<BuiltinSkill, 8> kSkills{{
    {"self-improvement-cycle",
     "Run one bounded, evidence-led improvement cycle for the Mossvane harness after reviewing the last "
     "cycle "
     "and changes since it.",
     kSelfImprovementBody},
    {"install-skill",
     "Install a skill into this project from a URL or git repo. Use when the operator asks to install/add a "
     "skill, gives you a SKILL.md link, a gist, a GitHub repo (owner/repo), or a .git URL.",
     kInstallSkillBody},
    {"start-feature",
     "Use at the start of any new feature, bug fix, or non-trivial code change. Ground in memory, then do "
     "the "
     "work \xE2\x80\x94 do not wait for the operator to approve a plan.",
     kStartFeatureBody},
    {"finish-pr",
     "Use when the work is ready to ship or the operator wants a PR. Run the repo's real gate, commit if "
     "needed, open the PR. Do not wait for them to commit or review hunks.",
     kFinishPrBody},
    {"fix-test",
     "Use when a test is failing and the operator wants it green. Walks the standard debug sequence "
     "\xE2\x80\x94 "
     "read the test first, understand the assertion, narrow the scope, then fix.",
     kFixTestBody},
    {"review-pr",
     "Agent-only self-review before you commit or open a PR. Never ask the operator to read hunks "
     "\xE2\x80\x94 "
     "they taste-test the product after you ship.",
     kReviewPrBody},
    {"generate-report",
     "Use when the operator wants a report, summary, status overview, or visual snapshot of what the project "
     "knows. Generates a standalone HTML report from project memory on demand \xE2\x80\x94 no wiki to "
     "maintain.",
     kGenerateReportBody},
    {"author-extension",
     "How to author and share Mossvane extensions. Use ExtCreate/ExtInstall, understand extension.json, hot "
     "reload, project vs global, live sources, ExtAction verbs (including invoke-mcp), zip share. Never use "
     "HTML, webviews, or VS Code APIs.",
     kAuthorExtensionBody},
}};

}  // namespace

// The span points at static storage, so it and the views inside its entries stay valid for the
// whole run. The order is that of the table.
std::span<const BuiltinSkill> builtin_skills() { return kSkills; }

// For `fix-test` the result begins with `---`, `name: fix-test`, the description line, `---` and a
// blank line, then `# Fix a failing test`. Reading it back with `skill_from_text` gives the same
// name and description.
std::string skill_file_text(const BuiltinSkill& skill) {
  // The dashes must be the very first bytes: `split_front_matter` compares the first three
  // characters and otherwise treats the whole text as body.
  std::string text = "---\nname: ";
  text += skill.name;
  text += "\ndescription: ";
  // The value goes in without quoting or escaping. A line break would cut it short on reading, and
  // a quotation mark at either end would be stripped.
  text += skill.description;
  // The first line feed ends the description and also belongs to the closing mark, which is
  // searched as a line feed plus three dashes. Stripping the front matter removes one of the two
  // that follow, so the body read back keeps one leading blank line until it is trimmed.
  text += "\n---\n\n";
  text += skill.body;
  return text;
}

// Compares bytes exactly: `fix-test` is found, `Fix-Test` is not. A display name has to go through
// `skill_slug` first.
bool is_builtin_skill_slug(std::string_view slug) {
  return std::any_of(kSkills.begin(), kSkills.end(), [&](const BuiltinSkill& s) { return s.name == slug; });
}

}  // namespace mossvane

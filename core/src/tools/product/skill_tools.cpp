/*
 * Turns JSON arguments into calls on the skill library and its results into texts for the agent.
 * The functions keep no state of their own: what they share is the skill folders and statistics
 * under the state root that the context gives. Each returns at the first failed check, and errors
 * from the library are passed on unchanged. Installing is the one step here that asks for an
 * approval, and it compares the skills before and after to report replacements. Installing and
 * creating bring the statistics up to date after the files are written.
 */
#include "tools/product/skill_tools.hpp"

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/brain_ops.hpp"
#include "brain/memory_lifecycle.hpp"
#include "brain/skill_stats.hpp"
#include "skills/skill.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/product/install_approval.hpp"
#include "tools/product/product_args.hpp"
#include "tools/product/skill_install.hpp"

namespace mossvane {

namespace {

// Passes on the run's cancel flag and leaves the other options at their defaults. Local sources
// thus stay off for the agent, and downloads keep the normal address policy.
SkillFetchOptions fetch_options(const ToolContext& context) {
  SkillFetchOptions options;
  options.cancel = context.cancel_flag;
  return options;
}

}  // namespace

ToolResult skills_list_tool(const Json&, const ToolContext& context) {
  const std::vector<Skill> skills = list_skills(state_root(context));
  if (skills.empty()) return ToolResult::success("No skills defined for this project.");
  return ToolResult::success(join_strings(skill_list_lines(skills), "\n"));
}

ToolResult skill_read_tool(const Json& arguments, const ToolContext& context) {
  const std::string name = product_text(arguments, "name");
  // A name of blanks only ends here too, as product_text yields an empty text for it.
  if (name.empty()) return ToolResult::failure("SkillRead: missing name");
  const auto& root = state_root(context);
  auto text = find_skill(root, name);
  if (!text) return ToolResult::failure(text.error().text());
  // The use is booked on the statistic of the skill that was read, which
  // is keyed by its name's slug (not by the heading shown).
  const std::string slug = skill_slug(name);
  // The name may be given in another form than the skill's own: "DEPLOY" and "Deploy" share the
  // slug "deploy". The loop stops at the first match, so one read books one use. It runs only
  // after find_skill succeeded, so a failed read books nothing.
  for (const Skill& skill : list_skills(root)) {
    if (skill.name == name || skill_slug(skill.name) == slug) {
      record_skills_used(root, {skill_slug(skill.name)});
      break;
    }
  }
  return ToolResult::success(fmt::format("# {}\n\n{}", text->title, text->body));
}

ToolResult skill_preview_tool(const Json& arguments, const ToolContext& context) {
  const std::string source = product_text(arguments, "source");
  // Needs no approval, since a preview installs nothing.
  if (source.empty()) return ToolResult::failure("SkillPreview: missing source");
  auto preview = preview_skill_source(source, fetch_options(context));
  if (!preview) return ToolResult::failure(preview.error().text());
  return ToolResult::success(fmt::format(
      "Skill \"{}\" (slug {}, from {})\nDescription: {}\n\n--- body excerpt ---\n{}\n\n"
      "Show this to the operator and call SkillInstall only after they approve.",
      preview->name, preview->slug, preview->source_kind, preview->description, preview->excerpt));
}

ToolResult skill_install_tool(const Json& arguments, const ToolContext& context) {
  const std::string source = product_text(arguments, "source");
  if (source.empty()) return ToolResult::failure("SkillInstall: missing source");
  // A source of no kind we fetch is refused first, so the model hears why
  // even when nobody could approve it.
  if (!parse_skill_source(source) && !trim_unicode(source).starts_with("https://"))
    return ToolResult::failure("Only https:// skill URLs are allowed.");
  // Asked for only after the source check, so a malformed source never reaches the approval.
  // Nothing is fetched or written before this point.
  if (!take_app_tool_approval(context, "SkillInstall"))
    return ToolResult::failure(install_approval_refusal("SkillInstall", "Nothing was installed."));
  const auto& root = state_root(context);
  // Must be read before the install, because afterwards a new skill and a replaced one look the
  // same.
  const std::vector<std::string> before = installed_skill_slugs(root);
  auto slugs = install_skills_from_source(root, source, fetch_options(context));
  if (!slugs) return ToolResult::failure(slugs.error().text());
  (void)sync_skill_stats(root);
  // The slugs that were both there before and installed now. When there are none, the sentence
  // about replacing is left out of the reply.
  const std::vector<std::string> replaced = replaced_skill_slugs(before, *slugs);
  return ToolResult::success(fmt::format(
      "Installed skill(s): {}. Each enters at level 1 and earns its level through use.{}",
      join_strings(*slugs, ", "),
      replaced.empty() ? std::string()
                       : fmt::format(" Replaced the skill(s) already installed under the same name: {}.",
                                     join_strings(replaced, ", "))));
}

ToolResult skill_deprecate_tool(const Json& arguments, const ToolContext& context) {
  const std::string slug = product_text(arguments, "slug");
  if (slug.empty()) return ToolResult::failure("SkillDeprecate: missing slug");
  // Has three outcomes: an error, false when no skill has this slug, and true when it was
  // archived.
  auto archived = archive_skill(state_root(context), slug);
  if (!archived) return ToolResult::failure(archived.error().text());
  // Reported as a success, since the skill is not there, which is the state that was asked for.
  if (!*archived) return ToolResult::success(fmt::format("No skill with slug {}.", slug));
  return ToolResult::success(
      fmt::format("Deprecated skill {} (archived + moved to _archived/; reversible).", slug));
}

ToolResult skill_promote_team_tool(const Json& arguments, const ToolContext& context) {
  // The argument is not checked here; stage_skill_for_team reports a missing slug itself. The
  // reply uses the slug it returns, so " Deploy Guide " is reported as "deploy-guide".
  auto slug = stage_skill_for_team(state_root(context), product_text(arguments, "slug"));
  if (!slug) return ToolResult::failure(slug.error().text());
  return ToolResult::success(fmt::format(
      "Staged skill {0} in the local team brain (.mossvane-team/skills/{0}/SKILL.md). No Git commit or "
      "push was performed; publication uses the separate exact-content path.",
      *slug));
}

ToolResult skill_create_tool(const Json& arguments, const ToolContext& context) {
  const auto& root = state_root(context);
  const std::string title = product_text(arguments, "title");
  // The checks of slug, title, description and body happen inside this call, before it writes.
  auto slug = save_skill_markdown(root, product_text(arguments, "slug"), title,
                                  product_text(arguments, "description"), product_text(arguments, "body"));
  if (!slug) return ToolResult::failure(slug.error().text());
  // Statistics are keyed by the slug of the skill's name, which is the title.
  if (!skill_stat_registered(sync_skill_stats(root), skill_slug(title))) {
    // The file is already written at this point and stays, so the message names its path. The
    // folder slug and the statistic's key can differ: a skill in "greet" may be titled "Say hi",
    // which is keyed "say-hi".
    return ToolResult::failure(fmt::format(
        "SkillCreate: wrote .mossvane/skills/{}/SKILL.md but could not register its skill stat.", *slug));
  }
  return ToolResult::success(fmt::format(
      "Created skill {0} at .mossvane/skills/{0}/SKILL.md and registered its skill stat. It enters at "
      "level 1 and earns its level through use.",
      *slug));
}

}  // namespace mossvane

// Screenshot mode's set-up: with `MOSSVANE_SHOT` set, the application fills
// itself with canned content after its normal construction so that its
// screens can be photographed reproducibly: a canned conversation, with
// `MOSSVANE_BRAIN_DEMO` a demo workspace with a filled brain, and the tab,
// skills section, selection and main-area view the companion variables
// name. Without `MOSSVANE_SHOT` none of the companion variables counts.
//
// Boot thread (inside `build_app`); the demo brain's writes block on files.
// Errors of the canned writes are ignored: the mode never stops the start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/app.hpp"
#include "main/start/startup.hpp"

namespace mossvane {

// "Explorer", "Search", "Source Control", ... "Extensions" (trimmed, letter
// case ignored); none for another value.
std::optional<SidebarTab> parse_shot_tab(std::string_view text);
// "mcp"/"servers", "secrets", "hooks"/"envelope"; anything else the list.
ShotSkillsSection parse_shot_section(std::string_view text);
std::optional<ShotCenter> parse_shot_center(std::string_view text);

// The selections of the environment; all empty without `MOSSVANE_SHOT`.
ShotSelections read_shot_selections(const EnvLookup& env);

// The whole set-up; nothing without `App::screenshot_mode`.
void add_screenshot_fixtures(App& app, const EnvLookup& env);

}  // namespace mossvane

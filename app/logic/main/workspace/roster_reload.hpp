// The roster file reload: "agents.json" can change behind the window's back
// (an agent's tool, another process, a hand edit). The logic pass looks at
// its time every frame and, when it changed, has the agent panel reload its
// roster cache; whether new agents appeared (which decides whether avatars
// are read again) is found by a job that reads the roster.
//
// Threads: `reload_roster_if_changed` on the interface thread, which never
// reads the disk: the file's time is read on a job (at most one at a time,
// so at most one read per frame), whose answer a later frame compares; an
// unchanged time asks for no frame. `roster_has_new_agents` on a job.
// Never fails: an unreadable file counts as no time, an unreadable roster
// as empty.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "main/app.hpp"

namespace mossvane {

// Whether the roster of `root` holds an agent whose id is not in `known`.
bool roster_has_new_agents(const std::filesystem::path& root, const std::set<std::string>& known);

void reload_roster_if_changed(App& app);

}  // namespace mossvane

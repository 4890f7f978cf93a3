// The program as a child subreaper, and the clean-up of processes that left
// a command's process group.
//
// A command can leave its group (`setsid cmd &`, a double fork) and outlive
// the tool that started it, and the program. `become_child_subreaper` makes
// the kernel re-parent such orphans to this process instead of to init: they
// stay in our process tree, where `end_marked_descendants` finds the ones of
// one command by a marker in their environment (every process a command
// starts inherits it) and ends them with the command. A thread reaps adopted
// orphans that exit on their own; children the spawner started are never
// touched by it (their owners wait for them).
//
// Threads: all functions are thread-safe and block briefly (they read /proc);
// never call them on the interface thread.
// Failures: `become_child_subreaper` returns the errno of prctl; the others
// skip processes that vanish or cannot be read.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

// Called once by `main` before threads start (later calls do nothing more).
Status become_child_subreaper();
bool is_child_subreaper();

// The processes below this one in the process tree (children, their
// children, ...), in no particular order.
std::vector<pid_t> descendant_processes();

// Descendants whose environment holds exactly `name=value`.
std::vector<pid_t> marked_descendants(std::string_view name, std::string_view value);

// TERM to every marked descendant, up to `grace` for them to end, then KILL
// to those left (marks are looked for again, so a process forked meanwhile
// is included). Reaps the ones re-parented to us. Returns how many were
// signalled.
std::size_t end_marked_descendants(std::string_view name, std::string_view value,
                                   std::chrono::milliseconds grace);

// Collects children that exited and that the spawner did not start (adopted
// orphans). Returns how many were collected. The reaper thread calls it.
std::size_t reap_adopted_orphans();

// For the spawner: held across a spawn and its `note_spawned_child`, so the
// orphan reaper never collects a child whose owner will wait for it.
std::unique_lock<std::mutex> lock_spawned_children();
void note_spawned_child(pid_t pid);  // with the lock held
void forget_spawned_child(pid_t pid);

}  // namespace mossvane

// Which dockable tools give way when another opens, as a table of frames:
// the flags before the frame, the flags after the tools ran, and what must
// stay open once the arbitration is done. Built-ins are in the order
// Learning Center, debug, performance, console.
#include "dock_host/dock_arbitration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dock_host/extension_docks.hpp"

namespace mossvane {
namespace {

// Sets just the fields that arbitrate_docks reads, the two ids and the two flags; the rest keep
// their defaults.
ExtDockableState ext_tool(const std::string& ext, const std::string& view, bool open, bool keep = false) {
  ExtDockableState d;
  d.extension_id = ext;
  d.view_id = view;
  d.open = open;
  d.locked_open = keep;
  return d;
}

// The ext_ vectors of one row need the same length, because the loop takes its bound from ext_now
// and indexes the others with the same i.
struct Frame {
  const char* name;
  std::array<bool, 4> before;
  std::array<bool, 4> now;
  std::array<bool, 4> keep;
  std::vector<bool> ext_before;  // open before, per tool
  std::vector<bool> ext_now;
  std::vector<bool> ext_keep;
  std::array<bool, 4> builtin_after;
  std::vector<bool> ext_after;
};

TEST(ArbitrateDocks, TheOneOpenedLastWinsUnlessOthersAreKeptOpen) {
  // As a traced example, take the row where an extension tool opens over others: v0 and v2 were
  // open before and all three are open now, so v1 is the newest key. Learning Center and the
  // console close, the performance panel is kept open, v0 closes and v2 stays because it is locked
  // open. In the last row the debug panel wins the first pass and closes the tool, which leaves no
  // new key for the second pass.
  const Frame frames[] = {
      {"performance opened over an open console closes the console",
       {0, 0, 0, 1},
       {0, 0, 1, 1},
       {0, 0, 0, 0},
       {},
       {},
       {},
       {0, 0, 1, 0},
       {}},
      {"a kept console stays", {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}, {}, {}, {}, {0, 0, 1, 1}, {}},
      {"both kept open both stay", {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {}, {}, {}, {0, 0, 1, 1}, {}},
      {"two opened in one frame keep the later",
       {0, 0, 0, 0},
       {1, 0, 1, 0},
       {0, 0, 0, 0},
       {},
       {},
       {},
       {0, 0, 1, 0},
       {}},
      {"learning and console in one frame keep the console",
       {0, 0, 0, 0},
       {1, 0, 0, 1},
       {0, 0, 0, 0},
       {},
       {},
       {},
       {0, 0, 0, 1},
       {}},
      {"nothing newly opened closes nothing",
       {1, 0, 1, 1},
       {1, 0, 1, 1},
       {0, 0, 0, 0},
       {1},
       {1},
       {0},
       {1, 0, 1, 1},
       {1}},
      {"a built-in opening closes unkept extension tools",
       {0, 0, 0, 0},
       {1, 0, 0, 0},
       {0, 0, 0, 0},
       {1, 1},
       {1, 1},
       {0, 1},
       {1, 0, 0, 0},
       {0, 1}},
      {"an extension tool opening closes unkept built-ins and other tools",
       {1, 0, 1, 1},
       {1, 0, 1, 1},
       {0, 0, 1, 0},
       {1, 0, 1},
       {1, 1, 1},
       {0, 0, 1},
       {0, 0, 1, 0},
       {0, 1, 1}},
      {"of two tools opened in one frame the later in the list wins",
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       {0, 0},
       {1, 1},
       {0, 0},
       {0, 0, 0, 0},
       {0, 1}},
      {"a built-in and a tool in one frame: the built-in stays",
       {0, 0, 0, 0},
       {0, 1, 0, 0},
       {0, 0, 0, 0},
       {0},
       {1},
       {0},
       {0, 1, 0, 0},
       {0}},
  };
  for (const Frame& f : frames) {
    // The flags are a copy of the row: arbitrate_docks clears them in place, and f.now is needed
    // again below to work out what was closed.
    BuiltinDockFlags flags{f.now, f.keep};
    std::vector<ExtDockableState> tools;
    OpenDocksBefore before{f.before, {}};
    for (std::size_t i = 0; i < f.ext_now.size(); ++i) {
      // Numbered view ids give each tool its own key. Building the earlier keys with dockable_key
      // makes them match those that open_dockable_keys produces during the call.
      const std::string view = "v" + std::to_string(i);
      tools.push_back(ext_tool("ext", view, f.ext_now[i], f.ext_keep[i]));
      if (f.ext_before[i]) before.extension_keys.push_back(dockable_key("ext", view));
    }
    const auto closed = arbitrate_docks(flags, tools, before);
    EXPECT_EQ(flags.open, f.builtin_after) << f.name;
    // A built-in is reported as closed only if it was open going in and is shut afterwards; one
    // that was already shut must give false.
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(closed[i], f.now[i] && !f.builtin_after[i]) << f.name << " " << i;
    // This has to be an ASSERT, since the loop below indexes ext_after by tool.
    ASSERT_EQ(tools.size(), f.ext_after.size());
    for (std::size_t i = 0; i < tools.size(); ++i)
      EXPECT_EQ(tools[i].open, f.ext_after[i]) << f.name << " tool " << i;
  }
}

}  // namespace
}  // namespace mossvane

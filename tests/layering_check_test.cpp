// The layering check itself, run on small trees: a clean one passes and each
// kind of break (an include that goes up or sideways, a loose file at the
// root of the library, a folder missing from the table, a GUI header below
// the views, the companion reaching into the app) fails with a line that
// names the file. The window's two trees get the same treatment against
// their own table, and so do the programs' tests and their areas.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "checkout_paths.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class LayeringCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.path() / "scripts");
    fs::copy_file(mossvane::testing::source_dir() / "scripts" / "check-layering",
                  tmp_.path() / "scripts" / "check-layering");
    tmp_.write("core/src/base/result.hpp", "#pragma once\n");
    tmp_.write("core/src/store/paths.hpp", "#include \"base/result.hpp\"\n");
    tmp_.write("core/src/run/run_loop.cpp", "#include \"store/paths.hpp\"\n#include \"run/other.hpp\"\n");
    tmp_.write("core/src/tools/shell/bash.cpp", "#include \"tools/edit/patch.hpp\"\n#include <vector>\n");
  }

  testing::ProgramRun check() {
    ProcessLaunch launch;
    launch.program = "python3";
    launch.args = {(tmp_.path() / "scripts" / "check-layering").string()};
    return testing::run_program(launch);
  }

  // One file a row: written alone into the clean tree, it must fail the
  // check with a line naming it; removed, the tree passes again.
  struct Row {
    const char* file;
    const char* text;
    const char* expected;
  };
  template <std::size_t N>
  void expect_each_break_named(const Row (&rows)[N]) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.file);
      tmp_.write(row.file, row.text);
      testing::ProgramRun run = check();
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(row.expected), std::string::npos) << run.err;
      fs::remove(tmp_.path() / row.file);
    }
    EXPECT_EQ(check().status, 0);
  }

  testing::TempDir tmp_;
};

TEST_F(LayeringCheck, DownwardAndSameFolderIncludesPass) {
  testing::ProgramRun run = check();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "check-layering: ok\n");
}

TEST_F(LayeringCheck, EachBreakFailsAndIsNamed) {
  const Row rows[] = {
      {"core/src/store/up.cpp", "#include \"run/run_loop.hpp\"\n",
       "core/src/store/up.cpp:1: includes 'run/run_loop.hpp' (upward"},
      {"core/src/settings/side.cpp", "#include \"net/http_client.hpp\"\n",
       "core/src/settings/side.cpp:1: includes 'net/http_client.hpp' (sideways"},
      // A relative include is found beside the file, as the compiler finds it.
      {"core/src/store/rel.cpp", "#include \"../run/run_loop.cpp\"\n",
       "core/src/store/rel.cpp:1: includes '../run/run_loop.cpp' (upward"},
      {"core/src/tools/edit/rel.cpp", "#include \"./../../run/run_loop.cpp\"\n",
       "core/src/tools/edit/rel.cpp:1: includes './../../run/run_loop.cpp' (upward"},
      {"core/src/loose.cpp", "int x;\n", "core/src/loose.cpp: source file at the root of core/src"},
      {"core/src/gadgets/g.hpp", "#pragma once\n",
       "core/src/gadgets/g.hpp: folder 'gadgets/' is not in the layer table"},
      {"core/src/base/draw.cpp", "#include <imgui.h>\n", "core/src/base/draw.cpp:1: GUI header 'imgui.h'"},
      {"companion/src/page.cpp", "#include <SDL2/SDL.h>\n",
       "companion/src/page.cpp:1: GUI header 'SDL2/SDL.h'"},
      {"app/logic/panel.cpp", "#include \"imgui_internal.h\"\n", "app/logic/panel.cpp:1: GUI header"},
      {"companion/src/account.cpp", "#include \"../../app/src/main_window.hpp\"\n",
       "companion/src/account.cpp:1: reaches up into '../../app/src/main_window.hpp'"},
  };
  expect_each_break_named(rows);
}

TEST_F(LayeringCheck, TheViewsMayUseTheToolkit) {
  tmp_.write("app/src/main_window.cpp", "#include <imgui.h>\n#include <SDL2/SDL.h>\n");
  EXPECT_EQ(check().status, 0);
}

// A small window tree: a view beside its controller, a panel on shared
// pieces, a host in rooms over the panel, and a core folder that shares a panel's
// name (the compiler finds the app's own header first, else the core's).
class AppLayeringCheck : public LayeringCheck {
 protected:
  void SetUp() override {
    LayeringCheck::SetUp();
    tmp_.write("core/src/settings/settings.hpp", "#pragma once\n");
    tmp_.write("app/src/main.cpp", "#include \"main/app_main.hpp\"\n");
    tmp_.write("app/logic/widgets/geometry.hpp", "#pragma once\n");
    tmp_.write("app/logic/settings/settings_window.hpp",
               "#include \"widgets/geometry.hpp\"\n#include \"settings/settings.hpp\"\n");
    tmp_.write("app/src/widgets/paint.hpp", "#include <imgui.h>\n#include \"widgets/geometry.hpp\"\n");
    tmp_.write("app/src/settings/settings_view.hpp",
               "#include \"settings/settings_window.hpp\"\n#include \"widgets/paint.hpp\"\n");
    tmp_.write("app/logic/main/app.hpp", "#include \"settings/settings_window.hpp\"\nstruct App;\n");
    tmp_.write("app/src/main/app_main.hpp",
               "#include \"main/app.hpp\"\n#include \"settings/settings_view.hpp\"\n");
    // The host's rooms include each other, by either spelling.
    tmp_.write("app/logic/main/start/boot.hpp", "#include \"main/frame/pass.hpp\"\n#include \"../app.hpp\"\n");
    tmp_.write("app/logic/main/frame/pass.hpp", "#include \"main/app.hpp\"\n#include \"../start/boot.hpp\"\n");
    tmp_.write("app/src/main/frame/draw.hpp",
               "#include \"main/frame/pass.hpp\"\n#include \"../../../logic/main/start/boot.hpp\"\n");
  }
};

TEST_F(AppLayeringCheck, ViewsControllersAndHostsInOrderPass) {
  testing::ProgramRun run = check();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "check-layering: ok\n");
}

TEST_F(AppLayeringCheck, EachBreakFailsAndIsNamed) {
  const Row rows[] = {
      {"app/logic/widgets/up.cpp", "#include \"main/app.hpp\"\n",
       "app/logic/widgets/up.cpp:1: includes 'main/app.hpp' (upward"},
      {"app/logic/agent_panel/side.cpp", "#include \"settings/settings_window.hpp\"\n",
       "app/logic/agent_panel/side.cpp:1: includes 'settings/settings_window.hpp' (sideways"},
      {"app/src/widgets/up.cpp", "#include \"settings/settings_window.hpp\"\n",
       "app/src/widgets/up.cpp:1: includes 'settings/settings_window.hpp' (upward"},
      {"app/logic/settings/view.cpp", "#include \"widgets/paint.hpp\"\n",
       "app/logic/settings/view.cpp:1: includes the view 'widgets/paint.hpp'"},
      {"app/logic/loose.cpp", "int x;\n", "app/logic/loose.cpp: source file at the root of app/logic"},
      {"app/logic/gadgets/g.hpp", "#pragma once\n",
       "app/logic/gadgets/g.hpp: folder 'gadgets/' is not in the app's layer table"},
      {"app/logic/settings/host.hpp", "namespace mossvane {\nstruct App;\n}\n",
       "app/logic/settings/host.hpp:2: declares the host's 'App'"},
      {"app/logic/settings/one_line.hpp", "namespace mossvane { struct App; }\n",
       "app/logic/settings/one_line.hpp:1: declares the host's 'App'"},
      {"app/logic/settings/relative.cpp", "#include \"../main/app.hpp\"\n",
       "app/logic/settings/relative.cpp:1: includes '../main/app.hpp' (upward"},
      {"app/src/settings/relative_view.cpp", "#include \"../../logic/main/app.hpp\"\n",
       "app/src/settings/relative_view.cpp:1: includes '../../logic/main/app.hpp' (upward"},
      {"app/logic/widgets/relative_view.cpp", "#include \"../../src/widgets/paint.hpp\"\n",
       "app/logic/widgets/relative_view.cpp:1: includes the view '../../src/widgets/paint.hpp'"},
      {"app/logic/settings/room.cpp", "#include \"main/start/boot.hpp\"\n",
       "app/logic/settings/room.cpp:1: includes 'main/start/boot.hpp' (upward"},
      {"app/src/review_queue/room.cpp", "#include \"main/frame/draw.hpp\"\n",
       "app/src/review_queue/room.cpp:1: includes 'main/frame/draw.hpp' (upward"},
  };
  expect_each_break_named(rows);
}

// The programs' tests: headless ones in cli/, whole-window ones by area,
// each area on the shared fixture and library and its own files only.
class TestsLayeringCheck : public LayeringCheck {
 protected:
  void SetUp() override {
    LayeringCheck::SetUp();
    tmp_.write("tests/program_run.hpp", "#pragma once\n");
    tmp_.write("tests/window/window_fixture.hpp", "#include \"program_run.hpp\"\n");
    tmp_.write("tests/window/window_script_lib.sh", "fail() { :; }\n");
    tmp_.write("tests/window/chat/first_chat_window_test.cpp",
               "#include \"window_fixture.hpp\"\n#include \"first_chat_steps.hpp\"\n");
    tmp_.write("tests/window/chat/first_chat_steps.hpp", "#pragma once\n");
    tmp_.write("tests/window/chat/first_chat_script.sh", ". \"$(dirname \"$0\")/../window_script_lib.sh\"\n");
    tmp_.write("tests/cli/brain_cli_test.cpp", "#include \"program_run.hpp\"\n");
  }
};

TEST_F(TestsLayeringCheck, AreasOnTheSharedFixturePass) {
  testing::ProgramRun run = check();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "check-layering: ok\n");
}

TEST_F(TestsLayeringCheck, EachBreakFailsAndIsNamed) {
  const Row rows[] = {
      {"tests/stray/x_test.cpp", "int x;\n", "tests/stray/x_test.cpp: folder 'stray/' is not in the tests' table"},
      {"tests/window/gadgets/x_test.cpp", "int x;\n",
       "tests/window/gadgets/x_test.cpp: area 'gadgets/' is not in the window tests' table"},
      {"tests/window/runs/x_window_test.cpp", "#include \"../chat/first_chat_steps.hpp\"\n",
       "tests/window/runs/x_window_test.cpp:1: uses '../chat/first_chat_steps.hpp' of the window area 'chat/'"},
      {"tests/window/runs/x_script.sh", ". \"$(dirname \"$0\")/../chat/first_chat_script.sh\"\n",
       "tests/window/runs/x_script.sh:1: uses '../chat/first_chat_script.sh' of the window area 'chat/'"},
      {"tests/cli/x_cli_test.cpp", "#include \"window_fixture.hpp\"\n",
       "tests/cli/x_cli_test.cpp:1: uses the window tests' 'window_fixture.hpp'"},
  };
  expect_each_break_named(rows);
}

}  // namespace
}  // namespace mossvane

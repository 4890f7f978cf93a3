// The window's places of the extension views through the view driver: the
// sidebar's view queues its on-open binding, shows the stored rows and puts
// a refused row's reason on the notice line; the status bar's chips run
// their action or open the extension's first view.
#include "main/hosts/extension_views_view.hpp"

#include <gtest/gtest.h>

#include "main/hosts/extension_views_host.hpp"
#include "main/start/services_test_support.hpp"
#include "main/hosts/sidebar.hpp"
#include "theme/theme.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

// Holds one hand-built extension, kit, with a single view bound to an MCP result and a chip that
// has no action of its own. Both host installs run before the extension is added, so the drawing
// under test is the installed one. Each test starts from a fresh fixture.
class ExtensionViewPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    install_extension_views_host(app_);
    install_extension_views_view(app_);
    // Nothing here marks the extension as a project one, and the first test relies on that when it
    // expects the row's command to be refused.
    LoadedExtension ext;
    ext.manifest.id = "kit";
    ext.manifest.name = "Kit";
    ext.dir = "/nowhere/kit";
    ViewContribution view;
    view.id = "main";
    view.title = "Main";
    // Kept as a member because the first test builds the key of the stored rows from this same
    // block; changing it after SetUp would make the two differ.
    bound_.title = "Builds";
    bound_.source = "mcp.result";
    bound_.refresh = ViewRefresh::OnOpen;
    bound_.mcp = McpBinding{"fixture", "builds", Json()};
    // The row's title goes into the braces, so the row nightly stands for the command echo
    // nightly.
    bound_.action = RunCommandAction{"echo {title}"};
    view.blocks = {bound_};
    ext.manifest.views.push_back(view);
    StatusBarContribution chip;
    chip.text = "Kit ready";
    ext.manifest.status_bar = chip;
    app_.extension_list.extensions.push_back(ext);
  }
  // Runs before the members are destroyed, so a binding started by a drawn frame is stopped while
  // app_ still exists.
  void TearDown() override { testing::stop_jobs(app_); }

  void sidebar_frame() {
    driver_.frame([&] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      // The rail's list has to be filled before the sidebar is drawn, since the sidebar is drawn
      // here without the rest of the window's frame.
      app_.frame.rail_views = rail_extension_views(app_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(320, 700));
      ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_left_sidebar(app_);
      ImGui::End();
    });
  }

  // Returns the drawing instead of running it, because the driver's click needs a draw function
  // for the frames it runs itself.
  testing::ViewDriver::Draw status_bar() {
    return [this] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      FrameContext ctx;
      ctx.fonts = &driver_.fonts();
      ctx.colours = chrome_colours(builtin_themes().front());
      // The bar starts at y 700 and is 26 high, so its centre is 700 + 13 = 713, the height passed
      // to the chips.
      ImGui::SetNextWindowPos(ImVec2(0, 700));
      ImGui::SetNextWindowSize(ImVec2(900, 26));
      ImGui::Begin("##status", nullptr, ImGuiWindowFlags_NoDecoration);
      (void)draw_extension_status_chips(app_, ctx, 8.0f, 713.0f);
      ImGui::End();
    };
  }

  testing::ViewDriver driver_;
  App app_;
  ViewList bound_;
};

TEST_F(ExtensionViewPlaces, TheSidebarViewLoadsShowsAndReportsARefusedRow) {
  app_.frame.strip.selected_view = ExtensionViewId{"kit", "main"};
  sidebar_frame();
  // The on-open binding was queued and started.
  EXPECT_TRUE(app_.extension_views.running_binding);
  EXPECT_TRUE(driver_.find("ext no rows:Loading\xE2\x80\xA6"));

  McpResultEntry entry;
  entry.items = {MappedItem{"nightly", "", "", "", {}, {}, {}},
                 MappedItem{"bad\x01name", "", "", "", {}, {}, {}}};
  // Dropping the started binding and its reply leaves the rows stored below as what the next frame
  // shows, not the outcome of the real call.
  app_.extension_views.running_binding.reset();
  app_.extension_views.binding_reply.reset();
  app_.extension_views.results[new_ext_list_state("kit", "main", bound_)] = entry;
  sidebar_frame();
  ASSERT_TRUE(driver_.find("ext row:nightly"));
  // Repeats the body of sidebar_frame without the driver's frame around it, as click opens its own
  // frames.
  const auto draw = [&] {
    set_widget_theme(chrome_colours(builtin_themes().front()),
                     WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
    app_.frame.rail_views = rail_extension_views(app_);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 700));
    ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_left_sidebar(app_);
    ImGui::End();
  };
  // A global extension's command is refused on the notice line.
  ASSERT_TRUE(driver_.click("ext row:nightly", draw));
  EXPECT_EQ(app_.hub.status_message,
            "Run command is only allowed from project extensions (.mossvane/extensions).");
  // A row whose value cannot go into the command says so and runs nothing.
  app_.hub.status_message.reset();
  // The notice was cleared first, so any text found now comes from this click. The hex escape ends
  // at the n, which is no hex digit; a name starting with a to f would be swallowed into it.
  ASSERT_TRUE(driver_.click("ext row:bad\x01name", draw));
  ASSERT_TRUE(app_.hub.status_message);
  EXPECT_FALSE(app_.hub.status_message->empty());
  EXPECT_NE(*app_.hub.status_message,
            "Run command is only allowed from project extensions (.mossvane/extensions).");
  EXPECT_FALSE(app_.hub.terminal_command_requests[1]);
}

TEST_F(ExtensionViewPlaces, ChipsRunTheirActionOrOpenTheFirstView) {
  const auto draw = status_bar();
  driver_.frame(draw);
  ASSERT_TRUE(driver_.find("ext chip label:\xEE\x96\x96 Kit ready"));
  ASSERT_TRUE(driver_.click("ext chip:kit", draw));
  // With no action set, the click falls back to the extension's first view.
  EXPECT_EQ(app_.frame.strip.selected_view, (ExtensionViewId{"kit", "main"}));

  // Cleared so that the last check of this step shows that a chip with an action does not open the
  // view as well.
  app_.frame.strip.selected_view.reset();
  // The message is built from server, tool and arguments; the default Json appears in it as {}.
  app_.extension_list.extensions[0].manifest.status_bar->action = InvokeMcpAction{"Fixture", "ping", Json()};
  driver_.frame(draw);
  ASSERT_TRUE(driver_.click("ext chip:kit", draw));
  EXPECT_EQ(app_.hub.status_message, "Row click filled Fixture/ping: {}");
  EXPECT_FALSE(app_.frame.strip.selected_view);

  // The extension stays in the loaded list; the setting alone must take its chip off the next
  // frame.
  app_.settings->update([](Settings& s) { s.disabled_extensions = {"kit"}; });
  driver_.frame(draw);
  EXPECT_FALSE(driver_.find("ext chip:kit"));
}

}  // namespace
}  // namespace mossvane

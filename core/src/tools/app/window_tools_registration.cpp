// Registration of the window tools with the tool gate.
#include "tools/app/app_tools.hpp"
#include "tools/app/describe_app.hpp"
#include "tools/app/desktop_control.hpp"
#include "tools/app/restart.hpp"
#include "tools/mod.hpp"

namespace mossvane {

// Binds each tool name to its function through one table. The pointer type in Row also picks the
// overload: restart_mossvane_tool has a second form that takes an environment, and only the
// two-argument form fits here.
void register_window_tool_bodies(ToolRegistry& registry) {
  struct Row {
    std::string_view name;
    ToolResult (*body)(const Json&, const ToolContext&);
  };
  static constexpr Row kRows[] = {
      {"OpenPanel", open_panel_tool},
      {"OpenProject", open_project_tool},
      {"SetSetting", set_setting_tool},
      {"ShowCoachMark", show_coach_mark_tool},
      {"StartGuide", start_guide_tool},
      {"StartTour", start_tour_tool},
      {"DismissGuide", dismiss_guide_tool},
      {"DescribeApp", describe_app_tool},
      {"RestartMossvane", restart_mossvane_tool},
      {"ComputerControl", computer_control_tool},
      {"Screenshot", screenshot_tool},
  };
  // The result is dropped on purpose, so one refused row does not stop the rows after it.
  for (const Row& row : kRows) (void)registry.register_body(row.name, row.body);
}

}  // namespace mossvane

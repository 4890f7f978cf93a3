// A double-click taken over slow frames: ImGui alone measures the frames,
// the stamped time of the presses makes it a double-click again.
#include "main/frame/press_timing.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>

#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

TEST(PressTiming, ASecondPressIsADoubleClickByTheTimeBetweenThePressesNotTheFrames) {
  struct Case {
    std::string name;
    int sdl_button;
    ImGuiMouseButton button;
    std::optional<double> stamped;  // seconds since the first press, when handed on
    bool double_click;
  };
  const Case cases[] = {
      {"frames only", SDL_BUTTON_LEFT, ImGuiMouseButton_Left, std::nullopt, false},
      {"100 ms apart", SDL_BUTTON_LEFT, ImGuiMouseButton_Left, 0.1, true},
      {"the right button, 120 ms apart", SDL_BUTTON_RIGHT, ImGuiMouseButton_Right, 0.12, true},
      {"the middle button, 120 ms apart", SDL_BUTTON_MIDDLE, ImGuiMouseButton_Middle, 0.12, true},
      {"two presses half a second apart", SDL_BUTTON_LEFT, ImGuiMouseButton_Left, 0.5, false},
  };
  for (const Case& c : cases) {
    ViewDriver driver;
    ImGuiIO& io = ImGui::GetIO();
    // A loaded machine: each frame takes a quarter of a second, so the
    // press, its release and the next press span more than ImGui's 0.3 s.
    io.DeltaTime = 0.25f;
    bool doubled = false;
    const auto draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(200, 200));
      ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::InvisibleButton("target", ImVec2(100, 100));
      doubled = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(c.button);
      ImGui::End();
    };
    driver.move_to(ImVec2(50, 50));
    driver.frame(draw);
    io.MouseDown[c.button] = true;
    driver.frame(draw);
    ASSERT_FALSE(doubled) << c.name;
    io.MouseDown[c.button] = false;
    driver.frame(draw);
    io.MouseDown[c.button] = true;
    if (c.stamped) time_press_for_toolkit(c.sdl_button, *c.stamped);
    driver.frame(draw);
    EXPECT_EQ(doubled, c.double_click) << c.name;
    io.MouseDown[c.button] = false;
    driver.frame(draw);
  }
}

}  // namespace
}  // namespace mossvane

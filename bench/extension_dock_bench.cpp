// One headless frame of the extension tools on the agent seam: eight
// docked tools, one of them open on a view of 24 list rows and a table of
// 24 rows, both passes drawn with the view copies made once for the frame
// as the host makes them. Target: under 2 ms a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "extension_dockable/extension_dockable_view.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

ViewContribution busy_view(const std::string& id) {
  ViewContribution view;
  view.id = id;
  view.title = "View " + id;
  view.placement = ViewPlacement::Dockable;
  ViewList list;
  list.title = "Builds";
  for (int i = 0; i < 24; ++i) {
    ViewListItem item;
    item.title = "build " + std::to_string(i);
    item.subtitle = i % 2 ? "passing" : "failing";
    item.tone = i % 2 ? "green" : "red";
    list.items.push_back(item);
  }
  ViewTable table;
  table.title = "Jobs";
  table.columns = {ViewTableColumn{"title", "Name"}, ViewTableColumn{"state", "State"}};
  for (int i = 0; i < 24; ++i) {
    ViewTableRow row;
    row.cell_values["title"] = Json("job " + std::to_string(i));
    row.cell_values["state"] = Json("queued");
    table.items.push_back(row);
  }
  view.blocks = {list, table};
  return view;
}

void BM_ExtensionDockFrameWithOneOpen(benchmark::State& bench) {
  testing::ViewDriver driver;
  std::vector<ExtDockableState> tools;
  std::vector<ExtDockableView> manifests;
  for (int i = 0; i < 8; ++i) {
    ExtDockableState s;
    s.extension_id = "kit";
    s.view_id = "v" + std::to_string(i);
    s.view_title = "View " + s.view_id;
    s.attach_fraction = 0.16f + 0.04f * static_cast<float>(i);
    tools.push_back(s);
    manifests.push_back(ExtDockableView{"kit", busy_view(s.view_id)});
  }
  tools[0].open = true;
  const ExtDataContext data;
  const McpResultCache results;
  std::map<std::string, std::string> forms;
  const Rect seam{800, 40, 1200, 760};
  const testing::ViewDriver::Draw draw = [&] {
    const std::vector<ExtDockableView> views = manifests;
    ExtDockablePass pass;
    pass.seam = seam;
    pass.views = &views;
    pass.data = &data;
    pass.results = &results;
    pass.form_inputs = &forms;
    (void)show_extension_dockable(tools, pass);
    pass.second_pass = true;
    (void)show_extension_dockable(tools, pass);
  };
  // Let the open animation finish before timing.
  for (int i = 0; i < 40; ++i) driver.frame(draw);
  if (!driver.find("ext dock panel:kit/v0")) bench.SkipWithError("the open tool drew no panel");
  for (auto _ : bench) driver.frame(draw);
}
BENCHMARK(BM_ExtensionDockFrameWithOneOpen)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mossvane

// One frame's logic of an extension view of 32 blocks over a big workspace:
// a git status of 100,000 entries, 2,000 missions on the board, every bound
// block's key already cached, and three lists of 24 rows (changed files,
// open missions and a bound result). Per frame: the bindings pass (which
// queues nothing), the call starter, the data snapshot, and the rows,
// texts, tones and visibility of every block as the view reads them.
// Goal: under 0.3 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "extensions/data_context.hpp"
#include "main/hosts/extension_views_host.hpp"

namespace {

using namespace mossvane;

// Times the logic behind one frame of an extension view, with nothing drawn. Fixture fills an App
// by hand and stores a result under each key that collect_view_bindings returns for the view. The
// benchmark then runs the frame's steps in order: bindings, call starter, one ExtDataContext, and
// each block resolved against that context and the result cache. View and cache must stay in step,
// because anything left in binding_queue at the end fails the run.
struct Fixture {
  App app;
  Fixture() {
    auto status = std::make_shared<GitStatusSnapshot>();
    status->branch = "main";
    for (int i = 0; i < 100'000; ++i) {
      GitStatusEntry e;
      // Integer division puts 100 files in each folder, so i = 12345 gives
      // src/module_123/file_12345.cpp. Odd numbers go to unstaged and even ones to untracked,
      // 50,000 each.
      e.path = "src/module_" + std::to_string(i / 100) + "/file_" + std::to_string(i) + ".cpp";
      (i % 2 ? status->unstaged : status->untracked).push_back(std::move(e));
    }
    app.workspace_view.workspace_path = std::filesystem::temp_directory_path() / "mossvane-ext-bench";
    app.workspace_view.scm.status = status;
    for (int i = 0; i < 2'000; ++i) {
      Quest q;
      q.id = "qst_" + std::to_string(i);
      q.name = "Mission " + std::to_string(i);
      // The remainders split the 2,000 missions into 667 blocked, 667 active and 666 completed.
      q.status = i % 3 == 0   ? QuestStatus::Blocked
                 : i % 3 == 1 ? QuestStatus::Active
                              : QuestStatus::Completed;
      q.description = "First line of the mission\nand more";
      app.board.missions.push_back(std::move(q));
    }
    LoadedExtension ext;
    ext.manifest.id = "kit";
    ext.manifest.name = "Kit";
    ext.scope = ExtensionScope::Project;
    ViewContribution view;
    view.id = "main";
    view.title = "Kit";
    ViewList changes;
    changes.title = "Changes";
    changes.source = "git.changes";
    ViewList open;
    open.title = "Open";
    open.source = "missions.open";
    ViewList bound;
    bound.title = "Issues";
    bound.source = "mcp.result";
    bound.refresh = ViewRefresh::OnOpen;
    bound.mcp = McpBinding{"gh", "issues", Json{{"state", "open"}}};
    bound.action = OpenUrlAction{"https://example.invalid/{title}"};
    view.blocks = {changes, open, bound};
    // Together with the three lists these 29 make 32 blocks: eight ViewKv, seven cards, seven
    // meters and seven tables.
    for (int i = 0; i < 29; ++i) {
      switch (i % 4) {
        case 0: {
          ViewKv kv;
          kv.label = "Branch " + std::to_string(i);
          kv.source = "git.status";
          kv.tone_source = "git.dirty";
          view.blocks.push_back(kv);
          break;
        }
        case 1: {
          ViewCard card;
          card.title = "Card {workspace.name} " + std::to_string(i);
          card.source = "mcp.result";
          card.refresh = ViewRefresh::OnOpen;
          // The loop number goes into the binding, so no two cards share one.
          card.mcp = McpBinding{"gh", "card" + std::to_string(i), Json()};
          view.blocks.push_back(card);
          break;
        }
        case 2: {
          ViewMeter meter;
          meter.label = "Done {missions.done}";
          meter.source = "missions.done_ratio";
          meter.when = "missions.total";
          view.blocks.push_back(meter);
          break;
        }
        default: {
          ViewTable table;
          table.title = "Table " + std::to_string(i);
          table.source = "mcp.result";
          table.refresh = ViewRefresh::OnOpen;
          table.mcp = McpBinding{"gh", "table" + std::to_string(i), Json()};
          table.columns = {ViewTableColumn{"title", "Title"}, ViewTableColumn{"subtitle", "State"}};
          view.blocks.push_back(table);
        }
      }
    }
    // This push_back copies, which leaves the local view intact for collect_view_bindings below.
    ext.manifest.views.push_back(view);
    app.extension_list.extensions.push_back(ext);
    // Every bound key already has its result: 24 rows for the list.
    ExtensionViewsState& views = app.extension_views;
    views.bound_root = app.workspace_view.workspace_path;
    for (const ExtMcpRequest& request : collect_view_bindings("kit", view)) {
      McpResultEntry entry;
      for (int r = 0; r < (request.key.cache_key.starts_with("list:") ? 24 : 4); ++r) {
        MappedItem item;
        item.title = "row " + std::to_string(r);
        item.subtitle = "open";
        entry.items.push_back(item);
      }
      entry.summary = "row 0 \u2014 open";
      // The key comes from the collector and is not spelled out here, so a change in how it forms
      // keys carries over to the cache.
      views.results[request.key] = entry;
    }
  }
};

void BM_ExtensionViewFrameLogic(benchmark::State& state) {
  Fixture f;
  const ViewContribution& view = f.app.extension_list.extensions.front().manifest.views.front();
  std::size_t rows = 0;
  for (auto _ : state) {
    load_mcp_result_fixture(f.app, "kit", "main", false);
    start_next_extension_mcp_call(f.app);
    // One snapshot serves all 32 blocks. It is built inside the timed loop, so its cost over the
    // large git status and mission board counts in each frame.
    const ExtDataContext data = build_ext_data_context(f.app);
    // Reset each frame, so the counter reports one frame's rows and not a sum that grows with the
    // iterations.
    rows = 0;
    for (const ViewBlock& block : view.blocks) {
      if (const auto* list = std::get_if<ViewList>(&block)) {
        rows += ext_list_rows(*list, data, &f.app.extension_views.results, "kit", "main").rows.size();
        benchmark::DoNotOptimize(interpolate_ext_placeholders(data, list->title));
      } else if (const auto* table = std::get_if<ViewTable>(&block)) {
        rows += ext_table_rows(*table, &f.app.extension_views.results, "kit", "main").rows.size();
      } else if (const auto* kv = std::get_if<ViewKv>(&block)) {
        // The resolved values are not used afterwards; DoNotOptimize keeps the compiler from
        // dropping the work that makes them.
        benchmark::DoNotOptimize(resolve_ext_text(data, kv->source, kv->value));
        benchmark::DoNotOptimize(resolve_ext_tone(data, kv->tone_source, kv->tone));
      } else if (const auto* card = std::get_if<ViewCard>(&block)) {
        benchmark::DoNotOptimize(interpolate_ext_placeholders(data, card->title));
        benchmark::DoNotOptimize(
            f.app.extension_views.results.find(new_ext_card_state("kit", "main", *card)));
      } else if (const auto* meter = std::get_if<ViewMeter>(&block)) {
        benchmark::DoNotOptimize(ext_when_visible(data, meter->when, meter->hide_when));
        benchmark::DoNotOptimize(interpolate_ext_placeholders(data, meter->label));
      }
    }
    benchmark::DoNotOptimize(rows);
  }
  if (!f.app.extension_views.binding_queue.empty()) state.SkipWithError("a cached key was queued again");
  state.counters["rows"] = static_cast<double>(rows);
  // Only shown beside the result, as nothing here compares the time with it. The benchmark reports
  // in microseconds, so the goal reads there as 300.
  state.counters["goal_ms"] = 0.3;
}
BENCHMARK(BM_ExtensionViewFrameLogic)->Unit(benchmark::kMicrosecond);

}  // namespace
